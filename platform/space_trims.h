// Trimming of blanks (spaces only) from text.
#pragma once

#include <string>

namespace platform {

// Remove blanks (' ') only; tabs and other control characters stay.
std::string TrimLeadingSpaces(const std::string &text);
std::string TrimTrailingSpaces(const std::string &text);
// Trailing, then leading.
std::string TrimSpaces(const std::string &text);

} // namespace platform
