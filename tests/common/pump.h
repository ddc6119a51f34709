// Waiting in tests for what the calling thread's messages bring about.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/messages.h"
#include "platform/tick_source.h"

namespace qvtest {

// Pumps the calling thread's messages until done holds or ms have passed on
// the tick clock (by default a safety net with room for a busy machine).
// Looks again every 20 ms, for conditions nobody wakes the pump for. True when
// done holds.
inline bool PumpUntil(const std::function<bool()> &done, std::uint64_t ms = 60000) {
  const std::uint64_t deadline = platform::Ticks().NowMs() + ms;
  while (platform::Ticks().NowMs() < deadline)
    if (platform::WaitAndPump(done, std::min(deadline, platform::Ticks().NowMs() + 20)) ==
        platform::wrDone)
      return true;
  return done();
}

} // namespace qvtest
