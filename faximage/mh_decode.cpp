// The Modified Huffman decoder: its code trees and table-driven fast path,
// runs set into the line, end-of-line handling and resynchronisation.
#include "faximage/mh_decode.h"

#include "faximage/foundation.h"
#include "faximage/mh_tables.h"
#include "faximage/raster_words.h"
#include "faximage/unpacker.h"
#include "faximage/unpacker_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace faximage {
namespace {

constexpr int fillZeroNode = 11; // reached by eleven 0 bits; loops on itself
constexpr int maxTreeDepth = 13;
constexpr uint32_t lineLimit = 512;

void Visit(TFaxUnpackerData &u, TDecodeTree &tree, const TCodeWord *term, const TCodeWord *makeup) {
  if (u.BuildDepth >= maxTreeDepth)
    return;
  const TMhTables &t = MhTables();
  for (int bit = 0; bit < 2; ++bit) {
    ++u.NodeCount;
    int32_t node = u.NodeCount;
    if (node < decodeTreeNodes) {
      (bit ? tree[u.BuildNode].Second : tree[u.BuildNode].First) = node;
    }
    u.BuildCode |= bit << u.BuildDepth;
    ++u.BuildDepth;
    u.BuildMatch = -1;
    TDecodeNode leaf{};
    for (int i = 0; i < mhTermCount && u.BuildMatch < 0; ++i)
      if (term[i].Length == u.BuildDepth && term[i].Code == u.BuildCode)
        leaf = {-1, u.BuildMatch = i};
    for (int i = 0; i < mhMakeupCount && u.BuildMatch < 0; ++i)
      if (makeup[i].Length == u.BuildDepth && makeup[i].Code == u.BuildCode)
        leaf = {-1, u.BuildMatch = 64 * (i + 1)};
    if (u.BuildMatch < 0 && t.Eol12.Length == u.BuildDepth && t.Eol12.Code == u.BuildCode) {
      u.BuildMatch = 0;
      leaf = {-2, 0};
    }
    if (u.BuildMatch >= 0) {
      if (node < decodeTreeNodes)
        tree[node] = leaf;
    } else if (node < decodeTreeNodes) {
      int32_t saved = u.BuildNode;
      u.BuildNode = node;
      Visit(u, tree, term, makeup);
      u.BuildNode = saved;
    }
    --u.BuildDepth;
    u.BuildCode &= ~(1 << u.BuildDepth);
  }
}

// Fast decoding: for each colour, the outcome of walking the tree from the root
// over the next 13 bits. Anything that reaches the fill-zero node (EOLs) or
// does not end within 13 bits goes back to the bit walk.
enum : uint32_t { feSlow = 0, feRun = 1, feDead = 2 };

struct FastTables {
  std::array<uint32_t, 8192> Entries[2];
  // The codes of up to 9 bits (nearly all runs of a text page), small enough to
  // stay in the first-level cache; 0 sends the lookup on to Entries.
  std::array<uint32_t, 512> Short[2];
  // The terminating codes (runs below 64, colours alternating) that lie whole in
  // the next 12 bits, up to 48 pixels, for dithered pages: the pixels they make
  // from the left in bits 16-63 (1 = black), their pixel count in bits 4-9, their
  // code bits in 0-3, whether the colour ends changed in bit 10. 0 when none.
  std::array<uint64_t, 4096> Multi[2];
  // The codes of an all-white line of 1728 and of 2048 pixels (make-up, then
  // white 0), least significant bit first.
  struct WhiteLine {
    uint32_t Code, Bits, Pixels;
  } WhiteLines[2];
};

constexpr int multiBits = 12;
// A white line with its fill and EOL is compared as a whole within one load.
constexpr uint32_t maxRepeatBits = 57;
constexpr uint32_t multiMaxPixels = 48;

uint64_t MultiEntry(const FastTables &f, int colour, uint32_t bits) {
  uint32_t used = 0, pixels = 0, count = 0;
  uint64_t pattern = 0;
  for (;;) {
    uint32_t e = f.Entries[colour][(bits >> used) & 0x1FFF];
    uint32_t len = (e >> 2) & 15;
    uint32_t run = e >> 8;
    if ((e & 3) != feRun || run >= 64 || used + len > multiBits || pixels + run > multiMaxPixels)
      break;
    if (colour == 1 && run > 0)
      pattern |= (~uint64_t(0) << (64 - run)) >> pixels;
    used += len;
    pixels += run;
    ++count;
    colour ^= 1;
  }
  if (count == 0)
    return 0;
  return pattern | uint64_t(pixels) << 4 | used | uint64_t(count & 1) << 10;
}

uint32_t FastEntry(const TDecodeTree &tree, uint32_t bits) {
  int32_t node = 0;
  for (uint32_t i = 0; i < maxTreeDepth; ++i) {
    if (node == fillZeroNode)
      return feSlow;
    int32_t next = (bits >> i) & 1 ? tree[node].Second : tree[node].First;
    const TDecodeNode &n = tree[next];
    if (next == 0 || n.First == 0)
      return feDead | (i + 1) << 2;
    if (n.First == -1)
      return feRun | (i + 1) << 2 | uint32_t(n.Second) << 8;
    if (n.First == -2)
      return feSlow;
    node = next;
  }
  return feSlow;
}

const FastTables &Fast() {
  static const FastTables tables = [] {
    FastTables f{};
    UnpackerPtr u;
    NewUnpacker(u, nullptr, nullptr);
    for (uint32_t bits = 0; bits < 8192; ++bits) {
      f.Entries[0][bits] = FastEntry(u->WhiteTree, bits);
      f.Entries[1][bits] = FastEntry(u->BlackTree, bits);
    }
    const TMhTables &t = MhTables();
    for (int i = 0; i < 2; ++i) {
      uint32_t pixels = i == 0 ? 1728 : 2048;
      TCodeWord makeup = t.WhiteMakeup[pixels / 64 - 1], zero = t.WhiteTerm[0];
      f.WhiteLines[i] = {uint32_t(makeup.Code) | uint32_t(zero.Code) << makeup.Length,
                         uint32_t(makeup.Length + zero.Length), pixels};
    }
    for (int colour = 0; colour < 2; ++colour)
      for (uint32_t bits = 0; bits < 4096; ++bits)
        f.Multi[colour][bits] = MultiEntry(f, colour, bits);
    for (int colour = 0; colour < 2; ++colour)
      for (uint32_t bits = 0; bits < 512; ++bits) {
        uint32_t e = f.Entries[colour][bits];
        f.Short[colour][bits] = ((e >> 2) & 15) <= 9 ? e : 0;
      }
    return f;
  }();
  return tables;
}

// The line buffer has room for eight bytes past any run start below lineLimit.
static_assert(unpackLineBuffer >= lineLimit + 8);

void SetBits(uint8_t *line, uint32_t pos, uint32_t run) {
  if (run == 0)
    return;
  uint32_t shift = pos & 7;
  if (run + shift <= 64) {
    // One word: the run's bits, most significant first, from the bit offset.
    uint64_t mask = (~uint64_t(0) << (64 - run)) >> shift;
    uint8_t *p = line + (pos >> 3);
    StoreBig64(p, LoadBig64(p) | mask);
    return;
  }
  uint32_t last = pos + run - 1;
  uint32_t first = pos >> 3, lastByte = last >> 3;
  uint8_t head = uint8_t(0xFF >> shift);
  uint8_t tail = uint8_t(0xFF << (7 - (last & 7)));
  line[first] |= head;
  if (lastByte > first + 1)
    std::memset(line + first + 1, 0xFF, lastByte - first - 1);
  line[lastByte] |= tail;
}

void AppendRun(TFaxUnpackerData &u, TMhDecodeState &st, uint32_t run) {
  if (!st.BeforeFirstEol && run / 8 + uint32_t(u.LineBytes) < lineLimit) {
    uint32_t pos = uint32_t(u.LineBytes) * 8 + u.LineBits;
    if (st.Black && run > 0) {
      SetBits(u.Line.data(), pos, run);
      st.Inked = true;
    }
    pos += run;
    u.LineBytes = int32_t(pos >> 3);
    u.LineBits = pos & 7;
    if (run < 64)
      st.Black = !st.Black;
  }
  st.EolCount = 0;
}

void OnEol(TFaxUnpackerData &u, TMhDecodeState &st) {
  bool output = IsAcceptedLine(u);
  if (output) {
    st.Rc = FinishDecodedLine(u, u.Line.data(), u.LineBytes);
    ++st.LinesFinished;
    if (!st.Rc && (u.Flags & ufYield) && st.LinesFinished % 16 == 0)
      st.Rc = YieldOneMessage();
  }
  // A white line leaves the buffer as it was, unless the output turned it over
  // (inverted or halved in place).
  if (st.Inked || (output && (u.Invert || (u.Flags & ufHalfWidth)))) {
    ClearDecodedLine(u);
    st.Inked = false;
  } else {
    u.LineBytes = 0;
    u.LineBits = 0;
  }
  st.Black = false;
  ++st.EolCount;
  st.BeforeFirstEol = false;
}

// After an EOL: an error, or the page end (three EOLs, or aborted) as the
// decoder checks it after every byte.
bool EndedAfterEol(const TFaxUnpackerData &u, TMhDecodeState &st) {
  if (st.Rc)
    return true;
  if (st.EolCount >= 3 || (u.Flags & ufAbort))
    st.Stop = true;
  return st.Stop;
}

// count white lines of lineBytes, each ended by its own EOL, as OnEol would
// finish them one by one: handed out in batches between the yields, and ended
// early by an error or an abort. Returns the lines taken.
uint32_t FinishWhiteRun(TFaxUnpackerData &u, TMhDecodeState &st, uint32_t lineBytes,
                        uint32_t count) {
  uint32_t taken = 0;
  while (count > 0 && !st.Rc && !st.Stop) {
    uint32_t batch = count;
    if (u.Flags & ufYield)
      batch = std::min(batch, 16 - st.LinesFinished % 16);
    uint32_t done = 0;
    st.Rc = FinishWhiteLines(u, u.Line.data(), int(lineBytes), batch, done);
    st.LinesFinished += done;
    if (done == 0)
      break;
    count -= done;
    taken += done;
    if (!st.Rc && (u.Flags & ufYield) && st.LinesFinished % 16 == 0)
      st.Rc = YieldOneMessage();
    st.Black = false;
    st.EolCount = 1;
    st.BeforeFirstEol = false;
    EndedAfterEol(u, st);
  }
  return taken;
}

void WalkBit(TFaxUnpackerData &u, TMhDecodeState &st, uint32_t bit) {
  const TDecodeTree &tree = st.Black ? u.BlackTree : u.WhiteTree;
  int32_t next;
  if (bit) {
    if (st.SkipOnes)
      return;
    next = tree[st.Node].Second;
  } else {
    st.SkipOnes = false;
    next = tree[st.Node].First;
  }
  const TDecodeNode &n = tree[next];
  if (next == 0 || n.First == 0) {
    st.Node = 0;
    ++u.BadCodes;
    st.SkipOnes = true;
  } else if (n.First == -2) {
    st.Node = 0;
    OnEol(u, st);
  } else if (n.First == -1) {
    st.Node = 0;
    AppendRun(u, st, uint32_t(n.Second));
  } else {
    st.Node = next;
  }
}

bool FastPathApplies(const TFaxUnpackerData &u, const TMhDecodeState &st) {
  return !u.ReferenceWalk && st.Node == 0 && !st.SkipOnes && st.EolCount < 3 &&
         !(u.Flags & ufAbort);
}

// Decodes from the tables while their outcome equals the bit walk's: complete
// run codes, a dead end, and EOLs (eleven or more zeros then a one: the walk
// loops on the fill-zero node and ends on the EOL leaf). Returns where the bit
// walk must take over (a code cut by the end of the chunk, skipping ones, a long
// fill, three EOLs not on a byte boundary), with st.Stop set at the page end.
uint64_t FastDecode(TFaxUnpackerData &u, TMhDecodeState &st, const FastTables &fast,
                    const uint8_t *buf, uint64_t pos, uint64_t end) {
  uint8_t *line = u.Line.data();
  uint32_t linePos = uint32_t(u.LineBytes) * 8 + u.LineBits;
  bool black = st.Black;
  auto keepLine = [&] {
    u.LineBytes = int32_t(linePos >> 3);
    u.LineBits = linePos & 7;
    st.Black = black;
  };
  // An EOL ends the line: true when decoding stops here, at an error or at the
  // page end, which the bit walk finds on the next byte boundary.
  auto endLine = [&] {
    keepLine();
    OnEol(u, st);
    linePos = 0;
    black = false;
    if (st.Rc)
      return true;
    if (st.EolCount >= 3 || (u.Flags & ufAbort)) {
      st.Stop = (pos & 7) == 0;
      return true;
    }
    return false;
  };
  // The next bits from pos, least significant first; avail of them are loaded.
  uint64_t acc = 0;
  uint32_t avail = 0;
  auto reload = [&] {
    std::memcpy(&acc, buf + (pos >> 3), 8);
    acc >>= (pos & 7);
    avail = 64 - uint32_t(pos & 7);
  };
  while (pos < end) {
    if (avail < 13)
      reload();
    // A whole white line in one step; when its fill and EOL follow, the same
    // bits again are the same line and are taken whole as often as they repeat.
    if (linePos == 0 && !black && !st.BeforeFirstEol) {
      if (avail < maxRepeatBits)
        reload();
      const FastTables::WhiteLine *white = nullptr;
      for (const auto &line : fast.WhiteLines)
        if (pos + line.Bits <= end && (acc & ((1u << line.Bits) - 1)) == line.Code)
          white = &line;
      if (white) {
        const uint64_t rest = acc >> white->Bits;
        const uint32_t zeros = rest ? uint32_t(std::countr_zero(rest)) : 64;
        const uint32_t bits = white->Bits + zeros + 1;
        if (zeros >= 11 && bits <= avail && pos + bits <= end) {
          const uint64_t pattern = acc & (~uint64_t(0) >> (64 - bits));
          pos += bits;
          avail = 0;
          linePos = white->Pixels;
          st.EolCount = 0;
          if (endLine())
            return pos;
          uint32_t repeats = 0;
          for (uint64_t w, at = pos; at + bits <= end; at += bits, ++repeats) {
            std::memcpy(&w, buf + (at >> 3), 8);
            if (((w >> (at & 7)) & (~uint64_t(0) >> (64 - bits))) != pattern)
              break;
          }
          pos += uint64_t(FinishWhiteRun(u, st, white->Pixels / 8, repeats)) * bits;
          if (st.Rc)
            return pos;
          if (st.Stop) {
            // Aborted: the bit walk ends it on the next byte boundary.
            st.Stop = (pos & 7) == 0;
            return pos;
          }
          continue;
        }
        pos += white->Bits;
        acc = rest;
        avail -= white->Bits;
        st.EolCount = 0;
        linePos = white->Pixels;
        black = true; // the white 0 ends the run pair
        continue;
      }
    }
    // Eleven zeros start no run code of either colour: fill or an EOL.
    if ((acc & 0x7FF) != 0) {
      uint64_t m = fast.Multi[black][acc & 0xFFF];
      if (m != 0) {
        uint32_t len = uint32_t(m & 15);
        // At most 48 pixels: well inside the line limit from here.
        if (pos + len <= end && !st.BeforeFirstEol && (linePos >> 3) + 8 < lineLimit) {
          pos += len;
          acc >>= len;
          avail -= len;
          st.EolCount = 0;
          uint64_t pattern = m & ~uint64_t(0xFFFF);
          if (pattern) {
            uint8_t *p = line + (linePos >> 3);
            StoreBig64(p, LoadBig64(p) | pattern >> (linePos & 7));
            st.Inked = true;
          }
          linePos += uint32_t(m >> 4) & 63;
          black ^= bool(m & 0x400);
          continue;
        }
      }
      uint32_t e = fast.Short[black][acc & 0x1FF];
      if (e == 0)
        e = fast.Entries[black][acc & 0x1FFF];
      uint32_t len = (e >> 2) & 15;
      if ((e & 3) == feRun) {
        if (pos + len > end)
          break;
        pos += len;
        acc >>= len;
        avail -= len;
        st.EolCount = 0;
        uint32_t run = e >> 8;
        if (!st.BeforeFirstEol && run / 8 + (linePos >> 3) < lineLimit) {
          if (black && run > 0) {
            SetBits(line, linePos, run);
            st.Inked = true;
          }
          linePos += run;
          if (run < 64)
            black = !black;
        }
        continue;
      }
      if ((e & 3) == feDead) {
        if (pos + len <= end) {
          ++u.BadCodes;
          st.SkipOnes = true;
          pos += len;
        }
        break;
      }
    }
    // An EOL: the loaded bits above avail are zero, so a one found is a loaded
    // one; a run of zeros as long as the window is looked at in a full window.
    if ((acc & 0x7FF) != 0)
      break;
    if (acc == 0) {
      if (avail == 64 - uint32_t(pos & 7))
        break;
      reload();
      continue;
    }
    uint32_t zeros = uint32_t(std::countr_zero(acc));
    if (pos + zeros + 1 > end)
      break;
    pos += zeros + 1;
    if (zeros + 1 < avail) {
      acc >>= zeros + 1;
      avail -= zeros + 1;
    } else {
      avail = 0;
    }
    if (endLine())
      return pos;
  }
  keepLine();
  return pos;
}

} // namespace

