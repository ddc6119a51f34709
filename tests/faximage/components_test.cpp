// The converter and unpacker components: property rules, every document kind,
// handler exceptions, re-entry, abort and exports.
#include "faximage/fax_converter_component.h"
#include "faximage/fax_errors.h"
#include "faximage/fax_unpacker_component.h"
#include "faximage/image_file.h"
#include "runtime/errors.h"
#include "tests/faximage/support/reader_support.h"

#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Row;

namespace {

// The code an operation raises; 0 when it raises nothing.
template <typename F> int CodeOf(F &&f) {
  // Any exception derived from std::exception becomes its code through runtime::ErrorCodeOf;
  // anything else propagates out and fails the test.
  try {
    f();
    return 0;
  } catch (const std::exception &e) {
    return runtime::ErrorCodeOf(e);
  }
}

// Flattens fxtest::TestImage rows into one MonoImage, taking the stride from the first row's byte
// length and appending rows top to bottom, so every row is taken to have that length.
MonoImage Image(uint32_t width, uint32_t height, int seed) {
  auto rows = fxtest::TestImage(width, height, seed);
  MonoImage m;
  m.Width = width;
  m.Height = height;
  m.Stride = uint32_t(rows[0].size());
  for (const Row &r : rows)
    m.Bytes.insert(m.Bytes.end(), r.begin(), r.end());
  return m;
}

} // namespace

TEST(FaxConverterComponent, PropertyRules) {
  TQfxFaxConverter c;
  EXPECT_EQ(c.Options(), coDoubleWidth | coCenterImage | coYield);
  EXPECT_EQ(c.LeftMargin(), 50u);
  EXPECT_EQ(c.LinesPerPage(), 60u);
  EXPECT_EQ(c.TabStop(), 4u);
  EXPECT_EQ(c.FontFile(), "QFFAX.FNT");
  EXPECT_EQ(c.InputDocumentType(), idNone);
  // Setting coYieldOften alone reads back with coYield added as well.
  c.SetOptions(coYieldOften);
  EXPECT_EQ(c.Options(), coYield | coYieldOften);
  // With no output name set yet, the document name supplies one by swapping its extension for
  // .QFF.
  c.SetDocumentFile("/docs/LETTER.TXT");
  EXPECT_EQ(c.OutFileName(), "/docs/LETTER.QFF");
  c.SetOutFileName("other.QFF");
  c.SetDocumentFile("/docs/LETTER.TXT"); // unchanged: the output name stays
  EXPECT_EQ(c.OutFileName(), "other.QFF");
  // An empty document name does not clear or rewrite an output name that is already set.
  c.SetDocumentFile("");
  EXPECT_EQ(c.OutFileName(), "other.QFF");
}

TEST(FaxUnpackerComponent, PropertyRules) {
  TQfxFaxUnpacker u;
  EXPECT_EQ(u.Options(), uoYield);
  EXPECT_EQ(u.AutoScaleMode(), asDoubleHeight);
  // The unpacker's output name is the input name with its extension dropped, and the lowercase
  // case shows the extension is dropped whatever its case.
  u.SetInFileName("/in/FAX00001.QFF");
  EXPECT_EQ(u.OutFileName(), "/in/FAX00001");
  u.SetInFileName("/in/fax00001.qff"); // another file on Linux
  EXPECT_EQ(u.OutFileName(), "/in/fax00001");
  u.SetHorizDiv(3);
  // A divisor of 0 is ignored, and the earlier 3 stays.
  u.SetHorizDiv(0);
  EXPECT_EQ(u.HorizDiv(), 3u);
  u.SetInFileName(fxtest::Scratch("missing.QFF"));
  // Both getters open the file when they are called, so a missing file raises ecFileNotFound here
  // rather than at SetInFileName.
  EXPECT_EQ(CodeOf([&] { u.NumPages(); }), ecFileNotFound);
  EXPECT_EQ(CodeOf([&] { u.FaxResolution(); }), ecFileNotFound);
}

