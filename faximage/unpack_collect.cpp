#include "faximage/fax_errors.h"
#include "faximage/unpacker_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace faximage {
namespace {

constexpr uint64_t maxImageBytes = uint64_t(1) << 30;

// Four pixels from eight: a pair is black when either pixel is.
const std::array<uint8_t, 256> &HalfTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 4; ++i)
        if ((b >> (6 - 2 * i)) & 3)
          t[size_t(b)] |= uint8_t(0x08 >> i);
    return t;
  }();
  return table;
}

int CallOutput(TFaxUnpackerData &u, const uint8_t *data, int len) {
  return u.OutputLine ? u.OutputLine(u, olLine, data, u.PageNumber, len) : 0;
}

int OutputDecodedLine(TFaxUnpackerData &u, uint8_t *line, int len) {
  const bool normal = !(u.PageHeader.Flags & pfHighRes);
  if (normal && (u.Flags & ufHalfWidth) && !(u.Flags & ufDoubleHeight) && len > 0) {
    // Halve in black polarity whatever Invert says, so strokes are never lost.
    const auto &half = HalfTable();
    int outLen = len / 2;
    for (int j = 0; j < outLen; ++j)
      line[j] = uint8_t(half[line[2 * j]] << 4 | half[line[2 * j + 1]]);
    len = outLen;
  }
  if (u.Invert)
    for (int i = 0; i < len; ++i)
      line[i] = uint8_t(~line[i]);
  if (normal && (u.Flags & ufDoubleHeight) && u.OutputLine)
    if (int rc = CallOutput(u, line, len))
      return rc;
  return CallOutput(u, line, len);
}

int ReleaseBlanks(TFaxUnpackerData &u) {
  uint32_t n = (u.WhitespaceFrom > 0 && u.PendingBlank >= u.WhitespaceFrom) ? u.WhitespaceTo
                                                                            : u.PendingBlank;
  u.PendingBlank = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ++u.LinesOnPage;
    if (int rc = OutputDecodedLine(u, u.BlankRow.data(), 0))
      return rc;
  }
  return 0;
}

bool Compressing(const TFaxUnpackerData &u) { return u.WhitespaceFrom && u.WhitespaceTo; }

// The memory collector: rows of 256 bytes, grown by 1024 rows at a time.
int CollectLine(TFaxUnpackerData &u, int flags, const uint8_t *data, int len) {
  const uint8_t white = u.Invert ? 0xFF : 0x00;
  if (flags == olPageStart) {
    u.Rows = 0;
    u.RasterWidth = 1;
    u.RowBytes = unpackRowBytes;
    u.Memory.clear();
    try {
      u.Memory.assign(size_t(unpackBlockRows) * unpackRowBytes, 0);
    } catch (const std::bad_alloc &) {
      return ecOutOfMemory;
    }
    u.Blocks = 1;
    u.RasterPtr = u.Memory.data();
    return 0;
  }
  if (flags == olPageEnd)
    return 0;
  if (u.Rows > 0 && u.Rows % unpackBlockRows == 0) {
    if (u.Rows >= unpackMaxRows) {
      ReleaseUnpackerRaster(u);
      return ecOutOfMemory;
    }
    try {
      u.Memory.resize(size_t(u.Blocks + 1) * unpackBlockRows * unpackRowBytes, 0);
    } catch (const std::bad_alloc &) {
      ReleaseUnpackerRaster(u);
      return ecOutOfMemory;
    }
    ++u.Blocks;
    u.RasterPtr = u.Memory.data();
  }
  uint8_t *row = u.RasterPtr + size_t(u.Rows) * unpackRowBytes;
  size_t n = std::min<size_t>(size_t(std::max(len, 0)), unpackRowBytes);
  if (n == 0) {
    std::memset(row, white, unpackRowBytes);
  } else {
    std::memcpy(row, data, n);
    if (n < unpackRowBytes)
      std::memset(row + n, white, unpackRowBytes - n);
    for (size_t i = n; i > u.RasterWidth; --i)
      if (data[i - 1] != white) {
        u.RasterWidth = uint32_t(i);
        break;
      }
  }
  ++u.Rows;
  return 0;
}

// Trims the collected rows to the used width, raised to an even byte count, and
// turns them to 1 = black.
int TrimCollected(TFaxUnpackerData &u) {
  if (u.RasterWidth == 0 || u.Rows == 0) {
    ReleaseUnpackerRaster(u);
    return 0;
  }
  uint32_t width = (u.RasterWidth + 1) & ~1u;
  uint8_t *p = u.Memory.data();
  for (uint32_t r = 0; r < u.Rows; ++r) {
    std::memmove(p + size_t(r) * width, p + size_t(r) * unpackRowBytes, width);
    if (u.Invert)
      for (uint32_t i = 0; i < width; ++i)
        p[size_t(r) * width + i] = uint8_t(~p[size_t(r) * width + i]);
  }
  u.Memory.resize(size_t(u.Rows) * width);
  u.Memory.shrink_to_fit();
  u.RasterPtr = u.Memory.data();
  u.RasterWidth = width;
  u.RowBytes = width;
  return 0;
}

bool Unscaled(const TFaxUnpackerData &u) {
  return u.HorizMult == u.HorizDiv && u.VertMult == u.VertDiv;
}

