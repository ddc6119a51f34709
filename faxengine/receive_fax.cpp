// The receive component's properties, the start of a receive, and its accept
// and naming events.
#include "faxengine/receive_fax.h"

#include "faxengine/fax_names.h"
#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "runtime/errors.h"
#include "runtime/paths.h"

namespace faxengine {

namespace {

constexpr const char *kNoName = "noname.qff";

// Keeps at most n bytes.
std::string Cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

} // namespace

TQfxCustomReceiveFax::TQfxCustomReceiveFax(platform::TComponent *owner) : TQfxAbstractFax(owner) {
  if (!IsDesigning())
    CreateHandlerWindow();
  TFaxReceiverData *receiver = nullptr;
  // The receiver record must exist before the setters below, which write through FaxDataValue's
  // Modem and Session.
  runtime::CheckErrorCode(nullptr, NewFaxReceiver(receiver, "", nullptr, FaxHandlerWindowValue));
  FaxDataValue = receiver;
  // StartReceive checks for this same value and returns without starting otherwise.
  FaxModeValue = 2;
  PrepareProc = PrepareFaxReceiver;
  StateMachineProc = FaxReceiverProc;
  SetAbortNoConnect(false);
  SetExitOnError(false);
  SetSoftwareFlow(false);
  SetInitBaud(0);
  SetNormalBaud(0);
  SetFaxClass(fcDetect);
  SetAnswerOnRing(1);
  SetFaxAndData(false);
  SetOneFax(false);
  SetConstantStatus(false);
  // Mode 1 makes DoFaxName use NextFaxFileName when no handler is set.
  FaxNameMode = 1;
  SetDestinationDir("");
  SetFaxFileExt("QFF");
  NotifyInserted();
}

TQfxCustomReceiveFax::~TQfxCustomReceiveFax() {
  // The engine is stopped before its record goes away. The pointer is nulled before the free, so
  // nothing reaches the freed receiver through it.
  ShutDownEngine();
  if (FaxDataValue) {
    auto *receiver = static_cast<TFaxReceiverData *>(FaxDataValue);
    FaxDataValue = nullptr;
    FreeFaxReceiver(receiver);
  }
}

TFaxReceiverData &TQfxCustomReceiveFax::Receiver() const {
  return *static_cast<TFaxReceiverData *>(FaxDataValue);
}

// --- Properties ---

uint16_t TQfxCustomReceiveFax::AnswerOnRing() const {
  return uint16_t(FaxDataValue->Modem->AnswerOnRing);
}
void TQfxCustomReceiveFax::SetAnswerOnRing(uint16_t Value) {
  FaxDataValue->Modem->AnswerOnRing = Value;
}
// Stored as the character '1' or '0'; any other character reads as false.
bool TQfxCustomReceiveFax::FaxAndData() const { return FaxDataValue->Modem->FaxAndDataChar == '1'; }
void TQfxCustomReceiveFax::SetFaxAndData(bool Value) {
  FaxDataValue->Modem->FaxAndDataChar = Value ? '1' : '0';
}
bool TQfxCustomReceiveFax::OneFax() const { return Receiver().OneFax; }
void TQfxCustomReceiveFax::SetOneFax(bool Value) { Receiver().OneFax = Value; }
bool TQfxCustomReceiveFax::ConstantStatus() const { return Receiver().ConstantStatus; }
void TQfxCustomReceiveFax::SetConstantStatus(bool Value) { Receiver().ConstantStatus = Value; }
std::string TQfxCustomReceiveFax::DestinationDir() const {
  return FaxDataValue->Session->DestinationDir;
}
void TQfxCustomReceiveFax::SetDestinationDir(const std::string &Value) {
  FaxDataValue->Session->DestinationDir = Cut(runtime::PathAddSlashStr(Value), kPassStringLength);
}

// --- Session ---

void TQfxCustomReceiveFax::StartReceive() {
  CheckPort();
  if (FaxModeValue != 2)
    return;
  // A modem that is not ready makes the session begin at initialisation; otherwise the start state
  // is left as it stands.
  if (!FaxDataValue->Modem->ModemReady)
    Receiver().StartState = rfInit;
  StartFaxSession(*FaxDataValue, PrepareProc, StateMachineProc);
}

void TQfxCustomReceiveFax::DoFaxAccept(TQfxCustomAbstractFax &CP, bool &Accept) {
  // Without a handler, every fax is accepted.
  if (OnFaxAcceptValue)
    OnFaxAcceptValue(CP, Accept);
  else
    Accept = true;
}

void TQfxCustomReceiveFax::DoFaxName(TQfxCustomAbstractFax &CP, std::string &Name) {
  // A handler replaces the naming outright; FaxNameMode is then ignored.
  if (OnFaxNameValue) {
    OnFaxNameValue(CP, Name);
  } else {
    int rc = 0;
    if (FaxNameMode == 1)
      rc = NextFaxFileName(*FaxDataValue, Name);
    else if (FaxNameMode == 2)
      rc = NextDatedFaxFileName(*FaxDataValue, Name);
    else
      Name = FaxDataValue->Session->DestinationDir + kNoName;
    if (rc != 0)
      Name.clear(); // no file is named (the engine reports the failed open)
  }
  // A handler's name is cut to the same length as a generated one.
  Name = Cut(Name, kPassStringLength);
}

platform::LRESULT TQfxCustomReceiveFax::FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                                                  platform::LPARAM lParam) {
  switch (Msg) {
  case qfwFaxAccept: {
    bool accept = true;
    DoFaxAccept(*this, accept);
    // The accept decision goes back to the engine as 1 or 0.
    return accept ? 1 : 0;
  }
  case qfwFaxName: {
    // The name starts as the current FaxFile, so a handler can keep it or change it.
    std::string name = FaxFileValue;
    DoFaxName(*this, name);
    SetFaxFile(name);
    // The engine gets the property's value as stored by SetFaxFile, not the local string.
    SetFaxFileName(*FaxDataValue, FaxFileValue);
    return 0;
  }
  default:
    return TQfxAbstractFax::FaxNotice(Msg, wParam, lParam);
  }
}

} // namespace faxengine
