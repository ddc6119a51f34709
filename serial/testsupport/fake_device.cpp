// The fake device's recorded calls, injected input, modem lines and errors.
#include "serial/testsupport/fake_device.h"
#include "platform/io_errors.h"
#include "serial/error_codes.h"

#include <chrono>
#include <sched.h>

namespace serial {

FakeDevice::FakeDevice() = default;

// Each recorded call carries the DTR, RTS and break state at the moment it is recorded, so an
// escape shows the state it produced; callers hold lock_.
void FakeDevice::Record(FakeCall call) {
  call.dtr = dtr_;
  call.rts = rts_;
  call.brk = brk_;
  calls_.push_back(std::move(call));
}

// Events gather until DeviceWaitEvent takes them; eventRaised_ is auto-reset, so each Set wakes
// one waiter, which then rereads pendingEvents_. Called with lock_ held.
void FakeDevice::Raise(uint32_t events) {
  pendingEvents_ |= events;
  eventRaised_.Set();
}

// Bytes queue behind any not yet read; only a non-empty injection raises EV_RXCHAR.
void FakeDevice::InjectInput(const std::vector<uint8_t> &bytes) {
  std::lock_guard<std::mutex> g(lock_);
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  if (!bytes.empty())
    Raise(EV_RXCHAR);
}

void FakeDevice::InjectInput(const std::string &text) {
  InjectInput(std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeDevice::SetModemLine(uint32_t line, bool on) {
  std::lock_guard<std::mutex> g(lock_);
  uint32_t before = lines_;
  // Setting a line already on, or clearing one already off, leaves lines_ as it was, so before and
  // after are equal when the events are worked out.
  lines_ = on ? (lines_ | line) : (lines_ & ~line);
  uint32_t events = LineEvents(before, lines_);
  if ((before & MS_RING_ON) && !(lines_ & MS_RING_ON))
    events |= EV_RINGTE;
  if (events)
    Raise(events);
}

void FakeDevice::InjectLineError(uint32_t bits) {
  std::lock_guard<std::mutex> g(lock_);
  // Bits outside the five line errors are dropped; errors gather until DeviceGetErrors reads and
  // clears them.
  bits &= CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK;
  errors_ |= bits;
  // A break raises EV_BREAK and any other error EV_ERR, so CE_BREAK | CE_FRAME raises both.
  uint32_t events = ((bits & CE_BREAK) ? EV_BREAK : 0) | ((bits & ~CE_BREAK) ? EV_ERR : 0);
  if (events)
    Raise(events);
}

void FakeDevice::HoldWrites(bool hold) {
  std::lock_guard<std::mutex> g(lock_);
  holdWrites_ = hold;
  // writable_ is manual-reset: it stays unset while writes are held, so DeviceWaitWritable can
  // then end only on a wake event or its timeout.
  if (hold)
    writable_.Reset();
  else
    writable_.Set();
}

void FakeDevice::FailOpenWith(int code) {
  std::lock_guard<std::mutex> g(lock_);
  // Nothing clears openResult_, so every later open returns this code until FailOpenWith(0) is
  // called.
  openResult_ = code;
}

std::vector<FakeCall> FakeDevice::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  // Calls are handed out as copies made under the lock, so a test may read them while another
  // thread uses the device.
  return calls_;
}

std::vector<FakeCall> FakeDevice::Calls(FakeCall::Kind kind) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<FakeCall> out;
  for (const auto &c : calls_)
    if (c.kind == kind)
      out.push_back(c);
  return out;
}

void FakeDevice::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

std::vector<uint8_t> FakeDevice::Written() const {
  std::lock_guard<std::mutex> g(lock_);
  return written_;
}

size_t FakeDevice::PendingInput() const {
  std::lock_guard<std::mutex> g(lock_);
  return input_.size();
}

bool FakeDevice::Dtr() const {
  std::lock_guard<std::mutex> g(lock_);
  return dtr_;
}

bool FakeDevice::Rts() const {
  std::lock_guard<std::mutex> g(lock_);
  return rts_;
}

bool FakeDevice::Break() const {
  std::lock_guard<std::mutex> g(lock_);
  return brk_;
}

DCB FakeDevice::State() const {
  std::lock_guard<std::mutex> g(lock_);
  return dcb_;
}

int FakeDevice::DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) {
  std::lock_guard<std::mutex> g(lock_);
  // Failed opens are recorded too, since the call is recorded before the scripted result is
  // checked.
  Record({FakeCall::Kind::Open, comNumber});
  (void)inSize;
  (void)outSize;
  if (openResult_ != 0)
    return openResult_;
  open_ = true;
  // A successful open clears any fault left from before.
  fault_ = 0;
  return 0;
}

