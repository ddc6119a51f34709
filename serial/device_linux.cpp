// The Linux device: opening a terminal device with an exclusive lock, line
// settings through termios2, modem lines, line errors and non-blocking I/O.
#include "serial/device_linux.h"
#include "runtime/error_codes.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/io_errors.h"
#include "serial/port_resolver.h"

namespace serial {

namespace {

// Unix98 pty slaves.
constexpr unsigned kPtySlaveMajor = 136, kPtySlaveMajors = 8;
// Modem lines and line counters are sampled at this cadence where the driver has them.
constexpr int kLineSampleMs = 20;
// Bound on sending one RS-485 block when the driver does not toggle RTS itself.
constexpr int kRs485WriteMs = 5000;

// Turns an errno into the negated platform code, so every failure this device returns is a
// negative number; the direction is passed through to the platform mapping and is Other unless a
// read or write asks otherwise.
int IoCode(int err, platform::IoDirection direction = platform::IoDirection::Other) {
  return -platform::IoCodeFromErrno(err, direction);
}

// Maps open failures to the runtime's codes. A missing node or absent device reads as
// file-not-found, a bad path component as path-not-found, EBUSY as already open, and permission
// errors as access denied. Any other errno goes through IoCode.
int OpenErrorCode(int err) {
  switch (err) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
    return runtime::errc::ecFileNotFound;
  case ENOTDIR:
    return runtime::errc::ecPathNotFound;
  case EBUSY:
    return runtime::errc::ecAlreadyOpen;
  case EACCES:
  case EPERM:
    return runtime::errc::ecAccessDenied;
  default:
    return IoCode(err);
  }
}

// One read or write on the non-blocking fd: the byte count, 0 when it would
// block, or -1 with err set.
template <typename Op> int NonBlocking(Op op, int &err) {
  // Retries on EINTR until the call moves bytes, would block or fails with another errno. EAGAIN
  // and a zero-byte transfer both give 0, so callers treat "nothing now" the same way.
  for (;;) {
    ssize_t n = op();
    if (n >= 0)
      return static_cast<int>(n);
    if (errno == EAGAIN)
      return 0;
    if (errno != EINTR) {
      err = errno;
      return -1;
    }
  }
}

// A pty refuses modem-line requests with one of these.
bool LinesMissing(int err) { return err == ENOTTY || err == EINVAL; }

// CTS, DSR, RI and carrier map to the MS_ status flags, with carrier detect becoming MS_RLSD_ON;
// the RTS and DTR outputs are not reported.
uint32_t LinesFromTiocm(int bits) {
  return ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
         ((bits & TIOCM_RNG) ? MS_RING_ON : 0) | ((bits & TIOCM_CAR) ? MS_RLSD_ON : 0);
}

// Each counter is compared with != against the earlier snapshot, so any change sets its CE_ bit.
// Three new frame errors and one give the same CE_FRAME, and a counter that wrapped still counts.
uint32_t ErrorBits(const termios2::LineCounters &now, const termios2::LineCounters &before) {
  return (now.bufOverrun != before.bufOverrun ? CE_RXOVER : 0) |
         (now.overrun != before.overrun ? CE_OVERRUN : 0) |
         (now.parity != before.parity ? CE_RXPARITY : 0) |
         (now.frame != before.frame ? CE_FRAME : 0) | (now.brk != before.brk ? CE_BREAK : 0);
}

} // namespace

// Goes through DeviceClose, so destruction also waits for every TUse holder to finish.
LinuxDevice::~LinuxDevice() { DeviceClose(); }

// A holder is counted only while the fd is open and no close has begun. Once closing_ is set, new
// operations fail at once while earlier holders run to their end.
LinuxDevice::TUse::TUse(LinuxDevice &device) : device_(device) {
  std::lock_guard l(device_.useLock_);
  ok_ = !device_.closing_ && device_.fd_ >= 0;
  if (ok_)
    ++device_.users_;
}

// The last counted holder wakes DeviceClose, which waits on usersGone_ for users_ to reach zero; a
// TUse that was refused does nothing here.
LinuxDevice::TUse::~TUse() {
  if (!ok_)
    return;
  std::lock_guard l(device_.useLock_);
  if (--device_.users_ == 0)
    device_.usersGone_.notify_all();
}

