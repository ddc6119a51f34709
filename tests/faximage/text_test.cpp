// The text reader: tabs, pagination, fonts and resolutions, encodings, the
// font resource, missing files, and a huge line in bounded memory.
#include "faximage/fax_errors.h"
#include "faximage/text_reader.h"
#include "platform/resources.h"
#include "tests/faximage/support/reader_support.h"
#include "tests/faximage/support/tiff_peer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faximage;
using fxtest::Row;

namespace {

// Defaults give the standard font at normal resolution with no margin and 60 lines a page.
// ConvertText and Expected both read these fields, so a case's converter settings and its expected
// rows always agree.
struct TextSetup {
  bool standard = true;
  bool fine = false;
  int32_t margin = 0;
  uint32_t linesPerPage = 60;
};

// Builds a converter from the setup, converts only if the font loaded, and frees the converter on
// both paths. It returns the font load's code if that failed, else the conversion's code.
int ConvertText(const std::string &text, const std::string &out, const TextSetup &s = {}) {
  std::string in = fxtest::Scratch("in.txt");
  fxtest::WriteText(in, text);
  ConverterPtr cvt;
  NewTextConverter(cvt);
  ClearConverterOptions(*cvt, coYield);
  SetConverterMargins(*cvt, s.margin, 0);
  SetConverterResolution(*cvt, s.fine);
  SetTextLinesPerPage(*cvt, s.linesPerPage);
  // The size argument is 48 for the standard font and 16 for the other. These match the bytes per
  // glyph that Expected uses for each font.
  int rc = LoadFaxFont(*cvt, "QFFAX.FNT", s.standard ? 48 : 16, s.fine);
  if (rc == 0)
    rc = ConvertToQff(*cvt, in, out);
  FreeTextConverter(cvt);
  return rc;
}

// The rows a text line should give, straight from the font blob: glyph cells
// side by side from the margin, each glyph row repeated in fine resolution.
std::vector<Row> Expected(const std::vector<uint8_t> &codes, const TextSetup &s) {
  // The font blob holds the standard glyphs from byte 4096, 48 bytes each (16 rows of 3 bytes, 20
  // pixels used). The other glyphs start at byte 0, 16 bytes each (8 rows of 2 bytes, 12 pixels
  // used). For 'A' (65) in the standard font, row r starts at 4096 + 65*48 + r*3 = 7216 + 3r.
  auto blob = platform::FindResource("faxfont.bin");
  const auto *font = reinterpret_cast<const uint8_t *>(blob->data());
  uint32_t cell = s.standard ? 20 : 12, rows = s.standard ? 16 : 8;
  uint32_t perGlyph = s.standard ? 48 : 16, perRow = s.standard ? 3 : 2;
  size_t base = s.standard ? 4096 : 0;
  std::vector<Row> out;
  for (uint32_t r = 0; r < rows; ++r) {
    // 216 bytes make one 1728-pixel line, all white.
    Row line(216, 0);
    for (size_t i = 0; i < codes.size(); ++i)
      for (uint32_t x = 0; x < cell; ++x) {
        const uint8_t *g = font + base + codes[i] * perGlyph + r * perRow;
        // With margin 50, the second character (i = 1) and x = 3, at is 50 + 20 + 3 = 73. That
        // sets bit 0x80 >> 1 = 0x40 in byte 9.
        uint32_t at = uint32_t(s.margin) + uint32_t(i) * cell + x;
        // Font bits are read most significant first. Pixels at 1728 or beyond are dropped, so a
        // glyph cut by the line end is clipped, not written past the row.
        if (((g[x / 8] >> (7 - x % 8)) & 1) && at < 1728)
          line[at / 8] |= uint8_t(0x80 >> (at % 8));
      }
    out.push_back(line);
    // Fine resolution doubles the lines by repeating each glyph row once.
    if (s.fine)
      out.push_back(line);
  }
  return out;
}

std::vector<Row> ExpectedText(const std::string &text, const TextSetup &s = {}) {
  return Expected(std::vector<uint8_t>(text.begin(), text.end()), s);
}

std::vector<Row> ExpectedPage(const std::vector<std::string> &lines, const TextSetup &s = {}) {
  std::vector<Row> out;
  for (const std::string &l : lines) {
    auto rows = ExpectedText(l, s);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// The last line ends with end instead of "\n", so a case picks whether the file ends in a line
// break. For example, Numbered(1, 2, "") gives "L1\nL2".
std::string Numbered(int from, int to, const char *end) {
  std::string t;
  for (int i = from; i <= to; ++i)
    t += "L" + std::to_string(i) + (i < to ? "\n" : end);
  return t;
}

std::vector<std::string> NumberedLines(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i)
    v.push_back("L" + std::to_string(i));
  return v;
}

} // namespace

// Tab stops fall every tab columns, counted from 0. "abcde\tx" at 4 is at column 5, so the next
// stop is 8 and the tab gives 3 spaces. In the last check the tab at column 253 would run to 256,
// so the output stops at 255 with two spaces.
TEST(ExpandTabs, Table) {
  struct Case {
    std::u32string in;
    uint32_t tab;
    std::u32string out;
  } cases[] = {
      {U"\tx", 4, U"    x"},
      {U"abcde\tx", 4, U"abcde   x"},
      {U"abcd\tx", 4, U"abcd    x"},
      {U"a\tb\tc", 3, U"a  b  c"},
      {U"\t", 1, U" "},
      {U"no tabs", 8, U"no tabs"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExpandTabs(c.in, c.tab), c.out);
  // The 255-character cap holds for plain text and for a tab that would pass it.
  EXPECT_EQ(ExpandTabs(std::u32string(300, U'x'), 4).size(), 255u);
  EXPECT_EQ(ExpandTabs(std::u32string(253, U'x') + U"\ty", 8), std::u32string(253, U'x') + U"  ");
}

// A limit of 0 means no page limit. In the last case, "1" and "2" fill a page, the form feed after
// "3" ends the next page early, and "4" and "5" follow on a third page.
TEST(TextReader, Pagination) {
  struct Case {
    const char *name;
    std::string text;
    uint32_t linesPerPage;
    std::vector<std::vector<std::string>> pages;
  } cases[] = {
      {"61 lines at 60", Numbered(1, 61, ""), 60, {NumberedLines(1, 60), NumberedLines(61, 61)}},
      {"60 lines and a line end", Numbered(1, 60, "\n"), 60, {NumberedLines(1, 60)}},
      {"no limit", Numbered(1, 70, ""), 0, {NumberedLines(1, 70)}},
      {"form feed alone on a line", "text\n\f\nmore", 60, {{"text", ""}, {"more"}}},
      {"text after a form feed on the last line", "text\fmore", 60, {{"text"}, {"more"}}},
      {"form feed ending a line", "text\f\nmore", 60, {{"text"}, {"more"}}},
      {"form feed ending the file", "text\f\n", 60, {{"text"}}},
      {"two form feeds", "a\fb\fc", 60, {{"a"}, {"b"}, {"c"}}},
      {"form feed before the limit", "1\n2\n3\f4\n5", 2, {{"1", "2"}, {"3"}, {"4", "5"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = fxtest::Scratch("page.QFF");
    ASSERT_EQ(ConvertText(c.text, out, {.linesPerPage = c.linesPerPage}), 0);
    auto pages = fxtest::DecodeAllPages(out);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
      EXPECT_TRUE(pages[p] == ExpectedPage(c.pages[p])) << "page " << p + 1;
  }
}

// An empty text file still gives one page of a single white line.
TEST(TextReader, EmptyFileIsOneWhiteLine) {
  std::string out = fxtest::Scratch("empty.QFF");
  ASSERT_EQ(ConvertText("", out), 0);
  auto pages = fxtest::DecodeAllPages(out);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 1u);
  EXPECT_EQ(pages[0][0], Row(216, 0));
}

// The cuts fit floor(1728 / cell) minus floor(margin / cell). For the standard font with margin
// 50, that is 86 - 2 = 84, and the 84th cell starts at 1710 and is clipped at 1728.
TEST(TextReader, FontsResolutionsAndCuts) {
  // 200 characters: the line is cut where the page ends less the margin's cells.
  std::string wide(200, 'M');
  struct Case {
    TextSetup setup;
    size_t rowsPerLine;
    size_t cut;
  } cases[] = {
      {{.standard = true, .fine = false, .margin = 50}, 16, 84},
      {{.standard = true, .fine = true, .margin = 50}, 32, 84},
      {{.standard = false, .fine = false, .margin = 50}, 8, 140},
      {{.standard = false, .fine = true, .margin = 50}, 16, 140},
      {{.standard = true, .fine = false, .margin = 0}, 16, 86},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "standard " << c.setup.standard << " fine " << c.setup.fine
                                    << " margin " << c.setup.margin);
    std::string out = fxtest::Scratch("cut.QFF");
    ASSERT_EQ(ConvertText(wide + "\nAb", out, c.setup), 0);
    auto pages = fxtest::DecodeAllPages(out);
    ASSERT_EQ(pages.size(), 1u);
    // The page holds two text lines: the cut wide line and "Ab".
    ASSERT_EQ(pages[0].size(), 2 * c.rowsPerLine);
    auto expected = ExpectedPage({wide.substr(0, c.cut), "Ab"}, c.setup);
    EXPECT_TRUE(pages[0] == expected);
    // One more character would have reached past the line.
    EXPECT_GT(c.setup.margin + (c.cut + 1) * (c.setup.standard ? 20 : 12), 1728u);
  }
}

// Both encodings must reach the same glyph code, which is the Windows-1252 byte value. For
// example, the euro sign (UTF-8 E2 82 AC) is drawn as glyph 0x80.
TEST(TextReader, Utf8AndWindows1252DrawTheSameGlyphs) {
  struct Case {
    std::string utf8;
    std::string cp1252;
    std::vector<uint8_t> codes;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xE9", {'c', 'a', 'f', 0xE9}},
      {"\xE2\x82\xAC 5", "\x80 5", {0x80, ' ', '5'}},
      {"\xC5\x93", "\x9C", {0x9C}},
  };
  for (const Case &c : cases) {
    std::string a = fxtest::Scratch("utf8.QFF"), b = fxtest::Scratch("cp.QFF");
    ASSERT_EQ(ConvertText(c.utf8, a), 0);
    ASSERT_EQ(ConvertText(c.cp1252, b), 0);
    auto pa = fxtest::DecodeAllPages(a), pb = fxtest::DecodeAllPages(b);
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_TRUE(pa == pb);
    EXPECT_TRUE(pa[0] == Expected(c.codes, {}));
  }
  // Characters outside Windows-1252 draw as '?'.
  std::string out = fxtest::Scratch("cjk.QFF");
  // The two three-byte UTF-8 characters each become one '?'.
  ASSERT_EQ(ConvertText("\xE4\xB8\xAD\xE2\x86\x92", out), 0);
  EXPECT_TRUE(fxtest::DecodeAllPages(out)[0] == ExpectedText("??"));
}

// libtiff decodes page 1's coded data as 1728 pixels by 16 rows, the standard font at normal
// resolution. Only x from 50 to 69 may be black, matching glyph 'A' bit for bit.
TEST(TextReader, GlyphAtLeftMarginInLibtiffDecode) {
  std::string out = fxtest::Scratch("a.QFF");
  ASSERT_EQ(ConvertText("A", out, {.margin = 50}), 0);
  int errors = 0;
  auto rows =
      fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(out), 1), 1728, 16, errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(rows.size(), 16u);
  auto blob = platform::FindResource("faxfont.bin");
  const auto *glyph = reinterpret_cast<const uint8_t *>(blob->data()) + 4096 + 'A' * 48;
  int black = 0;
  for (uint32_t r = 0; r < 16; ++r)
    for (uint32_t x = 0; x < 1728; ++x) {
      bool got = (rows[r][x / 8] >> (7 - x % 8)) & 1;
      bool want = x >= 50 && x < 70 && ((glyph[r * 3 + (x - 50) / 8] >> (7 - (x - 50) % 8)) & 1);
      ASSERT_EQ(got, want) << "row " << r << " x " << x;
      black += got;
    }
  // Requiring some black pixels keeps an all-white page from passing the comparison.
  EXPECT_GT(black, 20);
}

// A source that yields nothing and one that yields a 100-byte blob both give ecFontNotFound.
TEST(TextReader, FontResourceMissingOrBad) {
  static const std::vector<std::byte> shortBlob(100);
  for (bool present : {false, true}) {
    SetFaxFontSource([present]() -> std::optional<std::span<const std::byte>> {
      if (!present)
        return std::nullopt;
      return std::span<const std::byte>(shortBlob);
    });
    ConverterPtr cvt;
    NewTextConverter(cvt);
    EXPECT_EQ(LoadFaxFont(*cvt, "QFFAX.FNT", 48, false), ecFontNotFound);
    FreeTextConverter(cvt);
  }
  SetFaxFontSource({});
}

TEST(TextReader, MissingFileGivesItsCodeAndNoFile) {
  ConverterPtr cvt;
  NewTextConverter(cvt);
  // An empty font name with size 16 still loads, so only the missing input can fail the
  // conversion.
  ASSERT_EQ(LoadFaxFont(*cvt, "", 16, false), 0);
  std::string out = fxtest::Scratch("none.QFF");
  EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch("missing.txt"), out), ecFileNotFound);
  EXPECT_FALSE(fxtest::Exists(out));
  FreeTextConverter(cvt);
}

