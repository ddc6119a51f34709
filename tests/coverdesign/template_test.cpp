// Render files against golden bytes, the value codec, atomic replacement,
// description files and new cover names.
#include "coverdesign/cover_template.h"
#include "coverdesign/template_files.h"
#include "coverdesign/value_codec.h"
#include "platform/exceptions.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/support/cover_fixtures.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;
using covertest::ReadFile;
using covertest::ScratchFile;

// Spells each byte as two upper-case hex digits, with single spaces between bytes, so golden files
// compare as readable text. For example "AB" gives "41 42", and an empty input gives "".
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty())
      out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Gives every byte of s as " XX" with a leading space, so the result can be appended straight
// after a Hex string: Str("Text") yields " 54 65 78 74".
std::string Str(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    out += " " + Hex(std::string(1, char(c)));
  return out;
}

// The label record the file tests start from; every other record here is a copy of it with a few
// fields changed.
TCoverTemplateRecord PartLabel() {
  TCoverTemplateRecord r;
  r.Kind = cokLabel;
  r.Left = 10;
  r.Top = 20;
  r.Width = 142;
  r.Height = 33;
  r.Caption = "Text";
  r.FontName = "Arial";
  r.FontSize = 10;
  return r;
}

TEST(CoverTemplateFile, GoldenBytes) {
  // Writing an empty record list must still create the file, with zero bytes in it rather than no
  // file at all.
  std::string empty = qvtest::ScratchDir() + "empty.FCT";
  WriteCoverTemplate({}, empty);
  ASSERT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  // The bytes that end every label record here, shared by both golden strings.
  const std::string tail = " 02 FF 02 FF 02 FF 02 FF 02 FF 02 FF 00";
  std::string label = qvtest::ScratchDir() + "label.FCT";
  WriteCoverTemplate({PartLabel()}, label);
  EXPECT_EQ(Hex(ReadFile(label)), "01 02 00 02 14 02 28 03 1C 01 02 42 06 04" + Str("Text") +
                                      " 06 05" + Str("Arial") + " 02 14 08 08 08" + tail);
  // The same label saved at 120 pixels per inch stores size 25.
  EXPECT_EQ(Hex(CoverTemplateBytes({PartLabel()}, 120)),
            "01 02 00 02 14 02 28 03 1C 01 02 42 06 04" + Str("Text") + " 06 05" + Str("Arial") +
                " 02 19 08 08 08" + tail);
}