// An empty resolved path gives file-not-found. DeviceSetup runs only after a successful open, and
// its result is not part of the return value.
int LinuxDevice::DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) {
  std::string path = ResolvePortPath(comNumber);
  if (path.empty())
    return runtime::errc::ecFileNotFound;
  int rc = OpenPath(path);
  if (rc == 0)
    DeviceSetup(inSize, outSize);
  return rc;
}

int LinuxDevice::OpenPath(const std::string &path) {
  if (fd_ >= 0)
    return runtime::errc::ecAlreadyOpen;
  // O_NONBLOCK keeps both the open and every later read and write from waiting. O_NOCTTY stops the
  // port from becoming the process's controlling terminal. O_CLOEXEC keeps the fd out of child
  // programs.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return OpenErrorCode(errno);
  // A link may point anywhere; only a terminal is a port.
  if (!isatty(fd)) {
    close(fd);
    return runtime::errc::ecFileNotFound;
  }
  // flock, not TIOCEXCL: root ignores the latter.
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    // errno is saved before close can overwrite it. With LOCK_NB, a lock held through another open
    // description fails with EWOULDBLOCK, which is reported as already open.
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? runtime::errc::ecAlreadyOpen : IoCode(err);
  }
  // TakeOver closes the fd itself when it fails. path_ is set only for a port that was fully taken
  // over, and HangupCause and DeviceName both read it.
  int rc = TakeOver(fd);
  if (rc == 0)
    path_ = path;
  return rc;
}

// Takes over a descriptor opened elsewhere; zero and negative values are refused as not open.
// Clearing path_ makes DeviceName fall back to the terminal's own name.
int LinuxDevice::DeviceOpenFd(int fd) {
  if (fd <= 0)
    return runtime::errc::ecCommNotOpen;
  if (fd_ >= 0)
    return runtime::errc::ecAlreadyOpen;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0)
    return IoCode(errno);
  if (!isatty(fd))
    return runtime::errc::ecFileNotFound;
  // Reads and writes of the threads must never block.
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return IoCode(errno);
  // The result of setting close-on-exec is not checked, so it never stops the takeover.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  path_.clear();
  return TakeOver(fd);
}

// Reading the line config first shows the fd answers termios2 requests and seeds dcb_; on failure
// the fd is closed. Nothing after this step can fail. Every per-open flag is reset here because
// the same object can be opened again after a close.
int LinuxDevice::TakeOver(int fd) {
  termios2::LineConfig config;
  if (int rc = termios2::GetLineConfig(fd, config); rc < 0) {
    close(fd);
    return IoCode(-rc);
  }
  fd_ = fd;
  struct stat st;
  // A character device with a major number from 136 through 143 counts as a pty slave.
  // DeviceGetState then keeps the framing that was asked for instead of the one the driver
  // reports.
  isPty_ = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveMajor &&
           major(st.st_rdev) < kPtySlaveMajor + kPtySlaveMajors;
  int bits = 0;
  // If TIOCMGET fails, the lines are marked unsupported. SetLine then succeeds without effect, and
  // the modem status reads CTS and DSR up.
  linesSupported_ = ioctl(fd, TIOCMGET, &bits) == 0;
  termios2::LineCounters counters;
  // The counters read at open become the baseline for DeviceGetErrors, so errors from before the
  // open are never reported.
  countersSupported_ = termios2::GetLineCounters(fd, counters);
  errorCounters_ = counters;
  driverRs485_ = false;
  softRs485_ = false;
  hangupReported_ = false;
  fault_ = 0;
  char name[64];
  ttyName_ = ttyname_r(fd, name, sizeof name) == 0 ? name : "";
  mask_ = 0;
  // dcb_ starts zeroed, and only the fields the driver reports are filled in. RTS control is
  // handshake when RTS/CTS is on and enable otherwise.
  dcb_ = DCB{};
  dcb_.BaudRate = config.baud;
  dcb_.ByteSize = config.byteSize;
  dcb_.Parity = config.parity;
  dcb_.StopBits = config.stopBits;
  dcb_.fParity = config.checkParity;
  dcb_.fOutX = config.outX;
  dcb_.fInX = config.inX;
  dcb_.XonChar = config.xonChar;
  dcb_.XoffChar = config.xoffChar;
  dcb_.fOutxCtsFlow = config.rtsCts;
  dcb_.fRtsControl = config.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  // This first sample is what DeviceWaitEvent compares its next sample against.
  lastSample_ = TakeSample();
  return 0;
}

