// Frame check sequences, frame names and building, DLE doubling and reading,
// and the session parameters coded into and out of DIS and DCS frames.
#include "tools/qvmodemsim/t30.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstdio>

namespace qvmodemsim {

namespace {

// Row of kFrameNames: FrameName matches its even frame code against the looked-up code with the
// low bit cleared.
struct FrameNameRow {
  uint8_t fcf;
  const char *name;
};

constexpr FrameNameRow kFrameNames[] = {
    {fcfDis, "DIS"}, {fcfCsi, "CSI"}, {fcfNsf, "NSF"}, {fcfDcs, "DCS"}, {fcfTsi, "TSI"},
    {fcfNss, "NSS"}, {fcfCfr, "CFR"}, {fcfFtt, "FTT"}, {fcfMps, "MPS"}, {fcfEom, "EOM"},
    {fcfEop, "EOP"}, {fcfMcf, "MCF"}, {fcfRtp, "RTP"}, {fcfRtn, "RTN"}, {fcfPip, "PIP"},
    {fcfPin, "PIN"}, {fcfDcn, "DCN"}, {fcfCrp, "CRP"},
};

// Row of kRates; a dcs of 0xFF means the rate has only a V.17 coding.
struct RateRow {
  int bps;
  uint8_t dis;    // DIS rate bits offering this rate (and the ones below of its family)
  uint8_t dcs;    // DCS rate bits choosing it (V.27ter/V.29)
  uint8_t dcsV17; // DCS rate bits choosing it on V.17 (0xFF: no V.17 mode)
};

// Indexed by the Class 2 rate code (byte 2 of the information field).
constexpr RateRow kRates[] = {
    {2400, 0x00, 0x00, 0xFF}, {4800, 0x08, 0x08, 0xFF},  {7200, 0x0C, 0x0C, 0x2C},
    {9600, 0x0C, 0x04, 0x24}, {12000, 0x2C, 0xFF, 0x28}, {14400, 0x2C, 0xFF, 0x20},
};

// Scan-time bits of byte 3 for the Class 2 scan codes 0..7, and back.
constexpr uint8_t kScanBits[8] = {0x70, 0x10, 0x60, 0x20, 0x30, 0x00, 0x50, 0x40};

// Bits are taken low bit first, shifting right from an all-ones start; the result is not
// complemented here, which Fcs16 does and FcsOk relies on.
uint16_t Crc16(std::string_view bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

} // namespace

// The low bit is cleared before the lookup, so 0x83 names "DCS". An unknown code keeps its low bit
// in the text: 0x91 gives "FCF 91".
std::string FrameName(uint8_t fcf) {
  uint8_t base = fcf & 0xFE;
  for (const auto &row : kFrameNames)
    if (row.fcf == base)
      return row.name;
  char b[12];
  std::snprintf(b, sizeof b, "FCF %02X", fcf);
  return b;
}

uint16_t Fcs16(std::string_view bytes) { return static_cast<uint16_t>(~Crc16(bytes)); }

std::string WithFcs(std::string_view frame) {
  // The check sequence is computed over the frame alone; PutLE16 below puts its low byte first on
  // the line.
  uint16_t fcs = Fcs16(frame);
  std::string out(frame);
  char le[2];
  platform::PutLE16(le, fcs);
  out.append(le, 2);
  return out;
}

// Over the frame and its check sequence the register ends at the fixed residue.
bool FcsOk(std::string_view frameWithFcs) {
  // Three bytes is the least a check can cover: one frame byte and the two check bytes.
  return frameWithFcs.size() >= 3 && Crc16(frameWithFcs) == 0xF0B8;
}

// The address byte and control byte come first, so the frame code always sits at index 2 and the
// information field starts at index 3.
std::string MakeFrame(uint8_t fcf, std::string_view fif, bool final) {
  std::string f;
  f += static_cast<char>(0xFF);
  f += static_cast<char>(final ? 0x13 : 0x03);
  f += static_cast<char>(fcf);
  f.append(fif);
  return f;
}

std::string DleDouble(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 4);
  for (char c : data) {
    out += c;
    if (static_cast<uint8_t>(c) == kDle)
      out += c;
  }
  return out;
}

// pendingDle_ outlives the call, so a DLE that ends one chunk pairs with the first byte of the
// next. For 10 10 one DLE is added, for 10 1A two, and for 10 03 nothing is added, true is
// returned and Code() gives 03.
bool DleReader::Take(uint8_t byte, std::string &data) {
  if (!pendingDle_) {
    if (byte == kDle)
      pendingDle_ = true;
    else
      data += static_cast<char>(byte);
    return false;
  }
  pendingDle_ = false;
  if (byte == kDle) {
    data += static_cast<char>(kDle);
    return false;
  }
  if (byte == kSub) {
    data += static_cast<char>(kDle);
    data += static_cast<char>(kDle);
    return false;
  }
  code_ = byte;
  return true;
}

// Bit i moves to bit 7-i: 0x01 becomes 0x80 and 0x13 becomes 0xC8.
uint8_t ReverseBits(uint8_t byte) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i))
      r |= static_cast<uint8_t>(0x80u >> i);
  return r;
}

