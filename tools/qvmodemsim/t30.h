// What the simulated line carries: HDLC frame bytes and their check sequence,
// DLE transparency, the T.30 frame codes and the session parameters that a
// DIS or DCS frame and the Class 2 reports both describe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvmodemsim {

// Zero bytes a receiving modem passes on after the page, while it notices the
// carrier has gone: readers look ahead past the closing RTC.
constexpr size_t kCarrierTail = 8;

constexpr uint8_t kDle = 0x10, kEtx = 0x03, kDc2 = 0x12, kXon = 0x11, kXoff = 0x13, kSub = 0x1A;

// Frame codes as the bytes carry them (a calling station's commands with the low bit set).
enum : uint8_t {
  fcfDis = 0x80,
  fcfCsi = 0x40,
  fcfNsf = 0x20,
  fcfDcs = 0x82,
  fcfTsi = 0x42,
  fcfNss = 0x22,
  fcfCfr = 0x84,
  fcfFtt = 0x44,
  fcfMps = 0x4E,
  fcfEom = 0x8E,
  fcfEop = 0x2E,
  fcfMcf = 0x8C,
  fcfRtp = 0xCC,
  fcfRtn = 0x4C,
  fcfPip = 0xAC,
  fcfPin = 0x2C,
  fcfDcn = 0xFA,
  fcfCrp = 0x1A,
};

// Short name of a frame code ("DIS"), the low bit ignored; "FCF xx" when unknown.
std::string FrameName(uint8_t fcf);

// The HDLC frame check sequence (CRC-16 of ISO 3309): the two bytes that follow
// the frame on the line, low byte first.
uint16_t Fcs16(std::string_view bytes);
std::string WithFcs(std::string_view frame);
bool FcsOk(std::string_view frameWithFcs);

// 0xFF, control 0x03 or 0x13 (final), the code, the information field.
std::string MakeFrame(uint8_t fcf, std::string_view fif, bool final);

// Every DLE doubled; no terminator added.
std::string DleDouble(std::string_view data);

// Reads DTE data in a data state: doubled DLEs become one, DLE SUB two, and a
// DLE followed by anything else ends the data with that byte as the code.
class DleReader {
public:
  // Takes one byte; true when it ended the data (Code() tells how).
  bool Take(uint8_t byte, std::string &data);
  uint8_t Code() const { return code_; }
  void Reset() { pendingDle_ = false, code_ = 0; }

private:
  bool pendingDle_ = false;
  uint8_t code_ = 0;
};

uint8_t ReverseBits(uint8_t byte);
std::string ReverseBits(std::string_view data);

// The eight session values of a Class 2 parameter report: resolution, bit
// rate, width, length, data format, error correction, file transfer, scan time.
struct T30Params {
  int vr = 0; // 0 standard, 1 fine
  int br = 3; // 0 2400, 1 4800, 2 7200, 3 9600, 4 12000, 5 14400
  int wd = 0; // 0 1728, 1 2048
  int ln = 2; // 0 A4, 1 B4, 2 unlimited
  int df = 0; // 0 one-dimensional
  int ec = 0;
  int bf = 0;
  int st = 0; // minimum scan time code 0..7

  std::string Text() const; // "1,3,0,2,0,0,0,0"
  // Parses up to eight comma-separated values (missing ones keep their value);
  // false on anything that is not a digit list.
  bool Parse(std::string_view text);
  int Bps() const;
};

int BpsOfCode(int br);       // Class 2 rate code to bit/s
int RateCodeOfBps(int bps);  // and back (9600 for unknown rates)
int Class1BpsOfMod(int mod); // "96" -> 9600, 0 when not a Class 1 modulation
bool IsV17Mod(int mod);

// The 3-byte information field of a DIS (capabilities) and of a DCS (choice),
// and back.
std::string DisFif(const T30Params &caps);
std::string DcsFif(const T30Params &choice, bool v17);
T30Params ParamsFromDis(std::string_view fif);
T30Params ParamsFromDcs(std::string_view fif, bool *v17 = nullptr);

// The session both ends can do: the lower of rate, resolution and width.
T30Params Negotiate(const T30Params &wanted, const T30Params &remoteCaps);

// Station identifier field: 20 bytes, blank-padded, last character first.
std::string IdFif(std::string_view id);
// And back: the characters in sending order with the blanks trimmed.
std::string IdFromFif(std::string_view fif);

std::string Hex(std::string_view bytes);

// Coded lines of a T.4 page (LSB first), not counting the closing RTC.
int CountLines(std::string_view page);

} // namespace qvmodemsim
