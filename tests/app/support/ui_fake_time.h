// Fake time for whole-window tests that run a fax session on the UI thread: a
// clock that moves only while the UI thread waits and the port is quiet, the
// thread that moves it, and a port dispatcher that says when it goes.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/ui_clock.h"

namespace qvtest {

// A dispatcher on a test device that calls gone() before it ends, while the
// device is still there to be looked at.
class TWatchedDispatcher final : public serial::TQfxWin32Dispatcher {
public:
  TWatchedDispatcher(platform::TComponent *owner, std::unique_ptr<serial::Device> device,
                     std::function<void()> gone)
      : serial::TQfxWin32Dispatcher(owner, std::move(device)), gone_(std::move(gone)) {}
  ~TWatchedDispatcher() override {
    gone_();
    EndBeforeDestruction();
  }

private:
  std::function<void()> gone_;
};

// Moves the clock 55 ms a millisecond of real time while the UI thread waits
// and nothing is on its way through the watched port. Input nobody reads (a
// RING during a plain wait) holds time only briefly.
class TUiTicker {
public:
  explicit TUiTicker(TUiClock &clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~TUiTicker() {
    stop_ = true;
    thread_.join();
  }
  TUiTicker(const TUiTicker &) = delete;
  TUiTicker &operator=(const TUiTicker &) = delete;

  // The port to watch; both null once it has gone.
  void Watch(serial::TQfxBaseDispatcher *dispatcher, faxtest::TScriptedDevice *device) {
    std::lock_guard g(lock_);
    dispatcher_ = dispatcher;
    device_ = device;
  }

  std::atomic<bool> manual = false; // only the test moves the clock

  // A step of a test that moves the clock itself (manual): it waits until
  // nothing is on its way through the watched port and nothing waits unread,
  // at most 5 s of real time, so a modem's answer still on its way on a busy
  // machine is not overtaken by the test's own time.
  void Step(std::uint64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard g(lock_);
        serial::TQfxBaseDispatcher *d = dispatcher_;
        if ((Quiet() && !(d && d->HasInput())) || std::chrono::steady_clock::now() >= until) {
          clock_.fake.AdvanceMs(ms);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

private:
  // Nothing on its way out of or into the watched port; under lock_.
  bool Quiet() const {
    return !dispatcher_ ||
           (dispatcher_->OutBufferUsed() == 0 && device_->Fake().PendingInput() == 0);
  }

  void Run() {
    int unread = 0;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard g(lock_);
      serial::TQfxBaseDispatcher *d = dispatcher_;
      bool quiet = Quiet();
      unread = d && d->HasInput() ? unread + 1 : 0;
      if (clock_.uiWaiting > 0 && !manual && quiet && (unread == 0 || unread > 20))
        clock_.fake.AdvanceMs(55);
    }
  }

  TUiClock &clock_;
  std::mutex lock_;
  serial::TQfxBaseDispatcher *dispatcher_ = nullptr; // under lock_
  faxtest::TScriptedDevice *device_ = nullptr;       // under lock_
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Waits on the clock until done() or fakeMs have passed. The program's message
// bridge runs Qt's queue (the sound, printing on receipt) beside the window
// messages; here each fake tick does.
inline bool WaitOnFakeTime(TUiClock &clock, const std::function<bool()> &done,
                           std::uint64_t fakeMs = 900000) {
  const std::uint64_t deadline = clock.NowMs() + fakeMs;
  for (;;) {
    QCoreApplication::processEvents();
    if (done())
      return true;
    const std::uint64_t now = clock.NowMs();
    if (now >= deadline)
      return false;
    if (platform::WaitAndPump(done, std::min(deadline, now + 55)) == platform::wrQuit)
      return false;
  }
}

} // namespace qvtest
