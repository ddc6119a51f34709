// Feeding the endless stream one chunk per period on the fake clock.
#include "tests/faxengine/support/endless_input.h"

#include <chrono>

#include "platform/tick_source.h"

namespace faxtest {

TEndlessInput::TEndlessInput(TEngineBench &bench, std::string chunk, uint64_t periodMs)
    : bench_(bench), chunk_(std::move(chunk)), periodMs_(periodMs), thread_([this] { Run(); }) {}

TEndlessInput::~TEndlessInput() {
  stop_ = true;
  Wake();
  thread_.join();
}

void TEndlessInput::Start(const std::string &first, bool untilTheDteWrites) {
  std::lock_guard g(lock_);
  first_ = first;
  untilWrite_ = untilTheDteWrites;
  startedMs_ = bench_.NowMs();
  nextMs_ = startedMs_.load();
  fed_ = 0;
  fresh_ = true;
  feeding_ = true;
  wake_.notify_all();
}

void TEndlessInput::Stop() {
  feeding_ = false;
  Wake();
}

void TEndlessInput::Wake() {
  std::lock_guard g(lock_);
  wake_.notify_all();
}

void TEndlessInput::Run() {
  int listener = platform::AddTimeListener([this] { Wake(); });
  size_t writes = 0;
  std::unique_lock lock(lock_);
  while (!stop_) {
    if (!feeding_) {
      // Idle, not a clock waiter: an idle feed gives time no reason to move.
      wake_.wait(lock, [&] { return stop_ || fresh_; });
      continue;
    }
    if (fresh_.exchange(false)) {
      std::string first;
      first.swap(first_);
      lock.unlock(); // a responder may start us while holding the device's lock
      writes = bench_.device->Events().size();
      if (!first.empty())
        bench_.device->Fake().InjectInput(first);
      lock.lock();
      continue;
    }
    // The next chunk is due at nextMs_: waiting for it on the clock keeps this
    // thread among those the bench waits for, so time stops there until the
    // chunk is in.
    if (bench_.NowMs() < nextMs_) {
      bench_.clock.WaitUntil(wake_, lock, nextMs_, [&] { return stop_ || fresh_ || !feeding_; });
      continue;
    }
    lock.unlock();
    if (untilWrite_ && bench_.device->Events().size() > writes) {
      feeding_ = false;
    } else if (bench_.device->Fake().PendingInput() > 0 || bench_.port->HasInput()) {
      // Time stands still while the last chunk is unread; it is read soon.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      bench_.device->Fake().InjectInput(chunk_);
      fed_ += chunk_.size();
      nextMs_ = bench_.NowMs() + periodMs_;
    }
    lock.lock();
  }
  lock.unlock();
  platform::RemoveTimeListener(listener);
}

} // namespace faxtest
