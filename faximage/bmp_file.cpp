// Loading a BMP file (uncompressed, run-length or bit-field coded) as a mono or
// colour image, with a bound on the size a run-length image may claim.
#include "faximage/bitmap_reader.h"
#include "faximage/fax_errors.h"
#include "faximage/image_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace faximage {
namespace {

// Values of the BMP header's compression field.
constexpr uint32_t biRgb = 0;
constexpr uint32_t biRle8 = 1;
constexpr uint32_t biRle4 = 2;
constexpr uint32_t biBitfields = 3;
// Run-length images may claim any size in a few bytes; past this many pixels
// they are refused rather than unpacked.
constexpr uint64_t rleMaxPixels = uint64_t(1) << 26;

// Weighs the three channels per mille and truncates the result. White gives 255, and pure red
// gives 299*255/1000 = 76.
uint32_t Luminance(uint32_t rgb) {
  return (299 * ((rgb >> 16) & 255) + 587 * ((rgb >> 8) & 255) + 114 * (rgb & 255)) / 1000;
}

// A channel under mask scaled to 0..255.
uint32_t Channel(uint32_t value, uint32_t mask) {
  // The channel is shifted down to bit 0 and scaled by its largest value. With the 5-bit mask
  // 0x7C00, a value of 31 gives 255 and 16 gives 16*255/31 = 131. A zero mask gives 0.
  if (mask == 0)
    return 0;
  uint32_t v = (value & mask) >> std::countr_zero(mask);
  uint32_t max = mask >> std::countr_zero(mask);
  return uint32_t(uint64_t(v) * 255 / max);
}

struct BmpInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  bool TopDown = false;
  uint32_t Bpp = 0;
  uint32_t Compression = 0;
  uint32_t Masks[3] = {};
  std::vector<uint32_t> Palette;
};

// Unpacks RLE8/RLE4 data into palette indices and marks the pixels it sets;
// the caller leaves the others white. Never writes outside the image.
void DecodeRle(const std::vector<uint8_t> &data, const BmpInfo &info, std::vector<uint8_t> &index,
               std::vector<uint8_t> &written) {
  // Decoding stops when fewer than two bytes remain, at the end-of-bitmap escape, or once y passes
  // the last row. In RLE4, runs alternate the high and low nibble of their value byte.
  bool four = info.Compression == biRle4;
  uint32_t x = 0, y = 0; // y counts file rows, bottom first
  size_t p = 0;
  auto put = [&](uint8_t value) {
    if (x < info.Width && y < info.Height) {
      size_t at = size_t(y) * info.Width + x;
      index[at] = value;
      written[at] = 1;
    }
    // x advances even for pixels outside the image, so a delta or an overlong run cannot wrap into
    // the next row.
    ++x;
  };
  while (p + 1 < data.size() && y < info.Height) {
    uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count && x < info.Width; ++i)
        put(four ? uint8_t(i % 2 ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) { // end of line
      x = 0;
      ++y;
    } else if (value == 1) { // end of bitmap
      break;
    } else if (value == 2) { // delta
      if (p + 1 >= data.size())
        break;
      x += data[p];
      y += data[p + 1];
      p += 2;
    } else { // absolute run, padded to 16 bits
      uint32_t n = value;
      uint32_t bytes = four ? (n + 1) / 2 : n;
      for (uint32_t i = 0; i < n && p + (four ? i / 2 : i) < data.size(); ++i) {
        uint8_t b = data[p + (four ? i / 2 : i)];
        put(four ? uint8_t(i % 2 ? b & 15 : b >> 4) : b);
      }
      // The absolute data is padded to an even byte count. For example, an RLE4 run of 5 pixels
      // takes 3 bytes, and p advances 4.
      p += bytes + (bytes & 1);
    }
  }
}

} // namespace

