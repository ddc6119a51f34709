// What the reader tests share: QFF pages decoded, rows of images read through
// peers, and generated test images.
#pragma once

#include "tests/faximage/support/fax_support.h"

#include <string>
#include <vector>

namespace fxtest {

// Every page of a QFF file decoded as coded; empty when the file is no QFF.
std::vector<std::vector<Row>> DecodeAllPages(const std::string &path);

// Writes text as it is (no line end added).
void WriteText(const std::string &path, const std::string &text);

// Rows of 1 = black bytes from a PBM (P4) file, or from a TIFF through libtiff's
// tifftopnm, or from any other image through ImageMagick (dark pixels black).
std::vector<Row> ReadPbm(const std::string &path, uint32_t *width = nullptr);

// A row of width bits placed at bit offset into a line of lineBytes.
Row Placed(const Row &row, uint32_t width, uint32_t offset, size_t lineBytes);

// A test image: a frame, diagonal strokes and blocks, different per seed.
std::vector<Row> TestImage(uint32_t width, uint32_t height, int seed);

// Runs a shell command line; 0 on success.
int Shell(const std::string &command);

} // namespace fxtest
