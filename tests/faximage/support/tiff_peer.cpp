// libtiff's Group 3 1-D decoder and encoder over memory strips.
#include "tests/faximage/support/tiff_peer.h"

#include <cstdio>
#include <cstdlib>
#include <tiffio.h>

namespace fxtest {
namespace {

// Counts libtiff errors and warnings for the current peer call, since the handlers are global.
int tiffErrors = 0;

void CountMessage(const char *, const char *fmt, va_list ap) {
  ++tiffErrors;
  // The message text is printed only when QV_TIFF_VERBOSE is set; the count grows either way.
  if (std::getenv("QV_TIFF_VERBOSE"))
    vfprintf(stderr, fmt, ap);
}

void CountAll() {
  TIFFSetErrorHandler(CountMessage);
  TIFFSetWarningHandler(CountMessage);
}

// A single strip holds every row. Min-is-white means a 1 bit is black, like Row, and the fill
// order puts the first coded bit in each byte's least significant bit.
void SetFaxTags(TIFF *t, uint32_t width, uint32_t rows, uint32_t options) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options);
}

} // namespace

std::vector<Row> LibtiffDecode(const std::vector<uint8_t> &strip, uint32_t width, uint32_t rows,
                               int &errors) {
  CountAll();
  // Resets the count so that errors reports only this decode.
  tiffErrors = 0;
  std::string path = Scratch("peer-decode.tif");
  TIFF *t = TIFFOpen(path.c_str(), "w");
  SetFaxTags(t, width, rows, 0);
  // The coded bytes are stored as they are, as the file's only strip, so libtiff decodes them on
  // read.
  TIFFWriteRawStrip(t, 0, const_cast<uint8_t *>(strip.data()), tmsize_t(strip.size()));
  TIFFClose(t);
  std::vector<Row> out;
  t = TIFFOpen(path.c_str(), "r");
  Row row((width + 7) / 8);
  for (uint32_t r = 0; r < rows; ++r) {
    // Decoding stops at the first row that fails, which is counted as one more error, so out can
    // hold fewer rows than requested.
    if (TIFFReadScanline(t, row.data(), r, 0) < 0) {
      ++tiffErrors;
      break;
    }
    out.push_back(row);
  }
  TIFFClose(t);
  errors = tiffErrors;
  return out;
}

std::vector<uint8_t> LibtiffEncode(const std::vector<Row> &rows, uint32_t width, bool eolFill) {
  // Unlike the decode path this does not reset the count; messages are only counted.
  CountAll();
  std::string path = Scratch("peer-encode.tif");
  TIFF *t = TIFFOpen(path.c_str(), "w");
  // With eolFill, GROUP3OPT_FILLBITS asks libtiff to pad before each EOL so that it ends on a byte
  // boundary.
  SetFaxTags(t, width, uint32_t(rows.size()), eolFill ? GROUP3OPT_FILLBITS : 0);
  for (uint32_t r = 0; r < rows.size(); ++r)
    TIFFWriteScanline(t, const_cast<uint8_t *>(rows[r].data()), r, 0);
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  tmsize_t size = TIFFRawStripSize(t, 0);
  // A non-positive strip size gives an empty result.
  std::vector<uint8_t> strip(size_t(size > 0 ? size : 0));
  TIFFReadRawStrip(t, 0, strip.data(), size);
  TIFFClose(t);
  return strip;
}

} // namespace fxtest
