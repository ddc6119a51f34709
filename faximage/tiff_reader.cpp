// The TIFF reader: the header and image directories, strip offsets and
// PackBits runs read with every count checked, and the rows of each page.
#include "faximage/tiff_reader.h"

#include "faximage/fax_errors.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace faximage {
namespace {

constexpr uint16_t tagNewSubfileType = 254;
constexpr uint16_t tagSubfileType = 255;
constexpr uint16_t tagImageWidth = 256;
constexpr uint16_t tagImageLength = 257;
constexpr uint16_t tagBitsPerSample = 258;
constexpr uint16_t tagCompression = 259;
constexpr uint16_t tagPhotometric = 262;
constexpr uint16_t tagFillOrder = 266;
constexpr uint16_t tagStripOffsets = 273;
constexpr uint16_t tagRowsPerStrip = 278;
constexpr uint16_t tagStripByteCounts = 279;
constexpr uint16_t tagXResolution = 282;
constexpr uint16_t tagYResolution = 283;
constexpr uint16_t tagResolutionUnit = 296;
constexpr uint16_t tagTileWidth = 322;
constexpr uint16_t tagTileOffsets = 324;

constexpr uint16_t typeShort = 3;
constexpr uint16_t typeLong = 4;
constexpr uint16_t typeRational = 5;

constexpr uint32_t unitNone = 1;
constexpr uint32_t unitCentimetre = 3;

// Images that are no pages: a reduced-resolution copy (a thumbnail) or a
// transparency mask, by the bits of NewSubfileType or the old SubfileType value.
constexpr uint32_t nsfReducedImage = 1;
constexpr uint32_t nsfMask = 4;
constexpr uint32_t sfReducedImage = 2;

constexpr uint16_t compNone = 1;
constexpr uint16_t compPackBits = 32773;

TTiffReaderData &TiffOf(TFaxConverterData &cvt) {
  return *static_cast<TTiffReaderData *>(cvt.ReaderData);
}

uint32_t Get(const TTiffReaderData &t, const uint8_t *p, int bytes) {
  return t.Intel ? platform::GetLE(p, bytes) : platform::GetBE(p, bytes);
}

struct Entry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {};
};

// SHORT values sit in the field's first 16 bits; anything else is 32 bits.
uint32_t ValueOf(const TTiffReaderData &t, const Entry &e) {
  return e.Type == typeShort ? Get(t, e.Field, 2) : Get(t, e.Field, 4);
}

// Reads count entries of an array tag (SHORT or LONG); arrays of four bytes or
// less are held in the field itself.
int ReadArray(TTiffReaderData &t, const Entry &e, std::vector<uint32_t> &out) {
  int size = e.Type == typeShort ? 2 : 4;
  out.assign(e.Count, 0);
  if (uint64_t(e.Count) * size <= 4) {
    for (uint32_t i = 0; i < e.Count; ++i)
      out[i] = Get(t, e.Field + i * size, size);
    return 0;
  }
  if (int rc = t.File.Seek(Get(t, e.Field, 4)))
    return rc;
  for (uint32_t i = 0; i < e.Count; ++i) {
    uint8_t b[4];
    if (int rc = t.File.Read(b, size_t(size)))
      return rc;
    out[i] = Get(t, b, size);
  }
  return 0;
}

int SeekStrip(TTiffReaderData &t) {
  uint32_t offset = t.StripTable.empty() ? t.StripOffsets : t.StripTable[t.Strip - 1].Offset;
  return t.File.Seek(offset);
}

// What one image of the file set; nothing of the image before carries over.
void ResetImage(TTiffReaderData &t) {
  t.Strip = t.Row = 0;
  t.SubfileType = t.ImageWidth = t.ImageLength = t.RowBytes = t.RowsInStrip = 0;
  t.NewSubfileType = 0;
  t.LastByteMask = 0xFF;
  t.Compression = 1;
  t.Photometric = 0;
  t.RowsPerStrip = t.StripOffsets = t.StripCount = t.StripByteCounts = 0;
  t.StripTable.clear();
  t.NextIfd = 0;
}

