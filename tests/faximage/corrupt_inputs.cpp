// Damaged QFF files through the unpacker: a table of cases, millions of blank
// lines, and seeded mutations that must end in a known code.
#include "faximage/fax_errors.h"
#include "faximage/mh_tables.h"
#include "faximage/unpack_export.h"
#include "platform/byte_order.h"
#include "tests/faximage/support/fax_support.h"

#include <gtest/gtest.h>
#include <set>

using namespace faximage;
using fxtest::Row;

namespace {

// The only codes SeededMutations accepts from any reader call; 0 is in the set because a mutation
// can leave a file that still decodes.
const std::set<int> readerCodes = {0, ecFileNotFound, ecOutOfMemory, ecReadPastEof, ecNotQffFile};

// Decodes one page into a fresh bitmap with a new unpacker on each call, so nothing carries over
// between calls; when rows is given it receives the bitmap height, which is set even when rc is an
// error.
int Unpack(const std::string &path, uint32_t page, uint32_t *rows = nullptr) {
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield);
  MonoImage image;
  int rc = UnpackPageToBitmap(*u, path, page, false, image);
  if (rows)
    *rows = image.Height;
  return rc;
}

// Two pages: twelve random rows, then one row of a repeated byte; the fixed seed gives the same
// bytes on every run, so the cuts at 30, 70 and 200 bytes in Cases fall at the same places each
// time.
std::vector<uint8_t> ValidRecordsFile() {
  std::mt19937 rng(1);
  fxtest::Page a, b;
  for (int i = 0; i < 12; ++i)
    a.rows.push_back(fxtest::RandomRow(rng, 216, 20));
  b.rows = {Row(216, 0xF0)};
  std::string path = fxtest::Scratch("valid.QFF");
  EXPECT_EQ(fxtest::ConvertPages({a, b}, path), 0);
  return fxtest::ReadBytes(path);
}

// Blank lines of 29 bits each, packed without fill.
std::vector<uint8_t> BlankLines(uint32_t count) {
  const TMhTables &t = MhTables();
  // Four bytes (32 bits) per 29-bit line plus eight spare bytes is more than the writer fills; a
  // million lines take 29,000,000 bits, about 3.6 MB.
  std::vector<uint8_t> out(size_t(count) * 4 + 8, 0);
  TBitWriter w{out.data()};
  for (uint32_t i = 0; i < count; ++i) {
    w.Put(t.Eol12);
    // 1728 is an exact multiple of 64 (27 × 64), so the white run is written from the makeup table
    // plus the terminating code for 0, and no black run follows.
    w.PutRun(1728, t.WhiteTerm.data(), t.WhiteMakeup.data());
  }
  // Drops the unused spare bytes, keeping one byte past w.Bytes.
  out.resize(size_t(w.Bytes) + 1);
  return out;
}

// Stores v little-endian at offset at; the caller must keep at + 4 within b.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(CorruptInput, Cases) {
  auto valid = ValidRecordsFile();
  // A line-records page whose first record declares len bytes while bytes bytes follow, all 0x5A.
  auto withRecord = [](uint16_t len, size_t bytes) {
    std::vector<uint8_t> d(2 + bytes, 0x5A);
    platform::PutLE16(d.data(), len);
    return fxtest::QffFileBytes({{pfLineRecords, d}});
  };
  auto longData = fxtest::QffFileBytes({{0, std::vector<uint8_t>(100, 0x12)}});
  // Overwrites the first page's data length at offset 64 with a value far past the 100 bytes
  // stored.
  Put32(longData, 64, 5000000);
  auto longRecords = valid;
  // The same field in the records file, set so near the top of the 32-bit range that offset plus
  // length does not fit in 32 bits.
  Put32(longRecords, 64, 0xFFFFFFF0);
  // 20000 seeded random bytes: as a raw page they decode with code 0, as line records they are
  // rejected.
  std::vector<uint8_t> garbage(20000);
  std::mt19937 rng(8);
  for (auto &b : garbage)
    b = uint8_t(rng());
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    uint32_t page;
    int rc;
  } cases[] = {
      {"truncated-header", std::vector<uint8_t>(valid.begin(), valid.begin() + 30), 1,
       ecReadPastEof},
      {"truncated-page-header", std::vector<uint8_t>(valid.begin(), valid.begin() + 70), 1,
       ecReadPastEof},
      {"truncated-page", std::vector<uint8_t>(valid.begin(), valid.begin() + 200), 1,
       ecReadPastEof},
      {"count-past-end", fxtest::QffFileBytes({{0, {0, 0x80}}}, 9), 4, ecReadPastEof},
      {"raw-length-past-end", longData, 1, ecNotQffFile},
      // Its three EOLs end the page before the data length matters.
      {"records-length-past-end", longRecords, 1, 0},
      {"record-above-4096", withRecord(5000, 5000), 1, ecNotQffFile},
      {"record-past-data", withRecord(40, 10), 1, ecNotQffFile},
      {"record-of-zero", withRecord(0, 0), 1, 0},
      {"garbage-raw", fxtest::QffFileBytes({{0, garbage}}), 1, 0},
      {"garbage-records", fxtest::QffFileBytes({{pfLineRecords, garbage}}), 1, ecNotQffFile},
      {"million-blank-lines", fxtest::QffFileBytes({{0, BlankLines(1000000)}}), 1, ecOutOfMemory},
      {"missing", {}, 1, ecFileNotFound},
  };
  // Each case goes through both the bitmap path and the PCX export path, and the two must return
  // the same code.
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch(std::string(c.name) + ".QFF");
    // The missing case writes nothing, so its path does not exist and both paths must give
    // ecFileNotFound.
    if (!c.bytes.empty())
      fxtest::WriteBytes(path, c.bytes);
    uint32_t rows = 0;
    EXPECT_EQ(Unpack(path, c.page, &rows), c.rc) << c.name;
    UnpackerPtr u;
    NewUnpacker(u, nullptr, nullptr);
    ClearUnpackerFlags(*u, ufYield);
    EXPECT_EQ(UnpackToPcx(*u, path, fxtest::Scratch("out.PCX"), c.page), c.rc) << c.name;
    // The PCX file must exist exactly when the export succeeded, so a failed export leaves no
    // partial output.
    EXPECT_EQ(c.rc == 0, fxtest::Exists(fxtest::Scratch("out.PCX"))) << c.name;
    // Removed so the next case's existence check sees only its own output.
    unlink(fxtest::Scratch("out.PCX").c_str());
  }
}

