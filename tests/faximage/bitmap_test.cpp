// The bitmap reader (dither, padding, centring, cuts) and BMP files made by
// ImageMagick, by hand, broken, and by our own export.
#include "faximage/bitmap_reader.h"
#include "faximage/fax_errors.h"
#include "faximage/image_file.h"
#include "faximage/unpack_export.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/reader_support.h"

#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Row;

namespace {

// Settings for ConvertImage: extra converter options, and the fine flag passed to
// SetConverterResolution.
struct Setup {
  uint32_t options = 0;
  bool fine = false;
};

using Pages = std::vector<std::vector<Row>>;

// Runs the bitmap converter on an in-memory mono or RGB image with zero margins and returns the
// decoded pages; any failing result is a test failure, and then no pages come back.
Pages ConvertImage(const MonoImage *mono, const RgbImage *rgb, const Setup &s = {},
                   int *rcOut = nullptr) {
  ConverterPtr cvt;
  NewBitmapConverter(cvt);
  // Clearing coDefault first leaves only the case's own options on.
  ClearConverterOptions(*cvt, coDefault);
  SetConverterOptions(*cvt, s.options);
  SetConverterMargins(*cvt, 0, 0);
  SetConverterResolution(*cvt, s.fine);
  cvt->InputBitmap = mono;
  SetInputRgbImage(*cvt, rgb);
  std::string out = fxtest::Scratch("bitmap.QFF");
  // Conversion runs only when the image attached; it gets an empty input path because the image is
  // already on the converter.
  int rc = AttachBitmap(*cvt);
  if (rc == 0)
    rc = ConvertToQff(*cvt, "", out);
  FreeBitmapConverter(cvt);
  if (rcOut)
    *rcOut = rc;
  EXPECT_EQ(rc, 0);
  return rc ? Pages{} : fxtest::DecodeAllPages(out);
}

// Runs the BMP converter on a file with zero margins; its result code is returned, and on failure
// no output file may be left behind.
int ConvertBmp(const std::string &in, Pages *pages = nullptr) {
  ConverterPtr cvt;
  NewBmpConverter(cvt);
  ClearConverterOptions(*cvt, coDefault);
  SetConverterMargins(*cvt, 0, 0);
  std::string out = fxtest::Scratch("bmp.QFF");
  int rc = ConvertToQff(*cvt, in, out);
  FreeBitmapConverter(cvt);
  if (pages && rc == 0)
    *pages = fxtest::DecodeAllPages(out);
  if (rc) {
    EXPECT_FALSE(fxtest::Exists(out));
  }
  return rc;
}

MonoImage MonoOf(const std::vector<Row> &rows, uint32_t width) {
  MonoImage m;
  m.Width = width;
  m.Height = uint32_t(rows.size());
  // The stride is the byte length of the first row, so every row must be that long; no rows give
  // an empty image with stride 0.
  m.Stride = uint32_t(rows.empty() ? 0 : rows[0].size());
  for (const Row &r : rows)
    m.Bytes.insert(m.Bytes.end(), r.begin(), r.end());
  return m;
}

RgbImage Solid(uint32_t width, uint32_t height, uint32_t colour) {
  return {width, height, std::vector<uint32_t>(size_t(width) * height, colour)};
}

std::vector<Row> OnLine(const std::vector<Row> &rows, uint32_t width, uint32_t offset = 0) {
  std::vector<Row> out;
  // Each expected row is placed on a 216-byte line (1728 pixels) at the given offset.
  for (const Row &r : rows)
    out.push_back(fxtest::Placed(r, width, offset, 216));
  return out;
}

// What the dither makes of a black and white image: black except where the
// threshold is 0, once in every 16 x 16 block.
std::vector<Row> Dithered(std::vector<Row> rows) {
  // Only every 16th row and every 16th pixel is cleared; x is a multiple of 16, so the bit is
  // always 0x80 of byte x / 8, such as bytes 0, 2 and 4 of rows 0, 16 and 32.
  for (size_t y = 0; y < rows.size(); y += 16)
    for (size_t x = 0; x < rows[y].size() * 8; x += 16)
      rows[y][x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  return rows;
}

} // namespace

// The 16 x 16 table is checked at a few points, with (16, 17) giving the same value as (0, 1), and
// then all of it must produce each of the 32 values 0..31.
TEST(BitmapReader, DitherValues) {
  struct Case {
    uint32_t a, b;
    int32_t value;
  } cases[] = {{0, 0, 0}, {0, 1, 24}, {1, 0, 16}, {1, 1, 8}, {15, 15, 15}, {16, 17, 24}};
  for (const Case &c : cases)
    EXPECT_EQ(DitherValue(c.a, c.b), c.value) << c.a << "," << c.b;
  std::vector<bool> seen(32);
  for (uint32_t a = 0; a < 16; ++a)
    for (uint32_t b = 0; b < 16; ++b)
      seen[size_t(DitherValue(a, b))] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 32);
}

