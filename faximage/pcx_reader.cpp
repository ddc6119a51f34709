// The PCX and DCX readers: the header, the DCX page index, and run-length rows
// of one or more planes turned into raster lines.
#include "faximage/pcx_reader.h"

#include "faximage/fax_errors.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace faximage {
namespace {

// The converter's ReaderData holds the TPcxReaderData that NewPcxKind handed over, and every
// reader function here reaches its state through this cast.
TPcxReaderData &PcxOf(TFaxConverterData &cvt) {
  return *static_cast<TPcxReaderData *>(cvt.ReaderData);
}

// Header fields are little-endian 16-bit words at fixed offsets in the 128-byte PCX header.
uint16_t Word(const TPcxReaderData &p, size_t at) { return platform::GetLE16(&p.Header[at]); }

// Offset 66 holds the decoded bytes per row, padding included: the length that each encoded row
// expands to.
uint32_t BytesPerLine(const TPcxReaderData &p) { return Word(p, 66); }

// The header of the image at the file's position.
int ReadPcxHeader(TFaxConverterData &cvt, TPcxReaderData &p) {
  // A device read error while fetching the header is reported as an unsupported format; any other
  // code passes through unchanged.
  if (int rc = p.File.Read(p.Header.data(), pcxHeaderSize))
    return rc == ecDeviceReadError ? ecUnsupportedFormat : rc;
  uint16_t xMin = Word(p, 4), xMax = Word(p, 8);
  uint8_t planes = p.Header[65];
  // An image wider than the line is scaled to it; its rows must fit the raster buffer.
  if (p.Header[0] != 10 || p.Header[2] != 1 || p.Header[3] != 1 || planes > 1 || xMax < xMin ||
      (uint32_t(xMax) - xMin + 8) / 8 > cvtLineBuffer || BytesPerLine(p) > cvtLineBuffer ||
      BytesPerLine(p) == 0)
    return ecUnsupportedFormat;
  // The window bounds are inclusive, so xMin 0 and xMax 1727 give 1728 pixels.
  p.Width = uint16_t(xMax - xMin + 1);
  uint16_t yMin = Word(p, 6), yMax = Word(p, 10);
  if (yMax < yMin)
    return ecUnsupportedFormat;
  // These bounds are inclusive too: yMin 0 and yMax 1143 announce 1144 rows, which ReadPcxLine
  // counts down.
  p.RowsLeft = uint32_t(yMax - yMin) + 1;
  // Dots per inch, 0 when not stated; netpbm writes the image's own size there.
  uint16_t hDpi = Word(p, 12), vDpi = Word(p, 14);
  // A stated resolution equal to the image's own width and height is taken as not stated, so 0 is
  // passed for both.
  bool stated = !(hDpi == p.Width && vDpi == p.RowsLeft);
  UseImageResolution(cvt, stated ? hDpi : 0, stated ? vDpi : 0);
  PlaceImage(cvt, p.Width);
  // This is the number of bytes that hold Width pixels. With xMin 0 and xMax 1727 it is (1727 + 8)
  // / 8 = 216; one pixel more gives 217.
  p.RowBytes = (uint32_t(xMax) - xMin + 8) / 8;
  // Placement may have set a centring offset. When shifting the row by that offset would run past
  // the line buffer, the row starts at the left edge instead.
  if (p.RowBytes + uint32_t(std::max(cvt.CenterOffset, 0)) > cvtLineBuffer)
    cvt.CenterOffset = 0;
  p.EndOfData = false;
  return 0;
}

// Clears the per-file state before a new open; the DCX index object is kept, and OpenDcxFile
// resets it.
void ResetPcx(TPcxReaderData &p) {
  p.File.Close();
  p.EndOfData = false;
  p.RowBytes = 0;
  p.Header.fill(0);
  p.BytesLeft = 0;
  p.Width = 0;
  p.RowsLeft = 0;
}

// Page is 1-based. BytesLeft becomes the page's size minus its header, so decoding stops where the
// next page's data begins; OpenDcxFile makes every size at least one header long.
int GoToDcxPage(TFaxConverterData &cvt, TPcxReaderData &p, uint32_t page) {
  const TDcxIndex &index = *p.DcxIndex;
  if (int rc = p.File.Seek(index.Offsets[page - 1]))
    return rc;
  if (int rc = ReadPcxHeader(cvt, p))
    return rc;
  p.BytesLeft = index.Sizes[page - 1] - pcxHeaderSize;
  return 0;
}

} // namespace