std::string ReverseBits(std::string_view data) {
  std::string out(data);
  for (char &c : out)
    c = static_cast<char>(ReverseBits(static_cast<uint8_t>(c)));
  return out;
}

std::string T30Params::Text() const {
  char b[40];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d,%d,%d,%d,%d", vr, br, wd, ln, df, ec, bf, st);
  return b;
}

// An empty item keeps its field, so "1,,5" sets vr and wd and leaves br alone. Blank text yields
// one empty item and true. Items past the eighth are ignored. Fields parsed before a bad item stay
// changed when false is returned.
bool T30Params::Parse(std::string_view text) {
  int *fields[] = {&vr, &br, &wd, &ln, &df, &ec, &bf, &st};
  size_t i = 0, pos = 0;
  while (pos <= text.size() && i < 8) {
    size_t comma = text.find(',', pos);
    std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ')
      item.remove_suffix(1);
    if (!item.empty()) {
      // The limit of three digits keeps stoi from overflowing, and a minus sign counts as a
      // non-digit.
      if (!std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          item.size() > 3)
        return false;
      *fields[i] = std::stoi(std::string(item));
    }
    ++i;
    if (comma == std::string_view::npos)
      break;
    pos = comma + 1;
  }
  // Only br and st index tables, so only those two are clamped.
  br = std::clamp(br, 0, 5);
  st = std::clamp(st, 0, 7);
  return true;
}

int T30Params::Bps() const { return BpsOfCode(br); }

// An out-of-range code is clamped, so 7 gives 14400 and -1 gives 2400.
int BpsOfCode(int br) { return kRates[std::clamp(br, 0, 5)].bps; }

int RateCodeOfBps(int bps) {
  for (int i = 0; i < 6; ++i)
    if (kRates[i].bps == bps)
      return i;
  return 3;
}

int Class1BpsOfMod(int mod) {
  switch (mod) {
  case 24:
    return 2400;
  case 48:
    return 4800;
  case 72:
  case 73:
  case 74:
    return 7200;
  case 96:
  case 97:
  case 98:
    return 9600;
  case 121:
  case 122:
    return 12000;
  case 145:
  case 146:
    return 14400;
  default:
    return 0;
  }
}

// Anything above 100 counts as V.17, which takes in 121, 122, 145 and 146.
bool IsV17Mod(int mod) { return mod == 73 || mod == 74 || mod == 97 || mod == 98 || mod > 100; }

std::string DisFif(const T30Params &caps) {
  std::string f(3, '\0');
  // The 0x02 bit is always set. For example vr=1 and br=5 give 0x02|0x40|0x2C = 0x6E.
  f[1] = static_cast<char>(0x02 | (caps.vr ? 0x40 : 0) | kRates[std::clamp(caps.br, 0, 5)].dis);
  uint8_t b3 = static_cast<uint8_t>((caps.wd ? 0x01 : 0) | kScanBits[std::clamp(caps.st, 0, 7)]);
  // Length bits: 0x04 for unlimited, 0x08 for B4, none for A4.
  b3 |= caps.ln == 2 ? 0x04 : caps.ln == 1 ? 0x08 : 0;
  f[2] = static_cast<char>(b3);
  return f;
}

std::string DcsFif(const T30Params &choice, bool v17) {
  const RateRow &r = kRates[std::clamp(choice.br, 0, 5)];
  // A V.17 coding is used when one is asked for and exists, or when the rate has no other coding.
  // br=3 gives 0x04, or 0x24 with v17; br=5 gives 0x20 either way; br=0 with v17 falls back to
  // 0x00.
  uint8_t bits = (v17 && r.dcsV17 != 0xFF) || r.dcs == 0xFF ? r.dcsV17 : r.dcs;
  std::string f(3, '\0');
  f[1] = static_cast<char>(0x02 | (choice.vr ? 0x40 : 0) | bits);
  uint8_t b3 =
      static_cast<uint8_t>((choice.wd ? 0x01 : 0) | kScanBits[std::clamp(choice.st, 0, 7)]);
  b3 |= choice.ln == 2 ? 0x04 : choice.ln == 1 ? 0x08 : 0;
  f[2] = static_cast<char>(b3);
  return f;
}

