// Fax component base: the bridge between the engine's state machines, which run
// on the port's dispatcher thread, and the application. Each component owns one
// engine record and one hidden message target, so every notice of the engine
// arrives as an event on the thread that made the component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "faxengine/fax_session.h"
#include "platform/messages.h"
#include "serial/base_component.h"

namespace serial {
class TQfxCustomComPort;
}

namespace faxengine {

class TQfxAbstractFaxStatus;
class TQfxFaxLog;
class TQfxCustomAbstractFax;

// A set of TFaxClass in one byte: fcClass1 is value 4, fcClass2 8, fcClass2_0 16.
using TFaxClassSet = uint8_t;
constexpr TFaxClassSet FaxClassBit(TFaxClass c) { return TFaxClassSet(1u << unsigned(c)); }
inline constexpr TFaxClassSet kNoFaxClasses = 0;

// String limits of the component properties.
inline constexpr size_t kModemStringLength = 40; // TModemString
inline constexpr size_t kStationIDLength = 20;   // TStationID
inline constexpr size_t kPassStringLength = 255; // TPassString, file names, phone numbers

// Events; CP is always the component that raises them.
using TFaxStatusEvent = std::function<void(TQfxCustomAbstractFax &CP, bool First, bool Last)>;
using TFaxLogEvent = std::function<void(TQfxCustomAbstractFax &CP, TFaxLogCode LogCode)>;
using TFaxErrorEvent = std::function<void(TQfxCustomAbstractFax &CP, int ErrorCode)>;
using TFaxFinishEvent = std::function<void(TQfxCustomAbstractFax &CP, int ErrorCode)>;
using TFaxNextEvent = std::function<void(TQfxCustomAbstractFax &CP, std::string &APhoneNumber,
                                         std::string &AFaxFile, std::string &ACoverFile)>;
using TFaxAcceptEvent = std::function<void(TQfxCustomAbstractFax &CP, bool &Accept)>;
using TFaxNameEvent = std::function<void(TQfxCustomAbstractFax &CP, std::string &Name)>;

using TFaxStateMachineProc = serial::TTriggerHandlerProc;

class TQfxCustomAbstractFax : public serial::TQfxBaseComponent {
public:
  explicit TQfxCustomAbstractFax(platform::TComponent *owner = nullptr);
  ~TQfxCustomAbstractFax() override;

  // --- Properties kept in the engine records ---
  int32_t InitBaud() const;
  void SetInitBaud(int32_t Value);
  int32_t NormalBaud() const;
  void SetNormalBaud(int32_t Value);
  TFaxClass FaxClass() const;
  void SetFaxClass(TFaxClass Value);
  std::string ModemInit() const;
  void SetModemInit(const std::string &Value);
  std::string StationID() const;
  void SetStationID(const std::string &Value);
  bool AbortNoConnect() const;
  void SetAbortNoConnect(bool Value);
  bool ExitOnError() const;
  void SetExitOnError(bool Value);
  bool SoftwareFlow() const;
  void SetSoftwareFlow(bool Value);
  uint16_t StatusInterval() const;
  void SetStatusInterval(uint16_t Value);
  uint16_t DesiredBPS() const;
  void SetDesiredBPS(uint16_t Value);
  bool DesiredECM() const;
  void SetDesiredECM(bool Value);
  std::string FaxFileExt() const;
  void SetFaxFileExt(const std::string &Value);

  // --- Links ---
  serial::TQfxCustomComPort *ComPort() const { return ComPortValue; }
  void SetComPort(serial::TQfxCustomComPort *Value);
  TQfxAbstractFaxStatus *StatusDisplay() const { return StatusDisplayValue; }
  void SetStatusDisplay(TQfxAbstractFaxStatus *Value);
  TQfxFaxLog *FaxLog() const { return FaxLogValue; }
  void SetFaxLog(TQfxFaxLog *Value);

  // The file being sent or received into (at most 255 characters).
  std::string FaxFile() const { return GetFaxFile(); }
  virtual std::string GetFaxFile() const;
  virtual void SetFaxFile(const std::string &Value);

  // --- Events ---
  const TFaxStatusEvent &OnFaxStatus() const { return OnFaxStatusValue; }
  void SetOnFaxStatus(TFaxStatusEvent Value) { OnFaxStatusValue = std::move(Value); }
  const TFaxLogEvent &OnFaxLog() const { return OnFaxLogValue; }
  void SetOnFaxLog(TFaxLogEvent Value) { OnFaxLogValue = std::move(Value); }
  const TFaxErrorEvent &OnFaxError() const { return OnFaxErrorValue; }
  void SetOnFaxError(TFaxErrorEvent Value) { OnFaxErrorValue = std::move(Value); }
  const TFaxFinishEvent &OnFaxFinish() const { return OnFaxFinishValue; }
  void SetOnFaxFinish(TFaxFinishEvent Value) { OnFaxFinishValue = std::move(Value); }

