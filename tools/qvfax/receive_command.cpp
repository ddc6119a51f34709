// qvfax receive: a receive session through the receive component on a port
// component, its events printed as they arrive.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/receive_fax.h"
#include "serial/com_port.h"
#include "serial/errors.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

constexpr uint16_t kDefaultBps = 9600;

struct TReceiveArgs {
  int port = 0;
  std::string dir, id, history;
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
    static const char *const values[] = {"--port",      "--dir",        "--class",
                                         "--bps",       "--id",         "--rings",
                                         "--name-mode", "--time-limit", "--history"};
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
    } else if (w == "--history") {
      a.history = v;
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

// The receive component, printing each name its naming mode gives.
class TToolReceiveFax : public faxengine::TQfxReceiveFax {
public:
  TToolReceiveFax(platform::TComponent *owner, std::FILE *out) : TQfxReceiveFax(owner), out_(out) {}

protected:
  void DoFaxName(faxengine::TQfxCustomAbstractFax &CP, std::string &Name) override {
    TQfxReceiveFax::DoFaxName(CP, Name);
    std::fprintf(out_, "name %s\n", Name.c_str());
    std::fflush(out_);
  }

private:
  std::FILE *out_;
};

} // namespace

int ReceiveFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TReceiveArgs a;
  std::string problem = ParseReceiveArgs(args, a);
  if (!problem.empty()) {
    std::fprintf(err, "qvfax receive: %s\n%s", problem.c_str(), Usage().c_str());
    return kExitUsage;
  }
  // The fax goes first, then its log, then the port, which closes last.
  platform::TComponent owner;
  TToolParts parts = MakeToolParts(owner, a.port, a.history);
  auto *fax = new TToolReceiveFax(&owner, out);
  fax->SetComPort(parts.port);
  fax->SetFaxLog(parts.log);

  bool finished = false;
  int finishCode = 0;
  int lastPages = 0; // pages stored in the last file
  PrintCommonEvents(*fax, out, finished, finishCode);
  fax->SetOnFaxAccept([out, &a](faxengine::TQfxCustomAbstractFax &, bool &accept) {
    accept = !a.refuse;
    std::fprintf(out, "%s\n", a.refuse ? "refuse" : "accept");
    std::fflush(out);
  });
  fax->SetOnFaxLog(
      [out, &lastPages](faxengine::TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
        if (code == faxengine::lcReceiveOK || code == faxengine::lcReceiveFail)
          lastPages = cp.FaxData()->Modem->QffHeader.PageCount;
        std::fprintf(out, "log %u %s\n", unsigned(code), cp.FaxFile().c_str());
        std::fflush(out);
      });

  fax->SetStationID(a.id);
  fax->SetFaxClass(a.faxClass);
  fax->SetDestinationDir(a.dir);
  fax->SetExitOnError(a.exitOnError);
  fax->SetDesiredBPS(a.bps);
  fax->SetAnswerOnRing(uint16_t(a.rings));
  fax->SetOneFax(a.oneFax);
  fax->SetConstantStatus(a.constantStatus);
  fax->FaxNameMode = uint8_t(a.nameMode);
  try {
    fax->StartReceive();
  } catch (const std::exception &e) {
    PrintStartError("receive", a.port, e, err);
    return kExitFailed;
  }
  RunUntilFinished(*fax, finished, a.timeLimit);

  const faxengine::TFaxEngineData &rec = *fax->FaxData();
  int code = finished ? finishCode : rec.Session->LastError;
  std::string text = code == 0 ? "OK" : serial::LookupErrorText(code);
  std::string remote = faxengine::CleanRemoteID(rec.Session->RemoteID);
  std::fprintf(out, "result=%d \"%s\" pages=%d bps=%d remote_id=\"%s\"\n", code, text.c_str(),
               lastPages, rec.Modem->BPS, remote.c_str());
  return code == 0 ? kExitDone : kExitFailed;
}

} // namespace qvfax