// The reader data passes to the converter only when NewConverter succeeds. On failure the
// unique_ptr frees it, and later FreePcxConverter deletes it.
static int NewPcxKind(ConverterPtr &cvt, bool dcx) {
  auto data = std::make_unique<TPcxReaderData>();
  if (dcx)
    data->DcxIndex = std::make_unique<TDcxIndex>();
  int rc = dcx ? NewConverter(cvt, data.get(), ReadDcxLine, OpenDcxFile, CloseDcxFile, "DCX")
               : NewConverter(cvt, data.get(), ReadPcxLine, OpenPcxFile, ClosePcxFile, "PCX");
  if (rc == 0)
    data.release();
  return rc;
}

int NewPcxConverter(ConverterPtr &cvt) { return NewPcxKind(cvt, false); }
int NewDcxConverter(ConverterPtr &cvt) { return NewPcxKind(cvt, true); }

void FreePcxConverter(ConverterPtr &cvt) {
  if (cvt) {
    delete static_cast<TPcxReaderData *>(cvt->ReaderData);
    cvt->ReaderData = nullptr;
  }
  FreeConverter(cvt);
}

int OpenPcxFile(TFaxConverterData &cvt, const std::string &fileName) {
  TPcxReaderData &p = PcxOf(cvt);
  ResetPcx(p);
  if (int rc = p.File.Open(fileName))
    return rc;
  if (int rc = ReadPcxHeader(cvt, p)) {
    p.File.Close();
    return rc;
  }
  // Everything after the header counts as run data. RowsLeft, not BytesLeft, keeps a trailing
  // palette from being decoded as rows.
  p.BytesLeft = p.File.Size() - pcxHeaderSize;
  cvt.BytesTotal = p.BytesLeft;
  return 0;
}

void ClosePcxFile(TFaxConverterData &cvt) { PcxOf(cvt).File.Close(); }

int ReadPcxLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                bool &morePages) {
  TPcxReaderData &p = PcxOf(cvt);
  // A single PCX has no further pages; ReadDcxLine sets this flag itself at the end of a page.
  morePages = false;
  if (!p.File.IsOpen())
    return ecBadArgument;
  // The page ends once the data is used up, once a read has found the file's end, or once every
  // announced row has been delivered; len 0 marks the end.
  if (p.BytesLeft == 0 || p.EndOfData || p.RowsLeft == 0) {
    endOfPage = true;
    len = 0;
    return 0;
  }
  // The whole buffer is zeroed, so every byte outside the row stays zero, including the margin
  // left by the centring offset.
  std::memset(raster, 0, cvtLineBuffer);
  uint8_t *row = raster + std::max(cvt.CenterOffset, 0);
  uint32_t perLine = BytesPerLine(p);
  bool oldRuns = p.Header[1] <= 3;
  uint32_t pos = 0;
  // Reads one byte and counts it. A device read error also sets EndOfData, so the next call
  // reports the end of the page; any failure ends the current row.
  auto next = [&](uint8_t &b) {
    int rc = p.File.ReadByte(b);
    if (rc == ecDeviceReadError) {
      p.EndOfData = true;
      return false;
    }
    if (rc)
      return false;
    ++cvt.BytesRead;
    --p.BytesLeft;
    return true;
  };
  while (pos < perLine && p.BytesLeft > 0) {
    uint8_t b;
    if (!next(b))
      break;
    // A byte with both top bits set starts a run: its low six bits are the count and the next byte
    // is the value. So C5 00 writes five bytes of FF, because every data byte is inverted on the
    // way in.
    if (b >= 192) {
      uint32_t count = b & 63;
      uint8_t value = 0;
      // A run byte with no value byte left after it ends the row.
      if (p.BytesLeft == 0 || !next(value))
        break;
      // Old writers' runs that pass the image are skipped whole; any other run
      // writes what falls inside the row.
      if (!(oldRuns && pos + count > p.RowBytes))
        for (uint32_t i = pos; i < pos + count && i < p.RowBytes; ++i)
          row[i] = uint8_t(~value);
      // The position advances by the whole count even for bytes past RowBytes, since the padding
      // up to BytesPerLine is part of the encoded row.
      pos += count;
    } else {
      if (pos < p.RowBytes)
        row[pos] = uint8_t(~b);
      ++pos;
    }
  }
  // A row cut short by the end of the data still counts as one of the announced rows.
  --p.RowsLeft;
  // Clears the bits of the last row byte that lie beyond Width, using the mask from
  // LastByteMaskFor.
  row[p.RowBytes - 1] &= LastByteMaskFor(p.Width);
  len = int(perLine);
  endOfPage = false;
  return 0;
}

