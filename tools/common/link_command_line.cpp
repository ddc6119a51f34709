// Reading the test peers' command lines: the link, the options and their numbers.
#include "tools/common/link_command_line.h"

#include <algorithm>
#include <cstdlib>

namespace qvtools {

// Leading zeros pass, so "007" with lo 0 gives 7. A sign, a space or an empty word fails, and out
// keeps its old value on any failure.
bool ParseWhole(const std::string &text, int lo, int hi, int &out) {
  // Nine digits stay inside an int before the range is looked at.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi)
    return false;
  out = static_cast<int>(v);
  return true;
}

// The filter still lets "1.2.3" and "." through, but strtod stops before the second dot or
// converts nothing, so the check on *end rejects them. The negated range test keeps out anything
// from lo to hi exclusive of neither.
bool ParseDecimal(const std::string &text, double lo, double hi, double &out) {
  // strtod alone would take leading spaces, hexadecimal and "inf".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  char *end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end || !(v >= lo && v <= hi))
    return false;
  out = v;
  return true;
}

TOption Flag(const std::string &name, bool &to) { return {name, nullptr, &to}; }

TOption Value(const std::string &name, TTakeValue take) { return {name, std::move(take)}; }

TOption Text(const std::string &name, std::string &to) {
  // The lambda holds a reference to `to`, so the bound variable must outlive the option list and
  // every parse that uses it; Whole and Decimal bind the same way.
  return Value(name, [&to](const std::string &value, std::string &) {
    to = value;
    return true;
  });
}

TOption Whole(const std::string &name, int lo, int hi, int &to, const std::string &bad) {
  return Value(name, [lo, hi, &to, bad](const std::string &value, std::string &error) {
    if (ParseWhole(value, lo, hi, to))
      return true;
    error = bad + ": " + value;
    return false;
  });
}

TOption Decimal(const std::string &name, double lo, double hi, double &to, const std::string &bad) {
  return Value(name, [lo, hi, &to, bad](const std::string &value, std::string &error) {
    if (ParseDecimal(value, lo, hi, to))
      return true;
    error = bad + ": " + value;
    return false;
  });
}

bool ParseLinkCommandLine(int argc, char **argv, const std::vector<TOption> &options,
                          std::string &link, std::string &error) {
  bool haveLink = false;
  // Scanning starts at 1 to skip the program name. A word counts as an option whenever it starts
  // with '-', so "-" alone is looked up as an option name.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind('-', 0) != 0) {
      if (haveLink) {
        error = "more than one link: " + word;
        return false;
      }
      haveLink = true;
      link = word;
      continue;
    }
    auto option = std::find_if(options.begin(), options.end(),
                               [&word](const TOption &o) { return o.name == word; });
    if (option == options.end()) {
      error = "unknown option: " + word;
      return false;
    }
    if (!option->take) {
      *option->flag = true;
      continue;
    }
    // The value is the next word whatever it holds, so "--speed --fine" gives "--fine" to --speed.
    if (i + 1 >= argc) {
      error = word + " needs a value";
      return false;
    }
    // The pre-increment consumes the value word, so it is never taken for the link or an option.
    if (!option->take(argv[++i], error))
      return false;
  }
  // An empty argv word becomes the link, since it does not start with '-'. It then still ends here
  // as "no link given".
  if (link.empty()) {
    error = "no link given";
    return false;
  }
  return true;
}

} // namespace qvtools
