// Receive mode without windows: the texts of its dialogs, the lines of
// Lastrec.log, the status line, the print header and the port settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "serial/com_port.h"

namespace app {

// Log of the last receive-mode period and its serial trace, in the program folder.
inline constexpr const char *RecLogFileName = "Lastrec.log";
inline constexpr const char *ReceiveTraceFileName = "QVIN.LOG";

// Texts of the start failures; port is the COM number (1-based).
std::string ReceivePortOpenErrorText(const std::string &portMessage, int port);
std::string ReceiveNoModemText(int port);
std::string ReceiveResetFailedText(const std::string &resetString, int port);

// The failed-fax dialog's text; keptPages above 0 adds why the list still
// shows the fax.
std::string ReceiveFailedText(const std::string &errorText, int keptPages);
// The dialog's text when the port went away while receive mode waited for a call.
std::string ReceiveModeEndedText(const std::string &errorText);

// Lastrec.log lines from "Desired BPS: " to "User INIT String: ".
std::vector<std::string> ReceiveSettingsLogLines(const TAppSettings &s);
std::string ReceivedOkLine(const std::string &remoteId, int pages);
std::string KeptIncompleteLine(const std::string &remoteId, int pages);
// NOTES of a row whose call broke off after pages complete pages.
std::string IncompleteNotes(int pages);

// What the status line is made of, read from the receive component.
struct TReceiveStatus {
  std::string statusMsg; // text of the current status code
  int currentPage = 0;
  int32_t bytesTransferred = 0;
  std::string remoteId;
};
std::string ReceiveStatusLine(const TReceiveStatus &status);
// The pop-up goes away once the line says the modem answers.
bool StatusMeansAnswering(const std::string &line);

// Header of a fax printed on receipt; filePath is shown as it is.
std::string ReceiptPrintHeader(const std::string &remoteId,
                               std::chrono::system_clock::time_point when,
                               const std::string &filePath);

// Input buffer of the port and its flow-control marks (90 % and 10 %).
struct TReceiveBuffer {
  uint32_t inSize;
  uint32_t bufferFull;
  uint32_t bufferResume;
};
TReceiveBuffer ReceiveBufferFor(bool larger);

// The main window's port. Tests put a fake device behind it through the
// dispatcher factory; the program leaves it unset.
class TReceivePort : public serial::TQfxComPort {
public:
  using TDispatcherFactory =
      std::function<std::unique_ptr<serial::TQfxBaseDispatcher>(serial::TQfxCustomComPort &)>;
  using TQfxComPort::TQfxComPort;

  // Returns the previous factory.
  static TDispatcherFactory SetDispatcherFactory(TDispatcherFactory factory);

protected:
  std::unique_ptr<serial::TQfxBaseDispatcher> CreateDispatcher() override;
};

} // namespace app
