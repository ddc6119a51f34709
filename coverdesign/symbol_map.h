// The symbol font of symbol objects ("WingDings") and the Unicode characters
// that stand in for its codes where the font is not installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace coverdesign {

inline constexpr const char *kSymbolFontFamily = "WingDings";
// Drawn for a code the table gives no character.
inline constexpr char32_t kNoSymbolCharacter = 0x25A1;

// family names the symbol font, in any letter case.
bool IsSymbolFontFamily(std::string_view family);

// The character of symbol code 32..255 (from resources/fonts/wingdings.tsv);
// nothing for codes without one.
std::optional<char32_t> SymbolCharacter(uint8_t code);

// A caption of the symbol font as the Unicode text drawn in its place: each
// character's Windows-1252 code through SymbolCharacter, else U+25A1.
std::u32string SymbolTextToUnicode(const std::u32string &caption);

} // namespace coverdesign
