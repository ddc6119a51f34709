// The probe command, the command table, the usage text and the command line.
#include "tools/qvfax/commands.h"

#include <memory>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "runtime/errors.h"
#include "serial/dispatcher.h"
#include "tools/qvfax/command_common.h"

namespace qvfax {

namespace {

// The probe opens COMn at this speed, with both ring buffers of kRingSize bytes; send and receive
// open their ports through TToolSession.
constexpr int32_t kProbeBaud = 19200;
constexpr uint32_t kRingSize = 8192;

// Options of one command: flags without a value and options with one.
struct TOptions {
  std::vector<std::string> flags;
  // Pairs are kept in word order and Value returns the first match, so with --port 3 --port 4 the
  // port is 3.
  std::vector<std::pair<std::string, std::string>> values;
  // Empty unless parsing stopped, and then it holds only the first problem.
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
  // A value option takes the next word, whatever it is: --port --reset gives --port the value
  // "--reset", which Probe then rejects as not a number.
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

// The engine's records on an open port, freed in the right order.
class TProbeSession {
public:
  // Frees in the reverse of Open's order: modem, then session record, then the port.
  ~TProbeSession() {
    faxengine::FreeFaxModem(fax);
    faxengine::FreeFaxSession(fax);
    port.Close();
  }
  // Returns the first nonzero code of the port and session steps, else NewFaxModem's; port 3 opens
  // "COM3".
  int Open(int comNumber) {
    std::string name = "COM" + std::to_string(comNumber);
    if (int rc = port.Open(name.c_str(), kProbeBaud, 0, 8, 1, kRingSize, kRingSize, true, true);
        rc != 0)
      return rc;
    if (int rc = faxengine::NewFaxSession(fax, "", &port, 0); rc != 0)
      return rc;
    return faxengine::NewFaxModem(fax);
  }

  // Members are destroyed in reverse order, so fax, whose session was made with &port, goes before
  // port.
  serial::TQfxWin32Dispatcher port{nullptr};
  faxengine::TFaxEngineData fax;
};

int Probe(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TOptions o = ParseOptions(args, {"--reset"}, {"--port"});
  if (o.error.empty() && !o.Value("--port"))
    o.error = "--port is required";
  long comNumber = 0;
  // Value is dereferenced only once error is empty, which by then means --port was given.
  if (o.error.empty() && !ToInt(*o.Value("--port"), 1, kHighestPort, comNumber))
    o.error = "--port takes a number from 1 to " + std::to_string(kHighestPort);
  if (!o.error.empty())
    return UsageError("probe", o.error, err);
  serial::InitDispatchers();
  // Held by a unique_ptr, so every return below runs the destructor.
  auto session = std::make_unique<TProbeSession>();
  if (int rc = session->Open(int(comNumber)); rc != 0) {
    std::fprintf(err, "qvfax probe: COM%ld: %s (%d)\n", comNumber,
                 runtime::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  bool class1 = false, class2 = false, class2_0 = false;
  // The three class flags start false and are set by the query; --reset is handed on to it.
  bool answered =
      faxengine::QueryModemClasses(session->fax, o.Has("--reset"), class1, class2, class2_0);
  int32_t bps = 0;
  // Speeds are queried only when Class 1 is offered; bps stays 0 otherwise or when that query
  // fails, else it is the table entry at the modem's SpeedIndex.
  if (answered && class1 && faxengine::QueryClass1Speeds(session->fax, true))
    bps = faxengine::kClass1Speeds[session->fax.Modem->SpeedIndex].bps;
  std::string classes;
  // Offered classes are listed in the order 1, 2, 2.0: Class 1 and 2.0 give "1,2.0", none gives an
  // empty list.
  for (auto [offered, name] : {std::pair{class1, "1"}, {class2, "2"}, {class2_0, "2.0"}})
    if (offered)
      classes += (classes.empty() ? "" : ",") + std::string(name);
  std::fprintf(out, "classes=%s class1_bps=%d\n", classes.c_str(), bps);
  // Exit 0 needs only an answer to the class query, even with no class offered or no speed found.
  return answered ? kExitDone : kExitFailed;
}

} // namespace

const std::vector<TCommand> &Commands() {
  // Built once on first call; this order is both the order of the usage lines and the order
  // RunCommandLine tries names in.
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

int UsageError(const char *command, const std::string &problem, std::FILE *err) {
  std::fprintf(err, "qvfax %s: %s\n%s", command, problem.c_str(), Usage().c_str());
  return kExitUsage;
}

int RunCommandLine(const std::vector<std::string> &words, std::FILE *out, std::FILE *err) {
  // Only the first word names the command, matched exactly and case-sensitively: "probe --port 3"
  // runs Probe with "--port 3".
  if (!words.empty())
    for (const TCommand &c : Commands())
      if (words[0] == c.name)
        return c.run(std::vector<std::string>(words.begin() + 1, words.end()), out, err);
  // An empty line or an unknown first word prints the usage text alone, with no "qvfax <command>:"
  // line.
  std::fprintf(err, "%s", Usage().c_str());
  return kExitUsage;
}

} // namespace qvfax
