// Class 2 and Class 2.0: the DCE runs the T.30 procedure itself and tells the
// DTE through reports (+FCON, +FDIS, +FDCS, +FPTS, +FET, +FHNG, and the 2.0
// names). Class 2 sends XON after CONNECT and delivers received data
// bit-reversed; both wait for DC2 before received data; 2.0 ends pages with
// DLE "," ";" ".".
#include "tools/qvmodemsim/dce.h"

#include <cstdio>

namespace qvmodemsim {

namespace {

std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    s = s.substr(1, s.size() - 2);
  return s.substr(0, 20);
}

bool StatusOk(int s) { return s == 1 || s == 3; }

constexpr const char *kParamRanges = "(0,1),(0-5),(0-2),(0-2),(0),(0),(0),(0-7)";

} // namespace

std::string Dce::Report(const char *class2Name, const char *class20Name) const {
  return std::string("+F") + (fclass_ == fxClass20 ? class20Name : class2Name);
}

void Dce::C2ReportHangup(int code, uint64_t now) {
  char b[16];
  std::snprintf(b, sizeof b, fclass_ == fxClass20 ? "%02d" : "%d", code);
  Info(Report("HNG", "HS") + ":" + b, now);
  stats_.hangupCode = code;
  Result("OK", now);
  if (callUp_ && !lineDown_)
    SendLine({LineKind::lkHangup, code == 0 ? 0 : 1}, now);
  callUp_ = false;
  lineDown_ = true;
}

int Dce::ExecuteClass2(const std::string &name, char op, const std::string &value, uint64_t now,
                       std::string &info) {
  bool v20 = fclass_ == fxClass20;
  auto is = [&](const char *n2, const char *n20) { return name == (v20 ? n20 : n2); };
  if (name == "FTM" || name == "FRM" || name == "FTH" || name == "FRH" || name == "FTS" ||
      name == "FRS")
    return -1;
  if (is("FLID", "FLI")) {
    if (op == '=')
      localId_ = Unquote(value);
    else if (op == '?')
      info = "\"" + localId_ + "\"";
    else if (op == 't')
      info = "(20)(32-127)";
    else
      return -1;
    return 1;
  }
  if (is("FDCC", "FCC") || is("FDIS", "FIS")) {
    bool caps = is("FDCC", "FCC");
    T30Params &p = caps ? localCaps_ : wanted_;
    if (op == '=') {
      T30Params q = p;
      if (!q.Parse(value))
        return -1;
      p = q;
      if (caps)
        wanted_ = q;
    } else if (op == '?') {
      info = p.Text();
    } else if (op == 't') {
      info = kParamRanges;
    } else {
      return -1;
    }
    return 1;
  }
  if (is("FPTS", "FPS")) {
    if (op == '=') {
      int s = value.empty() ? -1 : value[0] - '0';
      if (s < 1 || s > 5)
        return -1;
      fpts_ = s;
    } else if (op == '?') {
      info = std::to_string(caller_ && pageStatus_ > 0 ? pageStatus_ : fpts_);
    } else if (op == 't') {
      info = "(1-5)";
    } else {
      return -1;
    }
    return 1;
  }
  if (name == "FDT") {
    if (op == 't')
      return 1;
    if (!callUp_ || !caller_)
      return -1;
    if (lineDown_) {
      C2ReportHangup(50, now);
      return 0;
    }
    if (trainResult_ != 1) {
      session_ = Negotiate(wanted_, remoteCaps_);
      OfferSession(now);
      Enter(dsC2WaitTrain, now);
      return 0;
    }
    StartPageTx(now);
    return 0;
  }
  if (name == "FET") {
    int ppm = value.empty() ? -1 : value[0] - '0';
    if (op == 't') {
      info = "(0-2)";
      return 1;
    }
    if (op != '=' || ppm < 0 || ppm > 5 || !callUp_ || !caller_)
      return -1;
    lastPpm_ = ppm % 3;
    pageStatus_ = -1;
    SendLine({LineKind::lkPostPage, lastPpm_}, now);
    Enter(dsC2WaitStatus, now);
    return 0;
  }
  if (name == "FDR") {
    if (!callUp_ || caller_) {
      if (lineDown_ && offHook_) {
        C2ReportHangup(lineDownCode_ == 0 ? 0 : 70, now);
        return 0;
      }
      return -1;
    }
    if (postPage_ >= 0) {
      // The answer to the last page goes out when the DTE asks for the next one.
      int status = ReceivePageStatus();
      SendLine({LineKind::lkPageStatus, status}, now);
      eopConfirmed_ = postPage_ == 2 && StatusOk(status);
      if (postPage_ == 1 && StatusOk(status)) {
        // EOM: CSI and DIS again; the caller's new DCS precedes the next page.
        gotParams_ = false;
        newSession_ = true;
        SendLine({LineKind::lkAnswer, 0, localId_, localCaps_}, now, 300);
      }
      postPage_ = -1;
    }
    Enter(dsC2WaitPage, now);
    return 0;
  }
  if (name == "FIP") {
    // Class 2.0: every fax setting back to its default
    localId_.clear();
    localCaps_ = T30Params{1, 5, 0, 2, 0, 0, 0, 0};
    wanted_ = localCaps_;
    fpts_ = 1;
    return 1;
  }
  if (is("FK", "FKS")) {
    if (callUp_) {
      C2ReportHangup(2, now);
      return 0;
    }
    return 1;
  }
  return 2;
}

