// The serial port as the application sees it: properties, open and close,
// modem text in and out, and the dispatcher's triggers as events on the
// user-interface thread. Every error code reaches the caller as an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "serial/base_component.h"
#include "serial/dispatcher.h"

namespace serial {

// Port notices sent to port users, and the deferred close the port posts to itself.
inline constexpr uint32_t qfwPortOpened = 0x7E08;
inline constexpr uint32_t qfwPortClosed = 0x7E09;
inline constexpr uint32_t qfwPortCloseDeferred = 0x7E0A;

enum TComPortState { cpsClosed = 0, cpsClosing = 1, cpsOpen = 2 };
enum TDeviceLayer { dlWin16, dlFossil, dlWin32, dlWinsock };
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
// A set of the dispatcher's hardware flow bits hwfUseDTR, hwfUseRTS,
// hwfRequireDSR and hwfRequireCTS.
using THWFlowOptions = uint32_t;
// Scoped: the dispatcher's option bits already use these names.
enum class TSWFlowOptions { swfNone, swfReceive, swfTransmit, swfBoth };
enum TTraceLogState { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };
enum TTapiMode { tmNone, tmAuto, tmOn, tmOff };

class TQfxCustomComPort;

using TNotifyEvent = std::function<void(TQfxCustomComPort &Sender)>;
using TTriggerEvent =
    std::function<void(TQfxCustomComPort &CP, uint16_t Msg, uint16_t TriggerHandle, uint16_t Data)>;
using TTriggerAvailEvent = std::function<void(TQfxCustomComPort &CP, uint16_t Count)>;
using TTriggerHandleEvent = std::function<void(TQfxCustomComPort &CP, uint16_t TriggerHandle)>;
using TTriggerLineErrorEvent =
    std::function<void(TQfxCustomComPort &CP, uint16_t Error, bool LineBreak)>;
using TWaitCharEvent = std::function<void(TQfxCustomComPort &CP, char C)>;
using TPortUserMethod = std::function<void(TQfxCustomComPort &CP, bool Opening)>;

// Asks the user for a port number; false when none was chosen.
using TPortPrompt = std::function<bool(uint16_t &comNumber)>;
// Installs the prompt ValidatePort shows (empty: none, so a missing port
// raises ENoPortSelected) and returns the previous one.
TPortPrompt SetPortPrompt(TPortPrompt prompt);

// Told about opening and closing: a window gets qfwPortOpened/qfwPortClosed,
// a method is called.
struct TPortUser {
  platform::HWND Window = 0; // message target told by message, or 0
  TPortUserMethod Method;    // method called instead when Window is 0
};

class TQfxCustomComPort : public TQfxBaseComponent {
public:
  explicit TQfxCustomComPort(platform::TComponent *owner = nullptr);
  ~TQfxCustomComPort() override;

  virtual void Assign(const TQfxCustomComPort &Source);

