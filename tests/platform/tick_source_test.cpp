// The tick source's swap, the fake clock's sleeps and deadline waits, and a
// real wait's time-out.
#include <gtest/gtest.h>

#include <thread>

#include "platform/tick_source.h"

namespace platform {
namespace {

TEST(TickSource, InjectionPointSwapsAndRestores) {
  TTickSource &real = Ticks();
  TFakeTickSource fake(5000);
  {
    TScopedTickSource scoped(fake);
    EXPECT_EQ(&Ticks(), &fake);
    EXPECT_EQ(Ticks().NowMs(), 5000u);
  }
  EXPECT_EQ(&Ticks(), &real);
  TTickSource *previous = SetTickSource(&fake);
  // Setting nullptr returns the fake and brings back the source that was active before it.
  EXPECT_EQ(SetTickSource(nullptr), &fake);
  EXPECT_EQ(&Ticks(), previous);
}

TEST(TickSource, FakeSleepAdvancesMonotonicAndWallTime) {
  TFakeTickSource fake(100);
  auto wall = fake.WallNow();
  auto realStart = std::chrono::steady_clock::now();
  // An hour of fake sleep returns within a second and moves NowMs and WallNow by the same hour.
  fake.SleepMs(3600 * 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
  EXPECT_EQ(fake.NowMs(), 100u + 3600 * 1000);
  EXPECT_EQ(fake.WallNow() - wall, std::chrono::hours(1));
}

// A waiter on its own condition variable, woken by the fake clock through a
// time listener.
struct ListenedWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool flag = false;
  // The listener is how a fake time change reaches this condition variable; notifying under the
  // mutex means a waiter is either before its check, and sees the new time, or already asleep.
  int listener = AddTimeListener([this] {
    std::lock_guard guard(mutex);
    cv.notify_all();
  });
  ~ListenedWait() { RemoveTimeListener(listener); }

  bool Wait(TTickSource &source, std::uint64_t deadline) {
    std::unique_lock lock(mutex);
    // Returns the predicate's value, so false when the deadline is reached with flag unset.
    return source.WaitUntil(cv, lock, deadline, [&] { return flag; });
  }
};

TEST(TickSource, FakeDeadlineWaitEndsOnlyWhenTimeReachesIt) {
  TFakeTickSource fake(0);
  ListenedWait waiter;
  bool result = true;
  std::thread thread([&] { result = waiter.Wait(fake, 100); });
  ASSERT_TRUE(fake.WaitForWaiters(1));
  // The advance to 99 ms wakes the waiter through the listener; it rechecks, finds the deadline
  // not reached and sleeps again, so one waiter remains.
  fake.AdvanceMs(99);
  // Still blocked after the wake-up at 99 ms.
  EXPECT_EQ(fake.Waiters(), 1);
  fake.AdvanceMs(1);
  thread.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(fake.Waiters(), 0);
}

TEST(TickSource, FakeDeadlineWaitEndsWhenThePredicateHolds) {
  TFakeTickSource fake(0);
  ListenedWait waiter;
  bool result = false;
  std::thread thread([&] { result = waiter.Wait(fake, kNoDeadline); });
  ASSERT_TRUE(fake.WaitForWaiters(1));
  {
    std::lock_guard guard(waiter.mutex);
    waiter.flag = true;
  }
  waiter.cv.notify_all();
  thread.join();
  EXPECT_TRUE(result);
  // Ending on the predicate leaves fake time where it was.
  EXPECT_EQ(fake.NowMs(), 0u);
}

TEST(TickSource, FakeAutoAdvanceJumpsToTheDeadline) {
  TFakeTickSource fake(0);
  fake.SetAutoAdvance(true);
  ListenedWait waiter;
  // No other thread can wake this wait, so auto-advance moves time straight to 60000 and the wait
  // returns false.
  EXPECT_FALSE(waiter.Wait(fake, 60000));
  EXPECT_EQ(fake.NowMs(), 60000u);
  // A deadline already passed leaves the time alone.
  EXPECT_FALSE(waiter.Wait(fake, 10));
  EXPECT_EQ(fake.NowMs(), 60000u);
}

TEST(TickSource, RealDeadlineWaitTimesOut) {
  TRealTickSource real;
  ListenedWait waiter;
  std::uint64_t deadline = real.NowMs() + 20;
  // A real wait returns only once real time reaches the deadline; with flag already true, the next
  // wait returns true even with kNoDeadline.
  EXPECT_FALSE(waiter.Wait(real, deadline));
  EXPECT_GE(real.NowMs(), deadline);
  waiter.flag = true;
  EXPECT_TRUE(waiter.Wait(real, kNoDeadline));
}

} // namespace
} // namespace platform
