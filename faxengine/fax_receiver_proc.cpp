// The receiver's trigger procedure: every state handler from waiting for a
// call to the hang-up, in Class 1 (frames, training check, page data by
// modulation) and Class 2 / 2.0 (the modem's reports).
#include <algorithm>

#include "faxengine/class1_frames.h"
#include "faxengine/engine_pass.h"
#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "serial/error_codes.h"
#include "serial/tick_timer.h"

namespace faxengine {

namespace {

using namespace serial::errc;

constexpr uint32_t kExchangePauseMs = 200;
constexpr uint32_t kCarrierPauseMs = 20;
constexpr int32_t kFrameAnswerTicks = 54;
constexpr uint16_t kFrameRetries = 5;
constexpr uint32_t kFlowFull = 6144;
constexpr uint32_t kFlowResume = 2048;
constexpr uint8_t DC2 = 0x12;
const char *const kSilentAfterPage = "the line went silent after the page data";

struct TPass : TEnginePass {
  TFaxReceiverData &rec;
  bool hold = false; // another receiver is answering: the pass ends here
  // The cancel came while the modem was set up or waited for a call: it is
  // on-hook in command mode, no call to leave.
  bool idleCancel = false;
};

void TimeoutOff(TPass &p) {
  if (p.s.TimeoutTimer > 0)
    p.d.ArmTimerTrigger(p.s.TimeoutTimer, 0, false);
}

void Rearm(TPass &p) {
  PrepareResponse(p.rec);
  // Waiting for a call has no time limit.
  if (p.rec.State == rfWaiting)
    TimeoutOff(p);
}

void Command(TPass &p, const std::string &command) { SendModemCommand(p.rec, command); }

void ReceiveFlow(TPass &p, bool on) {
  if (!(p.s.Options & foSoftwareFlow))
    return;
  if (on)
    p.d.SoftwareFlowOn(kFlowFull, kFlowResume, serial::swfReceive);
  else
    p.d.SoftwareFlowOff();
}

void Pending(TPass &p, int32_t status) {
  p.s.StatusCode = status;
  p.m.StatusPending = true;
}

// The first status notice of a display cycle.
void FirstStatus(TPass &p) {
  if (p.rec.FirstStatusSent)
    return;
  p.rec.FirstStatusSent = true;
  FaxSendStatus(p.rec, true, false);
}

// The last status notice of a display cycle, when one is due.
void LastStatus(TPass &p) {
  if ((p.rec.FirstStatusSent && !p.rec.ConstantStatus) || p.cancelled || p.d.PortLost()) {
    FaxSendStatus(p.rec, false, true);
    p.rec.FirstStatusSent = false;
  }
}

// Class 1 states whose answer carries HDLC frames.
bool ReceivesFrames(const TPass &p) {
  uint8_t st = p.rec.State;
  return p.s.FaxClass == fcClass1 && (st == rf1CollFrms || st == rf1WaitEOP || st == rf1WaitDCN);
}

// Class 1 from the answer to the hang-up of a call.
bool InClass1Call(const TPass &p) {
  uint8_t st = p.rec.State;
  return p.s.FaxClass == fcClass1 && st >= rf1SendCSI && st <= rf1WtHngp;
}

// Class 1 after a page, until the post-page message begins.
bool WaitsForPostPage(const TPass &p) {
  uint8_t st = p.rec.State;
  return p.s.FaxClass == fcClass1 && (st == rf1FinPage || st == rf1WaitEOP) &&
         p.m.HdlcState == hsWaitConnect;
}

// The post-page message begins within T.30's T2 of the page's end: what else
// the modem says meanwhile does not restart the wait.
void HoldPostPageDeadline(TPass &p) {
  if (WaitsForPostPage(p))
    ArmTimeout(p, std::max<int32_t>(1, serial::TickTimerRemaining(p.rec.PostPageDeadline)));
}

// In those states an OK after a frame that is not the last of its message
// asks for the next frame; true when it did.
bool NextFrameAsked(TPass &p) {
  if (!ReceivesFrames(p) || !ResponseIsOK(p.m) || p.m.FinalFrame)
    return false;
  SendFRH3(p.rec);
  return true;
}

// One more try at collecting frames; false when the tries are used up (the
// call fails).
bool FrameRetryLeft(TPass &p) {
  if (++p.m.Tries <= kFrameRetries)
    return true;
  Fail(p, ecFatalTimeout);
  return false;
}

// The frame collection starts again: the remote repeats what we missed.
void CollectFramesAgain(TPass &p) {
  if (!FrameRetryLeft(p))
    return;
  SendFRH3(p.rec);
  p.rec.State = rf1CollFrms;
}

// A frame in Response: its effects; false when the state changed.
bool TakeFrame(TPass &p) {
  bool negative = false, final = false;
  p.s.RemoteEnded = false;
  int rc = ParseFrame(p.rec, negative, final);
  if (rc == ecCancelRequested) {
    if (p.rec.State == rf1WaitDCN) {
      p.s.LastError = 0;
      return true;
    }
    // A DCN before the end of the document: the sender hung up or cancelled.
    p.s.RemoteEnded = true;
    Fail(p, rc);
    return false;
  }
  if (negative) {
    serial::SpinWaitMs(kExchangePauseMs);
    SendFRH3(p.rec);
    p.rec.State = rf1CollFrms;
    return false;
  }
  return true;
}

// What an answer line tells of the sender (a frame, TakeFrame): its carrier
// shows it still there; no carrier where its frames or page were due, gone.
void NoteSender(TPass &p, TAnswerRead read) {
  uint8_t st = p.rec.State;
  bool listening = p.s.FaxClass == fcClass1 && (st == rf1CollFrms || st == rf1WaitEOP ||
                                                st == rf1WtPgCnnct || st == rf1StrtTrn);
  if (!listening || read != arLine)
    return;
  if (ResponseIsConnect(p.m))
    p.s.RemoteEnded = false;
  else if (ResponseIsNoCarrier(p.m))
    p.s.RemoteEnded = true;
}

// Reads waiting bytes until an answer is complete; false when none is.
bool ScanResponse(TPass &p) {
  TFaxModemData &m = p.m;
  TAnswerRead read = ReadAnswer(p, ReceivesFrames(p), [&p] { return TakeFrame(p); });
  NoteSender(p, read);
  // A frame shows the sender there: a repeated post-page message gets its own T2.
  if (read == arFrame || read == arBadFrame)
    serial::TickTimerStart(p.rec.PostPageDeadline, kFrameDataTicks);
  if (read == arNone || read == arFrame)
    return read == arFrame;
  if (read == arBadFrame) {
    // A damaged frame: collected again, the remote repeats it.
    m.LastFCF = 0;
    m.FinalFrame = false;
    m.Response = "OK";
    return true;
  }
  uint8_t st = p.rec.State;
  if (read == arLine && InClass1Call(p) && ResultCodeOf(m.Response) == rcRing) {
    // The modem rings for the next call: it is on hook, the call it was in is over.
    if (st >= rf1WaitDCN) {
      p.rec.State = rfComplete;
    } else {
      p.s.RemoteEnded = true;
      Fail(p, ecFatalTimeout);
    }
  } else if (StartsWith(m.Response, "+FCERROR") && (st == rf1StrtTrn || st == rf1WtPgCnnct)) {
    // V.21 frames came instead of the high-speed carrier.
    CollectFramesAgain(p);
  } else if (m.Response.find("ERROR") != std::string::npos && st != rf2GtPgRslt) {
    Fail(p, ecBadModemResponse);
  } else if (ResponseIsHangup(m) && st != rf2GetFHNG) {
    m.HangupCode = uint16_t(HangupCodeValue(m));
    Fail(p, ecMidSessionFailure);
  }
  return true;
}

// The time-out rule of the states that wait for an answer.
void TimeoutRule(TPass &p) {
  int32_t error = 0;
  uint8_t next = StateAfterTimeout(p.rec.State, p.m.Tries, error);
  if (error != 0 && WaitsForPostPage(p) && !p.s.RemoteEnded) {
    FailWithCause(p, error, kSilentAfterPage);
    return;
  }
  if (error != 0) {
    Fail(p, error);
    return;
  }
  p.rec.State = next;
}

// A new file for the document: asked of the component, logged.
bool StartReceiveFile(TPass &p) {
  if (!CreateReceiveFile(p.rec)) {
    Fail(p, p.s.LastError);
    return false;
  }
  FaxSendLog(p.rec, lcReceiveStart);
  p.rec.FileState = rfsAppend;
  return true;
}

// Asks the component whether to take the call; a refusal (after the modem's
// refusal command, if any) hangs up. True when refused.
bool CallRefused(TPass &p, const char *refusal) {
  if (FaxAskAccept(p.rec, p.s.RemoteID) != 0)
    return false;
  if (refusal)
    p.d.WriteString(refusal);
  FaxSendError(p.rec, ecFileRejected);
  HangupReceiver(p.rec);
  p.m.StatusPending = true;
  FaxSendLog(p.rec, lcReceiveSkip);
  p.rec.State = rfAbort;
  return true;
}

// An accepted call's document gets a file, unless it goes on in the open one;
// false when the file failed (the call with it).
bool OpenDocument(TPass &p) {
  if (p.rec.FileState != rfsNewFile)
    return true;
  if (!StartReceiveFile(p))
    return false;
  p.s.CurrentPage = 0;
  return true;
}

// A received document is complete: reported, and the next one gets a new file.
void DocumentDone(TPass &p) {
  CloseReceiveFile(p.rec);
  FaxSendLog(p.rec, lcReceiveOK);
  p.s.FaxFile.clear();
}

// --- The handlers ---

void Init(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  m.RxCount = 0;
  rec.LastByte = kNoLastByte;
  m.Response.clear();
  rec.FileState = rfsNewFile;
  s.CurrentPage = 0;
  m.RingCount = 0;
  s.PageBytes = 0;
  s.RemoteID.clear();
  s.PhoneNumber.clear();
  s.FaxFile.clear();
  rec.GotEOM = false;
  if (rec.ConstantStatus && !rec.FirstStatusSent) {
    rec.FirstStatusSent = true;
    FaxSendStatus(rec, true, false);
  }
  if (s.Options & foSoftwareFlow)
    p.d.SoftwareFlowOff();
  p.d.SetDTR(true);
  p.d.SetRTS(true);
  if (s.FaxClass == fcClass1) {
    Command(p, "AT+FCLASS=1");
    rec.State = rf1Init1;
  } else {
    Command(p, m.ClassCommands[ccClass]);
    rec.State = rf2Init1;
  }
  ArmTimeout(p, m.ResponseTimeout);
}

// States 2 to 7: each OK leads to the next command.
void InitAnswer(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxModemData &m = p.m;
  // A call may ring while the modem is set up: it rings again once we wait.
  if (ResultCodeOf(m.Response) == rcRing) {
    PrepareResponse(rec);
    return;
  }
  if (!ResponseIsOK(m)) {
    Fail(p, ecModemInitFailed);
    return;
  }
  switch (rec.State) {
  case rf1Init1:
  case rf2Init3:
    if (rec.State == rf1Init1)
      SwitchModemBaud(rec, true);
    TimeoutOff(p);
    p.s.StatusCode = scWaitingForCall;
    m.Response.clear();
    rec.State = rfWaiting;
    break;
  case rf2Init1:
    SwitchModemBaud(rec, true);
    Command(p,
            m.ClassCommands[ccCapabilities] + "=1," + BpsCode(m) + ",0,2,0," + m.ECMChar + ",0,0");
    rec.State = p.s.FaxClass == fcClass2_0 ? rf2Init1A : rf2Init3;
    break;
  case rf2Init1A:
    Command(p, "AT+FLO=2");
    rec.State = rf2Init1B;
    break;
  case rf2Init1B:
    Command(p, "AT+FNR=1,1,1,0");
    rec.State = rf2Init3;
    break;
  default:
    break;
  }
}

void Waiting(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxModemData &m = p.m;
  TResultCode code = ResultCodeOf(m.Response);
  if (code == rcRing) {
    if (++m.RingCount >= m.AnswerOnRing) {
      rec.FileState = rfsNewFile;
      FirstStatus(p);
      ArmTimeout(p, m.ResponseTimeout);
      rec.State = rfAnswer;
      return;
    }
  } else if (StartsWith(m.Response, "NO C")) {
    Pending(p, scNoConnect);
  } else if (code == rcConnect) {
    Fail(p, ecDataCall);
    return;
  } else if (code == rcVoice || StartsWith(m.Response, "VCON")) {
    Fail(p, ecVoiceAnswer);
    return;
  }
  Rearm(p);
}

void Answer(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxModemData &m = p.m;
  bool expected = false;
  if (!AnsweringCall.compare_exchange_strong(expected, true)) {
    p.hold = true;
    return;
  }
  FirstStatus(p);
  Command(p, "ATA");
  ArmTimeout(p, m.DialTimeout);
  serial::TickTimerStart(m.ReplyTimer, m.DialTimeout);
  Pending(p, scAnswering);
  m.Tries = 0;
  m.HangupCode = 0;
  p.s.RemoteEnded = false;
  AnsweringCall = false;
  rec.State = p.s.FaxClass == fcClass1 ? rf1SendCSI : rf2ValCnnct;
}

// Class 1 from the answer to the confirmation of the training.
void Class1Exchange(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxModemData &m = p.m;
  bool ok = ResponseIsOK(m);
  bool connect = ResponseIsConnect(m);
  switch (rec.State) {
  case rf1SendCSI:
    if (connect) {
      SendCSI(rec);
      Rearm(p);
      rec.State = rf1SendDIS;
      return;
    }
    break;
  case rf1SendDIS:
    if (connect) {
      SendDisDcs(rec, true);
      Rearm(p);
      return;
    }
    if (ok) {
      serial::SpinWaitMs(kExchangePauseMs);
      serial::SpinWaitMs(kExchangePauseMs);
      SendFRH3(rec);
      ArmTimeout(p, kFrameAnswerTicks);
      rec.State = rf1CollFrms;
      return;
    }
    break;
  case rf1CollFrms:
    if (ok) {
      ReceiveFlow(p, true);
      SendFrameCommand(rec, "AT+FRM=" + m.ModCode);
      serial::TickTimerStart(m.ReplyTimer, m.ResponseTimeout);
      rec.State = rf1StrtTrn;
      return;
    }
    break;
  case rf1StrtTrn:
    if (connect) {
      p.s.PageBytes = 0;
      m.TCFNonZero = 0;
      m.TCFZeroRun = m.TCFLongestRun = 0;
      rec.LastByte = kNoLastByte;
      serial::TickTimerStart(m.ReplyTimer, m.ResponseTimeout);
      // A trigger comes when the training time is up, even with no data.
      ArmTimeout(p, m.ResponseTimeout + 1);
      rec.State = rf1CollTrn;
      return;
    }
    break;
  case rf1Retrain:
    if (connect) {
      SendSimpleFrame(rec, fcfFTT, true);
      if (m.ModCode == "24") {
        Fail(p, ecTrainingFailed);
        return;
      }
      Rearm(p);
      return;
    }
    if (ok) {
      SendFRH3(rec);
      rec.State = rf1CollFrms;
      return;
    }
    break;
  case rf1FinTrn:
    if (ResponseIsNoCarrier(m)) {
      ReceiveFlow(p, false);
      serial::SpinWaitMs(kCarrierPauseMs);
      SendFTH3(rec);
      rec.State = rf1SendCFR;
      return;
    }
    break;
  case rf1SendCFR:
    if (connect) {
      ReceiveFlow(p, true);
      SendSimpleFrame(rec, fcfCFR, true);
      Rearm(p);
      return;
    }
    if (ok) {
      m.Tries = 0;
      SendFrameCommand(rec, std::string("AT+FRM=") + PageDataCode(m));
      rec.State = rf1WtPgCnnct;
      if (!CallRefused(p, nullptr))
        OpenDocument(p);
      return;
    }
    break;
  case rf1WtPgCnnct:
    if (connect) {
      Pending(p, scSessionParams);
      rec.State = rfStartPage;
      return;
    }
    break;
  default:
    break;
  }
  Rearm(p);
}

void CollectTraining(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  switch (ReadTrainingData(rec)) {
  case tsMore:
    return;
  case tsGood:
    Rearm(p);
    rec.State = rf1FinTrn;
    return;
  case tsBad:
    SendFTH3(rec);
    rec.State = rf1Retrain;
    return;
  case tsTimeout:
    Fail(p, ecFatalTimeout);
    return;
  }
}

void StartPage(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  // The document before this one (Class 2 "+FET:1") is complete; it is reported
  // before the count moves on, so its log names its own pages.
  if (rec.FileState == rfsNewFile && !s.FaxFile.empty())
    DocumentDone(p);
  ++s.CurrentPage;
  if (rec.FileState == rfsNewFile) {
    CloseReceiveFile(rec);
    if (!StartReceiveFile(p))
      return;
  }
  if (rec.FileState == rfsAppend) {
    // A page that started and never finished (the call went back to the
    // training) is cut off: the new page follows the complete ones.
    if (int rc = DropReceivedPage(rec); rc != 0) {
      Fail(p, rc);
      return;
    }
    s.CurrentPage = m.QffHeader.PageCount + 1;
    WritePageHeader(rec);
    if (s.LastError != 0) {
      Fail(p, s.LastError);
      return;
    }
  }
  m.RxCount = 0;
  rec.LastByte = kNoLastByte;
  ArmTimeout(p, m.ResponseTimeout);
  serial::TickTimerStart(rec.PageDeadline, PageDataBoundTicks(m));
  s.PageBytes = 0;
  if (s.FaxClass != fcClass1)
    p.d.WriteChar(char(DC2));
  Pending(p, scGetPageData);
  rec.State = rfGtPgDta;
}

void PageData(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  // The data stopped, or it goes on longer than any page.
  if ((p.h != 0 && int32_t(p.h) == p.s.TimeoutTimer) ||
      serial::TickTimerExpired(rec.PageDeadline)) {
    Fail(p, ecFatalTimeout);
    return;
  }
  if (!ReceivePageData(rec))
    return;
  if (p.s.LastError != 0) {
    // Reported already: a failed write or an oversized page.
    p.m.StatusPending = true;
    rec.State = rfAbort;
    return;
  }
  rec.LastByte = kNoLastByte;
  Pending(p, scGetPageData);
  Rearm(p);
  ReceiveFlow(p, false);
  serial::TickTimerStart(rec.PostPageDeadline, kFrameDataTicks);
  rec.State = p.s.FaxClass == fcClass1 ? rf1FinPage : rf2GtPgRslt;
}

// Class 1 after the page: the post-page message and our answer.
void Class1PostPage(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxModemData &m = p.m;
  bool ok = ResponseIsOK(m);
  switch (rec.State) {
  case rf1FinPage:
    if (ResponseIsNoCarrier(m)) {
      SendFRH3(rec);
      rec.State = rf1WaitEOP;
      return;
    }
    break;
  case rf1WaitEOP:
    if (ResponseIsNoCarrier(m)) {
      // Where the post-page message was due the sender is gone: the complete
      // pages are kept and the next call can come.
      Fail(p, ecFatalTimeout);
      return;
    }
    if (ok) {
      m.FinalFrame = false;
      uint8_t fcf = m.LastFCF & 0xFE;
      m.MorePages = fcf == (fcfMPS & 0xFE) || fcf == (fcfEOM & 0xFE);
      rec.GotEOM = fcf == (fcfEOM & 0xFE);
      Pending(p, scGetPageEnd);
      rec.State = rf1WritePage;
      return;
    }
    break;
  case rf1SendMCF:
    if (ResponseIsConnect(m)) {
      SendSimpleFrame(rec, fcfMCF, true);
      Rearm(p);
      return;
    }
    if (ok) {
      if (m.MorePages && rec.GotEOM) {
        // Phase B again, as at the start of the call; the same file goes on.
        serial::SpinWaitMs(kExchangePauseMs);
        SendFTH3(rec);
        m.Tries = 0;
        rec.State = rf1SendCSI;
      } else if (m.MorePages) {
        SendFrameCommand(rec, std::string("AT+FRM=") + PageDataCode(m));
        rec.FileState = rfsAppend;
        rec.State = rf1WtPgCnnct;
      } else {
        serial::SpinWaitMs(kExchangePauseMs);
        SendFRH3(rec);
        DocumentDone(p);
        Pending(p, scGetHangup);
        rec.State = rf1WaitDCN;
      }
      return;
    }
    break;
  case rf1WaitDCN:
    // The sender may hang up without its DCN.
    if (ok || ResponseIsNoCarrier(m)) {
      Command(p, "ATH");
      rec.State = rf1WtHngp;
      return;
    }
    break;
  case rf1WtHngp:
    if (ok) {
      Pending(p, scGotFHNG);
      rec.State = rfComplete;
      return;
    }
    break;
  default:
    break;
  }
  Rearm(p);
}

void WritePage(TPass &p) {
  if (int rc = FinishReceivedPage(p.rec); rc != 0) {
    Fail(p, rc);
    return;
  }
  SendFTH3(p.rec);
  Pending(p, scGetDocEnd);
  p.rec.State = rf1SendMCF;
}

// The answer to the Class 2 sender ID: accept or refuse.
void Class2SenderID(TPass &p) {
  TFaxSessionData &s = p.s;
  ArmTimeout(p, p.m.ResponseTimeout);
  s.RemoteID = CleanRemoteID(TrimResponse(p.m.Response)).substr(0, kStationIDMax);
  if (CallRefused(p, s.FaxClass == fcClass2_0 ? "AT+FKS\r" : "AT+FK\r"))
    return;
  Pending(p, scGotRemoteID);
  if (OpenDocument(p))
    Rearm(p);
}

void Class2Answer(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  TFaxSessionData &s = p.s;
  TFaxModemData &m = p.m;
  switch (rec.State) {
  case rf2ValCnnct:
    if (IsReport(m, ccConnectReport)) {
      ArmTimeout(p, m.ResponseTimeout);
      s.StatusCode = scIncomingFax;
      m.Response.clear();
      rec.State = rf2GtSndID;
      return;
    }
    break;
  case rf2GtSndID:
  case rf2GtCnnct:
    if (rec.State == rf2GtSndID && IsReport(m, ccSenderIDReport)) {
      Class2SenderID(p);
      return;
    }
    if (IsReport(m, ccSessionReport)) {
      ArmTimeout(p, m.ResponseTimeout);
      DecodeClass2Params(m, TrimResponse(m.Response));
      Pending(p, scSessionParams);
      m.Response.clear();
      return;
    }
    if (rec.State == rf2GtSndID && ResponseIsOK(m)) {
      Command(p, "AT+FDR");
      m.StatusPending = true;
      rec.State = rf2GtCnnct;
      return;
    }
    if (rec.State == rf2GtCnnct && ResponseIsConnect(m)) {
      ReceiveFlow(p, true);
      rec.State = rfStartPage;
      return;
    }
    break;
  case rf2GtPgRslt:
    if (IsReport(m, ccPageStatusReport)) {
      Pending(p, scGetPageEnd);
      std::string status = TrimResponse(m.Response);
      char c = status.empty() ? ' ' : status[0];
      int rc = c == '1' || c == '3' || c == '5' ? FinishReceivedPage(rec) : DropReceivedPage(rec);
      if (rc != 0) {
        Fail(p, rc);
        return;
      }
      break;
    }
    if (StartsWith(m.Response, "+FET")) {
      Pending(p, scGetDocEnd);
      std::string value = TrimResponse(m.Response);
      // 3 to 5 are the interrupt variants of 0 to 2.
      char c = value.empty() ? '0' : value[0];
      rec.FileState = (c == '1' || c == '4')   ? rfsNewFile
                      : (c == '2' || c == '5') ? rfsDocEnded
                                               : rfsAppend;
      break;
    }
    if (ResponseIsOK(m)) {
      Command(p, "AT+FDR");
      if (rec.FileState == rfsDocEnded) {
        DocumentDone(p);
        Pending(p, scGetHangup);
        rec.State = rf2GetFHNG;
      } else {
        rec.State = rf2GtCnnct;
      }
      return;
    }
    if (ResponseIsError(m)) {
      if (int rc = DropReceivedPage(rec); rc != 0) {
        Fail(p, rc);
        return;
      }
      Command(p, "AT+FDR");
      rec.State = rf2GtCnnct;
      return;
    }
    break;
  case rf2GetFHNG:
    if (ResponseIsHangup(m)) {
      m.HangupCode = uint16_t(HangupCodeValue(m));
      Pending(p, scGotFHNG);
    } else if (StartsWith(m.Response, "+FET")) {
      Pending(p, scGetHangup);
    } else if (ResponseIsOK(m)) {
      rec.State = rfComplete;
      return;
    }
    break;
  default:
    break;
  }
  Rearm(p);
}

// The last act on the record: the component may free it once the finish is posted.
void EndSession(TPass &p) {
  p.m.ModemReady = false;
  p.rec.State = rfDone;
  p.ended = true;
  FaxSessionFinish(p.rec);
}

void Complete(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  SwitchModemBaud(rec, false);
  if (rec.OneFax) {
    // The last status goes before the finish, so the finish comes last.
    LastStatus(p);
    EndSession(p);
    return;
  }
  if (!rec.ConstantStatus) {
    FaxSendStatus(rec, false, true);
    rec.FirstStatusSent = false;
  }
  rec.State = rfInit;
}

void Abort(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  AbortReceivedFile(rec);
  p.s.FaxFile.clear();
  // A port that went away has no modem to hang up, nor one for the next call.
  const bool lost = p.d.PortLost();
  if (!lost) {
    if (p.idleCancel)
      HangupWaitingReceiver(rec);
    else
      HangupReceiver(rec);
  }
  LastStatus(p);
  if ((p.s.Options & foExitOnError) || p.cancelled || lost) {
    EndSession(p);
    return;
  }
  rec.State = rfInit;
}

void RunHandler(TPass &p) {
  TFaxReceiverData &rec = p.rec;
  bool answer = p.h == 0;
  if (answer && NextFrameAsked(p))
    return;
  switch (rec.State) {
  case rfInit:
    Init(p);
    break;
  case rf1Init1:
  case rf2Init1:
  case rf2Init1A:
  case rf2Init1B:
  case rf2Init3:
    if (answer)
      InitAnswer(p);
    break;
  case rfWaiting:
    if (answer)
      Waiting(p);
    break;
  case rfAnswer:
    Answer(p);
    break;
  case rf1SendCSI:
  case rf1SendDIS:
  case rf1CollFrms:
  case rf1StrtTrn:
  case rf1Retrain:
  case rf1FinTrn:
  case rf1SendCFR:
  case rf1WtPgCnnct:
    if (answer)
      Class1Exchange(p);
    break;
  case rf1CollRtry1:
    if (!FrameRetryLeft(p))
      break;
    // Ends the modem's frame reception; the command's CR gets another.
    p.d.WriteString("AT\r\r");
    PrepareResponse(rec);
    rec.State = rf1CollRtry2;
    break;
  case rf1CollRtry2:
    SendFTH3(rec);
    rec.State = rf1SendCSI;
    break;
  case rf1CollTrn:
    CollectTraining(p);
    break;
  case rfStartPage:
    StartPage(p);
    break;
  case rfGtPgDta:
    PageData(p);
    break;
  case rf1FinPage:
  case rf1WaitEOP:
  case rf1SendMCF:
  case rf1WaitDCN:
  case rf1WtHngp:
    if (answer)
      Class1PostPage(p);
    break;
  case rf1WritePage:
    WritePage(p);
    break;
  case rf2ValCnnct:
  case rf2GtSndID:
  case rf2GtCnnct:
  case rf2GtPgRslt:
  case rf2GetFHNG:
    if (answer)
      Class2Answer(p);
    break;
  case rfComplete:
    Complete(p);
    break;
  case rfAbort:
    Abort(p);
    break;
  default:
    break;
  }
}

} // namespace

void FaxReceiverProc(uint32_t msg, uint32_t handle, int32_t lParam) {
  TFaxEngineData *engine = SessionPassTarget(msg, handle, lParam);
  if (!engine)
    return;
  auto &rec = static_cast<TFaxReceiverData &>(*engine);
  TFaxSessionData &s = *rec.Session;
  if (rec.State == rfAbort || rec.State == rfDone || rec.State == rfNone)
    return;
  TPass p{{rec, rec.State, rfAbort, s, *rec.Modem, *s.Dispatcher, handle, msg == qfwFaxCancel},
          rec};
  const bool lost = PortLostPass(p);
  bool cancel = p.cancelled && !lost;
  p.idleCancel = cancel && rec.State >= rfInit && rec.State <= rfWaiting;
  for (;;) {
    LogFaxState(rec, rec.State);
    bool run = true;
    uint8_t before = rec.State;
    if (cancel) {
      cancel = false;
      CancelPass(p);
    } else {
      if (StatusStep(p))
        return;
      if (WaitsForAnswer(rec.State)) {
        LogFaxState(rec, rec.State);
        if (p.h == 0) {
          if (!ScanResponse(p)) {
            HoldPostPageDeadline(p);
            return;
          }
          // The scanner itself may have moved on (an error, frames again).
          run = rec.State == before;
        } else if (int32_t(p.h) == s.TimeoutTimer) {
          TimeoutRule(p);
          p.h = 0;
        } else {
          return;
        }
      }
    }
    if (run)
      RunHandler(p);
    if (p.ended || p.hold)
      return;
    HoldPostPageDeadline(p);
    TPassAfter after = PassAfter(rec.State);
    // Training bytes that came with the CONNECT are read at once.
    bool trainingWaits = rec.State == rf1CollTrn && before != rf1CollTrn && p.d.HasInput();
    if (!trainingWaits && (after == paStop || (after == paWhileInput && !p.d.HasInput())))
      return;
    p.h = 0;
  }
}

} // namespace faxengine
