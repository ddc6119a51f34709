// The TIFF reader against libtiff's decode: hand-made, PackBits, centred and
// bad files, multi-page files, thumbnails and masks.
#include "faximage/fax_errors.h"
#include "faximage/tiff_reader.h"
#include "tests/faximage/support/reader_support.h"
#include "tests/faximage/support/tiff_builder.h"

#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Row;
using fxtest::TiffBuilder;

namespace {

int ConvertTiff(const std::string &in, const std::string &out, uint32_t options = 0) {
  ConverterPtr cvt;
  NewTiffConverter(cvt);
  ClearConverterOptions(*cvt, coDefault);
  SetConverterOptions(*cvt, options);
  SetConverterMargins(*cvt, 0, 0);
  int rc = ConvertToQff(*cvt, in, out);
  FreeTiffConverter(cvt);
  return rc;
}

std::vector<Row> PageOf(const std::string &tiffBytesPath) {
  std::string out = fxtest::Scratch("tiff.QFF");
  EXPECT_EQ(ConvertTiff(tiffBytesPath, out), 0);
  auto pages = fxtest::DecodeAllPages(out);
  EXPECT_EQ(pages.size(), 1u);
  return pages.empty() ? std::vector<Row>{} : pages[0];
}

std::vector<Row> PageOfBytes(const std::vector<uint8_t> &tiff) {
  std::string path = fxtest::Scratch("hand.tif");
  fxtest::WriteBytes(path, tiff);
  return PageOf(path);
}

// Rows of width pixels as they should appear on a 1728 line from offset 0.
std::vector<Row> OnLine(const std::vector<Row> &rows, uint32_t width, uint32_t offset = 0) {
  std::vector<Row> out;
  for (const Row &r : rows)
    out.push_back(fxtest::Placed(r, width, offset, 216));
  return out;
}

std::vector<uint8_t> OneStrip(uint32_t width, const std::vector<Row> &stored, uint16_t photometric,
                              bool intel = true) {
  // The IFD has 7 entries, so data starts at 8 + 2 + 84 + 4 = 98.
  TiffBuilder b(intel);
  b.Add(256, 3, 1, width);
  b.Add(257, 3, 1, uint32_t(stored.size()));
  b.Add(258, 3, 1, 1);
  b.Add(259, 3, 1, 1);
  b.Add(262, 3, 1, photometric);
  b.Add(278, 3, 1, uint32_t(stored.size()));
  b.Add(273, 4, 1, 98);
  for (const Row &r : stored)
    b.Append(r);
  return b.Bytes();
}

Row Inverted(Row r) {
  for (auto &b : r)
    b = uint8_t(~b);
  return r;
}

} // namespace

TEST(TiffReader, PeerFilesMatchLibtiffsDecode) {
  std::string src = fxtest::Scratch("src.pbm");
  auto rows = fxtest::TestImage(1728, 2200, 3);
  fxtest::WritePbm(src, rows, 1728);
  std::string d = fxtest::Scratch("");
  ASSERT_EQ(fxtest::Shell("cd " + d +
                          " && convert-im6.q16 src.pbm -compress none -define "
                          "tiff:rows-per-strip=2200 im.tif"
                          " && tiffcp -B im.tif mm.tif && tiffcp -c packbits im.tif pb.tif"
                          " && tiffcp -r 16 im.tif r16.tif && tiffcp -B -c packbits -r 7 im.tif "
                          "mmpb.tif && pnmtotiff -msb2lsb src.pbm > white0.tif 2>/dev/null"),
            0);
  std::vector<Row> ii;
  for (const char *name : {"im.tif", "mm.tif", "pb.tif", "r16.tif", "mmpb.tif", "white0.tif"}) {
    SCOPED_TRACE(name);
    auto libtiff = fxtest::ReadPbm(d + name); // through libtiff's tifftopnm
    ASSERT_EQ(libtiff.size(), 2200u);
    auto page = PageOf(d + name);
    ASSERT_EQ(page.size(), 2200u);
    EXPECT_TRUE(page == OnLine(libtiff, 1728));
    if (ii.empty())
      ii = page;
    EXPECT_TRUE(page == ii); // byte order, compression and strips change nothing
  }
}

