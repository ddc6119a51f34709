#include "faximage/fax_errors.h"
#include "faximage/unpacker.h"
#include "tests/faximage/support/fax_support.h"

#include "tests/common/test_dirs.h"

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace faximage;
using fxtest::Row;

namespace {

Row TextRow(uint32_t lastBlackByte = 10) {
  Row r(216, 0);
  r[0] = 0x3C;
  r[lastBlackByte - 1] = 0x01;
  return r;
}

// Our coded line bytes for a raster (margin 0), as they appear in a raw stream.
std::vector<uint8_t> CodedLine(const Row &raster, uint32_t width = 1728) {
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  cvt->ResWidth = width;
  cvt->LeftMargin = 0;
  EncodeRasterLine(*cvt, raster.data());
  return {cvt->CodedLine.begin(), cvt->CodedLine.begin() + cvt->CodedBytes};
}

std::vector<uint8_t> RawStream(const std::vector<Row> &rows) {
  std::vector<uint8_t> out;
  for (const Row &r : rows) {
    auto line = CodedLine(r);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

} // namespace

TEST(Unpacker, RawStreamCases) {
  Row a = TextRow(), b = TextRow(216);
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto &p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // 00 08 F0 FF: an EOL, then 000000001 (no white code starts so), then ones.
  struct Case {
    const char *name;
    std::vector<uint8_t> data;
    std::vector<Row> rows;
    uint32_t badCodes;
  } cases[] = {
      {"fill-zeros",
       join({{0, 0, 0}, CodedLine(a), std::vector<uint8_t>(37, 0), CodedLine(b)}),
       {a, b},
       0},
      {"dead-end-then-eol",
       join({CodedLine(a), {0x00, 0x08, 0xF0, 0xFF}, CodedLine(b)}),
       {a, b},
       1},
      {"no-final-eol", RawStream({a, b, a}), {a, b, a}, 0},
      {"line-of-1727", join({CodedLine(Row(216, 0), 1727), CodedLine(a)}), {a}, 0},
      {"runs-before-first-eol", join({{0xFF, 0x13}, CodedLine(a)}), {a}, 0},
  };
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch(std::string(c.name) + ".QFF");
    fxtest::WriteBytes(path, fxtest::QffFileBytes({{0, c.data}}));
    for (bool reference : {false, true}) {
      auto got = fxtest::DecodeRows(path, 1, reference);
      EXPECT_EQ(got.rc, 0) << c.name;
      EXPECT_EQ(got.rows, c.rows) << c.name << " reference " << reference;
      EXPECT_EQ(got.badCodes, c.badCodes) << c.name << " reference " << reference;
    }
  }
}

TEST(Unpacker, BitmapCases) {
  auto rows = [](std::initializer_list<std::pair<Row, int>> runs) {
    std::vector<Row> out;
    for (auto &[row, count] : runs)
      out.insert(out.end(), size_t(count), row);
    return out;
  };
  Row text = TextRow(), wide = TextRow(100), blank(216, 0);
  struct Case {
    const char *name;
    std::vector<Row> rows;
    bool fine;
    std::function<void(TFaxUnpackerData &)> setup;
    uint32_t width, height;
  } cases[] = {
      {"double-height", rows({{text, 1100}}), false, {}, 80, 2200},
      {"fine-not-doubled", rows({{text, 1100}}), true, {}, 80, 1100},
      {"half-width-off-for-fine", rows({{text, 10}}), true,
       [](TFaxUnpackerData &u) { SetUnpackerFlags(u, ufHalfWidth); }, 80, 10},
      {"whitespace-80-to-10", rows({{text, 1}, {blank, 80}, {text, 1}, {blank, 49}, {text, 1}}),
       true, [](TFaxUnpackerData &u) { SetWhitespace(u, 50, 10); }, 80, 62},
      {"whitespace-at-page-end", rows({{text, 1}, {blank, 60}}), true,
       [](TFaxUnpackerData &u) { SetWhitespace(u, 50, 10); }, 80, 11},
      {"whitespace-equal-ends", rows({{text, 1}, {blank, 60}}), true,
       [](TFaxUnpackerData &u) { SetWhitespace(u, 10, 10); }, 80, 11},
      {"black-in-byte-100", rows({{wide, 3}}), true, {}, 800, 3},
      {"all-white", rows({{blank, 5}}), true, {}, 16, 5},
      {"no-lines", {}, true, {}, 0, 0},
      {"scaled-half", rows({{wide, 100}}), true,
       [](TFaxUnpackerData &u) { SetUnpackerScaling(u, 1, 2, 1, 2); }, 400, 50},
  };
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch(std::string(c.name) + ".QFF");
    fxtest::Page page{c.rows, c.fine};
    ASSERT_EQ(
        fxtest::ConvertPages({page}, path, [](TFaxConverterData &cvt) { cvt.LeftMargin = 0; }), 0);
    UnpackerPtr u;
    NewUnpacker(u, nullptr, nullptr);
    ClearUnpackerFlags(*u, ufYield);
    if (c.setup)
      c.setup(*u);
    for (bool invert : {false, true}) {
      MonoImage image;
      EXPECT_EQ(UnpackPageToBitmap(*u, path, 1, invert, image), 0) << c.name;
      EXPECT_EQ(image.Width, c.width) << c.name;
      EXPECT_EQ(image.Height, c.height) << c.name;
      if (!image.Empty()) {
        EXPECT_TRUE(image.Pixel(2, 0) || c.rows[0] == blank) << c.name << " polarity " << invert;
      }
    }
  }
}

