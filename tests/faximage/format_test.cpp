// The code tables against golden records, line framing, the decode trees, and
// QFF headers and access.
#include "faximage/fax_errors.h"
#include "faximage/mh_tables.h"
#include "faximage/qff_format.h"
#include "faximage/unpacker.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/fax_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace faximage;
using fxtest::Row;

namespace {

// Encodes one raster line with a fresh converter at the given line width and left margin, and
// returns the first CodedBytes bytes of CodedLine.
std::vector<uint8_t> Encode(const Row &raster, int32_t margin, uint32_t width = 1728) {
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  cvt->ResWidth = width;
  cvt->LeftMargin = margin;
  EncodeRasterLine(*cvt, raster.data());
  return {cvt->CodedLine.begin(), cvt->CodedLine.begin() + cvt->CodedBytes};
}

} // namespace

TEST(CodeTables, GoldenRecords) {
  // An all-white line at margin 50 must code to exactly these bytes.
  EXPECT_EQ(Encode(Row(216, 0), 50), (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));

  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  EncodeRasterLine(*cvt, Row(256, 0xFF).data()); // dirty the buffer first
  uint8_t eop[12];
  int len = 0;
  // The page end must come out as these bytes whatever line was coded before, so a stale buffer
  // cannot leak into it.
  EncodePageEnd(*cvt, eop, len);
  EXPECT_EQ(std::vector<uint8_t>(eop, eop + len),
            (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80,
                                  0x00}));
}

// Bit length of a run's code: a makeup code for the largest multiple of 64 (index run / 64 − 1)
// plus the terminating code for run % 64; a white run of 1727 is the 1664 makeup code (6 bits)
// plus the code for 63 (8 bits), 14 bits.
int RunBits(int run, bool black) {
  const TMhTables &t = MhTablesT4();
  const auto &term = black ? t.BlackTerm : t.WhiteTerm;
  const auto &makeup = black ? t.BlackMakeup : t.WhiteMakeup;
  return (run >= 64 ? makeup[size_t(run / 64 - 1)].Length : 0) + term[size_t(run % 64)].Length;
}

