// qvfax receive: a receive session through the receive component on a port
// component, its events printed as they arrive.
#include <cstdio>
#include <string>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/receive_fax.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "tools/qvfax/command_common.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

// Defaults: answer on the first ring, naming mode 1, every fax accepted; line is filled by
// ParseSessionArgs.
struct TReceiveArgs {
  TLineArgs line;
  std::string dir;
  int32_t rings = 1;
  int nameMode = 1;
  bool oneFax = false, constantStatus = false, refuse = false;
};

std::string ParseReceiveArgs(const std::vector<std::string> &args, TReceiveArgs &a) {
  // Called with each value of --dir, --rings and --name-mode; --dir takes any text here, an empty
  // one being caught after parsing.
  auto parseValue = [&a](const std::string &w, const std::string &v) -> std::string {
    long n = 0;
    if (w == "--dir") {
      a.dir = v;
    } else if (w == "--rings") {
      if (!ToInt(v, 1, 99, n))
        return "--rings takes a number from 1 to 99";
      a.rings = int32_t(n);
    } else if (w == "--name-mode") {
      if (!ToInt(v, 1, 2, n))
        return "--name-mode takes 1 or 2";
      a.nameMode = int(n);
    }
    return {};
  };
  // No file list is passed, so any word that is not a known option is reported as unknown.
  std::string problem = ParseSessionArgs(
      args,
      {{"--one-fax", &a.oneFax}, {"--constant-status", &a.constantStatus}, {"--refuse", &a.refuse}},
      {"--dir", "--rings", "--name-mode"}, parseValue, a.line, nullptr);
  // Checked only after the other problems, so a bad option is reported before a missing --dir, and
  // --dir "" counts as missing.
  if (problem.empty() && a.dir.empty())
    return "--dir is required";
  return problem;
}

// The receive component, printing each name its naming mode gives.
class TToolReceiveFax : public faxengine::TQfxReceiveFax {
public:
  TToolReceiveFax(platform::TComponent *owner, std::FILE *out) : TQfxReceiveFax(owner), out_(out) {}

protected:
  // The base class picks the name first; the line is flushed so it shows as the fax arrives.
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
  if (std::string problem = ParseReceiveArgs(args, a); !problem.empty())
    return UsageError("receive", problem, err);
  TToolSession session(a.line);
  // Made with the session's owner, which frees it, so no delete follows.
  auto *fax = new TToolReceiveFax(&session.Owner(), out);
  session.Attach(*fax, out);

  // Pages of every file: a fax whose resolution changes is stored as two.
  int pagesStored = 0;
  fax->SetOnFaxAccept([out, &a](faxengine::TQfxCustomAbstractFax &, bool &accept) {
    // With --refuse every offered fax is refused; the choice is printed either way.
    accept = !a.refuse;
    std::fprintf(out, "%s\n", a.refuse ? "refuse" : "accept");
    std::fflush(out);
  });
  fax->SetOnFaxLog(
      [out, &pagesStored](faxengine::TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
        // Good and failed receives both add the stored file's page count, so pages of a partly
        // received fax are counted.
        if (code == faxengine::lcReceiveOK || code == faxengine::lcReceiveFail)
          pagesStored += cp.FaxData()->Modem->QffHeader.PageCount;
        std::fprintf(out, "log %u %s\n", unsigned(code), cp.FaxFile().c_str());
        std::fflush(out);
      });

  fax->SetDestinationDir(a.dir);
  // --rings is at most 99, so the cast keeps its value.
  fax->SetAnswerOnRing(uint16_t(a.rings));
  fax->SetOneFax(a.oneFax);
  fax->SetConstantStatus(a.constantStatus);
  fax->FaxNameMode = uint8_t(a.nameMode);
  try {
    fax->StartReceive();
  } catch (const std::exception &e) {
    // A failed start exits 1 before the loop runs; unlike send, a bad argument here does not
    // become exit 2.
    PrintStartError("receive", a.line.port, e, err);
    return kExitFailed;
  }
  int code = session.Run();
  return session.Report(out, code, pagesStored, "");
}

} // namespace qvfax
