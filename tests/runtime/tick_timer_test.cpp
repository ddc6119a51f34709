// Tick conversions, timers across the wrap, and waits on the fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/tick_timer.h"

namespace runtime {
namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

TEST(TickConversion, SecondsAndTicks) {
  struct Case {
    std::int32_t secs, ticks;
  };
  // The expected values equal secs × 1675 / 92 truncated, about 18.2 ticks a second: 60 × 1675 /
  // 92 = 1092.4 gives 1092; kIntMax maps to itself.
  for (Case c : {Case{1, 18}, Case{10, 182}, Case{60, 1092}, Case{0, 0}, Case{-1, -18},
                 // 2000000 * 1675 overflows 32 bits
                 Case{2000000, 36413043}, Case{kIntMax, kIntMax}})
    EXPECT_EQ(SecsToTicks(c.secs), c.ticks) << c.secs << " s";
  // The largest tick value, kTickWrap, converts to seconds without overflow.
  for (Case c : {Case{1, 18}, Case{0, 0}, Case{10, 182},
                 // (kTickWrap + 9) * 92 overflows 32 bits
                 Case{2144570, kTickWrap}})
    EXPECT_EQ(TicksToSecs(c.ticks), c.secs) << c.ticks << " ticks";
}

class TickTimerTest : public testing::Test {
protected:
  // Starts on a tick boundary so tick arithmetic in the tests is exact.
  platform::TFakeTickSource clock{55 * 1000};
  // Installs clock as the tick source for the lifetime of each test.
  platform::TScopedTickSource scoped{clock};

