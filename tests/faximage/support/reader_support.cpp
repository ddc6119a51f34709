// Decoding QFF files, reading image rows through peers, and test images for
// the reader tests.
#include "tests/faximage/support/reader_support.h"

#include "faximage/qff_format.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fxtest {

std::vector<std::vector<Row>> DecodeAllPages(const std::string &path) {
  std::vector<std::vector<Row>> pages;
  faximage::TQffFileHeader header;
  // A file whose QFF header cannot be read yields no pages.
  if (faximage::ReadQffHeader(path, header) != 0)
    return pages;
  // Pages are numbered from 1 up to the header's page count.
  for (uint32_t p = 1; p <= header.PageCount; ++p)
    pages.push_back(DecodeRows(path, p).rows);
  return pages;
}

void WriteText(const std::string &path, const std::string &text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<Row> ReadPbm(const std::string &path, uint32_t *widthOut) {
  std::string source = path;
  std::vector<uint8_t> bytes = ReadBytes(path);
  // Anything that is not already P4 is converted to path.conv.pbm by an external tool and then
  // read in its place.
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4') {
    source = path + ".conv.pbm";
    bool tiff = path.size() > 4 && path.substr(path.size() - 4) == ".tif";
    Shell(tiff ? "tifftopnm '" + path + "' > '" + source + "' 2>/dev/null"
               : "convert-im6.q16 '" + path + "' -threshold 50% '" + source + "'");
    bytes = ReadBytes(source);
  }
  std::vector<Row> rows;
  // If conversion also fails to give P4, the result is empty and widthOut is left untouched.
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4')
    return rows;
  // Header: magic, width, height, each after white space and comments.
  size_t pos = 2;
  // Skips white space and whole # comment lines, then reads decimal digits; a missing number reads
  // as 0.
  auto number = [&]() {
    for (;;) {
      while (pos < bytes.size() && std::isspace(bytes[pos]))
        ++pos;
      if (pos < bytes.size() && bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n')
          ++pos;
        continue;
      }
      break;
    }
    uint32_t v = 0;
    while (pos < bytes.size() && std::isdigit(bytes[pos]))
      v = v * 10 + uint32_t(bytes[pos++] - '0');
    return v;
  };
  uint32_t width = number(), height = number();
  // Skips the single white space byte that separates the header from the raster.
  ++pos;
  size_t rowBytes = (width + 7) / 8;
  // Reading stops at the last complete row, so a short file gives fewer than height rows.
  for (uint32_t y = 0; y < height && pos + rowBytes <= bytes.size(); ++y, pos += rowBytes)
    rows.emplace_back(bytes.begin() + long(pos), bytes.begin() + long(pos + rowBytes));
  if (widthOut)
    *widthOut = width;
  return rows;
}

Row Placed(const Row &row, uint32_t width, uint32_t offset, size_t lineBytes) {
  Row out(lineBytes, 0);
  // Copies each set bit MSB first, shifted by offset and clipped at the end of the line; with
  // offset 3, source bit 0 lands in byte 0 under mask 0x10.
  for (uint32_t x = 0; x < width && offset + x < lineBytes * 8; ++x)
    if ((row[x / 8] >> (7 - x % 8)) & 1)
      out[(offset + x) / 8] |= uint8_t(0x80 >> ((offset + x) % 8));
  return out;
}

std::vector<Row> TestImage(uint32_t width, uint32_t height, int seed) {
  size_t rowBytes = (width + 7) / 8;
  std::vector<Row> rows(height, Row(rowBytes, 0));
  auto set = [&](uint32_t x, uint32_t y) {
    // Coordinates out of range are ignored, which also makes the height - 1 row harmless when
    // height is 0.
    if (x < width && y < height)
      rows[y][x / 8] |= uint8_t(0x80 >> (x % 8));
  };
  for (uint32_t x = 0; x < width; ++x) {
    set(x, 0);
    set(x, height - 1);
  }
  for (uint32_t y = 0; y < height; ++y) {
    set(0, y);
    set(width - 1, y);
    set((y * uint32_t(seed + 1)) % width, y);
    set((y * 3 + uint32_t(seed) * 17) % width, y);
  }
  // seed + 1 blocks: block b covers rows 10 + 20b up to 20 + 20b and columns from 7 + 9b over a
  // width of 5 + b, clipped to the image.
  for (uint32_t b = 0; b < uint32_t(seed + 1); ++b)
    for (uint32_t y = 10 + b * 20; y < std::min(height, 20 + b * 20); ++y)
      for (uint32_t x = 7 + b * 9; x < std::min(width, 7 + b * 9 + 5 + b); ++x)
        set(x, y);
  return rows;
}

// Returns std::system's raw status, which is 0 only when the command succeeded.
int Shell(const std::string &command) { return std::system(command.c_str()); }

} // namespace fxtest
