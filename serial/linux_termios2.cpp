// Line settings, line counters and RS-485 through termios2 ioctls.
#include "serial/linux_termios2.h"

#include <cerrno>
#include <cstring>

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace serial::termios2 {

namespace {

// Parity and stop-bit codes as LineConfig carries them; 0 in either field means no parity or one
// stop bit.
constexpr uint8_t kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4;
constexpr uint8_t kOne5StopBits = 1, kTwoStopBits = 2;

// Any size other than 5, 6 or 7 is set as eight data bits.
tcflag_t SizeFlag(uint8_t byteSize) {
  switch (byteSize) {
  case 5:
    return CS5;
  case 6:
    return CS6;
  case 7:
    return CS7;
  default:
    return CS8;
  }
}

} // namespace

int GetLineConfig(int fd, LineConfig &config) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) < 0)
    return -errno;
  // With BOTHER the kernel keeps the exact rate in c_ospeed, so no table of standard speeds is
  // needed.
  config.baud = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
  case CS5:
    config.byteSize = 5;
    break;
  case CS6:
    config.byteSize = 6;
    break;
  case CS7:
    config.byteSize = 7;
    break;
  default:
    config.byteSize = 8;
    break;
  }
  // CMSPAR makes the parity bit a fixed value: with PARODD it is mark, without it space.
  if (!(t.c_cflag & PARENB))
    config.parity = 0;
  else if (t.c_cflag & CMSPAR)
    config.parity = (t.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  else
    config.parity = (t.c_cflag & PARODD) ? kOddParity : kEvenParity;
  // For five data bits CSTOPB reads back as code 1, otherwise as code 2.
  if (!(t.c_cflag & CSTOPB))
    config.stopBits = 0;
  else
    config.stopBits = config.byteSize == 5 ? kOne5StopBits : kTwoStopBits;
  config.checkParity = t.c_iflag & INPCK;
  config.outX = t.c_iflag & IXON;
  config.inX = t.c_iflag & IXOFF;
  config.xonChar = static_cast<char>(t.c_cc[VSTART]);
  config.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
  config.rtsCts = t.c_cflag & CRTSCTS;
  return 0;
}

int SetLineConfig(int fd, const LineConfig &config) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) < 0)
    return -errno;
  // Only HUPCL is kept from the current flags; the rest is rebuilt, with CLOCAL so modem lines do
  // not gate the port, CREAD so bytes are received, and BOTHER so c_ispeed and c_ospeed hold the
  // rate as a plain number.
  tcflag_t cflag = (t.c_cflag & HUPCL) | CLOCAL | CREAD | BOTHER | SizeFlag(config.byteSize);
  switch (config.parity) {
  case kOddParity:
    cflag |= PARENB | PARODD;
    break;
  case kEvenParity:
    cflag |= PARENB;
    break;
  case kMarkParity:
    cflag |= PARENB | CMSPAR | PARODD;
    break;
  case kSpaceParity:
    cflag |= PARENB | CMSPAR;
    break;
  // Any other parity code leaves parity off.
  default:
    break;
  }
  // CSTOPB with five data bits is one and a half stop bits.
  if (config.stopBits == kTwoStopBits || config.stopBits == kOne5StopBits)
    cflag |= CSTOPB;
  if (config.rtsCts)
    cflag |= CRTSCTS;
  t.c_cflag = cflag;
  // Input flags are replaced outright, so every translation bit is cleared and received bytes pass
  // through unchanged.
  t.c_iflag =
      (config.checkParity ? INPCK : 0) | (config.outX ? IXON : 0) | (config.inX ? IXOFF : 0);
  t.c_oflag = 0;
  t.c_lflag = 0;
  // Clearing c_cc first leaves every other control character disabled; VMIN 1 with VTIME 0 makes a
  // blocking read wait for at least one byte, with no timer.
  std::memset(t.c_cc, 0, sizeof t.c_cc);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = static_cast<cc_t>(config.xonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(config.xoffChar);
  t.c_ispeed = config.baud;
  t.c_ospeed = config.baud;
  if (ioctl(fd, TCSETS2, &t) < 0)
    return -errno;
  return 0;
}

bool GetLineCounters(int fd, LineCounters &counters) {
  serial_icounter_struct ic;
  std::memset(&ic, 0, sizeof ic);
  if (ioctl(fd, TIOCGICOUNT, &ic) < 0)
    return false;
  counters.rng = static_cast<uint32_t>(ic.rng);
  counters.brk = static_cast<uint32_t>(ic.brk);
  counters.frame = static_cast<uint32_t>(ic.frame);
  counters.parity = static_cast<uint32_t>(ic.parity);
  counters.overrun = static_cast<uint32_t>(ic.overrun);
  counters.bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
  return true;
}

bool SetDriverRs485(int fd, bool on) {
  serial_rs485 rs;
  std::memset(&rs, 0, sizeof rs);
  if (ioctl(fd, TIOCGRS485, &rs) < 0)
    return false;
  // Turning on keeps the driver's other RS-485 settings, such as its delays, and drives RTS active
  // while sending and inactive after.
  if (on)
    rs.flags = (rs.flags | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND) & ~SER_RS485_RTS_AFTER_SEND;
  else
    rs.flags &= ~SER_RS485_ENABLED;
  return ioctl(fd, TIOCSRS485, &rs) == 0;
}

} // namespace serial::termios2
