// The port component's properties, opening and closing the device, text in and
// out, and the dispatcher's triggers passed on as events.
#include "serial/com_port.h"

#include <algorithm>

#include "runtime/errors.h"
#include "serial/wait_for_text.h"

namespace serial {

namespace {

// These RTS/CTS bits and RS-485 mode exclude each other: each setter clears the other.
constexpr THWFlowOptions kRtsCtsFlow = hwfUseRTS | hwfRequireCTS;

// Maps the scoped enum to the dispatcher's option bits. swfNone gives 0, which SetSWFlowOptions
// treats as "flow off".
uint32_t SoftwareOptionBits(TSWFlowOptions v) {
  switch (v) {
  case TSWFlowOptions::swfReceive:
    return 2; // we send XOFF/XON as our input fills
  case TSWFlowOptions::swfTransmit:
    return 1; // we obey the other side's XOFF/XON
  case TSWFlowOptions::swfBoth:
    return 3;
  case TSWFlowOptions::swfNone:
    break;
  }
  return 0;
}

// Truncates: Scaled(4096, 0.9) is 3686.
uint16_t Scaled(uint32_t value, double factor) { return static_cast<uint16_t>(value * factor); }

} // namespace

TQfxCustomComPort::TQfxCustomComPort(platform::TComponent *owner)
    : runtime::TQfxBaseComponent(owner) {
  // Fax components on the same owner take a port that comes after them.
  NotifyInserted();
}

// A destructor must not throw, so a failing close is shown instead of raised.
TQfxCustomComPort::~TQfxCustomComPort() {
  try {
    if (portState_ == cpsOpen)
      ClosePort();
  } catch (...) {
    platform::ShowException(std::current_exception());
  }
  // A close still deferred ends here: the dispatcher waits for its threads.
  DropDispatcher();
  // The saved triggers are freed whether or not savedValid_ is set.
  TQfxBaseDispatcher::FreeSavedTriggers(saved_);
}

int TQfxCustomComPort::Check(int code) const { return runtime::CheckErrorCode(this, code); }

// ---------------------------------------------------------------- properties

void TQfxCustomComPort::SetDeviceLayer(TDeviceLayer Value) {
  // Only the one layer this system has can be chosen, and only while closed.
  if (portState_ != cpsClosed || Value != dlWin32 || Value == deviceLayer_)
    return;
  deviceLayer_ = Value;
  // The hook runs only on a real change while the port is closed.
  DeviceLayerChanged();
}

// While closed, only the number is stored. While open, the port is closed, renumbered and
// reopened, with the saved triggers carried across.
void TQfxCustomComPort::SetComNumber(uint16_t Value) {
  if (Value == comNumber_ && !ForceUpdate)
    return;
  if (portState_ != cpsOpen) {
    comNumber_ = Value;
    return;
  }
  // The recording states are read before ClosePort and set again after it, so the reopened port
  // records as before.
  TTraceLogState tracing = tracing_, logging = logging_;
  ClosePort(); // saves the triggers; the reopen restores them
  comNumber_ = Value;
  SetTracing(tracing);
  SetLogging(logging);
  // A close from inside a delivery finishes later; the open follows it then.
  if (portState_ == cpsClosing)
    reopenPending_ = true;
  else
    OpenPort();
}

// All four line values go to the device together. If the device rejects them, the field is rolled
// back before rethrowing, so the property keeps matching the device.
template <class T> void TQfxCustomComPort::SetLineValue(T &field, T value) {
  if (value == field && !ForceUpdate)
    return;
  T old = field;
  field = value;
  if (portState_ != cpsOpen)
    return;
  try {
    Check(dispatcher_->ApplyLineSettings(baud_, parity_, dataBits_, stopBits_));
  } catch (...) {
    field = old;
    throw;
  }
}

void TQfxCustomComPort::SetBaud(int32_t Value) { SetLineValue(baud_, Value); }
void TQfxCustomComPort::SetParity(TParity Value) { SetLineValue(parity_, Value); }
void TQfxCustomComPort::SetDataBits(int16_t Value) { SetLineValue(dataBits_, Value); }
void TQfxCustomComPort::SetStopBits(int16_t Value) { SetLineValue(stopBits_, Value); }

// Unlike the other setters, this one has no unchanged-value check. Both sizes are passed again
// each time.
void TQfxCustomComPort::SetInSize(uint16_t Value) {
  inSize_ = Value;
  if (portState_ == cpsOpen)
    Check(dispatcher_->Dev().DeviceSetup(inSize_, outSize_));
}

void TQfxCustomComPort::SetOutSize(uint16_t Value) {
  outSize_ = Value;
  if (portState_ == cpsOpen)
    Check(dispatcher_->Dev().DeviceSetup(inSize_, outSize_));
}

void TQfxCustomComPort::SetDTR(bool Value) {
  if (Value == dtr_ && !ForceUpdate)
    return;
  // A line under handshake control answers 1 and keeps its old value.
  if (portState_ == cpsOpen && Check(dispatcher_->SetDTR(Value)) != 0)
    return;
  dtr_ = Value;
}

void TQfxCustomComPort::SetRTS(bool Value) {
  if (Value == rts_ && !ForceUpdate)
    return;
  if (portState_ == cpsOpen && Check(dispatcher_->SetRTS(Value)) != 0)
    return;
  rts_ = Value;
}

// Unknown bits are dropped, and the masked set is what gets stored. Thresholds that are unset or
// out of range default to 90% and 10% of inSize_; 4096 gives 3686 and 409.
void TQfxCustomComPort::SetHWFlowOptions(THWFlowOptions Value) {
  if (Value == hwFlowOptions_ && !ForceUpdate)
    return;
  uint32_t options = Value & (hwfUseDTR | hwfUseRTS | hwfRequireDSR | hwfRequireCTS);
  if (options != 0) {
    if (bufferFull_ == 0 || bufferFull_ > inSize_)
      bufferFull_ = Scaled(inSize_, 0.9);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
      bufferResume_ = Scaled(inSize_, 0.1);
  }
  // An options value of 0 also goes through HardwareFlowOn; there is no separate off call. If it
  // raises, hwFlowOptions_ keeps its old value.
  if (portState_ == cpsOpen)
    Check(dispatcher_->HardwareFlowOn(bufferFull_, bufferResume_, options));
  hwFlowOptions_ = options;
  // RTS/CTS flow needs RTS under handshake control, so RS-485 mode is switched off.
  if (options & kRtsCtsFlow)
    SetRS485Mode(false);
}

void TQfxCustomComPort::SetSWFlowOptions(TSWFlowOptions Value) {
  if (Value == swFlowOptions_ && !ForceUpdate)
    return;
  // The defaults here are 75% and 25% of inSize_: 4096 gives 3072 and 1024.
  uint32_t options = SoftwareOptionBits(Value);
  if (options != 0) {
    if (bufferFull_ == 0 || bufferFull_ > inSize_)
      bufferFull_ = Scaled(inSize_, 0.75);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
      bufferResume_ = Scaled(inSize_, 0.25);
  }
  if (portState_ == cpsOpen) {
    if (options != 0)
      Check(dispatcher_->SoftwareFlowOn(bufferFull_, bufferResume_, options));
    else
      Check(dispatcher_->SoftwareFlowOff());
  }
  // The enum value is stored, not the dispatcher bits.
  swFlowOptions_ = Value;
}

// ForceUpdate makes both setters push their current settings and thresholds even though they are
// unchanged. The old flag comes back on success and on failure alike.
void TQfxCustomComPort::ReapplyFlow() {
  bool old = ForceUpdate;
  ForceUpdate = true;
  try {
    SetHWFlowOptions(hwFlowOptions_);
    SetSWFlowOptions(swFlowOptions_);
  } catch (...) {
    ForceUpdate = old;
    throw;
  }
  ForceUpdate = old;
}

void TQfxCustomComPort::SetBufferFull(uint16_t Value) {
  if (Value == bufferFull_ && !ForceUpdate)
    return;
  // ReapplyFlow below hands the new threshold to the open port.
  bufferFull_ = Value > inSize_ ? Scaled(Value, 0.9) : Value;
  ReapplyFlow();
}

void TQfxCustomComPort::SetBufferResume(uint16_t Value) {
  if (Value == bufferResume_ && !ForceUpdate)
    return;
  // A value above bufferFull_ becomes 10% of it: with a full threshold of 3686, a value of 4000
  // gives 368.
  bufferResume_ = Value > bufferFull_ ? Scaled(bufferFull_, 0.1) : Value;
  ReapplyFlow();
}

void TQfxCustomComPort::SetXOnChar(char Value) {
  if (Value == xOnChar_ && !ForceUpdate)
    return;
  xOnChar_ = Value;
  // XON and XOFF always go to the dispatcher as a pair.
  if (portState_ == cpsOpen)
    Check(dispatcher_->SetFlowChars(xOnChar_, xOffChar_));
}

void TQfxCustomComPort::SetXOffChar(char Value) {
  if (Value == xOffChar_ && !ForceUpdate)
    return;
  xOffChar_ = Value;
  if (portState_ == cpsOpen)
    Check(dispatcher_->SetFlowChars(xOnChar_, xOffChar_));
}

void TQfxCustomComPort::SetRS485Mode(bool Value) {
  bool changed = Value != rs485Mode_;
  if (!changed && !ForceUpdate)
    return;
  rs485Mode_ = Value;
  if (portState_ == cpsOpen)
    dispatcher_->SetRS485Mode(Value);
  // No loop arises: the flow options passed lack the RTS/CTS bits, so SetHWFlowOptions does not
  // call back here.
  if (Value) {
    SetHWFlowOptions(hwFlowOptions_ & ~kRtsCtsFlow);
    // The recursive setters run only after rs485Mode_ is stored, so they see the new mode.
    SetRTS(false);
  }
  // The driver's RTS toggle comes and goes with the flow settings, so they are
  // applied again even when they stay the same: RTS is the driver's while
  // RS-485 is on and the port's again after.
  if (changed && portState_ == cpsOpen)
    ReapplyFlow();
}

void TQfxCustomComPort::SetAvailThreshold(uint16_t Value) {
  if (Value == availThreshold_ && !ForceUpdate)
    return;
  availThreshold_ = Value;
  if (portState_ == cpsOpen)
    Check(dispatcher_->SetAvailThreshold(Value));
}

// ---------------------------------------------------------------- events

void TQfxCustomComPort::SetOnTrigger(TTriggerEvent Value) {
  onTrigger_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerAvail(TTriggerAvailEvent Value) {
  onTriggerAvail_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerData(TTriggerHandleEvent Value) {
  onTriggerData_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerStatus(TTriggerHandleEvent Value) {
  onTriggerStatus_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerTimer(TTriggerHandleEvent Value) {
  onTriggerTimer_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerLineError(TTriggerLineErrorEvent Value) {
  onTriggerLineError_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerModemStatus(TNotifyEvent Value) {
  onTriggerModemStatus_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerOutbuffFree(TNotifyEvent Value) {
  onTriggerOutbuffFree_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerOutbuffUsed(TNotifyEvent Value) {
  onTriggerOutbuffUsed_ = std::move(Value);
  RefreshEventFlag();
}
void TQfxCustomComPort::SetOnTriggerOutSent(TNotifyEvent Value) {
  onTriggerOutSent_ = std::move(Value);
  RefreshEventFlag();
}

// The flag changes only on an open port. The open is expected to set it from the handlers then.
void TQfxCustomComPort::RefreshEventFlag() {
  if (portState_ != cpsOpen)
    return;
  // onWaitChar_ is not counted; it fires only from WaitForText.
  bool any = onTrigger_ || onTriggerAvail_ || onTriggerData_ || onTriggerStatus_ ||
             onTriggerTimer_ || onTriggerLineError_ || onTriggerModemStatus_ ||
             onTriggerOutbuffFree_ || onTriggerOutbuffUsed_ || onTriggerOutSent_;
  // The dispatcher receives 1 when at least one of the ten trigger handlers is assigned, and 2
  // when none is.
  dispatcher_->RefreshDeliveryFlag(any ? 1 : 2);
}

// Each Do... method calls its handler only when one is assigned; subclasses may override them to
// handle the trigger themselves.
void TQfxCustomComPort::DoTrigger(uint16_t Msg, uint16_t TriggerHandle, uint16_t Data) {
  if (onTrigger_)
    onTrigger_(*this, Msg, TriggerHandle, Data);
}
void TQfxCustomComPort::DoTriggerAvail(uint16_t Count) {
  if (onTriggerAvail_)
    onTriggerAvail_(*this, Count);
}
void TQfxCustomComPort::DoTriggerData(uint16_t TriggerHandle) {
  if (onTriggerData_)
    onTriggerData_(*this, TriggerHandle);
}
void TQfxCustomComPort::DoTriggerStatus(uint16_t TriggerHandle) {
  if (onTriggerStatus_)
    onTriggerStatus_(*this, TriggerHandle);
}
void TQfxCustomComPort::DoTriggerTimer(uint16_t TriggerHandle) {
  if (onTriggerTimer_)
    onTriggerTimer_(*this, TriggerHandle);
}
void TQfxCustomComPort::DoTriggerLineError(uint16_t Error, bool LineBreak) {
  if (onTriggerLineError_)
    onTriggerLineError_(*this, Error, LineBreak);
}
void TQfxCustomComPort::DoTriggerModemStatus() {
  if (onTriggerModemStatus_)
    onTriggerModemStatus_(*this);
}
void TQfxCustomComPort::DoTriggerOutbuffFree() {
  if (onTriggerOutbuffFree_)
    onTriggerOutbuffFree_(*this);
}
void TQfxCustomComPort::DoTriggerOutbuffUsed() {
  if (onTriggerOutbuffUsed_)
    onTriggerOutbuffUsed_(*this);
}
void TQfxCustomComPort::DoTriggerOutSent() {
  if (onTriggerOutSent_)
    onTriggerOutSent_(*this);
}
void TQfxCustomComPort::DoWaitChar(char C) {
  if (onWaitChar_)
    onWaitChar_(*this, C);
}

// ---------------------------------------------------------------- port users

void TQfxCustomComPort::AddPortUser(platform::HWND Window) {
  // Inserting at the front keeps the newest user first.
  users_.insert(users_.begin(), TPortUser{Window, {}});
}

void TQfxCustomComPort::AddPortUser(TPortUserMethod Method) {
  // Window 0 marks a method user; the notifiers test Method first.
  users_.insert(users_.begin(), TPortUser{0, std::move(Method)});
}

void TQfxCustomComPort::RemovePortUser(platform::HWND Window) {
  auto it = std::find_if(users_.begin(), users_.end(),
                         [&](const TPortUser &u) { return u.Window == Window; });
  // Only the first, newest, entry with that window is removed.
  if (it != users_.end())
    users_.erase(it);
}

void TQfxCustomComPort::NotifyPortOpened() {
  // The loop iterates over a copy, so a user may add or remove users while being told.
  for (const TPortUser &u : std::vector<TPortUser>(users_)) {
    if (u.Method)
      u.Method(*this, true);
    else
      platform::SendMessage(u.Window, qfwPortOpened, 0, 0);
  }
  // The hook runs after every port user has been told.
  if (PortOpenHook)
    PortOpenHook(*this);
}

void TQfxCustomComPort::NotifyPortClosed() {
  for (const TPortUser &u : std::vector<TPortUser>(users_)) {
    if (u.Method)
      u.Method(*this, false);
    else
      platform::SendMessage(u.Window, qfwPortClosed, 0, 0);
  }
  if (PortCloseHook)
    PortCloseHook(*this);
}

// ---------------------------------------------------------------- assign

void TQfxCustomComPort::Assign(const TQfxCustomComPort &Source) {
  if (&Source == this)
    return;
  // Closed first: a close would save this port's own triggers over the copied ones.
  SetOpen(false);
  // The port users are copied before the state, while this port is already closed.
  users_ = Source.users_;
  // An open source's live triggers are copied into saved_, so this port's next open restores them.
  if (Source.portState_ == cpsOpen) {
    Source.dispatcher_->SaveTriggers(saved_);
    savedValid_ = true;
  }
  ForceUpdate = Source.ForceUpdate;
  deviceLayer_ = Source.deviceLayer_;
  comNumber_ = Source.comNumber_;
  baud_ = Source.baud_;
  parity_ = Source.parity_;
  dataBits_ = Source.dataBits_;
  stopBits_ = Source.stopBits_;
  inSize_ = Source.inSize_;
  outSize_ = Source.outSize_;
  dtr_ = Source.dtr_;
  rts_ = Source.rts_;
  bufferFull_ = Source.bufferFull_;
  bufferResume_ = Source.bufferResume_;
  hwFlowOptions_ = Source.hwFlowOptions_;
  swFlowOptions_ = Source.swFlowOptions_;
  xOnChar_ = Source.xOnChar_;
  xOffChar_ = Source.xOffChar_;
  tracing_ = Source.tracing_;
  traceSize_ = Source.traceSize_;
  traceName_ = Source.traceName_;
  traceHex_ = Source.traceHex_;
  logging_ = Source.logging_;
  logSize_ = Source.logSize_;
  logName_ = Source.logName_;
  logHex_ = Source.logHex_;
  availThreshold_ = Source.availThreshold_;
  // The event setters are used instead of plain assignment so the delivery flag stays in step.
  SetOnTrigger(Source.onTrigger_);
  SetOnTriggerAvail(Source.onTriggerAvail_);
  SetOnTriggerData(Source.onTriggerData_);
  SetOnTriggerStatus(Source.onTriggerStatus_);
  SetOnTriggerTimer(Source.onTriggerTimer_);
  PortOpenHook = Source.PortOpenHook;
  PortCloseHook = Source.PortCloseHook;
  tapiMode_ = Source.tapiMode_;
  SetOpen(false);
}

// ---------------------------------------------------------------- input and output

void TQfxCustomComPort::SendText(const std::string &S) {
  // Calls during a close are silently dropped rather than raised.
  if (Closing())
    return;
  // RequireDispatcher may open the port under AutoOpen, or raise ECommNotOpen.
  Check(RequireDispatcher().WriteString(S));
}

bool TQfxCustomComPort::WaitForText(const std::string &Text, int32_t Timeout, bool Yield,
                                    bool IgnoreCase) {
  // Empty text counts as found at once, and so does a call while the port is closing.
  if (Text.empty() || Closing())
    return true;
  // Each byte read is reported through DoWaitChar. The wait aborts once the port leaves the open
  // state. The last flag says that no trigger event is running.
  return serial::WaitForText(
      RequireDispatcher(), Text, Timeout, Yield, IgnoreCase, [this](char c) { DoWaitChar(c); },
      [this] { return portState_ != cpsOpen; }, eventDepth_ == 0);
}

void TQfxCustomComPort::LogUserText(const std::string &S) {
  // This method never opens the port; text logged while the port is closed is lost.
  if (Closing() || !dispatcher_)
    return;
  Recorder().AddUserText(S);
}

bool TQfxCustomComPort::CharReady() {
  if (Closing())
    return false;
  return RequireDispatcher().HasInput();
}

char TQfxCustomComPort::GetChar() {
  if (Closing())
    return 0;
  // ReadChar runs inside the dispatcher's delivery gate.
  TQfxBaseDispatcher &d = RequireDispatcher();
  // An event handler runs while the delivery holds the gate for it.
  if (eventDepth_ == 0)
    d.EnterDeliveryGate();
  uint8_t c = 0;
  int r = d.ReadChar(c);
  if (eventDepth_ == 0)
    d.LeaveDeliveryGate();
  // Check runs after the gate is left, so an error exception never leaves the gate held.
  Check(r);
  return static_cast<char>(c);
}

uint16_t TQfxCustomComPort::LineError() {
  if (portState_ != cpsOpen)
    return 0;
  // Negative codes raise through Check; the rest is the error bit set.
  return static_cast<uint16_t>(Check(dispatcher_->GetLineError()));
}

bool TQfxCustomComPort::LineBreak() {
  // Short-circuiting keeps a closed port from touching the null dispatcher.
  return portState_ == cpsOpen && dispatcher_->CheckLineBreak();
}

void TQfxCustomComPort::YieldPort() {
  // The dispatcher's yield is skipped while the port is closing or has no dispatcher.
  if (!Closing() && dispatcher_)
    dispatcher_->YieldSlice();
}

// ---------------------------------------------------------------- owner search

TQfxCustomComPort *FindComPortOnOwner(platform::TComponent *owner) {
  if (!owner)
    return nullptr;
  // Each component is tested before its own components are searched, so the first match in
  // depth-first order wins.
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent *c = owner->Components(i);
    if (auto *port = dynamic_cast<TQfxCustomComPort *>(c))
      return port;
    if (auto *port = FindComPortOnOwner(c))
      return port;
  }
  return nullptr;
}

} // namespace serial
