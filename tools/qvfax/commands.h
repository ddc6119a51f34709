// The commands of qvfax: each takes the words after its name and returns the
// program's exit code (0 done, 1 failed, 2 bad usage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvfax {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kHighestPort = 255;

struct TCommand {
  const char *name;
  const char *usage; // the words after the name
  int (*run)(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);
};

// Every command, in the order the usage text lists them.
const std::vector<TCommand> &Commands();

// "usage: ..." lines for every command.
std::string Usage();

// Prints "qvfax <command>: problem" and the usage text on err; returns kExitUsage.
int UsageError(const char *command, const std::string &problem, std::FILE *err);

// qvfax send (send_command.cpp).
int SendFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);
// qvfax receive (receive_command.cpp).
int ReceiveFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err);

// Runs argv (without the program name); unknown commands and bad options give kExitUsage.
int RunCommandLine(const std::vector<std::string> &words, std::FILE *out, std::FILE *err);

} // namespace qvfax