TEST(CodeTables, LineFraming) {
  // A black first pixel at margin 0 starts with white run 0 (00110101 -> 0xAC).
  Row blackFirst(216, 0);
  blackFirst[0] = 0x80;
  // The runs start at byte 2; the size check below counts 16 bits ahead of them.
  auto line = Encode(blackFirst, 0);
  EXPECT_EQ(line[2], 0xAC);

  // White then black to the right edge: the partial byte plus one zero byte, or
  // two zero bytes when the codes end on a byte boundary.
  bool sawBoundary = false, sawPartial = false;
  for (int black = 1; black < 200; ++black) {
    Row r(216, 0);
    for (int i = 1728 - black; i < 1728; ++i)
      r[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
    // For black = 1: 16 + 14 (white 1727) + 3 (black 1) = 33 bits, so the line must be 33 / 8 + 2
    // = 6 bytes: four full bytes, the partial fifth and one trailing zero.
    int bits = 16 + RunBits(1728 - black, false) + RunBits(black, true);
    line = Encode(r, 0);
    ASSERT_EQ(line.size(), size_t(bits / 8 + 2)) << black;
    EXPECT_EQ(line.back(), 0);
    // When the codes end exactly on a byte boundary, both trailing bytes are zero and the byte
    // before them, the last code byte, is not.
    if (bits % 8 == 0) {
      sawBoundary = true;
      EXPECT_EQ(line[line.size() - 2], 0) << black;
      EXPECT_NE(line[line.size() - 3], 0) << black;
    } else {
      sawPartial = true;
    }
  }
  // Both endings must occur in the sweep, so the test cannot pass on only one of them.
  EXPECT_TRUE(sawBoundary && sawPartial);
}

TEST(CodeTables, DecodeTreesHave268NodesAndAbsorbFill) {
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  // Checked on the trees as NewUnpacker leaves them, before either is rebuilt below.
  for (const TDecodeTree *tree : {&u->WhiteTree, &u->BlackTree}) {
    EXPECT_EQ((*tree)[11].First, 11);
    const TDecodeNode &eol = (*tree)[size_t((*tree)[11].Second)];
    EXPECT_EQ(eol.First, -2);
  }
  BuildDecodeTree(*u, u->WhiteTree, MhTables().WhiteTerm.data(), MhTables().WhiteMakeup.data());
  // Rebuilding the black tree after the white one gives 268 again, so NodeCount counts each tree
  // on its own and is not summed.
  EXPECT_EQ(u->NodeCount, 268);
  BuildDecodeTree(*u, u->BlackTree, MhTables().BlackTerm.data(), MhTables().BlackMakeup.data());
  EXPECT_EQ(u->NodeCount, 268);
}

TEST(QffHeader, StationIdAndDate) {
  std::vector<fxtest::Page> pages(1);
  std::string path = fxtest::Scratch("abc.QFF");
  std::tm fixed{};
  fixed.tm_year = 2024 - 1900;
  fixed.tm_mon = 2;
  fixed.tm_mday = 15;
  fixed.tm_hour = 13;
  fixed.tm_min = 45;
  fixed.tm_sec = 31;
  fixed.tm_isdst = -1;
  // mktime reads the fields as local time, and tm_isdst -1 lets it settle daylight saving, so the
  // clock returns the intended wall-clock time.
  std::time_t when = mktime(&fixed);
  ASSERT_EQ(fxtest::ConvertPages(pages, path,
                                 [&](TFaxConverterData &c) {
                                   SetConverterStationID(c, "ABC");
                                   c.Clock = [when] { return when; };
                                 }),
            0);
  auto bytes = fxtest::ReadBytes(path);
  ASSERT_GE(bytes.size(), 64u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("QFF10\x1A"));
  EXPECT_EQ(bytes[10], 3);
  // Byte 10 holds the ID's length, 3, and bytes 11 to 30 hold the ID padded with spaces to 20.
  EXPECT_EQ(std::string(bytes.begin() + 11, bytes.begin() + 31), "ABC" + std::string(17, ' '));
  uint32_t dt = platform::GetLE32(&bytes[6]);
  // DOS date in the high half (years since 1980 × 512 + 1-based month × 32 + day) and DOS time in
  // the low half (hour × 2048 + minute × 32 + seconds halved), so 31 seconds are stored as 15.
  EXPECT_EQ(dt, uint32_t((44 * 512 + 3 * 32 + 15) << 16 | (13 * 2048 + 45 * 32 + 15)));
  EXPECT_EQ(bytes[32] | bytes[33] << 8, 1);
  EXPECT_EQ(bytes[34], 64);
  for (int i : {31, 38, 50, 63})
    EXPECT_EQ(bytes[size_t(i)], 0) << i;

  std::tm late{};
  late.tm_year = 2100 - 1900;
  late.tm_mday = 1;
  // Neither year tried gets a partial value: each gives 0 for the whole stamp.
  EXPECT_EQ(DosDateTime(late), 0u);
  late.tm_year = 1979 - 1900;
  EXPECT_EQ(DosDateTime(late), 0u);
}

TEST(QffHeader, StationIdReadAndCut) {
  TQffFileHeader h;
  // The 20 ASCII characters fill the field, so the 2-byte UTF-8 character after them is dropped
  // whole.
  PutStationId(h, "12345678901234567890\xC3\xA9");
  EXPECT_EQ(StationIdOf(h), "12345678901234567890");
  // With 19 characters, the 2-byte character would need bytes 20 and 21; only one of them fits, so
  // it is dropped rather than cut in half.
  PutStationId(h, "1234567890123456789\xC3\xA9");
  EXPECT_EQ(StationIdOf(h), "1234567890123456789") << "no half character";
  h.StationIdLen = 200; // a stored length above 20 counts as 20
  EXPECT_EQ(StationIdOf(h).size(), 20u);
}

// Reads that start, end and cross where the file is read ahead (64 KB from the
// first small read), jump back into it, run past the end, and a file that grows
// between reads: each gives the file's own bytes.
TEST(QffAccess, ReadsGiveTheFileWhereverTheyFall) {
  const size_t size = 200000;
  std::vector<uint8_t> bytes(size);
  // Each byte depends on its position, so a read from the wrong offset shows up; the i / 251 term
  // keeps the pattern from repeating every 256 bytes.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t(i * 7 + i / 251);
  const std::string path = fxtest::Scratch("reads.bin");
  fxtest::WriteBytes(path, bytes);
  struct Step {
    uint64_t at;
    size_t count;
  };
  const std::vector<Step> steps = {
      {0, 46},      {46, 16},        {62, 65400},  {65470, 200}, {10, 100},      {65536, 8},
      {70000, 100}, {60000, 140000}, {199990, 40}, {size, 1},    {131000, 1000}, {100, 70000},
  };
  QffReadFile file;
  ASSERT_EQ(file.Open(path), 0);
  for (const Step &s : steps) {
    std::vector<uint8_t> got(s.count, 0xEE);
    ASSERT_EQ(file.Seek(s.at), 0);
    long long n = file.ReadSome(got.data(), s.count);
    // The expected count is what lies between at and the end: {199990, 40} gives 10, {size, 1}
    // gives 0, and {60000, 140000} ends exactly at the end.
    size_t expected = s.at >= size ? 0 : std::min<size_t>(s.count, size - size_t(s.at));
    ASSERT_EQ(n, (long long)expected) << s.at << "+" << s.count;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(expected), bytes.begin() + long(s.at)))
        << s.at << "+" << s.count;
  }
  // Bytes written past the old end after a read there are read, not an old end.
  std::vector<uint8_t> last(10);
  // Reading near the old end loads it ahead first; the bytes appended after that must still be
  // seen.
  ASSERT_EQ(file.Seek(size - 50), 0);
  ASSERT_EQ(file.ReadSome(last.data(), last.size()), 10);
  std::vector<uint8_t> more(1000, 0x5A);
  FILE *f = std::fopen(path.c_str(), "ab");
  ASSERT_TRUE(f);
  std::fwrite(more.data(), 1, more.size(), f);
  std::fclose(f);
  std::vector<uint8_t> tail(600);
  ASSERT_EQ(file.Seek(size - 40), 0);
  // 40 old bytes followed by 560 of the 1000 appended 0x5A bytes.
  ASSERT_EQ(file.ReadSome(tail.data(), tail.size()), 600);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 40, bytes.end() - 40));
  EXPECT_TRUE(std::all_of(tail.begin() + 40, tail.end(), [](uint8_t b) { return b == 0x5A; }));
}

