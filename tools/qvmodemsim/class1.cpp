// Class 1: the DCE only modulates and frames. HDLC frames from the DTE become
// line events, line events become frames for the DTE (with a correct check
// sequence, DLE doubled, DLE ETX, OK), and training and page data pass at the
// line rate.
#include "tools/qvmodemsim/dce.h"

namespace qvmodemsim {

namespace {

// Returned as it stands for the =? query of FTM and FRM; FTH and FRH answer that query with only
// "3".
constexpr const char *kClass1Speeds = "24,48,72,73,74,96,97,98,121,122,145,146";
constexpr int kV21Bps = 1200; // frames go faster than real V.21 to keep runs short
constexpr int kTrainingMs = 1500;

// The line time of a frame with six bytes added to it, at kV21Bps. For example, a 3-byte frame
// gives (3+6)*8*1000/1200 = 60 ms, and the integer division truncates.
uint64_t FrameMs(size_t bytes) { return (bytes + 6) * 8 * 1000 / kV21Bps; }

// Accepts only one to three decimal digits, so std::stoi can neither throw nor overflow here.
// Empty input, signs, spaces or longer strings give -1, which every caller rejects.
int ModOf(const std::string &value) {
  if (value.empty() || value.size() > 3 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(value);
}

} // namespace

// Returns 1 with info filled for a =? query, 0 once the command has started, -1 to reject it, and
// 2 for a name this function does not handle.
int Dce::ExecuteClass1(const std::string &name, char op, const std::string &value, uint64_t now,
                       std::string &info) {
  bool isTx = name == "FTM" || name == "FTH";
  bool isRx = name == "FRM" || name == "FRH";
  if (isTx || isRx) {
    bool hdlc = name == "FTH" || name == "FRH";
    if (op == 't') {
      info = hdlc ? "3" : kClass1Speeds;
      return 1;
    }
    // Only '=' supplies a modulation, so any other op becomes -1. FTH and FRH then accept only 3,
    // while FTM and FRM accept only values that Class1BpsOfMod maps to a nonzero rate.
    int mod = op == '=' ? ModOf(value) : -1;
    if (hdlc ? mod != 3 : Class1BpsOfMod(mod) == 0)
      return -1;
    if (!offHook_)
      return -1;
    mod_ = mod;
    // This clears any half-read DLE sequence left by an earlier transfer so it cannot end the new
    // one.
    dle_.Reset();
    if (name == "FTH") {
      txFrame_.clear();
      Result("CONNECT", now);
      Enter(dsC1FrameTx, now);
    } else if (name == "FRH") {
      // No CONNECT is sent here: DeliverFrame sends it when a frame is ready, and C1FrameRx sends
      // NO CARRIER if none comes.
      Enter(dsC1FrameRx, now);
    } else if (name == "FTM") {
      page_.clear();
      // A txStart_ of zero makes InputRoom count line time from the DTE's first data byte.
      txStart_ = 0;
      dataTaken_ = 0;
      Result("CONNECT", now);
      Enter(dsC1DataTx, now);
    } else {
      if (config_.faults.fcError) {
        // The fault fires once: it is cleared before reporting, so the DTE's next +FRM proceeds
        // normally.
        config_.faults.fcError = false;
        Result("+FCERROR", now);
        // In a call, the caller's frames came in place of its training: that
        // training is lost, and the caller, unanswered, repeats TSI, DCS and
        // the training.
        if (!rxCarriers_.empty() && rxCarriers_.front().training) {
          rxCarriers_.pop_front();
          QueueCallerSession();
        }
        return 0;
      }
      // A dataStart_ of zero tells C1DataRx to pick a carrier, check its rate and send CONNECT
      // first.
      delivered_ = 0;
      page_.clear();
      dataStart_ = 0;
      Enter(dsC1DataRx, now);
    }
    return 0;
  }
  if (name == "FTS" || name == "FRS") {
    // The value counts 10 ms units, so +FTS=8 at 1000 ms waits until 1080 ms. mod_ is reused as a
    // flag that C1Silence reads: 0 for FTS and 1 for FRS.
    int n = op == '=' ? ModOf(value) : -1;
    if (op == 't') {
      info = "0-255";
      return 1;
    }
    if (n < 0 || n > 255)
      return -1;
    mod_ = name == "FTS" ? 0 : 1;
    silenceUntil_ = now + static_cast<uint64_t>(n) * 10;
    Enter(dsC1Silence, now);
    return 0;
  }
  // These commands are refused outright in Class 1, whereas names returning 2 go to other
  // handlers.
  if (name == "FDT" || name == "FDR" || name == "FET" || name == "FK" || name == "FKS")
    return -1;
  return 2;
}

void Dce::QueueFrame(uint8_t fcf, std::string_view fif, bool final) {
  // Frames for the DTE wait here and are delivered one per +FRH, in order.
  rxFrames_.push_back(MakeFrame(fcf, fif, final));
}

// The caller's TSI and DCS, then its training check.
void Dce::QueueCallerSession() {
  // The caller's frames are queued with the low FCF bit set; the answerer's CSI and DIS in
  // OnLineClass1 are queued without it.
  QueueFrame(fcfTsi | 1, IdFif(stats_.remoteId), false);
  QueueFrame(fcfDcs | 1, DcsFif(session_, sessionV17_), true);
  Carrier tcf;
  tcf.bps = session_.Bps();
  tcf.training = tcf.ended = true;
  // bps/8 is taken first, so 9600 bit/s gives 1200*1500/1000 = 1800 zero bytes of training.
  tcf.data.assign(static_cast<size_t>(tcf.bps / 8 * kTrainingMs / 1000), '\0');
  rxCarriers_.push_back(std::move(tcf));
}

void Dce::OnLineClass1(const LineEvent &e, uint64_t now) {
  (void)now;
  switch (e.kind) {
  case LineKind::lkAnswer:
    answered_ = true;
    remoteCaps_ = e.params;
    stats_.remoteId = e.id;
    QueueFrame(fcfCsi, IdFif(e.id), false);
    QueueFrame(fcfDis, DisFif(e.params), true);
    break;
  case LineKind::lkParams: {
    gotParams_ = true;
    session_ = e.params;
    sessionV17_ = e.v17;
    stats_.remoteId = e.id;
    stats_.bps = session_.Bps();
    QueueCallerSession();
    break;
  }
  case LineKind::lkTrainResult:
    // A nonzero code is answered with CFR, and zero with FTT.
    QueueFrame(e.code ? fcfCfr : fcfFtt, "", true);
    break;
  case LineKind::lkPostPage:
    postPage_ = e.code;
    // Codes 0 and 1 give MPS and EOM, and any other code gives EOP.
    QueueFrame(static_cast<uint8_t>((e.code == 0   ? fcfMps
                                     : e.code == 1 ? fcfEom
                                                   : fcfEop) |
                                    1),
               "", true);
    break;
  case LineKind::lkPageStatus: {
    static const uint8_t codes[] = {fcfMcf, fcfMcf, fcfRtn, fcfRtp, fcfPin, fcfPip};
    pageStatus_ = e.code;
    // Statuses 1 to 5 index the table directly. Anything else falls back to index 1, which is MCF,
    // and index 0 is never reached.
    QueueFrame(codes[e.code >= 1 && e.code <= 5 ? e.code : 1], "", true);
    break;
  }
  case LineKind::lkHangup:
    // Only a normal hang-up (code 0) reaches the DTE as DCN; for other codes the DTE learns of it
    // only from the line going down.
    if (e.code == 0)
      QueueFrame(fcfDcn | 1, "", true);
    break;
  default:
    break;
  }
}

// A frame the DTE finished (address to information field, no check sequence).
void Dce::FrameFromDte(const std::string &frame, uint64_t now) {
  if (config_.capture)
    config_.capture->Frame(now, "dte>", frame, true);
  if (frame.size() < 3)
    return;
  // The low bit is masked so both variants of each FCF meet the same case. Frames shorter than
  // three bytes have no control field and are only logged.
  uint8_t fcf = static_cast<uint8_t>(frame[2]) & 0xFE;
  std::string fif = frame.substr(3);
  switch (fcf) {
  case fcfCsi:
  case fcfTsi:
    // The ID is held until DIS is sent with lkAnswer or DCS training is sent with lkParams.
    pendingId_ = IdFromFif(fif);
    break;
  case fcfDis:
    localCaps_ = ParamsFromDis(fif);
    if (!caller_)
      SendLine({LineKind::lkAnswer, 0, pendingId_, localCaps_}, now);
    break;
  case fcfDcs:
    session_ = ParamsFromDcs(fif, &sessionV17_);
    stats_.bps = session_.Bps();
    // This makes the next +FTM training: C1DataTx then sends lkParams instead of page data.
    dcsSent_ = true;
    break;
  case fcfCfr:
  case fcfFtt:
    SendLine({LineKind::lkTrainResult, fcf == fcfCfr ? 1 : 0}, now);
    break;
  case fcfMps:
  case fcfEom:
  case fcfEop:
    lastPpm_ = fcf == fcfMps ? 0 : fcf == fcfEom ? 1 : 2;
    pageStatus_ = -1;
    // What the far end sent before this message has gone by on the line:
    // it answers the message again.
    rxFrames_.clear();
    SendLine({LineKind::lkPostPage, lastPpm_}, now);
    break;
  case fcfMcf:
  case fcfRtn:
  case fcfRtp:
  case fcfPin:
  case fcfPip: {
    int s = fcf == fcfMcf ? 1 : fcf == fcfRtn ? 2 : fcf == fcfRtp ? 3 : fcf == fcfPin ? 4 : 5;
    SendLine({LineKind::lkPageStatus, s}, now);
    // On the answering side, an EOP confirmed with MCF or RTP lets a later code-0 hang-up in
    // OnLine mark the call completed.
    eopConfirmed_ = postPage_ == 2 && (s == 1 || s == 3);
    break;
  }
  case fcfDcn:
    if (caller_ && lastPpm_ == 2 && (pageStatus_ == 1 || pageStatus_ == 3))
      stats_.completed = true;
    if (!lineDown_)
      SendLine({LineKind::lkHangup, 0}, now);
    // This is set after the check above, so a repeated DCN sends lkHangup only once.
    lineDown_ = true;
    break;
  default:
    break;
  }
}

bool Dce::C1FrameTx(uint64_t now) {
  if (in_.empty())
    return false;
  size_t used = 0;
  bool ended = false;
  // Bytes up to a DLE end code are consumed, and a partial frame stays in txFrame_ across calls
  // until its end arrives.
  while (used < in_.size() && !ended)
    ended = dle_.Take(static_cast<uint8_t>(in_[used++]), txFrame_);
  in_.erase(0, used);
  if (!ended)
    return false;
  if (dle_.Code() != kEtx) {
    dle_.Reset();
    // txFrame_ is kept, so the frame gathered so far continues with the next bytes.
    return true; // other DLE codes mean nothing in a frame
  }
  std::string frame;
  frame.swap(txFrame_);
  dle_.Reset();
  if (frame.empty()) {
    // DLE ETX with no frame before it ends the transmission.
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  FrameFromDte(frame, now);
  // The control byte's 0x10 bit marks the final frame. It ends with OK and command mode, while
  // other frames get CONNECT and stay in this state. Either reply waits for the frame's line time
  // plus slowMs.
  bool final = frame.size() >= 2 && (static_cast<uint8_t>(frame[1]) & 0x10);
  uint64_t ms = FrameMs(frame.size());
  if (final) {
    Raw(verbose_ ? "\r\nOK\r\n" : "0\r", now, ms + static_cast<uint64_t>(config_.faults.slowMs));
    Enter(dsCommand, now);
  } else {
    Raw(verbose_ ? "\r\nCONNECT\r\n" : "1\r", now,
        ms + static_cast<uint64_t>(config_.faults.slowMs));
  }
  return true;
}

void Dce::DeliverFrame(uint64_t now) {
  std::string frame = rxFrames_.front();
  rxFrames_.pop_front();
  ++framesToDte_;
  uint64_t ms = FrameMs(frame.size());
  std::string bytes = WithFcs(frame);
  // framesToDte_ counts every delivery, repeats included, so a repeated frame gets a new number
  // and is only damaged again if that number is listed too.
  bool damaged = config_.faults.badFcs.count(framesToDte_) != 0;
  if (damaged) {
    // Flipping bits in the last check-sequence byte makes the frame fail its check, and the DTE
    // gets ERROR instead of OK.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
    bytes.insert(0, "\x7E\x3C\x10\x55", 4); // line noise before the address
    rxFrames_.push_front(frame);            // the far end repeats it
  }
  if (config_.capture)
    config_.capture->Frame(now, "<dte", frame, !damaged);
  uint8_t fcf = frame.size() >= 3 ? static_cast<uint8_t>(frame[2]) & 0xFE : 0;
  if (fcf == fcfCsi || fcf == fcfTsi)
    stats_.remoteId = IdFromFif(frame.substr(3));
  Raw(verbose_ ? "\r\nCONNECT\r\n" : "1\r", now, 40 + static_cast<uint64_t>(config_.faults.slowMs));
  // The CONNECT is queued 40 ms ahead of the frame bytes, which follow after the frame's line
  // time.
  Raw(DleDouble(bytes) + std::string{static_cast<char>(kDle), static_cast<char>(kEtx)}, now, ms);
  Result(damaged ? "ERROR" : "OK", now);
}

bool Dce::C1FrameRx(uint64_t now) {
  if (AbortByDte(now)) {
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  if (!rxFrames_.empty()) {
    DeliverFrame(now);
    Enter(dsCommand, now);
    return true;
  }
  if (lineDown_ || !callUp_) {
    // The 200 ms wait applies only once no frame is queued; frames already waiting are still
    // delivered first.
    if (now - stateSince_ < 200)
      return false;
    Result("NO CARRIER", now);
    Enter(dsCommand, now);
    return true;
  }
  return false;
}

bool Dce::C1DataTx(uint64_t now) {
  if (in_.empty())
    return false;
  std::string data;
  bool ended = ReadDteData(data, now);
  // The training after DCS is consumed without being forwarded, and only page data goes to the far
  // end.
  if (!dcsSent_)
    ForwardPageData(data, ended, now);
  if (!ended)
    return true;
  // A DLE code other than ETX does not end the transfer, and data keeps flowing.
  if (dle_.Code() != kEtx) {
    dle_.Reset();
    return true;
  }
  dle_.Reset();
  if (dcsSent_) {
    dcsSent_ = false;
    SendLine({LineKind::lkParams, 0, pendingId_, session_, sessionV17_}, now);
  } else {
    // After a cut the modem sends on, unaware that the line is dead.
    SendLine({LineKind::lkPageEnd}, now);
    CapturePage(now);
  }
  Result("OK", now);
  Enter(dsCommand, now);
  return true;
}

bool Dce::C1DataRx(uint64_t now) {
  if (AbortByDte(now)) {
    // Unsent paced output is dropped, and the carrier is consumed only if its data had begun.
    DropPaced();
    if (dataStart_ && !rxCarriers_.empty())
      rxCarriers_.pop_front();
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  if (!dataStart_) {
    if (rxCarriers_.empty()) {
      if (lineDown_ || !callUp_) {
        Result("NO CARRIER", now);
        Enter(dsCommand, now);
        return true;
      }
      return false;
    }
    Carrier &c = rxCarriers_.front();
    // On a rate mismatch the carrier stays queued, so a later +FRM at the right rate can still
    // take it.
    if (c.bps != Class1BpsOfMod(mod_)) {
      Note("carrier at " + std::to_string(c.bps) + " bit/s, +FRM=" + std::to_string(mod_), now);
      Result("+FCERROR", now);
      Enter(dsCommand, now);
      return true;
    }
    dataStart_ = now;
    delivered_ = 0;
    page_.clear();
    // Training carriers neither advance pageNo_ nor count as received pages.
    if (!c.training) {
      ++pageNo_;
      pageFromDte_ = false;
    }
    Result("CONNECT", now);
    return true;
  }
  Carrier &c = rxCarriers_.front();
  bool cut = false;
  // The drop-page fault applies only to page carriers whose number matches dropPage.
  std::string chunk = NextCarrierBytes(c, !c.training && pageNo_ == config_.faults.dropPage, cut);
  Paced(DleDouble(chunk), c.bps, now);
  bool progress = !chunk.empty();
  if (cut) {
    Paced(std::string{static_cast<char>(kDle), static_cast<char>(kEtx)}, c.bps, now);
    Result("NO CARRIER", now);
    CapturePage(now);
    CutLine(now);
    Enter(dsCommand, now);
    return true;
  }
  if (c.ended && delivered_ >= c.data.size()) {
    // Page carriers end with kCarrierTail zero bytes before DLE ETX, and training carriers end
    // without them.
    std::string tail = c.training ? "" : std::string(kCarrierTail, '\0');
    Paced(tail + std::string{static_cast<char>(kDle), static_cast<char>(kEtx)}, c.bps, now);
    Result("NO CARRIER", now);
    if (!c.training) {
      ++stats_.pagesReceived;
      CapturePage(now);
    }
    rxCarriers_.pop_front();
    Enter(dsCommand, now);
    return true;
  }
  // If the line fails mid-carrier, the partial carrier is discarded without counting or capturing
  // a page.
  if (!c.ended && (lineDown_ || !callUp_)) {
    Paced(std::string{static_cast<char>(kDle), static_cast<char>(kEtx)}, c.bps, now);
    Result("NO CARRIER", now);
    rxCarriers_.pop_front();
    Enter(dsCommand, now);
    return true;
  }
  // Returning false when nothing new was sent stops Run's loop until the next event.
  return progress;
}

bool Dce::C1Silence(uint64_t now) {
  // Only +FRS (mod_ 1) can be cut short by a DTE byte, and +FTS always runs its full time.
  if (mod_ == 1 && AbortByDte(now)) {
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  // +FRS waits for silence on the line: a far-end carrier restarts it.
  if (mod_ == 1 && !rxCarriers_.empty() && now < silenceUntil_ + 0)
    return false;
  if (now < silenceUntil_)
    return false;
  Result("OK", now);
  Enter(dsCommand, now);
  return true;
}

} // namespace qvmodemsim