TEST(TiffReader, HandMadeFiles) {
  Row a = {0xF0, 0x0F, 0x81}, b = {0x00, 0xFF, 0x55};
  std::vector<Row> image = {a, b, a, b, b};
  auto expected = OnLine(image, 24);
  // Photometric 1 with inverted data is the same page as Photometric 0.
  std::vector<Row> inverted;
  for (const Row &r : image)
    inverted.push_back(Inverted(r));
  EXPECT_TRUE(PageOfBytes(OneStrip(24, image, 0)) == expected);
  EXPECT_TRUE(PageOfBytes(OneStrip(24, inverted, 1)) == expected);
  EXPECT_TRUE(PageOfBytes(OneStrip(24, inverted, 1, false)) == expected);

  // Strip tables of SHORT entries, out of line (3 strips of 2 rows) and inside
  // the value field (2 strips of 3 rows); strips stored last first, so the
  // offsets really are followed. Six entries put the data at 86.
  auto rowsOf = [&](uint32_t first, uint32_t last) {
    std::vector<uint8_t> bytes;
    for (uint32_t r = first; r < last; ++r)
      bytes.insert(bytes.end(), image[r].begin(), image[r].end());
    return bytes;
  };
  auto shortStrips = [&](uint32_t perStrip, uint32_t offsetsValue, uint32_t countsValue,
                         uint32_t strips) {
    TiffBuilder t;
    t.Add(256, 3, 1, 24);
    t.Add(257, 3, 1, 5);
    t.Add(262, 3, 1, 0);
    t.Add(278, 3, 1, perStrip);
    t.Add(273, 3, strips, offsetsValue);
    t.Add(279, 3, strips, countsValue);
    return t;
  };
  TiffBuilder three = shortStrips(2, 86, 92, 3);
  for (uint16_t start : {107, 101, 98})
    three.Append16(start);
  for (uint16_t count : {6, 6, 3})
    three.Append16(count);
  three.Append(rowsOf(4, 5));
  three.Append(rowsOf(2, 4));
  three.Append(rowsOf(0, 2));
  EXPECT_TRUE(PageOfBytes(three.Bytes()) == expected);
  TiffBuilder two = shortStrips(3, 92 | 86 << 16, 9 | 6 << 16, 2);
  two.Append(rowsOf(3, 5));
  two.Append(rowsOf(0, 3));
  EXPECT_TRUE(PageOfBytes(two.Bytes()) == expected);
}

TEST(TiffReader, PackBitsAndLastByteMask) {
  // 253, 0 repeats a zero byte four times; 2, x, y, z copies three bytes; 128 is skipped.
  TiffBuilder t;
  t.Add(256, 3, 1, 56);
  t.Add(257, 3, 1, 1);
  t.Add(259, 3, 1, 32773);
  t.Add(262, 3, 1, 0);
  t.Add(273, 4, 1, 8 + 2 + 12 * 5 + 4);
  t.Append({253, 0, 128, 2, 0xAA, 0xBB, 0xCC});
  EXPECT_TRUE(PageOfBytes(t.Bytes()) == OnLine({{0, 0, 0, 0, 0xAA, 0xBB, 0xCC}}, 56));

  // Width 1001: only the top bit of the last byte is image, whatever is stored after it.
  Row stored(126, 0);
  stored[125] = 0xFF;
  for (uint16_t photometric : {0, 1}) {
    Row row = photometric ? Inverted(stored) : stored;
    row[125] = photometric ? 0x00 : 0xFF; // black top pixel, padding black too
    auto page = PageOfBytes(OneStrip(1001, {row}, photometric));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0][125], 0x80);
  }
}

TEST(TiffReader, CenteredImageKeepsItsWidth) {
  std::string out = fxtest::Scratch("c.QFF");
  std::string in = fxtest::Scratch("c.tif");
  fxtest::WriteBytes(in, OneStrip(24, {{0xFF, 0, 0x01}}, 0));
  ASSERT_EQ(ConvertTiff(in, out, coCenterImage), 0);
  auto pages = fxtest::DecodeAllPages(out);
  EXPECT_TRUE(pages.at(0) == OnLine({{0xFF, 0, 0x01}}, 24, (1728 - 24) / 16 * 8));
}

