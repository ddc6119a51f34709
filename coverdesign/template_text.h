// Text in the template files: written as UTF-8, read as UTF-8 when valid and
// as Windows-1252 otherwise, so templates from older installs still read.
#pragma once

#include <string>

namespace coverdesign {

// File bytes as UTF-8 text.
std::string DecodeTemplateText(const std::string &bytes);

// Characters as UTF-8 bytes; code points that are not characters become U+FFFD.
std::string EncodeUtf8(const std::u32string &text);

} // namespace coverdesign
