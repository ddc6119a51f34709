// Feeding the endless stream one chunk per period on the fake clock.
#include "tests/faxengine/support/endless_input.h"

#include <chrono>

namespace faxtest {

TEndlessInput::TEndlessInput(TEngineBench &bench, std::string chunk, uint64_t periodMs)
    : bench_(bench), chunk_(std::move(chunk)), periodMs_(periodMs), thread_([this] { Run(); }) {}

TEndlessInput::~TEndlessInput() {
  stop_ = true;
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
}

void TEndlessInput::Run() {
  size_t writes = 0;
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!feeding_)
      continue;
    if (fresh_.exchange(false)) {
      std::string first;
      {
        std::lock_guard g(lock_);
        first.swap(first_);
      }
      writes = bench_.device->Events().size();
      if (!first.empty())
        bench_.device->Fake().InjectInput(first);
      continue;
    }
    if (untilWrite_ && bench_.device->Events().size() > writes) {
      feeding_ = false;
      continue;
    }
    // One chunk at a time, once the engine has taken the last one, so fake time
    // moves on between them.
    if (bench_.device->Fake().PendingInput() > 0 || bench_.port->HasInput() ||
        bench_.NowMs() < nextMs_)
      continue;
    bench_.device->Fake().InjectInput(chunk_);
    fed_ += chunk_.size();
    nextMs_ = bench_.NowMs() + periodMs_;
  }
}

} // namespace faxtest
