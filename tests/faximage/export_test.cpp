// PCX, DCX and BMP exports read by peers, their sizes, names, row coding and
// refusals.
#include "faximage/fax_converter_component.h"
#include "faximage/fax_errors.h"
#include "faximage/unpack_export.h"
#include "tests/faximage/support/reader_support.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace faximage;
using fxtest::Row;

namespace {

// Builds a one-page QFF with lines rows, three of every seven random and the rest blank, all ink
// kept before byte 150 (pixel 1200), with no left margin; seed 9 gives the same page on every
// call.
std::string MakePage(const std::string &name, uint32_t lines, bool fine) {
  std::mt19937 rng(9);
  fxtest::Page page;
  page.fine = fine;
  for (uint32_t i = 0; i < lines; ++i) {
    Row r = i % 7 < 3 ? fxtest::RandomRow(rng, 216, 30) : Row(216, 0);
    for (size_t b = 150; b < r.size(); ++b)
      r[b] = 0; // keep the used width below the full line
    page.rows.push_back(r);
  }
  std::string path = fxtest::Scratch(name);
  EXPECT_EQ(fxtest::ConvertPages({page}, path, [](TFaxConverterData &c) { c.LeftMargin = 0; }), 0);
  return path;
}

// A new unpacker with ufYield cleared, as every test here uses.
UnpackerPtr Unpacker() {
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield);
  return u;
}

// Runs ImageMagick's compare with the AE metric, which prints the count of differing pixels, so
// "0" means the images match pixel for pixel.
std::string Compare(const std::string &a, const std::string &b) {
  std::string out;
  fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", a, b, "null:"}, &out);
  return out;
}

} // namespace

TEST(Export, PeersReadOurFiles) {
  std::string qff = MakePage("peer.QFF", 300, false);
  auto u = Unpacker();
  ASSERT_EQ(UnpackPageToMemory(*u, qff, 1, false), 0);
  // 300 normal-resolution lines become 600 rows because this unpacker keeps its default height
  // doubling.
  ASSERT_EQ(u->Rows, 600u) << "normal page doubled";
  std::vector<Row> rows;
  for (uint32_t r = 0; r < u->Rows; ++r)
    rows.emplace_back(u->RasterPtr + r * u->RasterWidth, u->RasterPtr + (r + 1) * u->RasterWidth);
  uint32_t width = u->RasterWidth * 8;
  ReleaseUnpackerRaster(*u);
  std::string pbm = fxtest::Scratch("page.pbm"), negative = fxtest::Scratch("negative.pbm");
  fxtest::WritePbm(pbm, rows, width);
  // The negated copy is what ImageMagick must see when it reads the PCX and DCX below.
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-negate", negative}), 0);

  // An empty name writes next to the input with the format's extension, giving peer.BMP and
  // peer.PCX; the DCX gets its extension added to the given base name.
  ASSERT_EQ(UnpackToBmp(*u, qff, "", 1), 0);
  ASSERT_EQ(UnpackToPcx(*u, qff, "", 1), 0);
  ASSERT_EQ(UnpackToDcx(*u, qff, fxtest::Scratch("peer"), 1), 0);
  std::string bmp = fxtest::Scratch("peer.BMP"), pcx = fxtest::Scratch("peer.PCX"),
              dcx = fxtest::Scratch("peer.DCX");
  EXPECT_EQ(Compare(pbm, bmp), "0");

  auto dcxBytes = fxtest::ReadBytes(dcx);
  // A one-page DCX is a 4100-byte header (a 4-byte value and 1024 four-byte offsets) followed by
  // the page, so everything after byte 4100 must equal the standalone PCX.
  ASSERT_GT(dcxBytes.size(), 4100u);
  std::string inner = fxtest::Scratch("inner.PCX");
  fxtest::WriteBytes(inner, std::vector<uint8_t>(dcxBytes.begin() + 4100, dcxBytes.end()));
  EXPECT_EQ(fxtest::ReadBytes(inner), fxtest::ReadBytes(pcx));
  std::string ppm = fxtest::Scratch("pcx.ppm");
  // netpbm's pcxtoppm is checked against the source itself, while ImageMagick below is checked
  // against the negative.
  ASSERT_EQ(fxtest::RunProgram({"pcxtoppm", pcx}, nullptr, ppm), 0);
  EXPECT_EQ(Compare(pbm, ppm), "0");
  // ImageMagick 6 reads 1-bit PCX with black = 1: the exact negative.
  EXPECT_EQ(Compare(negative, pcx), "0");
  EXPECT_EQ(Compare(negative, dcx), "0");

  // Layouts.
  auto pcxBytes = fxtest::ReadBytes(pcx);
  // Bytes 0 to 3 of the PCX header: manufacturer 10, version, run-length encoding 1 and 1 bit per
  // pixel.
  EXPECT_EQ(std::vector<uint8_t>(pcxBytes.begin(), pcxBytes.begin() + 4),
            (std::vector<uint8_t>{10, 2, 1, 1}));
  // Bytes per line at 66 must be the raster width in bytes, and byte 65 must give a single plane.
  EXPECT_EQ(pcxBytes[66] | pcxBytes[67] << 8, int(width / 8));
  EXPECT_EQ(pcxBytes[65], 1);
  EXPECT_EQ(dcxBytes[0] | dcxBytes[1] << 8 | dcxBytes[2] << 16 | uint32_t(dcxBytes[3]) << 24,
            dcxMagic);
  // The first table entry points just past the 4100-byte header, and the zero entries after it end
  // the table at one page.
  EXPECT_EQ(dcxBytes[4] | dcxBytes[5] << 8, 4100);
  EXPECT_TRUE(
      std::all_of(dcxBytes.begin() + 8, dcxBytes.begin() + 4100, [](uint8_t b) { return b == 0; }));
  auto bmpBytes = fxtest::ReadBytes(bmp);
  // BMP rows are padded to a multiple of four bytes; 62 is the 14-byte file header, the 40-byte
  // info header and two 4-byte palette entries.
  uint32_t rowSize = (width / 8 + 3) & ~3u;
  EXPECT_EQ(bmpBytes.size(), rowSize * 600 + 62);
}

