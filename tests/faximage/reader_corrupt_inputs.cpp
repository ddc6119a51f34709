// Crafted and mutated reader inputs, run under the sanitizers: every one gives a
// code and nothing reads or writes outside its buffers.
#include "faximage/bitmap_reader.h"
#include "faximage/fax_errors.h"
#include "faximage/image_file.h"
#include "faximage/pcx_reader.h"
#include "faximage/text_reader.h"
#include "faximage/tiff_reader.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/reader_support.h"
#include "tests/faximage/support/tiff_builder.h"

#include <gtest/gtest.h>
#include <random>

using namespace faximage;

namespace {

enum Kind { kTiff, kPcx, kDcx, kBmp, kText };

// Writes the bytes to a scratch file, converts them with a converter of the given kind, and frees
// it with the matching call; PCX and DCX share FreePcxConverter.
int ConvertAs(Kind kind, const std::vector<uint8_t> &bytes) {
  std::string in = fxtest::Scratch("crafted.in"), out = fxtest::Scratch("crafted.QFF");
  fxtest::WriteBytes(in, bytes);
  ConverterPtr cvt;
  // clang-format off
  switch (kind) {
  case kTiff: NewTiffConverter(cvt); break;
  case kPcx: NewPcxConverter(cvt); break;
  case kDcx: NewDcxConverter(cvt); break;
  case kBmp: NewBmpConverter(cvt); break;
  case kText:
    NewTextConverter(cvt);
    LoadFaxFont(*cvt, "", 48, true);
    break;
  }
  // clang-format on
  ClearConverterOptions(*cvt, coYield);
  int rc = ConvertToQff(*cvt, in, out);
  // clang-format off
  switch (kind) {
  case kTiff: FreeTiffConverter(cvt); break;
  case kPcx: case kDcx: FreePcxConverter(cvt); break;
  case kBmp: FreeBitmapConverter(cvt); break;
  case kText: FreeTextConverter(cvt); break;
  }
  // clang-format on
  if (rc != 0) {
    // A failed conversion must leave no output file behind.
    EXPECT_FALSE(fxtest::Exists(out));
  }
  return rc;
}

// A 40 × 6 image stored in 3 strips of 2 rows each. The IFD holds 7 entries, so data starts at 8 +
// 2 + 84 + 4 = 98. The 3 strip offsets fill bytes 98 to 109, the 3 strip byte counts fill 110 to
// 121, and the strips start at 122.
std::vector<uint8_t> SmallTiff(bool packBits) {
  fxtest::TiffBuilder t;
  t.Add(256, 3, 1, 40);
  t.Add(257, 3, 1, 6);
  t.Add(259, 3, 1, packBits ? 32773 : 1);
  t.Add(262, 3, 1, 1);
  t.Add(278, 3, 1, 2);
  t.Add(273, 4, 3, 8 + 2 + 12 * 7 + 4);
  t.Add(279, 4, 3, 8 + 2 + 12 * 7 + 4 + 12);
  uint32_t data = 8 + 2 + 12 * 7 + 4 + 24;
  // Uncompressed strips are 10 bytes, which is 2 rows of 5 bytes for a width of 40; the PackBits
  // strips are 4 coded bytes each.
  uint32_t strip = packBits ? 4 : 10;
  for (uint32_t s = 0; s < 3; ++s)
    t.Append32(data + s * strip);
  for (uint32_t s = 0; s < 3; ++s)
    t.Append32(strip);
  for (int s = 0; s < 3; ++s)
    t.Append(packBits ? std::vector<uint8_t>{252, 0x5A, 129, 0xFF}
                      : std::vector<uint8_t>(10, uint8_t(0x3C + s)));
  return t.Bytes();
}

// A 128-byte header with Xmin 0 and Xmax 39 (40 pixels wide) and 6 bytes per line, followed by 6
// coded rows.
std::vector<uint8_t> SmallPcx() {
  std::vector<uint8_t> p(128, 0);
  p[0] = 10;
  p[1] = 5;
  p[2] = 1;
  p[3] = 1;
  p[8] = 39;
  p[10] = 5;
  p[65] = 1;
  p[66] = 6;
  for (int r = 0; r < 6; ++r) {
    p.insert(p.end(), {0xC3, uint8_t(r * 40), 0x0F, 0xF0});
    p.push_back(0xC1);
    p.push_back(0xFF);
  }
  return p;
}

// A 4100-byte directory that holds the first page offset at byte 4 and the second at byte 8,
// followed by two copies of the small PCX.
std::vector<uint8_t> SmallDcx() {
  std::vector<uint8_t> d(4100, 0);
  auto pcx = SmallPcx();
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      d[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 987654321);
  put(4, 4100);
  put(8, uint32_t(4100 + pcx.size()));
  d.insert(d.end(), pcx.begin(), pcx.end());
  d.insert(d.end(), pcx.begin(), pcx.end());
  return d;
}

// A 13 × 7 image with a 40-byte info header. For 8 bits or fewer a palette of 2^bpp four-byte
// entries follows, so a 4-bit image has 64 palette bytes and pixel data at 118.
std::vector<uint8_t> SmallBmp(uint16_t bpp, uint32_t compression) {
  std::vector<uint8_t> b(54, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  uint32_t palette = bpp <= 8 ? (1u << bpp) * 4 : 0;
  b[0] = 'B';
  b[1] = 'M';
  put(10, 54 + palette, 4);
  put(14, 40, 4);
  put(18, 13, 4);
  put(22, 7, 4);
  put(26, 1, 2);
  put(28, bpp, 2);
  put(30, compression, 4);
  for (uint32_t i = 0; i < palette; ++i)
    b.push_back(uint8_t(i * 37));
  if (compression == 1)
    b.insert(b.end(), {5, 3, 0, 3, 1, 2, 3, 0, 0, 2, 4, 1, 0, 0, 9, 200, 0, 1});
  else
    for (uint32_t i = 0; i < (13u * bpp + 31) / 32 * 4 * 7; ++i)
      b.push_back(uint8_t(i * 13));
  // The file size field is written last, once every appended byte is counted.
  put(2, uint32_t(b.size()), 4);
  return b;
}

} // namespace

TEST(ReaderCorruptInputs, CraftedFiles) {
  auto tiff = [](uint16_t widthType, uint32_t width, uint32_t strips, uint32_t perStrip) {
    fxtest::TiffBuilder t;
    t.Add(256, widthType, 1, width);
    t.Add(257, 3, 1, 100);
    t.Add(278, 3, 1, perStrip);
    // With a count above 1 the value 8 is an offset to the strip offsets, which points back into
    // the header and IFD rather than at strip data.
    t.Add(273, 4, strips, 8);
    t.Append(std::vector<uint8_t>(64, 0));
    return t.Bytes();
  };
  auto pcx = [](uint16_t xMin, uint16_t xMax, uint16_t perLine) {
    auto p = SmallPcx();
    platform::PutLE16(&p[4], xMin);
    platform::PutLE16(&p[8], xMax);
    platform::PutLE16(&p[66], perLine);
    return p;
  };
  // Rewrites only the second page offset, at byte 8.
  auto dcx = [](uint32_t second) {
    auto d = SmallDcx();
    for (int i = 0; i < 4; ++i)
      d[8 + size_t(i)] = uint8_t(second >> (8 * i));
    return d;
  };
  auto bmp = [](int32_t width, int32_t height) {
    auto b = SmallBmp(24, 0);
    for (int i = 0; i < 4; ++i) {
      b[18 + size_t(i)] = uint8_t(uint32_t(width) >> (8 * i));
      b[22 + size_t(i)] = uint8_t(uint32_t(height) >> (8 * i));
    }
    return b;
  };
  // Truncates a copy, leaving the original fixture untouched.
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  struct Case {
    const char *name;
    Kind kind;
    std::vector<uint8_t> file;
    int rc;
  } cases[] = {
      {"TIFF width 40000", kTiff, tiff(3, 40000, 1, 100), ecUnsupportedFormat},
      {"TIFF LONG width 70000", kTiff, tiff(4, 70000, 1, 100), ecUnsupportedFormat},
      {"TIFF a million strips", kTiff, tiff(3, 8, 1000000, 1), ecUnsupportedFormat},
      {"TIFF short strips", kTiff, tiff(3, 8, 4, 10), ecUnsupportedFormat},
      {"TIFF cut in the strips", kTiff, cut(SmallTiff(false), 140), ecDeviceReadError},
      {"TIFF PackBits cut", kTiff, cut(SmallTiff(true), 130), ecDeviceReadError},
      {"PCX bytes per line 9000", kPcx, pcx(0, 39, 9000), ecUnsupportedFormat},
      {"PCX Xmax below Xmin", kPcx, pcx(40, 39, 6), ecUnsupportedFormat},
      {"PCX wider than the line", kPcx, pcx(0, 60000, 4000), ecUnsupportedFormat},
      {"DCX offset past the end", kDcx, dcx(1u << 30), ecUnsupportedFormat},
      {"DCX offset below 4100", kDcx, dcx(12), ecUnsupportedFormat},
      {"BMP huge", kBmp, bmp(32768, 65536), ecUnsupportedFormat},
      {"BMP negative width", kBmp, bmp(-5, 7), ecUnsupportedFormat},
      {"BMP top-down huge", kBmp, bmp(100, -2000000), ecUnsupportedFormat},
      {"BMP cut", kBmp, cut(SmallBmp(24, 0), 80), ecUnsupportedFormat},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertAs(c.kind, c.file), c.rc);
  }
}