int FakeDevice::DeviceOpenFd(int fd) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::OpenFd, fd});
  // A non-positive descriptor fails before any scripted result is looked at.
  if (fd <= 0)
    return errc::ecCommNotOpen;
  if (openResult_ != 0)
    return openResult_;
  open_ = true;
  fault_ = 0;
  return 0;
}

int FakeDevice::DeviceClose() {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::Close});
  open_ = false;
  return 0;
}

bool FakeDevice::IsOpen() const {
  std::lock_guard<std::mutex> g(lock_);
  return open_;
}

int FakeDevice::DeviceSetup(uint32_t inSize, uint32_t outSize) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::Setup, static_cast<int>(inSize)});
  (void)outSize;
  return 0;
}

int FakeDevice::DeviceGetState(DCB &dcb) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::GetState});
  // The stored DCB is handed out even when closed; only the return value says the port is not
  // open.
  dcb = dcb_;
  return open_ ? 0 : errc::ecCommNotOpen;
}

int FakeDevice::DeviceSetState(const DCB &dcb) {
  std::lock_guard<std::mutex> g(lock_);
  if (!open_)
    return errc::ecCommNotOpen;
  // Invalid settings leave the device state as it was and record no call.
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      dcb.StopBits > TWOSTOPBITS)
    return errc::ecBadArgument;
  dcb_ = dcb;
  // DTR is on for any mode but disable; RTS only for enable and handshake, so any other RTS mode
  // starts with RTS off.
  dtr_ = dcb.fDtrControl != DTR_CONTROL_DISABLE;
  if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
    rts_ = true;
  else
    rts_ = false;
  FakeCall call{FakeCall::Kind::SetState};
  call.dcb = dcb;
  Record(std::move(call));
  return 0;
}

int FakeDevice::DeviceEscape(int func) {
  std::lock_guard<std::mutex> g(lock_);
  int rc = 0;
  switch (func) {
  case SETRTS:
    rts_ = true;
    break;
  case CLRRTS:
    rts_ = false;
    break;
  case SETDTR:
    dtr_ = true;
    break;
  case CLRDTR:
    dtr_ = false;
    break;
  case SETBREAK:
    brk_ = true;
    break;
  case CLRBREAK:
    brk_ = false;
    break;
  case SETXOFF:
  case SETXON:
  case RESETDEV:
    break;
  default:
    rc = errc::ecBadArgument;
  }
  // Lines change and the call is recorded whether or not the port is open; a closed port only
  // changes the code returned.
  Record({FakeCall::Kind::Escape, func});
  return open_ ? rc : errc::ecCommNotOpen;
}

uint32_t FakeDevice::DeviceGetModemStatus() {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::GetModemStatus});
  return lines_;
}

uint32_t FakeDevice::DeviceGetErrors(ComStatus &status) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::GetErrors});
  status.Flags = errors_;
  status.cbInQue = static_cast<uint32_t>(input_.size());
  // Writes complete at once, so no output ever waits.
  status.cbOutQue = 0;
  // Errors are read and cleared in one step, so each report covers only errors since the last one.
  errors_ = 0;
  return status.Flags;
}

int FakeDevice::DevicePurge(bool input) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::Purge, input ? 1 : 0});
  // Purging output changes nothing here.
  if (input)
    input_.clear();
  return open_ ? 0 : errc::ecCommNotOpen;
}

void FakeDevice::FailIoWith(int err) {
  std::lock_guard<std::mutex> g(lock_);
  ioErr_ = err;
}

void FakeDevice::GoAway(int err) {
  std::lock_guard<std::mutex> g(lock_);
  ioErr_ = err;
  // The first failure's errno is kept; later ones do not replace it.
  fault_ = fault_ ? fault_ : err;
  input_.clear();
  // Unlike FailIoWith, the fault shows at once and waiting input is discarded.
  Raise(EV_RLSD);
}

int FakeDevice::DeviceFault() const {
  std::lock_guard<std::mutex> g(lock_);
  return fault_;
}