int ReadEntry(TTiffReaderData &t, Entry &e) {
  uint8_t raw[12];
  if (int rc = t.File.Read(raw, 12))
    return rc;
  e.Tag = uint16_t(Get(t, raw, 2));
  e.Type = uint16_t(Get(t, raw + 2, 2));
  e.Count = Get(t, raw + 4, 4);
  std::memcpy(e.Field, raw + 8, 4);
  return 0;
}

// Seeks to the directory at ifd and reads its entry count.
int StartDirectory(TTiffReaderData &t, uint32_t ifd, uint32_t &entries) {
  if (int rc = t.File.Seek(ifd))
    return rc;
  uint8_t countBytes[2];
  if (int rc = t.File.Read(countBytes, 2))
    return rc;
  entries = Get(t, countBytes, 2);
  return 0;
}

// The link to the next directory after the entries; a file that ends there has no more.
uint32_t NextDirectory(TTiffReaderData &t) {
  uint8_t next[4];
  return t.File.Read(next, 4) == 0 ? Get(t, next, 4) : 0;
}

// Walks the directory chain from ifd to the first image that is a page,
// passing over thumbnails and masks; page is 0 when no page is left. A chain
// that comes back to a directory already read is refused, not read for ever.
int FindPage(TTiffReaderData &t, uint32_t ifd, uint32_t &page) {
  page = 0;
  while (ifd != 0) {
    if (std::find(t.SeenIfds.begin(), t.SeenIfds.end(), ifd) != t.SeenIfds.end())
      return ecUnsupportedFormat;
    t.SeenIfds.push_back(ifd);
    uint32_t entries = 0;
    if (int rc = StartDirectory(t, ifd, entries))
      return rc;
    bool isPage = true;
    for (uint32_t i = 0; i < entries; ++i) {
      Entry e;
      if (int rc = ReadEntry(t, e))
        return rc;
      uint32_t v = ValueOf(t, e);
      if ((e.Tag == tagNewSubfileType && (v & (nsfReducedImage | nsfMask))) ||
          (e.Tag == tagSubfileType && v == sfReducedImage))
        isPage = false;
    }
    if (isPage) {
      page = ifd;
      return 0;
    }
    ifd = NextDirectory(t);
  }
  return 0;
}

// Pixels per inch of an XResolution or YResolution (a RATIONAL, held at an
// offset); 0 when the file states none or only an aspect ratio.
double PerInch(TTiffReaderData &t, const Entry &res, uint32_t unit) {
  if (res.Type != typeRational || res.Count != 1 || unit == unitNone)
    return 0;
  uint8_t v[8];
  if (t.File.Seek(Get(t, res.Field, 4)) != 0 || t.File.Read(v, 8) != 0)
    return 0;
  uint32_t num = Get(t, v, 4), den = Get(t, v + 4, 4);
  if (den == 0)
    return 0;
  double perUnit = double(num) / den;
  return unit == unitCentimetre ? perUnit * 2.54 : perUnit;
}

