// qvfax send: one send session over the engine, with a message target of its
// own standing in for the send component.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_sender_states.h"
#include "faxengine/fax_session.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"
#include "serial/errors.h"
#include "serial/tick_timer.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

constexpr int32_t kSessionBaud = 19200;
constexpr uint32_t kRingSize = 8192;
// The send component's defaults.
constexpr uint32_t kDefaultAttempts = 3;
constexpr int32_t kDefaultWaitSecs = 60;
constexpr uint16_t kDefaultBps = 9600;

const std::vector<std::string> kFlags = {"--pulse", "--renegotiate", "--abort-no-connect",
                                         "--exit-on-error"};
const std::vector<std::string> kValues = {
    "--port",   "--to",     "--cover",    "--class",      "--bps",       "--id",
    "--header", "--prefix", "--attempts", "--retry-wait", "--dial-wait", "--time-limit"};

bool IsIn(const std::vector<std::string> &list, const std::string &word) {
  for (const auto &w : list)
    if (w == word)
      return true;
  return false;
}

struct TSendArgs {
  int port = 0;
  std::string to, cover, file, id, header, prefix;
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
      if (w.rfind("--", 0) == 0 || !a.file.empty())
        return "unknown argument \"" + w + "\"";
      a.file = w;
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
    } else if (w == "--attempts") {
      if (!ToInt(v, 0, 1000, n))
        return "--attempts takes a number from 0 (no limit) to 1000";
      a.attempts = uint32_t(n);
    } else if (w == "--retry-wait" || w == "--dial-wait" || w == "--time-limit") {
      if (!ToInt(v, w == "--time-limit" ? 1 : 0, 86400, n))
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
  if (a.file.empty() && a.cover.empty())
    return "a fax file or --cover is required";
  return {};
}

// The session's records on an open port, freed in the right order.
struct TSendSession {
  ~TSendSession() {
    if (fax) {
      if (fax->Session->ProcRegistered)
        faxengine::StopFaxTriggers(*fax);
      port.SetSlotData(nullptr, faxengine::kEngineSlot);
      faxengine::FreeFaxSender(fax);
    }
    port.Close();
    if (window)
      platform::DestroyMessageTarget(window);
  }
  serial::TQfxWin32Dispatcher port{nullptr};
  faxengine::TFaxSenderData *fax = nullptr;
  platform::HWND window = 0;
  bool asked = false;
  bool finished = false;
  int finishCode = 0;
};

} // namespace

int SendFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TSendArgs a;
  std::string problem = ParseSendArgs(args, a);
  if (!problem.empty()) {
    std::fprintf(err, "qvfax send: %s\n%s", problem.c_str(), Usage().c_str());
    return kExitUsage;
  }
  serial::InitDispatchers();
  auto session = std::make_unique<TSendSession>();
  TSendSession &ss = *session;
  std::string name = "COM" + std::to_string(a.port);
  if (int rc = ss.port.Open(name.c_str(), kSessionBaud, 0, 8, 1, kRingSize, kRingSize, true, true);
      rc != 0) {
    std::fprintf(err, "qvfax send: %s: %s (%d)\n", name.c_str(),
                 serial::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  ss.window = platform::CreateMessageTarget(
      [&ss, &a, out](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
        platform::LRESULT reply = 0;
        switch (m) {
        case faxengine::qfwFaxNext:
          // One fax: the question is answered once.
          if (!ss.asked) {
            ss.asked = true;
            faxengine::SetNextFax(*ss.fax, a.to, a.file, a.cover);
            reply = 1;
          }
          break;
        case faxengine::qfwFaxStatus:
          std::fprintf(out, "status %d%s%s\n", ss.fax->Session->StatusCode & 0xFFFF,
                       (w & 1) ? " first" : "", (w & 2) ? " last" : "");
          break;
        case faxengine::qfwFaxLog:
          std::fprintf(out, "log %u\n", unsigned(w));
          break;
        case faxengine::qfwFaxError:
          std::fprintf(out, "error %d\n", int32_t(w));
          break;
        case faxengine::qfwFaxFinish:
          ss.finished = true;
          ss.finishCode = int16_t(w & 0xFFFF);
          std::fprintf(out, "finish %d\n", ss.finishCode);
          break;
        default:
          break;
        }
        std::fflush(out);
        return reply;
      });
  if (int rc = faxengine::NewFaxSender(ss.fax, a.id, &ss.port, ss.window); rc != 0) {
    std::fprintf(err, "qvfax send: %s (%d)\n", serial::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  faxengine::TFaxSenderData &fax = *ss.fax;
  faxengine::TFaxSessionData &s = *fax.Session;
  faxengine::TFaxModemData &m = *fax.Modem;
  s.FaxClass = a.faxClass;
  s.MaxDialAttempts = a.attempts;
  s.RetryWait = serial::SecsToTicks(a.retryWait);
  s.Options = (a.abortNoConnect ? faxengine::foAbortNoConnect : 0) |
              (a.exitOnError ? faxengine::foExitOnError : 0);
  m.DialTimeout = serial::SecsToTicks(a.dialWait);
  m.DesiredBPS = a.bps;
  m.ToneDial = !a.pulse;
  fax.HeaderLine = a.header;
  fax.SkipPageRenegotiation = !a.renegotiate;
  if (faxengine::SetDialPrefix(fax, a.prefix) != 0) {
    std::fprintf(err, "qvfax send: --prefix takes dial characters only\n%s", Usage().c_str());
    return kExitUsage;
  }

  faxengine::StartFaxSession(fax, faxengine::PrepareFaxSender, faxengine::FaxSenderProc);
  uint64_t limit =
      a.timeLimit > 0 ? platform::Ticks().NowMs() + uint64_t(a.timeLimit) * 1000 : UINT64_MAX;
  bool cancelled = false;
  while (!ss.finished) {
    platform::TWaitResult r = platform::WaitAndPump([&] { return ss.finished; }, limit);
    if (r == platform::wrTimeout && !cancelled) {
      cancelled = true;
      limit = UINT64_MAX;
      serial::TQfxBaseDispatcher::TGateHold hold(ss.port);
      faxengine::FaxSenderProc(faxengine::qfwFaxCancel, 0, ss.port.PortHandle << 16);
    } else if (r == platform::wrQuit) {
      break;
    }
  }
  int code = ss.finished ? ss.finishCode : s.LastError;
  std::string text = code == 0 ? "OK" : serial::LookupErrorText(code);
  std::string remote = faxengine::CleanRemoteID(s.RemoteID);
  std::fprintf(out,
               "result=%d \"%s\" pages=%d bps=%d remote_id=\"%s\" page_bytes=%" PRId64
               " page_seconds=%.2f\n",
               code, text.c_str(), fax.PagesSent, m.BPS, remote.c_str(), fax.PageDataBytes,
               double(fax.PageDataMs) / 1000.0);
  return code == 0 ? kExitDone : kExitFailed;
}

} // namespace qvfax
