// qvfax receive: a receive session over the engine, with a message target of
// its own standing in for the receive component.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_names.h"
#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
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
constexpr uint16_t kDefaultBps = 9600;

struct TReceiveArgs {
  int port = 0;
  std::string dir, id;
  faxengine::TFaxClass faxClass = faxengine::fcDetect;
  uint16_t bps = kDefaultBps;
  int32_t rings = 1;
  int nameMode = 1;
  long timeLimit = 0;
  bool oneFax = false, constantStatus = false, refuse = false, exitOnError = false;
};

std::string ParseReceiveArgs(const std::vector<std::string> &args, TReceiveArgs &a) {
  bool havePort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &w = args[i];
    if (w == "--one-fax" || w == "--constant-status" || w == "--refuse" || w == "--exit-on-error") {
      a.oneFax |= w == "--one-fax";
      a.constantStatus |= w == "--constant-status";
      a.refuse |= w == "--refuse";
      a.exitOnError |= w == "--exit-on-error";
      continue;
    }
    static const char *const values[] = {"--port", "--dir",   "--class",     "--bps",
                                         "--id",   "--rings", "--name-mode", "--time-limit"};
    bool known = false;
    for (const char *v : values)
      known |= w == v;
    if (!known)
      return "unknown argument \"" + w + "\"";
    if (i + 1 >= args.size())
      return w + " needs a value";
    const std::string &v = args[++i];
    long n = 0;
    std::string bad;
    if (ParseLineOption(w, v, a.port, a.faxClass, a.bps, a.id, bad)) {
      if (!bad.empty())
        return bad;
      havePort |= w == "--port";
    } else if (w == "--dir") {
      a.dir = v;
    } else if (w == "--rings") {
      if (!ToInt(v, 1, 99, n))
        return "--rings takes a number from 1 to 99";
      a.rings = int32_t(n);
    } else if (w == "--name-mode") {
      if (!ToInt(v, 1, 2, n))
        return "--name-mode takes 1 or 2";
      a.nameMode = int(n);
    } else if (w == "--time-limit") {
      if (!ToInt(v, 1, 86400, n))
        return "--time-limit takes seconds";
      a.timeLimit = n;
    }
  }
  if (!havePort)
    return "--port is required";
  if (a.dir.empty())
    return "--dir is required";
  return {};
}

// The session's records on an open port, freed in the right order.
struct TReceiveSession {
  ~TReceiveSession() {
    if (rec) {
      if (rec->Session->ProcRegistered)
        faxengine::StopFaxTriggers(*rec);
      port.SetSlotData(nullptr, faxengine::kEngineSlot);
      faxengine::FreeFaxReceiver(rec);
    }
    port.Close();
    if (window)
      platform::DestroyMessageTarget(window);
  }
  serial::TQfxWin32Dispatcher port{nullptr};
  faxengine::TFaxReceiverData *rec = nullptr;
  platform::HWND window = 0;
  bool finished = false;
  int finishCode = 0;
  int lastPages = 0; // pages stored in the last file
};

} // namespace

int ReceiveFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TReceiveArgs a;
  std::string problem = ParseReceiveArgs(args, a);
  if (!problem.empty()) {
    std::fprintf(err, "qvfax receive: %s\n%s", problem.c_str(), Usage().c_str());
    return kExitUsage;
  }
  if (a.dir.back() != '/')
    a.dir += '/';
  serial::InitDispatchers();
  auto session = std::make_unique<TReceiveSession>();
  TReceiveSession &ss = *session;
  std::string name = "COM" + std::to_string(a.port);
  if (int rc = ss.port.Open(name.c_str(), kSessionBaud, 0, 8, 1, kRingSize, kRingSize, true, true);
      rc != 0) {
    std::fprintf(err, "qvfax receive: %s: %s (%d)\n", name.c_str(),
                 serial::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  ss.window = platform::CreateMessageTarget(
      [&ss, &a, out](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
        platform::LRESULT reply = 0;
        faxengine::TFaxSessionData &s = *ss.rec->Session;
        switch (m) {
        case faxengine::qfwFaxAccept:
          reply = a.refuse ? 0 : 1;
          std::fprintf(out, "%s\n", a.refuse ? "refuse" : "accept");
          break;
        case faxengine::qfwFaxName: {
          std::string file;
          int rc = a.nameMode == 2 ? faxengine::NextDatedFaxFileName(*ss.rec, file)
                                   : faxengine::NextFaxFileName(*ss.rec, file);
          if (rc == 0)
            faxengine::SetFaxFileName(*ss.rec, file);
          std::fprintf(out, "name %s\n", rc == 0 ? file.c_str() : "");
          break;
        }
        case faxengine::qfwFaxStatus:
          std::fprintf(out, "status %d%s%s\n", s.StatusCode & 0xFFFF, (w & 1) ? " first" : "",
                       (w & 2) ? " last" : "");
          break;
        case faxengine::qfwFaxLog:
          if (w == faxengine::lcReceiveOK || w == faxengine::lcReceiveFail)
            ss.lastPages = ss.rec->Modem->QffHeader.PageCount;
          std::fprintf(out, "log %u %s\n", unsigned(w), s.FaxFile.c_str());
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
  if (int rc = faxengine::NewFaxReceiver(ss.rec, a.id, &ss.port, ss.window); rc != 0) {
    std::fprintf(err, "qvfax receive: %s (%d)\n", serial::LookupErrorText(rc).c_str(), rc);
    return kExitFailed;
  }
  faxengine::TFaxReceiverData &rec = *ss.rec;
  faxengine::TFaxSessionData &s = *rec.Session;
  faxengine::TFaxModemData &m = *rec.Modem;
  s.FaxClass = a.faxClass;
  s.DestinationDir = a.dir;
  s.Options = a.exitOnError ? faxengine::foExitOnError : 0;
  m.DesiredBPS = a.bps;
  m.AnswerOnRing = a.rings;
  rec.OneFax = a.oneFax;
  rec.ConstantStatus = a.constantStatus;

  faxengine::StartFaxSession(rec, faxengine::PrepareFaxReceiver, faxengine::FaxReceiverProc);
  uint64_t limit =
      a.timeLimit > 0 ? platform::Ticks().NowMs() + uint64_t(a.timeLimit) * 1000 : UINT64_MAX;
  bool cancelled = false;
  while (!ss.finished) {
    platform::TWaitResult r = platform::WaitAndPump([&] { return ss.finished; }, limit);
    if (r == platform::wrTimeout && !cancelled) {
      cancelled = true;
      limit = UINT64_MAX;
      serial::TQfxBaseDispatcher::TGateHold hold(ss.port);
      faxengine::FaxReceiverProc(faxengine::qfwFaxCancel, 0, ss.port.PortHandle << 16);
    } else if (r == platform::wrQuit) {
      break;
    }
  }
  int code = ss.finished ? ss.finishCode : s.LastError;
  std::string text = code == 0 ? "OK" : serial::LookupErrorText(code);
  std::string remote = faxengine::CleanRemoteID(s.RemoteID);
  std::fprintf(out, "result=%d \"%s\" pages=%d bps=%d remote_id=\"%s\"\n", code, text.c_str(),
               ss.lastPages, m.BPS, remote.c_str());
  return code == 0 ? kExitDone : kExitFailed;
}

} // namespace qvfax
