// qvfax send: one send session through the send component on a port
// component, its events printed as they arrive.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_sender.h"
#include "faxengine/send_fax.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "tools/qvfax/command_common.h"
#include "tools/qvfax/commands.h"

namespace qvfax {

namespace {

// The send component's defaults.
constexpr uint32_t kDefaultAttempts = 3;
// Both --retry-wait and --dial-wait default to this many seconds.
constexpr int32_t kDefaultWaitSecs = 60;

struct TSendArgs {
  TLineArgs line;
  std::string to, cover, header, prefix;
  std::vector<std::string> files; // joined into one fax when there are several
  uint32_t attempts = kDefaultAttempts;
  int32_t retryWait = kDefaultWaitSecs, dialWait = kDefaultWaitSecs;
  bool pulse = false, renegotiate = false, abortNoConnect = false;
};

std::string ParseSendArgs(const std::vector<std::string> &args, TSendArgs &a) {
  // Ranges are checked so that the values fit the uint16_t setters below; --header keeps its first
  // 255 characters, so a 300-character header loses its last 45.
  auto parseValue = [&a](const std::string &w, const std::string &v) -> std::string {
    long n = 0;
    if (w == "--to") {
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
    } else if (w == "--retry-wait" || w == "--dial-wait") {
      if (!ToInt(v, 0, 65535, n))
        return w + " takes seconds";
      (w == "--retry-wait" ? a.retryWait : a.dialWait) = int32_t(n);
    }
    return {};
  };
  // Passing &a.files makes each word not starting with "--" a fax file, in word order.
  std::string problem = ParseSessionArgs(
      args,
      {{"--pulse", &a.pulse},
       {"--renegotiate", &a.renegotiate},
       {"--abort-no-connect", &a.abortNoConnect}},
      {"--to", "--cover", "--header", "--prefix", "--attempts", "--retry-wait", "--dial-wait"},
      parseValue, a.line, &a.files);
  if (!problem.empty())
    return problem;
  // Checked in order: parse problems, then --to, then content; --cover alone is enough to send.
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
  // Read after Run for the pages sent and the page data figures of the result line.
  const faxengine::TFaxSenderData &Figures() const { return Sender(); }
};

} // namespace

int SendFax(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  TSendArgs a;
  if (std::string problem = ParseSendArgs(args, a); !problem.empty())
    return UsageError("send", problem, err);
  TToolSession session(a.line);
  auto *fax = new TToolSendFax(&session.Owner());
  session.Attach(*fax, out);
  // Prints only the log code; receive adds the file name.
  fax->SetOnFaxLog([out](faxengine::TQfxCustomAbstractFax &, faxengine::TFaxLogCode code) {
    std::fprintf(out, "log %u\n", unsigned(code));
    std::fflush(out);
  });

  fax->SetDialAttempts(uint16_t(a.attempts));
  fax->SetDialRetryWait(uint16_t(a.retryWait));
  fax->SetDialWait(uint16_t(a.dialWait));
  fax->SetAbortNoConnect(a.abortNoConnect);
  // Tone dialling unless --pulse; page renegotiation is skipped unless --renegotiate.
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
    PrintStartError("send", a.line.port, e, err);
    // A start refused for a bad argument exits 2 like a usage error; any other failure exits 1.
    return runtime::ErrorCodeOf(e) == runtime::errc::ecBadArgument ? kExitUsage : kExitFailed;
  }
  int code = session.Run();
  const faxengine::TFaxSenderData &figures = fax->Figures();
  // 52000 bytes in 12345 ms give " page_bytes=52000 page_seconds=12.35"; the leading space
  // separates it from Report's own fields.
  char more[96];
  std::snprintf(more, sizeof more, " page_bytes=%" PRId64 " page_seconds=%.2f",
                figures.PageDataBytes, double(figures.PageDataMs) / 1000.0);
  return session.Report(out, code, figures.PagesSent, more);
}

} // namespace qvfax