TEST(TiffReader, BadFiles) {
  auto base = [](uint32_t width, uint32_t length) {
    TiffBuilder t;
    t.Add(256, width > 65535 ? 4 : 3, 1, width);
    t.Add(257, 3, 1, length);
    return t;
  };
  auto finish = [](TiffBuilder t, uint32_t strips = 1, uint32_t rowsPerStrip = 0) {
    if (rowsPerStrip)
      t.Add(278, 3, 1, rowsPerStrip);
    t.Add(273, 4, strips, strips == 1 ? 200 : 16);
    t.Append(std::vector<uint8_t>(400, 0));
    return t.Bytes();
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int rc;
  } cases[] = {
      {"bits per sample 4",
       [&] {
         auto t = base(8, 1);
         t.Add(258, 3, 1, 4);
         return finish(t);
       }(),
       ecUnsupportedFormat},
      {"Group 3",
       [&] {
         auto t = base(8, 1);
         t.Add(259, 3, 1, 3);
         return finish(t);
       }(),
       ecUnsupportedFormat},
      {"width 40000", finish(base(40000, 1)), ecUnsupportedFormat},
      {"LONG width 70000", finish(base(70000, 1)), ecUnsupportedFormat},
      {"a million strips", finish(base(8, 2000), 1000000, 1), ecUnsupportedFormat},
      {"more strips than rows", finish(base(8, 10), 11, 1), ecUnsupportedFormat},
      {"strips short of the length", finish(base(8, 10), 3, 3), ecUnsupportedFormat},
      {"strips past the length", finish(base(8, 10), 3, 5), ecUnsupportedFormat},
      {"several strips, no rows per strip", finish(base(8, 10), 3), ecUnsupportedFormat},
      {"fill order 2",
       [&] {
         auto t = base(8, 1);
         t.Add(266, 3, 1, 2);
         return finish(t);
       }(),
       ecUnsupportedFormat},
      {"tiles",
       [&] {
         auto t = base(8, 1);
         t.Add(322, 3, 1, 16);
         return finish(t);
       }(),
       ecUnsupportedFormat},
      {"no strip offsets", base(8, 1).Bytes(), ecUnsupportedFormat},
      {"no width",
       [] {
         TiffBuilder t;
         t.Add(257, 3, 1, 1);
         t.Add(273, 4, 1, 8);
         return t.Bytes();
       }(),
       ecUnsupportedFormat},
      {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, ecUnsupportedFormat},
      {"empty", {}, ecUnsupportedFormat},
      {"cut in the header", {'I', 'I', 42, 0, 8}, ecUnsupportedFormat},
      {"cut in the directory", {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0, 0, 1}, ecUnsupportedFormat},
      {"image data cut short",
       [] {
         auto b = OneStrip(1728, std::vector<Row>(10, Row(216, 0x55)), 0);
         // Not resize(): GCC's sanitizer build sees a size below 300 and warns.
         b.erase(b.end() - 300, b.end());
         return b;
       }(),
       ecDeviceReadError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = fxtest::Scratch("bad.tif"), out = fxtest::Scratch("bad.QFF");
    fxtest::WriteBytes(in, c.bytes);
    EXPECT_EQ(ConvertTiff(in, out), c.rc);
    EXPECT_FALSE(fxtest::Exists(out));
  }
  EXPECT_EQ(ConvertTiff(fxtest::Scratch("missing.tif"), fxtest::Scratch("m.QFF")), ecFileNotFound);
}

// Every image of a multi-page file is a page, each placed by its own width; an image
// that cannot be read ends the conversion with its error and no file.
TEST(TiffReader, EveryImageIsAPage) {
  std::string d = fxtest::Scratch("");
  struct Image {
    uint32_t width, height;
    const char *file, *tiffcp;
  } images[] = {{1728, 120, "p1", ""}, {800, 60, "p2", "-c packbits"}, {1000, 40, "p3", "-B"}};
  std::string join = "cd " + d + " && tiffcp";
  std::vector<std::vector<Row>> expected;
  for (size_t i = 0; i < 3; ++i) {
    const Image &im = images[i];
    auto rows = fxtest::TestImage(im.width, im.height, int(i) + 1);
    fxtest::WritePbm(d + im.file + ".pbm", rows, im.width);
    ASSERT_EQ(fxtest::Shell("cd " + d + " && convert-im6.q16 " + im.file + ".pbm -compress none " +
                            im.file + "_raw.tif && tiffcp " + im.tiffcp + " " + im.file +
                            "_raw.tif " + im.file + ".tif"),
              0);
    join += std::string(" ") + im.file + ".tif";
    // Centred: (1728 - width) / 16 bytes to the right.
    expected.push_back(
        OnLine(fxtest::ReadPbm(d + im.file + ".tif"), im.width, 8 * ((1728 - im.width) / 16)));
  }
  ASSERT_EQ(fxtest::Shell(join + " multi.tif"), 0);
  std::string out = fxtest::Scratch("multi.QFF");
  ASSERT_EQ(ConvertTiff(d + "multi.tif", out, coCenterImage), 0);
  auto pages = fxtest::DecodeAllPages(out);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(pages[i] == expected[i]) << "page " << i + 1;

  // A second image the reader cannot take (LZW) fails the whole document.
  ASSERT_EQ(fxtest::Shell("cd " + d + " && tiffcp -c lzw p2_raw.tif p2lzw.tif && " +
                          "tiffcp p1.tif p2lzw.tif bad.tif"),
            0);
  EXPECT_EQ(ConvertTiff(d + "bad.tif", out), ecUnsupportedFormat);
  EXPECT_FALSE(fxtest::Exists(out));

  // A directory chain that comes back to itself is refused, not read for ever.
  auto looped = OneStrip(24, {Row{0xFF, 0, 0x0F}}, 0);
  looped[94] = 8; // the next-directory link after the seven entries
  fxtest::WriteBytes(d + "loop.tif", looped);
  EXPECT_EQ(ConvertTiff(d + "loop.tif", out), ecUnsupportedFormat);
  EXPECT_FALSE(fxtest::Exists(out));
}

// A reduced-resolution copy (a thumbnail) or a transparency mask is no page,
// wherever it stands in the file. libtiff's tools write the files and mark the
// subfile types.
TEST(TiffReader, ThumbnailsAndMasksAreNoPages) {
  std::string d = fxtest::Scratch("");
  struct Image {
    const char *name;
    uint32_t width, height;
  } images[] = {{"p", 1728, 120}, {"q", 1728, 80}, {"t", 216, 15}};
  for (size_t i = 0; i < 3; ++i) {
    const Image &im = images[i];
    fxtest::WritePbm(d + im.name + ".pbm", fxtest::TestImage(im.width, im.height, int(i) + 1),
                     im.width);
    ASSERT_EQ(fxtest::Shell("cd " + d + " && convert-im6.q16 " + im.name + ".pbm -compress none " +
                            im.name + ".tif"),
              0);
  }
  // A thumbnail in 8-bit grey, which the reader could not take as a page.
  ASSERT_EQ(fxtest::Shell("cd " + d + " && convert-im6.q16 t.pbm -type grayscale -depth 8 " +
                          "-compress none g.tif"),
            0);
  auto page = [&](const char *name) { return OnLine(fxtest::ReadPbm(d + name + ".tif"), 1728); };
  struct Mark {
    int dir;
    int value; // of NewSubfileType (tag 254): bit 0 reduced image, 1 page, 2 mask
  };
  struct Case {
    const char *name;
    const char *images; // joined in this order by tiffcp
    std::vector<Mark> marks;
    std::vector<const char *> pages;
    int rc;
  } cases[] = {
      {"page then its thumbnail", "p t", {{1, 1}}, {"p"}, 0},
      {"page then a grey thumbnail", "p g", {{1, 1}}, {"p"}, 0},
      {"thumbnail first", "t p", {{0, 1}}, {"p"}, 0},
      {"a mask between two pages", "p t q", {{1, 4}}, {"p", "q"}, 0},
      {"two thumbnails after two pages", "p q t t", {{2, 1}, {3, 5}}, {"p", "q"}, 0},
      {"pages marked as pages of a document", "p q", {{0, 2}, {1, 2}}, {"p", "q"}, 0},
      {"thumbnails only", "t t", {{0, 1}, {1, 1}}, {}, ecUnsupportedFormat},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string cmd = "cd " + d + " && rm -f m.tif && tiffcp";
    for (const char *p = c.images; *p; ++p)
      if (*p != ' ')
        cmd += std::string(" ") + *p + ".tif";
    cmd += " m.tif";
    for (const Mark &m : c.marks)
      cmd += " && tiffset -d " + std::to_string(m.dir) + " -s 254 " + std::to_string(m.value) +
             " m.tif";
    ASSERT_EQ(fxtest::Shell(cmd), 0);
    std::string out = fxtest::Scratch("m.QFF");
    ASSERT_EQ(ConvertTiff(d + "m.tif", out), c.rc);
    if (c.rc != 0) {
      EXPECT_FALSE(fxtest::Exists(out));
      continue;
    }
    auto pages = fxtest::DecodeAllPages(out);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_TRUE(pages[i] == page(c.pages[i])) << "page " << i + 1;
  }

  // The old SubfileType (tag 255) value 2 marks a reduced-resolution image too.
  // libtiff writes the tag no more, so this file is made by hand: a page, and
  // after its data the directory of a one-row thumbnail.
  std::vector<Row> image = {{0xF0, 0x0F, 0x81}, {0x00, 0xFF, 0x55}};
  auto bytes = OneStrip(24, image, 0);
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      bytes.push_back(uint8_t(v >> (8 * i)));
  };
  uint32_t thumb = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i)
    bytes[94 + i] = uint8_t(thumb >> (8 * i)); // the page's next-directory link
  const uint32_t entries[][3] = {
      {255, 3, 2}, {256, 3, 8}, {257, 3, 1}, {262, 3, 0}, {273, 4, thumb + 2 + 5 * 12 + 4}};
  put(5, 2);
  for (const auto &e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    put(e[2], 4);
  }
  put(0, 4);
  bytes.push_back(0xFF);
  EXPECT_TRUE(PageOfBytes(bytes) == OnLine(image, 24));
}