  // --- Properties (published by TQfxComPort) ---
  TDeviceLayer DeviceLayer() const { return deviceLayer_; }
  void SetDeviceLayer(TDeviceLayer Value);
  uint16_t ComNumber() const { return comNumber_; }
  void SetComNumber(uint16_t Value);
  int32_t Baud() const { return baud_; }
  void SetBaud(int32_t Value);
  bool PromptForPort() const { return promptForPort_; }
  void SetPromptForPort(bool Value) { promptForPort_ = Value; }
  TParity Parity() const { return parity_; }
  void SetParity(TParity Value);
  int16_t DataBits() const { return dataBits_; }
  void SetDataBits(int16_t Value);
  int16_t StopBits() const { return stopBits_; }
  void SetStopBits(int16_t Value);
  uint16_t InSize() const { return inSize_; }
  void SetInSize(uint16_t Value);
  uint16_t OutSize() const { return outSize_; }
  void SetOutSize(uint16_t Value);
  bool AutoOpen() const { return autoOpen_; }
  void SetAutoOpen(bool Value) { autoOpen_ = Value; }
  bool Open() const { return open_; }
  void SetOpen(bool Value);
  bool DTR() const { return dtr_; }
  void SetDTR(bool Value);
  bool RTS() const { return rts_; }
  void SetRTS(bool Value);
  THWFlowOptions HWFlowOptions() const { return hwFlowOptions_; }
  void SetHWFlowOptions(THWFlowOptions Value);
  TSWFlowOptions SWFlowOptions() const { return swFlowOptions_; }
  void SetSWFlowOptions(TSWFlowOptions Value);
  char XOnChar() const { return xOnChar_; }
  void SetXOnChar(char Value);
  char XOffChar() const { return xOffChar_; }
  void SetXOffChar(char Value);
  uint16_t BufferFull() const { return bufferFull_; }
  void SetBufferFull(uint16_t Value);
  uint16_t BufferResume() const { return bufferResume_; }
  void SetBufferResume(uint16_t Value);
  TTraceLogState Tracing() const { return tracing_; }
  void SetTracing(TTraceLogState Value);
  uint32_t TraceSize() const { return traceSize_; }
  void SetTraceSize(uint32_t Value);
  const std::string &TraceName() const { return traceName_; }
  void SetTraceName(const std::string &Value) { traceName_ = Value.substr(0, 255); }
  bool TraceHex() const { return traceHex_; }
  void SetTraceHex(bool Value) { traceHex_ = Value; }
  TTraceLogState Logging() const { return logging_; }
  void SetLogging(TTraceLogState Value);
  uint32_t LogSize() const { return logSize_; }
  void SetLogSize(uint32_t Value);
  const std::string &LogName() const { return logName_; }
  void SetLogName(const std::string &Value) { logName_ = Value.substr(0, 255); }
  bool LogHex() const { return logHex_; }
  void SetLogHex(bool Value) { logHex_ = Value; }
  bool UseMSRShadow() const { return useMSRShadow_; }
  // Stored; no further effect.
  virtual void SetUseMSRShadow(bool Value) { useMSRShadow_ = Value; }
  bool UseEventWord() const { return useEventWord_; }
  void SetUseEventWord(bool Value) { useEventWord_ = Value; }
  int16_t CommNotificationLevel() const { return commNotificationLevel_; }
  void SetCommNotificationLevel(int16_t Value) { commNotificationLevel_ = Value; }
  TTapiMode TapiMode() const { return tapiMode_; }
  void SetTapiMode(TTapiMode Value) { tapiMode_ = Value; }
  bool RS485Mode() const { return rs485Mode_; }
  void SetRS485Mode(bool Value);

  // --- Events (assigning one of the first ten refreshes the delivery flag) ---
  const TTriggerEvent &OnTrigger() const { return onTrigger_; }
  void SetOnTrigger(TTriggerEvent Value);
  const TTriggerAvailEvent &OnTriggerAvail() const { return onTriggerAvail_; }
  void SetOnTriggerAvail(TTriggerAvailEvent Value);
  const TTriggerHandleEvent &OnTriggerData() const { return onTriggerData_; }
  void SetOnTriggerData(TTriggerHandleEvent Value);
  const TTriggerHandleEvent &OnTriggerStatus() const { return onTriggerStatus_; }
  void SetOnTriggerStatus(TTriggerHandleEvent Value);
  const TTriggerHandleEvent &OnTriggerTimer() const { return onTriggerTimer_; }
  void SetOnTriggerTimer(TTriggerHandleEvent Value);
  const TTriggerLineErrorEvent &OnTriggerLineError() const { return onTriggerLineError_; }
  void SetOnTriggerLineError(TTriggerLineErrorEvent Value);
  const TNotifyEvent &OnTriggerModemStatus() const { return onTriggerModemStatus_; }
  void SetOnTriggerModemStatus(TNotifyEvent Value);
  const TNotifyEvent &OnTriggerOutbuffFree() const { return onTriggerOutbuffFree_; }
  void SetOnTriggerOutbuffFree(TNotifyEvent Value);
  const TNotifyEvent &OnTriggerOutbuffUsed() const { return onTriggerOutbuffUsed_; }
  void SetOnTriggerOutbuffUsed(TNotifyEvent Value);
  const TNotifyEvent &OnTriggerOutSent() const { return onTriggerOutSent_; }
  void SetOnTriggerOutSent(TNotifyEvent Value);
  const TWaitCharEvent &OnWaitChar() const { return onWaitChar_; }
  void SetOnWaitChar(TWaitCharEvent Value) { onWaitChar_ = std::move(Value); }

  // --- Public state ---
  bool ForceUpdate = false; // setters apply a value even when it is unchanged
  TComPortState PortState() const { return portState_; }
  bool ReopenPending() const { return reopenPending_; }
  bool OpenWhenLoaded() const { return openWhenLoaded_; }
  bool SavedValid() const { return savedValid_; }
  // The device handle handed over with TapiMode tmOn.
  uint16_t TapiCommHandle = 0;
  // Passed to RaiseThreadPriority at open.
  uint8_t ThreadPriorityBoost = 0;
  uint16_t AvailThreshold() const { return availThreshold_; }
  void SetAvailThreshold(uint16_t Value);
  // Set by a fax component that configured this port; no other effect.
  bool FaxConfigured = false;
  TNotifyEvent PortOpenHook;  // called after the port opened and the port users heard
  TNotifyEvent PortCloseHook; // called after the port closed and the port users heard
  platform::HWND WindowHandle() const { return window_; }

