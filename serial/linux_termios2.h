// Kernel-level terminal calls. Kept apart because <asm/termbits.h> (termios2,
// BOTHER) cannot share a translation unit with <termios.h>.
#pragma once

#include <cstdint>

namespace serial::termios2 {

struct LineConfig {
  uint32_t baud = 0;    // bits per second
  uint8_t byteSize = 8; // 5..8
  uint8_t parity = 0;   // NOPARITY .. SPACEPARITY
  uint8_t stopBits = 0; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
  bool checkParity = false;
  bool outX = false;
  bool inX = false;
  char xonChar = 0x11;
  char xoffChar = 0x13;
  bool rtsCts = false;
};

// Reads the line as the device has it. 0 or -errno.
int GetLineConfig(int fd, LineConfig &config);
// Raw mode, receiver on, modem lines ignored, speed by BOTHER. 0 or -errno.
int SetLineConfig(int fd, const LineConfig &config);

struct LineCounters {
  uint32_t rng = 0, brk = 0, frame = 0, parity = 0, overrun = 0, bufOverrun = 0;
};
// TIOCGICOUNT; false where the driver keeps no counters (a pty).
bool GetLineCounters(int fd, LineCounters &counters);

// Driver RS-485 (RTS on send). True when the driver took it.
bool SetDriverRs485(int fd, bool on);

} // namespace serial::termios2