// Each page of a multi-page file takes its own image's resolution, also when top
// margin lines are coded before the image's first row; a resolution the caller
// sets holds for every page.
TEST(TiffReader, EachPageTakesItsImagesResolution) {
  std::string d = fxtest::Scratch("");
  fxtest::WritePbm(d + "r.pbm", fxtest::TestImage(1728, 40, 7), 1728);
  const char *densities[] = {"-density 204x196", "-density 204x98", "", "-density 400x400"};
  std::string join = "cd " + d + " && tiffcp";
  for (int i = 0; i < 4; ++i) {
    std::string name = "r" + std::to_string(i) + ".tif";
    ASSERT_EQ(fxtest::Shell("cd " + d + " && convert-im6.q16 r.pbm -units PixelsPerInch " +
                            densities[i] + " -compress none " + name),
              0);
    join += " " + name;
  }
  ASSERT_EQ(fxtest::Shell(join + " all.tif"), 0);
  struct Case {
    int fixed; // -1: the file decides, else the resolution set
    bool fine[4];
    size_t lines[4]; // with 2 top margin lines
  } cases[] = {
      {-1, {true, false, false, true}, {42, 42, 42, 22}},
      {1, {true, true, true, true}, {42, 42, 42, 42}},
      {0, {false, false, false, false}, {42, 42, 42, 42}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixed);
    ConverterPtr cvt;
    NewTiffConverter(cvt);
    SetConverterMargins(*cvt, 0, 2);
    if (c.fixed >= 0)
      SetConverterResolution(*cvt, c.fixed == 1);
    std::string out = fxtest::Scratch("all.QFF");
    ASSERT_EQ(ConvertToQff(*cvt, d + "all.tif", out), 0);
    FreeTiffConverter(cvt);
    auto pages = fxtest::DecodeAllPages(out);
    ASSERT_EQ(pages.size(), 4u);
    for (int p = 0; p < 4; ++p) {
      TQffPageHeader header;
      ASSERT_EQ(ReadQffPageHeader(out, p + 1, header), 0);
      EXPECT_EQ((header.Flags & pfHighRes) != 0, c.fine[p]) << "page " << p + 1;
      EXPECT_EQ(pages[p].size(), c.lines[p]) << "page " << p + 1;
    }
  }
}

