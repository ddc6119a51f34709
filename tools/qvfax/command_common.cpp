// What send and receive share: their option parsing, the port and log parts,
// the printed notices, the wait for the end and the result line.
#include "tools/qvfax/command_common.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "faxengine/abstract_fax.h"
#include "faxengine/class1_frames.h"
#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

// One day, the upper bound of --time-limit.
constexpr long kLongestSession = 86400; // --time-limit, seconds

bool IsIn(const std::vector<std::string> &list, const std::string &word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// One of the shared options with a value; returns its fault, empty when good.
std::string ParseLineValue(const std::string &option, const std::string &value, TLineArgs &line) {
  long n = 0;
  if (option == "--port") {
    if (!ToInt(value, 1, kHighestPort, n))
      return "--port takes a number from 1 to " + std::to_string(kHighestPort);
    line.port = int(n);
  } else if (option == "--class") {
    if (value == "1")
      line.faxClass = faxengine::fcClass1;
    else if (value == "2")
      line.faxClass = faxengine::fcClass2;
    else if (value == "2.0")
      line.faxClass = faxengine::fcClass2_0;
    else if (value == "detect")
      line.faxClass = faxengine::fcDetect;
    else
      return "--class takes 1, 2, 2.0 or detect";
  } else if (option == "--bps") {
    // Example: 9600 passes, while 8000 is in range but fails the step of 2400.
    if (!ToInt(value, 2400, 14400, n) || n % 2400 != 0)
      return "--bps takes 2400, 4800, 7200, 9600, 12000 or 14400";
    line.bps = uint16_t(n);
  } else if (option == "--id") {
    if (!faxengine::IsValidStationID(value))
      return "--id takes at most 20 printable characters without a double quote";
    line.id = value;
  } else if (option == "--history") {
    line.history = value;
  } else if (option == "--time-limit") {
    if (!ToInt(value, 1, kLongestSession, n))
      return "--time-limit takes seconds";
    line.timeLimit = n;
  }
  return {};
}

} // namespace

// The whole text must be a number within lo..hi. from_chars refuses a leading space or "+", and
// trailing text such as "12s" fails the end test. A number too large for long returns an error
// code and fails.
bool ToInt(const std::string &text, long lo, long hi, long &out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= lo && out <= hi;
}

// Each word is tested in this order: --exit-on-error, the command's flags, the shared values, then
// the command's own values through parseValue. Any other word is a file, but only when files is
// given and the word does not start with "--". The first fault ends the parse, and an empty result
// means success.
std::string ParseSessionArgs(const std::vector<std::string> &args, const std::vector<TFlag> &flags,
                             const std::vector<std::string> &values, const TValueParser &parseValue,
                             TLineArgs &line, std::vector<std::string> *files) {
  static const std::vector<std::string> kLineValues = {"--port", "--class",   "--bps",
                                                       "--id",   "--history", "--time-limit"};
  bool havePort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &w = args[i];
    if (w == "--exit-on-error") {
      line.exitOnError = true;
      continue;
    }
    auto flag =
        std::find_if(flags.begin(), flags.end(), [&w](const TFlag &f) { return w == f.name; });
    if (flag != flags.end()) {
      *flag->set = true;
      continue;
    }
    const bool shared = IsIn(kLineValues, w);
    if (!shared && !IsIn(values, w)) {
      if (files == nullptr || w.rfind("--", 0) == 0)
        return "unknown argument \"" + w + "\"";
      files->push_back(w);
      continue;
    }
    if (i + 1 >= args.size())
      return w + " needs a value";
    const std::string &v = args[++i];
    std::string bad = shared ? ParseLineValue(w, v, line) : parseValue(w, v);
    if (!bad.empty())
      return bad;
    // havePort is set only after the port value has been accepted.
    havePort |= w == "--port";
  }
  return havePort ? std::string() : "--port is required";
}

