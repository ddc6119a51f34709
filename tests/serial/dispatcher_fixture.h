// The dispatcher on a fake device that the dispatcher tests share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/dispatcher.h"
#include "serial/testsupport/fake_device.h"

namespace serial::test {

// A dispatcher on a FakeDevice; without threads the test drives the
// dispatcher thread's steps itself.
class TTestDispatcher : public TQfxWin32Dispatcher {
public:
  explicit TTestDispatcher(bool threads,
                           std::unique_ptr<Device> device = std::make_unique<FakeDevice>())
      : TQfxWin32Dispatcher(nullptr, std::move(device)), threads_(threads) {}
  ~TTestDispatcher() override { EndBeforeDestruction(); }
  void StartThreads() override {
    if (threads_)
      TQfxWin32Dispatcher::StartThreads();
  }
  void EnableThreads() { threads_ = true; }
  FakeDevice &Fake() { return static_cast<FakeDevice &>(Dev()); }

  int OpenDefault(uint32_t outSize = 4096) {
    return Open("COM1", 19200, 0, 8, 1, 4096, outSize, true, true);
  }
  // Bytes arrive and the dispatcher thread's receive step runs.
  void Arrive(const std::string &bytes) {
    Fake().InjectInput(bytes);
    CommEventMask = EV_RXCHAR;
    ProcessCommEvent();
  }

private:
  bool threads_;
};

} // namespace serial::test