// A 1728-wide fine page of 2156 rows must come out with every row unchanged.
TEST(BitmapReader, MonochromePagesAreCopied) {
  auto rows = fxtest::TestImage(1728, 2156, 2);
  MonoImage m = MonoOf(rows, 1728);
  Pages pages = ConvertImage(&m, nullptr, {.fine = true});
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2156u);
  EXPECT_TRUE(pages[0] == rows);
}

TEST(BitmapReader, NarrowImagePaddingAndCentre) {
  // 100 pixels in 13 bytes: the 4 bits after pixel 100 are set in memory.
  std::vector<Row> rows(3, Row(13, 0xFF));
  MonoImage m = MonoOf(rows, 100);
  // 13 bytes hold 104 bits, so byte 12 holds pixels 96..103; 0xF0 keeps pixels 96..99 black and
  // clears the 4 padding bits.
  std::vector<Row> image(3, Row(13, 0xFF));
  for (Row &r : image)
    r[12] = 0xF0;
  EXPECT_TRUE(ConvertImage(&m, nullptr)[0] == OnLine(image, 100));
  EXPECT_TRUE(ConvertImage(&m, nullptr, {.options = coCenterImage})[0] ==
              OnLine(image, 100, 101 * 8));
}

TEST(BitmapReader, DitheredColours) {
  RgbImage black = Solid(64, 40, 0x000000);
  std::vector<Row> allBlack(40, Row(8, 0xFF));
  // Solid black comes out black except the dither's white cells; white and the mid grey 0x808080
  // give 40 blank 216-byte rows.
  EXPECT_TRUE(ConvertImage(nullptr, &black)[0] == OnLine(Dithered(allBlack), 64));
  for (uint32_t colour : {0xFFFFFFu, 0x808080u}) {
    RgbImage img = Solid(64, 40, colour);
    EXPECT_TRUE(ConvertImage(nullptr, &img)[0] == std::vector<Row>(40, Row(216, 0)));
  }
  // Just below the largest threshold (310) is black in its cell, at it white.
  RgbImage dark = Solid(32, 32, 0x676767), light = Solid(32, 32, 0x686767);
  auto darkPage = ConvertImage(nullptr, &dark)[0], lightPage = ConvertImage(nullptr, &light)[0];
  int darkBlack = 0, lightBlack = 0;
  // Black pixels in the 32 x 32 image area are counted, reading each byte's bits from its top bit
  // down.
  for (size_t y = 0; y < 32; ++y)
    for (size_t x = 0; x < 32; ++x) {
      darkBlack += (darkPage[y][x / 8] >> (7 - x % 8)) & 1;
      lightBlack += (lightPage[y][x / 8] >> (7 - x % 8)) & 1;
    }
  EXPECT_GT(darkBlack, 0);
  EXPECT_EQ(lightBlack, 0);
}

// 2400 pixels become the line's 1728 (18 / 25) and 25 rows 18 lines: bars of 100
// pixels at both edges are bars of 72 at both edges of the line.
TEST(BitmapReader, WiderThanTheLineIsScaledToIt) {
  // A row of width pixels that is black only in the first and the last bar pixels.
  auto bars = [](uint32_t width, uint32_t bar) {
    Row row((width + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x)
      if (x < bar || x >= width - bar)
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
    return row;
  };
  MonoImage m = MonoOf(std::vector<Row>(25, bars(2400, 100)), 2400);
  auto pages = ConvertImage(&m, nullptr);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == std::vector<Row>(18, bars(1728, 72)));
}

// Without an input image, attaching fails with ecBadArgument, and a conversion fails the same way
// and leaves no file.
TEST(BitmapReader, AttachWithoutBitmap) {
  ConverterPtr cvt;
  NewBitmapConverter(cvt);
  EXPECT_EQ(AttachBitmap(*cvt), ecBadArgument);
  EXPECT_EQ(ConvertToQff(*cvt, "", fxtest::Scratch("none.QFF")), ecBadArgument);
  EXPECT_FALSE(fxtest::Exists(fxtest::Scratch("none.QFF")));
  FreeBitmapConverter(cvt);
}