TEST(FaxConverterComponent, ConvertsEveryKindOfDocument) {
  std::string d = fxtest::Scratch("");
  std::string text;
  // 61 lines against the default of 60 lines per page give the two pages expected for idText.
  for (int i = 1; i <= 61; ++i)
    text += "line " + std::to_string(i) + "\n";
  fxtest::WriteText(d + "letter.txt", text);
  auto rows = fxtest::TestImage(200, 50, 1);
  fxtest::WritePbm(d + "img.pbm", rows, 200);
  // Builds the TIFF, PCX and BMP inputs from the same PBM with ImageMagick and netpbm tools; if
  // any command fails, the test stops.
  ASSERT_EQ(fxtest::Shell("cd " + d +
                          " && convert-im6.q16 img.pbm -compress none img.tif"
                          " && ppmtopcx img.pbm > img.pcx 2>/dev/null"
                          " && convert-im6.q16 img.pbm -type bilevel BMP3:img.bmp"),
            0);
  struct Case {
    TFaxInputDocumentType type;
    const char *file;
    uint32_t pages;
  } cases[] = {{idText, "letter.txt", 2},
               {idTiff, "img.tif", 1},
               {idPcx, "img.pcx", 1},
               {idBmp, "img.bmp", 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    TQfxFaxConverter c;
    // With no options and no left margin, the bitmap is coded at the page origin without the
    // default double width and centering, so each decoded pixel can be compared with its source
    // row.
    c.SetOptions(0);
    c.SetLeftMargin(0);
    c.SetInputDocumentType(k.type);
    c.SetDocumentFile(d + k.file);
    ASSERT_EQ(CodeOf([&] { c.ConvertToFile(); }), 0);
    TQfxFaxUnpacker u;
    u.SetInFileName(c.OutFileName());
    EXPECT_EQ(u.NumPages(), k.pages);
    // Text pages are drawn with the font, so only the bitmap kinds are compared pixel by pixel,
    // with asNone so that the 50 rows come back as 50.
    if (k.type != idText) {
      u.SetAutoScaleMode(asNone);
      MonoImage page = u.UnpackPage(1);
      ASSERT_EQ(page.Height, 50u);
      for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 200; ++x)
          ASSERT_EQ(page.Pixel(x, y), bool((rows[y][x / 8] >> (7 - x % 8)) & 1)) << x << "," << y;
    }
  }
}

TEST(FaxConverterComponent, BitmapConversionKeepsTheDocumentType) {
  MonoImage image = Image(1728, 300, 3);
  std::string out = fxtest::Scratch("cover.QFF");
  TQfxFaxConverter c;
  c.SetInputDocumentType(idText);
  c.SetOptions(coYield);
  c.SetResolution(frHigh);
  c.SetLeftMargin(0);
  c.SetOutFileName(out);
  c.ConvertBitmapToQFF(image);
  EXPECT_EQ(c.InputDocumentType(), idText);
  TQfxFaxUnpacker u;
  u.SetInFileName(out);
  EXPECT_EQ(u.FaxResolution(), frHigh);
  EXPECT_EQ(u.FaxWidth(), fwNormal);
  u.SetAutoScaleMode(asNone);
  MonoImage page = u.UnpackPage(1);
  EXPECT_EQ(page.Height, 300u);
  // A 1728-pixel width is 216 bytes per row with no padding, so the unpacked bytes match the
  // source exactly.
  EXPECT_EQ(page.Bytes, image.Bytes);

  // Aborted from OnStatus: -8003, no file, the type restored.
  std::remove(out.c_str());
  int reports = 0;
  c.OnStatus = [&](TQfxCustomFaxConverter &, bool, bool, uint32_t, uint32_t, uint64_t, uint64_t,
                   bool &abort) { abort = ++reports == 10; };
  EXPECT_EQ(CodeOf([&] { c.ConvertBitmapToQFF(image); }), ecUserAbort);
  EXPECT_EQ(c.InputDocumentType(), idText);
  EXPECT_FALSE(fxtest::Exists(out));
  // Refused before converting: the type is restored all the same.
  c.OnStatus = nullptr;
  // With the handler cleared, the empty image is what gets refused, not an abort.
  EXPECT_EQ(CodeOf([&] { c.ConvertBitmapToQFF(MonoImage{}); }), ecBadArgument);
  EXPECT_EQ(c.InputDocumentType(), idText);
  EXPECT_FALSE(fxtest::Exists(out));
}

