#include "faximage/mh_encode.h"

#include "faximage/converter.h"
#include "faximage/mh_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace faximage {
namespace {

uint64_t LoadBig64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// First pixel at or after p (below n) that is not of the given colour; n if none.
// The raster buffer has slack, so reading eight bytes at a time is safe.
uint32_t RunEnd(const uint8_t *raster, uint32_t p, uint32_t n, bool black) {
  while (p < n) {
    uint32_t shift = p & 7;
    uint64_t w = LoadBig64(raster + (p >> 3));
    if (black)
      w = ~w;
    w <<= shift;
    uint32_t valid = 64 - shift;
    if (w != 0) {
      uint32_t lead = uint32_t(std::countl_zero(w));
      if (lead < valid)
        return std::min(n, p + lead);
    }
    p += valid;
  }
  return n;
}

// Four words at a time, stopping at the first black pixel.
bool IsWhite(const uint8_t *raster, size_t bytes) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    uint64_t w[4];
    std::memcpy(w, raster + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) != 0)
      return false;
  }
  uint64_t any = 0;
  for (; i < bytes; ++i)
    any |= raster[i];
  return any == 0;
}

// The coded all-white line of a page width (EOL, make-up, white 0 and the two
// zero bytes every line ends with).
struct TWhiteLine {
  std::array<uint8_t, 16> Code{};
  int32_t Bytes = 0;
};

TWhiteLine MakeWhiteLine(uint32_t width) {
  const TMhTables &t = MhTables();
  TWhiteLine line;
  TBitWriter w{line.Code.data()};
  w.Put(t.Eol16);
  w.PutRun(width, t.WhiteTerm.data(), t.WhiteMakeup.data());
  line.Bytes = w.Bytes + 2;
  return line;
}

const TWhiteLine *WhiteLineFor(uint32_t width) {
  static const TWhiteLine narrow = MakeWhiteLine(1728), wide = MakeWhiteLine(2048);
  return width == 1728 ? &narrow : width == 2048 ? &wide : nullptr;
}

} // namespace

void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster) {
  const TMhTables &t = MhTables();
  uint8_t *out = cvt.CodedLine.data();

  // Widths past the buffer cannot be coded; a margin outside the line is clamped.
  uint32_t width = std::min<uint32_t>(cvt.ResWidth, cvtLineBuffer * 8);
  uint32_t margin = uint32_t(std::clamp<int64_t>(cvt.LeftMargin, 0, width));
  size_t rasterBytes = width / 8;
  bool allWhite = IsWhite(raster, rasterBytes);
  if (allWhite)
    if (const TWhiteLine *white = WhiteLineFor(width)) {
      // The same bytes the writer below would make, copied whole.
      int32_t n = white->Bytes;
      if (cvt.DirtyBytes > n)
        std::memset(out + n, 0, size_t(cvt.DirtyBytes - n));
      std::memcpy(out, white->Code.data(), size_t(n));
      cvt.CodedBytes = n;
      cvt.CodedBits = 0;
      cvt.DirtyBytes = n;
      return;
    }
  std::memset(out, 0, size_t(cvt.DirtyBytes));
  TBitWriter w{out};
  w.Put(t.Eol16);
  if (allWhite) {
    w.PutRun(width, t.WhiteTerm.data(), t.WhiteMakeup.data());
  } else {
    // The margin is never doubled, and every run is clipped so the line sums to
    // exactly the width whatever the image holds.
    uint32_t factor = cvt.DoubleWidth ? 2 : 1;
    uint32_t scan = (width - margin + factor - 1) / factor;
    uint32_t remaining = width;
    uint32_t pending = margin;
    bool black = false;
    uint32_t p = 0;
    while (p < scan) {
      uint32_t end = RunEnd(raster, p, scan, black);
      pending += (end - p) * factor;
      p = end;
      if (p >= scan)
        break;
      uint32_t run = std::min(pending, remaining);
      w.PutRun(run, black ? t.BlackTerm.data() : t.WhiteTerm.data(),
               black ? t.BlackMakeup.data() : t.WhiteMakeup.data());
      remaining -= run;
      if (remaining == 0)
        break;
      black = !black;
      pending = 0;
    }
    if (remaining > 0)
      w.PutRun(remaining, black ? t.BlackTerm.data() : t.WhiteTerm.data(),
               black ? t.BlackMakeup.data() : t.WhiteMakeup.data());
  }
  cvt.CodedBytes = w.Bytes + 2;
  cvt.CodedBits = 0;
  cvt.DirtyBytes = w.Bytes + 3;
}

void EncodePageEnd(TFaxConverterData &cvt, uint8_t *dest, int &len) {
  const TMhTables &t = MhTables();
  uint8_t *out = cvt.CodedLine.data();
  std::memset(out, 0, size_t(std::max(cvt.DirtyBytes, 16)));
  TBitWriter w{out};
  w.Put(t.Eol16);
  for (int i = 0; i < 7; ++i)
    w.Put(t.Eol12);
  cvt.DirtyBytes = w.Bytes + 3;
  cvt.CodedBytes = 12;
  cvt.CodedBits = 0;
  std::memcpy(dest, out, 12);
  len = 12;
}

} // namespace faximage
