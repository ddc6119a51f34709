// Fake time for tests that run the fax components on the test thread as the UI
// thread would: it counts the UI thread's waits, so whatever moves the clock
// can move it only while the UI thread waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/tick_source.h"
#include "serial/dispatcher.h"

namespace qvtest {

class TUiClock final : public platform::TTickSource {
public:
  std::uint64_t NowMs() override { return fake.NowMs(); }
  // With a port to watch, a sleep first lets what is on its way out go (at
  // most 2 s of real time), so the sleep does not overtake the line.
  void SleepMs(std::uint32_t ms) override {
    serial::TQfxBaseDispatcher *d = port;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (d && d->OutBufferUsed() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    fake.SleepMs(ms);
  }
  std::chrono::system_clock::time_point WallNow() override { return fake.WallNow(); }
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override {
    bool ui = std::this_thread::get_id() == uiThread;
    if (ui)
      ++uiWaiting;
    bool result = fake.WaitUntil(cv, lock, deadlineMs, pred);
    if (ui)
      --uiWaiting;
    return result;
  }
  platform::TFakeTickSource fake;
  std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<int> uiWaiting = 0;
  std::atomic<serial::TQfxBaseDispatcher *> port = nullptr; // watched by SleepMs when set
};

} // namespace qvtest