// If the path cannot be made absolute, it is returned as given.
std::string AbsolutePath(const std::string &path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

// Example: code -2005 on port 3 prints "qvfax send: COM3: <text> (-2005)". Other codes print no
// port.
void PrintStartError(const char *command, int port, const std::exception &e, std::FILE *err) {
  const int code = runtime::ErrorCodeOf(e);
  // Codes of the port's own range name the port.
  const bool portError = code <= -2000 && code > -3000;
  std::fprintf(err, "qvfax %s: %s%s (%d)\n", command,
               portError ? ("COM" + std::to_string(port) + ": ").c_str() : "", e.what(), code);
}

// The port and the optional log take owner_ as their owner. A log is made only with --history, and
// its path is made absolute first.
TToolSession::TToolSession(const TLineArgs &line) : line_(line) {
  port_ = new serial::TQfxComPort(&owner_);
  port_->SetPromptForPort(false);
  port_->SetComNumber(uint16_t(line.port));
  if (!line.history.empty()) {
    log_ = new faxengine::TQfxFaxLog(&owner_);
    log_->SetFaxHistoryName(AbsolutePath(line.history));
  }
}

// Must come before Run and Report, which use fax_. Each handler writes one line and flushes it, so
// a reader of out sees it at once.
void TToolSession::Attach(faxengine::TQfxCustomAbstractFax &fax, std::FILE *out) {
  fax_ = &fax;
  fax.SetComPort(port_);
  fax.SetFaxLog(log_);
  fax.SetStationID(line_.id);
  fax.SetFaxClass(line_.faxClass);
  fax.SetExitOnError(line_.exitOnError);
  fax.SetDesiredBPS(line_.bps);
  fax.SetOnFaxStatus([out](faxengine::TQfxCustomAbstractFax &cp, bool first, bool last) {
    std::fprintf(out, "status %d%s%s\n", int(cp.StatusCode()), first ? " first" : "",
                 last ? " last" : "");
    std::fflush(out);
  });
  fax.SetOnFaxError([out](faxengine::TQfxCustomAbstractFax &, int code) {
    std::fprintf(out, "error %d\n", code);
    std::fflush(out);
  });
  // Setting finished_ here is what ends the wait in Run.
  fax.SetOnFaxFinish([this, out](faxengine::TQfxCustomAbstractFax &, int code) {
    finished_ = true;
    finishCode_ = code;
    std::fprintf(out, "finish %d\n", code);
    std::fflush(out);
  });
}

// Events are pumped until the finish handler runs. When the time limit passes, the fax is
// cancelled once and the wait goes on without a limit for its finish. A quit leaves at once, and
// the session's last error is then returned instead of a finish code.
int TToolSession::Run() {
  // A timeLimit of 0 means no limit. Example: with 60 seconds at NowMs 1000, the limit is 61000.
  uint64_t limit = line_.timeLimit > 0
                       ? platform::Ticks().NowMs() + uint64_t(line_.timeLimit) * 1000
                       : UINT64_MAX;
  while (!finished_) {
    platform::TWaitResult r = platform::WaitAndPump([this] { return finished_; }, limit);
    if (r == platform::wrTimeout) {
      limit = UINT64_MAX;
      fax_->CancelFax();
    } else if (r == platform::wrQuit) {
      break;
    }
  }
  // The next program on the port must not get the answers the modem still
  // owes a call's hang-up.
  faxengine::SettleModem(*fax_->FaxData());
  return finished_ ? finishCode_ : fax_->FaxData()->Session->LastError;
}

// Writes one result line, with "OK" for code 0 and the fax's error text otherwise. Code 0 gives
// kExitDone and anything else kExitFailed.
int TToolSession::Report(std::FILE *out, int code, int pages, const std::string &more) const {
  const faxengine::TFaxEngineData &data = *fax_->FaxData();
  std::string text = code == 0 ? "OK" : fax_->ErrorText(code);
  std::string remote = faxengine::CleanRemoteID(data.Session->RemoteID);
  std::fprintf(out, "result=%d \"%s\" pages=%d bps=%d remote_id=\"%s\"%s\n", code, text.c_str(),
               pages, data.Modem->BPS, remote.c_str(), more.c_str());
  return code == 0 ? kExitDone : kExitFailed;
}

} // namespace qvfax
