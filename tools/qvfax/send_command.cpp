// qvfax send: one send session through the send component on a port
// component, its events printed as they arrive.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_sender.h"
#include "faxengine/send_fax.h"
#include "serial/com_port.h"
#include "serial/errors.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

// The send component's defaults.
constexpr uint32_t kDefaultAttempts = 3;
constexpr int32_t kDefaultWaitSecs = 60;
constexpr uint16_t kDefaultBps = 9600;

const std::vector<std::string> kFlags = {"--pulse", "--renegotiate", "--abort-no-connect",
                                         "--exit-on-error"};
const std::vector<std::string> kValues = {
    "--port",   "--to",       "--cover",      "--class",     "--bps",        "--id",     "--header",
    "--prefix", "--attempts", "--retry-wait", "--dial-wait", "--time-limit", "--history"};

bool IsIn(const std::vector<std::string> &list, const std::string &word) {
  for (const auto &w : list)
    if (w == word)
      return true;
  return false;
}

struct TSendArgs {
  int port = 0;
  std::string to, cover, id, header, prefix, history;
  std::vector<std::string> files; // joined into one fax when there are several
  faxengine::TFaxClass faxClass = faxengine::fcDetect;
  uint16_t bps = kDefaultBps;
  uint32_t attempts = kDefaultAttempts;
  int32_t retryWait = kDefaultWaitSecs, dialWait = kDefaultWaitSecs;
  long timeLimit = 0;
  bool pulse = false, renegotiate = false, abortNoConnect = false, exitOnError = false;
};

std::string ParseSendArgs(const std::vector<std::string> &args, TSendArgs &a) {
  bool havePort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &w = args[i];
    if (IsIn(kFlags, w)) {
      a.pulse |= w == "--pulse";
      a.renegotiate |= w == "--renegotiate";
      a.abortNoConnect |= w == "--abort-no-connect";
      a.exitOnError |= w == "--exit-on-error";
      continue;
    }
    if (!IsIn(kValues, w)) {
      if (w.rfind("--", 0) == 0)
        return "unknown argument \"" + w + "\"";
      a.files.push_back(w);
      continue;
    }
    if (i + 1 >= args.size())
      return w + " needs a value";
    const std::string &v = args[++i];
    long n = 0;
    std::string bad;
    if (ParseLineOption(w, v, a.port, a.faxClass, a.bps, a.id, bad)) {
      if (!bad.empty())
        return bad;
      havePort |= w == "--port";
    } else if (w == "--to") {
      a.to = v;
    } else if (w == "--cover") {
      a.cover = v;
    } else if (w == "--header") {
      a.header = v.substr(0, 255);
    } else if (w == "--prefix") {
      a.prefix = v;
    } else if (w == "--history") {
      a.history = v;
    } else if (w == "--attempts") {
      if (!ToInt(v, 0, 1000, n))
        return "--attempts takes a number from 0 (no limit) to 1000";
      a.attempts = uint32_t(n);
    } else if (w == "--retry-wait" || w == "--dial-wait" || w == "--time-limit") {
      if (!ToInt(v, w == "--time-limit" ? 1 : 0, w == "--time-limit" ? 86400 : 65535, n))
        return w + " takes seconds";
      if (w == "--retry-wait")
        a.retryWait = int32_t(n);
      else if (w == "--dial-wait")
        a.dialWait = int32_t(n);
      else
        a.timeLimit = n;
    }
  }
  if (!havePort)
    return "--port is required";
  if (a.to.empty())
    return "--to is required";
  if (a.files.empty() && a.cover.empty())
    return "a fax file or --cover is required";
  return {};
}

// The send component, with the engine's figures the result line reports.
class TToolSendFax : public faxengine::TQfxSendFax {
public:
  using TQfxSendFax::TQfxSendFax;
  const faxengine::TFaxSenderData &Figures() const { return Sender(); }
};

} // namespace

int SendFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TSendArgs a;
  std::string problem = ParseSendArgs(args, a);
  if (!problem.empty()) {
    std::fprintf(err, "qvfax send: %s\n%s", problem.c_str(), Usage().c_str());
    return kExitUsage;
  }
  // The fax goes first, then its log, then the port, which closes last.
  platform::TComponent owner;
  TToolParts parts = MakeToolParts(owner, a.port, a.history);
  auto *fax = new TToolSendFax(&owner);
  fax->SetComPort(parts.port);
  fax->SetFaxLog(parts.log);

  bool finished = false;
  int finishCode = 0;
  PrintCommonEvents(*fax, out, finished, finishCode);
  fax->SetOnFaxLog([out](faxengine::TQfxCustomAbstractFax &, faxengine::TFaxLogCode code) {
    std::fprintf(out, "log %u\n", unsigned(code));
    std::fflush(out);
  });

  fax->SetStationID(a.id);
  fax->SetFaxClass(a.faxClass);
  fax->SetDialAttempts(uint16_t(a.attempts));
  fax->SetDialRetryWait(uint16_t(a.retryWait));
  fax->SetDialWait(uint16_t(a.dialWait));
  fax->SetAbortNoConnect(a.abortNoConnect);
  fax->SetExitOnError(a.exitOnError);
  fax->SetDesiredBPS(a.bps);
  fax->SetToneDial(!a.pulse);
  fax->SetHeaderLine(a.header);
  fax->SetSkipPageRenegotiation(!a.renegotiate);
  fax->SetDialPrefix(a.prefix);
  fax->SetPhoneNumber(a.to);
  fax->SetCoverFile(a.cover);
  fax->SetFaxFileList(a.files);
  try {
    fax->StartTransmit();
  } catch (const std::exception &e) {
    PrintStartError("send", a.port, e, err);
    return serial::ErrorCodeOf(e) == serial::errc::ecBadArgument ? kExitUsage : kExitFailed;
  }
  RunUntilFinished(*fax, finished, a.timeLimit);

  const faxengine::TFaxSenderData &figures = fax->Figures();
  int code = finished ? finishCode : figures.Session->LastError;
  std::string text = code == 0 ? "OK" : serial::LookupErrorText(code);
  std::string remote = faxengine::CleanRemoteID(figures.Session->RemoteID);
  std::fprintf(out,
               "result=%d \"%s\" pages=%d bps=%d remote_id=\"%s\" page_bytes=%" PRId64
               " page_seconds=%.2f\n",
               code, text.c_str(), figures.PagesSent, figures.Modem->BPS, remote.c_str(),
               figures.PageDataBytes, double(figures.PageDataMs) / 1000.0);
  return code == 0 ? kExitDone : kExitFailed;
}

} // namespace qvfax