int FakeDevice::DeviceRead(uint8_t *buf, uint32_t count) {
  std::lock_guard<std::mutex> g(lock_);
  if (!open_)
    return errc::ecCommNotOpen;
  if (ioErr_ != 0) {
    // What waited is lost with the device.
    input_.clear();
    fault_ = fault_ ? fault_ : ioErr_;
    Record({FakeCall::Kind::Read, -1});
    // A failure returns the negated platform I/O code for the errno and is recorded as a read of
    // -1.
    return -platform::IoCodeFromErrno(ioErr_, platform::IoDirection::Read);
  }
  uint32_t n = 0;
  // Takes up to count bytes in arrival order; returns 0 when nothing waits.
  for (; n < count && !input_.empty(); ++n) {
    buf[n] = input_.front();
    input_.pop_front();
  }
  FakeCall call{FakeCall::Kind::Read, static_cast<int>(n)};
  call.data.assign(buf, buf + n);
  Record(std::move(call));
  return static_cast<int>(n);
}

int FakeDevice::DeviceReadFailed(int code) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::ReadFailed, code});
  return 0;
}

int FakeDevice::DeviceWrite(const uint8_t *data, uint32_t len) {
  uint32_t taken = 0;
  // observing_ is taken before lock_ here and in SetWriteObserver, the same order in both, and
  // stays held while the observer runs, so removing the observer waits for a running call to end.
  std::unique_lock<std::mutex> observing(observing_);
  WriteObserver observer;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!open_)
      return errc::ecCommNotOpen;
    if (ioErr_ != 0) {
      fault_ = fault_ ? fault_ : ioErr_;
      Record({FakeCall::Kind::Write, -1});
      return -platform::IoCodeFromErrno(ioErr_, platform::IoDirection::Write);
    }
    // Held writes take nothing but are still recorded, with size 0.
    taken = holdWrites_ ? 0 : len;
    FakeCall call{FakeCall::Kind::Write, static_cast<int>(taken)};
    call.data.assign(data, data + taken);
    Record(std::move(call));
    written_.insert(written_.end(), data, data + taken);
    observer = writeObserver_;
  }
  if (observer && taken > 0)
    observer(data, taken);
  return static_cast<int>(taken);
}

void FakeDevice::SetWriteObserver(WriteObserver observer) {
  std::lock_guard<std::mutex> observing(observing_);
  std::lock_guard<std::mutex> g(lock_);
  writeObserver_ = std::move(observer);
}

int FakeDevice::DeviceWaitWritable(std::span<Event *const> wake, int timeoutMs) {
  {
    std::lock_guard<std::mutex> g(lock_);
    Record({FakeCall::Kind::WaitWritable, timeoutMs});
  }
  std::vector<Event *> all(wake.begin(), wake.end());
  all.push_back(&writable_);
  int i = WaitForAnyEvent(all, timeoutMs);
  // writable_ is placed after the wake events, so its index, wake.size(), is turned into
  // kDeviceWritable; with two wake events, index 2 is the writable one. Other results pass through
  // unchanged.
  return i == static_cast<int>(wake.size()) ? kDeviceWritable : i;
}

int FakeDevice::DeviceDrain(int timeoutMs) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::Drain, timeoutMs});
  return 0;
}

int FakeDevice::DeviceSetMask(uint32_t mask) {
  std::lock_guard<std::mutex> g(lock_);
  Record({FakeCall::Kind::SetMask, static_cast<int>(mask)});
  mask_ = mask;
  return 0;
}

int FakeDevice::DeviceWaitEvent(uint32_t &events, Event &stop, int timeoutMs, bool watchInput) {
  events = 0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      // With watchInput false, EV_RXCHAR stays pending for a later wait instead of ending this
      // one.
      uint32_t wanted = mask_ & (watchInput ? ~0u : ~EV_RXCHAR);
      if (stop.IsSet() || (pendingEvents_ & wanted)) {
        events = pendingEvents_ & wanted;
        // Only the events returned are removed; events outside the mask stay pending.
        pendingEvents_ &= ~events;
        Record({FakeCall::Kind::WaitEvent, static_cast<int>(events)});
        return 0;
      }
    }
    int left = RemainingMs(timeoutMs, start);
    // A timeout returns 0 with no events, the same as a stop with nothing pending.
    if (left == 0) {
      std::lock_guard<std::mutex> g(lock_);
      Record({FakeCall::Kind::WaitEvent, 0});
      return 0;
    }
    Event *waitOn[] = {&stop, &eventRaised_};
    int i = WaitForAnyEvent(waitOn, left);
    if (i == 0)
      stop.Set(); // keep a stop signal for the caller, as the real device does
  }
}

int FakeDevice::YieldSlice() {
  {
    std::lock_guard<std::mutex> g(lock_);
    Record({FakeCall::Kind::Yield});
  }
  // Records the yield, then gives the thread's time slice back to the scheduler.
  sched_yield();
  return 0;
}

} // namespace serial
