// Probing the COM ports, asking the modem for its fax classes, and building or
// reading back the init string.
#include "app/modem_setup.h"

#include "app/modem_helpers.h"
#include "app/settings.h"
#include "platform/exceptions.h"
#include "platform/global_flags.h"
#include "platform/messages.h"
#include "runtime/error_codes.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "serial/dispatcher.h"
#include "serial/port_resolver.h"

#include <cctype>
#include <filesystem>

namespace app {
namespace {

// Bits of the class set the query returns; e.g. 0x0C means Class 1 and Class 2, 0x14 Class 1 and
// Class 2.0.
constexpr std::uint8_t kClass1Bit = 0x04;
constexpr std::uint8_t kClass2Bit = 0x08;
constexpr std::uint8_t kClass20Bit = 0x10;

// Characters go through unsigned char so bytes above 127 never reach toupper as negative values.
std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

// What a port failure with code shows; a busy port is noted.
std::string PortFailureText(int code, TPortProbeResult &result) {
  // Both "already open" and hardware failures set SomePortBusy, which makes PortProbeConclusion
  // suggest closing other programs.
  switch (code) {
  case runtime::errc::ecAlreadyOpen:
  case runtime::errc::ecHardware:
    result.SomePortBusy = true;
    return "Port is already open (could be modem)";
  case runtime::errc::ecBadId:
    return "Port does not exist";
  default: {
    std::string text = runtime::ErrorCodeText(code);
    return text.empty() ? "Unknown Error" : text;
  }
  }
}

// Step 3 of the probe for port n: what follows "Com n: " on its label.
std::string TryPort(serial::TQfxCustomComPort &port, int n, TPortProbeResult &result) {
  try {
    // The number must be set before opening; it is narrowed to 16 bits.
    port.SetComNumber(static_cast<std::uint16_t>(n));
    port.SetOpen(true);
    // A port that did not end up open, or a modem that never answered "OK", is labelled "Unknown".
    if (!port.Open() || !ModemPresent(port))
      return "Unknown";
    // Only the first answering port is kept; probing still goes on through the remaining ports so
    // each gets its label.
    if (result.FoundPort == -1)
      result.FoundPort = n;
    return "MODEM";
  } catch (const runtime::EQFXException &e) {
    return PortFailureText(e.ErrorCode, result);
  } catch (const platform::EInOutError &e) {
    // System failures of the open (access refused ...) come with their code too.
    return PortFailureText(runtime::ErrorCodeOf(e), result);
  } catch (...) {
    // Failures other than port and I/O errors are shown with their own message.
    return "ERROR: " + platform::ExceptionMessage(std::current_exception());
  }
}

// Errors while closing are swallowed so the probe can move on to the next port.
void ClosePort(serial::TQfxCustomComPort &port) {
  try {
    port.SetOpen(false);
  } catch (...) {
    // A port that fails to close is as closed as it gets.
  }
}

} // namespace

std::string PortDevice(int comNumber) {
  const std::string path = serial::ResolvePortPath(comNumber);
  std::error_code ec;
  // When the test fails, the error code makes it return false, so the resolved path is returned as
  // it stands.
  if (!std::filesystem::is_symlink(path, ec))
    return path;
  std::filesystem::path target = std::filesystem::read_symlink(path, ec);
  if (ec)
    return path;
  // A relative target is taken from the link's folder: a link a/COM1 pointing to ../b gives
  // a/../b, normalized to b.
  if (target.is_relative())
    target = std::filesystem::path(path).parent_path() / target;
  return target.lexically_normal().string();
}

TPortProbeResult ProbeComPorts(serial::TQfxCustomComPort &port, const TPortProbeEvents &events) {
  TPortProbeResult result;
  try {
    // Per port: Testing, the try, closing, then Tried with the label "Com n (device): result".
    for (int n = 1; n <= kProbePorts; ++n) {
      if (events.Testing)
        events.Testing(n);
      std::string text =
          "Com " + std::to_string(n) + " (" + PortDevice(n) + "): " + TryPort(port, n, result);
      ClosePort(port);
      if (events.Tried)
        events.Tried(n, text);
    }
  } catch (...) {
    // The conclusion speaks of the ports tried so far.
    ClosePort(port);
  }
  return result;
}

std::string PortProbeConclusion(const TPortProbeResult &result) {
  // A found port wins over a busy one; without either the plain text is given.
  if (result.FoundPort > 0) {
    std::string n = std::to_string(result.FoundPort);
    return "A modem was found on Com Port " + n + ". We suggest setting the Port as Com " + n + ".";
  }
  if (result.SomePortBusy)
    return "No modem found. Please make sure that all communication programs (internet, AOL, "
           "etc) are closed, and then try again. If you know which Com port your modem uses, you "
           "can also just set the Port to that setting";
  return "No modem found. If you know which Com port your modem uses, you can also just set the "
         "Port to that setting. Please note that QuorvaFAX does not work with CABLE, DSL or ISDN "
         "connections.";
}

std::string QueryFaxClassSupport(const TFaxClassQuery &query, int comNumber,
                                 TFaxClassSupport &support) {
  // support is cleared first so no flag from an earlier query survives; an empty query or one that
  // throws leaves classes at 0 and gives the message.
  support = {};
  std::uint8_t classes = 0;
  try {
    if (query)
      classes = query();
  } catch (...) {
    classes = 0;
  }
  support.Class20 = (classes & kClass20Bit) != 0;
  support.Class2 = (classes & kClass2Bit) != 0;
  support.Class1 = (classes & kClass1Bit) != 0;
  if (support.Class1 || support.Class2 || support.Class20)
    return "OK";
  return "Unable to determine Fax Class support from modem on Com " + std::to_string(comNumber);
}

int RecommendFaxClass(const TFaxClassSupport &support, std::string &name) {
  // Checked in order Class 1, Class 2, Class 2.0; the returned 0, 1 or 2 is that order's index.
  if (support.Class1) {
    name = "Class 1";
    return 0;
  }
  if (support.Class2) {
    name = "Class 2";
    return 1;
  }
  if (support.Class20) {
    name = "Class 2.0";
    return 2;
  }
  name.clear();
  return -1;
}

// Only the first "S7=" counts. For "ATS7=90&F" the six characters "S7=90&" lose their trailing
// non-digits to "S7=90", giving 90; "S7=1200" is cut to "S7=120", and "S7=" alone gives -1.
int InitStringS7Wait(const std::string &init) {
  std::string upper = Upper(init);
  std::size_t at = upper.find("S7=");
  if (at == std::string::npos)
    return -1;
  std::string part = upper.substr(at, 6);
  while (!part.empty() && !std::isdigit(static_cast<unsigned char>(part.back())))
    part.pop_back();
  if (part.size() <= 3)
    return -1;
  std::string digits = part.substr(3);
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return -1;
  return std::stoi(digits);
}

bool InitStringHasLongWait(const std::string &init) {
  int wait = InitStringS7Wait(init);
  if (wait < 0)
    return false;
  // US Robotics strings (&H3) already use 90 s as their normal wait.
  return wait > (Contains(init, "&H3") ? 90 : 65);
}

int InitStringModemType(const std::string &init) {
  std::string upper = Upper(init);
  static const struct {
    const char *marker;
    int type;
  } kMarkers[] = {{"S36=0", 2}, {"S33=34", 4}, {"S36=8", 3}, {"\\Q3", 5}, {"&R2", 1}};
  for (const auto &m : kMarkers)
    if (Contains(upper, m.marker))
      return m.type;
  return 0;
}

std::string BuildInitString(int modemType, bool showS7Option, bool longWait) {
  // With the option hidden the wait is always S7=65; with it shown and not long, type 0 keeps 65.
  // E.g. type 2, shown, not long gives "AT&H3&I2&R2S7=90S36=0".
  std::string wait = "S7=65";
  if (showS7Option) {
    if (longWait)
      wait = "S7=120";
    else if (modemType != 0)
      wait = "S7=90";
  }
  switch (modemType) {
  case 1:
    return "AT&H3&I2&R2" + wait;
  case 2:
    return "AT&H3&I2&R2" + wait + "S36=0";
  case 3:
    return "AT&H3&I2&R2" + wait + "S36=8";
  case 4:
    return "AT&H3&I2&R2" + wait + "S36=8S33=34";
  case 5:
    return "AT&F&C1&D2\\Q3" + wait;
  default:
    // Type 0 and any value outside 1 to 5 get this string.
    return "AT&F&C1&D2&K3" + wait;
  }
}

void ConfigureSetupPort(serial::TQfxComPort &port) {
  port.SetComNumber(1);
  port.SetInSize(8192);
  port.SetOutSize(8192);
  port.SetAutoOpen(false);
  port.SetHWFlowOptions(serial::hwfUseRTS | serial::hwfRequireCTS);
  // Flow control stops at 7372 bytes and resumes at 819, about 90% and 10% of the 8192-byte
  // buffer.
  port.SetBufferFull(7372);
  port.SetBufferResume(819);
  port.SetTraceSize(32000);
  port.SetTraceName("QFX.TRC");
  port.SetLogName("QFX.LOG");
}

// The global flag changes at once, ahead of any save, so the dialog's own probes use the box's
// state.
void ApplySM56Choice(bool on) { platform::GlobalUseMotorolaSM56Fix = on; }

// Restores the global flag from the saved settings, undoing any ApplySM56Choice.
void ForgetSM56Choice() { platform::GlobalUseMotorolaSM56Fix = AppSettings.UseMotorolaSM56Fix; }

} // namespace app
