// Fax session layer: the session record every fax session carries, the start
// and stop of a session on an open port, and the notices from the engine to
// its component's hidden window.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "serial/dispatcher.h"

namespace faxengine {

enum TFaxClass : uint8_t {
  fcUnknown = 0,
  fcDetect = 1,
  fcClass1 = 2,
  fcClass2 = 3,
  fcClass2_0 = 4,
};

// The value is also the id of the status text in QFX_FAX_STRINGS_ENGLISH.
enum TFaxStatusCode : int32_t {
  scNone = 0,
  scInitModem = 1,
  scDialing = 2,
  scBusyWait = 3,
  scSendPageData = 4,
  scSendEOP = 5,
  scPageError = 6,
  scPageOK = 7,
  scConnecting = 8,
  scWaitingForCall = 20,
  scNoConnect = 21,
  scAnswering = 22,
  scIncomingFax = 23,
  scGetPageData = 24,
  scGetPageEnd = 25,
  scGetDocEnd = 26,
  scGetHangup = 27,
  scGotFHNG = 28,
  scSessionParams = 40,
  scGotRemoteID = 41,
  scUserAbort = 42,
  scFinished = 43,
};

// wParam of qfwFaxLog.
enum TFaxLogCode : uint8_t {
  lcTransmitStart = 1, // sending of one fax begins
  lcTransmitOK = 2,
  lcTransmitFail = 3,
  lcReceiveStart = 4, // a new received file was created
  lcReceiveOK = 5,
  lcReceiveSkip = 6, // the incoming fax was refused
  lcReceiveFail = 7,
};

// Engine to component. qfwFaxCancel goes the other way: the component calls the
// engine procedure itself with it (trigger handle 0, lParam PortHandle << 16).
inline constexpr platform::UINT qfwFaxCancel = 0x7EA0;
inline constexpr platform::UINT qfwFaxNext = 0x7EA1;   // reply: low byte 1 when a next fax was set
inline constexpr platform::UINT qfwFaxStatus = 0x7EA2; // wParam: 1 first notice, 2 last
inline constexpr platform::UINT qfwFaxLog = 0x7EA3;    // wParam: TFaxLogCode
inline constexpr platform::UINT qfwFaxName = 0x7EA4;   // the component calls SetFaxFileName
inline constexpr platform::UINT qfwFaxAccept = 0x7EA5; // reply: low byte 1 to accept
inline constexpr platform::UINT qfwFaxError = 0x7EA6;  // wParam: the negative code
inline constexpr platform::UINT qfwFaxFinish = 0x7EA7; // posted; wParam: LastError, low 16 bits

// Synchronous notices: the component's answer must come within this time.
inline constexpr platform::UINT kFaxNoticeTimeoutMs = 1000;
inline constexpr platform::UINT kFaxNoticeFlags = platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG;

// Options bits.
inline constexpr uint32_t foAbortNoConnect = 1;
inline constexpr uint32_t foExitOnError = 2;
inline constexpr uint32_t foSoftwareFlow = 8;

// The dispatcher's protocol slot that holds the engine record.
inline constexpr int kEngineSlot = 2;

// String limits of the session and modem records.
inline constexpr size_t kStationIDMax = 20;
inline constexpr size_t kPathMax = 255;
inline constexpr size_t kPhoneMax = 40;

struct TFaxModemData;

struct TFaxSessionData {
  int32_t StatusTimer = 0;    // timer trigger that paces status notices
  int32_t TimeoutTimer = 0;   // timer trigger for every time-out of the state machines
  int32_t OutFreeTrigger = 0; // status trigger: output buffer has a given number of bytes free
  int32_t OutUsedTrigger = 0; // status trigger: output buffer holds at most a given number
  int32_t ModemTrigger = 0;   // modem-status trigger; allocated and released, never armed
  int32_t StatusInterval = 1; // seconds between status notices
  platform::HWND HandlerWindow = 0;                 // the component's hidden window
  serial::TQfxBaseDispatcher *Dispatcher = nullptr; // the port; set before a session starts
  serial::TTriggerHandlerProc EngineProc = nullptr; // the state machine's trigger procedure
  bool Sending = false;                             // a sender's session (else a receiver's)
  bool SendingCover = false;                        // the sender is transmitting the cover page
  bool SessionActive = false;   // preparation succeeded; cleared when the triggers go
  uint32_t MaxDialAttempts = 1; // dial attempts per fax; 0: unlimited
  uint32_t DialAttempt = 0;     // attempts made for the current fax
  int32_t RetryWait = 0;        // ticks before a redial
  uint32_t Options = 0;         // foAbortNoConnect, foExitOnError, foSoftwareFlow
  int32_t StatusCode = scNone;  // TFaxStatusCode; the components read its low word
  int32_t LastError = 0;        // last error of the session; carried by qfwFaxFinish
  int32_t CurrentPage = 0;      // page in transfer, from 1
  int32_t PageCount = 0;        // pages of the document file being sent
  int32_t CoverPages = 0;       // 1 when a cover page is sent
  int32_t PageBytes = 0;        // bytes of the current page sent or received so far
  int32_t PageLength = 0;       // image data length of the current page (sender)
  TFaxClass FaxClass = fcUnknown;
  std::string StationID;      // own station identifier, at most 20
  std::string RemoteID;       // remote's TSI or CSI, 20 bytes as received
  std::string DestinationDir; // folder for received files
  std::string FaxFileExt = "QFF";
  std::string FaxFile;         // document being sent, or file being received into
  std::string CoverFile;       // cover page (QFF or text) of the fax being sent
  std::string PhoneNumber;     // number to dial, at most 40
  std::string HeaderTitle;     // $S
  std::string HeaderRecipient; // $R
  std::string HeaderSender;    // $F
  uint8_t SavedFileMode = 0;   // file-open mode saved while the sender opens a QFF file
  bool TempFileJoined = false; // the fax file is a temporary join (owned by the send component)
  bool ProcRegistered = false; // EngineProc is registered with the dispatcher
  bool RemoteEnded = false;    // the far end ended the call (DCN, its carrier gone for good)
  // What a state machine knows of the error it reports next; FaxSendError takes it.
  std::string NextErrorCause;
  // What the engine knew of the cause of the last error it reported, and that
  // error's code; read by the components while the engine may report the next.
  mutable std::mutex CauseLock;
  std::string ErrorCause;
  int32_t ErrorCauseCode = 0;
};

// The start of a sender's or receiver's record: the state machines' records
// derive from it, so every operation here takes it.
struct TFaxEngineData {
  TFaxSessionData *Session = nullptr;
  TFaxModemData *Modem = nullptr;
};

// Runs blocking modem commands before a session; sets Session->LastError on failure.
using TFaxPrepareProc = void (*)(TFaxEngineData &fax);

// --- Life of the record ---
int NewFaxSession(TFaxEngineData &fax, std::string_view stationID,
                  serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow);
int FreeFaxSession(TFaxEngineData &fax);

// Station IDs go inside modem commands: printable ASCII without '"', at most 20.
bool IsValidStationID(std::string_view id);
// Dial strings: the dial characters pass, blanks and "-().' are dropped;
// anything else, or more than 40 characters left, is ecBadArgument.
int CleanDialString(std::string_view text, std::string &dial);

// ecBadArgument for a phone number CleanDialString refuses; nothing changes then.
int SetNextFax(TFaxEngineData &fax, std::string_view phone, std::string_view faxFile,
               std::string_view coverFile);
int SetFaxFileName(TFaxEngineData &fax, std::string_view name);

// --- Notices to the component ---
void FaxSendStatus(TFaxEngineData &fax, bool first, bool last);
uint8_t FaxAskNextFax(TFaxEngineData &fax);
void FaxSendLog(TFaxEngineData &fax, TFaxLogCode code);
void FaxAskFileName(TFaxEngineData &fax);
uint8_t FaxAskAccept(TFaxEngineData &fax, std::string_view remoteID);
// Sets LastError, with the cause the engine knows of it (the port's failure,
// the disk, the far end), and notifies the component.
void FaxSendError(TFaxEngineData &fax, int32_t code);
// The cause reported with code when it is the session's last error, else "".
std::string FaxErrorCause(const TFaxEngineData &fax, int32_t code);
// The text of an error code (ErrorCodeText) followed by its cause, when known.
std::string ErrorTextWithCause(int32_t code, const std::string &cause);
// StopFaxTriggers, then posts qfwFaxFinish.
void FaxSessionFinish(TFaxEngineData &fax);
void StopFaxTriggers(TFaxEngineData &fax);

// Starts a session on the caller's thread. The session's LastError when it
// has already ended (its finish is posted, nothing stays registered), else 0:
// the finish of a session that goes on carries its error.
int StartFaxSession(TFaxEngineData &fax, TFaxPrepareProc prepare,
                    serial::TTriggerHandlerProc engineProc);

// Tests: allocation n (1 to 5, in the order of a session start) fails; 0: none.
void FailTriggerAllocationForTest(int n);

// --- For the state machines ---
// The engine record of a pass (lParam of a trigger or the first call), from the
// port's protocol slot; null when the port is gone.
TFaxEngineData *FindFaxEngine(int32_t lParam);
// The engine record a message is for, with a session on a live port, and the
// trigger handle the pass sees (0 for plain input); null when the message is
// not one of the session's own triggers.
TFaxEngineData *SessionPassTarget(uint32_t msg, uint32_t &handle, int32_t lParam);
// One dispatch-log entry for an executed state when the port's log is on.
void LogFaxState(TFaxEngineData &fax, int state);

// What the components' status properties read.
void GetFaxProgress(TFaxEngineData &fax, int32_t &pages, int32_t &page, int32_t &bytes,
                    int32_t &pageLen);
std::string GetRemoteID(const TFaxEngineData &fax);

} // namespace faxengine