int LinuxDevice::DeviceClose() {
  {
    // The first step sets closing_ and closeEvent_, so waits return and new TUse objects are
    // refused. It then waits under useLock_ until the holders are gone. A second close made during
    // that wait returns 0 at once.
    std::unique_lock l(useLock_);
    if (fd_ < 0 || closing_)
      return 0;
    closing_ = true;
    closeEvent_.Set();
    usersGone_.wait(l, [&] { return users_ == 0; });
  }
  // Driver RS-485, switched on by DeviceSetState, is switched off before the fd is closed.
  if (driverRs485_)
    termios2::SetDriverRs485(fd_, false);
  int rc = close(fd_); // also drops the flock
  int err = errno;
  path_.clear();
  std::lock_guard l(useLock_);
  // fd_ is reset only after close, under the lock, so no holder can act on a descriptor number
  // that a later open has reused.
  fd_ = -1;
  closing_ = false;
  // closeEvent_ is manual-reset; clearing it lets the waits of the next open block again.
  closeEvent_.Reset();
  return rc < 0 ? IoCode(err) : 0;
}

// Only records the two sizes; no request reaches the driver.
int LinuxDevice::DeviceSetup(uint32_t inSize, uint32_t outSize) {
  inSize_ = inSize;
  outSize_ = outSize;
  return 0;
}

// Starts from the last DCB that was set, so fields termios2 cannot hold, such as DTR control,
// limits and flags, come back as they were set. The values the driver reports are then laid over
// them.
int LinuxDevice::DeviceGetState(DCB &dcb) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  termios2::LineConfig config;
  if (int rc = termios2::GetLineConfig(fd_, config); rc < 0)
    return IoCode(-rc);
  // Settings Linux has no place for come back from our own copy.
  dcb = dcb_;
  dcb.BaudRate = config.baud;
  // A pty forces eight bits without parity; report the framing that was asked for.
  if (!isPty_) {
    dcb.ByteSize = config.byteSize;
    dcb.Parity = config.parity;
    dcb.StopBits = config.stopBits;
  }
  dcb.fParity = config.checkParity;
  dcb.fOutX = config.outX;
  dcb.fInX = config.inX;
  dcb.XonChar = config.xonChar;
  dcb.XoffChar = config.xoffChar;
  return 0;
}

int LinuxDevice::DeviceSetState(const DCB &dcb) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  // A byte size must be 5 to 8. 1.5 stop bits are allowed only with 5 data bits and 2 stop bits
  // only with 6 to 8, so 5 data bits with TWOSTOPBITS is refused. Zero baud, or a parity, DTR or
  // RTS control beyond the known values, also gives bad-argument.
  bool sizeOk = dcb.ByteSize >= 5 && dcb.ByteSize <= 8;
  bool stopOk = dcb.StopBits == ONESTOPBIT || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize == 5) ||
                (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize != 5);
  if (dcb.BaudRate == 0 || !sizeOk || !stopOk || dcb.Parity > SPACEPARITY ||
      dcb.fDtrControl > DTR_CONTROL_HANDSHAKE || dcb.fRtsControl > RTS_CONTROL_TOGGLE)
    return runtime::errc::ecBadArgument;
  termios2::LineConfig config;
  config.baud = dcb.BaudRate;
  config.byteSize = dcb.ByteSize;
  config.parity = dcb.Parity;
  config.stopBits = dcb.StopBits;
  config.checkParity = dcb.fParity;
  config.outX = dcb.fOutX;
  config.inX = dcb.fInX;
  config.xonChar = dcb.XonChar;
  config.xoffChar = dcb.XoffChar;
  // termios has one flag for RTS/CTS in both directions, so either CTS output flow or RTS
  // handshake turns it on.
  config.rtsCts = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  if (int rc = termios2::SetLineConfig(fd_, config); rc < 0)
    return IoCode(-rc);

  // RTS toggle first asks the driver for RS-485. If the driver refuses, WriteRs485 raises and
  // lowers RTS around each write. The choice is made once while toggle stays on; leaving toggle
  // switches driver RS-485 off and clears both flags.
  bool toggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE;
  if (toggle && !driverRs485_ && !softRs485_) {
    driverRs485_ = termios2::SetDriverRs485(fd_, true);
    softRs485_ = !driverRs485_;
  } else if (!toggle) {
    if (driverRs485_)
      termios2::SetDriverRs485(fd_, false);
    driverRs485_ = softRs485_ = false;
  }
  // DTR handshake has no Linux counterpart: the line just stays up.
  int rc = SetLine(dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, TIOCM_DTR);
  // RTS is raised for enable and lowered for disable or software toggle, where it idles low
  // between writes. Handshake and driver toggle leave RTS to the driver.
  if (rc == 0 && dcb.fRtsControl == RTS_CONTROL_ENABLE)
    rc = SetLine(TIOCMBIS, TIOCM_RTS);
  else if (rc == 0 && (dcb.fRtsControl == RTS_CONTROL_DISABLE || softRs485_))
    rc = SetLine(TIOCMBIC, TIOCM_RTS);
  if (rc < 0)
    return rc;
  // dcb_ is updated only when every step above succeeded.
  dcb_ = dcb;
  return 0;
}

