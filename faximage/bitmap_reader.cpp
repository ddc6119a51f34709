// The bitmap and BMP readers: rows of a mono image, or of a colour image
// dithered to black and white, handed to the converter line by line.
#include "faximage/bitmap_reader.h"

#include "faximage/fax_errors.h"
#include "faximage/image_file.h"

#include <algorithm>
#include <cstring>

namespace faximage {
namespace {

// Valid only for converters made by NewBitmapKind, which store a TBitmapReaderData as ReaderData.
TBitmapReaderData &BitmapOf(TFaxConverterData &cvt) {
  return *static_cast<TBitmapReaderData *>(cvt.ReaderData);
}

// Everything is reset except InputRgb, which SetInputRgbImage set and the reader does not own.
// Closing or reopening therefore keeps the colour input.
void ClearReader(TBitmapReaderData &b) {
  const RgbImage *input = b.InputRgb;
  b = TBitmapReaderData{};
  b.InputRgb = input;
}

// The bitmap is always a single page, so running out of rows also means no more pages.
int EndPage(int &len, bool &endOfPage, bool &morePages) {
  len = 0;
  endOfPage = true;
  morePages = false;
  return 0;
}

// len is always the full raster width, never the image width. For example, a ResWidth of 1728
// gives 216 bytes. BytesRead advances by RowBytes, matching the BytesTotal set in
// OpenBitmapReader.
void RowDone(TFaxConverterData &cvt, TBitmapReaderData &b, int &len, bool &endOfPage,
             bool &morePages) {
  len = int(cvt.ResWidth / 8);
  b.BitsOffset += b.RowBytes;
  ++b.NextRow;
  cvt.BytesRead += b.RowBytes;
  endOfPage = false;
  morePages = false;
}

// Ownership of the reader data passes to the converter only when NewConverter succeeds. Otherwise
// the unique_ptr frees it.
int NewBitmapKind(ConverterPtr &cvt, bool file) {
  auto data = std::make_unique<TBitmapReaderData>();
  int rc =
      file ? NewConverter(cvt, data.get(), ReadBitmapLine, OpenBmpFile, CloseBitmapReader, "BMP")
           : NewConverter(cvt, data.get(), ReadBitmapLine, OpenBitmapReader, CloseBitmapReader, "");
  if (rc == 0)
    data.release();
  return rc;
}

} // namespace

// Each step shifts value left by one and ORs in two bits from a and b, so four steps keep the
// result within 0..31. For example, (1,0) gives 2, then 4, 8 and 16, and (0,0) gives 0.
int32_t DitherValue(uint32_t a, uint32_t b) {
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = int32_t(((a ^ b) & 1) << 1) | (value << 1) | int32_t(b & 1);
    a >>= 1;
    b >>= 1;
  }
  return value;
}

int NewBitmapConverter(ConverterPtr &cvt) { return NewBitmapKind(cvt, false); }
int NewBmpConverter(ConverterPtr &cvt) { return NewBitmapKind(cvt, true); }

// The reader data is deleted before FreeConverter because the converter holds only a raw pointer
// to it. A null cvt goes straight to FreeConverter.
void FreeBitmapConverter(ConverterPtr &cvt) {
  if (cvt) {
    delete static_cast<TBitmapReaderData *>(cvt->ReaderData);
    cvt->ReaderData = nullptr;
  }
  FreeConverter(cvt);
}

void SetInputRgbImage(TFaxConverterData &cvt, const RgbImage *image) {
  BitmapOf(cvt).InputRgb = image;
}

// A monochrome InputBitmap takes precedence over the colour input. The reader works on its own
// copy, so the caller's image can change after this call without affecting it.
int AttachBitmap(TFaxConverterData &cvt) {
  TBitmapReaderData &b = BitmapOf(cvt);
  b.MonoCopy.reset();
  b.RgbCopy.reset();
  try {
    if (cvt.InputBitmap)
      b.MonoCopy = *cvt.InputBitmap;
    else if (b.InputRgb)
      b.RgbCopy = *b.InputRgb;
    else
      return ecBadArgument;
  } catch (const std::bad_alloc &) {
    return ecOutOfMemory;
  }
  return 0;
}

