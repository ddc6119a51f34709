// Page placement on a sheet, paper sizes and header and footer macros.
#include "faximage/fax_print_layout.h"
#include "platform/date_time.h"
#include "platform/tick_source.h"

#include <gtest/gtest.h>

using namespace faximage;

TEST(PrintLayout, MultiPagePlacesQuartersAndHalves) {
  // Portrait: top left, top right, bottom left, bottom right, then a new sheet.
  EXPECT_EQ(PageArea(1000, 1400, true, false, 3, 3), (TPrintRect{2, 2, 498, 698}));
  // The slot is counted from the last argument, the first page printed. Page 4 is one past it, so
  // it takes the top right quarter: x runs 502..998, the 500-pixel half inset by 2 pixels on each
  // side.
  EXPECT_EQ(PageArea(1000, 1400, true, false, 4, 3), (TPrintRect{502, 2, 998, 698}));
  EXPECT_EQ(PageArea(1000, 1400, true, false, 5, 3), (TPrintRect{2, 702, 498, 1398}));
  EXPECT_EQ(PageArea(1000, 1400, true, false, 6, 3), (TPrintRect{502, 702, 998, 1398}));
  // Page 7 is 7 − 3 = 4 pages past the first page, and 4 mod 4 = 0, so it goes back to the top
  // left slot of a new sheet.
  EXPECT_EQ(PageArea(1000, 1400, true, false, 7, 3), (TPrintRect{2, 2, 498, 698}));
  // Landscape: side by side.
  EXPECT_EQ(PageArea(1400, 1000, true, true, 1, 1), (TPrintRect{2, 2, 698, 998}));
  // Landscape halves split the width: 1400 / 2 = 700, so the second page starts at 700 + 2 = 702.
  EXPECT_EQ(PageArea(1400, 1000, true, true, 2, 1), (TPrintRect{702, 2, 1398, 998}));
  // Without multi-page printing the page gets the whole area with no inset, whatever its number.
  EXPECT_EQ(PageArea(1400, 1000, false, false, 2, 1), (TPrintRect{0, 0, 1400, 1000}));
  struct {
    bool multi, landscape;
    uint32_t page;
    bool fresh;
  } sheets[] = {{false, false, 1, false}, {false, false, 2, true}, {true, false, 4, false},
                {true, false, 5, true},   {true, true, 2, false},  {true, true, 3, true}};
  // With first page 1, page 1 starts no sheet in these cases. A new sheet comes at page 2 when
  // single, at page 5 (four past the first) with quarters, and at page 3 with landscape halves.
  for (auto &s : sheets)
    EXPECT_EQ(StartsNewSheet(s.multi, s.landscape, s.page, 1), s.fresh) << s.page;
}

TEST(PrintLayout, PaperSizes) {
  const TPrintRect area{0, 0, 4800, 6400};
  int32_t w, h;
  // With both resolutions at 600, each dimension is tripled here: 1728 × 3 = 5184 and 2200 × 3 =
  // 6600.
  PaperSize(psNone, area, 1728, 2200, false, 600, 600, w, h);
  EXPECT_EQ(w, 5184);
  EXPECT_EQ(h, 6400); // 6600 limited to the area
  // Fit to page takes 93% of the area's width and the whole area height, whatever the row count.
  PaperSize(psFitToPage, area, 1728, 1100, false, 600, 600, w, h);
  EXPECT_EQ(w, 4464); // trunc(4800 × 0.93)
  EXPECT_EQ(h, 6400);
  // A page trimmed to 800 px keeps the full page's scale.
  PaperSize(psFitToPage, area, 800, 1100, false, 600, 600, w, h);
  // The scale comes from the full 1728-pixel width, so 800 px gives trunc(4464 × 800 / 1728) =
  // trunc(2066.7) = 2066.
  EXPECT_EQ(w, 2066);
  EXPECT_EQ(h, 6400);
  // A wide page stays on the sheet.
  PaperSize(psFitToPage, area, 2048, 1100, true, 600, 600, w, h);
  // With the wide flag set, the 2048-pixel page is the reference width, so it maps onto the same
  // 4464.
  EXPECT_EQ(w, 4464);
  EXPECT_LE(w, area.Width());
}

TEST(PrintLayout, Macros) {
  platform::TFakeTickSource fake;
  // The fixed wall time makes the date and time strings read below equal the ones ExpandMacros
  // produces.
  fake.SetWallNow(std::chrono::system_clock::from_time_t(1700000000));
  // SetTickSource returns the source it replaces. That source is put back once the clock-dependent
  // checks are done.
  platform::TTickSource *previous = platform::SetTickSource(&fake);
  const std::string date = platform::DateToStr(), time = platform::TimeToStr();
  struct {
    const char *caption, *file;
    std::string expected;
  } cases[] = {
      {"PAGE: $P of $N", "F.QFF", "PAGE: 2 of 5"},
      {"no macros here", "F.QFF", "no macros here"},
      {"A $x B", "F.QFF", "A  B"},
      {"$d", "F.QFF", date},
      {"$D", "F.QFF", date},
      {"at $T", "F.QFF", "at " + time},
      {"Seen$Zgone Page$P/$n", "F.QFF", "Seen Page2"},
      {"FILE: $F end", "/faxes/$N.QFF", "FILE: /faxes/$N.QFF end"},
      {"trailing $", "F.QFF", "trailing "},
  };
  // Each caption is expanded for page 2 of 5. In these cases an unknown letter such as $x and a
  // trailing dollar vanish. In "Seen$Zgone Page$P/$n" the word after $Z and the "/$n" are dropped.
  // $F inserts the file name without expanding the "$N" inside it.
  for (auto &c : cases)
    EXPECT_EQ(ExpandMacros(c.caption, 2, c.file, 5), c.expected) << c.caption;
  // The log line carries the same fake time, so it is checked before the previous source is
  // restored.
  EXPECT_EQ(PrintLogLine(plcFail, "/f/A.QFF"),
            "Printing /f/A.QFF failed at " + platform::DateTimeToStr());
  platform::SetTickSource(previous);
  EXPECT_EQ(StatusLine(ppRendering, 3, 5), "Rendering 3 of 5");
  // The status name is the base name in upper case.
  EXPECT_EQ(StatusFileName("/home/u/Receive/fax3.qff"), "FAX3.QFF");
}
