// Enhanced text drawn with Qt: heights, rows, doubling, fonts too large, any
// thread, and the QImage adapters.
#include "faximage/fax_errors.h"
#include "faximage/qt/qt_images.h"
#include "faximage/text_reader.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>
#include <thread>

using namespace faximage;

namespace {

const FontSpec mono10{.Family = "Liberation Mono", .PointSize = 10};

struct TextEx {
  ConverterPtr cvt;
  explicit TextEx(bool highRes = false, const FontSpec &font = mono10) {
    RegisterQtTextRasterizer();
    NewTextExConverter(cvt);
    rc = SetTextExFont(*cvt, font, highRes);
  }
  ~TextEx() { FreeTextExConverter(cvt); }
  TTextReaderData &Reader() { return TextReaderOf(*cvt); }
  // Every raster row of a text line.
  std::vector<std::vector<uint8_t>> Rows(const std::u32string &text) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t r = 1; r <= Reader().TextRows; ++r) {
      std::vector<uint8_t> dest(cvtLineBuffer, 0);
      RenderTextRow(*cvt, text, r, dest.data());
      rows.push_back(dest);
    }
    return rows;
  }
  int rc = 0;
};

// Measures the font as Qt lays it out at 3780 dots per metre, which is 96 dots per inch (3780 ×
// 0.0254 = 96.01), so the tests can predict the converter's TextRows without knowing how the
// converter picks its resolution.
int FontHeight(double points) {
  QImage probe(1, 1, QImage::Format_Grayscale8);
  probe.setDotsPerMeterX(3780);
  probe.setDotsPerMeterY(3780);
  QFont f("Liberation Mono");
  f.setPointSizeF(points);
  return QFontMetrics(f, &probe).height();
}

} // namespace

TEST(EnhancedText, HeightRowsAndDoubling) {
  TextEx normal;
  ASSERT_EQ(normal.rc, 0);
  EXPECT_EQ(int(normal.Reader().TextRows), FontHeight(10));
  // Mirrors the doubling check below: a drawn row is 210 bytes, but only its first 105 bytes (840
  // pixels) are used, and each of those pixels becomes two output pixels.
  EXPECT_EQ(normal.Reader().RowBytes, 210u); // 1728 - 50 pixels in 16-bit units
  auto rows = normal.Rows(U"Wy Hello, fax \u00e9");
  int black = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Each row is the left half of the drawn row with every pixel doubled.
    const uint8_t *drawn = normal.Reader().Bits.data() + r * 210;
    for (size_t i = 0; i < 105; ++i)
      for (int b = 0; b < 8; ++b) {
        bool src = (drawn[i] >> (7 - b)) & 1;
        // Source bit b of byte i lands at output pixels x and x + 1, MSB first; for example i = 1
        // and b = 3 give x = 22, which is bits 1 and 0 (counted from the least significant bit) of
        // output byte 2.
        size_t x = i * 16 + size_t(b) * 2;
        ASSERT_EQ(((rows[r][x / 8] >> (7 - x % 8)) & 1) != 0, src);
        ASSERT_EQ(((rows[r][(x + 1) / 8] >> (7 - (x + 1) % 8)) & 1) != 0, src);
      }
    for (uint8_t byte : rows[r])
      black += __builtin_popcount(byte);
  }
  // Needs enough black pixels to show that glyphs were actually drawn, since a blank row would
  // pass the doubling check.
  EXPECT_GT(black, 100);

  TextEx fine(true);
  ASSERT_EQ(fine.rc, 0);
  EXPECT_TRUE(fine.cvt->HighRes);
  // A high-resolution font is expected to be as tall as the same face at twice the point size.
  EXPECT_EQ(int(fine.Reader().TextRows), FontHeight(20));
}

TEST(EnhancedText, FontTooLargeChangesNothing) {
  TextEx t;
  ASSERT_EQ(t.rc, 0);
  uint32_t rows = t.Reader().TextRows;
  // 210 × 312 = 65520 bytes fits and 313 rows would need 65730 bytes, so this guard ensures the
  // 400-point request really crosses the limit.
  ASSERT_GT(FontHeight(400), 312); // 210 bytes a row: above 312 rows passes 65536 bytes
  EXPECT_EQ(SetTextExFont(*t.cvt, {.Family = "Liberation Mono", .PointSize = 400}, false),
            ecFontTooLarge);
  // A rejected font must leave the converter usable, so a valid high-resolution font is set next
  // and must grow the row count.
  EXPECT_EQ(SetTextExFont(*t.cvt, mono10, true), 0);
  EXPECT_GT(t.Reader().TextRows, rows);
  EXPECT_EQ(SetTextExFont(*t.cvt, {.Family = "Liberation Mono", .PointSize = 200}, true),
            ecFontTooLarge);
  // After the second rejection the earlier high-resolution setting and its buffer size must both
  // survive.
  EXPECT_TRUE(t.cvt->HighRes);
  EXPECT_EQ(t.Reader().BitsSize, 210u * t.Reader().TextRows);
}

TEST(EnhancedText, SameBitsOnAnyThread) {
  auto draw = [] {
    TextEx t;
    return t.Rows(U"The quick brown fox 0123456789");
  };
  // The main thread draws the reference rows first; each worker then builds its own converter and
  // must produce identical bits.
  auto main = draw();
  std::vector<std::vector<uint8_t>> a, b;
  std::thread ta([&] { a = draw(); }), tb([&] { b = draw(); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a == main);
  EXPECT_TRUE(b == main);
}

TEST(QImageAdapters, MonoThroughItsColourTable) {
  QImage img(20, 2, QImage::Format_Mono);
  img.fill(0);
  img.setPixel(3, 0, 1);
  img.setPixel(19, 1, 1);
  for (bool reversed : {false, true}) {
    // The adapter reads colours from the table, not from raw index values: with white at index 0,
    // index 1 is black and Pixel returns true for it, and the reversed table flips that.
    img.setColorTable(reversed ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                               : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
    MonoImage m = MonoImageFromQImage(img);
    ASSERT_EQ(m.Width, 20u);
    EXPECT_EQ(m.Pixel(3, 0), !reversed);
    EXPECT_EQ(m.Pixel(4, 0), reversed);
    EXPECT_EQ(m.Pixel(19, 1), !reversed);
    // Bits past the width are white either way.
    EXPECT_EQ(m.Bytes[2] & 0x0F, 0);
    QImage back = QImageFromMonoImage(m);
    // Converting back always writes index 1 for black, so the reversed case, where pixel 3 read as
    // white, comes back as index 0.
    EXPECT_EQ(back.pixelIndex(3, 0), reversed ? 0 : 1);
  }
  QImage colour(4, 1, QImage::Format_RGB32);
  colour.fill(qRgb(200, 10, 30));
  RgbImage rgb = RgbImageFromQImage(colour);
  // qRgb(200, 10, 30) becomes 0xC8, 0x0A, 0x1E, packed as 0xRRGGBB.
  EXPECT_EQ(rgb.At(2, 0), 0xC80A1Eu);
}