  // Port users, newest first.
  void AddPortUser(platform::HWND Window);
  void AddPortUser(TPortUserMethod Method);
  void RemovePortUser(platform::HWND Window);
  const std::vector<TPortUser> &PortUsers() const { return users_; }

  // --- Operations ---
  // The dispatcher, opening the port first when AutoOpen asks for it; null when none.
  TQfxBaseDispatcher *ActiveDispatcher();
  // ActiveDispatcher, raising ECommNotOpen when there is none.
  TQfxBaseDispatcher &RequireDispatcher();
  // The dispatcher as it is (also while closing), without opening.
  TQfxBaseDispatcher *Dispatcher() const { return dispatcher_.get(); }
  // The open port's device went away (unplugged): no command reaches a modem.
  bool PortLost() const { return dispatcher_ && dispatcher_->PortLost(); }

  void SendText(const std::string &S);
  // True when Text arrived within Timeout ticks; false on time-out or when the
  // program is ending. Yield pumps the thread's messages while waiting.
  bool WaitForText(const std::string &Text, int32_t Timeout, bool Yield, bool IgnoreCase);
  void LogUserText(const std::string &S);
  bool CharReady();
  char GetChar();
  uint16_t LineError();
  bool LineBreak();

  void StartTrace(uint32_t NewSize = 0);
  void DumpTrace(const std::string &FileName, bool InHex);
  void AppendTrace(const std::string &FileName, bool InHex);
  void ClearTrace();
  void StopTrace();
  void ResumeTrace();
  void PauseTrace();
  void StartLog(uint32_t NewSize = 0);
  void DumpLog(const std::string &FileName, bool InHex);
  void AppendLog(const std::string &FileName, bool InHex);
  void ClearLog();
  void StopLog();
  void ResumeLog();
  void PauseLog();

