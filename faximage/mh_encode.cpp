// The Modified Huffman encoder: runs found a word at a time, a cached coded
// white line per width, and the page end.
#include "faximage/mh_encode.h"

#include "faximage/converter.h"
#include "faximage/mh_tables.h"
#include "faximage/raster_words.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace faximage {
namespace {

// The 64 pixels from raster byte byte on, the leftmost in the top bit; bytes
// past the end of the raster read as white.
uint64_t PixelWord(const uint8_t *raster, size_t bytes, size_t byte) {
  if (byte + 8 <= bytes)
    return LoadBig64(raster + byte);
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v = v << 8 | (byte + i < bytes ? raster[byte + i] : 0);
  return v;
}

// A run's code words (make-up, then terminating) as one LSB-first bit string.
struct TRunCode {
  uint32_t Bits;
  uint32_t Length;
};

// The runs of one raster byte: those that begin and end within it coded ahead,
// the first and last only counted, since they go on into the neighbouring bytes.
struct TByteRuns {
  uint32_t Code;      // codes of the inner runs, LSB first
  uint8_t CodeLength; // their bits
  uint8_t Lead;       // pixels of the first pixel's colour at the left; 8: one colour
  uint8_t Trail;      // pixels of the last pixel's colour at the right
};

// Every run a single make-up code can carry, per colour: one table look-up per
// run; and the runs of each byte value.
struct TRunCodes {
  std::array<TRunCode, mhLongestRun + 1> Colour[2];
  std::array<TByteRuns, 256> Byte;
};

const TRunCodes &RunCodes() {
  static const TRunCodes codes = [] {
    const TMhTables &t = MhTables();
    TRunCodes c{};
    for (int colour = 0; colour < 2; ++colour) {
      const TCodeWord *term = colour ? t.BlackTerm.data() : t.WhiteTerm.data();
      const TCodeWord *makeup = colour ? t.BlackMakeup.data() : t.WhiteMakeup.data();
      for (uint32_t run = 0; run <= uint32_t(mhLongestRun); ++run) {
        TCodeWord tc = term[run % 64];
        if (run < 64) {
          c.Colour[colour][run] = {tc.Code, tc.Length};
        } else {
          TCodeWord mc = makeup[run / 64 - 1];
          c.Colour[colour][run] = {uint32_t(mc.Code) | uint32_t(tc.Code) << mc.Length,
                                   uint32_t(mc.Length + tc.Length)};
        }
      }
    }
    for (uint32_t v = 0; v < 256; ++v) {
      // The byte's runs from the left: colour and length.
      std::array<std::pair<bool, uint8_t>, 8> runs{};
      int n = 0;
      for (int i = 7; i >= 0; --i) {
        bool black = (v >> i) & 1;
        if (n > 0 && runs[n - 1].first == black)
          ++runs[n - 1].second;
        else
          runs[n++] = {black, 1};
      }
      TByteRuns &b = c.Byte[v];
      b.Lead = runs[0].second;
      b.Trail = runs[n - 1].second;
      // At most six inner runs of a pixel each: 3 x 6 + 3 x 3 bits.
      for (int i = 1; i < n - 1; ++i) {
        const TRunCode &code = c.Colour[runs[i].first][runs[i].second];
        b.Code |= code.Bits << b.CodeLength;
        b.CodeLength = uint8_t(b.CodeLength + code.Length);
      }
    }
    return c;
  }();
  return codes;
}

// LSB-first writer that keeps the bits of a partial byte in a register and
// stores eight bytes after every code, so it never branches; the buffer needs
// eight bytes of room past the last code, and what lies past it comes out zero.
struct TWordWriter {
  uint8_t *Start;
  uint8_t *Out;
  uint64_t Acc = 0;
  uint32_t Count = 0; // bits held in Acc, below 8 between codes

