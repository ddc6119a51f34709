// Command lines of the test peers: one link path and options, each option a
// flag that stands alone or a name followed by its value.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvtools {

// A whole number written in digits alone (no sign, point or space), lo to hi.
bool ParseWhole(const std::string &text, int lo, int hi, int &out);
// A decimal number ("2", "0.5") from lo to hi with nothing after it.
bool ParseDecimal(const std::string &text, double lo, double hi, double &out);

// Takes an option's value; false with error set when the value is bad.
using TTakeValue = std::function<bool(const std::string &value, std::string &error)>;

struct TOption {
  std::string name;     // "--speed"
  TTakeValue take;      // null: a flag, standing alone
  bool *flag = nullptr; // set by a flag
};

TOption Flag(const std::string &name, bool &to);
TOption Value(const std::string &name, TTakeValue take);
TOption Text(const std::string &name, std::string &to);
// A bad value gives "<bad>: <value>".
TOption Whole(const std::string &name, int lo, int hi, int &to,
              const std::string &bad = "bad number");
TOption Decimal(const std::string &name, double lo, double hi, double &to,
                const std::string &bad = "bad number");

// Reads argv[1..]: the one word that does not start with '-' is the link; an
// option takes the word after it as its value, whatever it looks like. False
// with error set on an unknown option, a missing value, a bad value, a second
// link or none.
bool ParseLinkCommandLine(int argc, char **argv, const std::vector<TOption> &options,
                          std::string &link, std::string &error);

} // namespace qvtools
