// What the backend remembers between jobs, in a folder of the link folder that
// only the print system may read or write: whose controller lately failed to
// take a document, and which jobs were offered without an answer.
//
// CUPS runs one job of the queue at a time, so every wait for a controller is
// paid by everyone printing after it. A user whose controller did not take a
// document has her jobs held at once for a while after that, without any
// wait: kAbsentHoldSeconds when none connected (that cost the others the wait
// to connect), kSilentHoldSeconds when hers connected and did not answer
// (that cost them the wait for the answer too). The first of her jobs after
// it is offered again, and a controller that answers it ends the holding. So
// whatever she does with her jobs, her controller costs the others at most
// one offer's waits in each while.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>

#include "printlink/fax_queue.h"

namespace printdriver {

using printlink::kAbsentHoldSeconds;
using printlink::kSilentHoldSeconds;

// Records of offers left unanswered are forgotten after this.
inline constexpr std::time_t kOfferRecordSeconds = 30 * 24 * 3600;

class TLinkState {
public:
  // The state in linkFolder/.backend (made, mode 0700, when missing). A
  // state that cannot be kept remembers nothing: every job is offered.
  explicit TLinkState(const std::string &linkFolder);

  // True while user's jobs are held without an offer.
  bool HoldsUser(uid_t user, std::time_t now) const;
  // Her controller did not take a document: her jobs are held until then.
  void HoldUser(uid_t user, std::time_t until);
  // Her controller answered.
  void UserServed(uid_t user);

  // An offer of the job with jobKey starts (no record without a key): true
  // when an earlier offer of it was left unanswered.
  bool OfferStarts(const std::string &jobKey);
  // The offer's outcome is known (taken, refused, or nobody got it).
  void OfferSettled(const std::string &jobKey);

private:
  std::string UserFile(uid_t user) const;
  std::string folder_; // empty: nothing is kept
};

} // namespace printdriver
