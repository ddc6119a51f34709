// Stored render records and render files built for tests.
#include "tests/coverdesign/support/cover_fixtures.h"

#include "coverdesign/value_codec.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <fstream>
#include <iterator>

namespace covertest {

using namespace coverdesign;

// Builds on StoredRecord with cokLabel and all six P values -1, then overrides the caption, the
// font and the size.
TStoredCoverRecord StoredLabel(int left, int top, int width, int height, const std::string &caption,
                               int fontSize) {
  TStoredCoverRecord r = StoredRecord(cokLabel, left, top, width, height, {-1, -1, -1, -1, -1, -1});
  r.Caption = caption;
  r.FontName = "Arial";
  r.FontSize = fontSize;
  return r;
}

// Shapes and lines get size -1 and an empty font name; every other kind gets 20 and "Arial".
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
  // p is padded with -1 up to six values, so {} gives all -1 and {shape, fill, 2, -1, 30} gets P6
  // = -1. Longer lists are cut to six.
  p.resize(6, -1);
  r.P1 = p[0];
  r.P2 = p[1];
  r.P3 = p[2];
  r.P4 = p[3];
  r.P5 = p[4];
  r.P6 = p[5];
  return r;
}

// Writes each record as one list in a fixed order: the five box integers, caption, font name,
// size, the bold, italic and underline flags, then P1..P6.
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

std::string EveryKindTemplate() {
  std::vector<TStoredCoverRecord> r;
  r.push_back(StoredLabel(20, 40, 600, 60, "Fax Cover Sheet", 48));
  auto bold = StoredLabel(20, 140, 400, 40, "Bold italic underlined", 24);
  bold.Bold = bold.Italic = bold.Underline = true;
  r.push_back(bold);
  auto symbol = StoredLabel(1200, 40, 60, 60, "Q", 48);
  symbol.Kind = cokSymbol;
  symbol.FontName = "WingDings";
  r.push_back(symbol);
  // Each field index gets its own row, 50 apart from y 240 down, and is stored in P6.
  for (int f = 0; f < kCoverFieldCount; ++f)
    r.push_back(StoredRecord(cokField, 40, 240 + 50 * f, 600, 40, {-1, -1, -1, -1, -1, f}));
  r.push_back(StoredRecord(cokImportance, 20, 720, 1400, 40, {}));
  int x = 20;
  // 6 shapes times 3 fills gives 18 objects, 80 apart from x 20. Odd shapes drop from y 800 to
  // 900, and the third value grows 2, 4, 6 with the fill.
  for (int shape = 0; shape < 6; ++shape)
    for (int fill = 0; fill < 3; ++fill, x += 80)
      r.push_back(StoredRecord(cokShape, x, 800 + (shape % 2) * 100, 70, 60,
                               {shape, fill, 2 + 2 * fill, -1, 30}));
  // Four line styles sit at x 20, 220, 420 and 620, with third values 2, 4, 6 and 8.
  for (int style = 0; style < 4; ++style)
    r.push_back(
        StoredRecord(cokLine, 20 + 200 * style, 1020, 180, 80, {-1, -1, 2 + style * 2, style}));
  r.push_back(StoredRecord(cokMessage, 20, 1140, 1400, 500, {}));
  return StoredBytes(r);
}

std::string ScratchFile(const std::string &name, const std::string &bytes) {
  std::string path = qvtest::ScratchDir() + name;
  qvtest::WriteFile(path, bytes);
  return path;
}

} // namespace covertest
