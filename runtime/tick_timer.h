// The time unit of the serial and fax layers: ticks of 55 ms. The tick count
// is the tick source's milliseconds reduced to 31 bits, divided by 55, so it
// runs from 0 to kTickWrap and then starts again at 0; the timer operations
// correct for that wrap. All functions are safe on any thread.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace runtime {

// 2^31 ms / 55: the largest tick count, the cap of every duration and the
// amount the wrap corrections add or subtract.
inline constexpr std::int32_t kTickWrap = 39045157;

struct TTickTimer {
  std::int32_t Started = 0; // tick at which the timer was started
  std::int32_t Expires = 0; // Started plus the duration
};

// The current tick.
std::int32_t CurrentTick();

// Secs * 1675 / 92 and (Ticks + 9) * 92 / 1675, truncated toward zero and
// computed in 64 bits; a result beyond 32 bits saturates.
std::int32_t SecsToTicks(std::int32_t secs);
std::int32_t TicksToSecs(std::int32_t ticks);

void TickTimerStart(TTickTimer &timer, std::int32_t ticks);
void TickTimerStartSecs(TTickTimer &timer, std::int32_t secs);
bool TickTimerExpired(const TTickTimer &timer);
std::int32_t TickTimerElapsed(const TTickTimer &timer);
std::int32_t TickTimerElapsedSecs(const TTickTimer &timer);
// Ticks until Expires, never below 0.
std::int32_t TickTimerRemaining(const TTickTimer &timer);
std::int32_t TickTimerRemainingSecs(const TTickTimer &timer);

// Dispatches one message of the calling thread's queue; see platform::PumpOneMessage.
using platform::PumpOneMessage;

// Waits ticks ticks (capped at kTickWrap); ticks < 1 returns 0 at once.
// Without pump the thread sleeps through the tick source and the result is 0.
// With pump it dispatches the calling thread's messages while it waits (and
// sleeps on its queue in between); it stops early, returning WM_QUIT (18),
// when the quit flag is set, which stays set. Otherwise it returns the result
// of the last PumpOneMessage.
std::int32_t WaitTicks(std::int32_t ticks, bool pump);

// Pauses ms milliseconds on the tick source (without pumping) and returns ms.
std::uint32_t SpinWaitMs(std::uint32_t ms);

} // namespace runtime