TEST(Unpacker, ScalingKeepsThinStrokes) {
  // One-pixel lines at odd positions vanish with plain sampling, not here.
  Row thin(216, 0);
  thin[50] = 0x01;
  std::vector<Row> rows(9, Row(216, 0));
  rows[7] = thin;
  rows[3][0] = 0x40;
  std::string path = fxtest::Scratch("thin.QFF");
  ASSERT_EQ(
      fxtest::ConvertPages({{rows, true}}, path, [](TFaxConverterData &c) { c.LeftMargin = 0; }),
      0);
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield);
  SetUnpackerScaling(*u, 1, 4, 1, 4);
  ASSERT_EQ(UnpackPageToMemory(*u, path, 1, false), 0);
  ASSERT_EQ(u->Rows, 2u);
  auto pixel = [&](uint32_t x, uint32_t y) {
    return (u->RasterPtr[y * u->RasterWidth + x / 8] >> (7 - x % 8)) & 1;
  };
  EXPECT_EQ(pixel(0, 0), 1);
  EXPECT_EQ(pixel(407 / 4, 1), 1);
  ReleaseUnpackerRaster(*u);
}

TEST(Unpacker, FlagsAndWhitespaceArguments) {
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  EXPECT_TRUE(UnpackerFlagsSet(*u, ufYield | ufDoubleHeight));
  SetUnpackerFlags(*u, ufDoubleHeight | ufHalfWidth);
  EXPECT_TRUE(UnpackerFlagsSet(*u, ufDoubleHeight));
  EXPECT_FALSE(UnpackerFlagsSet(*u, ufHalfWidth));
  SetUnpackerFlags(*u, ufHalfWidth);
  EXPECT_FALSE(UnpackerFlagsSet(*u, ufDoubleHeight));
  SetUnpackerFlags(*u, ufDoubleHeight);
  EXPECT_FALSE(UnpackerFlagsSet(*u, ufHalfWidth));

  struct {
    uint32_t from, to;
    int rc;
  } cases[] = {{10, 20, ecBadArgument}, {0, 5, ecBadArgument}, {50, 10, 0}, {0, 0, 0}, {7, 7, 0}};
  for (auto c : cases)
    EXPECT_EQ(SetWhitespace(*u, c.from, c.to), c.rc) << c.from << "/" << c.to;
}

