// What the unpacker does with decoded lines: halving, inversion, blank-run
// compression, and collecting a page into one bitmap.
#include "faximage/fax_errors.h"
#include "faximage/unpacker_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace faximage {
namespace {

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

// Lines of a normal-resolution page come twice, or halved across.
bool Doubling(const TFaxUnpackerData &u) {
  return !(u.PageHeader.Flags & pfHighRes) && (u.Flags & ufDoubleHeight);
}
bool Halving(const TFaxUnpackerData &u) {
  return !(u.PageHeader.Flags & pfHighRes) && (u.Flags & ufHalfWidth) &&
         !(u.Flags & ufDoubleHeight);
}

double Factor(uint32_t mult, uint32_t div) { return double(mult ? mult : 1) / (div ? div : 1); }

int CallOutput(TFaxUnpackerData &u, const uint8_t *data, int len) {
  return u.OutputLine ? u.OutputLine(u, olLine, data, u.PageNumber, len) : 0;
}

int OutputDecodedLine(TFaxUnpackerData &u, uint8_t *line, int len) {
  if (Halving(u) && len > 0) {
    // Halve in black polarity whatever Invert says, so strokes are never lost.
    const auto &half = HalfTable();
    int outLen = len / 2;
    for (int j = 0; j < outLen; ++j)
      line[j] = uint8_t(half[line[2 * j]] << 4 | half[line[2 * j + 1]]);
    len = outLen;
  }
  // The collector keeps black as 1 whatever Invert says.
  if (u.Invert && !u.Collecting)
    for (int i = 0; i < len; ++i)
      line[i] = uint8_t(~line[i]);
  if (Doubling(u) && u.OutputLine)
    if (int rc = CallOutput(u, line, len))
      return rc;
  return CallOutput(u, line, len);
}

// Makes room for rows more rows, a block of 1024 rows at a time; the rows come
// zero (white). ecOutOfMemory, with the raster released, past unpackMaxRows.
int GrowCollected(TFaxUnpackerData &u, uint32_t rows) {
  uint64_t needed = uint64_t(u.Rows) + rows;
  if (needed > unpackMaxRows) {
    ReleaseUnpackerRaster(u);
    return ecOutOfMemory;
  }
  uint32_t blocks = uint32_t((needed + unpackBlockRows - 1) / unpackBlockRows);
  if (blocks > u.Blocks) {
    try {
      u.Memory.resize(size_t(blocks) * unpackBlockRows * unpackRowBytes, 0);
    } catch (const std::bad_alloc &) {
      ReleaseUnpackerRaster(u);
      return ecOutOfMemory;
    }
    u.Blocks = blocks;
    u.RasterPtr = u.Memory.data();
  }
  return 0;
}

// n white lines straight into the collector, as OutputDecodedLine would hand
// them over (twice each on a normal page with double height).
int CollectWhiteLines(TFaxUnpackerData &u, uint32_t n) {
  const uint32_t rows = Doubling(u) ? 2 * n : n;
  if (int rc = GrowCollected(u, rows))
    return rc;
  u.Rows += rows;
  return 0;
}

int ReleaseBlanks(TFaxUnpackerData &u) {
  uint32_t n = (u.WhitespaceFrom > 0 && u.PendingBlank >= u.WhitespaceFrom) ? u.WhitespaceTo
                                                                            : u.PendingBlank;
  u.PendingBlank = 0;
  if (u.Collecting) {
    u.LinesOnPage += n;
    return CollectWhiteLines(u, n);
  }
  for (uint32_t i = 0; i < n; ++i) {
    ++u.LinesOnPage;
    if (int rc = OutputDecodedLine(u, u.BlankRow.data(), 0))
      return rc;
  }
  return 0;
}

bool Compressing(const TFaxUnpackerData &u) { return u.WhitespaceFrom && u.WhitespaceTo; }

// The memory collector: rows of 256 bytes, black as 1, grown by 1024 rows at a
// time.
int CollectLine(TFaxUnpackerData &u, int flags, const uint8_t *data, int len) {
  if (flags == olPageStart) {
    u.Rows = 0;
    u.RasterWidth = 1;
    u.RowBytes = unpackRowBytes;
    if (u.Spare.capacity() > u.Memory.capacity())
      u.Memory.swap(u.Spare);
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
  if (int rc = GrowCollected(u, 1))
    return rc;
  // The row is still zero, as the memory came.
  uint8_t *row = u.RasterPtr + size_t(u.Rows) * unpackRowBytes;
  size_t n = std::min<size_t>(size_t(std::max(len, 0)), unpackRowBytes);
  std::memcpy(row, data, n);
  for (size_t i = n; i > u.RasterWidth; --i)
    if (data[i - 1] != 0) {
      u.RasterWidth = uint32_t(i);
      break;
    }
  ++u.Rows;
  return 0;
}

// Trims the collected rows to the used width, raised to an even byte count; rows
// kept for a file keep the width of the page's lines, and a page without lines
// gives them one white row.
int TrimCollected(TFaxUnpackerData &u) {
  if (u.KeepInMemory && u.Rows == 0 && !u.Memory.empty())
    u.Rows = 1;
  if (u.RasterWidth == 0 || u.Rows == 0) {
    ReleaseUnpackerRaster(u);
    return 0;
  }
  uint32_t width = (u.RasterWidth + 1) & ~1u;
  if (u.KeepInMemory) {
    uint32_t line = u.PageHeader.Flags & pfWide ? 256 : 216;
    width = std::max(width, Halving(u) ? line / 2 : line);
  }
  uint8_t *p = u.Memory.data();
  for (uint32_t r = 1; r < u.Rows; ++r)
    std::memmove(p + size_t(r) * width, p + size_t(r) * unpackRowBytes, width);
  u.Memory.resize(size_t(u.Rows) * width);
  // A page image keeps its room for the next page unless most of it lies unused;
  // rows for a file writer are released soon after anyway.
  if (u.KeepInMemory || u.Memory.capacity() / 4 > u.Memory.size())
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
  u.Collecting = true;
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
  u.Collecting = false;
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

int FinishWhiteLines(TFaxUnpackerData &u, uint8_t *line, int len, uint32_t n, uint32_t &done) {
  done = 0;
  if (Compressing(u)) {
    u.PendingBlank += n;
    u.LinesOnPage += n;
    done = n;
    return 0;
  }
  if (u.Collecting) {
    u.LinesOnPage += n;
    done = n;
    return CollectWhiteLines(u, n);
  }
  // Inverting or halving turns the line over in place.
  const bool turned = u.Invert || (u.Flags & ufHalfWidth);
  while (done < n) {
    ++done;
    int rc = FinishDecodedLine(u, line, len);
    if (turned)
      std::memset(line, 0, size_t(len));
    if (rc)
      return rc;
    if (u.Flags & ufAbort)
      break;
  }
  return 0;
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

int UnpackPageToBitmap(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool invert, MonoImage &result) {
  GiveBackPageMemory(u, std::move(result.Bytes));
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
    GiveBackPageMemory(u, std::move(u.Memory));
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

void GiveBackPageMemory(TFaxUnpackerData &u, std::vector<uint8_t> &&bytes) {
  std::vector<uint8_t> taken = std::move(bytes);
  if (taken.capacity() > u.Spare.capacity())
    u.Spare.swap(taken);
}

void CollectedDensity(const TFaxUnpackerData &u, double &across, double &down) {
  across = qffDotsPerInch * (Halving(u) ? 0.5 : 1) * Factor(u.HorizMult, u.HorizDiv);
  down = (u.PageHeader.Flags & pfHighRes ? qffFineLinesPerInch : qffStandardLinesPerInch) *
         (Doubling(u) ? 2 : 1) * Factor(u.VertMult, u.VertDiv);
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