TEST(Export, FullWidthBmpSize) {
  Row full(216, 0);
  // Value 1 sets the last bit of the last byte, pixel 1727, so the used width is the full line.
  full[215] = 1;
  std::string qff = fxtest::Scratch("FAX00001.QFF");
  ASSERT_EQ(fxtest::ConvertPages({{{full, full, full}, true}}, qff,
                                 [](TFaxConverterData &c) { c.LeftMargin = 0; }),
            0);
  auto u = Unpacker();
  ASSERT_EQ(UnpackToBmp(*u, qff, fxtest::Scratch("FAX00001"), 1), 0);
  // A fine page is not doubled, so there are three rows, and 216 bytes is already a multiple of
  // four: 216 × 3 + 62 bytes.
  EXPECT_EQ(fxtest::ReadBytes(fxtest::Scratch("FAX00001.BMP")).size(), 216u * 3 + 62);
  ASSERT_EQ(UnpackToPcx(*u, qff, fxtest::Scratch("FAX00001"), 1), 0);
  auto pcx = fxtest::ReadBytes(fxtest::Scratch("FAX00001.PCX"));
  // Xmax is inclusive, so 1728 pixels store 1727.
  EXPECT_EQ(pcx[8] | pcx[9] << 8, 1727);
  EXPECT_EQ(pcx[66] | pcx[67] << 8, 216);
}

TEST(Export, FileNames) {
  // An empty name takes the input's path and swaps its extension; a bare name gets the extension
  // added; a name with its own extension is kept as given; a dot in a directory name is not taken
  // as an extension.
  struct {
    const char *name, *input, *ext, *expect;
  } cases[] = {{"", "rx/FAX00001.QFF", "PCX", "rx/FAX00001.PCX"},
               {"FAX00001", "rx/X.QFF", "PCX", "FAX00001.PCX"},
               {"page.bmp", "rx/X.QFF", "BMP", "page.bmp"},
               {"dir.d/page", "rx/X.QFF", "DCX", "dir.d/page.DCX"}};
  for (auto c : cases)
    EXPECT_EQ(ExportFileName(c.name, c.input, c.ext), c.expect);
}

TEST(Export, PcxRowCoding) {
  auto u = Unpacker();
  // The coded rows come out inverted (0x0F becomes 0xF0) and run-length coded: 216 equal bytes
  // become runs of 63, 63, 63 and 27 (count bytes 0xFF and 0xDB); a lone byte of 0xC0 or above
  // needs a count byte 0xC1 before it; lower bytes stand alone; two equal bytes become a run of 2
  // (0xC2).
  struct Case {
    std::vector<uint8_t> row, coded;
  } cases[] = {
      {std::vector<uint8_t>(216, 0x0F), {0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xDB, 0xF0}},
      {{0x00, 0xFF}, {0xC1, 0xFF, 0x00}},
      {{0xFF, 0x00}, {0x00, 0xC1, 0xFF}},
      {{0x80, 0x81}, {0x7F, 0x7E}},
      {{0x20, 0x20}, {0xC2, 0xDF}},
  };
  for (const Case &c : cases) {
    // EncodePcxRow takes the row length from RasterWidth, so it is set for each case.
    u->RasterWidth = uint32_t(c.row.size());
    // Twice the row size covers the worst case, where every byte needs its own count byte.
    std::vector<uint8_t> out(2 * c.row.size());
    int len = 0;
    EncodePcxRow(*u, c.row.data(), out.data(), len);
    out.resize(size_t(len));
    EXPECT_EQ(out, c.coded);
  }
}

