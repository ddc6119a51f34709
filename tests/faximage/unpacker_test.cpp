// The unpacker: raw and bitmap output, scaling and halving, the fast decoder
// against the bit walk, damaged pages, errors and aborts.
#include "faximage/fax_errors.h"
#include "faximage/mh_tables.h"
#include "faximage/raster_scale.h"
#include "faximage/unpacker.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/fax_support.h"
#include "tests/faximage/support/tiff_peer.h"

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
    auto line = CodedLine(r, uint32_t(r.size() * 8));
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

// Scaling by rational factors, checked pixel by pixel against its rule: a
// destination pixel is black when any source pixel of its span is, spans from
// x * div / mult on. Widths that end inside a byte, with noise in the padding
// past them, and factors past what the byte tables serve.
TEST(RasterScale, EveryPixelFollowsTheSpanRule) {
  std::mt19937 rng(12);
  struct Image {
    uint32_t width, height, stride;
    int scale; // run length of the random rows
  } images[] = {{1728, 23, 216, 3}, {1723, 17, 218, 40}, {13, 9, 2, 2}, {2292, 11, 288, 7}};
  struct Factors {
    uint32_t hm, hd, vm, vd;
  } factors[] = {{1, 2, 1, 2},   {3, 4, 3, 4}, {25, 100, 25, 100}, {66, 100, 66, 100},
                 {2, 1, 2, 1},   {3, 2, 1, 1}, {7, 1, 1, 3},       {8, 1, 1, 1},
                 {1, 300, 1, 1}, {5, 7, 7, 5}, {1, 1, 1, 2},       {13, 2, 2, 13}};
  for (const Image &im : images) {
    std::vector<uint8_t> src(size_t(im.stride) * im.height);
    for (uint32_t y = 0; y < im.height; ++y) {
      Row row = fxtest::RandomRow(rng, im.stride, im.scale);
      // Past the width: noise that must not count.
      std::copy(row.begin(), row.end(), src.begin() + long(y * im.stride));
    }
    auto black = [&](uint32_t x, uint32_t y) {
      return (src[size_t(y) * im.stride + x / 8] >> (7 - x % 8)) & 1;
    };
    for (const Factors &f : factors) {
      SCOPED_TRACE(testing::Message()
                   << im.width << " wide, " << f.hm << "/" << f.hd << " x " << f.vm << "/" << f.vd);
      MonoImage out;
      int rc = ScaleRaster(src.data(), im.stride, im.width, im.height, f.hm, f.hd, f.vm, f.vd, out);
      const uint64_t width = uint64_t(im.width) * f.hm / f.hd;
      const uint64_t height = uint64_t(im.height) * f.vm / f.vd;
      if (width == 0 || height == 0) {
        EXPECT_EQ(rc, ecCreateBitmapFailed);
        continue;
      }
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(out.Width, width);
      ASSERT_EQ(out.Height, height);
      int wrong = 0;
      for (uint32_t y = 0; y < out.Height && wrong < 3; ++y) {
        uint32_t y0 = uint32_t(uint64_t(y) * f.vd / f.vm);
        uint32_t y1 =
            std::max(y0 + 1, std::min(uint32_t(uint64_t(y + 1) * f.vd / f.vm), im.height));
        for (uint32_t x = 0; x < out.Stride * 8 && wrong < 3; ++x) {
          bool expect = false;
          if (x < out.Width) {
            uint32_t x0 = uint32_t(uint64_t(x) * f.hd / f.hm);
            uint32_t x1 =
                std::max(x0 + 1, std::min(uint32_t(uint64_t(x + 1) * f.hd / f.hm), im.width));
            for (uint32_t sy = y0; sy < y1 && !expect; ++sy)
              for (uint32_t sx = x0; sx < x1 && !expect; ++sx)
                expect = black(sx, sy);
          }
          if (out.Pixel(x, y) != expect) {
            ADD_FAILURE() << "pixel " << x << "," << y;
            ++wrong;
          }
        }
      }
    }
  }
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
        uint32_t width = rng() % 8 == 0 ? 2048 : 1728;
        auto line = CodedLine(fxtest::RandomRow(rng, width / 8, int(rng() % 100) + 2), width);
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

// The codec benchmark's pages (dense text, two dithered photos, a nearly
// blank page, a speckled scan), coded, then with flipped bits: the table decoder
// and the bit walk agree on every row and bad code, and the clean page reads back
// as it was.
TEST(Unpacker, DifferentialOnBenchmarkPages) {
  std::mt19937 rng(5);
  for (const char *name :
       {"dense_page", "photo_diffused", "photo_ordered", "sparse_page", "scanned_page"}) {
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

namespace {

// How a page is unpacked: the unpacker's options and, for the line callback, an
// abort after so many lines.
struct Setting {
  const char *name;
  uint16_t flags = 0;
  uint32_t whitespaceFrom = 0, whitespaceTo = 0;
  bool invert = false;
  int abortAfter = 0;
};

// Everything the unpacker gives for a page, through a line callback and through
// the memory collector.
struct Outcome {
  int rc = 0;
  std::vector<Row> rows;
  uint32_t badCodes = 0, linesOnPage = 0;
  int imageRc = 0;
  MonoImage image;
};

Outcome UnpackBothWays(const std::string &path, const Setting &s, bool reference) {
  Outcome o;
  UnpackerPtr u;
  int lines = 0;
  NewUnpacker(u, nullptr,
              [&](TFaxUnpackerData &v, int flags, const uint8_t *data, uint32_t, int len) {
                if (flags == olLine) {
                  o.rows.emplace_back(data, data + len);
                  if (++lines == s.abortAfter)
                    SetUnpackerFlags(v, ufAbort);
                }
                return 0;
              });
  ClearUnpackerFlags(*u, 0xFFFF);
  SetUnpackerFlags(*u, s.flags);
  EXPECT_EQ(SetWhitespace(*u, s.whitespaceFrom, s.whitespaceTo), 0);
  u->ReferenceWalk = reference;
  u->Invert = s.invert;
  o.rc = DecodePage(*u, path, 1);
  o.badCodes = u->BadCodes;
  o.linesOnPage = u->LinesOnPage;
  u->Invert = false;
  ClearUnpackerFlags(*u, ufAbort);
  o.imageRc = UnpackPageToBitmap(*u, path, 1, s.invert, o.image);
  return o;
}

// The first row where two decodes differ, or -1.
long FirstDifference(const std::vector<Row> &a, const std::vector<Row> &b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i])
      return long(i);
  return -1;
}

void ExpectSame(const Outcome &fast, const Outcome &walk) {
  EXPECT_EQ(fast.rc, walk.rc);
  EXPECT_EQ(FirstDifference(fast.rows, walk.rows), -1)
      << fast.rows.size() << " rows against " << walk.rows.size();
  EXPECT_EQ(fast.badCodes, walk.badCodes);
  EXPECT_EQ(fast.linesOnPage, walk.linesOnPage);
  EXPECT_EQ(fast.imageRc, walk.imageRc);
  EXPECT_EQ(fast.image.Width, walk.image.Width);
  EXPECT_EQ(fast.image.Height, walk.image.Height);
  EXPECT_TRUE(fast.image.Bytes == walk.image.Bytes);
}

// Text lines with runs of white lines of every length that matters around the
// yield every 16 lines, at the top and at the bottom of the page.
std::vector<Row> RowsWithWhiteRuns(size_t bytes) {
  std::mt19937 rng(31);
  std::vector<Row> rows(3, Row(bytes, 0));
  for (int run : {1, 2, 15, 16, 17, 33, 100, 7}) {
    rows.push_back(fxtest::RandomRow(rng, bytes, 40));
    rows.insert(rows.end(), size_t(run), Row(bytes, 0));
  }
  return rows;
}

} // namespace

// Runs of all-white lines are taken whole, from line records and from raw data
// that repeats a white line's bits, and come out exactly as the bit walk
// decodes them: to a line callback (with an abort in a run) and collected into
// an image, with every way of scaling, inverting and shortening blank runs.
TEST(Unpacker, WhiteRunsTakenWholeDecodeAsTheBitWalk) {
  const std::vector<Row> narrow = RowsWithWhiteRuns(216), wide = RowsWithWhiteRuns(256);
  struct PageCase {
    const char *name;
    std::vector<uint8_t> file;
    const std::vector<Row> *rows; // what the page holds, when it is plain
  };
  std::vector<PageCase> pages;
  for (bool fine : {false, true}) {
    std::string path = fxtest::Scratch("white_runs.QFF");
    EXPECT_EQ(fxtest::ConvertPages({{narrow, fine}}, path,
                                   [](TFaxConverterData &c) { c.LeftMargin = 0; }),
              0);
    pages.push_back({fine ? "records-fine" : "records-normal", fxtest::ReadBytes(path), &narrow});
  }
  std::string widePath = fxtest::Scratch("white_runs_wide.QFF");
  EXPECT_EQ(fxtest::ConvertPages({{wide, true}}, widePath,
                                 [](TFaxConverterData &c) {
                                   c.LeftMargin = 0;
                                   c.ResWidth = 2048;
                                 }),
            0);
  pages.push_back({"records-wide", fxtest::ReadBytes(widePath), &wide});
  pages.push_back({"raw-ours", fxtest::QffFileBytes({{0, RawStream(narrow)}}), &narrow});
  pages.push_back({"raw-ours-wide", fxtest::QffFileBytes({{pfWide, RawStream(wide)}}), &wide});
  // White records after two EOLs (the page ends), and after a record that ends
  // inside a code: a whole line (white 1664 + 62, black 2), then 00000001, the
  // start of the 1792 make-up, so the line runs on past the width and is lost.
  auto records = [](std::vector<std::vector<uint8_t>> list) {
    std::vector<uint8_t> out;
    for (const auto &r : list) {
      out.push_back(uint8_t(r.size()));
      out.push_back(uint8_t(r.size() >> 8));
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  };
  const std::vector<uint8_t> text = CodedLine(narrow[3]), white = CodedLine(Row(216, 0));
  pages.push_back({"records-after-two-eols",
                   fxtest::QffFileBytes(
                       {{pfLineRecords, records({text, {0, 0x80, 0, 0x08}, white, white, text})}}),
                   nullptr});
  const TMhTables &t = MhTables();
  std::vector<uint8_t> cut(16, 0);
  TBitWriter w{cut.data()};
  for (TCodeWord c :
       {t.Eol16, t.WhiteMakeup[1664 / 64 - 1], t.WhiteTerm[62], t.BlackTerm[2], TCodeWord{0x80, 8}})
    w.Put(c);
  ASSERT_EQ(w.Bits, 0u);
  cut.resize(size_t(w.Bytes));
  pages.push_back(
      {"records-inside-a-code",
       fxtest::QffFileBytes({{pfLineRecords, records({text, cut, white, white, text})}}), nullptr});
  for (bool fill : {false, true})
    pages.push_back({fill ? "raw-libtiff-fill" : "raw-libtiff",
                     fxtest::QffFileBytes({{0, fxtest::LibtiffEncode(narrow, 1728, fill)}}),
                     &narrow});
  const Setting settings[] = {
      {"plain"},
      {"yield", ufYield},
      {"double-height", ufDoubleHeight},
      {"half-width", ufHalfWidth},
      {"invert", 0, 0, 0, true},
      {"whitespace-50-10", 0, 50, 10},
      {"whitespace-7-7", ufDoubleHeight, 7, 7},
      {"abort-in-a-run", 0, 0, 0, false, 24},
      {"abort-inverted", ufHalfWidth, 0, 0, true, 60},
  };
  for (const PageCase &p : pages) {
    std::string path = fxtest::Scratch(std::string(p.name) + ".QFF");
    fxtest::WriteBytes(path, p.file);
    for (const Setting &s : settings) {
      SCOPED_TRACE(testing::Message() << p.name << " " << s.name);
      Outcome fast = UnpackBothWays(path, s, false);
      ExpectSame(fast, UnpackBothWays(path, s, true));
      if (std::string(s.name) == "plain" && p.rows) {
        EXPECT_EQ(FirstDifference(fast.rows, *p.rows), -1);
      }
    }
  }
}

// A page cut anywhere, with a length that ends inside a record, or with a record
// length it cannot hold, gives the same error after the same lines whichever way
// it is read; a damage past the page's end is never reached.
TEST(Unpacker, DamagedRecordPagesReadAsRecordByRecord) {
  const std::vector<Row> rows = RowsWithWhiteRuns(216);
  std::string path = fxtest::Scratch("damaged.QFF");
  ASSERT_EQ(
      fxtest::ConvertPages({{rows, true}}, path, [](TFaxConverterData &c) { c.LeftMargin = 0; }),
      0);
  const std::vector<uint8_t> whole = fxtest::ReadBytes(path);
  std::vector<std::vector<uint8_t>> files;
  for (size_t cut = 70; cut < whole.size(); cut += 7)
    files.emplace_back(whole.begin(), whole.begin() + long(cut));
  // The file whole, but the page's length ends earlier (at every byte of a
  // seven-byte white record in turn).
  for (uint32_t length = 1; length + 80 < whole.size(); length += 5) {
    files.push_back(whole);
    platform::PutLE32(&files.back()[64], length);
  }
  // Two bytes made larger: the first record's length word, and anywhere else.
  for (size_t at : {size_t(80), size_t(64 + 16 + 200), whole.size() / 2, whole.size() - 20}) {
    std::vector<uint8_t> b = whole;
    platform::PutLE16(&b[at], uint16_t(b[at] + 5000));
    files.push_back(b);
  }
  std::vector<uint8_t> trailing = whole; // damage after the end-of-page record
  trailing.insert(trailing.end(), {0xFF, 0xFF, 1, 2, 3});
  platform::PutLE32(&trailing[64], platform::GetLE32(&trailing[64]) + 5);
  files.push_back(trailing);
  std::string damaged = fxtest::Scratch("damaged_copy.QFF");
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "file " << i << " of " << files[i].size() << " bytes");
    fxtest::WriteBytes(damaged, files[i]);
    ExpectSame(UnpackBothWays(damaged, {"plain"}, false), UnpackBothWays(damaged, {"plain"}, true));
  }
  EXPECT_EQ(UnpackBothWays(damaged, {"plain"}, false).rc, 0);
}

// A page of more data than one read takes: records that straddle the reads
// come out whole.
TEST(Unpacker, PageLargerThanAReadDecodesWhole) {
  std::mt19937 rng(99);
  std::vector<Row> rows;
  for (int i = 0; i < 2400; ++i)
    rows.push_back(i % 50 == 0 ? Row(256, 0) : fxtest::RandomRow(rng, 256, 2));
  std::string path = fxtest::Scratch("large.QFF");
  ASSERT_EQ(fxtest::ConvertPages({{rows, true}}, path,
                                 [](TFaxConverterData &c) {
                                   c.LeftMargin = 0;
                                   c.ResWidth = 2048;
                                 }),
            0);
  ASSERT_GT(fxtest::ReadBytes(path).size(), size_t(1) << 20);
  auto fast = fxtest::DecodeRows(path, 1, false);
  EXPECT_EQ(fast.rc, 0);
  EXPECT_EQ(fast.badCodes, 0u);
  EXPECT_EQ(FirstDifference(fast.rows, rows), -1);
  EXPECT_EQ(FirstDifference(fast.rows, fxtest::DecodeRows(path, 1, true).rows), -1);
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
