// The one source of time of the program, replaceable by a fake clock in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// Deadline meaning "wait for ever" for every wait that takes a deadline in
// tick-source milliseconds.
inline constexpr std::uint64_t kNoDeadline = UINT64_MAX;

// The one source of time for the whole program: monotonic milliseconds,
// sleeping, wall-clock time and deadline waits on a condition variable. All
// timers, time-outs and spin waits go through it, so tests can swap in a fake
// clock and run a 60 s time-out in microseconds. Implementations are
// thread-safe.
class TTickSource {
public:
  virtual ~TTickSource() = default;

  // Milliseconds of a monotonic clock; the origin is arbitrary.
  virtual std::uint64_t NowMs() = 0;

  // Lets the calling thread pause for ms milliseconds.
  virtual void SleepMs(std::uint32_t ms) = 0;

  // Current calendar time.
  virtual std::chrono::system_clock::time_point WallNow() = 0;

  // With lock held on cv's mutex: blocks until pred() holds or NowMs() reaches
  // deadlineMs, re-checking pred on every notification of cv. Returns pred().
  // Whoever makes pred true must notify cv under the same mutex.
  virtual bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                         std::uint64_t deadlineMs, const std::function<bool()> &pred) = 0;
};

// The process-wide tick source (the real clock unless one was installed).
TTickSource &Ticks();

// Installs source (nullptr: the real clock again) and returns the previous one.
// The caller keeps source alive while it is installed.
TTickSource *SetTickSource(TTickSource *source);

// Deadline waits on a fake clock sleep until someone moves the time on, so any
// code that waits on its own condition variable registers here to be woken
// when a fake clock advances. Listeners run on the advancing thread without
// any lock of the tick source held; they must not advance the clock
// themselves. Returns an id for RemoveTimeListener.
int AddTimeListener(std::function<void()> listener);
void RemoveTimeListener(int id);

// Calls every time listener (the fake clock does this after each advance).
void NotifyTimeAdvanced();

// The system's monotonic clock.
class TRealTickSource : public TTickSource {
public:
  std::uint64_t NowMs() override;
  void SleepMs(std::uint32_t ms) override;
  std::chrono::system_clock::time_point WallNow() override;
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override;
};

// Virtual time for tests. Sleeping advances the time at once; a deadline wait
// blocks until another thread advances the time past its deadline (or its
// predicate holds), or with auto-advance on jumps the time to its deadline at
// once. Every advance wakes every deadline waiter.
class TFakeTickSource : public TTickSource {
public:
  explicit TFakeTickSource(std::uint64_t startMs = 1000000);

  std::uint64_t NowMs() override { return nowMs_.load(); }
  void SleepMs(std::uint32_t ms) override { AdvanceMs(ms); }
  std::chrono::system_clock::time_point WallNow() override;
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override;

  void AdvanceMs(std::uint64_t ms);
  // Jumps to ms (forward or back; the monotonic promise is the test's business).
  void SetNowMs(std::uint64_t ms);
  // Makes WallNow() read wall at the current fake time (dates in tests).
  void SetWallNow(std::chrono::system_clock::time_point wall);
  // With on, a deadline wait whose predicate is false moves the time to its
  // deadline instead of blocking (a wait without deadline still blocks).
  void SetAutoAdvance(bool on) { autoAdvance_ = on; }

  // Number of threads blocked in WaitUntil right now.
  int Waiters();
  // Blocks (in real time, at most timeout) until at least count threads are
  // blocked in WaitUntil; true when they are. Lets a test advance the clock
  // only once a worker is really waiting.
  bool WaitForWaiters(int count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
  std::atomic<std::uint64_t> nowMs_;
  std::atomic<bool> autoAdvance_ = false;
  std::uint64_t startMs_;
  std::chrono::system_clock::time_point wallStart_;
  std::mutex waitersMutex_;
  std::condition_variable waitersChanged_;
  int waiters_ = 0;
};

// Installs a tick source for the lifetime of a scope (tests).
class TScopedTickSource {
public:
  explicit TScopedTickSource(TTickSource &source) : previous_(SetTickSource(&source)) {}
  ~TScopedTickSource() { SetTickSource(previous_); }
  TScopedTickSource(const TScopedTickSource &) = delete;
  TScopedTickSource &operator=(const TScopedTickSource &) = delete;

private:
  TTickSource *previous_;
};

} // namespace platform
