// Starting and freeing a session on an open port, checking the station ID and
// dial string, and the engine's notices to its component.
#include "faxengine/fax_session.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "faxengine/fax_modem.h"
#include "platform/files.h"
#include "serial/error_codes.h"
#include "serial/errors.h"
#include "serial/tick_timer.h"
#include "serial/trace_log.h"

namespace faxengine {

using serial::errc::ecBadArgument;
using serial::errc::ecNoMoreTriggers;

namespace {

// Dial characters a modem takes in a dial string.
constexpr std::string_view kDialChars = "0123456789*#+,WwPpTt!@ABCD";
// Separators people write in numbers; they mean nothing to the modem.
constexpr std::string_view kDialSeparators = " -().";

// Zero means no trigger allocation fails; FailTriggerAllocationForTest sets it to 1 to 5, which
// follow the order in which StartFaxSession allocates its triggers.
int failAllocationAt = 0;

// Allocation n of a session start; tests make one of them fail.
int32_t Allocated(serial::TQfxBaseDispatcher &d, int n, int32_t handle) {
  // A handle that already failed (zero or negative) passes through unchanged. Only a successful
  // allocation numbered n is dropped and turned into ecNoMoreTriggers, so StartFaxSession's
  // negative check takes the same path as a real shortage.
  if (n != failAllocationAt || handle <= 0)
    return handle;
  // The real trigger is released here, because the session records only the error code and
  // StopFaxTriggers drops only positive handles.
  d.DropTrigger(handle);
  return ecNoMoreTriggers;
}

platform::LPARAM PortParam(const TFaxSessionData &s) {
  // The port handle goes in the high 16 bits, the form FindFaxEngine decodes with lParam >> 16;
  // for example, handle 3 gives 0x30000. Without a dispatcher the value is 0.
  return s.Dispatcher ? s.Dispatcher->PortHandle << 16 : 0;
}

// A synchronous notice; a component that does not answer in time answers 0.
platform::LRESULT Notify(TFaxEngineData &fax, platform::UINT msg, platform::WPARAM wParam,
                         platform::LPARAM lParam) {
  platform::LRESULT result = 0;
  // SendMessageTimeout returns zero on failure or time-out, and the answer is then forced to 0. An
  // asking notice therefore reads as no: no next fax, and the call is not accepted.
  if (!platform::SendMessageTimeout(fax.Session->HandlerWindow, msg, wParam, lParam,
                                    kFaxNoticeFlags, kFaxNoticeTimeoutMs, &result))
    result = 0;
  return result;
}

} // namespace

bool IsValidStationID(std::string_view id) {
  // An empty ID passes. Each character must lie in 0x20 to 0x7E and must not be a double quote, at
  // most kStationIDMax (20) in all.
  return id.size() <= kStationIDMax && std::all_of(id.begin(), id.end(), [](char c) {
           return c >= 0x20 && c <= 0x7E && c != '"';
         });
}

int CleanDialString(std::string_view text, std::string &dial) {
  std::string out;
  // Separators are skipped before the dial set is checked. "(555) 123-4567" becomes "5551234567",
  // while "555x" is ecBadArgument.
  for (char c : text) {
    if (kDialSeparators.find(c) != std::string_view::npos)
      continue;
    if (kDialChars.find(c) == std::string_view::npos)
      return ecBadArgument;
    out += c;
  }
  // A cut number would dial someone else.
  if (out.size() > kPhoneMax)
    return ecBadArgument;
  // The dial string is written only on success, so a refused string leaves the caller's value as
  // it was; SetNextFax relies on that.
  dial = out;
  return 0;
}

int NewFaxSession(TFaxEngineData &fax, std::string_view stationID,
                  serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow) {
  // The ID is checked before allocating, so a refused ID leaves fax.Session untouched.
  if (!IsValidStationID(stationID))
    return ecBadArgument;
  // The nothrow form yields null instead of throwing, which becomes ecOutOfMemory.
  auto *s = new (std::nothrow) TFaxSessionData;
  if (!s)
    return serial::errc::ecOutOfMemory;
  s->StationID = std::string(stationID);
  s->Dispatcher = dispatcher;
  s->HandlerWindow = handlerWindow;
  fax.Session = s;
  return 0;
}

int FreeFaxSession(TFaxEngineData &fax) {
  // Deleting null does nothing, and the pointer is cleared afterwards, so a second call has no
  // effect.
  delete fax.Session;
  fax.Session = nullptr;
  return 0;
}

int SetNextFax(TFaxEngineData &fax, std::string_view phone, std::string_view faxFile,
               std::string_view coverFile) {
  std::string dial;
  // The number is checked before anything is stored, so a refused number changes neither the phone
  // nor the file names.
  if (int rc = CleanDialString(phone, dial); rc != 0)
    return rc;
  TFaxSessionData &s = *fax.Session;
  // Unlike the phone number, which is refused when too long, the file names are cut to kPathMax
  // (255) characters.
  s.PhoneNumber = dial;
  // Names keep their case: the file system tells case apart.
  s.FaxFile = std::string(faxFile.substr(0, kPathMax));
  s.CoverFile = std::string(coverFile.substr(0, kPathMax));
  return 0;
}

int SetFaxFileName(TFaxEngineData &fax, std::string_view name) {
  // The component calls this while it handles qfwFaxName.
  fax.Session->FaxFile = std::string(name.substr(0, kPathMax));
  return 0;
}

void FaxSendStatus(TFaxEngineData &fax, bool first, bool last) {
  // wParam bit 1 marks the first notice and bit 2 the last, so a notice that is both carries 3.
  Notify(fax, qfwFaxStatus, (first ? 1u : 0u) | (last ? 2u : 0u), PortParam(*fax.Session));
}

uint8_t FaxAskNextFax(TFaxEngineData &fax) {
  // Only the low byte of the answer counts: an answer of 0x101 reads as 1.
  return static_cast<uint8_t>(Notify(fax, qfwFaxNext, 0, PortParam(*fax.Session)) & 0xFF);
}

void FaxSendLog(TFaxEngineData &fax, TFaxLogCode code) {
  Notify(fax, qfwFaxLog, code, PortParam(*fax.Session));
}

void FaxAskFileName(TFaxEngineData &fax) { Notify(fax, qfwFaxName, 0, PortParam(*fax.Session)); }

uint8_t FaxAskAccept(TFaxEngineData &fax, std::string_view) {
  // Only the low byte of the answer counts, and 1 accepts. A component that does not answer in
  // time gives 0.
  return static_cast<uint8_t>(Notify(fax, qfwFaxAccept, 0, PortParam(*fax.Session)) & 0xFF);
}

namespace {

const char *const kSenderEnded = "the sending fax machine ended the call";
const char *const kReceiverEnded = "the receiving fax machine ended the call";

// Why a write of the received file failed, from its system error.
std::string FileWriteCause(int err, const std::string &file) {
  // Only ENOSPC and EFBIG have a known cause. Any other errno gives an empty cause, and the error
  // is then shown by its code text alone.
  switch (err) {
  case ENOSPC:
    return "the disk is full in " + platform::DirOf(file);
  case EFBIG:
    return "the file is too large: " + file;
  default:
    return {};
  }
}

// The first source that applies wins: the port's fault, then a cause a state machine left, then
// the file error, then the far end's hang-up. An empty FileWriteCause is returned as it is,
// without trying the far-end checks.
std::string CauseOf(const TFaxEngineData &fax, int32_t code) {
  const TFaxSessionData &s = *fax.Session;
  // A port that failed explains every error after it.
  if (s.Dispatcher)
    if (std::string port = s.Dispatcher->DeviceFaultText(); !port.empty())
      return port;
  if (!s.NextErrorCause.empty())
    return s.NextErrorCause;
  if (code == serial::errc::ecDeviceWriteError && fax.Modem)
    return FileWriteCause(fax.Modem->FileErrno, s.FaxFile);
  // A sender cancelled after the far end ended the call is reported as the receiver ending it.
  if (s.Sending && s.RemoteEnded && code == serial::errc::ecCancelRequested)
    return kReceiverEnded;
  // For a receiver, a time-out, a cancel or a mid-session failure after the far end ended are all
  // put down to the sender.
  if (!s.Sending && s.RemoteEnded &&
      (code == serial::errc::ecFatalTimeout || code == serial::errc::ecCancelRequested ||
       code == serial::errc::ecMidSessionFailure))
    return kSenderEnded;
  return {};
}

} // namespace

std::string ErrorTextWithCause(int32_t code, const std::string &cause) {
  std::string text = serial::ErrorCodeText(code);
  if (cause.empty())
    return text;
  // For example, text "X" with cause "Y" gives "X: Y". An empty text gives "Y", and an empty cause
  // gives "X".
  return text.empty() ? cause : text + ": " + cause;
}

std::string FaxErrorCause(const TFaxEngineData &fax, int32_t code) {
  const TFaxSessionData &s = *fax.Session;
  std::lock_guard g(s.CauseLock);
  // Code 0 never has a cause. A code other than the last reported one gets "", so an older cause
  // is never attached to another error.
  return code != 0 && code == s.ErrorCauseCode ? s.ErrorCause : std::string();
}

void FaxSendError(TFaxEngineData &fax, int32_t code) {
  fax.Session->LastError = code;
  {
    // The cause is worked out before NextErrorCause is cleared, so a pending cause explains only
    // this error and none after it.
    std::string cause = CauseOf(fax, code);
    fax.Session->NextErrorCause.clear();
    // The cause and its code are written together under the lock, so a reader never pairs one
    // error's cause with another's code.
    std::lock_guard g(fax.Session->CauseLock);
    fax.Session->ErrorCause = std::move(cause);
    fax.Session->ErrorCauseCode = code;
  }
  // Unlike the other notices, lParam is 0 here and the negative code travels in wParam.
  Notify(fax, qfwFaxError, static_cast<platform::WPARAM>(code), 0);
}

void StopFaxTriggers(TFaxEngineData &fax) {
  TFaxSessionData &s = *fax.Session;
  for (int32_t *h :
       {&s.TimeoutTimer, &s.StatusTimer, &s.OutFreeTrigger, &s.OutUsedTrigger, &s.ModemTrigger}) {
    // Only positive handles are dropped. Every handle is then zeroed, even without a dispatcher,
    // so a second call does nothing.
    if (*h > 0 && s.Dispatcher)
      s.Dispatcher->DropTrigger(*h);
    *h = 0;
  }
  if (s.ProcRegistered && s.Dispatcher)
    s.Dispatcher->RemoveProcHandler(s.EngineProc);
  // StartFaxSession reads this flag after the first pass to learn whether that pass ended the
  // session.
  s.ProcRegistered = false;
  s.SessionActive = false;
}

void FaxSessionFinish(TFaxEngineData &fax) {
  StopFaxTriggers(fax);
  TFaxSessionData &s = *fax.Session;
  // The notice is posted, not sent, and carries only the low 16 bits of LastError; for example, -5
  // gives 0xFFFB.
  platform::PostMessage(s.HandlerWindow, qfwFaxFinish, static_cast<uint32_t>(s.LastError) & 0xFFFF,
                        PortParam(s));
}

int StartFaxSession(TFaxEngineData &fax, TFaxPrepareProc prepare,
                    serial::TTriggerHandlerProc engineProc) {
  TFaxSessionData &s = *fax.Session;
  // Cleared first so that a stop before registration removes no handler.
  s.ProcRegistered = false;
  s.EngineProc = engineProc;
  serial::TQfxBaseDispatcher *d = s.Dispatcher;
  if (!d) {
    FaxSendError(fax, serial::errc::ecCommNotOpen);
    FaxSessionFinish(fax);
    return s.LastError;
  }
  d->SetAvailThreshold(1);
  // The allocation numbers 1 to 5 passed here are the ones FailTriggerAllocationForTest refers to.
  s.TimeoutTimer = Allocated(*d, 1, d->NewTimerTrigger());
  s.StatusTimer = Allocated(*d, 2, d->NewTimerTrigger());
  s.OutFreeTrigger = Allocated(*d, 3, d->NewStatusTrigger(serial::sktOutBufFree));
  s.OutUsedTrigger = Allocated(*d, 4, d->NewStatusTrigger(serial::sktOutBufUsed));
  s.ModemTrigger = Allocated(*d, 5, d->NewStatusTrigger(serial::sktModemStatus));
  // Any negative handle fails the whole start. FaxSessionFinish then releases the triggers that
  // were allocated.
  if (std::min({s.TimeoutTimer, s.StatusTimer, s.OutFreeTrigger, s.OutUsedTrigger,
                s.ModemTrigger}) < 0) {
    FaxSendError(fax, ecNoMoreTriggers);
    FaxSessionFinish(fax);
    return s.LastError;
  }
  // The record is placed in the slot before prepare and the first pass, so FindFaxEngine can find
  // it from their lParam.
  d->SetSlotData(&fax, kEngineSlot);
  if (prepare)
    prepare(fax);
  // prepare reports failure only through LastError. The component then gets a last status notice
  // before the finish.
  if (s.LastError != 0) {
    FaxSendStatus(fax, false, true);
    FaxSessionFinish(fax);
    return s.LastError;
  }
  d->AddProcHandler(engineProc);
  // Set before the first pass, so a StopFaxTriggers inside that pass removes the handler and
  // clears the flag, which the line below detects.
  s.ProcRegistered = true;
  bool ended = false;
  {
    // Later passes run on the dispatcher thread as soon as the gate is free.
    serial::TQfxBaseDispatcher::TGateHold hold(*d);
    // The first pass gets trigger handle 0 and an lParam of the same form PortParam builds.
    engineProc(0, 0, d->PortHandle << 16);
    ended = !s.ProcRegistered;
    // The status timer is armed only for a session that goes on, using StatusInterval seconds
    // converted to ticks.
    if (!ended && s.StatusTimer > 0)
      d->ArmTimerTrigger(s.StatusTimer, serial::SecsToTicks(s.StatusInterval), true);
  }
  // A session that goes on reports its errors with its finish; a failed fax
  // of the first pass does not end it.
  return ended ? s.LastError : 0;
}

void FailTriggerAllocationForTest(int n) { failAllocationAt = n; }

TFaxEngineData *FindFaxEngine(int32_t lParam) {
  // The lookup runs under the port list lock; the high 16 bits of lParam carry the port handle.
  std::lock_guard lock(serial::PortListLock);
  serial::TQfxBaseDispatcher *d = serial::DispatcherOf(lParam >> 16);
  return d ? static_cast<TFaxEngineData *>(d->GetSlotData(kEngineSlot)) : nullptr;
}

TFaxEngineData *SessionPassTarget(uint32_t msg, uint32_t &handle, int32_t lParam) {
  TFaxEngineData *engine = FindFaxEngine(lParam);
  if (!engine || !engine->Session || !engine->Modem || !engine->Session->Dispatcher)
    return nullptr;
  const TFaxSessionData &s = *engine->Session;
  if (msg == serial::qfwTriggerAvail || msg == serial::qfwTriggerPortLost)
    handle = 0;
  // Handle 0 always passes. ModemTrigger is not in this list, so its messages yield null.
  if (handle != 0 && int32_t(handle) != s.TimeoutTimer && int32_t(handle) != s.StatusTimer &&
      int32_t(handle) != s.OutFreeTrigger && int32_t(handle) != s.OutUsedTrigger)
    return nullptr;
  return engine;
}

void LogFaxState(TFaxEngineData &fax, int state) {
  TFaxSessionData &s = *fax.Session;
  serial::TQfxBaseDispatcher *d = s.Dispatcher;
  if (!d || !d->Log.LogActive)
    return;
  uint8_t base = s.Sending ? serial::dlsFaxSender : serial::dlsFaxReceiver;
  int32_t waiting = s.Sending ? static_cast<int32_t>(d->OutBufferUsed()) : 0;
  // The entry code is the base plus the state, so state 3 of a sender logs dlsFaxSender + 3. Bytes
  // still waiting in the output buffer are logged only for a sender.
  d->AddLogEntry(serial::dltFax, static_cast<uint8_t>(base + state), waiting);
}

void GetFaxProgress(TFaxEngineData &fax, int32_t &pages, int32_t &page, int32_t &bytes,
                    int32_t &pageLen) {
  TFaxSessionData &s = *fax.Session;
  if (!s.Sending) {
    // A receiver has no page count or page length to report; only the page and its bytes so far
    // are given.
    pages = 0;
    page = s.CurrentPage;
    bytes = s.PageBytes;
    pageLen = 0;
    return;
  }
  pages = fax.Modem ? fax.Modem->QffHeader.PageCount : 0;
  // The cover page is reported as page 0.
  page = s.SendingCover ? 0 : s.CurrentPage;
  // A single byte waiting is not taken off.
  int32_t waiting = s.Dispatcher ? static_cast<int32_t>(s.Dispatcher->OutBufferUsed()) : 0;
  if (waiting == 1)
    waiting = 0;
  // For example, with 1000 bytes sent and 40 waiting, 960 are reported; with 1 waiting, 1000. The
  // result never falls below 0.
  bytes = std::max(s.PageBytes - waiting, 0);
  pageLen = s.PageLength;
}

// Returns a copy, read without CauseLock.
std::string GetRemoteID(const TFaxEngineData &fax) { return fax.Session->RemoteID; }

} // namespace faxengine