// The writer applies each kind's table whatever the record carries.
TEST(CoverTemplateFile, EachKindStoresItsOwnFields) {
  // The shape and line records still carry label fields (caption, font, bold) that the writer must
  // drop, because only each kind's own table is written.
  TCoverTemplateRecord shape = PartLabel();
  shape.Kind = cokShape;
  shape.Bold = true;
  shape.P1 = stRoundRect;
  shape.P2 = sftFilledBlack;
  shape.P3 = 3;
  shape.P4 = 7;
  shape.P5 = 40;
  shape.P6 = 5;
  // The line record copies the shape, so it too carries P1 to P6, yet only P3 and P4 come back for
  // it.
  TCoverTemplateRecord line = shape;
  line.Kind = cokLine;
  line.P4 = stAngleSlopingUp;
  TCoverTemplateRecord field = PartLabel();
  field.Kind = cokField;
  field.P6 = cfRecipientFax;
  field.P1 = 3;
  TCoverTemplateRecord importance = PartLabel();
  importance.Kind = cokImportance;
  importance.Italic = true;
  // Kind 7 matches no table, so the writer emits nothing for it and the reader finds just four
  // records.
  TCoverTemplateRecord other = PartLabel();
  other.Kind = 7;

  // No pixels-per-inch argument is given, so font size 10 comes back as 20, as in the first golden
  // file.
  std::string bytes = CoverTemplateBytes({shape, line, field, importance, other});
  TValueReader reader(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  // Exactly four reads; a fifth would run into the end of the stream.
  std::vector<TStoredCoverRecord> got(4);
  for (auto &r : got)
    ASSERT_TRUE(ReadStoredRecord(reader, r));
  EXPECT_TRUE(reader.AtEnd()); // kind 7 wrote nothing

  // r refers into got, so got must outlive rows. A -1 or an empty string marks a field that the
  // kind's table leaves out.
  struct Row {
    const char *name;
    const TStoredCoverRecord &r;
    const char *caption, *font;
    int size;
    bool bold, italic;
    std::vector<int> p;
  } rows[] = {
      {"shape", got[0], "", "", -1, false, false, {2, 2, 6, -1, 40, -1}},
      {"line", got[1], "", "", -1, false, false, {-1, -1, 6, 2, -1, -1}},
      {"field", got[2], "", "Arial", 20, false, false, {-1, -1, -1, -1, -1, 4}},
      {"importance", got[3], "", "Arial", 20, false, true, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Position and size come back doubled whatever the kind: Left 10 is stored as 20 and Width 142
    // as 284, which the golden bytes show as 02 14 and 03 1C 01.
    EXPECT_EQ(row.r.Left, 20);
    EXPECT_EQ(row.r.Width, 284);
    EXPECT_EQ(row.r.Caption, row.caption);
    EXPECT_EQ(row.r.FontName, row.font);
    EXPECT_EQ(row.r.FontSize, row.size);
    EXPECT_EQ(row.r.Bold, row.bold);
    EXPECT_EQ(row.r.Italic, row.italic);
    // For shape and line, P3 = 3 comes back as 6, while the shape's P5 = 40 stays 40.
    EXPECT_EQ((std::vector<int>{row.r.P1, row.r.P2, row.r.P3, row.r.P4, row.r.P5, row.r.P6}),
              row.p);
  }
}

// Each integer takes the smallest signed form that holds it: type 2 with one byte, type 3 with two
// little-endian bytes, type 4 with four. 127 and -128 still fit in one byte, while 128 needs two
// and gives 03 80 00.
TEST(ValueCodec, IntegersAndStringsTakeTheShortestForm) {
  struct Row {
    int32_t value;
    const char *hex;
  } rows[] = {{0, "02 00"},
              {127, "02 7F"},
              {-128, "02 80"},
              {128, "03 80 00"},
              {-129, "03 7F FF"},
              {-32768, "03 00 80"},
              {32767, "03 FF 7F"},
              {32768, "04 00 80 00 00"},
              {-32769, "04 FF 7F FF FF"},
              {INT32_MIN, "04 00 00 00 80"}};
  for (const Row &row : rows) {
    TValueWriter w;
    w.WriteInteger(row.value);
    EXPECT_EQ(Hex(w.Bytes()), row.hex) << row.value;
    // The reader must give every form back unchanged.
    TValueReader r(
        std::span(reinterpret_cast<const uint8_t *>(w.Bytes().data()), w.Bytes().size()));
    int32_t back = 0;
    ASSERT_TRUE(r.ReadInteger(back));
    EXPECT_EQ(back, row.value);
  }
  // 255 is the longest length that a type-6 string's single length byte holds. From 256 on the
  // string switches to type 12 with a four-byte little-endian length.
  for (size_t length : {size_t(0), size_t(255), size_t(256), size_t(70000)}) {
    TValueWriter w;
    std::string s(length, 'a');
    w.WriteString(s);
    const std::string &b = w.Bytes();
    // For 70000 (0x011170) the header is 0C 70 11 01 00.
    if (length <= 255)
      EXPECT_EQ(Hex(b.substr(0, 2)), Hex(std::string{char(6), char(length)}));
    else
      EXPECT_EQ(b.substr(0, 5),
                std::string({char(12), char(length & 0xFF), char((length >> 8) & 0xFF),
                             char(length >> 16), char(0)}));
    TValueReader r(std::span(reinterpret_cast<const uint8_t *>(b.data()), b.size()));
    std::string back;
    ASSERT_TRUE(r.ReadString(back));
    EXPECT_EQ(back, s);
    // The whole string was taken, with nothing left over.
    EXPECT_TRUE(r.AtEnd());
  }
}

// The integer takes 5 bytes and the type-12 string 10, so the Boolean's type byte 2 sits at offset
// 15.
TEST(ValueCodec, ReaderTakesEveryFormAndChecksWhatIsLeft) {
  const uint8_t bytes[] = {4,  20, 0, 0, 0,                          // a 4-byte 20
                           12, 5,  0, 0, 0, 'A', 'r', 'i', 'a', 'l', // type-12 "Arial"
                           2,  7,                                    // a Boolean of type 2, then 7
                           9};
  TValueReader r{std::span<const uint8_t>(bytes)};
  int32_t n = 0;
  std::string s;
  bool b = true;
  ASSERT_TRUE(r.ReadInteger(n));
  EXPECT_EQ(n, 20);
  ASSERT_TRUE(r.ReadString(s));
  EXPECT_EQ(s, "Arial");
  ASSERT_TRUE(r.ReadBoolean(b));
  EXPECT_FALSE(b); // and only the type byte went
  // Only the type byte was taken, so the reader stands at 5 + 10 + 1 = 16, with the 7 next.
  EXPECT_EQ(r.Position(), 16u);
  // The lone byte 7 reads as false and 9 as true; at the end ReadBoolean fails.
  ASSERT_TRUE(r.ReadBoolean(b));
  EXPECT_FALSE(b);
  ASSERT_TRUE(r.ReadBoolean(b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(r.ReadBoolean(b));

  // Every case must fail: a value cut short, a type that does not match the call, a length running
  // past the data, or no data at all.
  struct Bad {
    const char *name;
    std::vector<uint8_t> bytes;
    bool string;
  } bad[] = {
      {"cut integer", {3, 1}, false},
      {"string as integer", {6, 0}, false},
      {"type-12 length past the end", {12, 0xF0, 0xFF, 0xFF, 0xFF, 'a'}, true},
      {"type-6 length past the end", {6, 3, 'a', 'b'}, true},
      {"integer as string", {2, 1}, true},
      {"nothing", {}, true},
  };
  // The string flag chooses which reader call gets the bytes.
  for (const Bad &c : bad) {
    TValueReader reader{std::span<const uint8_t>(c.bytes)};
    EXPECT_FALSE(c.string ? reader.ReadString(s) : reader.ReadInteger(n)) << c.name;
  }
}

// The spelling already on disk is kept: writing qv0001.fct replaces QV0001.FCT, and no lower-case
// file appears.
TEST(CoverTemplateFile, ReplacesTheExistingSpellingAtomically) {
  std::string dir = qvtest::ScratchDir() + "covers/";
  std::filesystem::create_directories(dir);
  ScratchFile("covers/QV0001.FCT", "old");
  WriteCoverTemplate({PartLabel()}, dir + "qv0001.fct");
  EXPECT_EQ(ReadFile(dir + "QV0001.FCT"), CoverTemplateBytes({PartLabel()}));
  EXPECT_FALSE(std::filesystem::exists(dir + "qv0001.fct"));

  // A write that fails keeps the old file and raises.
  ScratchFile("covers/big.FCT", "old");
  // 2000 label records run well past the 1000-byte size limit the child gets, so the write must
  // fail part way through.
  std::vector<TCoverTemplateRecord> many(2000, PartLabel());
  // Runs in a child process so the file-size limit does not hit this one. The child returns 0 only
  // when EInOutError was raised.
  int rc = qvtest::RunWithFileSizeLimit(1000, [&] {
    try {
      WriteCoverTemplate(many, dir + "big.FCT");
      return 1;
    } catch (const platform::EInOutError &) {
      return 0;
    }
  });
  EXPECT_EQ(rc, 0);
  // The failed write left the earlier file as it was.
  EXPECT_EQ(ReadFile(dir + "big.FCT"), "old");
  // A path that runs through the regular file "plain" as if it were a folder cannot be created, so
  // the write raises EInOutError.
  EXPECT_THROW(WriteCoverTemplate({}, ScratchFile("plain", "x") + "/a.FCT"), platform::EInOutError);
}

// Only the first line is written, ended by CR LF, and reading gives it back without the line end.
TEST(Description, OneLineWithCrLfReadInEitherEncoding) {
  std::string path = qvtest::ScratchDir() + "cover.DES";
  WriteDescription(path, "Caf\xC3\xA9 cover\nsecond line");
  EXPECT_EQ(ReadFile(path), "Caf\xC3\xA9 cover\r\n");
  EXPECT_EQ(ReadDescription(path), "Caf\xC3\xA9 cover");
  // Lower-case spelling asked for: the existing file is found and replaced.
  WriteDescription(qvtest::ScratchDir() + "COVER.des", "Other");
  // Writing COVER.des found and replaced cover.DES, the spelling already on disk.
  EXPECT_EQ(ReadFile(path), "Other\r\n");

  // A file holding the non-UTF-8 byte E9 is read as a single-byte encoding and returned as UTF-8
  // C3 A9. Only its first line comes back.
  ScratchFile("old.DES", "Caf\xE9 cover\r\nmore\r\n");
  EXPECT_EQ(ReadDescription(qvtest::ScratchDir() + "old.des"), "Caf\xC3\xA9 cover");
  ScratchFile("empty.DES", "");
  // An empty file and a missing one both read as an empty description.
  EXPECT_EQ(ReadDescription(qvtest::ScratchDir() + "empty.DES"), "");
  EXPECT_EQ(ReadDescription(qvtest::ScratchDir() + "missing.DES"), "");
}

TEST(CoverFileNames, NextNameSkipsTakenNamesInAnyCase) {
  std::string first = NextCoverFileName();
  EXPECT_THAT(first, testing::EndsWith("/SEND/COV00000.QFF"));
  // "/COV00000.QFF" is 13 characters long, so the last slash must stand that far from the end;
  // folder keeps the slash.
  ASSERT_EQ(first.rfind('/'), first.size() - 13);
  std::string folder = first.substr(0, first.size() - 12);
  // A lower-case cov00001.qff counts as taken, and 00000 from the first call is not offered again,
  // so the next name is 00002.
  std::ofstream(folder + "cov00001.qff") << "";
  std::string next = NextCoverFileName();
  EXPECT_EQ(next, folder + "COV00002.QFF");
  EXPECT_TRUE(std::filesystem::exists(next)); // reserved
}

} // namespace
