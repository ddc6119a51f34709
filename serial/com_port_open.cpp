// Opening and closing a port: its dispatcher and device, the "Select Port"
// prompt when no number is chosen, and the port window that turns the
// dispatcher's trigger messages into events.
#include "runtime/error_codes.h"
#include <cstdio>

#include "platform/tick_source.h"
#include "runtime/errors.h"
#include "serial/com_port.h"

namespace serial {

namespace {

// Between two looks at a dispatcher whose threads are still ending.
constexpr uint64_t kDeferredCloseWaitMs = 10;

// A function-local static, so the handler exists on first use; until SetPortPrompt installs one it
// is empty, and ValidatePort then throws ENoPortSelected.
TPortPrompt &Prompt() {
  static TPortPrompt prompt;
  return prompt;
}

} // namespace

// Swaps in the new handler and hands back the previous one so a caller can restore it; an empty
// prompt turns prompting off.
TPortPrompt SetPortPrompt(TPortPrompt prompt) {
  TPortPrompt old = std::move(Prompt());
  Prompt() = std::move(prompt);
  return old;
}

// Opens lazily: only when autoOpen_ is set, no dispatcher exists, the port is not open and the
// component is neither loading nor designing. SetOpen may throw from OpenPort, and the result is
// still null when the port stays closed.
TQfxBaseDispatcher *TQfxCustomComPort::ActiveDispatcher() {
  if (!dispatcher_ && !IsLoading() && !IsDesigning() && portState_ != cpsOpen && autoOpen_)
    SetOpen(true);
  return dispatcher_.get();
}

// Same as ActiveDispatcher, but a closed port raises ECommNotOpen instead of returning null.
TQfxBaseDispatcher &TQfxCustomComPort::RequireDispatcher() {
  TQfxBaseDispatcher *d = ActiveDispatcher();
  if (!d)
    throw runtime::ECommNotOpen(runtime::errc::ecCommNotOpen);
  return *d;
}

// While loading or designing only the wish is stored, and Loaded opens later. An open asked for
// while a deferred close is still finishing sets reopenPending_, which HandleDeferredClose honours
// after FinishClose.
void TQfxCustomComPort::SetOpen(bool Value) {
  if (Value == open_)
    return;
  if (IsLoading() || IsDesigning()) {
    open_ = Value;
    if (Value)
      openWhenLoaded_ = true;
    return;
  }
  if (!Value) {
    ClosePort();
    return;
  }
  if (portState_ != cpsClosed) {
    reopenPending_ = true;
    return;
  }
  OpenPort();
}

// Runs after the properties are read; a failed open is shown, not thrown, and open_ is reset so
// the property reads false.
void TQfxCustomComPort::Loaded() {
  runtime::TQfxBaseComponent::Loaded();
  if (IsDesigning())
    return;
  if (openWhenLoaded_)
    open_ = true;
  if (!open_)
    return;
  openWhenLoaded_ = false;
  try {
    OpenPort();
  } catch (...) {
    open_ = false;
    platform::ShowException(std::current_exception());
  }
}

// comNumber_ 0 means no port is chosen; the prompt is asked only when promptForPort_ is set, and a
// refusal or a chosen 0 both count as no selection.
void TQfxCustomComPort::ValidatePort() {
  if (comNumber_ != 0)
    return;
  uint16_t chosen = 0;
  if (!promptForPort_ || !Prompt() || !Prompt()(chosen) || chosen == 0)
    throw runtime::ENoPortSelected(runtime::errc::ecNoPortSelected);
  comNumber_ = chosen;
}

// Only the Win32 device layer is accepted here; in TAPI mode the dispatcher is built around
// TapiCommHandle.
std::unique_ptr<TQfxBaseDispatcher> TQfxCustomComPort::CreateDispatcher() {
  if (deviceLayer_ != dlWin32)
    throw runtime::ENullApi(runtime::errc::ecNullApi);
  if (tapiMode_ == tmOn)
    return std::make_unique<TQfxTAPI32Dispatcher>(this, TapiCommHandle);
  return std::make_unique<TQfxWin32Dispatcher>(this);
}

// The name is built as "\\.\COMn", so comNumber_ 3 gives \\.\COM3; in TAPI mode the name is null
// because that dispatcher was given the handle.
int TQfxCustomComPort::OpenDevice() {
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", comNumber_);
  return dispatcher_->Open(tapiMode_ == tmOn ? nullptr : name, baud_, parity_, dataBits_, stopBits_,
                           inSize_, outSize_, dtr_, rts_);
}

// TAPI mode skips ValidatePort because no port number is used. Any failure after the dispatcher
// exists is caught below, where the dispatcher and window are torn down and the error is rethrown.
void TQfxCustomComPort::OpenPort() {
  if (tapiMode_ != tmOn)
    ValidatePort();
  dispatcher_ = CreateDispatcher();
  try {
    if (tapiMode_ == tmOn && TapiCommHandle == 0)
      throw runtime::ENotOpenedByTapi(runtime::errc::ecNotOpenedByTapi);
    int r = OpenDevice();
    // A held port has its own code here, and access denied stays an I/O error.
    if (r == runtime::errc::ecFileNotFound || r == runtime::errc::ecPathNotFound)
      r = runtime::errc::ecBadId;
    // Only negative codes are failures; CheckErrorCode turns them into exceptions.
    if (r < 0)
      runtime::CheckErrorCode(nullptr, r);
    if (tapiMode_ == tmOn) {
      // The handle's own settings win over the properties.
      int32_t baud;
      int parity, dataBits, stopBits;
      dispatcher_->GetLineSettings(baud, parity, dataBits, stopBits);
      baud_ = baud;
      parity_ = static_cast<TParity>(parity);
      dataBits_ = static_cast<int16_t>(dataBits);
      stopBits_ = static_cast<int16_t>(stopBits);
      uint32_t hw, sw;
      dispatcher_->GetFlowOptions(hw, sw, xOnChar_, xOffChar_);
      hwFlowOptions_ = hw;
      swFlowOptions_ = static_cast<TSWFlowOptions>(sw);
    }
    // Set before the setters below, because SetRecording only reaches the recorder while
    // portState_ is cpsOpen.
    portState_ = cpsOpen;
    RefreshEventFlag();
    // ForceUpdate makes each setter push its stored value to the new device even when it equals
    // the property.
    ForceUpdate = true;
    SetTracing(tracing_);
    SetLogging(logging_);
    SetHWFlowOptions(hwFlowOptions_);
    SetSWFlowOptions(swFlowOptions_);
    SetXOnChar(xOnChar_);
    SetXOffChar(xOffChar_);
    SetAvailThreshold(availThreshold_);
    SetDTR(dtr_);
    if (deviceLayer_ != dlFossil)
      SetRTS(rts_);
    SetUseMSRShadow(useMSRShadow_);
    SetUseEventWord(useEventWord_);
    SetCommNotificationLevel(commNotificationLevel_);
    SetRS485Mode(rs485Mode_);
    dispatcher_->RaiseThreadPriority(ThreadPriorityBoost);
    ForceUpdate = false;
    open_ = true;
    // The window is what turns dispatcher messages into events; without it the open fails.
    if (!PortWindow(true))
      throw runtime::EQFXException("Cannot create the port window");
    // Triggers kept by the last ClosePort are restored once, onto this new dispatcher.
    if (savedValid_) {
      savedValid_ = false;
      dispatcher_->RestoreTriggers(saved_);
    }
    NotifyPortOpened();
  } catch (...) {
    // ForceUpdate is cleared so later setters compare values again, and DropDispatcher leaves
    // portState_ cpsClosed.
    ForceUpdate = false;
    open_ = false;
    DropDispatcher();
    throw;
  }
}

void TQfxCustomComPort::ClosePort() {
  // open_ is cleared even when the port is not open, so the property always reads false
  // afterwards.
  open_ = false;
  if (portState_ != cpsOpen)
    return;
  // The close goes on whatever a dump or a port user raises; the first error follows it.
  std::exception_ptr error;
  auto guarded = [&](auto step) {
    try {
      step();
    } catch (...) {
      if (!error)
        error = std::current_exception();
    }
  };
  // The dumps run while portState_ is still cpsOpen, since SetRecording writes nothing otherwise.
  guarded([this] { SetTracing(tlDump); });
  guarded([this] { SetLogging(tlDump); });
  portState_ = cpsClosing;
  guarded([this] { NotifyPortClosed(); });
  // Saved so that the next OpenPort can restore the triggers on a new dispatcher.
  dispatcher_->SaveTriggers(saved_);
  savedValid_ = true;
  dispatcher_->Close();
  // While dispatcher threads still run, the dispatcher is kept and the close finishes later in
  // HandleDeferredClose. PortHandle goes into the high 16 bits of lParam (handle 2 gives 131072)
  // for PortWndProc to check.
  if (dispatcher_->Dispatching()) {
    platform::PostMessage(window_, qfwPortCloseDeferred, 0, dispatcher_->PortHandle * 65536);
    platform::PumpOneMessage();
  } else {
    FinishClose();
  }
  if (error)
    std::rethrow_exception(error);
}

void TQfxCustomComPort::FinishClose() {
  DropDispatcher();
  portState_ = cpsClosed;
}

// The window goes first, while dispatcher_ is still set, so PortWindow can unregister it from the
// dispatcher.
void TQfxCustomComPort::DropDispatcher() {
  PortWindow(false);
  dispatcher_.reset();
  portState_ = cpsClosed;
}

// With Create false the window is destroyed, and a missing one is no error. With Create true the
// window is made once and registered, which needs dispatcher_ to be set.
bool TQfxCustomComPort::PortWindow(bool Create) {
  if (!Create) {
    if (window_ == 0)
      return true;
    if (dispatcher_)
      dispatcher_->RemoveWindowHandler(window_);
    platform::DestroyMessageTarget(window_);
    window_ = 0;
    return true;
  }
  if (window_ == 0)
    window_ = platform::CreateMessageTarget(
        [this](platform::HWND, platform::UINT msg, platform::WPARAM wParam,
               platform::LPARAM lParam) { return PortWndProc(msg, wParam, lParam); });
  if (window_ == 0)
    return false;
  dispatcher_->AddWindowHandler(window_);
  return true;
}

platform::LRESULT TQfxCustomComPort::PortWndProc(platform::UINT Msg, platform::WPARAM wParam,
                                                 platform::LPARAM lParam) {
  // Any other message is ignored and answers 0.
  if (!((Msg >= qfwTriggerAvail && Msg <= qfwTriggerStatus) || Msg == qfwPortCloseDeferred))
    return 0;
  std::lock_guard lock(PortListLock);
  // The high word of lParam is the handle: 131072 gives 2. The value is never negative, so only
  // the upper bound is checked.
  int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(lParam) >> 16);
  // Only our own dispatcher counts: a late message may name a handle that a
  // newer dispatcher has taken over.
  if (!dispatcher_ || handle >= static_cast<int32_t>(PortList.size()) ||
      PortList[handle] != dispatcher_.get())
    return 0;
  try {
    if (Msg == qfwPortCloseDeferred)
      HandleDeferredClose(lParam);
    else
      HandleTrigger(Msg, wParam, lParam);
  } catch (...) {
    // The window procedure runs on the thread that made the window: the UI thread.
    platform::ShowException(std::current_exception());
  }
  return 0;
}

