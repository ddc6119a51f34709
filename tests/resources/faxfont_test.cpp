// The built-in fax font: its size, blank codes, glyphs inside their cells,
// doubled pixels and a shared baseline.
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One glyph set of the blob, with the ink area its generator promises.
struct GlyphSet {
  const char *name;
  std::size_t offset;
  int width, rows, rowBytes;
  int inkFirstCol, inkLastCol; // doubled source glyph
  int inkLastRow;              // rows below stay blank
  int baselineRow;             // last row above the descender
};

constexpr GlyphSet kSmall{"small", 0, 12, 8, 2, 1, 10, 7, 6};
constexpr GlyphSet kStandard{"standard", 4096, 20, 16, 3, 0, 17, 14, 11};
constexpr GlyphSet kSets[] = {kSmall, kStandard};

const std::vector<std::uint8_t> &Blob() {
  static const std::vector<std::uint8_t> blob = [] {
    std::string bytes = qvtest::ReadFile(qvtest::SourcePath("resources/faxfont.bin"));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }();
  return blob;
}

// Pixel x of row r of glyph c; x may run up to the last bit of the row's bytes.
bool Ink(const GlyphSet &s, int c, int r, int x) {
  std::size_t at = s.offset + (std::size_t(c) * s.rows + r) * s.rowBytes + x / 8;
  return Blob().at(at) & (0x80 >> (x % 8));
}

bool RowHasInk(const GlyphSet &s, int c, int r) {
  for (int x = 0; x < s.rowBytes * 8; ++x)
    if (Ink(s, c, r, x))
      return true;
  return false;
}

bool HasInk(const GlyphSet &s, int c) {
  for (int r = 0; r < s.rows; ++r)
    if (RowHasInk(s, c, r))
      return true;
  return false;
}

// Codes with no picture: controls, the five codes Windows-1252 leaves undefined,
// and the two spaces.
bool MeantBlank(int c) {
  switch (c) {
  case 0x7F:
  case 0x81:
  case 0x8D:
  case 0x8F:
  case 0x90:
  case 0x9D:
  case 0x20:
  case 0xA0:
    return true;
  default:
    return c < 0x20;
  }
}

TEST(FaxFont, IsExactly16384Bytes) { ASSERT_EQ(Blob().size(), 16384u); }

TEST(FaxFont, BlankExactlyWhereNoCharacterIs) {
  ASSERT_EQ(Blob().size(), 16384u);
  for (const auto &s : kSets)
    for (int c = 0; c < 256; ++c)
      EXPECT_EQ(HasInk(s, c), !MeantBlank(c)) << s.name << " code 0x" << std::hex << c;
}

// Bits past the glyph width must be 0, since the renderer copies whole bytes;
// the margins keep neighbouring characters and text lines apart.
TEST(FaxFont, InkStaysInsideTheCell) {
  ASSERT_EQ(Blob().size(), 16384u);
  for (const auto &s : kSets)
    for (int c = 0; c < 256; ++c)
      for (int r = 0; r < s.rows; ++r)
        for (int x = 0; x < s.rowBytes * 8; ++x)
          if (x < s.inkFirstCol || x > s.inkLastCol || r > s.inkLastRow) {
            ASSERT_FALSE(Ink(s, c, r, x)) << s.name << " code 0x" << std::hex << c << std::dec
                                          << " row " << r << " col " << x;
          }
}

// Each source pixel becomes two: ink comes in aligned pairs of columns.
TEST(FaxFont, SourcePixelsAreDoubledAcross) {
  ASSERT_EQ(Blob().size(), 16384u);
  for (const auto &s : kSets)
    for (int c = 0; c < 256; ++c)
      for (int r = 0; r < s.rows; ++r)
        for (int x = s.inkFirstCol; x < s.inkLastCol; x += 2)
          ASSERT_EQ(Ink(s, c, r, x), Ink(s, c, r, x + 1))
              << s.name << " code 0x" << std::hex << c << std::dec << " row " << r << " col " << x;
}

// Letters sit on one baseline: 'A', 'E' and 'É' end on it, 'g', 'p' and 'y' go below it,
// 'É' (0xC9) has its accent above the top of 'E'.
TEST(FaxFont, LettersSitOnTheBaseline) {
  ASSERT_EQ(Blob().size(), 16384u);
  for (const auto &s : kSets) {
    auto lastRow = [&](int c) {
      int last = -1;
      for (int r = 0; r < s.rows; ++r)
        if (RowHasInk(s, c, r))
          last = r;
      return last;
    };
    auto firstRow = [&](int c) {
      for (int r = 0; r < s.rows; ++r)
        if (RowHasInk(s, c, r))
          return r;
      return s.rows;
    };
    for (int c : {int{'A'}, int{'E'}, int{'H'}, 0xC9})
      EXPECT_EQ(lastRow(c), s.baselineRow) << s.name << " code 0x" << std::hex << c;
    for (int c : {'g', 'p', 'y'})
      EXPECT_GT(lastRow(c), s.baselineRow) << s.name << " '" << char(c) << "'";
    EXPECT_LT(firstRow(0xC9), firstRow('E')) << s.name;
  }
}

} // namespace
