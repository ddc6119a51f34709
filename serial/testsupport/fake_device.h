// A scripted device for tests of the dispatcher: records every call and
// plays back prepared input and results.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "serial/device.h"
#include "serial/event.h"

namespace serial {

// One call made on a FakeDevice.
struct FakeCall {
  enum class Kind {
    Open,
    OpenFd,
    Close,
    Setup,
    GetState,
    SetState,
    Escape,
    GetModemStatus,
    GetErrors,
    Purge,
    Read,
    ReadFailed,
    Write,
    WaitWritable,
    Drain,
    SetMask,
    WaitEvent,
    Yield
  };
  FakeCall(Kind k, int a = 0) : kind(k), arg(a) {}
  Kind kind;
  int arg = 0; // COM number, fd, escape function, purge input (1/0), read/write size, code
  std::vector<uint8_t> data;                  // bytes of a write or a read
  DCB dcb;                                    // SetState
  bool dtr = false, rts = false, brk = false; // line state after the call
};

// A device for tests: input, modem lines and line errors are injected, every
// call is recorded, writes are accepted at once or held until released.
class FakeDevice final : public Device {
public:
  FakeDevice();

  // --- Test side ---
  void InjectInput(const std::vector<uint8_t> &bytes);
  void InjectInput(const std::string &text);
  // MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON; reports the matching events
  // (a falling RI also reports the end of the ring).
  void SetModemLine(uint32_t line, bool on);
  // CE_RXOVER, CE_OVERRUN, CE_RXPARITY, CE_FRAME, CE_BREAK.
  void InjectLineError(uint32_t bits);
  // Held writes take nothing and the device never reports itself writable.
  void HoldWrites(bool hold);
  // Next DeviceOpen/DeviceOpenFd returns this code (0: succeed).
  void FailOpenWith(int code);
  // The device goes away: from now on every read and write fails with the
  // system error err (0: they work again), and DeviceFault reports it once
  // one has failed. Reads happen only while input waits.
  void FailIoWith(int err);
  // The device goes away as an unplugged USB modem does: reads and writes fail
  // with err, the fault is reported at once, and the line's hang-up is raised
  // (EV_RLSD) as the Linux device reports it.
  void GoAway(int err);
  // Called with the bytes of every accepted write, after the device's lock is
  // released, so the observer may answer at once with InjectInput (a
  // simulated modem does). nullptr removes it, and returns only after a call
  // in progress has ended, so the observer's owner may go.
  using WriteObserver = std::function<void(const uint8_t *data, size_t len)>;
  void SetWriteObserver(WriteObserver observer);

  std::vector<FakeCall> Calls() const;
  std::vector<FakeCall> Calls(FakeCall::Kind kind) const;
  void ClearCalls();
  std::vector<uint8_t> Written() const; // every byte taken so far, in order
  size_t PendingInput() const;
  bool Dtr() const;
  bool Rts() const;
  bool Break() const;
  DCB State() const;

  // --- Device ---
  int DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) override;
  int DeviceOpenFd(int fd) override;
  int DeviceClose() override;
  bool IsOpen() const override;
  int DeviceSetup(uint32_t inSize, uint32_t outSize) override;
  int DeviceGetState(DCB &dcb) override;
  int DeviceSetState(const DCB &dcb) override;
  int DeviceEscape(int func) override;
  uint32_t DeviceGetModemStatus() override;
  uint32_t DeviceGetErrors(ComStatus &status) override;
  int DevicePurge(bool input) override;
  int DeviceRead(uint8_t *buf, uint32_t count) override;
  int DeviceReadFailed(int code) override;
  int DeviceWrite(const uint8_t *data, uint32_t len) override;
  int DeviceWaitWritable(std::span<Event *const> wake, int timeoutMs) override;
  int DeviceDrain(int timeoutMs) override;
  int DeviceSetMask(uint32_t mask) override;
  int DeviceWaitEvent(uint32_t &events, Event &stop, int timeoutMs,
                      bool watchInput = true) override;
  int YieldSlice() override;
  int DeviceFault() const override;
  std::string DeviceName() const override { return "/dev/fake0"; }

private:
  void Record(FakeCall call);
  void Raise(uint32_t events);

  mutable std::mutex lock_;
  bool open_ = false;
  int openResult_ = 0;
  DCB dcb_;
  bool dtr_ = false, rts_ = false, brk_ = false;
  uint32_t lines_ = MS_CTS_ON | MS_DSR_ON;
  uint32_t errors_ = 0;
  uint32_t mask_ = 0;
  uint32_t pendingEvents_ = 0;
  bool holdWrites_ = false;
  int ioErr_ = 0; // FailIoWith
  int fault_ = 0; // the first failure's errno
  std::deque<uint8_t> input_;
  std::vector<uint8_t> written_;
  std::vector<FakeCall> calls_;
  Event eventRaised_{EventReset::Auto};
  Event writable_{EventReset::Manual, true};
  WriteObserver writeObserver_;
  // Held while the observer runs (outside lock_, which it may take again).
  std::mutex observing_;
};

} // namespace serial
