// STR0 tables: lookups, texts beyond ASCII, buffer fits, malformed tables, and
// the embedded tables and resources.
#include "runtime/string_resource.h"

#include "platform/resources.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/resgen/str0_writer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using runtime::EQfxStringResourceError;
using runtime::TQfxStringResource;

namespace {

// Builds the table with the generator's own STR0 writer, so reader and generator are tested
// against one format.
std::vector<std::byte> Table(std::vector<resgen::TStringRow> rows) {
  return resgen::WriteStr0(rows);
}

// Writes v over the four bytes at at, low byte first.
void PutU32(std::vector<std::byte> &t, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    t[at + i] = static_cast<std::byte>(v >> (8 * i));
}

// Returns the reader's error message, or "(opened)" when the table is accepted.
std::string ReaderError(const std::vector<std::byte> &table) {
  try {
    TQfxStringResource r(table);
  } catch (const EQfxStringResourceError &e) {
    return e.what();
  }
  return "(opened)";
}

std::string ReadSource(const std::string &relative) {
  // QV_SOURCE_DIR may not reach the test; this file's own path gives the tree.
  std::string path = qvtest::SourcePath(relative);
  // Without QV_SOURCE_DIR, the tree root is cut from __FILE__ as in resgen_test.
  if (!std::getenv("QV_SOURCE_DIR")) {
    std::string self = __FILE__;
    path = self.substr(0, self.rfind("tests/runtime/")) + relative;
  }
  return qvtest::ReadFile(path);
}

} // namespace

TEST(StringTable, EmptyTableOpensAndFindsNothing) {
  // In an empty table every id gives "" and FindEntry finds nothing.
  TQfxStringResource r(Table({}));
  EXPECT_EQ(r.Count(), 0u);
  EXPECT_EQ(r.Text(0), "");
  EXPECT_EQ(r.Text(1), "");
  EXPECT_FALSE(r.FindEntry(0));
}

TEST(StringTable, FindsEveryIdAndNothingBetween) {
  // Odd and even counts, so the halving search meets both middle cases.
  for (std::uint32_t n : {1u, 2u, 7u, 8u}) {
    std::vector<resgen::TStringRow> rows;
    // The ids are 5, 15, 25 and so on, so id + 1 and id - 1 are never in the table.
    for (std::uint32_t i = 0; i < n; ++i)
      rows.push_back({10 * i + 5, "text " + std::to_string(i)});
    TQfxStringResource r(Table(rows));
    for (const auto &row : rows) {
      EXPECT_EQ(r.Text(row.Id), row.Text);
      EXPECT_EQ(r.Text(row.Id + 1), "") << "between " << row.Id << " and the next id";
      EXPECT_EQ(r.Text(row.Id - 1), "");
    }
    auto e = r.FindEntry(rows.back().Id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Id, rows.back().Id);
    // Length equals the byte size here only because these texts are ASCII.
    EXPECT_EQ(e->Length, rows.back().Text.size());
  }
}

TEST(StringTable, KeepsTextsOutsideAsciiAndOutsideTheBmp) {
  TQfxStringResource r(Table({{1, "Gr\xC3\xBC\xC3\x9F"
                                  "e"},                         // Grüße
                              {2, "Fax \xF0\x9F\x93\xA0 sent"}, // U+1F4E0
                              {3, "tab\there\nline"},
                              {4, ""}}));
  EXPECT_EQ(r.Text(1), "Gr\xC3\xBC\xC3\x9F"
                       "e");
  EXPECT_EQ(r.Text(2), "Fax \xF0\x9F\x93\xA0 sent");
  // "Fax " (4 units) + the pair (2) + " sent" (5) = 11.
  EXPECT_EQ(r.FindEntry(2)->Length, 11u); // the pair counts as two units
  EXPECT_EQ(r.Text(3), "tab\there\nline");
  EXPECT_TRUE(r.FindEntry(4));
  EXPECT_EQ(r.Text(4), "");
}

TEST(StringTable, TextToBufFitsTheBuffer) {
  TQfxStringResource r(Table({{7, "Twelve chars"},
                              {8, "ab\xF0\x9F\x93\xA0"
                                  "cd"}}));
  // size counts the whole buffer, terminating NUL included: size 10 gives nine characters of
  // "Twelve chars", and size 13 gives all twelve.
  struct Case {
    std::uint32_t id;
    std::size_t size;
    const char *expected;
  } cases[] = {
      {7, 10, "Twelve ch"},
      {7, 13, "Twelve chars"},
      {7, 100, "Twelve chars"},
      {7, 1, ""},
      {99, 10, ""},
      {8, 6, "ab"},                 // the 4-byte character would need 7 bytes in all
      {8, 7, "ab\xF0\x9F\x93\xA0"}, // never half a surrogate pair
      {8, 8,
       "ab\xF0\x9F\x93\xA0"
       "c"},
  };
  for (const auto &c : cases) {
    char buf[128];
    // Pre-filling with 'X' lets buf[size] reveal any write past the given size.
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(r.TextToBuf(c.id, buf, c.size), buf);
    EXPECT_STREQ(buf, c.expected) << "id " << c.id << " size " << c.size;
    EXPECT_EQ(buf[c.size], 'X') << "wrote past size " << c.size;
  }
  char untouched = 'X';
  // Size 0 writes nothing, not even a NUL.
  r.TextToBuf(7, &untouched, 0);
  EXPECT_EQ(untouched, 'X');
}