// A B4 image (2048 pixels at 204 dpi) is a B4 page, line for line, when the
// converter makes wide pages, the default margin making room for it; on a 1728
// line it is scaled to the line, its rows alike.
TEST(TiffReader, B4ImageIsAWidePageWhenAskedFor) {
  std::string d = fxtest::Scratch("");
  auto rows = fxtest::TestImage(2048, 320, 5);
  fxtest::WritePbm(d + "b4.pbm", rows, 2048);
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", d + "b4.pbm", "-units", "PixelsPerInch",
                                "-density", "204x196", "-compress", "none", d + "b4.tif"}),
            0);
  for (int width : {2, 1}) {
    SCOPED_TRACE(width == 2 ? "wide" : "narrow");
    ConverterPtr cvt;
    NewTiffConverter(cvt);
    ClearConverterOptions(*cvt, coYield);
    SetConverterWidth(*cvt, width);
    std::string out = fxtest::Scratch("b4.QFF");
    ASSERT_EQ(ConvertToQff(*cvt, d + "b4.tif", out), 0);
    FreeTiffConverter(cvt);
    TQffPageHeader header;
    ASSERT_EQ(ReadQffPageHeader(out, 1, header), 0);
    EXPECT_EQ(header.Flags & (pfWide | pfHighRes), (width == 2 ? pfWide : 0) | pfHighRes);
    auto pages = fxtest::DecodeAllPages(out);
    ASSERT_EQ(pages.size(), 1u);
    if (width == 2) {
      EXPECT_TRUE(pages[0] == fxtest::ReadPbm(d + "b4.tif"));
      continue;
    }
    ASSERT_EQ(pages[0].size(), 320u * 1728 / 2048);
    // The frame's columns at both edges of the line, on every line.
    for (const Row &line : pages[0]) {
      ASSERT_EQ(line.size(), 216u);
      EXPECT_EQ(line[0] & 0x80, 0x80);
      EXPECT_EQ(line[215] & 0x01, 0x01);
    }
  }
}
