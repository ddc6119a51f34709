// The device layer under the dispatcher: one interface for a serial device,
// with the Win32-style control block the settings logic expects.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "serial/event.h"

namespace serial {

// Device control block: speed, framing, flow control and the two control lines,
// laid out after the Win32 one that the dispatcher's settings logic is written for.
inline constexpr uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3,
                         SPACEPARITY = 4;
inline constexpr uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr uint8_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
inline constexpr uint8_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                         RTS_CONTROL_TOGGLE = 3;

struct DCB {
  uint32_t BaudRate = 115200; // bits per second; every rate is set as given
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  uint8_t fDtrControl = DTR_CONTROL_ENABLE;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false; // obey XOFF/XON from the other side
  bool fInX = false;  // send XOFF/XON as our input fills and empties
  bool fErrorChar = false;
  bool fNull = false;
  uint8_t fRtsControl = RTS_CONTROL_ENABLE;
  bool fAbortOnError = false;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = NOPARITY;
  uint8_t StopBits = ONESTOPBIT;
  char XonChar = 0x11;
  char XoffChar = 0x13;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;

  bool operator==(const DCB &) const = default;
};

// Device status: error flags, bytes in the device's input and output queues.
struct ComStatus {
  uint32_t Flags = 0;
  uint32_t cbInQue = 0;
  uint32_t cbOutQue = 0;
};

// Line-error bits of DeviceGetErrors.
inline constexpr uint32_t CE_RXOVER = 0x01, CE_OVERRUN = 0x02, CE_RXPARITY = 0x04, CE_FRAME = 0x08,
                          CE_BREAK = 0x10;
// Modem lines of DeviceGetModemStatus.
inline constexpr uint32_t MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80;
// Events of DeviceSetMask and DeviceWaitEvent. EV_RINGTE: a ring has ended.
inline constexpr uint32_t EV_RXCHAR = 0x0001, EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020,
                          EV_BREAK = 0x0040, EV_ERR = 0x0080, EV_RING = 0x0100, EV_RINGTE = 0x2000;
// Functions of DeviceEscape.
inline constexpr int SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6,
                     RESETDEV = 7, SETBREAK = 8, CLRBREAK = 9;

// Events for a change of the modem lines (MS_*): CTS, DSR, DCD changed, RI rising.
uint32_t LineEvents(uint32_t before, uint32_t after);

// Answer of DeviceWaitWritable when the device takes output.
inline constexpr int kDeviceWritable = 1000;

// The device under one dispatcher: the platform side of the dispatcher's device
// slots. All operations return 0 or a negative error code unless stated.
// The dispatcher serialises calls except DeviceWaitEvent (comm-event thread),
// DeviceWrite/DeviceWaitWritable (output thread) and DeviceRead (dispatcher
// thread), which run concurrently with the others.
class Device {
public:
  virtual ~Device() = default;

  // Opens COM port n (1-based) through the port resolver. ecFileNotFound: no
  // such node, or not a terminal; ecPathNotFound: bad folder; ecAccessDenied;
  // ecAlreadyOpen: held by another open.
  virtual int DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) = 0;
  // Takes over an fd opened elsewhere (a telephony layer); 0 gives ecCommNotOpen.
  virtual int DeviceOpenFd(int fd) = 0;
  virtual int DeviceClose() = 0;
  virtual bool IsOpen() const = 0;
  // Queue sizes; kept, no effect on Linux.
  virtual int DeviceSetup(uint32_t inSize, uint32_t outSize) = 0;

  virtual int DeviceGetState(DCB &dcb) = 0;
  virtual int DeviceSetState(const DCB &dcb) = 0;
  // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK, SETXOFF, SETXON, RESETDEV.
  virtual int DeviceEscape(int func) = 0;
  // Modem lines (MS_*); never fails.
  virtual uint32_t DeviceGetModemStatus() = 0;
  // Line-error bits (CE_*) that arrived since the last call; fills the status
  // with them and the byte counts of both device queues.
  virtual uint32_t DeviceGetErrors(ComStatus &status) = 0;
  // Discards the device's input (true) or output (false) queue.
  virtual int DevicePurge(bool input) = 0;

  // Reads what is waiting, at most count bytes, without blocking. Returns the
  // count (0: nothing), or a negative code.
  virtual int DeviceRead(uint8_t *buf, uint32_t count) = 0;
  // Hook for a failed read; nothing to do on Linux.
  virtual int DeviceReadFailed(int code) = 0;
  // Writes without blocking; returns the bytes taken (0: device full), or a
  // negative code. With RTS_CONTROL_TOGGLE and no driver RS-485 support the
  // whole block is sent with RTS raised, drained, then RTS lowered.
  virtual int DeviceWrite(const uint8_t *data, uint32_t len) = 0;
  // Waits until the device takes output or one of wake is signalled (an
  // auto-reset one is consumed). Returns the index of the event, kDeviceWritable,
  // or -1 after timeoutMs (-1: no bound).
  virtual int DeviceWaitWritable(std::span<Event *const> wake, int timeoutMs) = 0;
  // Waits until the queued output has left the device, at most timeoutMs.
  virtual int DeviceDrain(int timeoutMs) = 0;

  // Events DeviceWaitEvent reports (EV_*).
  virtual int DeviceSetMask(uint32_t mask) = 0;
  // Waits for an event of the mask, for stop, or timeoutMs (-1: no bound).
  // Returns 0 with the events (0 when stopped or timed out; stop stays
  // signalled). With watchInput false, waiting input does not end the wait
  // (a full input ring). A device that went away (pty master closed) is
  // reported once as EV_RLSD; later waits only wait for stop or the time-out.
  virtual int DeviceWaitEvent(uint32_t &events, Event &stop, int timeoutMs,
                              bool watchInput = true) = 0;

  // Lets other threads run; 0.
  virtual int YieldSlice() = 0;

  // The system error (errno) of the failure that took the device away while
  // open: the first failed read or write, or the line's hang-up; 0 while it
  // works. Messages name it, since the codes above lose it.
  virtual int DeviceFault() const { return 0; }
  // The device's name in messages ("/dev/ttyUSB0"); empty when unknown.
  virtual std::string DeviceName() const { return {}; }
};

} // namespace serial