TEST(BmpReader, ImageMagickFiles) {
  std::string d = fxtest::Scratch("");
  auto rows = fxtest::TestImage(400, 300, 5);
  fxtest::WritePbm(d + "src.pbm", rows, 400);
  // ImageMagick writes the 400 x 300 test image as five BMP kinds: 1-bit BMP3 and BMP4, RLE8
  // palette, 24-bit and 32-bit with alpha.
  ASSERT_EQ(
      fxtest::Shell(
          "cd " + d +
          " && convert-im6.q16 src.pbm -type bilevel BMP3:b3.bmp"
          " && convert-im6.q16 src.pbm -type bilevel -define bmp:format=bmp4 BMP:b4.bmp"
          " && convert-im6.q16 src.pbm -type palette -compress rle BMP3:rle8.bmp"
          " && convert-im6.q16 src.pbm -type truecolor BMP3:t24.bmp"
          " && convert-im6.q16 src.pbm -type truecolormatte -define bmp:format=bmp4 BMP:t32.bmp"),
      0);
  struct Case {
    const char *name;
    uint16_t bpp;
    uint32_t compression;
    bool bilevel;
  } cases[] = {{"b3.bmp", 1, 0, true},
               {"b4.bmp", 1, 0, true},
               {"rle8.bmp", 8, 1, false},
               {"t24.bmp", 24, 0, false},
               {"t32.bmp", 32, 3, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto file = fxtest::ReadBytes(d + c.name);
    ASSERT_GT(file.size(), 54u);
    // Bytes 28-29 hold bits per pixel and byte 30 the low byte of the compression, which confirms
    // ImageMagick wrote the kind of file the case expects, such as 32 bits with compression 3.
    ASSERT_EQ(file[28] | file[29] << 8, c.bpp); // the kind of file meant
    ASSERT_EQ(file[30], c.compression);
    Pages pages;
    ASSERT_EQ(ConvertBmp(d + c.name, &pages), 0);
    ASSERT_EQ(pages.size(), 1u);
    // Bilevel files must come through pixel for pixel; the palette and true-colour ones go through
    // the dither.
    EXPECT_TRUE(pages[0] == OnLine(c.bilevel ? rows : Dithered(rows), 400));
  }
  // The 1-bit file with its palette entries swapped and its bits inverted
  // shows the same image.
  auto file = fxtest::ReadBytes(d + "b3.bmp");
  // The start of the pixel data is read from the header field at byte 10.
  uint32_t data = platform::GetLE16(&file[10]);
  // The two 4-byte palette entries at 54 and 58 are swapped and every data byte inverted, so each
  // pixel still names the same colour.
  for (int i = 0; i < 4; ++i)
    std::swap(file[54 + size_t(i)], file[58 + size_t(i)]);
  for (size_t i = data; i < file.size(); ++i)
    file[i] = uint8_t(~file[i]);
  fxtest::WriteBytes(d + "swapped.bmp", file);
  Pages pages;
  ASSERT_EQ(ConvertBmp(d + "swapped.bmp", &pages), 0);
  EXPECT_TRUE(pages.at(0) == OnLine(rows, 400));
}

namespace {

// A BMP file header and 40-byte info header for the given size and format, a palette, and dataSize
// zeroed bytes; a negative height is stored as is and marks a top-down file.
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
                               uint32_t dataSize, uint32_t paletteEntries = 0) {
  // Sized once: growing it after the header trips GCC 12's -Warray-bounds at -O3.
  const size_t headerSize = 54 + 4 * size_t(paletteEntries);
  std::vector<uint8_t> b(headerSize + dataSize, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(headerSize + dataSize), 4);
  put(10, uint32_t(headerSize), 4);
  put(14, 40, 4);
  put(18, uint32_t(width), 4);
  put(22, uint32_t(height), 4);
  put(26, 1, 2);
  put(28, bpp, 2);
  put(30, compression, 4);
  // Palette entry 0 stays all zero (black) and every other entry is white.
  for (uint32_t i = 1; i < paletteEntries; ++i)
    put(54 + 4 * i, 0xFFFFFF, 4);
  return b;
}

} // namespace