// Class 2.0: "AT+FNR=r,t,..." with t 1 asks for the page status a sender gets.
bool Dce::PageReportsAsked() const {
  auto it = fparams_.find("FNR");
  if (it == fparams_.end())
    return false;
  size_t comma = it->second.find(',');
  return comma != std::string::npos && it->second.compare(comma + 1, 1, "1") == 0;
}

// CONNECT (Class 2: then XON) and page data from the DTE.
void Dce::StartPageTx(uint64_t now) {
  Result("CONNECT", now);
  if (fclass_ == fxClass2)
    Raw(std::string(1, static_cast<char>(kXon)), now, 20);
  page_.clear();
  delivered_ = 0;
  txStart_ = 0;
  dataTaken_ = 0;
  dle_.Reset();
  Enter(dsC2PageTx, now);
}

// The session choice (DCS) to the far end; training follows.
void Dce::OfferSession(uint64_t now) {
  sessionV17_ = session_.br >= 4;
  stats_.bps = session_.Bps();
  trainResult_ = -1;
  SendLine({LineKind::lkParams, 0, localId_, session_, sessionV17_}, now, 300);
}

void Dce::OnLineClass2(const LineEvent &e, uint64_t now) {
  switch (e.kind) {
  case LineKind::lkAnswer:
    answered_ = true;
    remoteCaps_ = e.params;
    stats_.remoteId = e.id;
    trainResult_ = -1; // after EOM the session is negotiated again
    break;
  case LineKind::lkParams:
    gotParams_ = true;
    session_ = e.params;
    sessionV17_ = e.v17;
    stats_.remoteId = e.id;
    stats_.bps = session_.Bps();
    // The modem checks the training itself.
    SendLine({LineKind::lkTrainResult, 1}, now, 700);
    break;
  case LineKind::lkTrainResult:
    trainResult_ = e.code;
    break;
  case LineKind::lkPostPage:
    postPage_ = e.code;
    break;
  case LineKind::lkPageStatus:
    pageStatus_ = e.code;
    break;
  default:
    break;
  }
}

bool Dce::C2WaitTrain(uint64_t now) {
  if (trainResult_ == 1) {
    Info(Report("DCS", "CS") + ":" + session_.Text(), now);
    StartPageTx(now);
    return true;
  }
  if (trainResult_ == 0) {
    if (session_.br == 0) {
      C2ReportHangup(27, now);
      Enter(dsCommand, now);
      return true;
    }
    --session_.br;
    OfferSession(now);
    return true;
  }
  if (lineDown_) {
    C2ReportHangup(20, now);
    Enter(dsCommand, now);
    return true;
  }
  return false;
}

bool Dce::C2PageTx(uint64_t now) {
  if (in_.empty())
    return false;
  std::string data;
  bool ended = ReadDteData(data, now);
  bool wasLost = carrierLost_;
  ForwardPageData(data, ended, now);
  if (carrierLost_ && !wasLost) {
    // The modem says so when the carrier goes, and takes commands again.
    CapturePage(now);
    dle_.Reset();
    C2ReportHangup(40, now);
    Enter(dsCommand, now);
    return true;
  }
  if (!ended)
    return true;
  uint8_t code = dle_.Code();
  dle_.Reset();
  int ppm = code == ',' ? 0 : code == ';' ? 1 : code == '.' ? 2 : -1;
  if (code != kEtx && (fclass_ != fxClass20 || ppm < 0))
    return true; // not a page end: ignored
  SendLine({LineKind::lkPageEnd}, now);
  CapturePage(now);
  if (ppm < 0) {
    Result("OK", now);
    Enter(dsCommand, now);
    return true;
  }
  lastPpm_ = ppm;
  pageStatus_ = -1;
  SendLine({LineKind::lkPostPage, ppm}, now);
  Enter(dsC2WaitStatus, now);
  return true;
}