  explicit TWordWriter(uint8_t *out) : Start(out), Out(out) {}
  void Put(uint32_t bits, uint32_t length) { // length at most 32
    Acc |= uint64_t(bits) << Count;
    Count += length;
    platform::PutLE64(Out, Acc);
    uint32_t bytes = Count >> 3;
    Out += bytes;
    Acc >>= bytes * 8;
    Count &= 7;
  }
  void PutRun(const TRunCodes &codes, bool black, uint32_t run) {
    if (run > uint32_t(mhLongestRun)) [[unlikely]]
      run = PutLongRun(black, run);
    const TRunCode &c = codes.Colour[black][run];
    Put(c.Bits, c.Length);
  }
  // One make-up code per 2560 beyond the longest single-code run keeps any
  // width codable; fax widths never need it. Returns the rest of the run.
  uint32_t PutLongRun(bool black, uint32_t run) {
    const TMhTables &t = MhTables();
    TCodeWord m = (black ? t.BlackMakeup : t.WhiteMakeup)[mhMakeupCount - 1];
    for (; run > uint32_t(mhLongestRun); run -= 2560)
      Put(m.Code, m.Length);
    return run;
  }
  // Whole bytes written, a partial last byte not counted.
  int32_t Finish() {
    platform::PutLE64(Out, Acc);
    return int32_t(Out - Start);
  }
};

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

TCodedWhiteLine MakeWhiteLine(uint32_t width) {
  const TMhTables &t = MhTables();
  TCodedWhiteLine line;
  line.Width = width;
  TBitWriter w{line.Code.data()};
  w.Put(t.Eol16);
  w.PutRun(width, t.WhiteTerm.data(), t.WhiteMakeup.data());
  line.Bytes = w.Bytes + 2;
  return line;
}

// Changes of colour in 64 pixels up to which they are coded one by one; more
// (dithered pictures) go a byte at a time through the byte tables.
constexpr uint64_t sparseChanges = 16;

// Set bits of a word, inline on any x86-64 (std::popcount calls a library
// function without the POPCNT instruction).
uint64_t BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
}

// Codes the runs of the first scan pixels of raster after a white margin, 64
// pixels at a time: from their changes of colour where they are few, else a
// byte at a time, a byte's inner runs in one step.
void EncodeBytes(TWordWriter &w, const uint8_t *raster, uint32_t scan, uint32_t margin) {
  const TRunCodes &codes = RunCodes();
  const size_t whole = scan / 8;
  uint32_t run = margin; // the open run so far
  bool black = false;    // its colour
  auto byteStep = [&](uint8_t v) {
    if (v == (black ? 0xFF : 0x00)) {
      run += 8;
      return;
    }
    if (bool(v >> 7) != black) {
      w.PutRun(codes, black, run);
      black = !black;
      run = 0;
    }
    const TByteRuns &b = codes.Byte[v];
    if (b.Lead == 8) {
      run += 8;
      return;
    }
    w.PutRun(codes, black, run + b.Lead);
    w.Put(b.Code, b.CodeLength);
    black = v & 1;
    run = b.Trail;
  };
  size_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    const uint64_t pixels = PixelWord(raster, whole, i);
    // A set bit marks a pixel whose colour differs from the one before it.
    uint64_t changes = pixels ^ (pixels >> 1 | uint64_t(black) << 63);
    if (changes == 0) {
      run += 64;
    } else if (BitCount(changes) <= sparseChanges) {
      uint32_t at = 0;
      do {
        const uint32_t lead = uint32_t(std::countl_zero(changes));
        changes &= ~(uint64_t(1) << 63 >> lead);
        w.PutRun(codes, black, run + lead - at);
        black = !black;
        run = 0;
        at = lead;
      } while (changes);
      run += 64 - at;
    } else {
      for (size_t k = i; k < i + 8; ++k)
        byteStep(raster[k]);
    }
  }
  for (; i < whole; ++i)
    byteStep(raster[i]);
  for (uint32_t p = uint32_t(whole * 8); p < scan; ++p) {
    bool pixel = (raster[p / 8] >> (7 - p % 8)) & 1;
    if (pixel != black) {
      w.PutRun(codes, black, run);
      black = pixel;
      run = 0;
    }
    ++run;
  }
  w.PutRun(codes, black, run);
}