// Requires AttachBitmap or OpenBmpFile to have filled a copy. NextRow starts at 1, and 0 means not
// open. For width 100, RowBytes is (100+15)/16*2 = 14, one byte more than the 13 the image needs.
int OpenBitmapReader(TFaxConverterData &cvt, const std::string & /*name*/) {
  TBitmapReaderData &b = BitmapOf(cvt);
  bool mono = b.MonoCopy.has_value();
  if (!mono && !b.RgbCopy)
    return ecBadArgument;
  b.Width = mono ? b.MonoCopy->Width : b.RgbCopy->Width;
  b.Height = mono ? b.MonoCopy->Height : b.RgbCopy->Height;
  // An empty image or one whose bytes do not cover it is no bitmap.
  if (b.Width == 0 || b.Height == 0)
    return ecBadArgument;
  if (mono && b.MonoCopy->Stride < (b.Width + 7) / 8)
    return ecBadArgument;
  if (mono && b.MonoCopy->Bytes.size() < size_t(b.MonoCopy->Stride) * b.Height)
    return ecBadArgument;
  if (!mono && b.RgbCopy->Pixels.size() < size_t(b.Width) * b.Height)
    return ecBadArgument;
  // Windows bitmap rows are padded to 16 bits.
  b.RowBytes = (b.Width + 15) / 16 * 2;
  cvt.BytesTotal = uint64_t(b.RowBytes) * b.Height;
  b.NextRow = 1;
  b.BitsOffset = 0;
  b.Dither = !mono;
  // Thresholds are 10 times DitherValue, so 0..310. A pixel with a threshold of 0 is never black,
  // and one whose channel sum is 310 or more is never black anywhere.
  if (b.Dither) {
    cvt.ReadLine = ReadDitheredLine;
    for (uint32_t x = 0; x < 32; ++x)
      for (uint32_t y = 0; y < 32; ++y)
        b.Thresholds[x][y] = 10 * DitherValue(x, y);
  } else {
    cvt.ReadLine = ReadBitmapLine;
  }
  PlaceImage(cvt, b.Width);
  // Monochrome rows are repacked into Bits at RowBytes spacing, after which the copy is released.
  // Both the stride and RowBytes cover (Width+7)/8, so every image byte is copied.
  if (!b.Dither) {
    try {
      b.Bits.assign(size_t(b.RowBytes) * b.Height, 0);
    } catch (const std::bad_alloc &) {
      return ecOutOfMemory;
    }
    const MonoImage &m = *b.MonoCopy;
    size_t copy = std::min<size_t>(m.Stride, b.RowBytes);
    for (uint32_t y = 0; y < b.Height; ++y)
      std::memcpy(&b.Bits[size_t(y) * b.RowBytes], &m.Bytes[size_t(y) * m.Stride], copy);
    b.MonoCopy.reset();
  }
  return 0;
}

int ReadBitmapLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                   bool &morePages) {
  TBitmapReaderData &b = BitmapOf(cvt);
  if (b.NextRow == 0 || b.NextRow > b.Height)
    return EndPage(len, endOfPage, morePages);
  // Rows that do not fit the raster after centring are cut at the right.
  uint32_t offset = uint32_t(std::max(cvt.CenterOffset, 0));
  if (offset < cvtLineBuffer) {
    uint32_t imageBytes = (b.Width + 7) / 8;
    uint32_t copy = std::min(imageBytes, cvtLineBuffer - offset);
    std::memcpy(raster + offset, &b.Bits[b.BitsOffset], copy);
    if (copy == imageBytes)
      raster[offset + copy - 1] &= LastByteMaskFor(b.Width);
  }
  RowDone(cvt, b, len, endOfPage, morePages);
  return 0;
}

int ReadDitheredLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                     bool &morePages) {
  TBitmapReaderData &b = BitmapOf(cvt);
  if (b.NextRow == 0 || b.NextRow > b.Height || !b.RgbCopy)
    return EndPage(len, endOfPage, morePages);
  // Only black bits are ORed in. Each pixel's R+G+B sum (0..765) is compared with the threshold at
  // its position in the repeating 32x32 tile. first and width are in bits, and pixels past the
  // raster's end are dropped.
  uint32_t y = b.NextRow - 1;
  uint64_t first = uint64_t(std::max(cvt.CenterOffset, 0)) * 8;
  uint32_t width = uint32_t(std::min<uint64_t>(
      b.Width, cvtLineBuffer * 8 - std::min<uint64_t>(first, cvtLineBuffer * 8)));
  const uint32_t *row = &b.RgbCopy->Pixels[size_t(y) * b.Width];
  const auto &column = b.Thresholds;
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t c = row[x];
    int32_t sum = int32_t((c >> 16) & 255) + int32_t((c >> 8) & 255) + int32_t(c & 255);
    if (sum < column[x % 32][y % 32]) {
      uint64_t bit = first + x;
      raster[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
    }
  }
  RowDone(cvt, b, len, endOfPage, morePages);
  return 0;
}

// On any failure after loading, the reader is cleared so no half-opened state remains. Unlike
// ReadBitmapLine, which cuts rows, a file whose rows would not fit the raster after centring is
// refused here.
int OpenBmpFile(TFaxConverterData &cvt, const std::string &fileName) {
  TBitmapReaderData &b = BitmapOf(cvt);
  ClearReader(b);
  std::optional<MonoImage> mono;
  std::optional<RgbImage> rgb;
  double dotsPerInch = 0, linesPerInch = 0;
  int rc = LoadBmpFile(fileName, mono, rgb, &dotsPerInch, &linesPerInch);
  if (rc)
    return rc;
  UseImageResolution(cvt, dotsPerInch, linesPerInch);
  // The reader's copy is the loaded image itself.
  b.MonoCopy = std::move(mono);
  b.RgbCopy = std::move(rgb);
  if ((rc = OpenBitmapReader(cvt, fileName)) != 0) {
    ClearReader(b);
    return rc;
  }
  if ((b.Width + 7) / 8 + uint32_t(std::max(cvt.CenterOffset, 0)) > cvtLineBuffer) {
    ClearReader(b);
    return ecUnsupportedFormat;
  }
  return 0;
}

void CloseBitmapReader(TFaxConverterData &cvt) { ClearReader(BitmapOf(cvt)); }

} // namespace faximage