// Without modem lines, or when the driver refuses the request with ENOTTY or EINVAL as a pty does,
// the change counts as done and 0 is returned.
int LinuxDevice::SetLine(unsigned long request, int bits) {
  if (!linesSupported_)
    return 0;
  if (ioctl(fd_, request, &bits) == 0)
    return 0;
  return LinesMissing(errno) ? 0 : IoCode(errno);
}

int LinuxDevice::DeviceEscape(int func) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  // XON/XOFF go to tcflow, RTS and DTR to the modem-line ioctls, and SETBREAK holds a break until
  // CLRBREAK. An unknown function gives bad-argument.
  switch (func) {
  case SETXOFF:
    return tcflow(fd_, TCOOFF) == 0 ? 0 : IoCode(errno);
  case SETXON:
    return tcflow(fd_, TCOON) == 0 ? 0 : IoCode(errno);
  case SETRTS:
    return SetLine(TIOCMBIS, TIOCM_RTS);
  case CLRRTS:
    return SetLine(TIOCMBIC, TIOCM_RTS);
  case SETDTR:
    return SetLine(TIOCMBIS, TIOCM_DTR);
  case CLRDTR:
    return SetLine(TIOCMBIC, TIOCM_DTR);
  case RESETDEV:
    return 0; // a serial port has nothing to reset
  case SETBREAK:
    return ioctl(fd_, TIOCSBRK) == 0 ? 0 : IoCode(errno);
  case CLRBREAK:
    return ioctl(fd_, TIOCCBRK) == 0 ? 0 : IoCode(errno);
  default:
    return runtime::errc::ecBadArgument;
  }
}

uint32_t LinuxDevice::DeviceGetModemStatus() {
  TUse use(*this);
  if (!use)
    return 0;
  int bits = 0;
  // Without modem lines, or when the query fails, CTS and DSR read as up; a closed port gives 0.
  if (!linesSupported_ || ioctl(fd_, TIOCMGET, &bits) < 0)
    return MS_CTS_ON | MS_DSR_ON;
  return LinesFromTiocm(bits);
}

// The queue counts come from FIONREAD and TIOCOUTQ, and a failed query leaves zero. The error
// flags are the counter changes since the last call, and the baseline is swapped under errorLock_
// so two callers never both report the same error.
uint32_t LinuxDevice::DeviceGetErrors(ComStatus &status) {
  status = ComStatus{};
  TUse use(*this);
  if (!use)
    return 0;
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) == 0 && n > 0)
    status.cbInQue = static_cast<uint32_t>(n);
  n = 0;
  if (ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0)
    status.cbOutQue = static_cast<uint32_t>(n);
  termios2::LineCounters now;
  if (countersSupported_ && termios2::GetLineCounters(fd_, now)) {
    std::lock_guard<std::mutex> lock(errorLock_);
    status.Flags = ErrorBits(now, errorCounters_);
    errorCounters_ = now;
  }
  return status.Flags;
}

int LinuxDevice::DevicePurge(bool input) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  return tcflush(fd_, input ? TCIFLUSH : TCOFLUSH) == 0 ? 0 : IoCode(errno);
}

int LinuxDevice::DeviceRead(uint8_t *buf, uint32_t count) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  if (count == 0)
    return 0;
  int err = 0;
  int n = NonBlocking([&] { return read(fd_, buf, count); }, err);
  // Returns the bytes read, 0 when nothing is waiting, or a negative code after Failed has kept
  // the errno.
  return n < 0 ? Failed(err, platform::IoDirection::Read) : n;
}

