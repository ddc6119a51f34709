// Fax pages as bitmaps, decoded by libtiff and ImageMagick rather than by our
// own decoder, for comparing what a far end received with what was sent.
#pragma once

#include <string>

namespace qvtest {

struct TPageImage {
  int width = 0, height = 0;
  std::string bits; // rows of (width + 7) / 8 bytes, most significant bit leftmost, 1 = black

  int RowBytes() const { return (width + 7) / 8; }
  std::string Row(int y) const { return bits.substr(size_t(y) * RowBytes(), RowBytes()); }
  bool RowWhite(int y) const;
};

// Page index (0-based) of a TIFF file; false with the reason in error.
bool ReadTiffPage(const std::string &tiff, int index, TPageImage &image, std::string &error);
// Page page (1-based) of a QFF file, wrapped as a fax TIFF by qfftool.
bool ReadQffPage(const std::string &qff, int page, TPageImage &image, std::string &error);
// The pages of a TIFF file as ImageMagick counts them; -1 when it cannot be read.
int TiffPageCount(const std::string &tiff);

// A page as our sender puts it on the line: 8 white rows, the header line
// (a band of rows with black in it), then exactly the source page. Empty
// when so, else what differs.
std::string LeadInHeaderThenPage(const TPageImage &got, const TPageImage &source);

} // namespace qvtest