TEST(FaxConverterComponent, HandlerExceptionsAndReentry) {
  std::string out = fxtest::Scratch("user.QFF");
  TQfxFaxConverter c;
  c.SetInputDocumentType(idUser);
  c.SetDocumentFile(fxtest::Scratch("anything.usr"));
  int lines = 0;
  c.OnReadUserLine = [&](TQfxCustomFaxConverter &, uint8_t *data, int &len, bool &endOfPage,
                         bool &) {
    // The fifth line raises a library error from inside the handler; it reaches the caller as its
    // code, with no output file left and the component no longer busy.
    if (++lines == 5)
      throw runtime::EQFXException(ecUnsupportedFormat);
    // Each line is 216 bytes, one 1728-pixel row, with only its first byte set.
    data[0] = 0xFF;
    len = 216;
    endOfPage = false;
  };
  EXPECT_EQ(CodeOf([&] { c.ConvertToFile(); }), ecUnsupportedFormat);
  EXPECT_FALSE(fxtest::Exists(c.OutFileName()));
  EXPECT_FALSE(c.Busy());

  // A second operation started from OnStatus is refused; the first goes on.
  c.OnReadUserLine = [&](TQfxCustomFaxConverter &, uint8_t *, int &len, bool &endOfPage,
                         bool &morePages) {
    len = 216;
    // lines is reset to 0 before the run, so twenty lines are given and the twenty-first call ends
    // the page; morePages false makes it the only page.
    endOfPage = ++lines > 20;
    morePages = false;
  };
  int inner = 1;
  c.OnStatus = [&](TQfxCustomFaxConverter &self, bool starting, bool, uint32_t, uint32_t, uint64_t,
                   uint64_t, bool &) {
    if (starting) {
      EXPECT_TRUE(self.Busy());
      // Starting a bitmap conversion while the converter is busy is refused with ecBadArgument,
      // and the outer conversion still finishes.
      inner = CodeOf([&] { self.ConvertBitmapToQFF(Image(64, 8, 1)); });
    }
  };
  lines = 0;
  EXPECT_EQ(CodeOf([&] { c.ConvertToFile(); }), 0);
  EXPECT_EQ(inner, ecBadArgument);
  // The refused inner call leaves the document type as the outer conversion set it.
  EXPECT_EQ(c.InputDocumentType(), idUser);
  TQfxFaxUnpacker u;
  u.SetInFileName(c.OutFileName());
  EXPECT_EQ(u.NumPages(), 1u);

  // An exception from OnStatus arrives as its code too.
  c.OnStatus = [](TQfxCustomFaxConverter &, bool, bool, uint32_t, uint32_t, uint64_t, uint64_t,
                  bool &) { throw runtime::EQFXException(ecDiskFull); };
  // The handler throws at the first report, so the conversion stops with ecDiskFull.
  EXPECT_EQ(CodeOf([&] { c.ConvertToFile(); }), ecDiskFull);
}

TEST(FaxUnpackerComponent, AbortReachesTheRunningEngine) {
  std::vector<fxtest::Page> pages(1);
  // 3000 rows of 1728 pixels, cycling through seven test patterns, make one long page that the
  // abort can cut short.
  for (int i = 0; i < 3000; ++i)
    pages[0].rows.push_back(fxtest::TestImage(1728, 1, i % 7)[0]);
  std::string qff = fxtest::Scratch("long.QFF");
  ASSERT_EQ(fxtest::ConvertPages(pages, qff), 0);
  TQfxFaxUnpacker u;
  u.SetInFileName(qff);
  u.SetAutoScaleMode(asNone);
  // A run without a handler gives the full height to compare the aborted run against.
  EXPECT_EQ(u.UnpackPage(1).Height, 3000u);
  u.OnStatus = [](TQfxCustomFaxUnpacker &self, const std::string &, uint32_t, uint64_t, uint64_t) {
    // Setting uoAbort from the status handler stops the unpack that is already running; it returns
    // the rows decoded so far instead of raising.
    self.SetOptions(self.Options() | uoAbort);
  };
  MonoImage cut = u.UnpackPage(1);
  EXPECT_LT(cut.Height, 3000u);
  // A throwing handler stops it as well, and its code is raised.
  u.SetOptions(uoYield);
  u.OnStatus = [](TQfxCustomFaxUnpacker &, const std::string &, uint32_t, uint64_t, uint64_t) {
    throw runtime::EQFXException(ecUserAbort);
  };
  // UnpackPage raises the thrown code, and Busy is cleared afterwards.
  EXPECT_EQ(CodeOf([&] { u.UnpackPage(1); }), ecUserAbort);
  EXPECT_FALSE(u.Busy());
}

TEST(FaxUnpackerComponent, ExportsWriteTheOutputFile) {
  std::vector<fxtest::Page> pages(2);
  pages[0].rows = fxtest::TestImage(1728, 40, 1);
  pages[1].rows = fxtest::TestImage(1728, 60, 2);
  std::string qff = fxtest::Scratch("FAX00002.QFF");
  ASSERT_EQ(fxtest::ConvertPages(pages, qff), 0);
  TQfxFaxUnpacker u;
  u.SetInFileName(qff);
  u.SetOutFileName(fxtest::Scratch("p2.bmp"));
  u.ExportPageAsBMP(2);
  u.SetOutFileName(fxtest::Scratch("p2.pcx"));
  u.ExportPageAsPCX(2);
  u.SetOutFileName(fxtest::Scratch("p2.dcx"));
  u.ExportPageAsDCX(2);
  for (const char *name : {"p2.bmp", "p2.pcx", "p2.dcx"})
    EXPECT_GT(fxtest::ReadBytes(fxtest::Scratch(name)).size(), 128u) << name;
  // The file holds two pages, so page 3 is refused with ecNotQffFile.
  EXPECT_EQ(CodeOf([&] { u.ExportPageAsBMP(3); }), ecNotQffFile);
}
