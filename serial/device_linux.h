// The device layer on Linux terminal devices (UART, USB modem, pseudo-terminal).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/io_errors.h"
#include "serial/device.h"
#include "serial/event.h"
#include "serial/linux_termios2.h"

namespace serial {

// A serial port on a Linux terminal device: a UART, a USB modem or a
// pseudo-terminal. Lines a pty does not have read CTS and DSR up, DCD and RI
// down, and setting DTR or RTS on it succeeds without effect.
class LinuxDevice final : public Device {
public:
  LinuxDevice() = default;
  ~LinuxDevice() override;

  int DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) override;
  int DeviceOpenFd(int fd) override;
  int DeviceClose() override;
  bool IsOpen() const override { return fd_ >= 0; }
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
  int DeviceFault() const override { return fault_; }
  std::string DeviceName() const override { return path_.empty() ? ttyName_ : path_; }

  // Opens a device path directly (DeviceOpen resolves COMn to one).
  int OpenPath(const std::string &path);
  const std::string &Path() const { return path_; }
  int Handle() const { return fd_; }
  bool LinesSupported() const { return linesSupported_; }
  bool DriverRs485() const { return driverRs485_; }

private:
  struct Sample {
    uint32_t lines = 0;
    termios2::LineCounters counters;
  };
  // Keeps the fd open for one operation. A close waits for the holders and wakes
  // the waiting ones: the threads may still be in a wait when the port closes,
  // and a closed fd number can be reused by the next open anywhere.
  class TUse {
  public:
    explicit TUse(LinuxDevice &device);
    ~TUse();
    TUse(const TUse &) = delete;
    TUse &operator=(const TUse &) = delete;
    explicit operator bool() const { return ok_; }

  private:
    LinuxDevice &device_;
    bool ok_;
  };

  int TakeOver(int fd);
  int SetLine(unsigned long request, int bits);
  Sample TakeSample();
  int WriteRs485(const uint8_t *data, uint32_t len);
  // Keeps the first failure's errno and returns its code.
  int Failed(int err, platform::IoDirection direction);
  int HangupCause() const;

  std::atomic<int> fd_ = -1;
  std::mutex useLock_;
  std::condition_variable usersGone_;
  int users_ = 0;
  bool closing_ = false;
  Event closeEvent_{EventReset::Manual};

  std::string path_;
  std::string ttyName_; // the terminal's own name, for an fd taken over
  std::atomic<int> fault_ = 0;
  bool isPty_ = false;
  bool linesSupported_ = false;
  bool countersSupported_ = false;
  bool driverRs485_ = false;
  std::atomic<bool> softRs485_ = false; // line settings change while the output thread writes
  uint32_t inSize_ = 0, outSize_ = 0;
  DCB dcb_;

  std::mutex errorLock_;
  termios2::LineCounters errorCounters_;

  // Comm-event thread only.
  uint32_t mask_ = 0;
  Sample lastSample_;
  bool hangupReported_ = false;
};

} // namespace serial
