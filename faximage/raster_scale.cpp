// Scaling a 1-bit raster by rational factors, a black pixel kept wherever one
// falls in a source block.
#include "faximage/raster_scale.h"

#include "faximage/fax_errors.h"
#include "faximage/raster_words.h"
#include "faximage/unpacker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <vector>

namespace faximage {
namespace {

constexpr uint64_t maxImageBytes = uint64_t(1) << 30;
// A source byte's pixels land within one 64-bit word of the destination row
// while a pixel becomes at most this many.
constexpr uint64_t maxTableGrowth = 7;
// Source bytes whose mapping repeats; beyond this the pixel-by-pixel path
// costs less than the tables.
constexpr uint64_t maxTablePeriod = 256;

// The source pixels [X0[x], X0[x] + Span[x]) that make destination pixel x
// black when any of them is: spans cover the source side by side when
// shrinking, and a pixel is repeated when enlarging.
struct Columns {
  std::vector<uint32_t> X0, Span;
  uint32_t Longest = 1;
  uint32_t Covered = 0; // source pixels below this reach some destination pixel

  Columns(uint64_t width, uint64_t hm, uint64_t hd, uint32_t srcWidth) : X0(width), Span(width) {
    for (uint64_t x = 0; x < width; ++x) {
      X0[x] = uint32_t(x * hd / hm);
      uint32_t x1 =
          std::max<uint32_t>(X0[x] + 1, uint32_t(std::min<uint64_t>((x + 1) * hd / hm, srcWidth)));
      Span[x] = x1 - X0[x];
      Longest = std::max(Longest, Span[x]);
      Covered = x1;
    }
  }
};

// Scales one merged source row by a table per source byte: for each of its 256
// values, the destination pixels it makes black, as a word starting at the
// destination byte the source byte's first pixel reaches. The mapping repeats
// every hd source bytes (hm / hd reduced), hm destination bytes further on.
class ByteTables {
public:
  static bool Fit(uint64_t hm, uint64_t hd) {
    uint64_t g = std::gcd(hm, hd);
    return hm / g <= maxTableGrowth * (hd / g) && hd / g <= maxTablePeriod;
  }

  ByteTables(const Columns &cols, uint64_t hm, uint64_t hd, uint32_t srcBytes) {
    uint64_t g = std::gcd(hm, hd);
    period_ = uint32_t(hd / g);
    step_ = uint32_t(hm / g);
    const uint32_t tables = std::min(period_, srcBytes);
    // The destination pixels [first[s], end[s]) of each source pixel s.
    const uint32_t pixels = tables * 8;
    std::vector<uint32_t> first(pixels, UINT32_MAX), end(pixels, 0);
    for (size_t x = 0; x < cols.X0.size(); ++x)
      for (uint32_t s = cols.X0[x]; s < cols.X0[x] + cols.Span[x] && s < pixels; ++s) {
        first[s] = std::min(first[s], uint32_t(x));
        end[s] = std::max(end[s], uint32_t(x + 1));
      }
    table_.assign(size_t(tables) * 256, 0);
    at_.assign(tables, 0);
    for (uint32_t t = 0; t < tables; ++t) {
      uint32_t base = UINT32_MAX;
      for (uint32_t k = 0; k < 8; ++k)
        base = std::min(base, first[t * 8 + k]);
      at_[t] = base == UINT32_MAX ? 0 : base / 8;
      uint64_t bit[8] = {};
      for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t x = first[t * 8 + k]; x < end[t * 8 + k]; ++x)
          bit[k] |= uint64_t(1) << 63 >> (x - at_[t] * 8);
      uint64_t *entries = &table_[size_t(t) * 256];
      // Each value from the one without its lowest set bit.
      for (uint32_t v = 1; v < 256; ++v)
        entries[v] = entries[v & (v - 1)] | bit[7 - std::countr_zero(v)];
    }
  }

  // Ors the destination pixels of bytes source bytes into out (zero, with eight
  // bytes of room past the row).
  void Row(const uint8_t *source, uint32_t bytes, uint8_t *out) const {
    for (uint32_t i = 0, t = 0, shift = 0; i < bytes; ++i) {
      if (uint8_t v = source[i]) {
        uint8_t *p = out + at_[t] + shift;
        StoreBig64(p, LoadBig64(p) | table_[size_t(t) * 256 + v]);
      }
      if (++t == period_) {
        t = 0;
        shift += step_;
      }
    }
  }

private:
  uint32_t period_ = 1, step_ = 1;
  std::vector<uint64_t> table_; // 256 words per source byte of one period
  std::vector<uint32_t> at_;    // destination byte of each table's word
};

// The general rule, one destination pixel at a time: ored[k - 1] holds at bit s
// the or of the merged row's bits s to s + k - 1, so most pixels are one bit read.
class PixelSampler {
public:
  PixelSampler(const Columns &cols, uint32_t srcBytes)
      : cols_(cols), spans_(std::min<uint32_t>(cols.Longest, 8)),
        ored_(spans_, std::vector<uint8_t>(srcBytes + 8)) {}