TEST(Unpacker, HalfWidthOrsPairs) {
  Row r(216, 0);
  r[0] = 0x41; // pixels 1 and 7 -> halved pixels 0 and 3
  std::string path = fxtest::Scratch("half.QFF");
  ASSERT_EQ(
      fxtest::ConvertPages({{{r}, false}}, path, [](TFaxConverterData &c) { c.LeftMargin = 0; }),
      0);
  auto got = fxtest::DecodeRows(path, 1, false,
                                [](TFaxUnpackerData &u) { SetUnpackerFlags(u, ufHalfWidth); });
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0].size(), 108u);
  EXPECT_EQ(got.rows[0][0], 0x90);
}

TEST(Unpacker, DifferentialAgainstBitWalk) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> data;
    if (round % 2 == 0) {
      // Valid lines with random fill, a few flipped bytes and widths.
      int lines = int(rng() % 40);
      for (int i = 0; i < lines; ++i) {
        auto line = CodedLine(fxtest::RandomRow(rng, 216, int(rng() % 100) + 2),
                              rng() % 8 == 0 ? 2048 : 1728);
        data.insert(data.end(), rng() % 3, 0);
        data.insert(data.end(), line.begin(), line.end());
      }
      for (int flips = int(rng() % 4); flips > 0 && !data.empty(); --flips)
        data[rng() % data.size()] ^= uint8_t(1 << (rng() % 8));
    } else {
      data.resize(rng() % 9000);
      for (auto &b : data)
        b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    }
    std::string path = fxtest::Scratch("diff.QFF");
    fxtest::WriteBytes(path, fxtest::QffFileBytes({{uint16_t(round % 3 == 0 ? 2 : 0), data}}));
    auto fast = fxtest::DecodeRows(path, 1, false);
    auto slow = fxtest::DecodeRows(path, 1, true);
    ASSERT_EQ(fast.rc, slow.rc) << round;
    ASSERT_EQ(fast.badCodes, slow.badCodes) << round;
    ASSERT_EQ(fast.rows, slow.rows) << round;
  }
}

// Lines, then three or more EOLs at every bit alignment, then more lines: both
// decoders stop at the page end at the same place, whichever path found the EOL.
TEST(Unpacker, DifferentialWithDataAfterPageEnd) {
  std::mt19937 rng(77);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> data;
    uint64_t bit = 0;
    auto putBits = [&](uint32_t value, int count) { // LSB first, as the stream is read
      for (int i = 0; i < count; ++i, ++bit) {
        if (bit / 8 >= data.size())
          data.push_back(0);
        if ((value >> i) & 1)
          data[bit / 8] |= uint8_t(1 << (bit % 8));
      }
    };
    auto putLines = [&](int lines) {
      for (int i = 0; i < lines; ++i)
        for (uint8_t b : CodedLine(fxtest::RandomRow(rng, 216, int(rng() % 60) + 2)))
          putBits(b, 8);
    };
    putLines(int(rng() % 4));
    putBits(0, int(rng() % 16));
    for (int eols = 3 + int(rng() % 2); eols > 0; --eols) {
      putBits(0, 11 + int(rng() % 3));
      putBits(1, 1);
    }
    // What follows the page end: lines, a line's runs at once (no EOL first) then
    // an EOL, or a few random bits.
    if (round % 3 == 0) {
      putLines(1 + int(rng() % 3));
    } else if (round % 3 == 1) {
      auto line = CodedLine(fxtest::RandomRow(rng, 216, int(rng() % 60) + 2));
      for (size_t i = 2; i < line.size(); ++i) // past the leading 16-bit EOL
        putBits(line[i], 8);
      putBits(1u << 11, 12);
    } else {
      putBits(uint32_t(rng()), int(rng() % 24));
    }
    std::string path = fxtest::Scratch("after_end.QFF");
    fxtest::WriteBytes(path, fxtest::QffFileBytes({{0, data}}));
    auto fast = fxtest::DecodeRows(path, 1, false);
    auto slow = fxtest::DecodeRows(path, 1, true);
    ASSERT_EQ(fast.rc, slow.rc) << round;
    ASSERT_EQ(fast.badCodes, slow.badCodes) << round;
    ASSERT_EQ(fast.rows, slow.rows) << round;
  }
}