int Collect(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
            bool headerKnown) {
  u.PageNumber = pageNumber;
  u.SavedOutputLine = u.OutputLine;
  u.OutputLine = [](TFaxUnpackerData &v, int flags, const uint8_t *data, uint32_t, int len) {
    return CollectLine(v, flags, data, len);
  };
  u.BytesUnpacked = 0;
  int rc = 0;
  if (!headerKnown)
    rc = ReadQffPageHeader(fileName, int(std::min<uint32_t>(pageNumber, 65536)), u.PageHeader);
  if (!rc) {
    u.BytesToUnpack = u.PageHeader.DataLength;
    rc = CollectLine(u, olPageStart, nullptr, 0);
  }
  if (!rc)
    rc = DecodePage(u, fileName, pageNumber);
  if (!rc)
    rc = TrimCollected(u);
  u.OutputLine = u.SavedOutputLine;
  u.SavedOutputLine = nullptr;
  if (rc)
    ReleaseUnpackerRaster(u);
  return rc;
}

} // namespace

int FinishDecodedLine(TFaxUnpackerData &u, uint8_t *line, int len) {
  if (Compressing(u)) {
    if (std::all_of(line, line + len, [](uint8_t b) { return b == 0; })) {
      ++u.PendingBlank;
      ++u.LinesOnPage;
      return 0;
    }
    if (int rc = ReleaseBlanks(u))
      return rc;
  }
  ++u.LinesOnPage;
  return OutputDecodedLine(u, line, len);
}

int ReleasePendingBlanks(TFaxUnpackerData &u) {
  return Compressing(u) && u.PendingBlank > 0 ? ReleaseBlanks(u) : 0;
}

void ReleaseUnpackerRaster(TFaxUnpackerData &u) {
  u.Memory.clear();
  u.Memory.shrink_to_fit();
  u.RasterPtr = nullptr;
  u.Rows = 0;
  u.Blocks = 0;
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
  // Source pixel span of each destination column, at least one pixel.
  std::vector<uint32_t> x0(width), span(width);
  uint32_t longest = 1;
  for (uint64_t x = 0; x < width; ++x) {
    x0[x] = uint32_t(x * hd / hm);
    uint32_t x1 =
        std::max<uint32_t>(x0[x] + 1, uint32_t(std::min<uint64_t>((x + 1) * hd / hm, srcWidth)));
    span[x] = x1 - x0[x];
    longest = std::max(longest, span[x]);
  }
  // ored[k - 1] holds at bit s the or of bits s to s + k - 1 of the merged rows,
  // so each destination pixel is one bit read.
  const uint32_t spans = std::min<uint32_t>(longest, 8);
  std::vector<uint8_t> merged(srcStride + 8);
  std::vector<std::vector<uint8_t>> ored(spans, std::vector<uint8_t>(srcStride + 8));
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
    std::fill(merged.begin(), merged.end(), 0);
    for (uint64_t r = y0; r < y1; ++r)
      for (uint32_t i = 0; i < srcStride; ++i)
        merged[i] |= src[r * srcStride + i];
    ored[0] = merged;
    for (uint32_t k = 1; k < spans; ++k)
      for (uint32_t i = 0; i < srcStride; ++i)
        ored[k][i] = uint8_t(ored[k - 1][i] | merged[i] << k | merged[i + 1] >> (8 - k));
    uint8_t acc = 0;
    for (uint64_t x = 0; x < width; ++x) {
      bool black;
      const uint32_t s0 = x0[x];
      if (span[x] <= spans) {
        black = (ored[span[x] - 1][s0 >> 3] >> (7 - (s0 & 7))) & 1;
      } else {
        black = false;
        for (uint32_t s = s0; s < s0 + span[x] && !black; ++s)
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
  return 0;
}

int UnpackPageToBitmap(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool invert, MonoImage &result) {
  result = MonoImage{};
  u.BitmapWidth = u.BitmapHeight = 0;
  u.Bitmap = MonoImage{};
  u.KeepInMemory = false;
  u.Invert = invert;
  int rc = Collect(u, fileName, pageNumber, false);
  u.Invert = false;
  if (rc || u.Memory.empty())
    return rc;
  uint32_t widthPx = u.RasterWidth * 8;
  if (Unscaled(u)) {
    u.Bitmap.Width = widthPx;
    u.Bitmap.Height = u.Rows;
    u.Bitmap.Stride = u.RasterWidth;
    u.Bitmap.Bytes = std::move(u.Memory);
  } else {
    rc = ScaleRaster(u.Memory.data(), u.RasterWidth, widthPx, u.Rows, u.HorizMult, u.HorizDiv,
                     u.VertMult, u.VertDiv, u.Bitmap);
  }
  ReleaseUnpackerRaster(u);
  if (rc)
    return rc;
  u.BitmapWidth = u.Bitmap.Width;
  u.BitmapHeight = u.Bitmap.Height;
  result = std::move(u.Bitmap);
  u.Bitmap = MonoImage{};
  return 0;
}

int UnpackPageToMemory(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool headerKnown) {
  u.KeepInMemory = true;
  u.Invert = false;
  int rc = Collect(u, fileName, pageNumber, headerKnown);
  if (rc || u.Memory.empty() || Unscaled(u))
    return rc;
  MonoImage scaled;
  rc = ScaleRaster(u.Memory.data(), u.RasterWidth, u.RasterWidth * 8, u.Rows, u.HorizMult,
                   u.HorizDiv, u.VertMult, u.VertDiv, scaled);
  ReleaseUnpackerRaster(u);
  if (rc)
    return rc;
  u.Rows = scaled.Height;
  u.RasterWidth = scaled.Stride;
  u.RowBytes = scaled.Stride;
  u.Memory = std::move(scaled.Bytes);
  u.RasterPtr = u.Memory.data();
  return 0;
}

} // namespace faximage
