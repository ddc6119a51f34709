// Writing unpacked pages as PCX, DCX or BMP files, and the names of the
// exported files.
#include "faximage/unpack_export.h"

#include "faximage/buffered_out_file.h"
#include "faximage/fax_errors.h"
#include "faximage/foundation.h"
#include "platform/byte_order.h"
#include "serial/paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace faximage {
namespace {

// The page's densities as the field of each format holds them: whole dots per
// inch (PCX), pixels per metre (BMP).
uint16_t DotsPerInchField(double perInch) {
  // Rounds to the nearest whole dot per inch and clamps into the 16-bit field, so 203.5 becomes
  // 204.
  return uint16_t(std::clamp<long>(std::lround(perInch), 0, UINT16_MAX));
}
uint32_t PerMetreField(double perInch) {
  // Divides by the inches in a metre's fraction (0.0254 m per inch), so 200 dots per inch gives
  // 7874 pixels per metre.
  return uint32_t(std::clamp<long>(std::lround(perInch / 0.0254), 0, INT32_MAX));
}

// Writes the 128-byte PCX header (encoding 1 for run-length, 1 bit per pixel, 1 plane), then each
// row run-length coded. The rows are read RasterWidth bytes apart, the stride UnpackPageToMemory
// leaves.
int WritePcx(TFaxUnpackerData &u, OutFilePtr &f) {
  std::array<uint8_t, 128> h{};
  h[0] = 10;
  h[1] = 2;
  h[2] = 1;
  h[3] = 1;
  // The header holds the last pixel column and row, not counts: 216 bytes across gives 1727.
  platform::PutLE16(&h[8], u.RasterWidth * 8 - 1);
  platform::PutLE16(&h[10], u.Rows - 1);
  double across = 0, down = 0;
  CollectedDensity(u, across, down);
  platform::PutLE16(&h[12], DotsPerInchField(across));
  platform::PutLE16(&h[14], DotsPerInchField(down));
  h[65] = 1;
  platform::PutLE16(&h[66], u.RasterWidth);
  if (int rc = WriteOutFile(f, h.data(), h.size()))
    return rc;
  // Each row byte can cost a count byte plus a value byte, so twice the row is the most a coded
  // row can take.
  std::vector<uint8_t> row(u.RasterWidth), coded(2 * size_t(u.RasterWidth));
  for (uint32_t r = 0; r < u.Rows; ++r) {
    std::memcpy(row.data(), u.RasterPtr + size_t(r) * u.RasterWidth, u.RasterWidth);
    int len = 0;
    EncodePcxRow(u, row.data(), coded.data(), len);
    if (int rc = WriteOutFile(f, coded.data(), size_t(len)))
      return rc;
  }
  return 0;
}

// Holds one page offset after the magic; the zero words after it end the page list.
std::array<uint8_t, dcxHeaderSize> DcxHeader(uint32_t pageOffset) {
  std::array<uint8_t, dcxHeaderSize> h{};
  platform::PutLE32(&h[0], dcxMagic);
  platform::PutLE32(&h[4], pageOffset);
  return h;
}

// Writes a header with no page, notes where the PCX page begins, writes the page, then seeks back
// and rewrites the header with that offset.
int WriteDcx(TFaxUnpackerData &u, OutFilePtr &f) {
  auto header = DcxHeader(0);
  if (int rc = WriteOutFile(f, header.data(), header.size()))
    return rc;
  uint32_t pageOffset = uint32_t(OutFilePos(f));
  if (int rc = WritePcx(u, f))
    return rc;
  header = DcxHeader(pageOffset);
  if (int rc = SeekOutFile(f, 0))
    return rc;
  return WriteOutFile(f, header.data(), header.size());
}

int WriteBmp(TFaxUnpackerData &u, OutFilePtr &f) {
  // BMP rows are padded to four bytes: 216 stays 216, 217 becomes 220.
  uint32_t rowSize = (u.RasterWidth + 3) & ~3u;
  std::array<uint8_t, bmpHeaderSize> h{};
  h[0] = 'B';
  h[1] = 'M';
  platform::PutLE32(&h[2], rowSize * u.Rows + bmpHeaderSize);
  platform::PutLE32(&h[10], bmpHeaderSize);
  platform::PutLE32(&h[14], 40);
  platform::PutLE32(&h[18], u.RasterWidth * 8);
  // A positive height means rows are stored bottom-up, hence the loop below runs from the last
  // row.
  platform::PutLE32(&h[22], u.Rows);
  platform::PutLE16(&h[26], 1);
  platform::PutLE16(&h[28], 1);
  double across = 0, down = 0;
  CollectedDensity(u, across, down);
  platform::PutLE32(&h[38], PerMetreField(across));
  platform::PutLE32(&h[42], PerMetreField(down));
  // Colour 0 black, colour 1 white.
  h[58] = h[59] = h[60] = 255;
  if (int rc = WriteOutFile(f, h.data(), h.size()))
    return rc;
  // Starts as 255 so the padding bytes past RasterWidth read as white; only the first RasterWidth
  // bytes are overwritten each row.
  std::vector<uint8_t> row(rowSize, 255);
  for (uint32_t r = u.Rows; r-- > 0;) {
    const uint8_t *src = u.RasterPtr + size_t(r) * u.RasterWidth;
    for (uint32_t i = 0; i < u.RasterWidth; ++i)
      row[i] = uint8_t(~src[i]);
    if (int rc = WriteOutFile(f, row.data(), rowSize))
      return rc;
  }
  return 0;
}

using Writer = int (*)(TFaxUnpackerData &, OutFilePtr &);

// The raster is released before the file is closed, and the close happens only when creating and
// writing succeeded. maxRows refuses a page taller than the format allows.
int Export(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
           uint32_t pageNumber, const char *ext, Writer write, uint32_t maxRows) {
  if (int rc = UnpackPageToMemory(u, inputName, pageNumber, false))
    return rc;
  if (u.Rows > maxRows) {
    ReleaseUnpackerRaster(u);
    return ecBmpTooTall;
  }
  OutFilePtr f;
  int rc = CreateOutFile(f, ExportFileName(outputName, inputName, ext));
  if (!rc)
    rc = write(u, f);
  ReleaseUnpackerRaster(u);
  if (!rc)
    rc = CloseOutFile(f);
  return rc;
}

} // namespace

