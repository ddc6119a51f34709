// Tick timers: the tick count, conversions to and from seconds, expiry across
// the wrap, and waits in ticks.
#include "runtime/tick_timer.h"

#include <algorithm>
#include <limits>

namespace runtime {
namespace {

// Each tick is 55 ms, so 18 ticks last 990 ms.
constexpr std::int32_t kMsPerTick = 55;

// The tick source's milliseconds reduced to 31 bits: the count the ticks come from.
std::int32_t ReducedMs() {
  // The mask keeps the count non-negative in an int32. The tick count therefore returns to 0 after
  // 2^31 ms.
  return static_cast<std::int32_t>(platform::Ticks().NowMs() & 0x7FFFFFFFu);
}

// Clamps a 64-bit intermediate into the int32 range instead of letting it wrap.
std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Milliseconds until the tick after timer's expiry tick begins, when
// TickTimerExpired turns true.
std::uint32_t MsUntilExpired(const TTickTimer &timer) {
  // With 2 ticks remaining and 20 ms already into the current tick, the wait is 2 * 55 + (55 - 20)
  // = 145 ms.
  std::int32_t intoTick = ReducedMs() % kMsPerTick;
  return static_cast<std::uint32_t>(TickTimerRemaining(timer)) * kMsPerTick +
         static_cast<std::uint32_t>(kMsPerTick - intoTick);
}

} // namespace

std::int32_t CurrentTick() { return ReducedMs() / kMsPerTick; }

std::int32_t SecsToTicks(std::int32_t secs) {
  // About 18.2 ticks per second: 10 s gives 16750 / 92 = 182 ticks.
  return Saturate(static_cast<std::int64_t>(secs) * 1675 / 92);
}

std::int32_t TicksToSecs(std::int32_t ticks) {
  // The +9 makes a round trip give the seconds back: 182 ticks give 191 * 92 / 1675 = 10 s, where
  // 182 * 92 / 1675 alone would truncate to 9.
  return Saturate((static_cast<std::int64_t>(ticks) + 9) * 92 / 1675);
}

void TickTimerStart(TTickTimer &timer, std::int32_t ticks) {
  std::int32_t now = CurrentTick();
  timer.Started = now;
  // Expires may exceed kTickWrap when started near the wrap; the checks below compare against it
  // in 64 bits.
  timer.Expires = Saturate(static_cast<std::int64_t>(now) + std::min(ticks, kTickWrap));
}

void TickTimerStartSecs(TTickTimer &timer, std::int32_t secs) {
  TickTimerStart(timer, SecsToTicks(secs));
}

bool TickTimerExpired(const TTickTimer &timer) {
  std::int64_t now = CurrentTick();
  if (now > timer.Expires)
    return true;
  // The tick count wrapped since the start. With Started 39045150 and Expires 39045170, now 5
  // gives 39045162 (not expired) and now 14 gives 39045171 (expired).
  return now < timer.Started && now + kTickWrap > timer.Expires;
}

std::int32_t TickTimerElapsed(const TTickTimer &timer) {
  std::int64_t now = CurrentTick();
  if (now >= timer.Started)
    return Saturate(now - timer.Started);
  // Across the wrap, the ticks counted up to kTickWrap are added to those since 0.
  return Saturate(now + (kTickWrap - static_cast<std::int64_t>(timer.Started)));
}

std::int32_t TickTimerElapsedSecs(const TTickTimer &timer) {
  return TicksToSecs(TickTimerElapsed(timer));
}

std::int32_t TickTimerRemaining(const TTickTimer &timer) {
  std::int64_t now = CurrentTick();
  std::int64_t remaining =
      now >= timer.Started ? timer.Expires - now : timer.Expires - kTickWrap - now;
  return Saturate(std::max<std::int64_t>(remaining, 0));
}

std::int32_t TickTimerRemainingSecs(const TTickTimer &timer) {
  return TicksToSecs(TickTimerRemaining(timer));
}

std::int32_t WaitTicks(std::int32_t ticks, bool pump) {
  if (ticks < 1)
    return 0;
  TTickTimer timer;
  TickTimerStart(timer, ticks);
  std::int32_t last = 0;
  for (;;) {
    if (pump) {
      last = PumpOneMessage();
      // A quit ends the wait at once, even before the timer expires.
      if (last == static_cast<std::int32_t>(platform::WM_QUIT))
        return last;
    }
    if (TickTimerExpired(timer))
      return last;
    std::uint32_t wait = MsUntilExpired(timer);
    if (!pump)
      platform::Ticks().SleepMs(wait);
    else if (last == 0)
      platform::WaitMessage(platform::Ticks().NowMs() + wait);
  }
}

std::uint32_t SpinWaitMs(std::uint32_t ms) {
  platform::Ticks().SleepMs(ms);
  return ms;
}

} // namespace runtime