// Reads the image directory at ifd and gets ready to read its first row.
int ParseImage(TFaxConverterData &cvt, TTiffReaderData &t, uint32_t ifd) {
  ResetImage(t);
  uint32_t entries = 0;
  if (int rc = StartDirectory(t, ifd, entries))
    return rc;
  Entry offsets, byteCounts, xRes, yRes;
  uint32_t resUnit = 2; // inches unless the file says otherwise
  for (uint32_t i = 0; i < entries; ++i) {
    Entry e;
    if (int rc = ReadEntry(t, e))
      return rc;
    uint32_t v = ValueOf(t, e);
    switch (e.Tag) {
    case tagImageWidth:
    case tagImageLength:
      if (v > 65535)
        return ecUnsupportedFormat;
      if (e.Tag == tagImageWidth)
        t.ImageWidth = uint16_t(v);
      else
        t.ImageLength = uint16_t(v);
      break;
    case tagBitsPerSample:
      if (v != 1)
        return ecUnsupportedFormat;
      break;
    case tagCompression:
      if (v != compNone && v != compPackBits)
        return ecUnsupportedFormat;
      t.Compression = uint16_t(v);
      break;
    case tagPhotometric:
      t.Photometric = uint16_t(v);
      break;
    case tagSubfileType:
      t.SubfileType = uint16_t(v);
      break;
    case tagNewSubfileType:
      t.NewSubfileType = v;
      break;
    case tagRowsPerStrip:
      t.RowsPerStrip = v;
      break;
    case tagStripByteCounts:
      t.StripByteCounts = v;
      byteCounts = e;
      break;
    case tagStripOffsets:
      t.StripOffsets = v;
      t.StripCount = e.Count;
      offsets = e;
      break;
    case tagXResolution:
      xRes = e;
      break;
    case tagYResolution:
      yRes = e;
      break;
    case tagResolutionUnit:
      resUnit = v;
      break;
    case tagFillOrder:
      // Least significant bit first is not read.
      if (v == 2)
        return ecUnsupportedFormat;
      break;
    default:
      if (e.Tag >= tagTileWidth && e.Tag <= tagTileOffsets + 1)
        return ecUnsupportedFormat;
      break;
    }
  }
  t.NextIfd = NextDirectory(t);
  UseImageResolution(cvt, PerInch(t, xRes, resUnit), PerInch(t, yRes, resUnit));
  if (t.ImageWidth == 0 || t.ImageLength == 0 || t.StripOffsets == 0 || t.StripCount == 0)
    return ecUnsupportedFormat;
  if ((offsets.Type != typeShort && offsets.Type != typeLong) || t.StripCount > t.ImageLength ||
      t.StripCount > t.File.Size() / 4)
    return ecUnsupportedFormat;
  t.RowBytes = uint16_t((t.ImageWidth + 7) / 8);
  t.LastByteMask = LastByteMaskFor(t.ImageWidth);
  t.RowsInStrip = t.ImageLength;
  if (t.StripCount >= 2) {
    // Every strip but the last holds RowsPerStrip rows, the last at least one.
    if (t.RowsPerStrip == 0 || uint64_t(t.RowsPerStrip) * (t.StripCount - 1) >= t.ImageLength ||
        uint64_t(t.RowsPerStrip) * t.StripCount < t.ImageLength)
      return ecUnsupportedFormat;
    std::vector<uint32_t> starts, counts;
    if (byteCounts.Count == t.StripCount &&
        (byteCounts.Type == typeShort || byteCounts.Type == typeLong))
      if (int rc = ReadArray(t, byteCounts, counts))
        return rc;
    if (int rc = ReadArray(t, offsets, starts))
      return rc;
    t.StripTable.resize(t.StripCount);
    for (uint32_t i = 0; i < t.StripCount; ++i)
      t.StripTable[i] = {starts[i], counts.empty() ? 0 : counts[i]};
  } else if (offsets.Type == typeShort) {
    t.StripOffsets = Get(t, offsets.Field, 2);
  }
  cvt.BytesTotal = uint64_t(t.RowBytes) * t.ImageLength;
  PlaceImage(cvt, t.ImageWidth);
  if (int64_t(t.RowBytes) + std::max(cvt.CenterOffset, 0) > cvtLineBuffer)
    return ecUnsupportedFormat;
  t.Strip = 1;
  t.Row = 1;
  if (t.StripCount >= 2)
    t.RowsInStrip = uint16_t(t.RowsPerStrip);
  return SeekStrip(t);
}

int ParseTiff(TFaxConverterData &cvt, TTiffReaderData &t) {
  uint8_t head[8];
  if (int rc = t.File.Read(head, 8))
    return t.File.Size() < 8 ? ecUnsupportedFormat : rc;
  if (head[0] == 'I' && head[1] == 'I')
    t.Intel = true;
  else if (head[0] == 'M' && head[1] == 'M')
    t.Intel = false;
  else
    return ecUnsupportedFormat;
  t.Version = uint16_t(Get(t, head + 2, 2));
  // A first directory at offset 0 is read where the header ends.
  uint32_t first = Get(t, head + 4, 4), page = 0;
  if (int rc = FindPage(t, first ? first : 8, page))
    return rc;
  if (page == 0)
    return ecUnsupportedFormat; // thumbnails or masks only
  return ParseImage(cvt, t, page);
}

