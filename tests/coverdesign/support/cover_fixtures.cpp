#include "tests/coverdesign/support/cover_fixtures.h"

#include "coverdesign/value_codec.h"
#include "tests/common/test_dirs.h"

#include <fstream>
#include <iterator>

namespace covertest {

using namespace coverdesign;

TStoredCoverRecord StoredLabel(int left, int top, int width, int height, const std::string &caption,
                               int fontSize) {
  TStoredCoverRecord r = StoredRecord(cokLabel, left, top, width, height, {-1, -1, -1, -1, -1, -1});
  r.Caption = caption;
  r.FontName = "Arial";
  r.FontSize = fontSize;
  return r;
}

TStoredCoverRecord StoredRecord(int kind, int left, int top, int width, int height,
                                std::vector<int> p) {
  TStoredCoverRecord r;
  r.Kind = kind;
  r.Left = left;
  r.Top = top;
  r.Width = width;
  r.Height = height;
  r.FontSize = kind == cokShape || kind == cokLine ? -1 : 20;
  r.FontName = kind == cokShape || kind == cokLine ? "" : "Arial";
  p.resize(6, -1);
  r.P1 = p[0];
  r.P2 = p[1];
  r.P3 = p[2];
  r.P4 = p[3];
  r.P5 = p[4];
  r.P6 = p[5];
  return r;
}

std::string StoredBytes(const std::vector<TStoredCoverRecord> &records) {
  TValueWriter w;
  for (const TStoredCoverRecord &r : records) {
    w.WriteListBegin();
    for (int32_t v : {r.Kind, r.Left, r.Top, r.Width, r.Height})
      w.WriteInteger(v);
    w.WriteString(r.Caption);
    w.WriteString(r.FontName);
    w.WriteInteger(r.FontSize);
    w.WriteBoolean(r.Bold);
    w.WriteBoolean(r.Italic);
    w.WriteBoolean(r.Underline);
    for (int32_t v : {r.P1, r.P2, r.P3, r.P4, r.P5, r.P6})
      w.WriteInteger(v);
    w.WriteListEnd();
  }
  return w.Bytes();
}

std::string ScratchFile(const std::string &name, const std::string &bytes) {
  std::string path = qvtest::ScratchDir() + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace covertest