  // --- Read from the engine records at the moment of reading ---
  std::string RemoteID() const;
  uint16_t StatusCode() const;
  int32_t LastError() const;
  // The text of an error code; when the engine knew the cause of the error it
  // reported with that code last, the cause follows ("Fatal time out:
  // /dev/ttyUSB0: No such device").
  std::string ErrorText(int32_t Code) const;
  uint16_t SessionBPS() const;
  uint8_t SessionResolution() const;
  uint8_t SessionWidth() const;
  bool SessionECM() const;
  uint16_t HangupCode() const;
  uint16_t TotalPages() const;
  uint16_t CurrentPage() const;
  int32_t BytesTransferred() const;
  int32_t PageLength() const;

  // The stream-only "FakeProperty": reading a form stores the value read.
  int32_t FakeProperty() const { return FakePropertyValue; }
  void SetFakeProperty(int32_t Value) { FakePropertyValue = Value; }

  // 0 base, 1 send, 2 receive.
  uint8_t FaxMode() const { return FaxModeValue; }
  platform::HWND FaxHandlerWindow() const { return FaxHandlerWindowValue; }
  // The engine record (a TFaxSenderData or TFaxReceiverData); null in the base.
  TFaxEngineData *FaxData() const { return FaxDataValue; }
  // The temporary file joined from several fax files ("" when none).
  const std::string &JoinedFileName() const { return JoinedFileNameValue; }

  // --- Operations ---
  // The classes the modem offers; during a session the set of the last query.
  TFaxClassSet QueryFaxClasses();
  // The text of a status code, "" for codes without one.
  virtual std::string StatusMsg(uint16_t Code) const;
  // Ends a running session now; when it returns the modem has been hung up.
  void CancelFax();
  // Checks the port and gives the engine its dispatcher; raises on failure.
  void CheckPort();

  void Notification(platform::TComponent *component, platform::TOperation operation) override;

protected:
  void Loaded() override;

  virtual void DoFaxStatus(TQfxCustomAbstractFax &CP, bool First, bool Last);
  virtual void DoFaxLog(TQfxCustomAbstractFax &CP, TFaxLogCode LogCode);
  virtual void DoFaxError(TQfxCustomAbstractFax &CP, int ErrorCode);
  virtual void DoFaxFinish(TQfxCustomAbstractFax &CP, int ErrorCode);

  // The hidden target's procedure: the notices of every fax component; the
  // send and receive classes add theirs.
  virtual platform::LRESULT FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam);

  // Called by the derived constructors (outside design time) and destructors.
  void CreateHandlerWindow();
  // Stops a running session under the port's delivery gate, takes the engine off
  // the port and destroys the hidden target: no notice reaches this component
  // afterwards. Derived destructors call it before freeing the engine record.
  void ShutDownEngine();
  // The session's dispatcher while it is still the linked port's; null otherwise.
  serial::TQfxBaseDispatcher *LiveDispatcher() const;

  // The linked display's and log's share of a notice.
  void UpdateStatusDisplay(bool First, bool Last);
  void UpdateFaxLog(TFaxLogCode LogCode);

  // Forces the port to the settings a fax session needs.
  static void ForceFaxPortSettings(serial::TQfxCustomComPort &Port);

  TFaxEngineData *FaxDataValue = nullptr;
  uint8_t FaxModeValue = 0;
  platform::HWND FaxHandlerWindowValue = 0;
  TFaxPrepareProc PrepareProc = nullptr;
  TFaxStateMachineProc StateMachineProc = nullptr;
  serial::TQfxCustomComPort *ComPortValue = nullptr;
  TQfxAbstractFaxStatus *StatusDisplayValue = nullptr;
  TQfxFaxLog *FaxLogValue = nullptr;
  std::string FaxFileValue;
  TFaxClassSet SupportedClasses = kNoFaxClasses;
  int32_t FakePropertyValue = 0;
  std::string JoinedFileNameValue;
  TFaxStatusEvent OnFaxStatusValue;
  TFaxLogEvent OnFaxLogValue;
  TFaxErrorEvent OnFaxErrorValue;
  TFaxFinishEvent OnFaxFinishValue;
};

// Publishes the common properties; adds nothing else.
class TQfxAbstractFax : public TQfxCustomAbstractFax {
public:
  using TQfxCustomAbstractFax::TQfxCustomAbstractFax;
};

// The first free status display (one whose Fax is null) among owner's
// components, depth first; null when none.
TQfxAbstractFaxStatus *FindFreeFaxStatus(platform::TComponent *owner);
// The first free fax log among owner's components, depth first; null when none.
TQfxFaxLog *FindFreeFaxLog(platform::TComponent *owner);

} // namespace faxengine
