// The sender's states, from dialling to the last page's confirmation, for
// Class 1 and Class 2/2.0, and the trigger procedure that runs them.
#include "faxengine/fax_sender_states.h"

#include <string>
#include <utility>

#include "faxengine/class1_frames.h"
#include "faxengine/engine_pass.h"
#include "faxengine/modem_wait.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "runtime/string_resource.h"

namespace faxengine {

std::string SendStateName(int state) {
  if (state < tfNone || state > tfDone)
    return {};
  return runtime::ErrorStrings().Text(kSendStateTextBase + uint32_t(state));
}

void PrepareFaxSender(TFaxEngineData &engine) {
  // The session layer hands over the start of the sender's record.
  auto &fax = static_cast<TFaxSenderData &>(engine);
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  m.ResChar = ' ';
  if (int rc = MakeTextConverter(fax); rc != 0) {
    FaxSendError(fax, rc);
    return;
  }
  m.QffHeader = {};
  fax.State = tfGetEntry;
  s.StatusCode = scInitModem;
  s.LastError = 0;
  FaxSendStatus(fax, true, false);
  s.PageBytes = 0;
  s.CurrentPage = 1;
  s.PageLength = 0;
  s.RemoteID.clear();
  s.FaxFile.clear();
  s.CoverFile.clear();
  s.PhoneNumber.clear();
  s.CoverPages = 0;
  s.DialAttempt = 0;

  serial::TQfxBaseDispatcher *d = s.Dispatcher;
  if (!d) {
    FaxSendError(fax, runtime::errc::ecCommNotOpen);
    return;
  }
  d->SetBaudOnly(kSwitchBaud);
  d->SetDTR(true);
  d->SetRTS(true);

  if (s.FaxClass == fcUnknown)
    s.FaxClass = fcDetect;
  if (s.FaxClass == fcDetect && SetFaxClassDetect(fax, fcDetect) == fcUnknown) {
    FaxSendError(fax, runtime::errc::ecBadModemResponse);
    return;
  }
  if (!m.ModemReady) {
    if ((!m.UserInit.empty() && !ModemCommandWait(fax, m.UserInit)) ||
        !ModemCommandWait(fax, m.DefaultInit)) {
      FaxSendError(fax, runtime::errc::ecBadModemResponse);
      return;
    }
    m.ModemReady = true;
  }
  if (s.FaxClass == fcClass2 || s.FaxClass == fcClass2_0)
    BuildClassCommands(fax, s.FaxClass == fcClass2_0);
  SwitchModemBaud(fax, true);
  if (s.FaxClass == fcClass1)
    QueryClass1Speeds(fax, true);
  s.SessionActive = true;
}

} // namespace faxengine

// ---------------------------------------------------------------------------
// The state machine.

