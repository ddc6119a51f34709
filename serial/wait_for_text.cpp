// Matching a text byte by byte as it arrives, and the waits on a port for
// input or for a text until a tick deadline.
#include "serial/wait_for_text.h"

#include <algorithm>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"
#include "serial/tick_timer.h"

namespace serial {

namespace {

constexpr uint64_t kMsPerTick = 55;
// Without pumping there is no message to wake on, so input is looked for this often.
constexpr uint32_t kQuietPollMs = 2;

// Tick-source milliseconds at which timer is sure to read as expired.
uint64_t ExpiryDeadline(const TTickTimer &timer) {
  uint64_t now = platform::Ticks().NowMs();
  uint64_t intoTick = (now & 0x7FFFFFFF) % kMsPerTick;
  return now + static_cast<uint64_t>(TickTimerRemaining(timer)) * kMsPerTick +
         (kMsPerTick - intoTick);
}

// Restores the busy mark as it was, also when an event handler throws.
class TBusyMark {
public:
  explicit TBusyMark(TQfxBaseDispatcher &d) : d_(d) { d_.SwapDispatchBusy(old_, true); }
  ~TBusyMark() {
    if (!old_) {
      bool ignored;
      d_.SwapDispatchBusy(ignored, false);
    }
  }
  TBusyMark(const TBusyMark &) = delete;
  TBusyMark &operator=(const TBusyMark &) = delete;

private:
  TQfxBaseDispatcher &d_;
  bool old_ = false;
};

} // namespace

TTextMatcher::TTextMatcher(std::string text, bool ignoreCase)
    : text_(std::move(text)), ignoreCase_(ignoreCase), fallback_(text_.size(), 0) {
  for (char &c : text_)
    c = Fold(c);
  for (size_t i = 1, k = 0; i < text_.size(); ++i) {
    while (k > 0 && text_[i] != text_[k])
      k = fallback_[k - 1];
    if (text_[i] == text_[k])
      ++k;
    fallback_[i] = k;
  }
}

char TTextMatcher::Fold(char c) const {
  return ignoreCase_ && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool TTextMatcher::Feed(char c) {
  if (text_.empty())
    return true;
  c = Fold(c);
  while (matched_ > 0 && text_[matched_] != c)
    matched_ = fallback_[matched_ - 1];
  if (text_[matched_] == c)
    ++matched_;
  if (matched_ < text_.size())
    return false;
  matched_ = 0;
  return true;
}

void WaitForInput(TQfxBaseDispatcher &d, uint64_t deadlineMs, bool pump) {
  auto &ticks = platform::Ticks();
  while (!d.HasInput() && !d.PortLost() && !platform::QuitMessagePending() &&
         ticks.NowMs() < deadlineMs) {
    if (!pump) {
      ticks.SleepMs(
          static_cast<uint32_t>(std::min<uint64_t>(kQuietPollMs, deadlineMs - ticks.NowMs())));
      continue;
    }
    // The dispatcher wakes message waiters whenever input arrives.
    if (platform::PumpOneMessage() == 0)
      platform::WaitMessage(deadlineMs);
  }
}

bool WaitForText(TQfxBaseDispatcher &d, const std::string &text, int32_t timeoutTicks, bool pump,
                 bool ignoreCase, const std::function<void(char)> &onChar,
                 const std::function<bool()> &cancelled, bool takeGate) {
  if (text.empty())
    return true;
  TBusyMark busy(d);
  TTickTimer timer;
  TickTimerStart(timer, timeoutTicks);
  const bool canMatch = text.size() <= kMaxWaitText;
  TTextMatcher matcher(text, ignoreCase);
  bool found = false;
  auto stop = [&] { return platform::QuitMessagePending() || (cancelled && cancelled()); };
  while (!found && !stop()) {
    {
      if (takeGate)
        d.EnterDeliveryGate();
      struct TLeave {
        TQfxBaseDispatcher &d;
        bool held;
        ~TLeave() {
          if (held)
            d.LeaveDeliveryGate();
        }
      } leave{d, takeGate};
      uint8_t c;
      while (!found && !stop() && d.HasInput() && d.ReadChar(c) == 0) {
        if (onChar)
          onChar(static_cast<char>(c));
        found = canMatch && matcher.Feed(static_cast<char>(c));
      }
    }
    // Nothing more comes from a device that went away.
    if (found || TickTimerExpired(timer) || d.PortLost())
      break;
    WaitForInput(d, ExpiryDeadline(timer), pump);
  }
  return found;
}

} // namespace serial