bool Dce::C2WaitStatus(uint64_t now) {
  if (pageStatus_ < 0) {
    if (!lineDown_)
      return false;
    C2ReportHangup(50, now);
    Enter(dsCommand, now);
    return true;
  }
  int s = pageStatus_;
  bool ok = StatusOk(s);
  if (ok)
    ++stats_.pagesSent;
  if (lastPpm_ == 1)
    trainResult_ = -1;
  bool last = lastPpm_ == 2 && ok;
  if (last)
    stats_.completed = true;
  if (fclass_ == fxClass2)
    Info("+FPTS:" + std::to_string(s), now);
  else if (PageReportsAsked())
    Info("+FPS:" + std::to_string(s) + "," + std::to_string(CountLines(page_)) + ",0,0,0", now);
  // After the last page the modem sends DCN and goes on-hook without a
  // hang-up report: DTEs take a report here for a call that failed.
  Result(ok || fclass_ == fxClass2 ? "OK" : "ERROR", now);
  if (last) {
    stats_.hangupCode = 0;
    SendLine({LineKind::lkHangup, 0}, now);
    callUp_ = false;
    lineDown_ = true;
  }
  Enter(dsCommand, now);
  return true;
}

bool Dce::C2WaitPage(uint64_t now) {
  if (!rxCarriers_.empty()) {
    if (!gotParams_)
      return false;
    if (newSession_) // the resolution and width of the pages to come
      Info(Report("DCS", "CS") + ":" + session_.Text(), now);
    newSession_ = false;
    Result("CONNECT", now);
    Enter(dsC2WaitDc2, now);
    return true;
  }
  if (lineDown_) {
    C2ReportHangup(lineDownCode_ == 0 ? 0 : 70, now);
    Enter(dsCommand, now);
    return true;
  }
  return false;
}

bool Dce::C2WaitDc2(uint64_t now) {
  while (!in_.empty()) {
    uint8_t b = static_cast<uint8_t>(in_[0]);
    in_.erase(0, 1);
    if (b == kDc2) {
      delivered_ = 0;
      page_.clear();
      ++pageNo_;
      pageFromDte_ = false;
      Enter(dsC2PageRx, now);
      return true;
    }
    if (b == 0x18) { // CAN ends the receive
      C2ReportHangup(2, now);
      Enter(dsCommand, now);
      return true;
    }
  }
  return false;
}

bool Dce::C2PageRx(uint64_t now) {
  AbortByDte(now); // only flow control matters here
  in_.clear();
  Carrier &c = rxCarriers_.front();
  const std::string dleEtx{static_cast<char>(kDle), static_cast<char>(kEtx)};
  bool cut = false;
  std::string chunk = NextCarrierBytes(c, pageNo_ == config_.faults.dropPage, cut);
  Paced(DleDouble(fclass_ == fxClass2 ? ReverseBits(chunk) : chunk), c.bps, now);
  bool progress = !chunk.empty();
  if (cut) {
    Paced(dleEtx, c.bps, now);
    CapturePage(now);
    CutLine(now);
    C2ReportHangup(90, now);
    Enter(dsCommand, now);
    return true;
  }
  if (c.ended && delivered_ >= c.data.size()) {
    Paced(std::string(kCarrierTail, '\0') + dleEtx, c.bps, now);
    ++stats_.pagesReceived;
    CapturePage(now);
    lastPage_ = page_;
    rxCarriers_.pop_front();
    Enter(dsC2WaitPostPage, now);
    return true;
  }
  if (lineDown_) {
    Paced(dleEtx, c.bps, now);
    rxCarriers_.clear();
    C2ReportHangup(90, now);
    Enter(dsCommand, now);
    return true;
  }
  return progress;
}

// The DTE's +FPTS, unless a page-status fault names this page.
int Dce::ReceivePageStatus() const {
  auto it = config_.faults.pageStatus.find(stats_.pagesReceived);
  return it == config_.faults.pageStatus.end() ? fpts_ : it->second;
}

bool Dce::C2WaitPostPage(uint64_t now) {
  if (postPage_ < 0) {
    if (!lineDown_)
      return false;
    C2ReportHangup(100, now);
    Enter(dsCommand, now);
    return true;
  }
  int status = ReceivePageStatus();
  // Page status, line count, bad lines, consecutive bad lines (and 2.0: lost bytes).
  std::string counts = "," + std::to_string(CountLines(lastPage_)) + ",0,0";
  if (fclass_ == fxClass2)
    Info("+FPTS:" + std::to_string(status) + counts, now);
  else
    Info("+FPS:" + std::to_string(status) + counts + ",0", now);
  Info("+FET:" + std::to_string(postPage_), now);
  Result("OK", now);
  Enter(dsCommand, now);
  return true;
}

} // namespace qvmodemsim
