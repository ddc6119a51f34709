// Template text encoded as UTF-8 and decoded as UTF-8 or Windows-1252.
#include "coverdesign/template_text.h"

#include "faximage/text_reader.h"

namespace coverdesign {

std::string EncodeUtf8(const std::u32string &text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Surrogates and values above U+10FFFF become U+FFFD, which then takes the three-byte branch.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      // For example, U+1F600 gives F0 9F 98 80.
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string DecodeTemplateText(const std::string &bytes) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII is returned as it is; any byte of 0x80 or more sends the whole line through
  // faximage::DecodeTextLine, and its characters are re-encoded as UTF-8.
  if (ascii)
    return bytes;
  return EncodeUtf8(faximage::DecodeTextLine(bytes));
}

} // namespace coverdesign