void BuildDecodeTree(TFaxUnpackerData &u, TDecodeTree &tree, const TCodeWord *termTable,
                     const TCodeWord *makeupTable) {
  tree.assign(decodeTreeNodes, TDecodeNode{});
  u.NodeCount = 0;
  u.BuildNode = 0;
  u.BuildCode = 0;
  u.BuildDepth = 0;
  Visit(u, tree, termTable, makeupTable);
  tree[fillZeroNode].First = fillZeroNode;
}

void ClearDecodedLine(TFaxUnpackerData &u) {
  size_t touched = size_t(u.LineBytes) + (u.LineBits ? 1 : 0);
  std::memset(u.Line.data(), 0, std::min<size_t>(touched + 1, unpackLineBuffer));
  u.LineBytes = 0;
  u.LineBits = 0;
}

bool IsAcceptedLine(const TFaxUnpackerData &u) {
  return (u.LineBytes > 0 || u.LineBits > 0) && (u.LineBytes == 216 || u.LineBytes == 256);
}

uint32_t DecodeWhiteRecords(TFaxUnpackerData &u, TMhDecodeState &st, uint32_t lineBytes,
                            uint32_t count) {
  // A record's sixteen-bit EOL is one only where the walk stands at the root or
  // in fill zeros, not inside a code.
  if (count == 0 || u.ReferenceWalk || st.Rc || st.Stop || st.Node > fillZeroNode ||
      (u.Flags & ufAbort))
    return 0;
  // The first record's EOL ends whatever line came before it, each later one's
  // the white line of the record before.
  OnEol(u, st);
  if (!EndedAfterEol(u, st))
    FinishWhiteRun(u, st, lineBytes, count - 1);
  if (st.Rc || st.Stop)
    return count;
  // The last record's white line stays open until the next EOL; its fill leaves
  // the walk in the fill zeros of the black tree.
  u.LineBytes = int32_t(lineBytes);
  u.LineBits = 0;
  st.Black = true;
  st.EolCount = 0;
  st.Node = fillZeroNode;
  st.SkipOnes = false;
  st.Inked = false;
  return count;
}

void DecodeMhChunk(TFaxUnpackerData &u, TMhDecodeState &st, const uint8_t *buf, size_t n) {
  const FastTables &fast = Fast();
  uint64_t pos = 0;
  const uint64_t end = uint64_t(n) * 8;
  while (pos < end) {
    if (FastPathApplies(u, st)) {
      pos = FastDecode(u, st, fast, buf, pos, end);
      if (st.Rc || st.Stop || pos >= end)
        return;
    }
    WalkBit(u, st, (buf[pos >> 3] >> (pos & 7)) & 1);
    ++pos;
    if (st.Rc)
      return;
    if ((pos & 7) == 0 && (st.EolCount >= 3 || (u.Flags & ufAbort))) {
      st.Stop = true;
      return;
    }
  }
}

} // namespace faximage