namespace faxengine {

std::atomic<bool> AskingNextFax = false;

namespace {

using namespace runtime::errc;

constexpr uint32_t kExchangePauseMs = 200;
constexpr uint32_t kPostPagePauseMs = 500;
// T.30 leaves 75 ms between a frame and the high-speed carrier after it, so
// the receiver has its modem listening when the training begins; the command's
// own pause of 40 ms is part of it.
constexpr uint32_t kCarrierAfterFrameMs = 35;
constexpr int32_t kCancelAnswerTicks = 27; // about 1.5 s
constexpr int32_t kXonWaitTicks = 18;
constexpr int32_t kPostPageAnswerTicks = 54;
// Class 1 page data goes at the line's pace: output that does not drain for
// this long is a line gone silent. A pseudo-terminal takes its writes in
// bursts some seconds apart under load, so the wait leaves room for that.
constexpr int32_t kPageSilenceTicks = 182; // about 10 s
constexpr int32_t kHangupAnswerTicks = 26;
constexpr int32_t kFdtAnswerTicks = 546;
constexpr int32_t kNextPageTicks = 5;
constexpr uint16_t kOutFreeLevel = 4096;
constexpr uint16_t kPostPageTries = 5;
constexpr uint8_t XON = 0x11;
const char *const kSilentInPage = "the line went silent in page data";

enum TAfter { afLoop, afWhileInput, afStop };

TAfter AfterOf(int state) {
  switch (state) {
  case tfGetEntry:
  case tfInit:
  case tfDial:
  case tfSndPgeHdr:
  case tfOpenCover:
  case tfPrepPage:
  case tf1PrepEOP:
  case tf2SendEOP:
  case tf2SndNwPrm: // new parameters go out at once rather than at the next trigger
  case tf2NextPage:
  case tfClose:
  case tfCompleteOK:
  case tfAbort:
    return afLoop;
  case tfRetryWait:
  case tfWaitFrHead:
  case tfSendCover:
  case tfSendPage:
  case tfDrainPage:
  case tfDone:
  case tfNone:
    return afStop;
  default:
    return afWhileInput;
  }
}

bool WaitsForAnswer(int state) {
  return (state >= tf1Init1 && state <= tf2Init3) ||
         (state >= tf1Connect && state <= tf2GetParams) || state == tf1PageEnd ||
         (state >= tf1SendEOP && state <= tf1WaitHngp) ||
         (state >= tf2WaitFPTS && state <= tf2WaitPgOK) || state == tf20ChckPg;
}

// Class 1 states whose answer carries HDLC frames.
bool ReceivesFrames(const TFaxSenderData &fax) {
  return fax.Session->FaxClass == fcClass1 &&
         (fax.State == tf1Connect || fax.State == tf1WaitCFR || fax.State == tf1WaitMCF);
}

// Class 1 states of a call, from the first frame we send to the hang-up.
bool InClass1Call(const TFaxSenderData &fax) {
  int st = fax.State;
  return fax.Session->FaxClass == fcClass1 &&
         ((st >= tf1SendTSI && st <= tf1WaitPgCn) || (st >= tf1PageEnd && st <= tf1WaitHngp));
}

const char *PostPageName(uint8_t fcf) {
  switch (fcf) {
  case fcfMPS:
    return "MPS";
  case fcfEOM:
    return "EOM";
  default:
    return "EOP";
  }
}

struct TPass : TEnginePass {
  TFaxSenderData &fax;
  int answersOwed = 0; // a cancel: answers the modem still owes before the hang-up
};

void ArmOutFree(TPass &p) {
  if (p.s.OutFreeTrigger > 0)
    p.d.ArmStatusTrigger(p.s.OutFreeTrigger, kOutFreeLevel, true);
}

void ArmOutEmpty(TPass &p) {
  if (p.s.OutUsedTrigger > 0)
    p.d.ArmStatusTrigger(p.s.OutUsedTrigger, 0, true);
}

void SoftwareFlow(TPass &p, bool on) {
  if (!(p.s.Options & foSoftwareFlow))
    return;
  if (on)
    p.d.SoftwareFlowOn(p.d.OutQue * 3 / 4, p.d.OutQue / 4, serial::swfTransmit);
  else
    p.d.SoftwareFlowOff();
}

// A hang-up report of a Class 2 or 2.0 modem: its code, and the report kept
// as the cause of the failure it brings.
void TakeHangupReport(TPass &p) {
  p.m.HangupCode = uint16_t(HangupCodeValue(p.m));
  p.fax.HangupReport = p.m.Response;
}

std::string HangupCauseOf(const TFaxSenderData &fax) {
  return fax.HangupReport.empty() ? std::string() : HangupCause(fax.HangupReport);
}

// The modem answered the end of the page: it is on the line whole. Its bytes
// and time count from the page's first byte to this answer, not to the moment
// the port's buffer ran empty, while the modem still had the page's end to send.
void PageOnTheLine(TPass &p) {
  TFaxSenderData &fax = p.fax;
  if (fax.PageStartMs == 0)
    return;
  fax.PageDataBytes += fax.PageOutBytes;
  fax.PageDataMs += platform::Ticks().NowMs() - fax.PageStartMs;
  fax.PageStartMs = 0;
}

void ModemLeftTheCall(TPass &p, TResultCode code);

// The modem's lines while a page goes out. A lost line (NO CARRIER, ERROR,
// a hang-up report) ends the fax at once, not at the page time-out, and no
// more page data goes to a modem that is on-hook. Class 1 keeps the OK to the
// page's end for the post-page exchange. True when the fax failed.
bool LineLostInPage(TPass &p) {
  TFaxModemData &m = p.m;
  uint8_t b;
  while (p.d.ReadChar(b) == 0) {
    if (!CollectAnswer(m, b))
      continue;
    bool hangup = ResponseIsHangup(m);
    TResultCode code = ResultCodeOf(m.Response);
    if (hangup || code == rcNoCarrier || code == rcError) {
      if (hangup)
        TakeHangupReport(p);
      p.d.FlushOutput();
      DropPendingOut(p.fax);
      m.StatusPending = true;
      if (!hangup && p.s.FaxClass == fcClass1) {
        SoftwareFlow(p, false);
        ModemLeftTheCall(p, code);
        return true;
      }
      // A hang-up report means what it means in any other state.
      FailWithCause(p, hangup ? ecBadModemResponse : ecMidSessionFailure, HangupCauseOf(p.fax));
      return true;
    }
    if (code == rcOK && p.fax.PageEndQueued && p.s.FaxClass == fcClass1) {
      p.fax.PageEndAnswered = true;
      PageOnTheLine(p);
    }
    m.Response.clear();
  }
  return false;
}

void ReleaseFiles(TFaxSenderData &fax) {
  CloseQffFile(fax);
  CloseCoverReader(fax);
  DropPendingOut(fax);
}

// The failure of a fax given up with the line up, reported now.
void ReportGivingUp(TPass &p, int32_t code, const std::string &cause) {
  p.s.NextErrorCause = cause;
  FaxSendError(p.fax, code);
  p.fax.GivingUp = true;
  p.m.StatusPending = true;
}

// The modem is in command mode: DCN goes next.
void SendDcnNext(TPass &p) {
  runtime::SpinWaitMs(kExchangePauseMs);
  SendFTH3(p.fax);
  ArmTimeout(p, p.m.ResponseTimeout);
  p.fax.State = tf1SendDCN;
}

// Class 1 with the line up: the error is reported now, and the remote is
// told with DCN before the hang-up (T.30 phase E). inFrameSend: the modem
// already takes an HDLC frame (its CONNECT to "AT+FTH=3" came).
void GiveUp(TPass &p, int32_t code, bool inFrameSend, const std::string &cause = {}) {
  ReportGivingUp(p, code, cause);
  if (inFrameSend) {
    ArmTimeout(p, p.m.ResponseTimeout);
    SendSimpleFrame(p.fax, fcfDCN, true);
    PrepareResponse(p.fax);
    p.fax.State = tf1Hangup;
  } else {
    SendDcnNext(p);
  }
}

// After the last page's confirmation only the goodbye is left: when it fails
// the fax stays sent. A fax being given up goes on to its abort.
void EndAfterTheLastPage(TPass &p) {
  if (p.fax.GivingUp) {
    p.fax.State = tfAbort;
    return;
  }
  HangupSender(p.fax);
  p.fax.State = tfClose;
}

// The modem's NO CARRIER or ERROR in a Class 1 call: it has lost the line or
// refuses the exchange, so the fax ends now, not at a time-out; DCN is still
// tried, as the far end may listen.
void ModemLeftTheCall(TPass &p, TResultCode code) {
  if (p.fax.GivingUp || p.fax.State >= tf1SendDCN) {
    EndAfterTheLastPage(p);
    return;
  }
  if (code == rcNoCarrier)
    GiveUp(p, ecMidSessionFailure, false, "the modem lost the line (NO CARRIER)");
  else
    GiveUp(p, ecBadModemResponse, false, "the modem answered ERROR");
}

// Class 2 and 2.0: the modem ends the session with DCN.
void EndClass2Session(TPass &p) {
  p.d.WriteString(p.s.FaxClass == fcClass2_0 ? "AT+FKS\r" : "AT+FK\r");
}

// A failure while a page goes out, the line up: the error is reported now.
// The modem's page data ends (what still waits for it is dropped, then DLE
// ETX), and once it has answered, the remote is told (DCN; Class 2 and 2.0:
// the modem's session end) before the hang-up. A modem left in page data
// would take every later command for more of the page.
void FailInPageData(TPass &p, int32_t code, const std::string &cause = {}) {
  TFaxSenderData &fax = p.fax;
  // A port that failed takes nothing more.
  if (!p.d.DeviceFaultText().empty()) {
    Fail(p, code);
    return;
  }
  ReportGivingUp(p, code, cause);
  SoftwareFlow(p, false);
  if (p.s.FaxClass == fcClass1 && fax.PageEndAnswered) {
    SendDcnNext(p);
    return;
  }
  p.d.FlushOutput();
  DropPendingOut(fax);
  p.d.WriteString(std::string{char(DLE), char(ETX)});
  PrepareResponse(fax);
  ArmTimeout(p, p.s.FaxClass == fcClass1 ? kPostPageAnswerTicks : p.m.PageTimeout);
  fax.State = p.s.FaxClass == fcClass1 ? tf1PageEnd : tf2WaitFPTS;
}

// The wait while page data goes out. In Class 1 it is looked at every few
// seconds: output that drained meanwhile is a line still there.
void ArmPageWait(TPass &p) {
  if (p.s.FaxClass != fcClass1) {
    ArmTimeout(p, p.m.PageTimeout);
    return;
  }
  p.fax.PageOutLevel = p.d.OutBufferUsed();
  ArmTimeout(p, kPageSilenceTicks);
}

// The page wait ran out. Class 1 page data that stopped draining is a line
// gone silent.
void PageWaitExpired(TPass &p) {
  if (p.s.FaxClass != fcClass1) {
    FailInPageData(p, ecFatalTimeout);
    return;
  }
  uint32_t used = p.d.OutBufferUsed();
  if (used == 0 || used < p.fax.PageOutLevel) {
    ArmPageWait(p);
    return;
  }
  FailInPageData(p, ecFatalTimeout, kSilentInPage);
}

// An error while DCN goes out after a failure: the failure stands, the
// session aborts without another report.
void FailUnlessGivingUp(TPass &p, int32_t code, const std::string &cause = {}) {
  if (p.fax.GivingUp)
    p.fax.State = tfAbort;
  else
    FailWithCause(p, code, cause);
}

// The page the remote refused goes again: its file position, page header and
// resolution come back; a cover page starts again from its beginning.
int ReloadSentPage(TPass &p) {
  TFaxSenderData &fax = p.fax;
  p.s.PageBytes = 0;
  DropPendingOut(fax);
  if (fax.SentCover) {
    p.s.CoverFile = fax.SentCoverFile;
    p.s.SendingCover = true;
    CloseCoverReader(fax);
    p.m.PrevResChar = p.m.ResChar;
    p.m.ResChar = fax.SentResChar;
    p.m.MorePages = MorePages(fax);
    return 0;
  }
  p.s.CurrentPage = fax.SentPage;
  if (int rc = SeekQffPage(fax, p.s.CurrentPage); rc != 0)
    return rc;
  if (int rc = ReadCurrentPageHeader(fax); rc != 0)
    return rc;
  p.m.MorePages = MorePages(fax);
  return 0;
}

// "BUSY" or "ANSWER" after dialling.
void BusyRule(TPass &p) {
  TFaxSessionData &s = p.s;
  bool class1State = p.fax.State == tf1Connect;
  ++s.DialAttempt;
  if (s.MaxDialAttempts == 0 || s.DialAttempt < s.MaxDialAttempts) {
    s.StatusCode = scBusyWait;
    p.m.StatusPending = true;
    ArmTimeout(p, s.RetryWait);
    p.fax.State = tfRetryWait;
    return;
  }
  FaxSendStatus(p.fax, false, false);
  if (s.Options & foAbortNoConnect) {
    Fail(p, ecNumberBusy);
    if (!class1State)
      p.m.StatusPending = true;
    return;
  }
  // The fax is given up and the next one taken; the line was never up.
  ReleaseFiles(p.fax);
  FaxSendError(p.fax, ecNumberBusy);
  FaxSendLog(p.fax, lcTransmitFail);
  p.fax.State = tfGetEntry;
  if (class1State)
    s.StatusCode = scInitModem;
}

// The outcome of dialling that is not a connection; true when handled.
bool DialOutcome(TPass &p) {
  const std::string &r = p.m.Response;
  TResultCode code = ResultCodeOf(r);
  if (code == rcBusy || code == rcNoAnswer) {
    BusyRule(p);
    return true;
  }
  if (code == rcVoice || StartsWith(r, "VCON")) {
    Fail(p, ecVoiceAnswer);
    return true;
  }
  if (code == rcNoDialtone) {
    Fail(p, ecNoDialTone);
    return true;
  }
  return false;
}

// The time-out rule of the states that wait for an answer.
void TimeoutRule(TPass &p) {
  switch (p.fax.State) {
  case tf1Connect:
  case tf2Connect:
    Fail(p, ecRemoteNoAnswer);
    break;
  case tf1WaitMCF:
    // Any byte ends the modem's frame reception.
    p.d.WriteChar(' ');
    p.fax.State = tf1PrepEOP;
    break;
  case tf1WaitCFR:
    // The far end said nothing to the DCS and its training; it may still listen.
    p.d.WriteChar(' ');
    GiveUp(p, ecFatalTimeout, false, "no answer to DCS");
    break;
  case tf1SendDCN:
  case tf1Hangup:
  case tf1WaitHngp:
    EndAfterTheLastPage(p);
    break;
  default:
    FailUnlessGivingUp(p, ecFatalTimeout);
    break;
  }
}

// A frame received in a Class 1 state: its effects on the session; false when
// the pass must stop scanning (an error or a new state).
bool TakeFrame(TPass &p) {
  bool negative = false, final = false;
  int rc = ParseFrame(p.fax, negative, final);
  if (rc == ecCancelRequested) {
    // DCN: the far end ended the call.
    p.s.RemoteEnded = true;
    Fail(p, rc);
    return false;
  }
  if (rc == ecFaxIncompatible) {
    GiveUp(p, rc, false, IncompatibleCause(p.fax));
    return false;
  }
  if (!negative)
    return true;
  if ((p.m.LastFCF & 0xFE) == fcfRTN) {
    if (++p.fax.PageRetries > p.fax.MaxPageRetries) {
      GiveUp(p, ecMidSessionFailure, false);
      return false;
    }
    if (int e = ReloadSentPage(p); e != 0) {
      GiveUp(p, e, false);
      return false;
    }
  }
  if (!LowerSpeed(p.m)) {
    GiveUp(p, ecTrainingFailed, false);
    return false;
  }
  SendFTH3(p.fax);
  p.fax.State = tf1TSIRespns;
  return false;
}

// Reads waiting bytes until an answer is complete; false when none is.
bool ScanResponse(TPass &p) {
  TFaxModemData &m = p.m;
  TAnswerRead read = ReadAnswer(p, ReceivesFrames(p.fax), [&p] { return TakeFrame(p); });
  if (read == arNone || read == arFrame)
    return read == arFrame;
  if (read == arBadFrame) {
    m.LastFCF = 0;
    m.Response = m.HdlcLine;
  }
  // A complete answer line.
  int st = p.fax.State;
  TResultCode code = ResultCodeOf(m.Response);
  // The ERROR after a damaged frame is the frame's, not the modem's.
  if (InClass1Call(p.fax) && (code == rcNoCarrier || (code == rcError && read == arLine))) {
    ModemLeftTheCall(p, code);
  } else if (code == rcError && st != tf1SendEOP && st != tf1WaitEOP && st != tf1WaitMCF &&
             st != tf20ChckPg) {
    FailUnlessGivingUp(p, ecBadModemResponse);
  } else if (ResponseIsHangup(m) && st != tf2WaitFET && st != tf20ChckPg) {
    TakeHangupReport(p);
    FailUnlessGivingUp(p, ecBadModemResponse, HangupCauseOf(p.fax));
  }
  return true;
}

void Rearm(TPass &p) { PrepareResponse(p.fax); }

void SendCommand(TPass &p, const std::string &command) { SendModemCommand(p.fax, command); }

// --- The handlers ---

void GetEntry(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxSessionData &s = p.s;
  AskingNextFax = true;
  // A number the component's dial check refused leaves the number empty.
  s.PhoneNumber.clear();
  s.FaxFile.clear();
  s.CoverFile.clear();
  if (FaxAskNextFax(fax) == 0) {
    fax.State = tfCompleteOK;
    return;
  }
  FaxSendLog(fax, lcTransmitStart);
  s.DialAttempt = 0;
  s.PageCount = 0;
  s.CoverPages = 0;
  fax.PageRetries = 0;
  p.m.HangupCode = 0;
  fax.HangupReport.clear();
  s.PageBytes = 0;
  s.PageLength = 0;
  s.SendingCover = false;
  p.m.CoverIsQff = false;
  s.CurrentPage = 1;
  s.RemoteID.clear();
  DropPendingOut(fax);
  fax.GivingUp = false;
  s.RemoteEnded = false;
  fax.PagesSent = 0;
  fax.PageDataBytes = 0;
  fax.PageDataMs = 0;
  fax.PageStartMs = 0;
  if (s.PhoneNumber.empty()) {
    Fail(p, ecBadArgument);
    return;
  }
  if (!s.FaxFile.empty()) {
    // The whole file is checked before anything is dialled: a page found cut
    // while it goes out would fail a call already made.
    int rc = OpenQffFile(fax, s.FaxFile);
    if (rc == 0)
      rc = CheckQffPages(fax.OpenFileName);
    if (rc != 0) {
      FailWithCause(p, rc, fax.OpenFileName);
      return;
    }
    s.PageCount = int32_t(p.m.QffHeader.PageCount);
  } else if (s.CoverFile.empty()) {
    Fail(p, ecNoFileName);
    return;
  }
  SoftwareFlow(p, false);
  fax.State = tfInit;
}

void Init(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  for (char &c : s.StationID)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  if (!s.CoverFile.empty()) {
    s.CoverPages = 1;
    s.SendingCover = true;
    DecideCoverIsQff(fax);
  }
  if (!s.FaxFile.empty()) {
    int rc = SeekQffPage(fax, 1);
    if (rc == 0)
      rc = ReadCurrentPageHeader(fax);
    if (rc != 0) {
      Fail(p, rc);
      return;
    }
  } else {
    m.ResChar = '0';
  }
  // A QFF cover is the first page on the line: the call opens at its
  // resolution and width, and the document's own follow when it starts.
  if (m.CoverIsQff) {
    int rc = CheckQffPages(s.CoverFile);
    if (rc == 0)
      rc = ReadCoverPageHeader(fax);
    if (rc != 0) {
      FailWithCause(p, rc, s.CoverFile);
      return;
    }
  }
  s.StatusCode = scInitModem;
  m.StatusPending = true;
  // The answer to the last fax's hang-up may still wait unread (the ring is
  // not filled during a pass): it must not pass for the answer to this one.
  p.d.FlushInput();
  if (s.FaxClass == fcClass1) {
    SendCommand(p, "AT+FCLASS=1");
    fax.State = tf1Init1;
  } else {
    SendCommand(p, m.ClassCommands[ccClass]);
    fax.State = tf2Init1;
  }
}

// States 3 to 8: each OK leads to the next command.
void InitAnswer(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxModemData &m = p.m;
  if (!ResponseIsOK(m)) {
    Fail(p, ecModemInitFailed);
    return;
  }
  bool c20 = p.s.FaxClass == fcClass2_0;
  switch (fax.State) {
  case tf1Init1:
  case tf2Init3:
    fax.State = tfDial;
    break;
  case tf2Init1:
    SendCommand(p, m.ClassCommands[ccLocalID] + "=\"" + p.s.StationID + "\"");
    fax.State = c20 ? tf2Init1A : tf2Init2;
    break;
  case tf2Init1A:
    SendCommand(p, "AT+FLO=2");
    fax.State = tf2Init1B;
    break;
  case tf2Init1B:
    SendCommand(p, "AT+FNR=1,1,1,0");
    fax.State = tf2Init2;
    break;
  case tf2Init2: {
    bool wide = (m.PageHeader.Flags & faximage::pfWide) != 0;
    std::string cmd = m.ClassCommands[ccSessionParams] + "=" + m.ResChar + "," + BpsCode(m) + "," +
                      (wide ? "1" : "0") + ",2,0," + m.ECMChar + ",0,0";
    SendCommand(p, cmd);
    fax.State = tf2Init3;
    break;
  }
  default:
    break;
  }
}

void Dial(TPass &p) {
  TFaxModemData &m = p.m;
  SendCommand(p, std::string(m.ToneDial ? "ATDT" : "ATDP") + m.DialPrefix + p.s.PhoneNumber);
  ArmTimeout(p, m.DialTimeout);
  p.s.StatusCode = scDialing;
  m.StatusPending = true;
  p.fax.State = p.s.FaxClass == fcClass1 ? tf1Connect : tf2Connect;
}

void Class1Connect(TPass &p) {
  TFaxModemData &m = p.m;
  if (ResponseIsOK(m)) {
    if (m.FinalFrame) {
      runtime::SpinWaitMs(kExchangePauseMs);
      SendFTH3(p.fax);
      m.FinalFrame = false;
      p.fax.State = tf1SendTSI;
    } else {
      SendFRH3(p.fax);
    }
    return;
  }
  if (DialOutcome(p))
    return;
  if (ResponseIsNoCarrier(m)) {
    Fail(p, ecConnectFailed);
    return;
  }
  Rearm(p);
}

void Class1Exchange(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxModemData &m = p.m;
  bool ok = ResponseIsOK(m);
  bool connect = ResponseIsConnect(m);
  switch (fax.State) {
  case tf1SendTSI:
    if (connect) {
      SendTSI(fax);
      Rearm(p);
      fax.State = tf1TSIRespns;
      return;
    }
    break;
  case tf1TSIRespns:
    if (connect) {
      // Every DCS announces the page that follows: one the remote cannot take
      // (a later page, or a page sent again after RTN) ends the fax here.
      if (!PageFitsRemote(fax)) {
        GiveUp(p, ecFaxIncompatible, true, IncompatibleCause(fax));
        return;
      }
      SendDisDcs(fax, false);
      Rearm(p);
      fax.State = tf1DCSRspns;
      return;
    }
    break;
  case tf1DCSRspns:
    if (ok) {
      runtime::SpinWaitMs(kCarrierAfterFrameMs);
      SendFrameCommand(fax, "AT+FTM=" + m.ModCode);
      fax.State = tf1TrainStrt;
      return;
    }
    break;
  case tf1TrainStrt:
    if (connect) {
      SoftwareFlow(p, true);
      SendTCF(fax);
      Rearm(p);
      fax.State = tf1TrainFnsh;
      return;
    }
    break;
  case tf1TrainFnsh:
    if (ok) {
      SoftwareFlow(p, false);
      runtime::SpinWaitMs(kExchangePauseMs);
      SendFRH3(fax);
      m.GotCFR = false;
      fax.State = tf1WaitCFR;
    }
    return; // anything else: the answer stays
  case tf1WaitCFR:
    if (ok) {
      if (!m.FinalFrame) {
        SendFRH3(fax);
        return;
      }
      runtime::SpinWaitMs(kExchangePauseMs);
      if (m.GotCFR) {
        SendFrameCommand(fax, std::string("AT+FTM=") + PageDataCode(m));
        m.FinalFrame = false;
        fax.State = tf1WaitPgCn;
      } else {
        SendFTH3(fax);
        fax.State = tf1TSIRespns;
      }
      return;
    }
    break;
  case tf1WaitPgCn:
    if (connect) {
      ArmTimeout(p, kXonWaitTicks);
      fax.State = tfWaitXon;
      return;
    }
    break;
  default:
    break;
  }
  Rearm(p);
}

void Class2Connect(TPass &p) {
  TFaxModemData &m = p.m;
  if (IsReport(m, ccConnectReport)) {
    ArmTimeout(p, m.ResponseTimeout);
    m.Response.clear();
    p.fax.State = tf2GetParams;
    return;
  }
  if (DialOutcome(p))
    return;
  Rearm(p);
}

void Class2Params(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxModemData &m = p.m;
  TFaxSessionData &s = p.s;
  if (IsReport(m, ccRemoteCaps)) {
    DecodeClass2Params(m, TrimResponse(m.Response));
    if (!PageFitsRemote(fax)) {
      EndClass2Session(p);
      FailWithCause(p, ecFaxIncompatible, IncompatibleCause(fax));
      return;
    }
    s.StatusCode = scSessionParams;
    m.StatusPending = true;
  } else if (IsReport(m, ccCalledIDReport)) {
    s.RemoteID = CleanRemoteID(TrimResponse(m.Response)).substr(0, kStationIDMax);
    s.StatusCode = scGotRemoteID;
    m.StatusPending = true;
  } else if (IsReport(m, ccSessionReport)) {
    // What the remote can take stays as its capabilities said, whatever this page uses.
    bool remoteFine = m.RemoteFine, remoteWide = m.RemoteWide;
    DecodeClass2Params(m, TrimResponse(m.Response));
    m.RemoteFine = remoteFine;
    m.RemoteWide = remoteWide;
    s.StatusCode = scSessionParams;
    m.StatusPending = true;
  } else if (ResponseIsOK(m)) {
    SendCommand(p, "AT+FDT");
    ArmTimeout(p, kFdtAnswerTicks);
    runtime::TickTimerStart(m.ReplyTimer, kFdtAnswerTicks);
    return;
  } else if (ResponseIsConnect(m)) {
    if (s.FaxClass == fcClass2_0) {
      ArmOutFree(p);
      ArmTimeout(p, m.PageTimeout);
      fax.State = tfWaitFrHead;
    } else {
      ArmTimeout(p, kXonWaitTicks);
      fax.State = tfWaitXon;
    }
    return;
  }
  Rearm(p);
}

// The XON may have come with the CONNECT before it: every byte waiting is
// looked at (the state runs on while input waits).
void WaitXon(TPass &p) {
  bool go = p.h == uint32_t(p.s.TimeoutTimer);
  uint8_t b;
  while (p.h == 0 && !go && p.d.ReadChar(b) == 0)
    go = b == XON;
  if (!go)
    return;
  ArmOutFree(p);
  ArmTimeout(p, p.m.PageTimeout);
  p.fax.State = tfWaitFrHead;
}

void WaitFrameHead(TPass &p) {
  if (p.h == uint32_t(p.s.TimeoutTimer)) {
    FailInPageData(p, ecFatalTimeout);
    return;
  }
  if (p.h != uint32_t(p.s.OutFreeTrigger))
    return;
  p.s.StatusCode = scSendPageData;
  SoftwareFlow(p, true);
  p.fax.PageStartMs = platform::Ticks().NowMs();
  p.fax.PageOutBytes = 0;
  p.fax.State = tfSndPgeHdr;
}

void PageHeader(TPass &p) {
  if (int rc = SendPageLeadIn(p.fax); rc != 0) {
    FailInPageData(p, rc);
    return;
  }
  p.fax.State = p.s.CoverFile.empty() ? tfPrepPage : tfOpenCover;
}

void OpenCover(TPass &p) {
  p.s.PageBytes = 0;
  if (int rc = OpenCoverPage(p.fax); rc != 0) {
    FailInPageData(p, rc, PageCause(p.fax));
    return;
  }
  if (p.m.CoverIsQff) {
    p.fax.State = tfPrepPage;
    return;
  }
  p.fax.PageEndQueued = false;
  p.fax.PageEndAnswered = false;
  ArmPageWait(p);
  ArmOutFree(p);
  p.s.StatusCode = scSendPageData;
  runtime::TickTimerStart(p.fax.PageStatusDue, runtime::SecsToTicks(3 * p.s.StatusInterval));
  p.fax.State = tfSendCover;
}

void PrepPage(TPass &p) {
  p.s.PageBytes = 0;
  p.s.PageLength = int32_t(p.m.PageHeader.DataLength);
  p.m.StatusPending = true;
  p.fax.PageEndQueued = false;
  p.fax.PageEndAnswered = false;
  ArmPageWait(p);
  ArmOutFree(p);
  runtime::TickTimerStart(p.fax.PageStatusDue, runtime::SecsToTicks(3 * p.s.StatusInterval));
  p.fax.State = tfSendPage;
}

// While page data is written the status timer may starve: a notice at the
// latest 3 intervals after the page began, then every 2.
void PageStatus(TPass &p) {
  if (!runtime::TickTimerExpired(p.fax.PageStatusDue))
    return;
  p.m.StatusPending = false;
  FaxSendStatus(p.fax, false, false);
  int32_t interval = runtime::SecsToTicks(p.s.StatusInterval);
  if (p.s.StatusTimer > 0)
    p.d.ArmTimerTrigger(p.s.StatusTimer, interval, true);
  runtime::TickTimerStart(p.fax.PageStatusDue, 2 * interval);
}

// States 25 and 27: one pass of page data when the output buffer has room.
void SendPageData(TPass &p, bool text) {
  TFaxSenderData &fax = p.fax;
  if (p.h == uint32_t(p.s.TimeoutTimer)) {
    PageWaitExpired(p);
    return;
  }
  if (p.h == 0) {
    LineLostInPage(p);
    return;
  }
  if (p.h != uint32_t(p.s.OutFreeTrigger))
    return;
  bool flushed = false;
  int rc = FlushPendingOut(fax, flushed);
  if (rc == 0 && flushed && !fax.PageEndQueued) {
    bool done = false;
    rc = text ? SendTextCoverPass(fax, done) : SendStoredPagePass(fax, done);
    if (rc == 0 && done) {
      fax.PageEndQueued = true;
      if (p.s.FaxClass == fcClass1) {
        const uint8_t end[2] = {DLE, ETX};
        rc = SendPageBytes(fax, end, sizeof end);
      }
      p.s.StatusCode = scSendPageData;
    }
    if (rc == 0)
      rc = FlushPendingOut(fax, flushed);
  }
  if (rc != 0) {
    FailInPageData(p, rc, PageCause(fax));
    return;
  }
  if (!text)
    PageStatus(p);
  ArmPageWait(p);
  if (fax.PageEndQueued && fax.PendingOut.empty()) {
    ArmOutEmpty(p);
    fax.State = tfDrainPage;
  } else {
    ArmOutFree(p);
  }
}

// The message that ends the page just sent: EOP after the last page, EOM
// before a page that needs new parameters, else MPS.
uint8_t PostPageMessage(const TPass &p) {
  if (!p.m.MorePages)
    return fcfEOP;
  // Class 1 also negotiates every page again when asked to.
  const bool renegotiate =
      PageFormatChanged(p.fax) || (p.s.FaxClass == fcClass1 && !p.fax.SkipPageRenegotiation);
  return renegotiate ? fcfEOM : fcfMPS;
}

// The modem's OK to the end of a Class 1 page: the post-page exchange starts.
void Class1PageEndOK(TPass &p) {
  p.m.Tries = 0;
  p.fax.PostPageFCF = PostPageMessage(p);
  p.s.StatusCode = scSendEOP;
  p.fax.State = tf1PrepEOP;
}

void DrainPage(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  if (p.h == uint32_t(s.TimeoutTimer)) {
    PageWaitExpired(p);
    return;
  }
  if (p.h == 0) {
    // In Class 1 the page end went with the data: a fast modem's answer to it
    // may come before the output-empty notice.
    LineLostInPage(p);
    return;
  }
  if (p.h != uint32_t(s.OutUsedTrigger))
    return;
  SoftwareFlow(p, false);
  fax.SentCover = s.SendingCover;
  fax.SentPage = s.CurrentPage;
  fax.SentResChar = m.ResChar;
  fax.SentCoverFile = s.CoverFile;
  if (MorePages(fax))
    if (int rc = NextPage(fax); rc != 0) {
      FailInPageData(p, rc, PageCause(fax));
      return;
    }
  if (s.FaxClass == fcClass2) {
    p.d.WriteString(std::string{char(DLE), char(ETX)});
  } else if (s.FaxClass == fcClass2_0) {
    char end = !m.MorePages ? '.' : PageFormatChanged(fax) ? ';' : ',';
    p.d.WriteString(std::string{char(DLE), end});
  }
  m.StatusPending = true;
  s.StatusCode = scSendPageData;
  // The modem confirms the page's end once it has sent what it holds.
  if (s.FaxClass == fcClass1)
    ArmTimeout(p, m.PageTimeout);
  fax.State = s.FaxClass == fcClass1 ? tf1PageEnd : tf2SendEOP;
  if (fax.PageEndAnswered)
    Class1PageEndOK(p);
}

void Class1PostPage(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxModemData &m = p.m;
  switch (fax.State) {
  case tf1PageEnd:
    if (ResponseIsOK(m) && fax.GivingUp) {
      SendDcnNext(p);
      return;
    }
    if (ResponseIsOK(m)) {
      PageOnTheLine(p);
      Class1PageEndOK(p);
      return;
    }
    break;
  case tf1SendEOP:
    if (ResponseIsConnect(m)) {
      // A page of another resolution or width needs a new DCS, which only EOM allows.
      fax.PostPageFCF = PostPageMessage(p);
      SendSimpleFrame(fax, fax.PostPageFCF, true);
      Rearm(p);
      fax.State = tf1WaitMPS;
      return;
    }
    break;
  case tf1WaitMPS:
    if (ResponseIsOK(m)) {
      runtime::SpinWaitMs(kExchangePauseMs);
      m.LastFCF = 0;
      m.FinalFrame = false;
      SendFRH3(fax);
      ArmTimeout(p, kPostPageAnswerTicks);
      fax.State = tf1WaitMCF;
      return;
    }
    break;
  case tf1SendDCN:
    if (ResponseIsConnect(m)) {
      SendSimpleFrame(fax, fcfDCN, true);
      Rearm(p);
      fax.State = tf1Hangup;
      return;
    }
    break;
  case tf1Hangup:
    if (ResponseIsOK(m)) {
      SendCommand(p, "ATH");
      ArmTimeout(p, kHangupAnswerTicks);
      fax.State = tf1WaitHngp;
      return;
    }
    break;
  case tf1WaitHngp:
    if (ResponseIsOK(m)) {
      fax.State = fax.GivingUp ? tfAbort : tfClose;
      return;
    }
    break;
  default:
    break;
  }
  Rearm(p);
}

void PrepEOP(TPass &p) {
  if (++p.m.Tries > kPostPageTries) {
    GiveUp(p, ecFatalTimeout, false,
           std::string("no answer to ") + PostPageName(p.fax.PostPageFCF));
    return;
  }
  runtime::SpinWaitMs(kPostPagePauseMs);
  SendFTH3(p.fax);
  p.fax.State = tf1SendEOP;
}

void WaitMCF(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxModemData &m = p.m;
  if (ResultCodeOf(m.Response) == rcError) {
    fax.State = tf1PrepEOP;
    return;
  }
  if (!ResponseIsOK(m)) {
    Rearm(p);
    return;
  }
  if (!m.FinalFrame) {
    SendFRH3(fax);
    return;
  }
  uint8_t fcf = m.LastFCF & 0xFE;
  if (fcf == fcfMCF || fcf == fcfRTP)
    ++fax.PagesSent;
  if (fcf == fcfMCF) {
    p.s.StatusCode = scPageOK;
    m.StatusPending = true;
    if (!m.MorePages) {
      SendFTH3(fax);
      fax.State = tf1SendDCN;
    } else if (fax.PostPageFCF == fcfMPS) {
      // The next page follows at once, on the page-data modulation.
      runtime::SpinWaitMs(kCarrierAfterFrameMs);
      SendFrameCommand(fax, std::string("AT+FTM=") + PageDataCode(m));
      fax.State = tf1WaitPgCn;
    } else {
      // After EOM the receiver starts phase B again with its DIS.
      SendFRH3(fax);
      fax.State = tf1Connect;
    }
    return;
  }
  if (fcf == fcfRTP) {
    SendFTH3(fax);
    fax.State = m.MorePages ? tf1TSIRespns : tf1SendDCN;
    return;
  }
  SendFRH3(fax);
}

void Class2PageEnd(TPass &p) {
  TFaxSenderData &fax = p.fax;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  switch (fax.State) {
  case tf2WaitFPTS:
    if (fax.GivingUp) {
      // The page data ended after a failure: the modem ends the session.
      EndClass2Session(p);
      fax.State = tfAbort;
    } else if (ResponseIsOK(m)) {
      PageOnTheLine(p);
      SendCommand(p, !m.MorePages ? "AT+FET=2" : PageFormatChanged(fax) ? "AT+FET=1" : "AT+FET=0");
      ArmTimeout(p, m.PageTimeout);
      fax.State = tf2WaitFET;
    } else {
      Fail(p, ecMidSessionFailure);
    }
    return;
  case tf2WaitFET:
    if (ResponseIsOK(m)) {
      fax.State = PageFormatChanged(fax) && m.MorePages ? tf2SndNwPrm : tf2NextPage;
    } else if (ResponseIsHangup(m)) {
      TakeHangupReport(p);
      Rearm(p);
    } else if (IsReport(m, ccPageStatusReport)) {
      std::string status = TrimResponse(m.Response);
      char c = status.empty() ? ' ' : status[0];
      m.StatusPending = true;
      if (c == '1' || c == '3') {
        ++fax.PagesSent;
        s.StatusCode = scPageOK;
        Rearm(p);
      } else if (c == '2') {
        s.StatusCode = scPageError;
        Rearm(p);
        fax.State = tf2WaitPgOK;
      } else if (c == '4' || c == '5') {
        FailWithCause(p, ecCancelRequested, HangupCauseOf(fax));
      } else {
        FailWithCause(p, ecPageEndFailure, HangupCauseOf(fax));
      }
    } else {
      m.StatusPending = true;
      FailWithCause(p, ecPageEndFailure, HangupCauseOf(fax));
    }
    return;
  case tf2WaitPgOK:
    if (ResponseIsOK(m)) {
      if (++fax.PageRetries > fax.MaxPageRetries) {
        EndClass2Session(p);
        m.StatusPending = true;
        Fail(p, ecMidSessionFailure);
        return;
      }
      SendCommand(p, "AT+FDT");
      if (int rc = ReloadSentPage(p); rc != 0) {
        Fail(p, rc);
        return;
      }
      fax.State = tf2GetParams;
    } else if (ResultCodeOf(m.Response) == rcNone && s.FaxClass == fcClass2_0) {
      // The page status a 2.0 modem gives to "AT+FPS?": information only.
      Rearm(p);
    } else {
      m.StatusPending = true;
      Fail(p, ecMidSessionFailure);
    }
    return;
  case tf20ChckPg:
    if (ResponseIsOK(m) && m.HangupCode != 0) {
      // The modem reported the call gone before its OK: the page was never confirmed.
      m.StatusPending = true;
      FailWithCause(p, ecMidSessionFailure, HangupCauseOf(fax));
    } else if (ResponseIsOK(m)) {
      PageOnTheLine(p);
      ++fax.PagesSent;
      s.StatusCode = scPageOK;
      m.StatusPending = true;
      fax.State = PageFormatChanged(fax) && m.MorePages ? tf2SndNwPrm : tf2NextPage;
    } else if (ResultCodeOf(m.Response) == rcError) {
      PageOnTheLine(p);
      SendCommand(p, "AT+FPS?");
      s.StatusCode = scPageError;
      m.StatusPending = true;
      fax.State = tf2WaitPgOK;
    } else if (ResponseIsHangup(m)) {
      TakeHangupReport(p);
      Rearm(p);
    } else if (IsReport(m, ccPageStatusReport)) {
      Rearm(p);
    } else {
      m.StatusPending = true;
      FailWithCause(p, ecPageEndFailure, HangupCauseOf(fax));
    }
    return;
  default:
    return;
  }
}

void Close(TPass &p) {
  TFaxSenderData &fax = p.fax;
  ReleaseFiles(fax);
  fax.PageRetries = 0;
  p.s.SendingCover = false;
  p.s.StatusCode = scFinished;
  p.m.StatusPending = true;
  FaxSendLog(fax, lcTransmitOK);
  SwitchModemBaud(fax, false);
  fax.State = tfGetEntry;
}

// The last act on the record: the component may free it once the finish is posted.
void EndSession(TPass &p) {
  p.m.ModemReady = false;
  p.fax.State = tfDone;
  p.ended = true;
  FaxSessionFinish(p.fax);
}

void CompleteOK(TPass &p) {
  FaxSendStatus(p.fax, false, true);
  EndSession(p);
}

void Abort(TPass &p) {
  TFaxSenderData &fax = p.fax;
  ReleaseFiles(fax);
  FaxSendLog(fax, lcTransmitFail);
  // A port that went away has no modem to hang up, nor one for the next fax.
  const bool lost = p.d.PortLost();
  if (!lost) {
    if (p.cancelled)
      HangupSenderAfterCancel(fax, p.answersOwed);
    else
      HangupSender(fax);
  }
  SwitchModemBaud(fax, false);
  if ((p.s.Options & (foExitOnError | foAbortNoConnect)) || p.cancelled || lost) {
    if (!lost)
      p.s.StatusCode = scUserAbort;
    FaxSendStatus(fax, false, true);
    EndSession(p);
  } else {
    fax.State = tfGetEntry;
  }
}

// Where a cancel finds the modem.
enum TCancelMode {
  cmIdle,      // in command mode, owing nothing
  cmAnswer,    // in command mode, owing the answer to a command
  cmOtherMode, // in (or about to enter) data, frames, a reception or a dial
  cmPageData,  // taking page data
};

TCancelMode CancelModeOf(const TFaxSenderData &fax, int state) {
  switch (state) {
  case tfWaitXon:
  case tfWaitFrHead:
  case tfSndPgeHdr:
  case tfOpenCover:
  case tfSendCover:
  case tfPrepPage:
  case tfSendPage:
  case tfDrainPage:
  case tf1PageEnd:
    return fax.Session->FaxClass == fcClass1 && fax.PageEndAnswered ? cmIdle : cmPageData;
  case tf1Connect:
  case tf1SendTSI:
  case tf1TSIRespns:
  case tf1TrainStrt:
  case tf1WaitCFR:
  case tf1WaitPgCn:
  case tf1SendEOP:
  case tf1WaitMCF:
  case tf1SendDCN:
  case tf2Connect:
  case tf2GetParams:
    return cmOtherMode;
  default:
    return WaitsForAnswer(state) ? cmAnswer : cmIdle;
  }
}

// A cancel leaves the modem in command mode, whatever mode it is in or about
// to enter (its CONNECT to "AT+FTM", "AT+FTH" or "AT+FDT" may still be on its
// way): DLE ETX ends page data (what is still queued of a page is dropped
// first), training and frames, and stops a reception or a dial; a modem in
// command mode takes it for nothing. A CONNECT after it means the modem
// entered its data mode only then, so the data is ended once more. The modem
// answers once it has sent what it already held; only then does it take the
// hang-up that follows as a command. Past the wait the answer is still owed:
// the hang-up reads it.
void EndModemModeForCancel(TPass &p, int state) {
  TCancelMode mode = CancelModeOf(p.fax, state);
  if (mode == cmIdle)
    return;
  if (mode == cmPageData) {
    p.d.FlushOutput();
    DropPendingOut(p.fax);
  }
  const std::string end{char(DLE), char(ETX)};
  bool endAgain = mode != cmAnswer;
  if (endAgain)
    p.d.WriteString(end);
  TBusyScope busy(p.d);
  runtime::TickTimerStart(p.m.ReplyTimer, kCancelAnswerTicks);
  std::string line;
  p.answersOwed = 1;
  while (ReadAnswerLine(p.fax, line)) {
    TResultCode code = ResultCodeOf(line);
    if (code == rcConnect && endAgain) {
      p.d.WriteString(end);
      endAgain = false;
    } else if (code == rcOK || code == rcError || code == rcNoCarrier) {
      p.answersOwed = 0;
      break;
    }
  }
}

void RunHandler(TPass &p) {
  TFaxSenderData &fax = p.fax;
  bool answer = p.h == 0;
  switch (fax.State) {
  case tfGetEntry:
    GetEntry(p);
    break;
  case tfInit:
    Init(p);
    break;
  case tf1Init1:
  case tf2Init1:
  case tf2Init1A:
  case tf2Init1B:
  case tf2Init2:
  case tf2Init3:
    if (answer)
      InitAnswer(p);
    break;
  case tfDial:
    Dial(p);
    break;
  case tfRetryWait:
    fax.State = tfDial;
    break;
  case tf1Connect:
    if (answer)
      Class1Connect(p);
    break;
  case tf1SendTSI:
  case tf1TSIRespns:
  case tf1DCSRspns:
  case tf1TrainStrt:
  case tf1TrainFnsh:
  case tf1WaitCFR:
  case tf1WaitPgCn:
    if (answer)
      Class1Exchange(p);
    break;
  case tf2Connect:
    if (answer)
      Class2Connect(p);
    break;
  case tf2GetParams:
    if (answer)
      Class2Params(p);
    break;
  case tfWaitXon:
    WaitXon(p);
    break;
  case tfWaitFrHead:
    WaitFrameHead(p);
    break;
  case tfSndPgeHdr:
    PageHeader(p);
    break;
  case tfOpenCover:
    OpenCover(p);
    break;
  case tfSendCover:
    SendPageData(p, true);
    break;
  case tfPrepPage:
    PrepPage(p);
    break;
  case tfSendPage:
    SendPageData(p, false);
    break;
  case tfDrainPage:
    DrainPage(p);
    break;
  case tf1PageEnd:
  case tf1SendEOP:
  case tf1WaitMPS:
  case tf1SendDCN:
  case tf1Hangup:
  case tf1WaitHngp:
    if (answer)
      Class1PostPage(p);
    break;
  case tf1PrepEOP:
    PrepEOP(p);
    break;
  case tf1WaitMCF:
    if (answer)
      WaitMCF(p);
    break;
  case tf2SendEOP:
    p.m.Response.clear();
    ArmTimeout(p, p.m.PageTimeout);
    p.fax.PostPageFCF = PostPageMessage(p);
    p.s.StatusCode = scSendEOP;
    p.m.StatusPending = true;
    fax.State = p.s.FaxClass == fcClass2 ? tf2WaitFPTS : tf20ChckPg;
    break;
  case tf2WaitFPTS:
  case tf2WaitFET:
  case tf2WaitPgOK:
  case tf20ChckPg:
    if (answer)
      Class2PageEnd(p);
    break;
  case tf2SndNwPrm:
    if (p.m.MorePages) {
      if (!PageFitsRemote(fax)) {
        EndClass2Session(p);
        FailWithCause(p, ecFaxIncompatible, IncompatibleCause(fax));
        break;
      }
      bool wide = (p.m.PageHeader.Flags & faximage::pfWide) != 0;
      SendCommand(p, p.m.ClassCommands[ccSessionParams] + "=" + p.m.ResChar + "," + BpsCode(p.m) +
                         "," + (wide ? "1" : "0"));
      fax.State = tf2GetParams;
    } else {
      fax.State = tfClose;
    }
    break;
  case tf2NextPage:
    if (p.m.MorePages) {
      // The dispatcher thread owns no windows, so there is nothing to pump.
      runtime::WaitTicks(kNextPageTicks, false);
      SendCommand(p, "AT+FDT");
      fax.State = tf2GetParams;
    } else {
      fax.State = tfClose;
    }
    break;
  case tfClose:
    Close(p);
    break;
  case tfCompleteOK:
    CompleteOK(p);
    break;
  case tfAbort:
    Abort(p);
    break;
  default:
    break;
  }
}

} // namespace

void FaxSenderProc(uint32_t msg, uint32_t handle, int32_t lParam) {
  TFaxEngineData *engine = SessionPassTarget(msg, handle, lParam);
  if (!engine)
    return;
  auto &fax = static_cast<TFaxSenderData &>(*engine);
  TFaxSessionData &s = *fax.Session;
  if (fax.State == tfAbort || fax.State == tfDone || fax.State == tfNone)
    return;
  if (fax.State == tfGetEntry && AskingNextFax)
    return;
  TPass p{{fax, fax.State, tfAbort, s, *fax.Modem, *s.Dispatcher, handle, msg == qfwFaxCancel},
          fax};
  const bool lost = PortLostPass(p);
  bool cancel = p.cancelled && !lost;
  for (;;) {
    LogFaxState(fax, fax.State);
    bool statusOnly = false;
    bool run = true;
    if (cancel) {
      cancel = false;
      // The session is ending before the modem is read: a second cancel
      // meanwhile (the reads pump messages) finds nothing left to do.
      int state = fax.State;
      CancelPass(p);
      EndModemModeForCancel(p, state);
    } else {
      statusOnly = StatusStep(p);
      if (!statusOnly && WaitsForAnswer(fax.State)) {
        if (p.h == 0) {
          int before = fax.State;
          if (!ScanResponse(p))
            return;
          // The scanner itself may have moved on (an error, a lower speed).
          run = fax.State == before;
        } else if (int32_t(p.h) == s.TimeoutTimer) {
          TimeoutRule(p);
          p.h = 0;
        }
      }
    }
    if (!statusOnly && run)
      RunHandler(p);
    AskingNextFax = false;
    if (p.ended)
      return;
    TAfter after = AfterOf(fax.State);
    if (after == afStop || (after == afWhileInput && !p.d.HasInput()))
      return;
    p.h = 0;
  }
}

} // namespace faxengine