// Codes the runs of the first scan pixels of raster: the first white run gets
// margin added, every run is multiplied by factor and cut where the line would
// pass width, and the run open at the end fills the line.
void EncodeRuns(TWordWriter &w, const uint8_t *raster, uint32_t scan, uint32_t margin,
                uint32_t factor, uint32_t width) {
  const TRunCodes &codes = RunCodes();
  const size_t bytes = (size_t(scan) + 7) / 8;
  uint32_t remaining = width;
  uint32_t runStart = 0;
  uint32_t extra = margin; // added to the next run
  bool black = false;
  uint64_t previous = 0; // the pixel before the word, in its lowest bit
  for (uint32_t base = 0; base < scan; base += 64) {
    uint64_t pixels = PixelWord(raster, bytes, base / 8);
    // A set bit marks a pixel whose colour differs from the one before it.
    uint64_t changes = pixels ^ (pixels >> 1 | previous << 63);
    previous = pixels & 1;
    if (scan - base < 64)
      changes &= ~(~uint64_t(0) >> (scan - base));
    while (changes) {
      uint32_t lead = uint32_t(std::countl_zero(changes));
      changes &= ~(uint64_t(1) << 63 >> lead);
      uint32_t end = base + lead;
      uint32_t run = std::min((end - runStart) * factor + extra, remaining);
      w.PutRun(codes, black, run);
      remaining -= run;
      if (remaining == 0)
        return;
      extra = 0;
      runStart = end;
      black = !black;
    }
  }
  w.PutRun(codes, black, remaining);
}

} // namespace

const TCodedWhiteLine *CodedWhiteLine(uint32_t width) {
  static const TCodedWhiteLine narrow = MakeWhiteLine(1728), wide = MakeWhiteLine(2048);
  return width == 1728 ? &narrow : width == 2048 ? &wide : nullptr;
}

void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster) {
  const TMhTables &t = MhTables();
  uint8_t *out = cvt.CodedLine.data();

  // Widths past the buffer cannot be coded; a margin outside the line is clamped.
  uint32_t width = std::min<uint32_t>(cvt.ResWidth, cvtLineBuffer * 8);
  uint32_t margin =
      uint32_t(std::clamp<int64_t>(int64_t(cvt.LeftMargin) - cvt.MarginCut, 0, width));
  size_t rasterBytes = width / 8;
  bool allWhite = IsWhite(raster, rasterBytes);
  if (allWhite)
    if (const TCodedWhiteLine *white = CodedWhiteLine(width)) {
      // The same bytes the writer below would make, copied whole.
      std::memcpy(out, white->Code.data(), size_t(white->Bytes));
      cvt.CodedBytes = white->Bytes;
      cvt.CodedBits = 0;
      cvt.DirtyBytes = std::max(cvt.DirtyBytes, white->Bytes);
      return;
    }
  TWordWriter w(out);
  w.Put(t.Eol16.Code, t.Eol16.Length);
  if (allWhite) {
    w.PutRun(RunCodes(), false, width);
  } else {
    // The margin is never doubled, and every run is clipped so the line sums to
    // exactly the width whatever the image holds.
    if (cvt.DoubleWidth)
      EncodeRuns(w, raster, (width - margin + 1) / 2, margin, 2, width);
    else
      EncodeBytes(w, raster, width - margin, margin);
  }
  int32_t bytes = w.Finish();
  cvt.CodedBytes = bytes + 2;
  cvt.CodedBits = 0;
  // The writer stores eight bytes at its last word.
  cvt.DirtyBytes = std::max(cvt.DirtyBytes, int32_t(w.Out - out) + 8);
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
