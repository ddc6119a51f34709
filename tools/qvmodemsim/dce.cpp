// The simulated modem's commands, results and paced output, its Class 1
// frames and data, Class 2 sessions, and dialling, answering and hang-up.
#include "tools/qvmodemsim/dce.h"

#include <algorithm>

#include "tools/qvmodemsim/pages.h"

namespace qvmodemsim {

namespace {

constexpr const char *kStateNames[] = {
    "command",        "dialling",     "answering",   "c1-frame-tx",   "c1-frame-rx",
    "c1-data-tx",     "c1-data-rx",   "c1-silence",  "c2-wait-train", "c2-page-tx",
    "c2-wait-status", "c2-wait-page", "c2-wait-dc2", "c2-page-rx",    "c2-wait-post-page",
};
static_assert(sizeof kStateNames / sizeof kStateNames[0] == dsC2WaitPostPage + 1);

// Bytes a paced stream may run ahead of the line rate.
constexpr size_t kPaceBurst = 64;
// Bytes the DTE's page data may run ahead of the line rate.
constexpr uint64_t kInputBurst = 256;
// drop-page cuts a long page after this many bytes.
constexpr size_t kDropAfter = 1000;

} // namespace

const char *DceStateName(DceState state) { return kStateNames[state]; }

size_t DropCutPoint(size_t have, bool ended, bool &known) {
  if (have >= 2 * kDropAfter) {
    known = true;
    return kDropAfter;
  }
  known = ended;
  return have / 2;
}

const char *FaxClassName(FaxClass c) {
  switch (c) {
  case fxClass1:
    return "1";
  case fxClass2:
    return "2";
  case fxClass20:
    return "2.0";
  default:
    return "0";
  }
}

Dce::Dce(DceConfig config, Line *line, uint64_t nowMs)
    : config_(std::move(config)), line_(line), stateSince_(nowMs), lastDteMs_(nowMs) {
  Reset(true);
}

void Dce::Note(const std::string &text, uint64_t now) {
  if (config_.capture)
    config_.capture->Note(now, text);
}

void Dce::SendLine(LineEvent e, uint64_t now, int extraMs) {
  if (line_ && !carrierLost_)
    line_->Send(this, std::move(e), now, extraMs);
}

void Dce::Enter(DceState state, uint64_t now) {
  if (state != state_)
    Note(std::string("state ") + DceStateName(state), now);
  state_ = state;
  stateSince_ = now;
}

void Dce::FromDte(std::string_view bytes, uint64_t nowMs) {
  if (bytes.empty())
    return;
  if (config_.capture)
    config_.capture->Bytes(nowMs, true, bytes);
  // "+++" counts as an escape only after a second of quiet.
  if (bytes[0] == '+' && in_.empty() && cmdLine_.empty() && nowMs - lastDteMs_ >= 1000)
    plusStart_ = nowMs;
  else if (plusStart_ && bytes.find_first_not_of('+') != std::string_view::npos)
    plusStart_ = 0;
  lastDteMs_ = nowMs;
  in_.append(bytes);
  Run(nowMs);
}

size_t Dce::InputRoom(uint64_t nowMs) const {
  if (state_ == dsC1DataTx || state_ == dsC2PageTx) {
    // Line time runs from the first byte: a DTE that starts late has no
    // backlog of line time to fill at once.
    uint64_t allowed = kInputBurst;
    if (txStart_)
      allowed += (nowMs - txStart_) * static_cast<uint64_t>(PageRoomBps()) / 8000;
    return allowed > dataTaken_ + in_.size()
               ? static_cast<size_t>(allowed - dataTaken_ - in_.size())
               : 0;
  }
  return in_.size() < 4096 ? 4096 - in_.size() : 0;
}

int Dce::PageRoomBps() const {
  if (state_ == dsC1DataTx)
    return std::max(Class1BpsOfMod(mod_), 2400);
  return session_.Bps();
}

void Dce::Run(uint64_t now) {
  while (scenarioStep_ < config_.scenario.size() && !config_.scenario[scenarioStep_].hasExpect)
    ApplyScenarioFaults(config_.scenario[scenarioStep_++]);
  if (ringing_ && !offHook_ && now >= nextRing_) {
    ++rings_;
    Result("RING", now);
    nextRing_ = now + static_cast<uint64_t>(config_.ringIntervalS) * 1000;
    int autoAnswer = sreg_[0];
    if (autoAnswer > 0 && rings_ >= autoAnswer)
      Answer(now);
  }
  for (int i = 0; i < 1000 && Step(now); ++i) {
  }
}

bool Dce::Step(uint64_t now) {
  switch (state_) {
  case dsCommand:
    return Command(now);
  case dsDialling:
    return Dialling(now);
  case dsAnswering:
    return Answering(now);
  case dsC1FrameTx:
    return C1FrameTx(now);
  case dsC1FrameRx:
    return C1FrameRx(now);
  case dsC1DataTx:
    return C1DataTx(now);
  case dsC1DataRx:
    return C1DataRx(now);
  case dsC1Silence:
    return C1Silence(now);
  case dsC2WaitTrain:
    return C2WaitTrain(now);
  case dsC2PageTx:
    return C2PageTx(now);
  case dsC2WaitStatus:
    return C2WaitStatus(now);
  case dsC2WaitPage:
    return C2WaitPage(now);
  case dsC2WaitDc2:
    return C2WaitDc2(now);
  case dsC2PageRx:
    return C2PageRx(now);
  case dsC2WaitPostPage:
    return C2WaitPostPage(now);
  }
  return false;
}

// --- output ---

void Dce::Raw(std::string bytes, uint64_t now, uint64_t delayMs) {
  if (bytes.empty())
    return;
  uint64_t at = now + delayMs;
  if (!out_.empty())
    at = std::max(at, out_.back().notBefore);
  out_.push_back({at, std::move(bytes), 0});
}

void Dce::Result(const char *text, uint64_t now) {
  if (quiet_)
    return;
  static const std::map<std::string, int> numbers = {
      {"OK", 0},    {"CONNECT", 1},     {"RING", 2}, {"NO CARRIER", 3},
      {"ERROR", 4}, {"NO DIALTONE", 6}, {"BUSY", 7}, {"NO ANSWER", 8}};
  std::string s;
  auto n = numbers.find(text);
  if (verbose_ || n == numbers.end())
    s = std::string("\r\n") + text + "\r\n";
  else
    s = std::to_string(n->second) + "\r";
  Raw(s, now, replyDelayMs_ + static_cast<uint64_t>(config_.faults.slowMs));
}

void Dce::Info(const std::string &text, uint64_t now) {
  Raw("\r\n" + text + "\r\n", now, replyDelayMs_ + static_cast<uint64_t>(config_.faults.slowMs));
}

void Dce::Paced(std::string bytes, int bps, uint64_t now) {
  if (bytes.empty())
    return;
  uint64_t at = now;
  if (!out_.empty())
    at = std::max(at, out_.back().notBefore);
  out_.push_back({at, std::move(bytes), std::max(bps, 2400)});
}

void Dce::DropPaced() {
  out_.erase(std::remove_if(out_.begin(), out_.end(), [](const OutItem &i) { return i.bps != 0; }),
             out_.end());
}

std::string Dce::TakeOutput(uint64_t now) {
  std::string r;
  bool refilled = false;
  while (!out_.empty()) {
    OutItem &it = out_.front();
    if (it.notBefore > now)
      break;
    if (it.bps == 0) {
      r += it.bytes;
      out_.pop_front();
      continue;
    }
    if (dteXoff_)
      break;
    if (!refilled) {
      // A token bucket at the line rate; a stream that paused starts with a small burst.
      double cap = std::max<double>(kPaceBurst, it.bps / 8000.0 * 50);
      if (paceAt_ == 0 || now - paceAt_ > 200)
        paceTokens_ = kPaceBurst;
      else
        paceTokens_ =
            std::min(cap, paceTokens_ + static_cast<double>(now - paceAt_) * it.bps / 8000.0);
      paceAt_ = now;
      refilled = true;
    }
    size_t take = std::min(static_cast<size_t>(paceTokens_), it.bytes.size() - it.sent);
    r.append(it.bytes, it.sent, take);
    it.sent += take;
    paceTokens_ -= static_cast<double>(take);
    if (it.sent < it.bytes.size())
      break;
    out_.pop_front();
  }
  if (config_.capture)
    config_.capture->Bytes(now, false, r);
  return r;
}

// A byte from the DTE that is not flow control ends a receive.
bool Dce::AbortByDte(uint64_t now) {
  (void)now;
  while (!in_.empty()) {
    uint8_t b = static_cast<uint8_t>(in_[0]);
    if (b == kXoff) {
      dteXoff_ = true;
    } else if (b == kXon) {
      dteXoff_ = false;
    } else {
      return true;
    }
    in_.erase(0, 1);
  }
  return false;
}

// --- call control ---

// A new call: nothing of the last one is left, and S7 bounds the wait for it.
void Dce::ResetCall(uint64_t now) {
  callUp_ = lineDown_ = answered_ = gotParams_ = newSession_ = false;
  trainResult_ = postPage_ = pageStatus_ = lastPpm_ = -1;
  eopConfirmed_ = false;
  carrierLost_ = false;
  rxFrames_.clear();
  rxCarriers_.clear();
  stats_ = CallStats();
  deadline_ = now + static_cast<uint64_t>(std::max(sreg_[7], 1)) * 1000;
}

// Takes DTE data up to a DLE end code, un-doubled into data; true when it ended.
bool Dce::ReadDteData(std::string &data, uint64_t now) {
  size_t used = 0;
  bool ended = false;
  while (used < in_.size() && !ended)
    ended = dle_.Take(static_cast<uint8_t>(in_[used++]), data);
  in_.erase(0, used);
  if (used && !txStart_)
    txStart_ = now;
  dataTaken_ += used;
  return ended;
}

// Page data from the DTE: a page from its first byte, passed on in pieces;
// with drop-page on this page the line goes dead at the cut.
void Dce::ForwardPageData(const std::string &data, bool ended, uint64_t now) {
  if (page_.empty() && !data.empty()) {
    ++pageNo_;
    pageFromDte_ = true;
    delivered_ = 0;
  }
  page_ += data;
  size_t limit = page_.size();
  bool cut = false;
  if (pageNo_ == config_.faults.dropPage && !carrierLost_)
    limit = DropCutPoint(page_.size(), ended, cut);
  if (limit > delivered_ && (limit - delivered_ >= 512 || ended || cut)) {
    SendLine({LineKind::lkPageData, 0, "", session_, sessionV17_,
              page_.substr(delivered_, limit - delivered_)},
             now);
    delivered_ = limit;
  }
  if (cut)
    CutLine(now);
}

// The next bytes of the far end's carrier c for the DTE (page_ keeps them); with
// drop-page on this page only those before the cut, and cut once it is reached.
std::string Dce::NextCarrierBytes(const Carrier &c, bool dropping, bool &cut) {
  size_t limit = c.data.size();
  bool known = false;
  if (dropping)
    limit = DropCutPoint(c.data.size(), c.ended, known);
  std::string chunk;
  if (delivered_ < limit) {
    chunk = c.data.substr(delivered_, limit - delivered_);
    delivered_ = limit;
    page_ += chunk;
  }
  cut = dropping && known;
  return chunk;
}

// drop-page: the carrier is lost in this page and the line is dead; what the
// far end sent after that never arrives.
void Dce::CutLine(uint64_t now) {
  Note("carrier lost in page " + std::to_string(pageNo_), now);
  SendLine({LineKind::lkHangup, 1}, now);
  carrierLost_ = true;
  lineDown_ = true;
  rxFrames_.clear();
  rxCarriers_.clear();
}

// The page in hand to the capture, with the width and resolution it went at.
void Dce::CapturePage(uint64_t now) {
  if (!config_.capture)
    return;
  config_.capture->Page(pageNo_, page_);
  const int width = PixelsOfWidthCode(session_.wd);
  std::vector<int> rows = RowWidths(page_);
  auto bad = std::count_if(rows.begin(), rows.end(), [&](int w) { return w != width; });
  Note("page " + std::to_string(pageNo_) + ": " + std::to_string(page_.size()) + " bytes, " +
           std::to_string(width) + " pixels, " + (session_.vr ? "fine" : "standard") +
           (bad ? ", " + std::to_string(bad) + " rows of another width" : ""),
       now);
}

void Dce::Dial(const std::string &number, uint64_t now) {
  Note("dial " + number, now);
  offHook_ = true;
  caller_ = true;
  ResetCall(now);
  if (config_.faults.dial != dfNone)
    deadline_ = now + (config_.faults.dial == dfNoAnswer ? 4000 : 1500);
  else if (line_ && fclass_ != fxData)
    SendLine({LineKind::lkCall}, now, 500);
  Enter(dsDialling, now);
}

bool Dce::Dialling(uint64_t now) {
  if (!in_.empty()) {
    // The DTE gave up; the byte stays for the command parser.
    if (config_.faults.dial != dfSilence)
      Result("NO CARRIER", now);
    offHook_ = false;
    if (line_ && config_.faults.dial == dfNone)
      SendLine({LineKind::lkHangup, 1}, now);
    Enter(dsCommand, now);
    return true;
  }
  DialFault f = config_.faults.dial;
  if (f != dfNone) {
    if (f == dfSilence || now < deadline_)
      return false;
    const char *text = "NO CARRIER";
    if (f == dfBusy && xLevel_ >= 3)
      text = "BUSY";
    else if (f == dfNoAnswer)
      text = "NO ANSWER";
    else if (f == dfNoDialtone && (xLevel_ == 2 || xLevel_ == 4))
      text = "NO DIALTONE";
    else if (f == dfVoice)
      text = "VOICE";
    else if (f == dfVcon)
      text = "VCON";
    Result(text, now);
    offHook_ = false;
    Enter(dsCommand, now);
    return true;
  }
  if (answered_) {
    callUp_ = true;
    stats_.connected = true;
    stats_.faxClass = fclass_;
    Note("call connected", now);
    if (fclass_ == fxClass1) {
      Enter(dsC1FrameRx, now);
    } else {
      Info(Report("CON", "CO"), now);
      Info(Report("CSI", "CI") + ":\"" + stats_.remoteId + "\"", now);
      Info(Report("DIS", "IS") + ":" + remoteCaps_.Text(), now);
      Result("OK", now);
      Enter(dsCommand, now);
    }
    return true;
  }
  bool noPeer = !line_ || fclass_ == fxData; // no far end, or no data modem on it
  if (noPeer && now - stateSince_ < 2000)
    return false;
  if (noPeer || lineDown_ || now >= deadline_) {
    Result(lineDown_ && lineDownCode_ == 17 && xLevel_ >= 3 ? "BUSY" : "NO CARRIER", now);
    if (line_ && !lineDown_)
      SendLine({LineKind::lkHangup, 1}, now);
    offHook_ = false;
    Enter(dsCommand, now);
    return true;
  }
  return false;
}

void Dce::Answer(uint64_t now) {
  offHook_ = true;
  caller_ = false;
  ResetCall(now);
  Enter(dsAnswering, now);
}

bool Dce::Answering(uint64_t now) {
  if (!callUp_) {
    if (!in_.empty() || now >= deadline_) {
      Result("NO CARRIER", now);
      offHook_ = false;
      Enter(dsCommand, now);
      return true;
    }
    if (!ringing_)
      return false;
    ringing_ = false;
    rings_ = 0;
    callUp_ = true;
    stats_.connected = true;
    stats_.faxClass = fclass_;
    Note("call answered", now);
    if (fclass_ == fxClass1) {
      Result("CONNECT", now);
      txFrame_.clear();
      dle_.Reset();
      Enter(dsC1FrameTx, now);
      return true;
    }
    SendLine({LineKind::lkAnswer, 0, localId_, localCaps_}, now, 300);
    Info(Report("CON", "CO"), now);
    return true;
  }
  if (gotParams_) {
    Info(Report("TSI", "TI") + ":\"" + stats_.remoteId + "\"", now);
    Info(Report("DCS", "CS") + ":" + session_.Text(), now);
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  if (lineDown_ || !in_.empty()) {
    C2ReportHangup(lineDown_ ? 70 : 2, now);
    Enter(dsCommand, now);
    return true;
  }
  return false;
}

void Dce::HangUp(uint64_t now, int code) {
  if (callUp_ && !lineDown_)
    SendLine({LineKind::lkHangup, code}, now);
  if (callUp_)
    Note("hang-up", now);
  callUp_ = false;
  offHook_ = false;
  ringing_ = false;
  lineDown_ = true;
  rxFrames_.clear();
  rxCarriers_.clear();
  DropPaced();
}

void Dce::OnLine(const LineEvent &e, uint64_t now) {
  if (carrierLost_ && e.kind != LineKind::lkCall)
    return; // sent before the far end knew the line was dead
  Note(std::string("line ") + LineKindName(e.kind) + (e.id.empty() ? "" : " \"" + e.id + "\"") +
           " code=" + std::to_string(e.code),
       now);
  switch (e.kind) {
  case LineKind::lkCall:
    if (offHook_ && state_ != dsAnswering) {
      SendLine({LineKind::lkHangup, 17}, now); // busy
      return;
    }
    ringing_ = true;
    rings_ = 0;
    nextRing_ = now;
    return;
  case LineKind::lkHangup:
    ringing_ = false;
    if (!offHook_)
      return;
    lineDown_ = true;
    lineDownCode_ = e.code;
    if (e.code == 0 && eopConfirmed_ && !caller_)
      stats_.completed = true;
    break;
  case LineKind::lkPageData: // page data is the same for every class
    if (!offHook_)
      return;
    if (rxCarriers_.empty() || rxCarriers_.back().ended) {
      Carrier c;
      c.bps = session_.Bps();
      rxCarriers_.push_back(std::move(c));
    }
    rxCarriers_.back().data += e.data;
    Run(now);
    return;
  case LineKind::lkPageEnd:
    if (offHook_ && !rxCarriers_.empty())
      rxCarriers_.back().ended = true;
    Run(now);
    return;
  default:
    if (!offHook_)
      return;
    break;
  }
  if (fclass_ == fxClass1)
    OnLineClass1(e, now);
  else
    OnLineClass2(e, now);
  Run(now);
}

} // namespace qvmodemsim
