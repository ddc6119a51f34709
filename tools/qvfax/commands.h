// The commands of qvfax: each takes the words after its name and returns the
// program's exit code (0 done, 1 failed, 2 bad usage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "faxengine/fax_session.h"

namespace qvfax {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kHighestPort = 255;

// A whole decimal number from lo to hi, nothing else in the text.
bool ToInt(const std::string &text, long lo, long hi, long &out);

// The line options send and receive share: --port, --class, --bps and --id.
// Returns false when `option` is none of them; otherwise fills its field and
// returns true, with `error` set when the value is bad.
bool ParseLineOption(const std::string &option, const std::string &value, int &port,
                     faxengine::TFaxClass &faxClass, uint16_t &bps, std::string &id,
                     std::string &error);

struct TCommand {
  const char *name;
  const char *usage; // the words after the name
  int (*run)(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);
};

// Every command, in the order the usage text lists them.
const std::vector<TCommand> &Commands();

// "usage: ..." lines for every command.
std::string Usage();

// qvfax send (send_command.cpp).
int SendFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);
// qvfax receive (receive_command.cpp).
int ReceiveFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);

// Runs argv (without the program name); unknown commands and bad options give kExitUsage.
int RunCommandLine(const std::vector<std::string> &words, std::FILE *out, std::FILE *err);

} // namespace qvfax
