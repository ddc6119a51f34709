// Leading, trailing and both-sides blank trims.
#include "platform/space_trims.h"

namespace platform {

std::string TrimLeadingSpaces(const std::string &text) {
  auto first = text.find_first_not_of(' ');
  // npos means the text is empty or all blanks, and both give an empty string; "  ab " becomes "ab
  // ".
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimTrailingSpaces(const std::string &text) {
  auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimSpaces(const std::string &text) {
  // For example, "  a b  " becomes "  a b", then "a b"; blanks inside the text stay.
  return TrimLeadingSpaces(TrimTrailingSpaces(text));
}

} // namespace platform
