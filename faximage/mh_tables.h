// Modified Huffman (T.4 one-dimensional) code tables: run lengths to code
// words for the encoder and the decode tree for the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace faximage {

// A Modified Huffman code word; in MhTables() the code is bit-reversed within its
// length, ready for the LSB-first writer.
struct TCodeWord {
  uint16_t Code;
  uint16_t Length;
};

constexpr int mhTermCount = 64;
constexpr int mhMakeupCount = 40; // 27 of the colour, then 13 extended
constexpr int mhLongestRun = 2623;

struct TMhTables {
  std::array<TCodeWord, mhTermCount> WhiteTerm;
  std::array<TCodeWord, mhMakeupCount> WhiteMakeup;
  std::array<TCodeWord, mhTermCount> BlackTerm;
  std::array<TCodeWord, mhMakeupCount> BlackMakeup;
  TCodeWord Eol12;
  TCodeWord Eol16;
};

// The T.4 tables as the standard writes them (leftmost bit most significant).
const TMhTables &MhTablesT4();
// The same, bit-reversed once per process (thread-safe on first use).
const TMhTables &MhTables();

uint16_t ReverseBits(uint16_t code, int length);

// LSB-first writer: each code is OR-ed in as a 24-bit little-endian quantity, so
// the buffer must be zero where codes go and have two bytes of slack.
struct TBitWriter {
  uint8_t *Buffer;
  int32_t Bytes = 0;
  uint32_t Bits = 0;

  void Put(TCodeWord c) {
    uint32_t v = uint32_t(c.Code) << Bits;
    uint8_t *p = Buffer + Bytes;
    p[0] |= uint8_t(v);
    p[1] |= uint8_t(v >> 8);
    p[2] |= uint8_t(v >> 16);
    Bits += c.Length;
    Bytes += int32_t(Bits >> 3);
    Bits &= 7;
  }
  // One make-up code per 2560 beyond the longest single-code run keeps any width
  // codable; fax widths never need it.
  void PutRun(uint32_t run, const TCodeWord *term, const TCodeWord *makeup) {
    while (run > uint32_t(mhLongestRun)) {
      Put(makeup[mhMakeupCount - 1]);
      run -= 2560;
    }
    if (run >= 64)
      Put(makeup[run / 64 - 1]);
    Put(term[run % 64]);
  }
};

} // namespace faximage