int ReadPackBitsRow(TTiffReaderData &t, uint8_t *row) {
  uint32_t done = 0;
  while (done < t.RowBytes) {
    uint8_t n;
    if (int rc = t.File.ReadByte(n))
      return rc;
    if (n < 128) {
      for (uint32_t i = 0; i <= n; ++i) {
        uint8_t b;
        if (int rc = t.File.ReadByte(b))
          return rc;
        if (done < t.RowBytes)
          row[done++] = b;
      }
    } else if (n > 128) {
      uint8_t b;
      if (int rc = t.File.ReadByte(b))
        return rc;
      for (uint32_t i = 0; i < 257u - n && done < t.RowBytes; ++i)
        row[done++] = b;
    }
  }
  return 0;
}

} // namespace

int NewTiffConverter(ConverterPtr &cvt) {
  auto data = std::make_unique<TTiffReaderData>();
  int rc = NewConverter(cvt, data.get(), ReadTiffLine, OpenTiffFile, CloseTiffFile, "TIF");
  if (rc == 0)
    data.release();
  return rc;
}

void FreeTiffConverter(ConverterPtr &cvt) {
  if (cvt) {
    delete static_cast<TTiffReaderData *>(cvt->ReaderData);
    cvt->ReaderData = nullptr;
  }
  FreeConverter(cvt);
}

int OpenTiffFile(TFaxConverterData &cvt, const std::string &fileName) {
  TTiffReaderData &t = TiffOf(cvt);
  CloseTiffFile(cvt);
  // A converter may open several files; nothing of the last one carries over.
  t.Intel = false;
  t.Version = 0;
  ResetImage(t);
  t.SeenIfds.clear();
  if (int rc = t.File.Open(fileName))
    return rc;
  int rc = ParseTiff(cvt, t);
  if (rc) {
    // A file that ends inside its header or directory is no TIFF we can read.
    CloseTiffFile(cvt);
    return rc == ecDeviceReadError ? ecUnsupportedFormat : rc;
  }
  return 0;
}

int ReadTiffLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                 bool &morePages) {
  TTiffReaderData &t = TiffOf(cvt);
  morePages = false;
  if (!t.File.IsOpen())
    return ecBadArgument;
  if (t.Row > t.RowsInStrip && (t.Strip >= t.StripCount || t.StripTable.empty())) {
    // More pages only when a page image follows, not just a thumbnail or a mask.
    uint32_t next = 0;
    if (int rc = FindPage(t, t.NextIfd, next))
      return rc == ecDeviceReadError || rc == ecReadPastEof ? ecUnsupportedFormat : rc;
    // Every image of the file is a page; one that cannot be read ends the
    // conversion. It is read before its page starts, which takes its resolution.
    if (next != 0)
      if (int rc = ParseImage(cvt, t, next))
        return rc == ecDeviceReadError || rc == ecReadPastEof ? ecUnsupportedFormat : rc;
    endOfPage = true;
    morePages = next != 0;
    len = 0;
    return 0;
  }
  uint8_t *row = raster + std::max(cvt.CenterOffset, 0);
  int rc = t.Compression == compPackBits ? ReadPackBitsRow(t, row) : t.File.Read(row, t.RowBytes);
  if (rc)
    return rc;
  cvt.BytesRead += t.RowBytes;
  if (t.Photometric != 0)
    for (uint32_t i = 0; i < t.RowBytes; ++i)
      row[i] = uint8_t(~row[i]);
  row[t.RowBytes - 1] &= t.LastByteMask;
  ++t.Row;
  if (t.Row > t.RowsInStrip && !t.StripTable.empty() && t.Strip < t.StripCount) {
    ++t.Strip;
    t.Row = 1;
    t.RowsInStrip =
        uint16_t(t.Strip == t.StripCount ? t.ImageLength - t.RowsPerStrip * (t.StripCount - 1)
                                         : t.RowsPerStrip);
    if (int rc2 = SeekStrip(t))
      return rc2;
  }
  len = t.RowBytes;
  endOfPage = false;
  return 0;
}

void CloseTiffFile(TFaxConverterData &cvt) {
  TTiffReaderData &t = TiffOf(cvt);
  t.File.Close();
  t.StripTable.clear();
  t.StripTable.shrink_to_fit();
  t.SeenIfds.clear();
}

} // namespace faximage
