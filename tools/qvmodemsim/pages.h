// Pages the far end sends: built-in Modified Huffman test pages or the pages
// of a QFF file, as line data (LSB first, no line framing of the file).
#pragma once

#include <string>
#include <vector>

namespace qvmodemsim {

struct SimPage {
  std::string data; // coded lines ending in RTC
  bool fine = false;
  bool wide = false;
};

// Two small pages (1728 pixels, or 2048 for B4) with bars that differ per page.
std::vector<SimPage> BuiltInPages(int width = 1728);

// Pixels of a row at a T.30 width code (0: 215 mm, 1: 255 mm, 2: 303 mm).
inline int PixelsOfWidthCode(int wd) { return wd == 0 ? 1728 : wd == 1 ? 2048 : 2432; }

// The width in pixels of each row of coded line data (LSB first) that
// decodes whole between two EOLs; rows with a bad code are left out.
std::vector<int> RowWidths(const std::string &data);

// 0, or -1 with a message.
int LoadQffPages(const std::string &fileName, std::vector<SimPage> &pages, std::string &error);

} // namespace qvmodemsim