TEST(BmpReader, HandMadeFiles) {
  // 4-bit top-down: palette 0 black, 1..15 white.
  auto four = BmpHeader(8, -2, 4, 0, 8, 16);
  // Row 0 is indices 0,1,1,0,0,0,1,1, black at pixels 0, 3, 4 and 5, which is 0x1C once the
  // dither's white cell at (0,0) clears pixel 0; row 1 is 1,1,1,1,1,1,0,0, black at 6 and 7, which
  // is 0x03.
  std::vector<uint8_t> pixels = {0x01, 0x10, 0x00, 0x11, 0x11, 0x11, 0x11, 0x00};
  std::copy(pixels.begin(), pixels.end(), four.end() - 8);
  Pages pages;
  ASSERT_EQ(ConvertBmp(
                [&] {
                  std::string p = fxtest::Scratch("four.bmp");
                  fxtest::WriteBytes(p, four);
                  return p;
                }(),
                &pages),
            0);
  // Black pixels (index 0) away from the dither's white cell at (0,0).
  EXPECT_TRUE(pages.at(0) == OnLine({{0x1C}, {0x03}}, 8));
  // RLE4 bottom-up with a delta and an end of bitmap; pixels it skips are white.
  auto rle = BmpHeader(8, 2, 4, 2, 10, 16);
  // Drawing starts on the bottom row: delta (2, 1) moves right 2 and up to the top row, a run of 4
  // index-0 pixels blackens pixels 2..5 (0x3C), then end of line and end of bitmap leave the
  // bottom row white.
  std::vector<uint8_t> codes = {0, 2, 2, 1, 4, 0x00, 0, 0, 0, 1};
  std::copy(codes.begin(), codes.end(), rle.end() - 10);
  std::string p = fxtest::Scratch("rle4.bmp");
  fxtest::WriteBytes(p, rle);
  ASSERT_EQ(ConvertBmp(p, &pages), 0);
  EXPECT_TRUE(pages.at(0) == OnLine({{0x3C}, {0x00}}, 8));
}

TEST(BmpReader, BadFiles) {
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"garbage", std::vector<uint8_t>(300, 0x5A)},
      {"empty", {}},
      {"width 40000", BmpHeader(40000, 1, 1, 0, 5000, 2)},
      {"height 70000", BmpHeader(8, 70000, 1, 0, 64, 2)},
      {"more rows than the file holds", BmpHeader(32768, 65536, 24, 0, 100)},
      {"run-length image of huge size", BmpHeader(32768, 65536, 8, 1, 100, 256)},
      {"2 bits per pixel", BmpHeader(8, 1, 2, 0, 4, 4)},
      {"RLE8 in a 24-bit file", BmpHeader(8, 1, 24, 1, 32)},
      {"zero width", BmpHeader(0, 1, 24, 0, 32)},
      {"cut in the header",
       [] {
         auto b = BmpHeader(8, 8, 24, 0, 256);
         // 30 bytes stop inside the info header.
         b.resize(30);
         return b;
       }()},
      {"cut in the pixels",
       [] {
         auto b = BmpHeader(8, 8, 24, 0, 256);
         // 100 bytes keep the 54-byte header but only 46 of the 256 pixel bytes.
         b.resize(100);
         return b;
       }()},
  };
  // Every malformed file must fail with ecUnsupportedFormat, and ConvertBmp also checks no output
  // was left; a missing file gives ecFileNotFound instead.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = fxtest::Scratch("bad.bmp");
    fxtest::WriteBytes(p, c.file);
    EXPECT_EQ(ConvertBmp(p), ecUnsupportedFormat);
  }
  EXPECT_EQ(ConvertBmp(fxtest::Scratch("missing.bmp")), ecFileNotFound);
}

// A 1728 x 150 page goes to QFF with zero margins, is exported as page 1 to a BMP with ufYield and
// ufDoubleHeight cleared, and must read back row for row the same.
TEST(BmpReader, OurExportReadsBack) {
  std::vector<fxtest::Page> source(1);
  source[0].rows = fxtest::TestImage(1728, 150, 6);
  std::string qff = fxtest::Scratch("one.QFF");
  ASSERT_EQ(
      fxtest::ConvertPages(source, qff, [](TFaxConverterData &c) { SetConverterMargins(c, 0, 0); }),
      0);
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
  std::string out = fxtest::Scratch("x.bmp");
  ASSERT_EQ(UnpackToBmp(*u, qff, out, 1), 0);
  Pages pages;
  ASSERT_EQ(ConvertBmp(out, &pages), 0);
  EXPECT_TRUE(pages.at(0) == source[0].rows);
}
