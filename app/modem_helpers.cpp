// Opening the port with a readable failure text, the modem reset and the
// question whether a modem answers.
#include "app/modem_helpers.h"
#include "runtime/error_codes.h"

#include "app/settings.h"
#include "platform/messages.h"
#include "platform/space_trims.h"
#include "runtime/errors.h"
#include "runtime/tick_timer.h"
#include "serial/com_port.h"

#include <cctype>

namespace app {
namespace {

// In 55 ms ticks: 12 ticks is about 0.66 s to let the port settle, 36 ticks about 1.98 s to wait
// for "OK".
constexpr int kSettleTicks = 12;
constexpr int kAnswerTicks = 36;
constexpr const char *kCrLf = "\r\n";

// Sends line + CR and waits for "OK"; port errors propagate.
bool Command(serial::TQfxCustomComPort &port, const std::string &line) {
  port.SendText(line + "\r");
  return port.WaitForText("OK", kAnswerTicks, true, false);
}

// Any exception, not only port errors, is turned into false.
bool CommandOrFalse(serial::TQfxCustomComPort &port, const std::string &line) {
  try {
    return Command(port, line);
  } catch (...) {
    return false;
  }
}

std::string OpenFailureText(int code, const std::string &comNumber) {
  // Both codes are shown as a port held by another program, with the advice to close such
  // programs.
  if (code == runtime::errc::ecAlreadyOpen || code == runtime::errc::ecHardware)
    return "The communications port is in use ( Com " + comNumber + " )" + kCrLf + kCrLf +
           "Please make sure that all communication programs (internet, AOL, etc) are closed, and "
           "then try again.";
  std::string text = "Unable to open the specified communications port ( Com" + comNumber + " )";
  // A bad port id gives only the first line, with no error text.
  if (code == runtime::errc::ecBadId)
    return text;
  std::string reason = runtime::ErrorCodeText(code);
  // When the code has no text, "Unknown error" is shown instead.
  return text + kCrLf + "Error message: " + (reason.empty() ? "Unknown error" : reason);
}

} // namespace

bool OpenComPort(serial::TQfxCustomComPort &port, std::string &message) {
  message.clear();
  try {
    port.SetOpen(true);
    return true;
  } catch (const runtime::EQFXException &e) {
    // Port exceptions are described by their error code; any other exception is described by its
    // own message.
    message = OpenFailureText(e.ErrorCode, std::to_string(port.ComNumber()));
  } catch (...) {
    message = "Unable to open the specified communications port( Com" +
              std::to_string(port.ComNumber()) + " )" + kCrLf +
              "Error message: " + platform::ExceptionMessage(std::current_exception());
  }
  return false;
}

bool ModemPresent(serial::TQfxCustomComPort &port) {
  try {
    runtime::WaitTicks(kSettleTicks, true);
    if (Command(port, "AT"))
      return true;
    // A reset string of only spaces counts as blank, so no second try is made.
    if (platform::TrimSpaces(AppSettings.ResetString).empty())
      return false;
    return Command(port, AppSettings.ResetString);
  } catch (...) {
    return false;
  }
}

bool ResetModem(serial::TQfxCustomComPort &port) {
  try {
    return Command(port, "AT&F");
  } catch (...) {
    // The outcome of the ATZ fallback is ignored; the call already failed.
    CommandOrFalse(port, "ATZ");
    return false;
  }
}

bool SendModemCommand(serial::TQfxCustomComPort &port, std::string &command) {
  std::string upper = command;
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The search runs on an upper-cased copy, so "at&f" is sent unchanged while "&F" becomes "AT&F".
  if (upper.find("AT") == std::string::npos)
    command = "AT" + command;
  return CommandOrFalse(port, command);
}

} // namespace app