  // Clears any quit a test posted, so it cannot cut short the waits of the next test.
  void TearDown() override { platform::ClearQuitMessage(); }
};

TEST_F(TickTimerTest, RunsOutAfterItsDuration) {
  TTickTimer timer;
  TickTimerStart(timer, 100);
  // 55000 ms at 55 ms per tick is tick 1000, and Expires is Started plus the 100 ticks.
  EXPECT_EQ(timer.Started, 1000);
  EXPECT_EQ(timer.Expires, 1100);
  clock.AdvanceMs(50 * 55);
  EXPECT_EQ(TickTimerElapsed(timer), 50);
  EXPECT_EQ(TickTimerRemaining(timer), 50);
  // Now at tick 1100, the expiry tick.
  clock.AdvanceMs(50 * 55);
  // At the expiry tick itself it is not over yet.
  EXPECT_FALSE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
  clock.AdvanceMs(55);
  EXPECT_TRUE(TickTimerExpired(timer));
}

TEST_F(TickTimerTest, SecondsVariants) {
  TTickTimer timer;
  TickTimerStartSecs(timer, 10);
  // 10 s becomes 182 ticks.
  EXPECT_EQ(timer.Expires - timer.Started, 182);
  EXPECT_EQ(TickTimerRemainingSecs(timer), 10);
  clock.AdvanceMs(4000);
  // 4000 ms is 72 ticks (4000 / 55 = 72.7); 72 ticks convert to 4 s and the 110 left convert to 6
  // s.
  EXPECT_EQ(TickTimerElapsed(timer), 72);
  EXPECT_EQ(TickTimerElapsedSecs(timer), 4);
  EXPECT_EQ(TickTimerRemainingSecs(timer), 6);
}

TEST_F(TickTimerTest, DurationIsCapped) {
  for (std::int32_t ticks : {kTickWrap + 1, kIntMax}) {
    TTickTimer timer;
    TickTimerStart(timer, ticks);
    // Durations above kTickWrap are capped at kTickWrap.
    EXPECT_EQ(timer.Expires - timer.Started, kTickWrap) << ticks;
  }
}

TEST_F(TickTimerTest, RemainingOfLongExpiredTimerIsZero) {
  TTickTimer timer;
  TickTimerStart(timer, 10);
  clock.AdvanceMs(3600 * 1000);
  EXPECT_TRUE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
  EXPECT_EQ(TickTimerRemainingSecs(timer), 0);
  // 3600000 / 55 = 65454; elapsed keeps counting while remaining stays at 0.
  EXPECT_EQ(TickTimerElapsed(timer), 3600 * 1000 / 55);
}

TEST_F(TickTimerTest, SurvivesTheWrapOfTheTickCount) {
  // 1000 ms before 2^31 ms is tick (2^31 - 1000) / 55 = 39045139.
  clock.SetNowMs((std::uint64_t{1} << 31) - 1000);
  TTickTimer timer;
  TickTimerStart(timer, 100);
  EXPECT_EQ(timer.Started, 39045139);
  // Expires goes past kTickWrap unwrapped; 39045239 - kTickWrap gives 82, the tick at which the
  // timer ends after the wrap.
  EXPECT_EQ(timer.Expires, 39045239);

  clock.AdvanceMs(2000); // 1000 ms past the wrap: tick 18
  EXPECT_EQ(CurrentTick(), 18);
  EXPECT_FALSE(TickTimerExpired(timer));
  // The 36 ticks elapsed are the 18 up to kTickWrap plus the 18 after the wrap, which leaves 100 -
  // 36 = 64 remaining.
  EXPECT_EQ(TickTimerElapsed(timer), 36);
  EXPECT_EQ(TickTimerRemaining(timer), 64);

  clock.AdvanceMs(64 * 55); // tick 82: the expiry tick after the wrap
  EXPECT_FALSE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
  clock.AdvanceMs(55);
  EXPECT_TRUE(TickTimerExpired(timer));
  EXPECT_EQ(TickTimerRemaining(timer), 0);
}

TEST_F(TickTimerTest, TheTickCountWrapsAtThirtyOneBits) {
  // Before the wrap of a 32-bit millisecond counter: no negative ticks.
  clock.SetNowMs((std::uint64_t{1} << 32) - 1);
  // At 2^32 - 1 ms the tick reaches its top, kTickWrap, and at 2^32 ms it restarts at 0.
  EXPECT_EQ(CurrentTick(), kTickWrap);
  EXPECT_GE(CurrentTick(), 0);
  clock.SetNowMs(std::uint64_t{1} << 32);
  EXPECT_EQ(CurrentTick(), 0);
}

TEST_F(TickTimerTest, WaitTicksOfNothingReturnsAtOnce) {
  std::uint64_t before = clock.NowMs();
  for (bool pump : {false, true}) {
    // Zero and negative counts return at once, with or without pumping, and move the clock not at
    // all.
    EXPECT_EQ(WaitTicks(0, pump), 0);
    EXPECT_EQ(WaitTicks(-1, pump), 0);
  }
  EXPECT_EQ(clock.NowMs(), before);
}

TEST_F(TickTimerTest, WaitTicksWaitsTheTicksOnTheTickSource) {
  for (bool pump : {false, true}) {
    // Auto-advance is on only when pumping; in both modes the wait ends within a second of real
    // time, so it runs on the fake clock.
    clock.SetAutoAdvance(pump);
    std::int32_t startTick = CurrentTick();
    auto realStart = std::chrono::steady_clock::now();
    // 60 s is 1092 ticks; the wait ends one tick later.
    EXPECT_EQ(WaitTicks(SecsToTicks(60), pump), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
    // Like the timer itself: over once the tick after the expiry tick begins.
    EXPECT_EQ(CurrentTick() - startTick, 1093) << "pump " << pump;
  }
}

TEST_F(TickTimerTest, WaitTicksDispatchesMessagesWhileWaiting) {
  clock.SetAutoAdvance(true);
  int calls = 0;
  platform::HWND hwnd = platform::CreateMessageTarget([&](auto, auto, auto, auto) {
    ++calls;
    return 0;
  });
  // Both posted messages must be dispatched during a pumping wait.
  platform::PostMessage(hwnd, platform::WM_USER, 0, 0);
  platform::PostMessage(hwnd, platform::WM_USER, 0, 0);
  EXPECT_EQ(WaitTicks(5, true), 0);
  EXPECT_EQ(calls, 2);
  // Without the pump nothing is dispatched.
  platform::PostMessage(hwnd, platform::WM_USER, 0, 0);
  // The third message stays queued, because this wait does not pump.
  WaitTicks(5, false);
  EXPECT_EQ(calls, 2);
  platform::DestroyMessageTarget(hwnd);
}

TEST_F(TickTimerTest, WaitTicksStopsAtAPendingQuitAndLeavesIt) {
  platform::PostQuitMessage(3);
  std::uint64_t before = clock.NowMs();
  // A pending quit ends the wait before any tick passes; the returned value matches what
  // PumpOneMessage returns while that quit is still pending.
  EXPECT_EQ(WaitTicks(100, true), 18);
  int code = 0;
  EXPECT_TRUE(platform::QuitMessagePending(&code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(clock.NowMs(), before);
  // The quit was left in the queue, so the next pump sees it again.
  EXPECT_EQ(PumpOneMessage(), 18);
}

TEST_F(TickTimerTest, SpinWaitMsSleepsOnTheTickSource) {
  std::uint64_t before = clock.NowMs();
  // Returns the milliseconds waited, and the fake clock moves by exactly that many.
  EXPECT_EQ(SpinWaitMs(250), 250u);
  EXPECT_EQ(clock.NowMs() - before, 250u);
}

} // namespace
} // namespace runtime