TEST(QffAccess, Cases) {
  // Two line-records pages, the first holding two zero bytes and the second nothing.
  auto valid = fxtest::QffFileBytes({{pfLineRecords, {0, 0}}, {pfLineRecords, {}}});
  auto badSig = valid;
  // Byte 5 is the last signature byte, 0x1A in a valid header.
  badSig[5] = 0x1B;
  // Among these cases only the signature change makes IsQffFile false; a file with no pages, an
  // out-of-range page or a short header is still reported as QFF.
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int page;
    int rc;
    bool isQff;
  } cases[] = {
      {"bad-signature", badSig, 0, ecNotQffFile, false},
      {"no-pages", fxtest::QffFileBytes({}), 1, ecNotQffFile, true},
      {"page-0", valid, 0, 0, true},
      {"page-2", valid, 2, 0, true},
      {"page-3-of-2", valid, 3, ecNotQffFile, true},
      {"short-header", std::vector<uint8_t>(valid.begin(), valid.begin() + 40), 1, ecReadPastEof,
       true},
      {"count-past-end", fxtest::QffFileBytes({{pfLineRecords, {}}}, 5), 3, ecReadPastEof, true},
  };
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch(std::string(c.name) + ".QFF");
    fxtest::WriteBytes(path, c.bytes);
    TQffPageHeader ph;
    EXPECT_EQ(ReadQffPageHeader(path, c.page, ph), c.rc) << c.name;
    EXPECT_EQ(IsQffFile(path), c.isQff) << c.name;
  }
  TQffPageHeader ph;
  EXPECT_EQ(ReadQffPageHeader(fxtest::Scratch("missing.QFF"), 1, ph), ecFileNotFound);
  // An empty path is reported as not found.
  EXPECT_EQ(ReadQffPageHeader("", 1, ph), ecFileNotFound);
  TQffFileHeader fh;
  EXPECT_EQ(ReadQffHeader(fxtest::Scratch("missing.QFF"), fh), ecFileNotFound);
  EXPECT_FALSE(IsQffFile(fxtest::Scratch("missing.QFF")));
}
