// Bitmap input for the converter: monochrome and colour images (BMP files
// and in-memory pictures) turned into fax raster lines.
#pragma once

#include "faximage/converter.h"
#include "faximage/unpacker.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace faximage {

// A colour image: Width x Height pixels, row-major, 0x00RRGGBB.
struct RgbImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint32_t> Pixels;
  bool Empty() const { return Width == 0 || Height == 0; }
  uint32_t At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
};

constexpr uint32_t bmpMaxWidth = 32768;
constexpr uint32_t bmpMaxHeight = 65536;

struct TBitmapReaderData {
  // The input: set by SetInputRgbImage for colour bitmaps (monochrome ones come
  // through the converter's InputBitmap); not owned.
  const RgbImage *InputRgb = nullptr;
  // The reader's own copy of the input, made by AttachBitmap.
  std::optional<MonoImage> MonoCopy;
  std::optional<RgbImage> RgbCopy;
  uint32_t RowBytes = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t NextRow = 0;
  uint32_t BitsOffset = 0;
  std::vector<uint8_t> Bits;
  bool Dither = false;
  std::array<std::array<int32_t, 32>, 32> Thresholds{};
};

int NewBitmapConverter(ConverterPtr &cvt);
int NewBmpConverter(ConverterPtr &cvt);
void FreeBitmapConverter(ConverterPtr &cvt);

// Colour input for the bitmap reader, in place of the converter's InputBitmap.
void SetInputRgbImage(TFaxConverterData &cvt, const RgbImage *image);
// Copies the input bitmap; ecBadArgument without one.
int AttachBitmap(TFaxConverterData &cvt);

int OpenBitmapReader(TFaxConverterData &cvt, const std::string &name);
int ReadBitmapLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                   bool &morePages);
int ReadDitheredLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                     bool &morePages);
int OpenBmpFile(TFaxConverterData &cvt, const std::string &fileName);
void CloseBitmapReader(TFaxConverterData &cvt);

// The ordered-dither value 0..31 of a position; only the low four bits count.
int32_t DitherValue(uint32_t a, uint32_t b);

// A BMP file as a monochrome image (1-bit files, palette mapped by luminance)
// or a colour one (everything else). ecUnsupportedFormat for anything that is not a BMP we
// read, also for a file that cannot be opened; ecOutOfMemory when memory runs out.
// dotsPerInch and linesPerInch, when given, get the densities the file states
// across and down (0: none).
int LoadBmpFile(const std::string &fileName, std::optional<MonoImage> &mono,
                std::optional<RgbImage> &rgb, double *dotsPerInch = nullptr,
                double *linesPerInch = nullptr);

} // namespace faximage