TEST(CorruptInput, WhitespaceKeepsMillionsOfBlankLinesSmall) {
  std::string path = fxtest::Scratch("blank.QFF");
  auto lines = BlankLines(1000000);
  Row text(216, 0);
  text[3] = 0x18;
  std::vector<uint8_t> data;
  data.insert(data.end(), lines.begin(), lines.end());
  fxtest::WriteBytes(path, fxtest::QffFileBytes({{pfHighRes, data}}));
  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  ClearUnpackerFlags(*u, ufYield);
  ASSERT_EQ(SetWhitespace(*u, 50, 10), 0);
  MonoImage image;
  // A million blank lines, which end in ecOutOfMemory in Cases without this setting, decode here
  // to a 10-row bitmap.
  EXPECT_EQ(UnpackPageToBitmap(*u, path, 1, false, image), 0);
  EXPECT_EQ(image.Height, 10u);
}

TEST(CorruptInput, SeededMutations) {
  auto records = ValidRecordsFile();
  std::mt19937 rng(20240607);
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back(fxtest::RandomRow(rng, 216, 15));
  std::string seed = fxtest::Scratch("raw-seed.QFF");
  ASSERT_EQ(fxtest::ConvertPages({{rows}}, seed), 0);
  // The raw seed takes the coded payload of page 1's records and stores it as a plain page with
  // flags 0.
  auto raw = fxtest::QffFileBytes({{0, fxtest::RecordPayload(fxtest::ReadBytes(seed), 1)}});
  std::string path = fxtest::Scratch("mutant.QFF");
  UnpackerPtr decoder;
  NewUnpacker(decoder, nullptr, nullptr);
  ClearUnpackerFlags(*decoder, ufYield);
  // Odd rounds mutate the records file and even rounds the raw file, each from a fresh copy, so
  // damage never accumulates across rounds.
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> b = round % 2 ? records : raw;
    switch (rng() % 5) {
    case 0: // flip bytes anywhere
      for (int n = int(rng() % 8) + 1; n > 0; --n)
        b[rng() % b.size()] = uint8_t(rng());
      break;
    case 1: // truncate
      // The cut can leave zero bytes.
      b.resize(rng() % b.size());
      break;
    case 2: // a header field
      // Offsets 32 to 37 here and 64 to 69 below need both seeds to be at least 70 bytes long.
      b[size_t(32 + rng() % 6)] = uint8_t(rng());
      break;
    case 3: // a page length or flags
      b[size_t(64 + rng() % 6)] = uint8_t(rng());
      break;
    default: // insert bytes
      // Inserts 0 to 39 copies of one random byte at a random position.
      b.insert(b.begin() + long(rng() % b.size()), rng() % 40, uint8_t(rng()));
    }
    fxtest::WriteBytes(path, b);
    // Page 3 lies past the pages of both seeds, so the out-of-range path is exercised as well.
    for (uint32_t page : {1u, 2u, 3u}) {
      // Collecting a bitmap costs a large allocation; every tenth round is enough.
      int rc = round % 10 == 0 ? Unpack(path, page) : DecodePage(*decoder, path, page);
      ASSERT_TRUE(readerCodes.count(rc)) << "round " << round << " rc " << rc;
      TQffPageHeader ph;
      ASSERT_TRUE(readerCodes.count(ReadQffPageHeader(path, int(page), ph))) << round;
    }
    // Its result is ignored; the call only has to return.
    IsQffFile(path);
  }
}