TEST(ReaderCorruptInputs, SeededMutations) {
  struct Fixture {
    Kind kind;
    std::vector<uint8_t> bytes;
  } fixtures[] = {
      {kTiff, SmallTiff(false)}, {kTiff, SmallTiff(true)},
      {kPcx, SmallPcx()},        {kDcx, SmallDcx()},
      {kBmp, SmallBmp(1, 0)},    {kBmp, SmallBmp(4, 0)},
      {kBmp, SmallBmp(8, 1)},    {kBmp, SmallBmp(16, 3)},
      {kBmp, SmallBmp(24, 0)},   {kText, {'a', '\t', 'b', 0xE9, '\f', 'c', '\r', '\n', 0xC3, '\f'}},
  };
  // Each fixture must convert with 0 unchanged, so any later failure comes from the mutation.
  for (const Fixture &f : fixtures)
    ASSERT_EQ(ConvertAs(f.kind, f.bytes), 0) << f.kind; // the fixtures are good files
  // A fixed seed makes every round reproducible, so a failing mutation can be replayed.
  std::mt19937 rng(20240611);
  for (const Fixture &f : fixtures) {
    for (int round = 0; round < 80; ++round) {
      std::vector<uint8_t> bytes = f.bytes;
      // One to four edits per round, each applied to the result of the previous edit.
      int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        size_t at = rng() % bytes.size();
        // clang-format off
        switch (rng() % 4) {
        case 0: bytes[at] = uint8_t(rng()); break;
        case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 2: bytes[at] = (rng() & 1) ? 0xFF : 0x00; break;
        // Truncation keeps at least one byte, so the next rng() % bytes.size() never divides by
        // zero.
        case 3: bytes.resize(std::max<size_t>(1, at)); break;
        }
        // clang-format on
      }
      int rc = ConvertAs(f.kind, bytes);
      // Any result is accepted as long as it is not positive; ConvertAs separately checks that a
      // failure left no output file.
      EXPECT_LE(rc, 0);
    }
  }
}
