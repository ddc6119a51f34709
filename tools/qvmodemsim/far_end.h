// The scripted far end: a fax machine that answers the DTE's call and takes
// its pages, or calls the DTE and sends pages, speaking line events.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/qvmodemsim/line.h"
#include "tools/qvmodemsim/options.h"
#include "tools/qvmodemsim/pages.h"

namespace qvmodemsim {

struct FarEndConfig {
  bool calls = false; // rings the DTE and sends pages
  std::string id = "QV MODEMSIM";
  T30Params caps{1, 5, 1, 2, 0, 0, 0, 0}; // fine, 14400 bit/s, 2048 pixels (B4)
  std::vector<SimPage> pages;             // what it sends
  // Pages it ends with EOM, so the next is negotiated again (as it ends every
  // page whose resolution or width the next one does not share).
  std::set<int> eomAfter;
  const Faults *faults = nullptr; // page-status answers for pages it receives
};

class FarEnd : public LineParty {
public:
  FarEnd(FarEndConfig config, Line *line);

  void Run(uint64_t nowMs);
  void OnLine(const LineEvent &event, uint64_t nowMs) override;

  bool Done() const { return done_; }
  int Pages() const { return config_.calls ? pagesSent_ : static_cast<int>(received_.size()); }
  const std::vector<std::string> &ReceivedPages() const { return received_; }
  // The session (DCS) each received page came under: its resolution and width.
  const std::vector<T30Params> &ReceivedParams() const { return receivedParams_; }
  const std::string &RemoteId() const { return remoteId_; }
  int Bps() const { return session_.Bps(); }
  const std::string &Failure() const { return failure_; }

private:
  void Send(LineEvent e, uint64_t now, int extraMs = 0) {
    line_->Send(this, std::move(e), now, extraMs);
  }
  void StartPage(uint64_t now);
  // Rows of a received page whose width is not the session's.
  int BadRows(const std::string &page) const;

  FarEndConfig config_;
  Line *line_;
  bool inCall_ = false;
  bool done_ = false;
  bool eopDone_ = false;
  uint64_t answerAt_ = 0;
  uint64_t callAt_ = 0;
  std::string remoteId_;
  T30Params session_;
  std::string failure_;
  // receiving
  std::string page_;
  std::vector<std::string> received_;
  std::vector<T30Params> receivedParams_;
  bool answered_ = false; // the last post-page message was answered, no page data since
  int lastStatus_ = 1;
  int trainings_ = 0;
  // sending
  size_t pageIndex_ = 0;
  int pagesSent_ = 0;
  int tries_ = 0;
  int ppm_ = 0; // the post-page message of the page in hand
  bool sending_ = false;
  uint64_t sendStart_ = 0;
  uint64_t nextPageAt_ = 0;
  size_t sent_ = 0;
};

} // namespace qvmodemsim