// Nothing to do here, since Failed has already kept the errno.
int LinuxDevice::DeviceReadFailed(int) { return 0; }

int LinuxDevice::DeviceWrite(const uint8_t *data, uint32_t len) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  if (len == 0)
    return 0;
  // With software RS-485 the call sends the whole block under RTS. Otherwise it returns what the
  // driver took at once, which may be fewer than len, or 0.
  if (softRs485_)
    return WriteRs485(data, len);
  int err = 0;
  int n = NonBlocking([&] { return write(fd_, data, len); }, err);
  return n < 0 ? Failed(err, platform::IoDirection::Write) : n;
}

int LinuxDevice::Failed(int err, platform::IoDirection direction) {
  int none = 0;
  // compare_exchange from 0 keeps only the first fault. Later errors still return their own code,
  // but DeviceFault keeps reporting the first one.
  fault_.compare_exchange_strong(none, err);
  return IoCode(err, direction);
}

// Why a hung-up line went: a node that is gone is a device unplugged; a
// hung-up terminal refuses even an empty write, with its error.
int LinuxDevice::HangupCause() const {
  struct stat st;
  // A port path that no longer exists gives ENODEV. Otherwise a zero-length write reports the
  // terminal's own error, and EIO is the general answer when even that write succeeds. A
  // taken-over fd has no path, so only the write test applies.
  if (!path_.empty() && stat(path_.c_str(), &st) != 0 && errno == ENOENT)
    return ENODEV;
  if (write(fd_, "", 0) < 0)
    return errno;
  return EIO;
}

// RTS up for the whole block, down once the last bit has left.
int LinuxDevice::WriteRs485(const uint8_t *data, uint32_t len) {
  // bits serves both for raising RTS here and for lowering it after tcdrain.
  int bits = TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &bits);
  // The deadline limits the whole block to 5000 ms; after it, the bytes sent so far are returned.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRs485WriteMs);
  uint32_t done = 0;
  int rc = 0;
  while (done < len) {
    ssize_t n = write(fd_, data + done, len - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    // EINTR, EAGAIN and a zero-byte write fall through to the poll for POLLOUT. Any other error
    // records the fault and ends the loop.
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      rc = Failed(errno, platform::IoDirection::Write);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p[2] = {{fd_, POLLOUT, 0}, {closeEvent_.Fd(), POLLIN, 0}};
    // A close in progress ends the loop, so DeviceClose's wait for holders is not held up by the
    // deadline.
    if (poll(p, 2, static_cast<int>(left.count())) > 0 && p[1].revents)
      break;
  }
  // tcdrain waits until the driver has sent the last byte, so RTS never drops in the middle of a
  // frame.
  tcdrain(fd_);
  ioctl(fd_, TIOCMBIC, &bits);
  // A partial send reports its byte count and not the later error; the error code is returned only
  // when nothing went out.
  return done > 0 ? static_cast<int>(done) : rc;
}

int LinuxDevice::DeviceWaitWritable(std::span<Event *const> wake, int timeoutMs) {
  // A hung-up or closed device counts as writable: the write then reports the error.
  TUse use(*this);
  if (!use)
    return kDeviceWritable;
  // closeEvent_ is added after the caller's events. An index at or past wake.size() means the fd
  // became writable or the port is closing, and both read as writable; any smaller index is
  // returned as it is.
  std::vector<Event *> events(wake.begin(), wake.end());
  events.push_back(&closeEvent_);
  int i = WaitForEventsOrFd(events, fd_, POLLOUT, timeoutMs);
  return i >= static_cast<int>(wake.size()) ? kDeviceWritable : i;
}

int LinuxDevice::DeviceDrain(int timeoutMs) {
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  constexpr int kStepMs = 2;
  // TIOCOUTQ is checked every 2 ms until the driver's queue is empty or timeoutMs has passed, and
  // both end with 0. With timeoutMs 10 there are six checks and five sleeps.
  for (int waited = 0;; waited += kStepMs) {
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) < 0)
      return IoCode(errno);
    if (n <= 0)
      return 0;
    if (waited >= timeoutMs)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

