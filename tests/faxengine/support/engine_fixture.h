// Test bench of the fax engine: a dispatcher with its threads on a device that
// answers like a scripted modem, the fake clock, and an engine record.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"
#include "serial/testsupport/fake_device.h"

namespace faxtest {

// What the DTE did, in fake-clock milliseconds: bytes written ("W"), DTR set or
// cleared ("DTR1", "DTR0").
struct TLineEvent {
  uint64_t ms;
  std::string what;
  std::string bytes;
  bool operator==(const TLineEvent &) const = default;
};

// A FakeDevice behind a device that hands every command line the DTE writes
// (the bytes up to a CR) to a responder; its answer, if any, is the modem's input.
class TScriptedDevice final : public serial::Device {
public:
  using TResponder = std::function<std::optional<std::string>(const std::string &line)>;

  void SetResponder(TResponder responder);
  serial::FakeDevice &Fake() { return fake_; }
  std::vector<TLineEvent> Events();
  std::string Written();
  void ClearEvents();
  // Holds (or releases) the device's writes; on return, a write the device took
  // before the hold is in Events() too.
  void HoldWrites(bool hold);

  int DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) override;
  int DeviceOpenFd(int fd) override { return fake_.DeviceOpenFd(fd); }
  int DeviceClose() override { return fake_.DeviceClose(); }
  bool IsOpen() const override { return fake_.IsOpen(); }
  int DeviceSetup(uint32_t inSize, uint32_t outSize) override {
    return fake_.DeviceSetup(inSize, outSize);
  }
  int DeviceGetState(serial::DCB &dcb) override { return fake_.DeviceGetState(dcb); }
  int DeviceSetState(const serial::DCB &dcb) override { return fake_.DeviceSetState(dcb); }
  int DeviceEscape(int func) override;
  uint32_t DeviceGetModemStatus() override { return fake_.DeviceGetModemStatus(); }
  uint32_t DeviceGetErrors(serial::ComStatus &status) override {
    return fake_.DeviceGetErrors(status);
  }
  int DevicePurge(bool input) override { return fake_.DevicePurge(input); }
  int DeviceRead(uint8_t *buf, uint32_t count) override { return fake_.DeviceRead(buf, count); }
  int DeviceReadFailed(int code) override { return fake_.DeviceReadFailed(code); }
  int DeviceWrite(const uint8_t *data, uint32_t len) override;
  int DeviceWaitWritable(std::span<serial::Event *const> wake, int timeoutMs) override {
    return fake_.DeviceWaitWritable(wake, timeoutMs);
  }
  int DeviceDrain(int timeoutMs) override { return fake_.DeviceDrain(timeoutMs); }
  int DeviceSetMask(uint32_t mask) override { return fake_.DeviceSetMask(mask); }
  int DeviceWaitEvent(uint32_t &events, serial::Event &stop, int timeoutMs,
                      bool watchInput) override {
    return fake_.DeviceWaitEvent(events, stop, timeoutMs, watchInput);
  }
  int YieldSlice() override { return fake_.YieldSlice(); }
  int DeviceFault() const override { return fake_.DeviceFault(); }
  std::string DeviceName() const override { return fake_.DeviceName(); }

private:
  serial::FakeDevice fake_;
  std::mutex writing_; // across a whole write, the device's and its record
  std::mutex lock_;
  TResponder responder_;
  std::string line_;
  std::vector<TLineEvent> events_;
};

class TEngineDispatcher final : public serial::TQfxWin32Dispatcher {
public:
  explicit TEngineDispatcher(std::unique_ptr<serial::Device> device)
      : serial::TQfxWin32Dispatcher(nullptr, std::move(device)) {}
  ~TEngineDispatcher() override { EndBeforeDestruction(); }
};

// The fake clock as the engine sees it. A pause first lets the output thread
// hand every written byte to the device, so each write is seen at the time it
// was made.
class TBenchClock final : public platform::TTickSource {
public:
  std::uint64_t NowMs() override { return fake.NowMs(); }
  void SleepMs(std::uint32_t ms) override;
  std::chrono::system_clock::time_point WallNow() override { return fake.WallNow(); }
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override {
    return fake.WaitUntil(cv, lock, deadlineMs, pred);
  }

  platform::TFakeTickSource fake;
  std::atomic<serial::TQfxBaseDispatcher *> port = nullptr;
};

// Every other thread of the process is blocked in a wait, and none ran
// between two looks a moment apart: with some thread waiting on a fake clock,
// nothing is left to do before time moves on.
bool OtherThreadsSettled();

// A port with its threads on a TScriptedDevice, an engine record on it (session
// and modem records), and the fake clock. While a thread waits on the clock,
// nothing is on its way and every thread is blocked with nothing to do, time
// moves on one tick at a time.
class TEngineBench {
public:
  TEngineBench();
  ~TEngineBench();

  // The responder answers each command line; nullopt is silence.
  void Script(TScriptedDevice::TResponder responder) { device->SetResponder(std::move(responder)); }
  // Answers from a list, one per command line, in order; past its end, silence.
  void ScriptAnswers(std::vector<std::optional<std::string>> answers);

  // While paused, time moves only when the test moves it.
  void PauseTicker(bool paused) { paused_ = paused; }
  // What the watchdog's report says of the engine (its state); called on the
  // ticker's thread, so it reads only what is safe to read from there.
  void DescribeEngine(std::function<std::string()> describe);
  // Real time the clock may stand still while a thread waits on it before the
  // watchdog fails the test: room for a loaded machine with two processors.
  static constexpr std::chrono::seconds kStuckLimit{20};
  uint64_t NowMs() { return clock.NowMs(); }
  int32_t Tick();

  TBenchClock clock;
  TScriptedDevice *device = nullptr; // owned by the port
  std::unique_ptr<TEngineDispatcher> port;
  faxengine::TFaxEngineData fax;

private:
  void RunTicker();
  // Nothing on its way out, arriving, or unread in the port.
  bool Quiet();
  // Why the clock stands still: the port, the engine and every thread.
  std::string StuckReport();

  std::unique_ptr<platform::TScopedTickSource> scoped_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> paused_ = false;
  std::mutex describeLock_;
  std::function<std::string()> describe_; // under describeLock_
  std::thread ticker_;
};

} // namespace faxtest
