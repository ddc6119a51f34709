// Pages a program of ours received, compared with the pages sent: both
// decoded by libtiff (through qfftool's G3 TIFF wrapper and tiffcp) and
// ImageMagick, then row by row: 8 white rows of the sender's lead-in, its
// header rows, then exactly the source page.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "faximage/qff_format.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"

namespace qvtest {

inline constexpr size_t kSenderLeadInRows = 8;

inline int QffPageCount(const std::string &qff) {
  std::string bytes = ReadFile(qff);
  if (bytes.size() < faximage::qffFileHeaderSize)
    return -1;
  return faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount;
}

struct TBitmapRows {
  int width = 0;
  std::vector<std::string> rows; // packed bits, 1 is black
};

// Page p of a QFF file as rows, decoded by the peers; empty on a failure.
inline TBitmapRows DecodedPage(const std::string &qff, int p, const std::string &work) {
  const std::string tool = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qfftool";
  const std::string g3 = work + "g3.tif", plain = work + "plain.tif", pbm = work + "page.pbm";
  TBitmapRows out;
  if (Child({tool, "g3tiff", qff, std::to_string(p), g3}, work + "g3.out").Wait(60000) != 0 ||
      Child({"tiffcp", "-c", "none", g3, plain}, work + "tiffcp.out").Wait(60000) != 0 ||
      Child({"convert-im6.q16", plain, pbm}, work + "convert.out").Wait(60000) != 0)
    return out;
  std::string data = ReadFile(pbm);
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  if (magic != "P4" || width <= 0 || height <= 0)
    return out;
  size_t at = static_cast<size_t>(in.tellg()) + 1; // one blank after the header
  size_t stride = static_cast<size_t>(width + 7) / 8;
  if (data.size() < at + stride * static_cast<size_t>(height))
    return out;
  out.width = width;
  for (int y = 0; y < height; ++y)
    out.rows.push_back(data.substr(at + stride * static_cast<size_t>(y), stride));
  return out;
}

// Page p of the received file is the sender's lead-in, its header rows and
// then page q of the source file, exactly: empty, or what is wrong.
inline std::string ReceivedPageProblem(const std::string &received, int p,
                                       const std::string &source, int q, const std::string &work) {
  const std::string where = "received page " + std::to_string(p) + ": ";
  TBitmapRows got = DecodedPage(received, p, work);
  if (got.rows.empty())
    return where + "not decoded " + ReadFile(work + "g3.out") + ReadFile(work + "convert.out");
  TBitmapRows want = DecodedPage(source, q, work);
  if (want.rows.empty())
    return where + "source page not decoded";
  if (got.width != want.width)
    return where + "width " + std::to_string(got.width) + ", sent " + std::to_string(want.width);
  if (got.rows.size() <= want.rows.size() + kSenderLeadInRows)
    return where + std::to_string(got.rows.size()) + " rows, sent " +
           std::to_string(want.rows.size());
  const size_t header = got.rows.size() - want.rows.size() - kSenderLeadInRows;
  if (header >= 64)
    return where + std::to_string(header) + " rows above the page, more than a header line";
  const std::string white(got.rows[0].size(), '\0');
  for (size_t y = 0; y < kSenderLeadInRows; ++y)
    if (got.rows[y] != white)
      return where + "lead-in row " + std::to_string(y) + " is not white";
  size_t mismatched = 0;
  for (size_t y = 0; y < want.rows.size(); ++y)
    mismatched += got.rows[kSenderLeadInRows + header + y] != want.rows[y];
  if (mismatched != 0)
    return where + std::to_string(mismatched) + " rows differ from the source";
  return "";
}

} // namespace qvtest