  void Row(const uint8_t *merged, uint32_t bytes, uint8_t *out) {
    std::copy(merged, merged + bytes, ored_[0].begin());
    for (uint32_t k = 1; k < spans_; ++k)
      for (uint32_t i = 0; i < bytes; ++i)
        ored_[k][i] = uint8_t(ored_[k - 1][i] | merged[i] << k | merged[i + 1] >> (8 - k));
    uint8_t acc = 0;
    const size_t width = cols_.X0.size();
    for (size_t x = 0; x < width; ++x) {
      const uint32_t s0 = cols_.X0[x], span = cols_.Span[x];
      bool black = false;
      if (span <= spans_) {
        black = (ored_[span - 1][s0 >> 3] >> (7 - (s0 & 7))) & 1;
      } else {
        for (uint32_t s = s0; s < s0 + span && !black; ++s)
          black = (merged[s >> 3] >> (7 - (s & 7))) & 1;
      }
      acc = uint8_t(acc << 1 | black);
      if ((x & 7) == 7) {
        out[x >> 3] = acc;
        acc = 0;
      }
    }
    if (width & 7)
      out[width >> 3] = uint8_t(acc << (8 - (width & 7)));
  }

private:
  const Columns &cols_;
  uint32_t spans_;
  std::vector<std::vector<uint8_t>> ored_;
};

} // namespace

struct TRowScaler::Impl {
  Impl(uint32_t srcWidth, uint64_t hm, uint64_t hd, uint64_t width)
      : cols(width, hm, hd, srcWidth), bytes((cols.Covered + 7) / 8),
        lastMask(uint8_t(cols.Covered % 8 ? 0xFF00 >> (cols.Covered % 8) : 0xFF)) {
    if (ByteTables::Fit(hm, hd)) {
      tables.emplace(cols, hm, hd, bytes);
      row.assign(size_t((width + 15) / 16 * 2) + 16, 0);
    } else {
      sampler.emplace(cols, bytes);
    }
  }
  const Columns cols;
  const uint32_t bytes;   // source bytes that reach the destination
  const uint8_t lastMask; // the pixels of the last of them that do
  std::optional<ByteTables> tables;
  std::optional<PixelSampler> sampler;
  std::vector<uint8_t> row; // the tables' output, with room for their last word
};

TRowScaler::TRowScaler(uint32_t srcWidth, uint32_t mult, uint32_t div) {
  uint64_t hm = mult ? mult : 1, hd = div ? div : 1;
  width_ = uint32_t(std::min<uint64_t>(srcWidth * hm / hd, UINT32_MAX / 2));
  impl_ = std::make_unique<Impl>(srcWidth, hm, hd, width_);
}

TRowScaler::~TRowScaler() = default;

void TRowScaler::Row(uint8_t *source, uint8_t *dest) {
  Impl &m = *impl_;
  if (m.bytes > 0)
    source[m.bytes - 1] &= m.lastMask;
  if (!m.tables) {
    m.sampler->Row(source, m.bytes, dest);
    return;
  }
  std::fill(m.row.begin(), m.row.end(), 0);
  m.tables->Row(source, m.bytes, m.row.data());
  // Pixels a source byte reaches past the width are cut off.
  if (width_ % 8)
    m.row[width_ / 8] &= uint8_t(0xFF00 >> (width_ % 8));
  std::memcpy(dest, m.row.data(), (size_t(width_) + 7) / 8);
}

int ScaleRaster(const uint8_t *src, uint32_t srcStride, uint32_t srcWidth, uint32_t srcRows,
                uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv,
                MonoImage &dest) {
  // A zero factor cannot scale anything; it counts as 1.
  uint64_t hm = horizMult ? horizMult : 1, hd = horizDiv ? horizDiv : 1;
  uint64_t vm = vertMult ? vertMult : 1, vd = vertDiv ? vertDiv : 1;
  uint64_t width = srcWidth * hm / hd;
  uint64_t height = srcRows * vm / vd;
  if (width == 0 || height == 0)
    return ecCreateBitmapFailed;
  uint64_t stride = (width + 15) / 16 * 2;
  if (stride * height > maxImageBytes || width > UINT32_MAX / 2)
    return ecOutOfMemory;
  dest = MonoImage{};
  try {
    dest.Bytes.assign(size_t(stride * height), 0);
  } catch (const std::bad_alloc &) {
    return ecOutOfMemory;
  }
  dest.Width = uint32_t(width);
  dest.Height = uint32_t(height);
  dest.Stride = uint32_t(stride);
  TRowScaler scaler(srcWidth, uint32_t(hm), uint32_t(hd));
  // Rows are merged over the source bytes that reach the destination; those a
  // short stride does not hold stay white.
  const uint32_t rowBytes = (srcWidth + 7) / 8;
  const uint32_t bytes = std::min(srcStride, rowBytes);
  std::vector<uint8_t> merged(size_t(std::max(srcStride, rowBytes)) + 8);
  uint64_t lastY0 = UINT64_MAX, lastY1 = 0;
  for (uint64_t y = 0; y < height; ++y) {
    uint64_t y0 = y * vd / vm;
    uint64_t y1 = std::max<uint64_t>(y0 + 1, std::min<uint64_t>((y + 1) * vd / vm, srcRows));
    uint8_t *out = dest.Bytes.data() + y * stride;
    if (y0 == lastY0 && y1 == lastY1) {
      std::memcpy(out, out - stride, size_t(stride)); // a repeated row when enlarging
      continue;
    }
    lastY0 = y0, lastY1 = y1;
    std::memcpy(merged.data(), src + y0 * srcStride, bytes);
    for (uint64_t r = y0 + 1; r < y1; ++r) {
      const uint8_t *line = src + r * srcStride;
      uint32_t i = 0;
      for (; i + 8 <= bytes; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, merged.data() + i, 8);
        std::memcpy(&b, line + i, 8);
        a |= b;
        std::memcpy(merged.data() + i, &a, 8);
      }
      for (; i < bytes; ++i)
        merged[i] |= line[i];
    }
    scaler.Row(merged.data(), out);
  }
  return 0;
}

} // namespace faximage
