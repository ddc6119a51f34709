// The commands of qvfax: each takes the words after its name and returns the
// program's exit code (0 done, 1 failed, 2 bad usage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "faxengine/fax_session.h"

namespace faxengine {
class TQfxCustomAbstractFax;
class TQfxFaxLog;
} // namespace faxengine
namespace platform {
class TComponent;
}
namespace serial {
class TQfxComPort;
}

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

// The port component for COMn and, with a history file, a fax log, both owned
// by owner (created before the fax, so they are freed after it).
struct TToolParts {
  serial::TQfxComPort *port;
  faxengine::TQfxFaxLog *log; // null without a history file
};
TToolParts MakeToolParts(platform::TComponent &owner, int com, const std::string &history);

// A path made absolute against the current folder (the fax log would take a
// relative one as a name in the program folder).
std::string AbsolutePath(const std::string &path);

// Prints the notices every fax component shares ("status", "error", "finish";
// "log" is the command's own) and sets finished/finishCode at the finish.
void PrintCommonEvents(faxengine::TQfxCustomAbstractFax &fax, std::FILE *out, bool &finished,
                       int &finishCode);

// Runs the message loop until the session finishes; after timeLimit seconds
// (0: none) the session is cancelled once and the loop waits for its finish.
void RunUntilFinished(faxengine::TQfxCustomAbstractFax &fax, const bool &finished, long timeLimit);

// The error of a failed start, on err as "qvfax <command>: [COMn: ]text (code)".
void PrintStartError(const char *command, int port, const std::exception &e, std::FILE *err);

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
