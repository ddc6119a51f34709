// Cover pages and previews checked by pixels and by libtiff, the symbol font's
// stand-ins, and the GDI drawing rules.
#include "app/app_utils.h"
#include "coverdesign/cover_render.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/qt/gdi_painter.h"
#include "coverdesign/qt/symbol_font.h"
#include "coverdesign/symbol_map.h"
#include "faximage/qff_format.h"
#include "platform/files.h"
#include "platform/tick_source.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/support/cover_fixtures.h"
#include "tests/faximage/support/tiff_peer.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QLocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;
using covertest::StoredBytes;
using covertest::StoredLabel;
using covertest::StoredRecord;

// Splits a packed mono image into one byte vector per row. Each row is Stride bytes, padding
// included, so rows compare directly with what libtiff decodes.
std::vector<fxtest::Row> Rows(const faximage::MonoImage &image) {
  std::vector<fxtest::Row> rows;
  for (uint32_t y = 0; y < image.Height; ++y)
    rows.emplace_back(image.Bytes.begin() + long(y * image.Stride),
                      image.Bytes.begin() + long((y + 1) * image.Stride));
  return rows;
}

// Fills every text field and three of the flags, so that field and importance objects have
// something to draw.
TCoverValues SomeValues() {
  TCoverValues v;
  v.Date = "14/12/2026";
  v.Time = "18:30:00";
  v.Regarding = "Quarterly figures";
  v.Recipient = "Jane Doe";
  v.RecipientFax = "+44 20 7946 0000";
  v.Sender = "John Roe";
  v.SenderCompany = "Roe & Co";
  v.SenderFax = "555-0100";
  v.SenderVoice = "555-0101";
  v.Urgent = v.PleaseReply = v.PleaseRecycle = true;
  return v;
}

TEST(CoverPage, MessageStaysInsideItsBox) {
  // Design box (10, 20) 100 x 40: the page box is (108, 138)-(308, 218).
  std::string fct = covertest::ScratchFile(
      "msg.FCT", StoredBytes({StoredRecord(cokMessage, 20, 40, 200, 80, {})}));
  // The message mixes a CRLF break with a word longer than the box is wide, so both wrapping and
  // clipping are exercised.
  QImage page = DrawCoverPage(fct, {}, "A message that wraps\r\nSupercalifragilisticexpialidocious",
                              1, kCoverPageWidth, kCoverPageHeight);
  // Stored coordinates land on the page shifted by 98 on both axes: stored (20, 40) gives (118,
  // 138), and the 200 x 80 stored size is kept.
  const QRect box(118, 138, 200, 80);
  // A pixel counts as ink when its grayscale value is below 128. Any ink outside the rectangle
  // fails the test.
  int inside = 0, outside = 0;
  for (int y = 0; y < page.height(); ++y) {
    const uchar *line = page.constScanLine(y);
    for (int x = 0; x < page.width(); ++x)
      if (line[x] < 128)
        ++(box.contains(x, y) ? inside : outside);
  }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
}

// An empty template file still yields a page instead of an error, and the result is the path that
// was asked for.
TEST(CoverPage, EmptyTemplateGivesOneFinePageWithOnlyTheCornerPixel) {
  std::string fct = covertest::ScratchFile("empty.FCT", "");
  std::string result;
  MakeCoverSheetFax(qvtest::ScratchDir() + "out.QFF", fct, {}, "", result);
  EXPECT_EQ(result, qvtest::ScratchDir() + "out.QFF");
  faximage::TQffFileHeader header;
  ASSERT_EQ(faximage::ReadQffHeader(result, header), 0);
  EXPECT_EQ(header.PageCount, 1);
  faximage::TQffPageHeader pageHeader;
  ASSERT_EQ(faximage::ReadQffPageHeader(result, 1, pageHeader), 0);
  // The page must be flagged as high resolution.
  EXPECT_TRUE(pageHeader.Flags & faximage::pfHighRes);
  fxtest::Decoded d = fxtest::DecodeRows(result, 1);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.rows.size(), size_t(kCoverPageHeight));
  for (size_t y = 0; y < d.rows.size(); ++y) {
    // Each decoded row is 216 bytes, which is 1728 pixels at one bit each.
    ASSERT_EQ(d.rows[y].size(), 216u);
    for (size_t b = 0; b < 216; ++b)
      ASSERT_EQ(d.rows[y][b], y == 2155 && b == 215 ? 0x01 : 0x00) << y << " " << b;
  }
}