int LinuxDevice::DeviceSetMask(uint32_t mask) {
  // The mask is stored even when the port is closed. The baseline is refreshed only when it is
  // open, so changes from before the new mask do not fire at once.
  mask_ = mask;
  if (TUse use(*this); use)
    lastSample_ = TakeSample();
  return 0;
}

LinuxDevice::Sample LinuxDevice::TakeSample() {
  // Fields stay zero when lines or counters are missing or a query fails, so comparisons between
  // samples see no change.
  Sample s;
  int bits = 0;
  if (linesSupported_ && ioctl(fd_, TIOCMGET, &bits) == 0)
    s.lines = LinesFromTiocm(bits);
  if (countersSupported_)
    termios2::GetLineCounters(fd_, s.counters);
  return s;
}

// Modem lines and counters have no poll wake-up. So while a line event is masked, each poll is cut
// into 20 ms slices with a sample taken after each one. Stop and timeout return 0, possibly with
// no events, and a close returns ecCommNotOpen.
int LinuxDevice::DeviceWaitEvent(uint32_t &events, Event &stop, int timeoutMs, bool watchInput) {
  events = 0;
  TUse use(*this);
  if (!use)
    return runtime::errc::ecCommNotOpen;
  const uint32_t lineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RINGTE | EV_BREAK | EV_ERR;
  bool sampling =
      (linesSupported_ || countersSupported_) && (mask_ & lineEvents) && !hangupReported_;
  bool watchDevice = !hangupReported_;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int left = RemainingMs(timeoutMs, start);
    int slice = left;
    // A negative slice makes poll wait with no limit; sampling caps each slice at 20 ms, so 50 ms
    // left gives 20.
    if (sampling && (slice < 0 || slice > kLineSampleMs))
      slice = kLineSampleMs;
    // After a hang-up the device slot holds -1, which poll skips, so the loop keeps serving stop
    // and close without spinning on POLLHUP. A zero events mask still reports hang-up and errors
    // while the device is watched.
    pollfd fds[3] = {{stop.Fd(), POLLIN, 0},
                     {watchDevice ? fd_.load() : -1,
                      static_cast<short>(watchInput && (mask_ & EV_RXCHAR) ? POLLIN : 0), 0},
                     {closeEvent_.Fd(), POLLIN, 0}};
    int n = poll(fds, 3, slice);
    if (n < 0 && errno != EINTR)
      return IoCode(errno);
    // Stop is checked before close and before device events, so a stop always wins.
    if (n > 0 && (fds[0].revents & POLLIN))
      return 0;
    if (n > 0 && (fds[2].revents & POLLIN))
      return runtime::errc::ecCommNotOpen;
    int waiting = 0;
    // A hang-up counts only once no bytes remain to read; input that arrives together with POLLHUP
    // is delivered first.
    if (n > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0)) {
      // The other end went away for good: say so once, then stop watching.
      hangupReported_ = true;
      int none = 0;
      // HangupCause is recorded only when no earlier fault was kept.
      fault_.compare_exchange_strong(none, HangupCause());
      // With EV_RLSD masked, the hang-up is reported once as a carrier change. Otherwise watching
      // stops without a report, and the loop goes on until stop, close or timeout.
      events = mask_ & EV_RLSD;
      if (events)
        return 0;
      watchDevice = sampling = false;
      continue;
    }
    if (n > 0 && (fds[1].revents & POLLIN))
      events |= EV_RXCHAR;
    if (sampling) {
      Sample now = TakeSample();
      // Line changes come from LineEvents, and a change in the ring counter gives EV_RINGTE.
      events |= LineEvents(lastSample_.lines, now.lines);
      if (now.counters.rng != lastSample_.counters.rng)
        events |= EV_RINGTE;
      // A change in the break counter gives EV_BREAK and a change in any other counter gives
      // EV_ERR. This baseline is kept apart from DeviceGetErrors's, so both see each error.
      uint32_t errors = ErrorBits(now.counters, lastSample_.counters);
      if (errors & CE_BREAK)
        events |= EV_BREAK;
      if (errors & ~CE_BREAK)
        events |= EV_ERR;
      lastSample_ = now;
    }
    // Events outside the mask are dropped; if nothing masked remains, the loop waits again.
    events &= mask_;
    if (events)
      return 0;
    // No time was left for this round, so the wait ends without events.
    if (left == 0)
      return 0;
  }
}

int LinuxDevice::YieldSlice() {
  sched_yield();
  return 0;
}

} // namespace serial