void TQfxCustomComPort::HandleTrigger(platform::UINT Msg, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  // eventDepth_ counts nested event handlers; the destructor lowers it again even when a handler
  // throws.
  struct TDepth {
    int &depth;
    explicit TDepth(int &d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
  } inEvent(eventDepth_);
  uint16_t w = static_cast<uint16_t>(wParam);
  // For qfwTriggerAvail the data is wParam itself; for the other triggers it is the low word of
  // lParam.
  uint16_t data = Msg == qfwTriggerAvail ? w : static_cast<uint16_t>(lParam & 0xFFFF);
  DoTrigger(static_cast<uint16_t>(Msg), w, data);
  switch (Msg) {
  case qfwTriggerAvail:
    DoTriggerAvail(w);
    break;
  case qfwTriggerData:
    DoTriggerData(w);
    break;
  case qfwTriggerTimer:
    DoTriggerTimer(w);
    break;
  case qfwTriggerStatus:
    DoTriggerStatus(w);
    // The low three bits of wParam choose the kind of status trigger.
    switch (wParam & 7) {
    case sktModemStatus:
      DoTriggerModemStatus();
      break;
    case sktLineStatus: {
      // Reading the break first clears it before the error bits are looked at.
      bool brk = LineBreak();
      uint16_t error = LineError();
      DoTriggerLineError(error, brk);
      break;
    }
    case sktOutBufFree:
      DoTriggerOutbuffFree();
      break;
    case sktOutBufUsed:
      DoTriggerOutbuffUsed();
      break;
    case sktOutSent:
      DoTriggerOutSent();
      break;
    }
    break;
  }
}

void TQfxCustomComPort::HandleDeferredClose(platform::LPARAM lParam) {
  // A busy mark means a wait on this thread still reads through the dispatcher.
  if (dispatcher_->ThreadsRunning || dispatcher_->Dispatching()) {
    platform::WaitMessage(platform::Ticks().NowMs() + kDeferredCloseWaitMs);
    platform::PostMessage(window_, qfwPortCloseDeferred, 0, lParam);
    return;
  }
  FinishClose();
  // An open asked for during the close, through SetOpen, runs now.
  if (reopenPending_) {
    reopenPending_ = false;
    OpenPort();
  }
}

} // namespace serial
