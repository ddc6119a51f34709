// The fax component base: its hidden target and engine, the engine's notices
// turned into status, log, error and finish events, and the session properties.
#include "faxengine/abstract_fax.h"

#include <cstdio>
#include <exception>

#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_names.h"
#include "faxengine/fax_status.h"
#include "platform/exceptions.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "serial/dispatcher.h"

namespace faxengine {

namespace {

// ForceFaxPortSettings applies both values to the port, and CheckPort refuses a port whose output
// buffer is smaller than kFaxPortBufferSize.
constexpr int32_t kFaxPortBaud = 19200;
constexpr uint16_t kFaxPortBufferSize = 8192;

// Notice codes travel in the low 16 bits of wParam as a signed number.
int NoticeCode(platform::WPARAM wParam) { return int16_t(uint16_t(wParam & 0xFFFF)); }

// Keeps the first n bytes; shorter strings come back unchanged.
std::string Cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

} // namespace

// SetComPort skips a port that is still loading, so the fax settings are forced here in that case.
// A status display and a log are adopted only if no other fax holds them.
TQfxCustomAbstractFax::TQfxCustomAbstractFax(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {
  serial::TQfxCustomComPort *port = serial::FindComPortOnOwner(owner);
  SetComPort(port);
  if (port && port->IsLoading())
    ForceFaxPortSettings(*port);
  SetStatusDisplay(FindFreeFaxStatus(owner));
  SetFaxLog(FindFreeFaxLog(owner));
  FakePropertyValue = 0;
}

TQfxCustomAbstractFax::~TQfxCustomAbstractFax() { ShutDownEngine(); }

// 8 data bits, no parity, 1 stop bit, and RTS/CTS hardware flow control.
void TQfxCustomAbstractFax::ForceFaxPortSettings(serial::TQfxCustomComPort &Port) {
  Port.SetDataBits(8);
  Port.SetStopBits(1);
  Port.SetParity(serial::pNone);
  Port.SetBaud(kFaxPortBaud);
  Port.SetInSize(kFaxPortBufferSize);
  Port.SetOutSize(kFaxPortBufferSize);
  Port.SetHWFlowOptions(serial::hwfUseRTS | serial::hwfRequireCTS);
}

// --- Hidden target and engine ---

void TQfxCustomAbstractFax::CreateHandlerWindow() {
  // Every message to the hidden target lands in FaxNotice; a zero handle means creation failed,
  // and it is reported as EInternal.
  FaxHandlerWindowValue = platform::CreateMessageTarget(
      [this](platform::HWND, platform::UINT Msg, platform::WPARAM wParam, platform::LPARAM lParam) {
        return FaxNotice(Msg, wParam, lParam);
      });
  if (FaxHandlerWindowValue == 0)
    throw runtime::EInternal(-1006);
}

// Returns null when any link is missing, or when the session's dispatcher is no longer the one the
// port holds.
serial::TQfxBaseDispatcher *TQfxCustomAbstractFax::LiveDispatcher() const {
  if (!FaxDataValue || !FaxDataValue->Session || !ComPortValue)
    return nullptr;
  serial::TQfxBaseDispatcher *d = FaxDataValue->Session->Dispatcher;
  // A port that closed since the session began took its dispatcher with it.
  return d && d == ComPortValue->Dispatcher() ? d : nullptr;
}

// Under the gate, it stops the triggers if they are registered and clears the engine slot only
// while that slot still holds this engine's data. The session fields are reset even without a live
// dispatcher. A second call finds the handle zero and the flags clear, so it does nothing more.
void TQfxCustomAbstractFax::ShutDownEngine() {
  if (FaxDataValue && FaxDataValue->Session) {
    TFaxSessionData &s = *FaxDataValue->Session;
    if (serial::TQfxBaseDispatcher *d = LiveDispatcher()) {
      serial::TQfxBaseDispatcher::TGateHold hold(*d);
      if (s.ProcRegistered)
        StopFaxTriggers(*FaxDataValue);
      if (d->GetSlotData(kEngineSlot) == FaxDataValue)
        d->SetSlotData(nullptr, kEngineSlot);
    }
    s.Dispatcher = nullptr;
    s.ProcRegistered = false;
    s.SessionActive = false;
    s.HandlerWindow = 0;
  }
  if (FaxHandlerWindowValue != 0) {
    platform::DestroyMessageTarget(FaxHandlerWindowValue);
    FaxHandlerWindowValue = 0;
  }
}

// For status, wParam 1 marks the first notice and 2 the last. Error and finish codes are
// sign-extended from 16 bits, so 0xFFFE arrives as -2. Every message returns 0, unknown ones
// included.
platform::LRESULT TQfxCustomAbstractFax::FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                                                   platform::LPARAM) {
  switch (Msg) {
  case qfwFaxStatus:
    DoFaxStatus(*this, wParam == 1, wParam == 2);
    return 0;
  case qfwFaxLog:
    DoFaxLog(*this, TFaxLogCode(wParam));
    return 0;
  case qfwFaxError:
    DoFaxError(*this, NoticeCode(wParam));
    return 0;
  case qfwFaxFinish:
    DoFaxFinish(*this, NoticeCode(wParam));
    return 0;
  default:
    return 0;
  }
}

// --- Handlers ---

void TQfxCustomAbstractFax::DoFaxStatus(TQfxCustomAbstractFax &CP, bool First, bool Last) {
  // The attached display is updated before the user's handler runs.
  if (StatusDisplayValue)
    UpdateStatusDisplay(First, Last);
  if (OnFaxStatusValue)
    OnFaxStatusValue(CP, First, Last);
}

// After the log and the handler, an end-of-receive code clears FaxFile, so the next receive starts
// without the last file name.
void TQfxCustomAbstractFax::DoFaxLog(TQfxCustomAbstractFax &CP, TFaxLogCode LogCode) {
  if (FaxLogValue)
    UpdateFaxLog(LogCode);
  if (OnFaxLogValue)
    OnFaxLogValue(CP, LogCode);
  if (LogCode == lcReceiveOK || LogCode == lcReceiveSkip || LogCode == lcReceiveFail)
    SetFaxFile("");
}

void TQfxCustomAbstractFax::UpdateStatusDisplay(bool First, bool Last) {
  StatusDisplayValue->UpdateDisplay(First, Last);
}

// An I/O error's code reaches OnFaxError negated; a code of 5 arrives as -5.
void TQfxCustomAbstractFax::UpdateFaxLog(TFaxLogCode LogCode) {
  // A history file that cannot be written must not cost the application the
  // notice: the fax itself went fine or failed on its own account.
  try {
    FaxLogValue->UpdateLog(LogCode);
  } catch (const platform::EInOutError &e) {
    DoFaxError(*this, -e.ErrorCode);
  }
}

void TQfxCustomAbstractFax::DoFaxError(TQfxCustomAbstractFax &CP, int ErrorCode) {
  if (OnFaxErrorValue)
    OnFaxErrorValue(CP, ErrorCode);
}

// The joined temporary file is deleted before the handler runs, and only when the session marks it
// as joined and a name is set; the result of remove is not checked.
void TQfxCustomAbstractFax::DoFaxFinish(TQfxCustomAbstractFax &CP, int ErrorCode) {
  if (FaxDataValue && FaxDataValue->Session && FaxDataValue->Session->TempFileJoined &&
      !JoinedFileNameValue.empty())
    std::remove(JoinedFileNameValue.c_str());
  if (OnFaxFinishValue)
    OnFaxFinishValue(CP, ErrorCode);
}

std::string TQfxCustomAbstractFax::GetFaxFile() const { return FaxFileValue; }

void TQfxCustomAbstractFax::SetFaxFile(const std::string &Value) {
  FaxFileValue = Cut(Value, kPassStringLength);
}

// --- Links ---

void TQfxCustomAbstractFax::SetComPort(serial::TQfxCustomComPort *Value) {
  // Setting the same port again leaves it alone. A port that is still loading is neither marked as
  // configured nor forced here.
  if (Value == ComPortValue)
    return;
  ComPortValue = Value;
  if (Value && !Value->IsLoading()) {
    Value->FaxConfigured = true;
    ForceFaxPortSettings(*Value);
  }
}

// The back link lets the display know which fax it serves, and the searches use it to skip
// displays already taken.
void TQfxCustomAbstractFax::SetStatusDisplay(TQfxAbstractFaxStatus *Value) {
  StatusDisplayValue = Value;
  if (Value)
    Value->SetFax(this);
}

void TQfxCustomAbstractFax::SetFaxLog(TQfxFaxLog *Value) {
  FaxLogValue = Value;
  if (Value)
    Value->SetFax(this);
}

// On removal, it drops whichever links point at the component. On any other operation, it fills an
// empty link with the component when it is a port, or a status display or log that no fax holds
// yet.
void TQfxCustomAbstractFax::Notification(platform::TComponent *component,
                                         platform::TOperation operation) {
  TQfxBaseComponent::Notification(component, operation);
  if (operation == platform::opRemove) {
    if (component == ComPortValue) {
      // The port's dispatcher went with it; the engine has nothing left to run on.
      if (FaxDataValue && FaxDataValue->Session) {
        FaxDataValue->Session->Dispatcher = nullptr;
        FaxDataValue->Session->ProcRegistered = false;
        FaxDataValue->Session->SessionActive = false;
      }
      ComPortValue = nullptr;
    }
    if (component == StatusDisplayValue)
      SetStatusDisplay(nullptr);
    if (component == FaxLogValue)
      SetFaxLog(nullptr);
    return;
  }
  if (!ComPortValue)
    if (auto *port = dynamic_cast<serial::TQfxCustomComPort *>(component))
      SetComPort(port);
  if (!StatusDisplayValue)
    if (auto *status = dynamic_cast<TQfxAbstractFaxStatus *>(component); status && !status->Fax())
      SetStatusDisplay(status);
  if (!FaxLogValue)
    if (auto *log = dynamic_cast<TQfxFaxLog *>(component); log && !log->Fax())
      SetFaxLog(log);
}

// Applies a status interval of 1 only while FakePropertyValue is still 0, then sets it to 1 so the
// default is applied once.
void TQfxCustomAbstractFax::Loaded() {
  TQfxBaseComponent::Loaded();
  if (FakePropertyValue == 0) {
    SetStatusInterval(1);
    FakePropertyValue = 1;
  }
}

// --- Properties in the engine records ---

int32_t TQfxCustomAbstractFax::InitBaud() const { return FaxDataValue->Modem->InitBaud; }
// The property accessors require engine data with its Modem and Session records present, since
// none of them checks. Setting InitBaud passes the current NormalBaud along unchanged.
void TQfxCustomAbstractFax::SetInitBaud(int32_t Value) {
  SetModemBauds(*FaxDataValue, Value, FaxDataValue->Modem->NormalBaud, !IsDesigning());
}
int32_t TQfxCustomAbstractFax::NormalBaud() const { return FaxDataValue->Modem->NormalBaud; }
void TQfxCustomAbstractFax::SetNormalBaud(int32_t Value) {
  FaxDataValue->Modem->NormalBaud = Value;
}
TFaxClass TQfxCustomAbstractFax::FaxClass() const { return FaxDataValue->Session->FaxClass; }
void TQfxCustomAbstractFax::SetFaxClass(TFaxClass Value) {
  FaxDataValue->Session->FaxClass = Value;
}
std::string TQfxCustomAbstractFax::ModemInit() const { return FaxDataValue->Modem->UserInit; }
void TQfxCustomAbstractFax::SetModemInit(const std::string &Value) {
  faxengine::SetModemInit(*FaxDataValue, Value);
}
std::string TQfxCustomAbstractFax::StationID() const { return FaxDataValue->Session->StationID; }
void TQfxCustomAbstractFax::SetStationID(const std::string &Value) {
  FaxDataValue->Session->StationID = Cut(Value, kStationIDLength);
}

bool TQfxCustomAbstractFax::AbortNoConnect() const {
  return (FaxDataValue->Session->Options & foAbortNoConnect) != 0;
}
// Sets or clears only this flag; the other option bits keep their values.
void TQfxCustomAbstractFax::SetAbortNoConnect(bool Value) {
  uint32_t &o = FaxDataValue->Session->Options;
  o = Value ? (o | foAbortNoConnect) : (o & ~foAbortNoConnect);
}
bool TQfxCustomAbstractFax::ExitOnError() const {
  return (FaxDataValue->Session->Options & foExitOnError) != 0;
}
void TQfxCustomAbstractFax::SetExitOnError(bool Value) {
  uint32_t &o = FaxDataValue->Session->Options;
  o = Value ? (o | foExitOnError) : (o & ~foExitOnError);
}
bool TQfxCustomAbstractFax::SoftwareFlow() const {
  return (FaxDataValue->Session->Options & foSoftwareFlow) != 0;
}
void TQfxCustomAbstractFax::SetSoftwareFlow(bool Value) {
  uint32_t &o = FaxDataValue->Session->Options;
  o = Value ? (o | foSoftwareFlow) : (o & ~foSoftwareFlow);
}
uint16_t TQfxCustomAbstractFax::StatusInterval() const {
  return uint16_t(FaxDataValue->Session->StatusInterval);
}
void TQfxCustomAbstractFax::SetStatusInterval(uint16_t Value) {
  FaxDataValue->Session->StatusInterval = Value;
}
uint16_t TQfxCustomAbstractFax::DesiredBPS() const { return FaxDataValue->Modem->DesiredBPS; }
void TQfxCustomAbstractFax::SetDesiredBPS(uint16_t Value) {
  FaxDataValue->Modem->DesiredBPS = Value;
}
// Any ECMChar other than '0' reads as true, and the setter writes only '1' or '0'.
bool TQfxCustomAbstractFax::DesiredECM() const { return FaxDataValue->Modem->ECMChar != '0'; }
void TQfxCustomAbstractFax::SetDesiredECM(bool Value) {
  FaxDataValue->Modem->ECMChar = Value ? '1' : '0';
}
std::string TQfxCustomAbstractFax::FaxFileExt() const { return FaxDataValue->Session->FaxFileExt; }
void TQfxCustomAbstractFax::SetFaxFileExt(const std::string &Value) {
  FaxDataValue->Session->FaxFileExt = Cut(Value, kPassStringLength);
}

// --- Read-only session values ---

std::string TQfxCustomAbstractFax::RemoteID() const {
  return Cut(GetRemoteID(*FaxDataValue), kStationIDLength);
}
uint16_t TQfxCustomAbstractFax::StatusCode() const {
  // Only the low 16 bits of the session's status code are returned.
  return uint16_t(FaxDataValue->Session->StatusCode & 0xFFFF);
}
int32_t TQfxCustomAbstractFax::LastError() const { return FaxDataValue->Session->LastError; }

// Unlike the other accessors, this one works without engine data and then passes an empty cause.
std::string TQfxCustomAbstractFax::ErrorText(int32_t Code) const {
  return ErrorTextWithCause(Code, FaxDataValue ? FaxErrorCause(*FaxDataValue, Code) : "");
}
uint16_t TQfxCustomAbstractFax::SessionBPS() const {
  return uint16_t(FaxDataValue->Modem->BPS & 0xFFFF);
}
uint8_t TQfxCustomAbstractFax::SessionResolution() const {
  return FaxDataValue->Modem->FineRes ? 1 : 0;
}
uint8_t TQfxCustomAbstractFax::SessionWidth() const {
  return FaxDataValue->Modem->WideWidth ? 1 : 0;
}
bool TQfxCustomAbstractFax::SessionECM() const { return FaxDataValue->Modem->ECMActive; }
uint16_t TQfxCustomAbstractFax::HangupCode() const { return FaxDataValue->Modem->HangupCode; }

namespace {
struct TProgress {
  int32_t pages = 0, page = 0, bytes = 0, pageLen = 0;
};
// Each progress getter makes its own GetFaxProgress call, so TotalPages and CurrentPage read at
// different moments may come from different states.
TProgress Progress(TFaxEngineData &fax) {
  TProgress p;
  GetFaxProgress(fax, p.pages, p.page, p.bytes, p.pageLen);
  return p;
}
} // namespace

uint16_t TQfxCustomAbstractFax::TotalPages() const {
  return uint16_t(Progress(*FaxDataValue).pages);
}
uint16_t TQfxCustomAbstractFax::CurrentPage() const {
  return uint16_t(Progress(*FaxDataValue).page);
}
int32_t TQfxCustomAbstractFax::BytesTransferred() const { return Progress(*FaxDataValue).bytes; }
int32_t TQfxCustomAbstractFax::PageLength() const { return Progress(*FaxDataValue).pageLen; }

// --- Operations ---

void TQfxCustomAbstractFax::CheckPort() {
  // The checks run in order: no port, then a WinSock device layer, then the dispatcher is bound,
  // then the buffer size. A port with too small a buffer therefore already has its dispatcher set
  // when the exception is thrown.
  if (!ComPortValue)
    throw runtime::EPortNotAssigned(-1005);
  if (ComPortValue->DeviceLayer() == serial::dlWinsock)
    throw runtime::ECannotUseWithWinSock(-1009);
  SetFaxDispatcher(*FaxDataValue, &ComPortValue->RequireDispatcher());
  if (ComPortValue->OutSize() < kFaxPortBufferSize)
    throw runtime::EOutputBufferTooSmall(runtime::errc::ecOutputBufferTooSmall);
}

// While a session is active, it returns the set from the last query without touching the modem.
TFaxClassSet TQfxCustomAbstractFax::QueryFaxClasses() {
  if (FaxDataValue->Session->SessionActive)
    return SupportedClasses;
  CheckPort();
  bool c1 = false, c2 = false, c20 = false;
  QueryModemClasses(*FaxDataValue, false, c1, c2, c20);
  // Each class the modem reported contributes its bit; reporting none gives an empty set.
  SupportedClasses =
      TFaxClassSet((c1 ? FaxClassBit(fcClass1) : 0) | (c2 ? FaxClassBit(fcClass2) : 0) |
                   (c20 ? FaxClassBit(fcClass2_0) : 0));
  return SupportedClasses;
}

std::string TQfxCustomAbstractFax::StatusMsg(uint16_t Code) const {
  // Codes outside scInitModem to scFinished give an empty string.
  if (Code < scInitModem || Code > scFinished)
    return {};
  return FaxStatusText(Code);
}

// Does nothing without engine data, a session, a state machine or a live dispatcher.
void TQfxCustomAbstractFax::CancelFax() {
  if (!FaxDataValue || !FaxDataValue->Session || !StateMachineProc)
    return;
  serial::TQfxBaseDispatcher *d = LiveDispatcher();
  if (!d)
    return;
  // The gate keeps the dispatcher thread out of the state machine meanwhile.
  serial::TQfxBaseDispatcher::TGateHold hold(*d);
  // The port handle goes in the high 16 bits of lParam: handle 3 is sent as 0x30000.
  if (FaxDataValue->Session->SessionActive)
    StateMachineProc(qfwFaxCancel, 0, d->PortHandle << 16);
}

// --- Searches ---

namespace {

// Depth first: a component that is not the one sought is searched through
// before its next sibling.
template <class T> T *FindFree(platform::TComponent *owner) {
  // A component that some fax already holds is passed over, but its children are still searched.
  if (!owner)
    return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent *c = owner->Components(i);
    if (auto *found = dynamic_cast<T *>(c); found && !found->Fax())
      return found;
    if (T *inner = FindFree<T>(c))
      return inner;
  }
  return nullptr;
}

} // namespace

TQfxAbstractFaxStatus *FindFreeFaxStatus(platform::TComponent *owner) {
  return FindFree<TQfxAbstractFaxStatus>(owner);
}

TQfxFaxLog *FindFreeFaxLog(platform::TComponent *owner) { return FindFree<TQfxFaxLog>(owner); }

} // namespace faxengine