// The codec benchmark's four pages (dense text, two dithered photos, a nearly
// blank page), coded, then with flipped bits: the table decoder and the bit walk
// agree on every row and bad code, and the clean page reads back as it was.
TEST(Unpacker, DifferentialOnBenchmarkPages) {
  std::mt19937 rng(5);
  for (const char *name : {"dense_page", "photo_diffused", "photo_ordered", "sparse_page"}) {
    SCOPED_TRACE(name);
    TIFF *t = TIFFOpen(qvtest::SourcePath(std::string("bench/data/") + name + ".tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    ASSERT_EQ(width, 1728u);
    std::vector<Row> rows(height, Row(216));
    for (uint32_t r = 0; r < height; ++r) {
      ASSERT_GE(TIFFReadScanline(t, rows[r].data(), r, 0), 0);
      if (photometric == PHOTOMETRIC_MINISBLACK)
        for (auto &b : rows[r])
          b = uint8_t(~b);
    }
    TIFFClose(t);
    std::vector<uint8_t> data = RawStream(rows);
    for (int variant = 0; variant < 3; ++variant) {
      std::vector<uint8_t> page = data;
      for (int flips = variant * 20; flips > 0; --flips)
        page[rng() % page.size()] ^= uint8_t(1 << (rng() % 8));
      std::string path = fxtest::Scratch("bench_page.QFF");
      fxtest::WriteBytes(path, fxtest::QffFileBytes({{pfHighRes, page}}));
      auto fast = fxtest::DecodeRows(path, 1, false);
      auto slow = fxtest::DecodeRows(path, 1, true);
      ASSERT_EQ(fast.rc, slow.rc) << variant;
      ASSERT_EQ(fast.badCodes, slow.badCodes) << variant;
      ASSERT_EQ(fast.rows, slow.rows) << variant;
      if (variant == 0) {
        EXPECT_EQ(fast.badCodes, 0u);
        ASSERT_EQ(fast.rows.size(), rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
          ASSERT_EQ(fast.rows[r].empty() ? Row(216) : fast.rows[r], rows[r]) << r;
      }
    }
  }
}

TEST(Unpacker, PageErrors) {
  std::string path = fxtest::Scratch("two.QFF");
  ASSERT_EQ(fxtest::ConvertPages({{{TextRow()}}, {{TextRow()}}}, path), 0);
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield);
  MonoImage image;
  EXPECT_EQ(UnpackPageToBitmap(*u, path, 3, false, image), ecNotQffFile);
  EXPECT_EQ(UnpackPageToBitmap(*u, path, 2, false, image), 0);
  EXPECT_EQ(UnpackPageToBitmap(*u, "", 1, false, image), ecFileNotFound);
  EXPECT_TRUE(u->OutputLine == nullptr) << "the caller's output procedure is restored";
}

TEST(Unpacker, AbortKeepsLinesSoFarAndStatusStaysInRange) {
  std::vector<Row> rows(40, TextRow());
  std::string path = fxtest::Scratch("abort.QFF");
  ASSERT_EQ(
      fxtest::ConvertPages({{rows, true}}, path, [](TFaxConverterData &c) { c.LeftMargin = 0; }),
      0);
  for (bool reference : {false, true}) {
    UnpackerPtr u;
    int lines = 0;
    NewUnpacker(u, nullptr,
                [&lines](TFaxUnpackerData &v, int flags, const uint8_t *, uint32_t, int) {
                  if (flags == olLine && ++lines == 5)
                    SetUnpackerFlags(v, ufAbort);
                  return 0;
                });
    ClearUnpackerFlags(*u, ufYield);
    u->ReferenceWalk = reference;
    uint64_t last = 0, total = 0;
    SetUnpackerStatusProc(
        *u, [&](TFaxUnpackerData &, const std::string &, uint32_t, uint64_t done, uint64_t all) {
          EXPECT_LE(done, all);
          last = done;
          total = all;
        });
    EXPECT_EQ(DecodePage(*u, path, 1), 0);
    EXPECT_EQ(lines, 5) << reference;
    EXPECT_GT(total, 0u);
    EXPECT_LE(last, total);
  }
}