TEST(CoverPage, LibtiffDecodesThePageAsDrawn) {
  std::string fct = covertest::ScratchFile("every.FCT", covertest::EveryKindTemplate());
  const std::string message = "Dear Jane,\r\nplease find the figures attached & reply soon.";
  std::string result;
  // An empty output path lets MakeCoverSheetFax pick its own name in the send folder.
  MakeCoverSheetFax("", fct, SomeValues(), message, result);
  faximage::MonoImage expected = DrawCoverSheetPage(fct, SomeValues(), message);
  size_t black = 0;
  for (uint8_t b : expected.Bytes)
    black += size_t(__builtin_popcount(b));
  EXPECT_GT(black, 20000u); // the template really drew

  int errors = 0;
  // Page 1's encoded payload is decoded by libtiff independently of the writer, and every row must
  // match the packed rendering.
  std::vector<fxtest::Row> decoded =
      fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(result), 1), kCoverPageWidth,
                            kCoverPageHeight, errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(decoded.size(), size_t(kCoverPageHeight));
  std::vector<fxtest::Row> rows = Rows(expected);
  for (size_t y = 0; y < rows.size(); ++y)
    ASSERT_EQ(decoded[y], rows[y]) << "line " << y;
}

TEST(CoverPage, PackingMatchesThePixels) {
  // 37 pixels per row need 5 bytes per row, leaving 3 padding bits.
  QImage image(37, 3, QImage::Format_Grayscale8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 37; ++x)
      image.scanLine(y)[x] = uchar((x * 37 + y * 101) % 256);
  faximage::MonoImage mono = PackCoverPage(image);
  ASSERT_EQ(mono.Stride, 5u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 37; ++x)
      EXPECT_EQ(mono.Pixel(uint32_t(x), uint32_t(y)), image.constScanLine(y)[x] < 128) << x;
}

// Name reservation ignores case. Both COV00000.QFF and cov00001.qff count as taken, so the next
// free name is COV00002.QFF.
TEST(CoverPage, NamesAreReservedAndAFailedConversionLeavesNoFile) {
  std::string fct =
      covertest::ScratchFile("label.FCT", StoredBytes({StoredLabel(0, 0, 10, 10, "A")}));
  const std::string send = app::GetSendDir();
  std::filesystem::remove_all(send);
  std::filesystem::create_directories(send);
  std::ofstream(send + "COV00000.QFF") << "x";
  std::ofstream(send + "cov00001.qff") << "x";
  std::string result;
  MakeCoverSheetFax("", fct, {}, "", result);
  EXPECT_EQ(std::filesystem::path(result).filename(), "COV00002.QFF");
  // The first output is removed so the final listing holds only the two placeholders.
  std::filesystem::remove(result);

  // The lambda runs under a 2000-byte file size limit, and its return value becomes rc. Returning
  // 0 means the write failed by throwing.
  int rc = qvtest::RunWithFileSizeLimit(2000, [&] {
    try {
      std::string name;
      MakeCoverSheetFax("", fct, {}, "", name);
      return 1;
    } catch (const std::exception &) {
      return 0;
    }
  });
  EXPECT_EQ(rc, 0);
  // After the failed conversion, no partial COV file may remain beside the placeholders.
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(send))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"COV00000.QFF", "cov00001.qff"}));
}

// A preview picture is stored next to its template. An existing picture is reused under its own
// spelling, even when the template path is asked for in lower case.
TEST(CoverPreview, MonochromeBesideTheTemplate) {
  std::string fct = covertest::ScratchFile("QV0001.FCT", covertest::EveryKindTemplate());
  covertest::ScratchFile("QV0001.BMP", "old picture");
  std::string path = MakeCoverPreview(qvtest::ScratchDir() + "qv0001.fct");
  EXPECT_EQ(path, qvtest::ScratchDir() + "QV0001.BMP");
  EXPECT_FALSE(std::filesystem::exists(qvtest::ScratchDir() + "QV0001.bmp"));
  std::string out;
  // ImageMagick's identify checks width, height and a depth of 1 bit.
  ASSERT_EQ(fxtest::RunProgram({"identify", "-format", "%w %h %z", path}, &out), 0);
  EXPECT_EQ(out, "816 1056 1");

  std::string fresh = MakeCoverPreview(covertest::ScratchFile("new.FCT", ""));
  // When no picture exists yet, the new one takes a lower-case .bmp extension.
  EXPECT_EQ(fresh, qvtest::ScratchDir() + "new.bmp");
}

