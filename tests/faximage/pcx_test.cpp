// The PCX reader on peer and hand-made files, its width limit, bad files, and
// our own exports.
#include "faximage/fax_errors.h"
#include "faximage/pcx_reader.h"
#include "faximage/unpack_export.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/reader_support.h"

#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Row;

namespace {

using Pages = std::vector<std::vector<Row>>;

// Converts a PCX or DCX file to QFF with the default options cleared and zero margins, and frees
// the converter before returning its code.
int Convert(bool dcx, const std::string &in, const std::string &out) {
  ConverterPtr cvt;
  dcx ? NewDcxConverter(cvt) : NewPcxConverter(cvt);
  ClearConverterOptions(*cvt, coDefault);
  SetConverterMargins(*cvt, 0, 0);
  int rc = ConvertToQff(*cvt, in, out);
  FreePcxConverter(cvt);
  return rc;
}

Pages PagesOf(bool dcx, const std::string &in) {
  std::string out = fxtest::Scratch("pcx.QFF");
  EXPECT_EQ(Convert(dcx, in, out), 0);
  return fxtest::DecodeAllPages(out);
}

// Places each row at the left of a 216-byte line, the form that decoded pages take.
std::vector<Row> OnLine(const std::vector<Row> &rows, uint32_t width) {
  std::vector<Row> out;
  for (const Row &r : rows)
    out.push_back(fxtest::Placed(r, width, 0, 216));
  return out;
}

// A 128-byte PCX header with Xmin and Ymin zero, so the image is xMax + 1 pixels by yMax + 1 rows;
// bytes 0 to 3 hold manufacturer, version, encoding 1 and 1 bit per pixel, byte 65 one plane, and
// bytes 66 and 67 the bytes per line.
std::vector<uint8_t> PcxHeader(uint16_t xMax, uint16_t yMax, uint16_t bytesPerLine,
                               uint8_t version = 5) {
  std::vector<uint8_t> h(128, 0);
  h[0] = 10;
  h[1] = version;
  h[2] = 1;
  h[3] = 1;
  platform::PutLE16(&h[8], xMax);
  platform::PutLE16(&h[10], yMax);
  h[65] = 1;
  platform::PutLE16(&h[66], bytesPerLine);
  return h;
}

std::vector<uint8_t> Pcx(std::vector<uint8_t> header, const std::vector<uint8_t> &data) {
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

// A zero-filled DCX of at least 4100 bytes, with a 4-byte value at 0 and the page offsets from
// byte 4; the zeros after the given offsets end the table.
std::vector<uint8_t> Dcx(const std::vector<uint32_t> &offsets, size_t size) {
  std::vector<uint8_t> d(std::max<size_t>(size, 4100), 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      d[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 987654321);
  for (size_t i = 0; i < offsets.size(); ++i)
    put(4 + 4 * i, offsets[i]);
  return d;
}

Pages PagesOfBytes(bool dcx, const std::vector<uint8_t> &bytes) {
  std::string in = fxtest::Scratch("hand.pcx");
  fxtest::WriteBytes(in, bytes);
  return PagesOf(dcx, in);
}

} // namespace

TEST(PcxReader, PeerFiles) {
  std::string d = fxtest::Scratch("");
  std::vector<std::vector<Row>> sources;
  for (int i = 0; i < 3; ++i) {
    // Images 904 pixels wide with 60, 80 and 100 rows, each from its own pattern index.
    sources.push_back(fxtest::TestImage(904, 60 + 20 * uint32_t(i), i));
    fxtest::WritePbm(d + "p" + std::to_string(i) + ".pbm", sources.back(), 904);
  }
  // ImageMagick writes 1-bit PCX only from a two-colour palette image, and with
  // black as 1, so it gets the negated source.
  ASSERT_EQ(fxtest::Shell("cd " + d +
                          " && ppmtopcx p0.pbm > netpbm.pcx 2>/dev/null"
                          " && for i in 0 1 2; do convert-im6.q16 p$i.pbm -negate n$i.gif; done"
                          " && convert-im6.q16 n0.gif im.pcx"
                          " && convert-im6.q16 n0.gif n1.gif n2.gif three.dcx"),
            0);
  for (const char *name : {"netpbm.pcx", "im.pcx"}) {
    SCOPED_TRACE(name);
    Pages pages = PagesOf(false, d + name);
    ASSERT_EQ(pages.size(), 1u);
    // Pages are compared with the 904-pixel source placed at the left of a full line.
    EXPECT_TRUE(pages[0] == OnLine(sources[0], 904));
  }
  Pages pages = PagesOf(true, d + "three.dcx");
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(pages[i] == OnLine(sources[i], 904)) << "page " << i + 1;
}

TEST(PcxReader, HandMadeRows) {
  // A PCX bit of 1 is white, so expected rows are the file's bytes inverted (0x0F becomes 0xF0),
  // and a count byte 0xC0 + n repeats the next byte n times: 193 once, 195 three times, 196 four
  // times.
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    std::vector<Row> rows; // as placed at the left, 1 = black
  } cases[] = {
      // 193, 255: one byte of value 255, which is white.
      {"run of one white byte", Pcx(PcxHeader(15, 0, 2), {193, 255, 0x0F}), {{0x00, 0xF0}}},
      // Bits past pixel 12 are white whatever the file holds.
      {"padding bits white", Pcx(PcxHeader(11, 0, 2), {0x00, 0x00}), {{0xFF, 0xF0}}},
      // A run passing the image: version 5 writes the part inside it, version 3 none of it.
      {"run past the row, version 5",
       Pcx(PcxHeader(15, 1, 4), {196, 0x0F, 0, 0, 0, 0}),
       {{0xF0, 0xF0}, {0xFF, 0xFF}}},
      {"run past the row, version 3",
       Pcx(PcxHeader(15, 1, 4, 3), {196, 0x0F, 0, 0, 0, 0}),
       {{0x00, 0x00}, {0xFF, 0xFF}}},
      // A run passing bytes per line is not carried into the next row.
      {"run not carried",
       Pcx(PcxHeader(15, 1, 2), {195, 0, 0xF0, 0xF0}),
       {{0xFF, 0xFF}, {0x0F, 0x0F}}},
      // Data ending inside a row leaves the rest of it white; the page ends there.
      {"data cut inside a row",
       Pcx(PcxHeader(23, 5, 3), {0, 0, 0, 0}),
       {{0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}}},
      // Rows past the header's height (a palette after the image) are not image.
      {"palette after the rows", Pcx(PcxHeader(7, 0, 2), {0x00, 0xFF, 12, 1, 2, 3}), {{0xFF}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // In the cut case, four bytes at 3 per line fill row 1 and start row 2, and the page stops
    // after those two rows even though Ymax allows six.
    Pages pages = PagesOfBytes(false, c.file);
    ASSERT_EQ(pages.size(), 1u);
    std::vector<Row> expected;
    for (const Row &r : c.rows)
      expected.push_back(fxtest::Placed(r, uint32_t(r.size() * 8), 0, 216));
    EXPECT_TRUE(pages[0] == expected);
  }
}

// An image wider than the line is scaled to it, rows and columns alike; one whose
// rows pass the raster buffer (32768 pixels) is refused.
TEST(PcxReader, WidthLimit) {
  // One all-white row exactly 1728 pixels wide (Xmax 1727, 218 bytes per line) must give exactly
  // one line.
  std::vector<uint8_t> white(218, 0xFF);
  auto first = PagesOfBytes(false, Pcx(PcxHeader(1727, 0, 218), white));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size(), 1u);
  // 3456 pixels, black on the right half, in 4 rows: 2 lines, black on the right half.
  std::vector<uint8_t> rows;
  for (int r = 0; r < 4; ++r) {
    for (uint8_t value : {0xFF, 0x00}) // a white half, a black half: 216 bytes each
      rows.insert(rows.end(), {255, value, 255, value, 255, value, 192 + 27, value});
  }
  // 3456 pixels is twice 1728, so both rows and columns are halved: 4 rows become 2 lines, and the
  // black half lands on bytes 108 to 215.
  auto wide = PagesOfBytes(false, Pcx(PcxHeader(3455, 3, 432), rows));
  ASSERT_EQ(wide.size(), 1u);
  Row half(216, 0);
  std::fill(half.begin() + 108, half.end(), 0xFF);
  EXPECT_TRUE(wide[0] == std::vector<Row>(2, half));

  std::string out = fxtest::Scratch("wide.QFF");
  fxtest::WriteBytes(fxtest::Scratch("wide.pcx"),
                     Pcx(PcxHeader(32768, 0, 4096), std::vector<uint8_t>(4096, 0xFF)));
  EXPECT_EQ(Convert(false, fxtest::Scratch("wide.pcx"), out), ecUnsupportedFormat);
  EXPECT_FALSE(fxtest::Exists(out));
}

TEST(PcxReader, BadFiles) {
  // Takes a valid 16 by 1 header with two bytes of data and applies one edit to it.
  auto header = [](auto edit) {
    auto h = PcxHeader(15, 0, 2);
    edit(h);
    return Pcx(h, {0, 0});
  };
  std::vector<uint8_t> page = Pcx(PcxHeader(15, 0, 2), {0, 0});
  // A DCX with the given offsets in its table, the valid page copied at 4100, and the file padded
  // to size bytes.
  auto dcxWith = [&](std::vector<uint32_t> offsets, size_t size) {
    auto d = Dcx(offsets, size);
    d.resize(std::max(d.size(), size));
    std::copy(page.begin(), page.end(), d.begin() + 4100);
    return d;
  };
  // Xmin at byte 4 (20) passes Xmax 15, and Ymin at byte 6 (5) passes Ymax 0; offset 4200 in a
  // 4230-byte file leaves 30 bytes, fewer than a 128-byte header.
  struct Case {
    const char *name;
    bool dcx;
    std::vector<uint8_t> file;
  } cases[] = {
      {"bytes per line 9000", false, header([](auto &h) { platform::PutLE16(&h[66], 9000); })},
      {"Xmax below Xmin", false, header([](auto &h) { h[4] = 20; })},
      {"Ymax below Ymin", false, header([](auto &h) { h[6] = 5; })},
      {"manufacturer", false, header([](auto &h) { h[0] = 11; })},
      {"encoding", false, header([](auto &h) { h[2] = 0; })},
      {"8 bits per pixel", false, header([](auto &h) { h[3] = 8; })},
      {"4 planes", false, header([](auto &h) { h[65] = 4; })},
      {"cut in the header", false, std::vector<uint8_t>(page.begin(), page.begin() + 60)},
      {"empty", false, {}},
      {"DCX without magic", true,
       [&] {
         auto d = dcxWith({4100}, 4230);
         d[0] = 1;
         return d;
       }()},
      {"DCX offset past the end", true, dcxWith({4100, 90000}, 4230)},
      {"DCX offset below 4100", true, dcxWith({4100, 64}, 4230)},
      {"DCX page under 128 bytes", true, dcxWith({4100, 4200}, 4230)},
      {"DCX without pages", true, dcxWith({}, 4230)},
      {"DCX cut in the table", true,
       [] {
         // Built at full table size first, then cut to 2000 bytes, short of the 4100-byte table.
         auto d = Dcx({4100}, 0);
         d.resize(2000);
         return d;
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = fxtest::Scratch("bad.pcx"), out = fxtest::Scratch("bad.QFF");
    fxtest::WriteBytes(in, c.file);
    // Every bad file must end in ecUnsupportedFormat and leave no QFF behind.
    EXPECT_EQ(Convert(c.dcx, in, out), ecUnsupportedFormat);
    EXPECT_FALSE(fxtest::Exists(out));
  }
}

TEST(PcxReader, OurExportsReadBack) {
  std::vector<fxtest::Page> source(2);
  for (int i = 0; i < 2; ++i)
    source[size_t(i)].rows = fxtest::TestImage(1728, 120, i + 4);
  std::string qff = fxtest::Scratch("two.QFF");
  // Zero margins keep the 1728-pixel image unshifted, so the read-back rows can equal the source
  // rows.
  ASSERT_EQ(
      fxtest::ConvertPages(source, qff, [](TFaxConverterData &c) { SetConverterMargins(c, 0, 0); }),
      0);
  for (uint32_t page : {1u, 2u}) {
    for (bool dcx : {false, true}) {
      SCOPED_TRACE(testing::Message() << "page " << page << " dcx " << dcx);
      UnpackerPtr u;
      NewUnpacker(u, nullptr, nullptr);
      // With ufDoubleHeight cleared there is one exported row per source row, so the read-back
      // page compares row for row.
      ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
      std::string out = fxtest::Scratch(dcx ? "x.dcx" : "x.pcx");
      ASSERT_EQ(dcx ? UnpackToDcx(*u, qff, out, page) : UnpackToPcx(*u, qff, out, page), 0);
      Pages pages = PagesOf(dcx, out);
      ASSERT_EQ(pages.size(), 1u);
      // Each export holds one page, and it must equal the source page it came from.
      EXPECT_TRUE(pages[0] == source[page - 1].rows);
    }
  }
}
