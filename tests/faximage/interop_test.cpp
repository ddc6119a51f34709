// Our coded pages decoded by libtiff, and libtiff's pages decoded by ours.
#include "faximage/fax_errors.h"
#include "faximage/unpacker.h"
#include "tests/faximage/support/fax_support.h"
#include "tests/faximage/support/tiff_peer.h"

#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Row;

namespace {

// Sets pixels from through to − 1, most significant bit first, the bit order the rows use.
void SetPixels(Row &row, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i)
    row[i / 8] |= uint8_t(0x80 >> (i % 8));
}

// The coded image of a raster placed after a white margin.
Row Shifted(const Row &raster, uint32_t width, uint32_t margin) {
  // Pixel x of the output is pixel x − margin of the raster, and pixels shifted past width are
  // dropped, so at width 1728 and margin 50 the raster's last 50 pixels are lost.
  Row out(width / 8, 0);
  for (uint32_t x = margin; x < width; ++x)
    if ((raster[(x - margin) / 8] >> (7 - (x - margin) % 8)) & 1)
      out[x / 8] |= uint8_t(0x80 >> (x % 8));
  return out;
}

} // namespace

TEST(OurPagesInLibtiff, RunSweepAndRandomLines) {
  // Widths of 1728, 2048 and 2624, with and without a 50-pixel margin; only the 2624 configuration
  // runs the run sweep, at margin 0.
  struct Config {
    uint32_t width;
    int32_t margin;
    bool fine;
    bool runSweep;
  } configs[] = {{1728, 0, false, false},
                 {1728, 50, true, false},
                 {2048, 0, true, false},
                 {2048, 50, false, false},
                 {2624, 0, false, true}};
  std::mt19937 rng(7);
  for (const Config &c : configs) {
    SCOPED_TRACE(testing::Message() << c.width << " margin " << c.margin << " fine " << c.fine);
    fxtest::Page page;
    page.fine = c.fine;
    if (c.runSweep) {
      // Every white and black run 0..2623 through the run writer.
      for (uint32_t run = 0; run <= 2623; ++run) {
        // For each length there is a row with that many white pixels and then black to the end,
        // and a row with that many black pixels and then white, so every white and black code
        // length is written.
        Row white(c.width / 8, 0), black(c.width / 8, 0);
        SetPixels(white, run, c.width);
        SetPixels(black, 0, run);
        page.rows.push_back(white);
        page.rows.push_back(black);
      }
    } else {
      for (int scale : {2, 3, 20, 200, 2000}) // libtiff overflows on 1-px alternation
        for (int i = 0; i < 40; ++i)
          page.rows.push_back(fxtest::RandomRow(rng, c.width / 8, scale));
      page.rows.push_back(Row(c.width / 8, 0xFF));
      page.rows.push_back(Row(c.width / 8, 0));
    }
    std::string path = fxtest::Scratch("sweep.QFF");
    ASSERT_EQ(fxtest::ConvertPages({page}, path,
                                   [&](TFaxConverterData &cvt) {
                                     cvt.ResWidth = c.width;
                                     cvt.LeftMargin = c.margin;
                                   }),
              0);
    // Page 1's record payload is handed to libtiff as a strip of page.rows.size() rows.
    auto strip = fxtest::RecordPayload(fxtest::ReadBytes(path), 1);
    int errors = 0;
    auto rows = fxtest::LibtiffDecode(strip, c.width, uint32_t(page.rows.size()), errors);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(rows.size(), page.rows.size());
    int bad = 0;
    // Reporting stops after five bad rows so a failure stays readable.
    for (size_t i = 0; i < rows.size() && bad < 5; ++i)
      if (rows[i] != Shifted(page.rows[i], c.width, uint32_t(c.margin))) {
        ADD_FAILURE() << "row " << i;
        ++bad;
      }
  }
}

TEST(OurPagesInLibtiff, DoubleWidthLineIsFullWidth) {
  // An 839-pixel image at margin 50, doubled: margin never doubled, runs clipped.
  fxtest::Page page;
  Row row(216, 0);
  SetPixels(row, 0, 1);
  // Pixel 0 and pixels 300 to 838 are black, 839 pixels in all.
  SetPixels(row, 300, 839);
  page.rows = {row, Row(216, 0)};
  Row white(216, 0);
  SetPixels(white, 838, 839);
  page.rows.push_back(white);
  std::string path = fxtest::Scratch("double.QFF");
  ASSERT_EQ(fxtest::ConvertPages({page}, path,
                                 [](TFaxConverterData &cvt) {
                                   cvt.DoubleWidth = true;
                                   cvt.LeftMargin = 50;
                                 }),
            0);
  int errors = 0;
  auto rows =
      fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(path), 1), 1728, 3, errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(rows.size(), 3u);
  Row expect(216, 0);
  SetPixels(expect, 50, 52);
  // Doubled and placed after the margin of 50, pixel 0 covers 50 and 51, pixel 300 starts at 50 +
  // 600 = 650, and pixel 838 ends at 50 + 2 × 839 = 1728, the line's edge.
  SetPixels(expect, 650, 1728);
  EXPECT_EQ(rows[0], expect);
  Row expectLast(216, 0);
  // The single pixel 838 becomes pixels 1726 and 1727.
  SetPixels(expectLast, 50 + 2 * 838, 1728);
  EXPECT_EQ(rows[2], expectLast);
}

TEST(LibtiffPagesInOurs, DecodeToSourceRows) {
  std::mt19937 rng(11);
  for (uint32_t width : {1728u, 2048u})
    for (bool fill : {false, true}) {
      SCOPED_TRACE(testing::Message() << width << " fill " << fill);
      std::vector<Row> src;
      for (int scale : {2, 10, 100, 1000})
        for (int i = 0; i < 60; ++i)
          src.push_back(fxtest::RandomRow(rng, width / 8, scale));
      src.push_back(Row(width / 8, 0xFF));
      // libtiff codes the rows with or without fill, and they are stored as a raw page, flagged
      // wide for width 2048.
      auto strip = fxtest::LibtiffEncode(src, width, fill);
      std::string path = fxtest::Scratch("libtiff.QFF");
      fxtest::WriteBytes(path,
                         fxtest::QffFileBytes({{uint16_t(width == 2048 ? pfWide : 0), strip}}));
      auto got = fxtest::DecodeRows(path, 1);
      EXPECT_EQ(got.rc, 0);
      // Every row must decode to its source bytes, with no code counted as bad.
      EXPECT_EQ(got.badCodes, 0u);
      ASSERT_EQ(got.rows.size(), src.size());
      for (size_t i = 0; i < src.size(); ++i)
        ASSERT_EQ(got.rows[i], src[i]) << "row " << i;
    }
}