  // --- Overridable operations ---
  virtual std::unique_ptr<TQfxBaseDispatcher> CreateDispatcher();
  virtual void DeviceLayerChanged() {}
  virtual int OpenDevice();
  virtual bool PortWindow(bool Create);
  virtual void ValidatePort();
  virtual void DoTrigger(uint16_t Msg, uint16_t TriggerHandle, uint16_t Data);
  virtual void DoTriggerAvail(uint16_t Count);
  virtual void DoTriggerData(uint16_t TriggerHandle);
  virtual void DoTriggerStatus(uint16_t TriggerHandle);
  virtual void DoTriggerTimer(uint16_t TriggerHandle);
  virtual void RefreshEventFlag();
  virtual void DoTriggerLineError(uint16_t Error, bool LineBreak);
  virtual void DoTriggerModemStatus();
  virtual void DoTriggerOutbuffFree();
  virtual void DoTriggerOutbuffUsed();
  virtual void DoTriggerOutSent();
  virtual void DoWaitChar(char C);
  virtual void ClosePort();
  virtual void YieldPort();
  virtual void NotifyPortOpened();
  virtual void NotifyPortClosed();
  virtual void OpenPort();

protected:
  void Loaded() override;
  // The hidden window's procedure.
  platform::LRESULT PortWndProc(platform::UINT Msg, platform::WPARAM wParam,
                                platform::LPARAM lParam);

private:
  bool Closing() const { return portState_ == cpsClosing; }
  bool IsOpenState() const { return portState_ == cpsOpen; }
  int Check(int code) const;
  template <class T> void SetLineValue(T &field, T value);
  void ReapplyFlow();
  void FinishClose();
  void DropDispatcher();
  void HandleTrigger(platform::UINT Msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void HandleDeferredClose(platform::LPARAM lParam);
  // Tracing and Logging share one state table.
  struct TRecording;
  void SetRecording(const TRecording &r, TTraceLogState Value);
  void ResizeRecording(const TRecording &r);
  void DumpRecording(const TRecording &r, const std::string &fileName, bool inHex, bool append);
  static const TRecording &TraceRecording();
  static const TRecording &LogRecording();
  TTraceLog &Recorder() { return dispatcher_->Log; }

  TComPortState portState_ = cpsClosed; // closed, closing (a delivery still runs) or open
  bool reopenPending_ = false;          // open again once the pending close has finished
  bool openWhenLoaded_ = false;         // Open was set while loading; open in Loaded()
  std::vector<TPortUser> users_;        // told when the port opens and closes
  bool savedValid_ = false;             // saved_ holds triggers to restore at the next open
  TSavedTriggers saved_;                // triggers kept over a close and reopen
  platform::HWND window_ = 0;           // hidden window that receives the trigger messages
  TDeviceLayer deviceLayer_ = dlWin32;  // device layer chosen; only dlWin32 opens here
  std::unique_ptr<TQfxBaseDispatcher> dispatcher_; // the engine of the open port; null while closed

  uint16_t comNumber_ = 0;                                 // port number n of COMn; 0 asks the user
  int32_t baud_ = 19200;                                   // bits per second
  bool promptForPort_ = true;                              // ask for a port when comNumber_ is 0
  TParity parity_ = pNone;                                 // parity of the line
  int16_t dataBits_ = 8;                                   // data bits per character, 5 to 8
  int16_t stopBits_ = 1;                                   // stop bits, 1 or 2
  uint16_t inSize_ = 4096;                                 // input buffer size asked of the device
  uint16_t outSize_ = 4096;                                // output ring size
  bool autoOpen_ = true;                                   // open on first use
  bool open_ = false;                                      // the Open property as set
  bool dtr_ = true;                                        // DTR raised while open
  bool rts_ = true;                                        // RTS raised while open
  THWFlowOptions hwFlowOptions_ = 0;                       // hwf* bits of hardware flow control
  TSWFlowOptions swFlowOptions_ = TSWFlowOptions::swfNone; // which directions use XON/XOFF
  char xOnChar_ = 17;                                      // XON character (Ctrl-Q)
  char xOffChar_ = 19;                                     // XOFF character (Ctrl-S)
  uint16_t bufferFull_ = 0;            // input bytes at which flow control holds the sender
  uint16_t bufferResume_ = 0;          // input bytes at which it lets the sender go on
  TTraceLogState tracing_ = tlOff;     // byte trace state
  uint32_t traceSize_ = 10000;         // entries the trace ring holds
  std::string traceName_ = "QFX.TRC";  // file the trace is dumped to
  bool traceHex_ = true;               // dump the trace in hexadecimal
  TTraceLogState logging_ = tlOff;     // dispatch log state
  uint32_t logSize_ = 10000;           // entries the log ring holds
  std::string logName_ = "QFX.LOG";    // file the log is dumped to
  bool logHex_ = true;                 // dump the log in hexadecimal
  bool useMSRShadow_ = true;           // kept for the property; no effect on Linux
  bool useEventWord_ = true;           // kept for the property; no effect on Linux
  int16_t commNotificationLevel_ = 10; // kept for the property; no effect on Linux
  TTapiMode tapiMode_ = tmAuto;        // open through a telephony handle (tmOn) or by name
  bool rs485Mode_ = false;             // RTS raised only while sending
  uint16_t availThreshold_ = 1;        // bytes that fire the data-available trigger
  // Trigger events running now (their delivery holds the dispatcher's gate).
  int eventDepth_ = 0;

  // The event handlers, one per kind of trigger (see the On... properties).
  TTriggerEvent onTrigger_;                   // every trigger, before the kind's own event
  TTriggerAvailEvent onTriggerAvail_;         // data arrived (with the byte count)
  TTriggerHandleEvent onTriggerData_;         // a data trigger matched (none are made)
  TTriggerHandleEvent onTriggerStatus_;       // a status trigger fired
  TTriggerHandleEvent onTriggerTimer_;        // a timer trigger expired
  TTriggerLineErrorEvent onTriggerLineError_; // line errors were seen
  TNotifyEvent onTriggerModemStatus_;         // a modem line changed
  TNotifyEvent onTriggerOutbuffFree_;         // the output ring has the room asked for
  TNotifyEvent onTriggerOutbuffUsed_;         // the output ring drained to the level asked for
  TNotifyEvent onTriggerOutSent_;             // the output ring ran empty
  TWaitCharEvent onWaitChar_;                 // each byte read while waiting for text
};

// Publishes the properties of TQfxCustomComPort; adds nothing else.
class TQfxComPort : public TQfxCustomComPort {
public:
  using TQfxCustomComPort::TQfxCustomComPort;
};

// The first port component among owner's components, depth first (a
// component's own components before its next sibling); null when none.
TQfxCustomComPort *FindComPortOnOwner(platform::TComponent *owner);

} // namespace serial
