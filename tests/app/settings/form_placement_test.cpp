// Keeping a rectangle on the screen, and form placements in QV.INI.
#include "app/app_utils.h"
#include "platform/form_placement.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace app;
using platform::TRect;

// Rectangles already inside stay put. One past the right or bottom moves back until that edge
// meets the area's edge, keeping its size: 900..1300 becomes 624..1024. One past the left or top
// lands one pixel inside: left -50 gives 1..401, top -197 gives 1..601. Only a rectangle larger
// than the area is clipped to the area's exact edges, as -10..1100 becomes 0..1024.
TEST(KeepRectOnScreen, MovesAndShrinksRectanglesBackOntoTheScreen) {
  const TRect screen{0, 0, 1024, 768};
  const TRect panelled{60, 24, 1024, 768}; // a panel on the left, one at the top
  struct Case {
    const char *what;
    TRect in, area, out;
  } cases[] = {
      {"inside", {10, 20, 410, 320}, screen, {10, 20, 410, 320}},
      {"off the right edge", {900, 20, 1300, 320}, screen, {624, 20, 1024, 320}},
      {"left of the screen", {-50, 20, 350, 320}, screen, {1, 20, 401, 320}},
      {"starting at 0", {0, 0, 400, 300}, screen, {0, 0, 400, 300}},
      {"below the bottom", {10, 700, 410, 1000}, screen, {10, 468, 410, 768}},
      {"above the top", {10, -30, 410, 270}, screen, {10, 1, 410, 301}},
      {"the viewer as it reopened", {458, -197, 958, 403}, screen, {458, 1, 958, 601}},
      {"wider than the screen", {-10, 10, 1100, 310}, screen, {0, 10, 1024, 310}},
      {"larger both ways", {300, 200, 1500, 1200}, screen, {0, 0, 1024, 768}},
      {"under the panels", {10, 5, 410, 305}, panelled, {61, 25, 461, 325}},
      {"larger than the panelled area", {0, 0, 1100, 800}, panelled, {60, 24, 1024, 768}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::KeepRectOnScreen(c.in, c.area), c.out) << c.what;
}

// The send dialog's status window goes where it covers nothing of what must
// stay in reach: beside the kept rectangle, on the screen, or nowhere.
TEST(PlaceClearOf, PutsAWindowBesideWhatMustStayVisible) {
  const TRect screen{0, 0, 1024, 768};
  struct Case {
    const char *what;
    TRect keep;
    int width, height;
    std::optional<platform::TPoint> out;
  } cases[] = {
      {"room below", {300, 50, 700, 300}, 400, 200, platform::TPoint{300, 308}},
      {"only above", {300, 500, 700, 760}, 400, 200, platform::TPoint{300, 292}},
      {"only right", {10, 100, 500, 700}, 300, 200, platform::TPoint{508, 300}},
      {"only left", {600, 100, 1000, 700}, 300, 200, platform::TPoint{292, 300}},
      {"centred as far as the screen allows",
       {900, 10, 1020, 40},
       529,
       320,
       platform::TPoint{495, 48}},
      {"no room anywhere", {100, 100, 900, 700}, 529, 320, std::nullopt},
      {"larger than the screen", {0, 0, 10, 10}, 1100, 100, std::nullopt},
  };
  for (const auto &c : cases) {
    const std::optional<platform::TPoint> at =
        platform::PlaceClearOf(c.keep, c.width, c.height, screen);
    EXPECT_EQ(at, c.out) << c.what;
    if (!at)
      continue;
    // Every placement found must already lie fully on the screen and share no area with the kept
    // rectangle.
    const TRect placed{at->X, at->Y, at->X + c.width, at->Y + c.height};
    EXPECT_EQ(platform::KeepRectOnScreen(placed, screen), placed) << c.what;
    EXPECT_TRUE(placed.Right <= c.keep.Left || placed.Left >= c.keep.Right ||
                placed.Bottom <= c.keep.Top || placed.Top >= c.keep.Bottom)
        << c.what;
  }
}

TEST(FormPlacement, SectionCarriesTheResolutionAboveNinetySix) {
  // The resolution is added to the section name only above 96, so 72 and 96 share one section.
  EXPECT_EQ(platform::PlacementSection("TMainScreen", 96), "TMainScreen_Placement");
  EXPECT_EQ(platform::PlacementSection("TMainScreen", 72), "TMainScreen_Placement");
  EXPECT_EQ(platform::PlacementSection("TMainScreen", 120), "TMainScreen_Placement120");
}

TEST(FormPlacement, WritesAndReadsTheFiveKeys) {
  std::filesystem::remove(GetIniFileName());
  // With no file, the bounds come back empty and Maximized takes the default passed in.
  platform::TStoredPlacement none = platform::ReadFormPlacement("TViewer_Placement", true);
  EXPECT_EQ(none.Bounds, TRect{});
  EXPECT_TRUE(none.Maximized) << "defaults to the form's current state";
  // Written then read back, the bounds and the state return unchanged.
  platform::WriteFormPlacement("TViewer_Placement", {{5, 6, 705, 506}, false});
  platform::TStoredPlacement back = platform::ReadFormPlacement("TViewer_Placement", true);
  EXPECT_EQ(back.Bounds, (TRect{5, 6, 705, 506}));
  EXPECT_FALSE(back.Maximized);
}
