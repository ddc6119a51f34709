// The far end's answers to line events and the pages it sends.
#include "tools/qvmodemsim/far_end.h"

#include <algorithm>

namespace qvmodemsim {

namespace {
constexpr int kRingMs = 1200; // one ring before the far end picks up
constexpr int kMaxPageTries = 3;
} // namespace

FarEnd::FarEnd(FarEndConfig config, Line *line) : config_(std::move(config)), line_(line) {
  // A nonzero callAt_ marks a call as due, so 1 places the call at the first Run whose clock is
  // past zero, and only when config_.calls is set.
  callAt_ = 1; // calls as soon as it runs
}

// Resets the pacing count and start time so Run meters the page from here; page_ is the receive
// buffer and is emptied too.
void FarEnd::StartPage(uint64_t now) {
  sending_ = true;
  sent_ = 0;
  sendStart_ = now;
  page_.clear();
}

void FarEnd::Run(uint64_t now) {
  if (config_.calls && !inCall_ && !done_ && callAt_ && now >= callAt_) {
    inCall_ = true;
    callAt_ = 0;
    Send({LineKind::lkCall}, now);
  }
  if (answerAt_ && now >= answerAt_) {
    answerAt_ = 0;
    Send({LineKind::lkAnswer, 0, config_.id, config_.caps}, now);
  }
  if (nextPageAt_ && now >= nextPageAt_) {
    nextPageAt_ = 0;
    StartPage(now);
  }
  if (!sending_)
    return;
  const std::string &data = config_.pages[pageIndex_].data;
  // Bytes allowed so far are elapsed ms times bit/s over 8000, plus 64 to start: at 14400 bit/s
  // after 1000 ms, 1800 + 64 = 1864 bytes.
  uint64_t allowed = (now - sendStart_) * static_cast<uint64_t>(session_.Bps()) / 8000 + 64;
  if (allowed > sent_ && sent_ < data.size()) {
    // At most 2048 bytes go per Run, and never past the end of the page.
    size_t n = std::min<size_t>({static_cast<size_t>(allowed - sent_), data.size() - sent_, 2048});
    Send({LineKind::lkPageData, 0, "", session_, false, data.substr(sent_, n)}, now);
    sent_ += n;
  }
  if (sent_ >= data.size()) {
    sending_ = false;
    bool more = pageIndex_ + 1 < config_.pages.size();
    // A page of another resolution or width needs a new DCS: EOM first.
    bool renegotiate =
        more && (config_.eomAfter.count(static_cast<int>(pageIndex_) + 1) ||
                 config_.pages[pageIndex_ + 1].fine != config_.pages[pageIndex_].fine ||
                 config_.pages[pageIndex_ + 1].wide != config_.pages[pageIndex_].wide);
    // 2 after the last page, 1 when the next page must be negotiated again, 0 otherwise: with
    // three pages, index 2 has no next page and gives 2.
    ppm_ = !more ? 2 : renegotiate ? 1 : 0;
    Send({LineKind::lkPageEnd}, now);
    Send({LineKind::lkPostPage, ppm_}, now, 150);
  }
}

int FarEnd::BadRows(const std::string &page) const {
  const int width = PixelsOfWidthCode(session_.wd);
  std::vector<int> rows = RowWidths(page);
  return static_cast<int>(
      std::count_if(rows.begin(), rows.end(), [&](int w) { return w != width; }));
}

void FarEnd::OnLine(const LineEvent &e, uint64_t now) {
  switch (e.kind) {
  // A party that places calls, or is already in a call, answers a call with hang-up code 17;
  // otherwise the receive state is reset and the answer comes after one ring.
  case LineKind::lkCall:
    if (config_.calls || inCall_) {
      Send({LineKind::lkHangup, 17}, now); // busy
      return;
    }
    inCall_ = true;
    eopDone_ = false;
    answered_ = false;
    page_.clear();
    answerAt_ = now + kRingMs;
    return;
  case LineKind::lkAnswer:
    if (!config_.calls || !inCall_)
      return;
    remoteId_ = e.id;
    {
      // The session is negotiated for the resolution and width of the page due next, so a page
      // after EOM can change them.
      T30Params wanted = config_.caps;
      wanted.vr = config_.pages.empty() ? 0 : config_.pages[pageIndex_].fine;
      wanted.wd = config_.pages.empty() ? 0 : config_.pages[pageIndex_].wide;
      session_ = Negotiate(wanted, e.params);
      if (wanted.wd && !session_.wd) {
        // No 2048-pixel line fits a receiver of 1728: the call ends here.
        failure_ = "page " + std::to_string(pageIndex_ + 1) +
                   " is 2048 pixels wide, the receiver takes 1728";
        inCall_ = false;
        Send({LineKind::lkHangup, 0}, now, 100);
        return;
      }
    }
    Send({LineKind::lkParams, 0, config_.id, session_, session_.br >= 4}, now, 100);
    return;
  case LineKind::lkParams: {
    remoteId_ = e.id;
    session_ = e.params;
    if (config_.faults && config_.faults->dcn) {
      failure_ = "session refused";
      inCall_ = false;
      Send({LineKind::lkHangup, 0}, now, 100);
      return;
    }
    // The first ftt trainings are reported failed: with ftt 2, trainings 1 and 2 get 0 and the
    // third gets 1.
    bool spoilt = config_.faults && trainings_++ < config_.faults->ftt;
    Send({LineKind::lkTrainResult, spoilt ? 0 : 1}, now, 100);
    return;
  }
  case LineKind::lkTrainResult:
    if (!config_.calls)
      return;
    if (e.code == 1) {
      tries_ = 0;
      StartPage(now + 75);
    } else if (session_.br > 0) {
      --session_.br;
      Send({LineKind::lkParams, 0, config_.id, session_, session_.br >= 4}, now, 100);
    } else {
      failure_ = "training failed at 2400 bit/s";
      Send({LineKind::lkHangup, 0}, now);
      inCall_ = false;
    }
    return;
  case LineKind::lkPageData:
    page_ += e.data;
    // Fresh page data makes the next post-page message a new one and not a repeat.
    answered_ = false;
    return;
  case LineKind::lkPageEnd:
    return;
  case LineKind::lkPostPage: {
    // The page number counts only accepted pages, so a page asked for again keeps its number.
    int page = static_cast<int>(received_.size()) + 1;
    int status = 1;
    if (answered_) {
      // The same message again (our answer was lost): the same answer, no new page.
      status = lastStatus_;
    } else if (config_.faults) {
      if (config_.faults->silentPostPage.count(page))
        return;
      auto it = config_.faults->pageStatus.find(page);
      if (it != config_.faults->pageStatus.end())
        status = it->second;
    }
    if (!answered_ && (status == 1 || status == 3) && BadRows(page_) > 0) {
      // Rows of another width than the DCS announced: a real receiver
      // decodes garbage and asks for the page again.
      status = 2;
    }
    bool ok = status == 1 || status == 3;
    // Only statuses 1 and 3 keep the page, and only the first time the message is answered.
    if (ok && !answered_) {
      received_.push_back(page_);
      receivedParams_.push_back(session_);
    }
    page_.clear();
    answered_ = true;
    lastStatus_ = status;
    Send({LineKind::lkPageStatus, status}, now, 100);
    if (ok && e.code == 2)
      eopDone_ = true;
    // After EOM the receiver's answer comes again, 300 ms later, so the sender negotiates the next
    // page.
    if (ok && e.code == 1)
      Send({LineKind::lkAnswer, 0, config_.id, config_.caps}, now, 300);
    return;
  }
  case LineKind::lkPageStatus: {
    if (!config_.calls)
      return;
    bool ok = e.code == 1 || e.code == 3;
    if (ok) {
      ++pagesSent_;
      tries_ = 0;
      // With dcnPage 3, confirming page 2 makes pageIndex_ 2, and 2 + 1 = 3 ends the call in place
      // of page 3.
      if (++pageIndex_ < config_.pages.size() && config_.faults &&
          config_.faults->dcnPage == int(pageIndex_) + 1) {
        // The sender gives up (its user cancelled): DCN where the page was due.
        failure_ = "DCN in place of page " + std::to_string(pageIndex_ + 1);
        inCall_ = false;
        Send({LineKind::lkHangup, 0}, now, 100);
      } else if (pageIndex_ < config_.pages.size()) {
        // After EOM the receiver's CSI/DIS comes first (lkAnswer): DCS,
        // training and CFR start the next page.
        if (ppm_ != 1)
          nextPageAt_ = now + 100;
      } else {
        done_ = true;
        inCall_ = false;
        Send({LineKind::lkHangup, 0}, now, 100);
      }
    } else if (++tries_ < kMaxPageTries) {
      nextPageAt_ = now + 100;
    } else {
      failure_ = "page " + std::to_string(pageIndex_ + 1) + " refused";
      inCall_ = false;
      Send({LineKind::lkHangup, 0}, now, 100);
    }
    return;
  }
  case LineKind::lkHangup:
    // A receiving party is done only on a code 0 hang-up after it confirmed EOP; otherwise an
    // unfinished call records the DTE hanging up early.
    if (!config_.calls && eopDone_ && e.code == 0)
      done_ = true;
    else if (inCall_ && !done_)
      failure_ = "the DTE hung up before the end";
    inCall_ = false;
    sending_ = false;
    answerAt_ = 0;
    return;
  }
}

} // namespace qvmodemsim