// A template's picture is made like its companion files: 0666 less the umask.
TEST(CoverPreview, ThePictureFollowsTheUmask) {
  const std::string fct = covertest::ScratchFile("UMASK.FCT", covertest::EveryKindTemplate());
  for (const auto &[mask, want] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}}) {
    // The umask is restored right after the call, before any ASSERT can leave the loop, so later
    // tests keep the original mask.
    const mode_t previous = umask(mask);
    const std::string path = MakeCoverPreview(fct);
    umask(previous);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A umask of 022 gives 0644 and 077 gives 0600, because 0666 minus the masked bits leaves
    // those modes.
    EXPECT_EQ(st.st_mode & 0777, want) << "umask 0" << std::oct << mask;
  }
}

TEST(CoverPreview, SampleValuesUseTheInjectedClock) {
  platform::TFakeTickSource clock;
  const auto when = std::chrono::system_clock::from_time_t(1800000000); // 2027-01-15
  clock.SetWallNow(when);
  // The scoped source installs the fake clock for the rest of this test.
  platform::TScopedTickSource scope(clock);
  TCoverValues v = PreviewSampleValues();
  const QDateTime expected = QDateTime::fromSecsSinceEpoch(1800000000);
  // The date uses the system locale's short date format and the time uses its long time format,
  // both taken from the injected instant.
  EXPECT_EQ(v.Date,
            QLocale::system().toString(expected.date(), QLocale::ShortFormat).toStdString());
  EXPECT_EQ(v.Time, QLocale::system().toString(expected.time(), QLocale::LongFormat).toStdString());
  EXPECT_EQ(v.Recipient, "Recipient Name");
  EXPECT_EQ(v.SenderVoice, "Your voice #");
  EXPECT_TRUE(v.Urgent);
  // Of the flags, only Urgent is set in the sample.
  EXPECT_FALSE(v.ForReview || v.PleaseComment || v.PleaseReply || v.PleaseRecycle);
}

TEST(SymbolFont, MissingWingDingsDrawsTheUnicodeStandIns) {
  struct Row {
    char32_t code;
    char32_t shown;
  } rows[] = {{U'J', 0x263A}, {U'N', 0x2620}, {U'Q', 0x2708},   {U'[', 0x262F},
              {0x7F, 0x25A1}, {0xFC, 0x2714}, {0x20AC, 0x24EA}, {0x4E00, 0x25A1}};
  for (const Row &r : rows)
    EXPECT_EQ(SymbolTextToUnicode(std::u32string(1, r.code)), std::u32string(1, r.shown))
        << std::hex << uint32_t(r.code);

  ASSERT_FALSE(FontFamilyInstalled("WingDings"));
  ASSERT_TRUE(FontFamilyInstalled(kSymbolStandInFamily)) << "fonts-symbola is missing";
  // The family name is matched without regard to case.
  TResolvedText resolved = ResolveSymbolText("wingdings", "[");
  EXPECT_EQ(resolved.Family, kSymbolStandInFamily);
  EXPECT_EQ(resolved.Text, QString(QChar(0x262F)));
  // Text in a family that is not a symbol font passes through unchanged.
  EXPECT_EQ(ResolveSymbolText("Arial", "[").Text, "[");

  // On the page: the symbol object's "[" is the yin yang in Symbola.
  auto symbol = StoredLabel(0, 0, 100, 100, "[", 48);
  symbol.Kind = cokSymbol;
  symbol.FontName = "WingDings";
  QImage page =
      DrawCoverPage(covertest::ScratchFile("sym.FCT", StoredBytes({symbol})), {}, "", 1, 400, 400);
  QImage direct(400, 400, QImage::Format_Grayscale8);
  direct.fill(255);
  {
    // The expected image is drawn directly with TGdiPainter. Stored (0, 0) is placed at (98, 98),
    // the same offset as in the message test.
    QPainter painter(&direct);
    TGdiPainter gdi(painter);
    gdi.SetFont(kSymbolStandInFamily, FontPixelSize(48), false, false, false);
    gdi.TextOut(98, 98, QString(QChar(0x262F)));
  }
  EXPECT_EQ(page, direct);
  int black = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      black += page.constScanLine(y)[x] < 128;
  // Requiring over 300 dark pixels ensures the equality above is not just two blank pages.
  EXPECT_GT(black, 300);
}

} // namespace