TEST(Export, TallBmpRefusedBeforeAnyFile) {
  fxtest::Page page;
  // 16384 blank rows, with one black pixel on the first.
  page.rows.assign(16384, Row(216, 0));
  page.rows[0][0] = 0x80;
  std::string qff = fxtest::Scratch("tall.QFF");
  ASSERT_EQ(fxtest::ConvertPages({page}, qff), 0);
  auto u = Unpacker();
  // The refusal comes before any output file is created, and it leaves the raster released.
  EXPECT_EQ(UnpackToBmp(*u, qff, "", 1), ecBmpTooTall);
  EXPECT_FALSE(fxtest::Exists(fxtest::Scratch("tall.BMP")));
  EXPECT_EQ(u->RasterPtr, nullptr);
  // A missing input also fails before any BMP is written.
  EXPECT_EQ(UnpackToBmp(*u, fxtest::Scratch("nothing.QFF"), "", 1), ecFileNotFound);
  EXPECT_FALSE(fxtest::Exists(fxtest::Scratch("nothing.BMP")));
}

// An export holds the whole page, not only its inked part (the page's ink stops
// at byte 150), and states the page's density, so the converter with its
// defaults (as qfftool convert runs it) gives the same page back: width, lines,
// resolution and every line. ImageMagick reads the density written.
TEST(Export, ConvertedBackGivesTheSamePage) {
  struct Case {
    const char *ext;
    TFaxInputDocumentType type;
    bool fine;
  } cases[] = {{"BMP", idBmp, false}, {"BMP", idBmp, true},  {"PCX", idPcx, false},
               {"PCX", idPcx, true},  {"DCX", idDcx, false}, {"DCX", idDcx, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.fine ? " fine" : " standard"));
    // MakePage rewrites page.QFF on each pass, so every format and resolution starts from a fresh
    // source.
    std::string qff = MakePage("page.QFF", 120, c.fine);
    std::string exported = fxtest::Scratch(std::string("page.") + c.ext);
    auto u = Unpacker();
    // Without ufDoubleHeight the export keeps the source's 120 rows.
    ClearUnpackerFlags(*u, ufDoubleHeight); // as the viewer exports: no scaling
    int rc = c.type == idBmp   ? UnpackToBmp(*u, qff, exported, 1)
             : c.type == idPcx ? UnpackToPcx(*u, qff, exported, 1)
                               : UnpackToDcx(*u, qff, exported, 1);
    ASSERT_EQ(rc, 0);

    std::string said;
    ASSERT_EQ(
        fxtest::RunProgram({"identify-im6.q16", "-format", "%w %h %x %y %U\n", exported}, &said),
        0);
    std::istringstream in(said);
    uint32_t width = 0, height = 0;
    double across = 0, down = 0;
    std::string units;
    in >> width >> height >> across >> down >> units;
    // identify reports density either per centimetre or per inch; per-centimetre values are scaled
    // by 2.54 so both compare in dots per inch.
    if (units == "PixelsPerCentimeter") {
      across *= 2.54;
      down *= 2.54;
    } else {
      EXPECT_EQ(units, "PixelsPerInch");
    }
    EXPECT_EQ(width, 1728u);
    EXPECT_EQ(height, 120u);
    // 204 across, and 196 down for fine or 98 for standard, each within half a dot.
    EXPECT_NEAR(across, 204, 0.5);
    EXPECT_NEAR(down, c.fine ? 196 : 98, 0.5);

    TQfxFaxConverter converter;
    converter.SetInputDocumentType(c.type);
    // Default options with yield cleared, just as the unpackers here clear ufYield.
    converter.SetOptions(coDefault & ~coYield);
    converter.SetDocumentFile(exported);
    std::string back = fxtest::Scratch("back.QFF");
    converter.SetOutFileName(back);
    ASSERT_NO_THROW(converter.ConvertToFile());
    TQffPageHeader was, is;
    ASSERT_EQ(ReadQffPageHeader(qff, 1, was), 0);
    ASSERT_EQ(ReadQffPageHeader(back, 1, is), 0);
    // Only the high-resolution and wide flags must match between the two files.
    EXPECT_EQ(is.Flags & (pfHighRes | pfWide), was.Flags & (pfHighRes | pfWide));
    // Decoding every page of both files must give one page with the same rows.
    auto original = fxtest::DecodeAllPages(qff), again = fxtest::DecodeAllPages(back);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].size(), original.at(0).size());
    EXPECT_TRUE(again[0] == original[0]);
  }
}