TEST(StringTable, MalformedTablesAreRefused) {
  // The offsets poked below follow this layout: an 8-byte header holding the signature and, at
  // offset 4, the count; then 12-byte entries of id, text offset and length; so 8 + 12 + 8 is the
  // second entry's length.
  const auto good = Table({{1, "one"}, {2, "two"}});
  auto badSignature = good;
  // Changes the last byte of the four-byte "STR0" signature.
  badSignature[3] = std::byte{'1'};
  auto textPastEnd = good;
  PutU32(textPastEnd, 8 + 12 + 8, 4); // second text: 4 units, only 3 there
  auto offsetPastEnd = good;
  PutU32(offsetPastEnd, 8 + 12 + 4, 0xFFFFFFFF);
  auto offsetInIndex = good;
  // A text offset of 4 points back into the header instead of past the index.
  PutU32(offsetInIndex, 8 + 4, 4);
  auto hugeCount = good;
  // 12 × 0x15555556 is 0x100000008, which wraps to 8 in 32 bits and would pass for a tiny index.
  PutU32(hugeCount, 4, 0x15555556); // 12 * count wraps in 32 bits
  auto unsorted = good;
  // Setting the second id to 1 makes it equal the first, which breaks the strictly rising order.
  PutU32(unsorted, 8 + 12, 1);
  auto hugeLength = good;
  // 2 × 0x80000000 is 0x100000000, which wraps to 0.
  PutU32(hugeLength, 8 + 8, 0x80000000); // 2 * length wraps in 32 bits
  // Six bytes cut the 8-byte header short.
  std::vector<std::byte> shortHeader(good.begin(), good.begin() + 6);

  // Every refusal gives the same message.
  for (const auto *t : {&badSignature, &textPastEnd, &offsetPastEnd, &offsetInIndex, &hugeCount,
                        &unsorted, &hugeLength, &shortHeader})
    EXPECT_EQ(ReaderError(*t), "Invalid QFString resource");
  EXPECT_EQ(ReaderError(good), "(opened)");
}

TEST(StringTable, MissingResourceNamesIt) {
  try {
    // No embedded resource has this name, so the constructor throws.
    TQfxStringResource r("QFX_NO_SUCH_TABLE");
    FAIL() << "opened a table that does not exist";
  } catch (const EQfxStringResourceError &e) {
    EXPECT_STREQ(e.what(), "String resource not found: QFX_NO_SUCH_TABLE");
  }
}

TEST(EmbeddedStrings, GiveTheSystemTexts) {
  auto &err = runtime::ErrorStrings();
  struct Case {
    std::uint32_t id;
    const char *text;
  } cases[] = {
      {0, "OK"},
      {2, "File not found"},
      {162, "General failure"},
      {5001, "No more trigger slots"},
      {8063, "Error while initializing modem"},
      {15001, "No event"},
      {15012, "Fax"},
      {15020, "User"},
      {15101, "ReadCom"},
      {15130, "tfNone"},
      {15178, "tfDone"},
      {15179, "rfNone"},
      {15216, "rfDone"},
      {15501, "Time      Type      SubType       Data      OtherData"},
      {15502, "--------  --------  ------------  --------  ---------"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(err.Text(c.id), c.text) << "id " << c.id;
  // An id that is absent from the table gives "".
  EXPECT_EQ(err.Text(15100), ""); // subtype 0 has no name

  EXPECT_EQ(runtime::FaxStrings().Text(42), "User abort");
  EXPECT_EQ(runtime::FaxStrings().Text(43), "Finished");
  // The counts fix how many entries each embedded table holds.
  EXPECT_EQ(runtime::FaxStrings().Count(), 21u);
  EXPECT_EQ(runtime::ReaderMessages().Text(5), "Invalid QFString resource");
  EXPECT_EQ(runtime::ReaderMessages().Count(), 5u);
}

TEST(EmbeddedStrings, EveryTsvRowReadsBack) {
  struct Source {
    const char *name;
    // A reference, because the accessors return shared readers.
    TQfxStringResource &reader;
  } sources[] = {{"QFX_ERROR_STRINGS_ENGLISH", runtime::ErrorStrings()},
                 {"QFX_FAX_STRINGS_ENGLISH", runtime::FaxStrings()},
                 {"QFXSRMGR_STRINGS", runtime::ReaderMessages()}};
  for (const auto &s : sources) {
    std::string file = std::string("resources/strings/") + s.name + ".tsv";
    // The TSV is parsed with the generator's own parser, so each row is compared with what the
    // generator stored.
    auto rows = resgen::ParseStringTsv(ReadSource(file), file);
    ASSERT_FALSE(rows.empty()) << file;
    // Equal counts, with every row found, show the table holds no extra entries.
    EXPECT_EQ(s.reader.Count(), rows.size()) << file;
    for (const auto &row : rows)
      EXPECT_EQ(s.reader.Text(row.Id), row.Text) << file << " id " << row.Id;
  }
}

TEST(EmbeddedResources, FindByExactName) {
  auto table = platform::FindResource("QFX_FAX_STRINGS_ENGLISH");
  ASSERT_TRUE(table);
  ASSERT_GE(table->size(), 8u);
  EXPECT_EQ(std::memcmp(table->data(), "STR0", 4), 0);
  // The lookup is exact: a different case, an added extension, an empty name or a build file finds
  // nothing.
  EXPECT_FALSE(platform::FindResource("qfx_fax_strings_english"));
  EXPECT_FALSE(platform::FindResource("QFX_FAX_STRINGS_ENGLISH.tsv"));
  EXPECT_FALSE(platform::FindResource(""));
  EXPECT_FALSE(platform::FindResource("CMakeLists.txt"));
}