TEST(TextReader, EnhancedWithoutRasterizerIsRefused) {
  // Registering an empty rasterizer leaves the enhanced converter nothing to draw with, so setting
  // its font is refused.
  RegisterTextRasterizer({});
  ConverterPtr cvt;
  NewTextExConverter(cvt);
  EXPECT_EQ(SetTextExFont(*cvt, FontSpec{}, false), ecBadArgument);
  FreeTextExConverter(cvt);
}

// A file of one huge line is read in bounded memory: only what a line can use is held.
TEST(TextReader, HugeLineInBoundedMemory) {
  // A sparse file: "Hello", 64 MiB of NUL (text, drawn as nothing), then "\nWorld".
  std::string in = fxtest::Scratch("huge.txt"), out = fxtest::Scratch("huge.QFF");
  // Seeking 64 MiB past "Hello" and then writing leaves a gap that reads back as zero bytes.
  const off_t hole = off_t(64) << 20;
  {
    FILE *f = fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("Hello", f);
    ASSERT_EQ(fseeko(f, hole, SEEK_SET), 0);
    fputs("\nWorld", f);
    fclose(f);
  }
  // The conversion runs in a child process, so its peak memory is measured apart from the test
  // runner. Its result comes back only as the exit code.
  pid_t child = fork();
  if (child == 0) {
    ConverterPtr cvt;
    NewTextConverter(cvt);
    ClearConverterOptions(*cvt, coYield);
    SetConverterMargins(*cvt, 0, 0);
    int rc = LoadFaxFont(*cvt, "QFFAX.FNT", 48, false);
    if (rc == 0)
      rc = ConvertToQff(*cvt, in, out);
    FreeTextConverter(cvt);
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // On Linux ru_maxrss is in kilobytes, so 48 * 1024 is 48 MiB, below the 64 MiB line. _exit
    // leaves the child without running the parent's exit handlers.
    _exit(rc != 0 ? 1 : use.ru_maxrss > 48 * 1024 ? 2 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: conversion failed, 2: more than 48 MiB used";
  // The NUL bytes draw nothing, so the page shows only "Hello" and "World".
  auto pages = fxtest::DecodeAllPages(out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == ExpectedPage({"Hello", "World"}));
}
