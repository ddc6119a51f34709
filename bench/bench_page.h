// The dense fixture page of the benchmarks, loaded with libtiff, and a QFF file of it.
#pragma once

#include "faximage/converter.h"

#include <cstring>
#include <string>
#include <tiffio.h>
#include <vector>

namespace benchpage {

struct Page {
  uint32_t width = 1728, rows = 0;
  std::vector<uint8_t> bits; // rows of width / 8 bytes, 1 = black
};

inline bool Load(const std::string &path, Page &page) {
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t)
    return false;
  uint32_t w = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.rows);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  const uint32_t stride = page.width / 8;
  page.bits.assign(size_t(page.rows) * stride, 0);
  bool ok = w == page.width;
  for (uint32_t r = 0; ok && r < page.rows; ++r)
    ok = TIFFReadScanline(t, &page.bits[size_t(r) * stride], r, 0) >= 0;
  TIFFClose(t);
  if (photometric == PHOTOMETRIC_MINISBLACK)
    for (auto &b : page.bits)
      b = uint8_t(~b);
  return ok;
}

// Writes the pages, fine, one after another as a QFF file; 0 or the converter's error.
inline int WriteQff(const std::vector<const Page *> &pages, const std::string &path) {
  using namespace faximage;
  uint32_t row = 0;
  size_t current = 0;
  ConverterPtr cvt;
  NewConverter(
      cvt, nullptr,
      [&](TFaxConverterData &, uint8_t *raster, int &len, bool &endOfPage, bool &morePages) {
        const Page &page = *pages[current];
        const uint32_t stride = page.width / 8;
        endOfPage = row >= page.rows;
        morePages = current + 1 < pages.size();
        if (endOfPage) {
          row = 0;
          ++current;
          return 0;
        }
        std::memcpy(raster, &page.bits[size_t(row++) * stride], stride);
        len = int(stride);
        return 0;
      },
      nullptr, nullptr, "PAGE");
  SetConverterMargins(*cvt, 0, 0);
  SetConverterResolution(*cvt, true);
  ClearConverterOptions(*cvt, coYield);
  int rc = ConvertToQff(*cvt, "page", path);
  FreeConverter(cvt);
  return rc;
}

// Writes copies fine pages of page as a QFF file; 0 or the converter's error.
inline int WriteQff(const Page &page, const std::string &path, int copies) {
  return WriteQff(std::vector<const Page *>(size_t(copies), &page), path);
}

} // namespace benchpage
