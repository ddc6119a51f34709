// The symbol font's table of stand-in characters, loaded from the built-in
// fonts/wingdings.tsv.
#include "coverdesign/symbol_map.h"

#include "faximage/text_reader.h"
#include "platform/files.h"
#include "platform/resources.h"

#include <array>
#include <cstdlib>
#include <sstream>

namespace coverdesign {
namespace {

using TSymbolTable = std::array<char32_t, 256>; // 0: no character

// Reads lines of a decimal code, a tab, "U+" and a hex code point; blank lines, lines starting
// with '#' and lines without that shape are skipped, and a missing resource leaves every entry
// zero.
TSymbolTable LoadTable() {
  TSymbolTable table{};
  auto data = platform::FindResource("fonts/wingdings.tsv");
  if (!data)
    return table;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data->data()), data->size()));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(tab + 1, 2, "U+") != 0)
      continue;
    // strtol stops at the tab, so a line such as 65, tab, U+1F600 stores 0x1F600 at index 65;
    // codes outside 32..255 and points outside Unicode's range are dropped.
    long code = std::strtol(line.c_str(), nullptr, 10);
    unsigned long point = std::strtoul(line.c_str() + tab + 3, nullptr, 16);
    if (code >= 32 && code <= 255 && point > 0 && point <= 0x10FFFF)
      table[size_t(code)] = char32_t(point);
  }
  return table;
}

const TSymbolTable &Table() {
  // Loaded once on first use under C++ static-initialisation rules and shared by every later
  // lookup.
  static const TSymbolTable table = LoadTable();
  return table;
}

} // namespace

bool IsSymbolFontFamily(std::string_view family) {
  return platform::SameTextNoCase(family, kSymbolFontFamily);
}

std::optional<char32_t> SymbolCharacter(uint8_t code) {
  char32_t c = Table()[code];
  if (c == 0)
    return std::nullopt;
  return c;
}

std::u32string SymbolTextToUnicode(const std::u32string &caption) {
  std::u32string out;
  out.reserve(caption.size());
  for (char32_t c : caption) {
    uint8_t code = faximage::Windows1252Code(c);
    // Windows1252Code answers '?' for characters outside the code page.
    std::optional<char32_t> symbol;
    // A real '?' still goes through the table; any other character that came back as '?' gets the
    // empty-box character.
    if (code != '?' || c == U'?')
      symbol = SymbolCharacter(code);
    out += symbol.value_or(kNoSymbolCharacter);
  }
  return out;
}

} // namespace coverdesign