std::string ExportFileName(const std::string &name, const std::string &inputName,
                           const std::string &defaultExt) {
  return name.empty() ? serial::PathForceExt(inputName, defaultExt)
                      : serial::PathDefaultExt(name, defaultExt);
}

// Runs are capped at 63 so the count fits the low six bits of a byte from 192. A lone value of 192
// or more needs a count byte too, or it would read as one: a single 0x3F inverts to 0xC0 and is
// written C1 C0; three white bytes are written C3 FF.
void EncodePcxRow(const TFaxUnpackerData &u, const uint8_t *row, uint8_t *dest, int &len) {
  uint32_t n = u.RasterWidth;
  len = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t run = 1;
    while (i + run < n && run < 63 && row[i + run] == row[i])
      ++run;
    uint8_t value = uint8_t(~row[i]);
    if (run > 1 || value >= 192)
      dest[len++] = uint8_t(192 + run);
    dest[len++] = value;
    i += run;
  }
}

int UnpackToPcx(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber) {
  // UINT32_MAX leaves the row count unchecked.
  return Export(u, inputName, outputName, pageNumber, "PCX", WritePcx, UINT32_MAX);
}

int UnpackToDcx(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber) {
  return Export(u, inputName, outputName, pageNumber, "DCX", WriteDcx, UINT32_MAX);
}

int UnpackToBmp(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber) {
  return Export(u, inputName, outputName, pageNumber, "BMP", WriteBmp, bmpMaxRows);
}

} // namespace faximage