// The DCX page table is 4100 bytes: a magic number, then up to 1024 little-endian 32-bit page
// offsets (4 + 1024 * 4). A zero entry ends the table early.
int OpenDcxFile(TFaxConverterData &cvt, const std::string &fileName) {
  TPcxReaderData &p = PcxOf(cvt);
  ResetPcx(p);
  if (!p.DcxIndex)
    p.DcxIndex = std::make_unique<TDcxIndex>();
  TDcxIndex &index = *p.DcxIndex;
  index = TDcxIndex{};
  if (int rc = p.File.Open(fileName))
    return rc;
  auto fail = [&](int code) {
    p.File.Close();
    return code;
  };
  std::vector<uint8_t> table(dcxTableSize);
  if (p.File.Size() < dcxTableSize)
    return fail(ecUnsupportedFormat);
  if (int rc = p.File.Read(table.data(), dcxTableSize))
    return fail(rc);
  auto at = [&](size_t i) { return platform::GetLE32(&table[i * 4]); };
  if (at(0) != dcxMagicNumber)
    return fail(ecUnsupportedFormat);
  uint64_t size = p.File.Size();
  for (uint32_t i = 1; i <= dcxMaxPages && at(i) != 0; ++i) {
    // Each offset must lie past the table and before the end of the file.
    if (at(i) < dcxTableSize || at(i) >= size)
      return fail(ecUnsupportedFormat);
    index.Offsets.push_back(at(i));
  }
  index.PageCount = uint32_t(index.Offsets.size());
  if (index.PageCount == 0)
    return fail(ecUnsupportedFormat);
  cvt.BytesTotal = 0;
  // Offsets need not be in order, so each page ends at the smallest larger offset or at the end of
  // the file. Offsets 4100 and 9000 in a 12000-byte file give sizes 4900 and 3000, and duplicate
  // offsets get the same size.
  for (uint32_t offset : index.Offsets) {
    uint64_t end = size;
    for (uint32_t other : index.Offsets)
      if (other > offset && other < end)
        end = other;
    // A page too small to hold a PCX header rejects the whole file.
    if (end - offset < pcxHeaderSize)
      return fail(ecUnsupportedFormat);
    index.Sizes.push_back(uint32_t(end - offset));
    cvt.BytesTotal += end - offset - pcxHeaderSize;
  }
  // The first page's header is read now, so the first ReadDcxLine decodes its rows directly.
  if (int rc = GoToDcxPage(cvt, p, 1))
    return fail(rc);
  return 0;
}

// Decodes through ReadPcxLine. At the end of a page, when CurrentPage is below the page count, the
// file is moved to page CurrentPage + 1 and morePages reports it.
int ReadDcxLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                bool &morePages) {
  TPcxReaderData &p = PcxOf(cvt);
  if (int rc = ReadPcxLine(cvt, raster, len, endOfPage, morePages))
    return rc;
  if (endOfPage) {
    morePages = cvt.CurrentPage < p.DcxIndex->PageCount;
    if (morePages)
      if (int rc = GoToDcxPage(cvt, p, cvt.CurrentPage + 1))
        return rc;
  }
  return 0;
}

void CloseDcxFile(TFaxConverterData &cvt) { PcxOf(cvt).File.Close(); }

} // namespace faximage
