// What the send and receive commands share (option parsing, the engine's parts
// on a port, event printing, the wait for the end), the probe command, the
// command table and the usage text.
#include "tools/qvfax/commands.h"

#include <charconv>
#include <memory>

#include <filesystem>

#include "faxengine/abstract_fax.h"
#include "faxengine/class1_frames.h"
#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/com_port.h"
#include "serial/dispatcher.h"
#include "serial/errors.h"

namespace qvfax {

bool ToInt(const std::string &text, long lo, long hi, long &out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= lo && out <= hi;
}

bool ParseLineOption(const std::string &option, const std::string &value, int &port,
                     faxengine::TFaxClass &faxClass, uint16_t &bps, std::string &id,
                     std::string &error) {
  long n = 0;
  if (option == "--port") {
    if (ToInt(value, 1, kHighestPort, n))
      port = int(n);
    else
      error = "--port takes a number from 1 to " + std::to_string(kHighestPort);
  } else if (option == "--class") {
    if (value == "1")
      faxClass = faxengine::fcClass1;
    else if (value == "2")
      faxClass = faxengine::fcClass2;
    else if (value == "2.0")
      faxClass = faxengine::fcClass2_0;
    else if (value == "detect")
      faxClass = faxengine::fcDetect;
    else
      error = "--class takes 1, 2, 2.0 or detect";
  } else if (option == "--bps") {
    if (ToInt(value, 2400, 14400, n) && n % 2400 == 0)
      bps = uint16_t(n);
    else
      error = "--bps takes 2400, 4800, 7200, 9600, 12000 or 14400";
  } else if (option == "--id") {
    if (faxengine::IsValidStationID(value))
      id = value;
    else
      error = "--id takes at most 20 printable characters without a double quote";
  } else {
    return false;
  }
  return true;
}

TToolParts MakeToolParts(platform::TComponent &owner, int com, const std::string &history) {
  TToolParts parts{new serial::TQfxComPort(&owner), nullptr};
  parts.port->SetPromptForPort(false);
  parts.port->SetComNumber(uint16_t(com));
  if (!history.empty()) {
    parts.log = new faxengine::TQfxFaxLog(&owner);
    parts.log->SetFaxHistoryName(AbsolutePath(history));
  }
  return parts;
}

std::string AbsolutePath(const std::string &path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

void PrintCommonEvents(faxengine::TQfxCustomAbstractFax &fax, std::FILE *out, bool &finished,
                       int &finishCode) {
  fax.SetOnFaxStatus([out](faxengine::TQfxCustomAbstractFax &cp, bool first, bool last) {
    std::fprintf(out, "status %d%s%s\n", int(cp.StatusCode()), first ? " first" : "",
                 last ? " last" : "");
    std::fflush(out);
  });
  fax.SetOnFaxError([out](faxengine::TQfxCustomAbstractFax &, int code) {
    std::fprintf(out, "error %d\n", code);
    std::fflush(out);
  });
  fax.SetOnFaxFinish([out, &finished, &finishCode](faxengine::TQfxCustomAbstractFax &, int code) {
    finished = true;
    finishCode = code;
    std::fprintf(out, "finish %d\n", code);
    std::fflush(out);
  });
}

void RunUntilFinished(faxengine::TQfxCustomAbstractFax &fax, const bool &finished, long timeLimit) {
  uint64_t limit =
      timeLimit > 0 ? platform::Ticks().NowMs() + uint64_t(timeLimit) * 1000 : UINT64_MAX;
  while (!finished) {
    platform::TWaitResult r = platform::WaitAndPump([&] { return finished; }, limit);
    if (r == platform::wrTimeout) {
      limit = UINT64_MAX;
      fax.CancelFax();
    } else if (r == platform::wrQuit) {
      break;
    }
  }
}

void PrintStartError(const char *command, int port, const std::exception &e, std::FILE *err) {
  const int code = serial::ErrorCodeOf(e);
  // Codes of the port's own range name the port.
  const bool portError = code <= -2000 && code > -3000;
  std::fprintf(err, "qvfax %s: %s%s (%d)\n", command,
               portError ? ("COM" + std::to_string(port) + ": ").c_str() : "", e.what(), code);
}

namespace {

constexpr int32_t kProbeBaud = 19200;
constexpr uint32_t kRingSize = 8192;

// Options of one command: flags without a value and options with one.
struct TOptions {
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;
  std::string error;

  bool Has(const std::string &flag) const {
    for (const auto &f : flags)
      if (f == flag)
        return true;
    return false;
  }
  const std::string *Value(const std::string &name) const {
    for (const auto &v : values)
      if (v.first == name)
        return &v.second;
    return nullptr;
  }
};

// knownFlags take no value, knownValues take the next word; anything else is an error.
TOptions ParseOptions(const std::vector<std::string> &args,
                      const std::vector<std::string> &knownFlags,
                      const std::vector<std::string> &knownValues) {
  TOptions o;
  auto known = [](const std::vector<std::string> &list, const std::string &word) {
    for (const auto &k : list)
      if (k == word)
        return true;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (known(knownFlags, a)) {
      o.flags.push_back(a);
    } else if (known(knownValues, a)) {
      if (i + 1 >= args.size()) {
        o.error = a + " needs a value";
        return o;
      }
      o.values.push_back({a, args[++i]});
    } else {
      o.error = "unknown argument \"" + a + "\"";
      return o;
    }
  }
  return o;
}

bool ParsePort(const std::string &text, int &port) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= kHighestPort;
}

// The engine's records on an open port, freed in the right order.
class TProbeSession {
public:
  ~TProbeSession() {
    faxengine::FreeFaxModem(fax);
    faxengine::FreeFaxSession(fax);
    port.Close();
  }
  int Open(int comNumber) {
    std::string name = "COM" + std::to_string(comNumber);
    if (int rc = port.Open(name.c_str(), kProbeBaud, 0, 8, 1, kRingSize, kRingSize, true, true);
        rc != 0)
      return rc;
    if (int rc = faxengine::NewFaxSession(fax, "", &port, 0); rc != 0)
      return rc;
    return faxengine::NewFaxModem(fax);
  }

  serial::TQfxWin32Dispatcher port{nullptr};
  faxengine::TFaxEngineData fax;
};

int Probe(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TOptions o = ParseOptions(args, {"--reset"}, {"--port"});
  int comNumber = 0;
  if (o.error.empty() && !o.Value("--port"))
    o.error = "--port is required";
  if (o.error.empty() && !ParsePort(*o.Value("--port"), comNumber))
    o.error = "--port takes a number from 1 to " + std::to_string(kHighestPort);
  if (!o.error.empty()) {
    std::fprintf(err, "qvfax probe: %s\n%s", o.error.c_str(), Usage().c_str());
    return kExitUsage;
  }
  serial::InitDispatchers();
  auto session = std::make_unique<TProbeSession>();
  if (int rc = session->Open(comNumber); rc != 0) {
    std::fprintf(err, "qvfax probe: COM%d: %s (%d)\n", comNumber,
                 serial::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  bool class1 = false, class2 = false, class2_0 = false;
  bool answered =
      faxengine::QueryModemClasses(session->fax, o.Has("--reset"), class1, class2, class2_0);
  int32_t bps = 0;
  if (answered && class1 && faxengine::QueryClass1Speeds(session->fax, true))
    bps = faxengine::kClass1Speeds[session->fax.Modem->SpeedIndex].bps;
  std::string classes;
  for (auto [offered, name] : {std::pair{class1, "1"}, {class2, "2"}, {class2_0, "2.0"}})
    if (offered)
      classes += (classes.empty() ? "" : ",") + std::string(name);
  std::fprintf(out, "classes=%s class1_bps=%d\n", classes.c_str(), bps);
  return answered ? kExitDone : kExitFailed;
}

} // namespace

const std::vector<TCommand> &Commands() {
  static const std::vector<TCommand> commands = {
      {"probe", "--port N [--reset]", Probe},
      {"send",
       "--port N --to NUMBER [--cover FILE] [FILE.QFF...] [--class 1|2|2.0|detect]\n"
       "       [--bps N] [--id ID] [--header TEXT] [--prefix P] [--pulse] [--renegotiate]\n"
       "       [--attempts N] [--retry-wait S] [--dial-wait S] [--abort-no-connect]\n"
       "       [--exit-on-error] [--time-limit S] [--history FILE]",
       SendFax},
      {"receive",
       "--port N --dir DIR [--class 1|2|2.0|detect] [--bps N] [--id ID] [--rings N]\n"
       "       [--one-fax] [--constant-status] [--refuse] [--name-mode 1|2] [--exit-on-error]\n"
       "       [--time-limit S] [--history FILE]",
       ReceiveFax},
  };
  return commands;
}

std::string Usage() {
  std::string text;
  for (const TCommand &c : Commands())
    text += std::string("usage: qvfax ") + c.name + " " + c.usage + "\n";
  return text;
}

int RunCommandLine(const std::vector<std::string> &words, std::FILE *out, std::FILE *err) {
  if (!words.empty())
    for (const TCommand &c : Commands())
      if (words[0] == c.name)
        return c.run(std::vector<std::string>(words.begin() + 1, words.end()), out, err);
  std::fprintf(err, "%s", Usage().c_str());
  return kExitUsage;
}

} // namespace qvfax
