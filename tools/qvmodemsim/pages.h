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

// Two small 1728-pixel pages with bars that differ per page.
std::vector<SimPage> BuiltInPages();

// 0, or -1 with a message.
int LoadQffPages(const std::string &fileName, std::vector<SimPage> &pages, std::string &error);

} // namespace qvmodemsim
