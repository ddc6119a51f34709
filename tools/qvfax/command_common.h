// What qvfax send and receive share: their common options, the parts a
// session runs on, the notices both print and the result line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "faxengine/fax_session.h"
#include "platform/component.h"

namespace faxengine {
class TQfxCustomAbstractFax;
class TQfxFaxLog;
} // namespace faxengine
namespace serial {
class TQfxComPort;
}

namespace qvfax {

inline constexpr uint16_t kDefaultBps = 9600;

// A whole decimal number from lo to hi, nothing else in the text.
bool ToInt(const std::string &text, long lo, long hi, long &out);

// The options both commands take: --port, --class, --bps, --id, --history,
// --time-limit and the flag --exit-on-error.
struct TLineArgs {
  int port = 0;
  faxengine::TFaxClass faxClass = faxengine::fcDetect;
  uint16_t bps = kDefaultBps;
  std::string id, history;
  long timeLimit = 0; // seconds; 0: none
  bool exitOnError = false;
};

// A command's own flag and the field it sets.
struct TFlag {
  const char *name;
  bool *set;
};

// Takes a command's own option and its value; returns what is wrong with the
// value, empty when it is good.
using TValueParser =
    std::function<std::string(const std::string &option, const std::string &value)>;

// Reads the words of send or receive: the shared options fill line, the
// command's flags and its options with a value (`values`, read by parseValue)
// are its own. With files, words not starting with "--" are its files; any
// other word is unknown. Returns the first fault in the order of the words,
// then "--port is required" without a port; empty when all is well.
std::string ParseSessionArgs(const std::vector<std::string> &args, const std::vector<TFlag> &flags,
                             const std::vector<std::string> &values, const TValueParser &parseValue,
                             TLineArgs &line, std::vector<std::string> *files);

// A path made absolute against the current folder (the fax log would take a
// relative one as a name in the program folder).
std::string AbsolutePath(const std::string &path);

// The error of a failed start, on err as "qvfax <command>: [COMn: ]text (code)".
void PrintStartError(const char *command, int port, const std::exception &e, std::FILE *err);

// One session of a fax component: the owner of the port component for COMn
// and, with a history file, of a fax log, both made before the fax so that
// they are freed after it.
class TToolSession {
public:
  explicit TToolSession(const TLineArgs &line);

  // The owner the command makes its fax component with.
  platform::TComponent &Owner() { return owner_; }

  // Hands fax the port, the log and the shared settings, and prints the
  // notices every fax component shares ("status", "error", "finish"; "log"
  // is the command's own).
  void Attach(faxengine::TQfxCustomAbstractFax &fax, std::FILE *out);

  // Runs the message loop until the session finishes; at the time limit the
  // session is cancelled once and the loop waits for its finish, then for the
  // answers the modem still owes the cancelled call. Returns the finish code,
  // or the session's last error when it never finished.
  int Run();

  // Prints "result=N "text" pages=N bps=N remote_id="ID"", then `more` (the
  // command's own figures); returns the exit code for `code`.
  int Report(std::FILE *out, int code, int pages, const std::string &more) const;

private:
  const TLineArgs &line_;
  serial::TQfxComPort *port_ = nullptr;
  faxengine::TQfxFaxLog *log_ = nullptr; // null without a history file
  faxengine::TQfxCustomAbstractFax *fax_ = nullptr;
  bool finished_ = false;
  int finishCode_ = 0;
  // Last, so that it frees the fax, the log and the port before the fields
  // their events use go.
  platform::TComponent owner_;
};

} // namespace qvfax
