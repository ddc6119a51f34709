// Line events queued in order and delivered when their delay is up.
#include "tools/qvmodemsim/line.h"

#include <algorithm>

namespace qvmodemsim {

const char *LineKindName(LineKind kind) {
  static const char *const names[] = {"call",     "answer",    "params",      "train",  "page-data",
                                      "page-end", "post-page", "page-status", "hang-up"};
  return names[static_cast<int>(kind)];
}

void Line::Send(const LineParty *from, LineEvent event, uint64_t nowMs, int extraMs) {
  LineParty *to = from == a_ ? b_ : a_;
  if (!to)
    return;
  uint64_t due = nowMs + static_cast<uint64_t>(delayMs_ + std::max(extraMs, 0));
  // Events keep their order: a later one never overtakes an earlier one.
  if (!queue_.empty())
    due = std::max(due, queue_.back().due);
  queue_.push_back({due, to, std::move(event)});
}

bool Line::Deliver(uint64_t nowMs) {
  bool any = false;
  while (!queue_.empty() && queue_.front().due <= nowMs) {
    Pending p = std::move(queue_.front());
    queue_.pop_front();
    p.to->OnLine(p.event, nowMs);
    any = true;
  }
  return any;
}

uint64_t Line::NextDue() const { return queue_.empty() ? UINT64_MAX : queue_.front().due; }

} // namespace qvmodemsim
