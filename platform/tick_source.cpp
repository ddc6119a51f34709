// The real and fake tick sources, the current one, and the listeners told when
// fake time moves on.
#include "platform/tick_source.h"

#include <map>
#include <thread>

namespace platform {
namespace {

TRealTickSource realSource;
std::atomic<TTickSource *> current{&realSource};

struct TimeListeners {
  std::mutex mutex;
  std::map<int, std::function<void()>> listeners;
  int nextId = 1;
};

TimeListeners &Listeners() {
  static TimeListeners instance;
  return instance;
}

} // namespace

TTickSource &Ticks() { return *current.load(); }

TTickSource *SetTickSource(TTickSource *source) {
  return current.exchange(source ? source : &realSource);
}

int AddTimeListener(std::function<void()> listener) {
  auto &all = Listeners();
  std::lock_guard guard(all.mutex);
  int id = all.nextId++;
  all.listeners.emplace(id, std::move(listener));
  return id;
}

void RemoveTimeListener(int id) {
  auto &all = Listeners();
  std::lock_guard guard(all.mutex);
  all.listeners.erase(id);
}

void NotifyTimeAdvanced() {
  // Called under the list lock so a listener cannot be removed (and its owner
  // destroyed) while it runs.
  auto &all = Listeners();
  std::lock_guard guard(all.mutex);
  for (auto &[id, listener] : all.listeners)
    listener();
}

std::uint64_t TRealTickSource::NowMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void TRealTickSource::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::chrono::system_clock::time_point TRealTickSource::WallNow() {
  return std::chrono::system_clock::now();
}

bool TRealTickSource::WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                                std::uint64_t deadlineMs, const std::function<bool()> &pred) {
  // Beyond a century the deadline no longer fits the clock's nanoseconds.
  if (deadlineMs >= (std::uint64_t{1} << 42)) {
    cv.wait(lock, pred);
    return true;
  }
  // NowMs counts from the steady clock's own epoch, so the deadline maps back
  // onto it directly.
  std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(deadlineMs)};
  return cv.wait_until(lock, deadline, pred);
}

TFakeTickSource::TFakeTickSource(std::uint64_t startMs)
    : nowMs_(startMs), startMs_(startMs),
      wallStart_(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))) {}

std::chrono::system_clock::time_point TFakeTickSource::WallNow() {
  auto offset = static_cast<std::int64_t>(nowMs_.load() - startMs_);
  return wallStart_ + std::chrono::milliseconds(offset);
}

void TFakeTickSource::SetWallNow(std::chrono::system_clock::time_point wall) {
  auto offset = static_cast<std::int64_t>(nowMs_.load() - startMs_);
  wallStart_ = wall - std::chrono::milliseconds(offset);
}

bool TFakeTickSource::WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                                std::uint64_t deadlineMs, const std::function<bool()> &pred) {
  auto done = [&] { return pred() || nowMs_.load() >= deadlineMs; };
  if (done())
    return pred();
  if (autoAdvance_ && deadlineMs != kNoDeadline) {
    // The listeners may need the caller's lock to wake their own waiters.
    lock.unlock();
    std::uint64_t now = nowMs_.load();
    while (now < deadlineMs && !nowMs_.compare_exchange_weak(now, deadlineMs)) {
    }
    NotifyTimeAdvanced();
    lock.lock();
    return pred();
  }
  {
    std::lock_guard guard(waitersMutex_);
    ++waiters_;
  }
  waitersChanged_.notify_all();
  cv.wait(lock, done);
  {
    std::lock_guard guard(waitersMutex_);
    --waiters_;
  }
  waitersChanged_.notify_all();
  return pred();
}

void TFakeTickSource::AdvanceMs(std::uint64_t ms) {
  nowMs_ += ms;
  NotifyTimeAdvanced();
}

void TFakeTickSource::SetNowMs(std::uint64_t ms) {
  nowMs_ = ms;
  NotifyTimeAdvanced();
}

int TFakeTickSource::Waiters() {
  std::lock_guard guard(waitersMutex_);
  return waiters_;
}

bool TFakeTickSource::WaitForWaiters(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(waitersMutex_);
  return waitersChanged_.wait_for(lock, timeout, [&] { return waiters_ >= count; });
}

} // namespace platform