int LoadBmpFile(const std::string &fileName, std::optional<MonoImage> &mono,
                std::optional<RgbImage> &rgb, double *dotsPerInch, double *linesPerInch) {
  // The outputs and densities are reset first, so a failed load leaves no image and densities of
  // 0.
  mono.reset();
  rgb.reset();
  if (dotsPerInch)
    *dotsPerInch = 0;
  if (linesPerInch)
    *linesPerInch = 0;
  // A file that cannot be opened says why (missing, a folder, no access).
  TImageInFile file;
  if (int rc = file.Open(fileName))
    return rc;
  uint64_t size = file.Size();
  // The file header (14 bytes) plus the largest accepted info header (124 bytes).
  uint8_t head[14 + 124] = {};
  // At least the file header and a 12-byte core header must be present. The first 18 bytes hold
  // the signature, the data offset and the info header's size.
  if (size < 14 + 12 || file.Read(head, 14 + 4) != 0 || head[0] != 'B' || head[1] != 'M')
    return ecUnsupportedFormat;
  uint32_t dataOffset = platform::GetLE(head + 10, 4);
  uint32_t headerSize = platform::GetLE(head + 14, 4);
  bool core = headerSize == 12;
  if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    return ecUnsupportedFormat;
  if (14 + uint64_t(headerSize) > size || file.Read(head + 18, headerSize - 4) != 0)
    return ecUnsupportedFormat;
  const uint8_t *h = head + 14;
  BmpInfo info;
  int64_t width, height;
  uint32_t planes, colorsUsed = 0;
  // The 12-byte core header has 16-bit fields and a signed height, no compression and no
  // densities.
  if (core) {
    width = platform::GetLE(h + 4, 2);
    height = int16_t(platform::GetLE(h + 6, 2));
    planes = platform::GetLE(h + 8, 2);
    info.Bpp = platform::GetLE(h + 10, 2);
  } else {
    width = int32_t(platform::GetLE(h + 4, 4));
    height = int32_t(platform::GetLE(h + 8, 4));
    planes = platform::GetLE(h + 12, 2);
    info.Bpp = platform::GetLE(h + 14, 2);
    info.Compression = platform::GetLE(h + 16, 4);
    colorsUsed = platform::GetLE(h + 32, 4);
    // Stated in pixels per metre.
    if (dotsPerInch)
      *dotsPerInch = int32_t(platform::GetLE(h + 24, 4)) * 0.0254;
    if (linesPerInch)
      *linesPerInch = int32_t(platform::GetLE(h + 28, 4)) * 0.0254;
  }
  // A negative height marks top-down rows. The compression check accepts run-length coding only
  // for bottom-up images.
  info.TopDown = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0 || width > bmpMaxWidth || height > bmpMaxHeight || planes != 1)
    return ecUnsupportedFormat;
  info.Width = uint32_t(width);
  info.Height = uint32_t(height);
  uint32_t bpp = info.Bpp;
  bool validDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  bool validCompression = info.Compression == biRgb ||
                          (info.Compression == biRle8 && bpp == 8 && !info.TopDown) ||
                          (info.Compression == biRle4 && bpp == 4 && !info.TopDown) ||
                          (info.Compression == biBitfields && (bpp == 16 || bpp == 32));
  if (!validDepth || !validCompression)
    return ecUnsupportedFormat;

  // The palette follows the info header, or the 12 mask bytes when the masks were read separately.
  uint64_t paletteAt = 14 + uint64_t(headerSize);
  if (info.Compression == biBitfields) {
    if (headerSize >= 52) {
      for (int i = 0; i < 3; ++i)
        info.Masks[i] = platform::GetLE(h + 40 + 4 * i, 4);
    } else {
      uint8_t m[12];
      if (file.Read(m, 12) != 0)
        return ecUnsupportedFormat;
      for (int i = 0; i < 3; ++i)
        info.Masks[i] = platform::GetLE(m + 4 * i, 4);
      paletteAt += 12;
    }
  } else if (bpp == 16) {
    info.Masks[0] = 0x7C00;
    info.Masks[1] = 0x03E0;
    info.Masks[2] = 0x001F;
  } else if (bpp >= 24) {
    info.Masks[0] = 0xFF0000;
    info.Masks[1] = 0x00FF00;
    info.Masks[2] = 0x0000FF;
  }
  if (bpp <= 8) {
    // A colour count of 0 or more than 2^bpp means a full palette, so 8 bpp gives 256 entries. The
    // palette is sized 2^bpp regardless, and missing entries stay 0.
    uint32_t entries = colorsUsed == 0 || colorsUsed > (1u << bpp) ? 1u << bpp : colorsUsed;
    uint32_t entrySize = core ? 3 : 4;
    // A palette cut by the pixel data keeps the entries before it.
    if (dataOffset > paletteAt)
      entries = uint32_t(std::min<uint64_t>(entries, (dataOffset - paletteAt) / entrySize));
    std::vector<uint8_t> raw(size_t(entries) * entrySize);
    if (file.Seek(paletteAt) != 0 || file.Read(raw.data(), raw.size()) != 0)
      return ecUnsupportedFormat;
    info.Palette.assign(size_t(1) << bpp, 0);
    for (uint32_t i = 0; i < entries; ++i)
      info.Palette[i] = platform::GetLE(&raw[size_t(i) * entrySize], 3);
  }

  // Rows are padded to 32 bits. For example, width 100 at 1 bpp gives 16 bytes, and width 3 at 24
  // bpp gives 12.
  uint64_t rowBytes = (uint64_t(info.Width) * bpp + 31) / 32 * 4;
  bool rle = info.Compression == biRle8 || info.Compression == biRle4;
  if (dataOffset >= size)
    return ecUnsupportedFormat;
  // Uncompressed data must hold every row in the file. Run-length data says nothing about its
  // decoded size, so it is bounded by pixel count instead.
  if (!rle && dataOffset + rowBytes * info.Height > size)
    return ecUnsupportedFormat;
  if (rle && uint64_t(info.Width) * info.Height > rleMaxPixels)
    return ecUnsupportedFormat;

  std::vector<uint8_t> data;
  try {
    // Run-length data is read from the data offset to the end of the file.
    data.resize(rle ? size_t(size - dataOffset) : size_t(rowBytes * info.Height));
    if (file.Seek(dataOffset) != 0 || file.Read(data.data(), data.size()) != 0)
      return ecUnsupportedFormat;
    // File row of image row y.
    auto fileRow = [&](uint32_t y) { return info.TopDown ? y : info.Height - 1 - y; };
    if (bpp == 1 && !rle) {
      // Palette entries by luminance: dark ones are black.
      bool black[2] = {Luminance(info.Palette[0]) < 128, Luminance(info.Palette[1]) < 128};
      MonoImage m;
      m.Width = info.Width;
      m.Height = info.Height;
      m.Stride = (info.Width + 7) / 8;
      m.Bytes.assign(size_t(m.Stride) * m.Height, 0);
      for (uint32_t y = 0; y < m.Height; ++y) {
        const uint8_t *src = &data[size_t(fileRow(y)) * rowBytes];
        uint8_t *dst = &m.Bytes[size_t(y) * m.Stride];
        for (uint32_t i = 0; i < m.Stride; ++i) {
          uint8_t b = src[i];
          // A bit comes out set when the palette entry it selects is dark. If both entries are
          // dark, every bit is set; if neither is, none is.
          dst[i] = uint8_t((black[1] ? b : 0) | (black[0] ? ~b : 0));
        }
        dst[m.Stride - 1] &= LastByteMaskFor(m.Width);
      }
      mono = std::move(m);
      return 0;
    }
    RgbImage img;
    img.Width = info.Width;
    img.Height = info.Height;
    // Pixels that the run-length data never sets stay white.
    img.Pixels.assign(size_t(img.Width) * img.Height, 0xFFFFFF);
    if (rle) {
      std::vector<uint8_t> index(img.Pixels.size(), 0), written(img.Pixels.size(), 0);
      DecodeRle(data, info, index, written);
      for (uint32_t y = 0; y < img.Height; ++y)
        for (uint32_t x = 0; x < img.Width; ++x) {
          size_t at = size_t(fileRow(y)) * img.Width + x;
          // index and written follow the file's row order, so each image row looks up its file
          // row.
          if (written[at])
            img.Pixels[size_t(y) * img.Width + x] = info.Palette[index[at]];
        }
    } else {
      for (uint32_t y = 0; y < img.Height; ++y) {
        const uint8_t *src = &data[size_t(fileRow(y)) * rowBytes];
        uint32_t *dst = &img.Pixels[size_t(y) * img.Width];
        for (uint32_t x = 0; x < img.Width; ++x) {
          if (bpp <= 8) {
            uint32_t bit = x * bpp;
            // Pixels are read from the most significant bits first. At 4 bpp, x = 3 is the low
            // nibble of byte 1.
            uint32_t v = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
            dst[x] = info.Palette[v];
          } else {
            // Pixels of 16, 24 and 32 bits are little-endian values split by the three masks.
            // 24-bit and plain 32-bit files use the default 8-bit masks.
            uint32_t v = platform::GetLE(src + size_t(x) * (bpp / 8), int(bpp / 8));
            dst[x] = Channel(v, info.Masks[0]) << 16 | Channel(v, info.Masks[1]) << 8 |
                     Channel(v, info.Masks[2]);
          }
        }
      }
    }
    rgb = std::move(img);
  } catch (const std::bad_alloc &) {
    return ecOutOfMemory;
  }
  return 0;
}

} // namespace faximage