namespace {

// The black pixels' bounding box and count of one drawing on a 40 x 40 page.
struct TInk {
  // The union of 1 x 1 rectangles, one per dark pixel. It stays an empty QRect when nothing is
  // drawn.
  QRect box;
  int count = 0;
};

// Draws on a white 40 x 40 grayscale page, then counts pixels below 128. The painter goes out of
// scope before the pixels are read, which ends the painting first.
TInk Ink(const std::function<void(coverdesign::TGdiPainter &)> &draw) {
  QImage image(40, 40, QImage::Format_Grayscale8);
  image.fill(255);
  {
    QPainter painter(&image);
    coverdesign::TGdiPainter gdi(painter);
    draw(gdi);
  }
  TInk ink;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (image.constScanLine(y)[x] < 128) {
        ink.box |= QRect(x, y, 1, 1);
        ++ink.count;
      }
  return ink;
}

// Every box excludes its right and bottom edge, so (5, 5, 15, 12) inks x 5..14 and y 5..11.
TEST(GdiPainter, RightAndBottomEdgesAndEndPointsAreLeftOut) {
  using G = coverdesign::TGdiPainter;
  struct Row {
    const char *name;
    std::function<void(G &)> draw;
    QRect box;
    int count;
  } rows[] = {
      {"rectangle",
       [](G &g) {
         g.SetPen(1);
         g.SetBrush(cbClear);
         g.Rectangle(5, 5, 15, 12);
       },
       QRect(QPoint(5, 5), QPoint(14, 11)), 2 * 10 + 2 * 5},
      {"pen 0 draws 1 pixel",
       [](G &g) {
         g.SetPen(0);
         g.SetBrush(cbClear);
         g.Rectangle(5, 5, 15, 12);
       },
       QRect(QPoint(5, 5), QPoint(14, 11)), 30},
      {"black fill",
       [](G &g) {
         g.SetPen(1);
         g.SetBrush(cbSolidBlack);
         g.Rectangle(5, 5, 15, 12);
       },
       QRect(QPoint(5, 5), QPoint(14, 11)), 70},
      {"white fill hides nothing outside",
       [](G &g) {
         g.SetBrush(cbSolidWhite);
         g.Ellipse(5, 5, 15, 12);
       },
       QRect(QPoint(5, 5), QPoint(14, 11)), -1},
      {"rounded rectangle",
       [](G &g) {
         g.SetBrush(cbClear);
         g.RoundRect(5, 5, 25, 25, 8, 8);
       },
       QRect(QPoint(5, 5), QPoint(24, 24)), -1},
      {"horizontal line", [](G &g) { g.Line(5, 20, 15, 20); }, QRect(QPoint(5, 20), QPoint(14, 20)),
       10},
      {"vertical line", [](G &g) { g.Line(5, 20, 5, 10); }, QRect(QPoint(5, 11), QPoint(5, 20)),
       10},
      {"diagonal line", [](G &g) { g.Line(0, 0, 10, 10); }, QRect(QPoint(0, 0), QPoint(9, 9)), 10},
      {"empty box",
       [](G &g) {
         g.SetBrush(cbSolidBlack);
         g.Rectangle(5, 5, 5, 20);
       },
       QRect(), 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TInk ink = Ink(row.draw);
    EXPECT_EQ(ink.box, row.box);
    // A negative count skips the pixel-count check.
    if (row.count >= 0) {
      EXPECT_EQ(ink.count, row.count);
    }
  }

  // Text hangs from its top-left corner: the ascent lies below y.
  QFont font = coverdesign::CoverQFont("Arial", 27, false, false, false);
  TInk text = Ink([](G &g) {
    g.SetFont("Arial", 27, false, false, false);
    g.TextOut(2, 3, "H");
  });
  QFontMetrics metrics(font);
  // The glyph's bottom row is one above 3 + ascent, which puts the baseline at y plus the ascent.
  EXPECT_EQ(text.box.bottom(), 3 + metrics.ascent() - 1);
  EXPECT_GE(text.box.top(), 3);
  EXPECT_GE(text.box.left(), 2);
}

} // namespace