namespace {

void DecodeByte3(uint8_t b3, T30Params &p) {
  // Width counts as 2048 only when the low two bits are exactly 01.
  p.wd = (b3 & 0x03) == 1 ? 1 : 0;
  p.ln = (b3 & 0x04) ? 2 : (b3 & 0x08) ? 1 : 0;
  // kScanBits holds all eight values of the 0x70 field, so st is always set.
  for (int st = 0; st < 8; ++st)
    if (kScanBits[st] == (b3 & 0x70))
      p.st = st;
}

uint8_t Fif(std::string_view fif, size_t i) {
  // A byte past the field's end reads as zero, so a short DIS decodes as 4800 with standard
  // resolution.
  return i < fif.size() ? static_cast<uint8_t>(fif[i]) : 0;
}

} // namespace

T30Params ParamsFromDis(std::string_view fif) {
  T30Params p;
  uint8_t b2 = Fif(fif, 1);
  p.vr = (b2 & 0x40) ? 1 : 0;
  // Bits 0x0C, which DisFif writes for both code 2 and code 3, come back as code 3.
  if (b2 & 0x20)
    p.br = 5;
  else if (b2 & 0x04)
    p.br = 3;
  else
    p.br = 1; // 2400 and 4800 always count
  DecodeByte3(Fif(fif, 2), p);
  return p;
}

T30Params ParamsFromDcs(std::string_view fif, bool *v17) {
  T30Params p;
  uint8_t b2 = Fif(fif, 1);
  bool isV17 = (b2 & 0x20) != 0;
  // The 0x20 bit marks V.17 whatever the rate; for example 0x24 gives br=3 and *v17 true. A
  // combination not listed decodes as 2400.
  switch (b2 & 0x3C) {
  case 0x20:
    p.br = 5;
    break;
  case 0x28:
    p.br = 4;
    break;
  case 0x24:
  case 0x04:
    p.br = 3;
    break;
  case 0x2C:
  case 0x0C:
    p.br = 2;
    break;
  case 0x08:
    p.br = 1;
    break;
  default:
    p.br = 0;
    break;
  }
  if (v17)
    *v17 = isV17;
  p.vr = (b2 & 0x40) ? 1 : 0;
  DecodeByte3(Fif(fif, 2), p);
  return p;
}

T30Params Negotiate(const T30Params &wanted, const T30Params &remoteCaps) {
  // Length is kept from wanted, scan time comes from the remote end, and the other codes are
  // cleared.
  T30Params p = wanted;
  p.br = std::min(wanted.br, remoteCaps.br);
  p.vr = wanted.vr && remoteCaps.vr ? 1 : 0;
  p.wd = std::min(wanted.wd, remoteCaps.wd);
  p.st = remoteCaps.st;
  p.ec = 0;
  p.bf = 0;
  p.df = 0;
  return p;
}

std::string IdFif(std::string_view id) {
  // The identifier is cut to 20 characters and then reversed: "123" becomes "321" followed by 17
  // blanks.
  std::string s(id.substr(0, 20));
  std::reverse(s.begin(), s.end());
  return s + std::string(20 - s.size(), ' ');
}

std::string IdFromFif(std::string_view fif) {
  std::string s(fif.substr(0, 20));
  std::reverse(s.begin(), s.end());
  size_t a = s.find_first_not_of(' ');
  size_t b = s.find_last_not_of(' ');
  // A field of only blanks gives an empty identifier.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    // The separator is written before each byte after the first, so the text has no leading blank.
    std::snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", c);
    s += b;
  }
  return s;
}

// A line is an EOL followed by a run code (MH run codes all hold a 1 bit); the
// EOLs of the closing RTC follow each other with none.
int CountLines(std::string_view page) {
  // Bits are read low bit first. A 1 after at least 11 zeros marks an EOL, and the next 1 counts a
  // line. For EOL, code, EOL, code and then six RTC EOLs the count is 2.
  int lines = 0, zeros = 0;
  bool afterEol = false;
  for (unsigned char byte : page) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!(byte & (1u << bit))) {
        ++zeros;
        continue;
      }
      if (zeros >= 11) {
        afterEol = true;
      } else if (afterEol) {
        ++lines;
        afterEol = false;
      }
      zeros = 0;
    }
  }
  return lines;
}

} // namespace qvmodemsim
