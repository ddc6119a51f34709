// The viewer engine on a recording host: opening, keys, scroll ranges, turns,
// marking, copying, scaling, painting and page changes.
#include "faximage/fax_errors.h"
#include "faximage/viewer.h"
#include "tests/faximage/support/fax_support.h"

#include <gtest/gtest.h>
#include <random>

using namespace faximage;
using fxtest::Page;
using fxtest::Row;

namespace {

// Records what the engine asks of its window.
struct RecordingHost : TViewerHost {
  int32_t width = 594, height = 300;
  std::vector<int32_t> pageChanges, errors;
  // Scroll values start at -1 so a test can tell one the engine never set.
  int32_t hMax = -1, vMax = -1, hPos = -1, vPos = -1;
  bool captured = false, timer = false;
  TViewPoint cursor;
  // The cursor shown now. SetCursor hands back the one it replaces, and cursorsShown keeps every
  // request in order.
  int32_t shownCursor = 0;
  std::vector<int32_t> cursorsShown;
  MonoImage clipboard;
  int repaints = 0;

  void ClientSize(int32_t &w, int32_t &h) override { w = width, h = height; }
  void RepaintNow(const TViewRect &) override { ++repaints; }
  void InvalidateAll() override { ++repaints; }
  void ScrollContents(int32_t, int32_t) override {}
  void SetScrollRange(bool vertical, int32_t max) override { (vertical ? vMax : hMax) = max; }
  void SetScrollPos(bool vertical, int32_t pos) override { (vertical ? vPos : hPos) = pos; }
  void CaptureMouse(bool c) override { captured = c; }
  void SetAutoScrollTimer(bool run) override { timer = run; }
  TViewPoint CursorPos() override { return cursor; }
  int32_t SetCursor(int32_t c) override {
    cursorsShown.push_back(c);
    return std::exchange(shownCursor, c);
  }
  void SetClipboard(const MonoImage &image) override { clipboard = image; }
  void PageChange(int32_t page) override { pageChanges.push_back(page); }
  void ViewerError(int32_t code) override { errors.push_back(code); }
};

// A page widthPx wide (a black pixel in its last column marks the width) and
// rows high; mark is drawn into the first row's first bytes to tell pages apart.
Page MakePage(uint32_t widthPx, uint32_t rows, uint8_t mark, bool fine = true) {
  // Each row has widthPx / 8 bytes with 0x01 in the last. Rows with y % 7 == 3 also get 0x81 at
  // byte y % size, e.g. row 3 of an 864-pixel page sets byte 3.
  Page p;
  p.fine = fine;
  for (uint32_t y = 0; y < rows; ++y) {
    Row r(widthPx / 8, 0);
    r.back() = 0x01;
    if (y == 0)
      r[0] = mark;
    if (y % 7 == 3)
      r[size_t(y % r.size())] |= 0x81;
    p.rows.push_back(r);
  }
  return p;
}

std::string Fixture(const std::string &name, const std::vector<Page> &pages) {
  // Zero margins keep the decoded page equal to the given rows.
  std::string path = fxtest::Scratch(name);
  EXPECT_EQ(
      fxtest::ConvertPages(pages, path, [](TFaxConverterData &c) { SetConverterMargins(c, 0, 0); }),
      0);
  return path;
}

// Only pixels below w are set, so padding stays white: w = 5 gives a 2-byte stride with bits 5 to
// 15 of each row clear.
MonoImage RandomImage(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  MonoImage m;
  m.Width = w, m.Height = h, m.Stride = (w + 15) / 16 * 2;
  m.Bytes.assign(size_t(m.Stride) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (rng() & 1)
        m.Bytes[size_t(y) * m.Stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  return m;
}

// Per-pixel reference of a clockwise turn by quarters.
MonoImage ReferenceTurn(const MonoImage &s, int quarters) {
  // Example: a 3x2 image turned one quarter becomes 2x3, and pixel (0,0) lands at (1,0), the
  // top-right corner, so the turn is clockwise.
  MonoImage d;
  // A quarters value outside 1 to 3 takes no case and copies each pixel to the same place.
  bool swap = quarters % 2;
  d.Width = swap ? s.Height : s.Width;
  d.Height = swap ? s.Width : s.Height;
  d.Stride = (d.Width + 15) / 16 * 2;
  d.Bytes.assign(size_t(d.Stride) * d.Height, 0);
  for (uint32_t y = 0; y < s.Height; ++y)
    for (uint32_t x = 0; x < s.Width; ++x) {
      if (!s.Pixel(x, y))
        continue;
      uint32_t dx = x, dy = y;
      switch (quarters) {
      case 1:
        dx = s.Height - 1 - y, dy = x;
        break;
      case 2:
        dx = s.Width - 1 - x, dy = s.Height - 1 - y;
        break;
      case 3:
        dx = y, dy = s.Width - 1 - x;
        break;
      }
      d.Bytes[size_t(dy) * d.Stride + dx / 8] |= uint8_t(0x80 >> (dx % 8));
    }
  return d;
}

struct Viewer : ::testing::Test {
  RecordingHost host;
  TViewer v{host};
  // AutoScale 0 keeps pages at their decoded size; AutoScaleHalvesNormalPagesOnly shows what the
  // flags change.
  void SetUp() override {
    ASSERT_EQ(v.Created(), 0);
    v.SetAutoScale(0);
  }
};

} // namespace

TEST_F(Viewer, OpenErrorsKeepThePageAndName) {
  std::string fax = Fixture("two.QFF", {MakePage(864, 50, 0xF0), MakePage(864, 50, 0x0F)});
  ASSERT_EQ(v.SetFile(fax), 0);
  ASSERT_EQ(v.GotoPage(2), 0);
  std::string text = fxtest::Scratch("note.txt");
  fxtest::WriteBytes(text, {'h', 'i', '\n'});
  // A failed SetFile must leave the open file, its page and its count alone.
  EXPECT_EQ(v.SetFile(fxtest::Scratch("missing.QFF")), ecFileNotFound);
  EXPECT_EQ(v.SetFile(text), ecNotQffFile);
  EXPECT_EQ(v.GetFileName(), fax);
  EXPECT_EQ(v.GetCurPage(), 2);
  EXPECT_EQ(v.GetNumPages(), 2);
  EXPECT_TRUE(v.Pages[1].Loaded());
  EXPECT_FALSE(v.Pages[0].Loaded()); // only the current page is kept
  // Pages are numbered from 1, so 0 and a page past the count are both rejected.
  EXPECT_EQ(v.GotoPage(0), ecBadArgument);
  EXPECT_EQ(v.GotoPage(3), ecBadArgument);
  // SetFile("") closes the fax: page 0, Copy finds no image, and Paint gives all-zero bytes, which
  // is white.
  EXPECT_EQ(v.SetFile(""), 0);
  EXPECT_EQ(v.GetCurPage(), 0);
  EXPECT_EQ(v.Copy(), ecNoImageLoaded);
  MonoImage out;
  v.Paint(0, 0, 20, 5, out);
  EXPECT_TRUE(std::all_of(out.Bytes.begin(), out.Bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Viewer, OnePageKeysOnlyScrollHome) {
  ASSERT_EQ(v.SetFile(Fixture("one.QFF", {MakePage(864, 1100, 0xFF)})), 0);
  host.pageChanges.clear();
  // Down alone scrolls 8 rows; with Ctrl held it scrolls 80 more, to 88, and Right scrolls 80
  // columns.
  v.KeyDown(vkDown);
  EXPECT_EQ(v.VScrollPos, 8);
  v.KeyDown(vkControl);
  v.KeyDown(vkDown);
  EXPECT_EQ(v.VScrollPos, 88);
  v.KeyDown(vkRight);
  EXPECT_EQ(v.HScrollPos, 80);
  v.KeyDown(vkEnd); // Ctrl+End: the last page is this one
  EXPECT_EQ(v.VScrollPos, 0);
  EXPECT_EQ(v.HScrollPos, 0);
  v.KeyUp(vkControl);
  v.KeyDown(vkDown);
  v.KeyDown(vkControl);
  v.KeyDown(vkHome);
  EXPECT_EQ(v.VScrollPos, 0);
  v.KeyUp(vkControl);
  // With one page, Next finds no page after it, so no page change is reported and page 1 stays.
  v.KeyDown(vkNext);
  EXPECT_TRUE(host.pageChanges.empty());
  EXPECT_EQ(v.GetCurPage(), 1);
  EXPECT_FALSE(v.KeyDown(0x41)); // not the engine's
}

TEST_F(Viewer, ScrollRangesFollowTheClient) {
  ASSERT_EQ(v.SetFile(Fixture("range.QFF", {MakePage(864, 1100, 0xFF)})), 0);
  EXPECT_EQ(v.ImageWidth, 864);
  // Each range is image size less client size: 864 − 594 = 270 and 1100 − 300 = 800.
  EXPECT_EQ(host.hMax, 270);
  EXPECT_EQ(host.vMax, 800);
  v.HScroll(sbThumbTrack, 100);
  v.HScroll(sbEndScroll, 0);
  EXPECT_EQ(v.HScrollPos, 100);
  host.width = 1000; // wider than the page while scrolled: the bar stays
  v.Resize();
  // The range shrinks only to the current position, 100, rather than 0. Once scrolled back to 0 it
  // collapses to 0.
  EXPECT_EQ(host.hMax, 100);
  v.HScroll(sbTop, 0);
  v.HScroll(sbEndScroll, 0);
  EXPECT_EQ(v.HScrollPos, 0);
  EXPECT_EQ(host.hMax, 0);
  // The last column and row can be scrolled into view.
  host.width = 594;
  v.Resize();
  v.HScroll(sbBottom, 0);
  v.VScroll(sbBottom, 0);
  MonoImage out;
  // At the end 270 + 593 = 863 and 800 + 299 = 1099, the last column and row.
  v.Paint(593, 299, 1, 1, out);
  EXPECT_EQ(v.HScrollPos + 593, 863);
  EXPECT_EQ(v.VScrollPos + 299, 1099);
  EXPECT_TRUE(out.Pixel(0, 0)); // the width marker in the last column
}

TEST_F(Viewer, TurnsAreHalfAndCounterClockwiseQuarters) {
  std::string fax = Fixture("turn.QFF", {MakePage(864, 300, 0xE7)});
  ASSERT_EQ(v.SetFile(fax), 0);
  // GetBitmap(1) before any turn is the unturned reference. SetRotation takes an absolute rotation
  // from 0 to 3 and refuses 4.
  MonoImage page = v.GetBitmap(1);
  ASSERT_EQ(v.SetRotation(1), 0);
  EXPECT_EQ(v.GetBitmap(1).Bytes, ReferenceTurn(page, 1).Bytes);
  ASSERT_EQ(v.SetRotation(3), 0); // a half turn on the quarter-turned page
  EXPECT_EQ(v.GetBitmap(1).Bytes, ReferenceTurn(page, 3).Bytes);
  ASSERT_EQ(v.SetRotation(0), 0); // a counter-clockwise quarter back
  EXPECT_EQ(v.GetBitmap(1).Bytes, page.Bytes);
  EXPECT_EQ(v.SetRotation(4), ecBadArgument);
}

TEST(ViewerTurn, PixelExactOnOddSizes) {
  for (uint32_t w = 1; w <= 40; ++w)
    for (uint32_t h : {1u, 7u, 9u, 17u}) {
      MonoImage src = RandomImage(w, h, w * 100 + h);
      for (int q = 1; q <= 3; ++q) {
        MonoImage out;
        ASSERT_EQ(TurnImage(src, q, out), 0);
        MonoImage ref = ReferenceTurn(src, q);
        ASSERT_EQ(out.Width, ref.Width);
        ASSERT_EQ(out.Height, ref.Height);
        ASSERT_EQ(out.Bytes, ref.Bytes) << w << "x" << h << " q" << q;
      }
    }
}

TEST_F(Viewer, FullPageTurnSwapsSizes) {
  ASSERT_EQ(v.SetFile(Fixture("full.QFF", {MakePage(1728, 2200, 0x81)})), 0);
  ASSERT_EQ(v.SetRotation(1), 0);
  TViewRect dim;
  v.GetPageDim(dim);
  // Dimensions are inclusive last indices, so a 1728x2200 page turned a quarter spans 0..2199 by
  // 0..1727.
  EXPECT_EQ(dim, (TViewRect{0, 0, 2199, 1727}));
}

TEST_F(Viewer, FailedTurnTurnsNothing) {
  std::string fax = Fixture(
      "three.QFF", {MakePage(64, 40, 0x80), MakePage(64, 40, 0x40), MakePage(64, 40, 0x20)});
  ASSERT_EQ(v.SetFile(fax), 0);
  ASSERT_EQ(v.SetLoadWholeFax(true), 0);
  std::vector<MonoImage> before;
  for (auto &p : v.Pages)
    before.push_back(p.Bitmap);
  // Failing the turn at page 2 must leave all three pages, page 1 included, as they were, and
  // Rotation at 0.
  v.FailTurnAtPage = 2;
  EXPECT_EQ(v.SetRotation(1), ecOutOfMemory);
  EXPECT_EQ(v.Rotation, 0);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(v.Pages[i].Bitmap.Bytes, before[i].Bytes);
  v.FailTurnAtPage = 0;
  // Once the failure is cleared, a half turn from 0 applies to every loaded page.
  ASSERT_EQ(v.SetRotation(2), 0);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(v.Pages[i].Bitmap.Bytes, ReferenceTurn(before[i], 2).Bytes);
}

TEST_F(Viewer, WholeFaxWithABadPageClosesAndSays) {
  // Page 2's header claims more data than the file holds.
  std::string fax = Fixture("bad2.QFF", {MakePage(64, 40, 0x80), MakePage(64, 40, 0x40)});
  auto bytes = fxtest::ReadBytes(fax);
  bytes.resize(bytes.size() - 30);
  fxtest::WriteBytes(fax, bytes);
  // SetFile still succeeds. The fault shows only when SetLoadWholeFax decodes every page, which
  // must report one negative code to the host and close the file.
  ASSERT_EQ(v.SetFile(fax), 0);
  v.SetLoadWholeFax(true);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_LT(host.errors[0], 0);
  EXPECT_EQ(v.GetNumPages(), 0);
  EXPECT_EQ(v.GetFileName(), "");
}

TEST_F(Viewer, MarkingClicksDragsAndAutoScroll) {
  ASSERT_EQ(v.SetFile(Fixture("mark.QFF", {MakePage(1728, 1100, 0xFF)})), 0);
  v.LButtonDown(10, 10);
  EXPECT_TRUE(host.captured);
  v.LButtonUp();
  EXPECT_FALSE(v.Marked); // a single click marks nothing
  EXPECT_EQ(v.Copy(), ecNoBlockMarked);

  // Dragging from (10,10) to (50,40) and then to (5,5) keeps MarkRect ordered, with the start as
  // its fixed corner.
  v.LButtonDown(10, 10);
  v.MouseMove(50, 40);
  EXPECT_EQ(v.MarkRect, (TViewRect{10, 10, 50, 40}));
  v.MouseMove(5, 5); // back over the start: the moving corner is now top-left
  EXPECT_EQ(v.MarkRect, (TViewRect{5, 5, 10, 10}));
  EXPECT_EQ(v.MarkCorner, 3);
  // Past the right edge: one step at once, then one per tick.
  host.cursor = {host.width - 1 + 10, 20};
  v.MouseMove(host.cursor.X, host.cursor.Y);
  EXPECT_TRUE(host.timer);
  // Ten pixels past the edge scrolls 8 at once and 8 on each tick. At 30 past, a tick scrolls 16,
  // taking 16 to 32.
  EXPECT_EQ(v.HScrollPos, 8);
  v.Timer();
  EXPECT_EQ(v.HScrollPos, 16);
  host.cursor = {host.width - 1 + 30, 20};
  v.Timer();
  EXPECT_EQ(v.HScrollPos, 32);
  // The mark's moving edge follows the last visible column.
  EXPECT_EQ(v.MarkRect.Right, v.HScrollPos + host.width - 1);
  v.MouseMove(100, 20); // back inside: the timer stops
  EXPECT_FALSE(host.timer);
  v.LButtonUp();
  EXPECT_TRUE(v.Marked);
  EXPECT_FALSE(host.captured);
  // Scrolling to the end keeps the mark inside the image.
  v.LButtonDown(100, 20);
  host.cursor = {host.width + 40, 20};
  v.MouseMove(host.cursor.X, host.cursor.Y);
  // 200 ticks of at least 8 exceed the 1728 − 594 = 1134 range, so scrolling stops at the end and
  // the mark stops at column 1727.
  for (int i = 0; i < 200; ++i)
    v.Timer();
  EXPECT_EQ(v.MarkRect.Right, 1727);
  v.LButtonUp();
}

TEST_F(Viewer, CopyAtHalfScaleKeepsThinLines) {
  Page p;
  p.fine = true;
  for (int y = 0; y < 400; ++y) {
    Row r(216, 0);
    r[30] = 0x10; // a 1-px vertical line at x = 243
    r.back() = 0x01;
    p.rows.push_back(r);
  }
  ASSERT_EQ(v.SetFile(Fixture("copy.QFF", {p})), 0);
  // Half scale halves the 1728-pixel page to 864.
  ASSERT_EQ(v.SetScale(1, 2, 1, 2), 0);
  EXPECT_EQ(v.ImageWidth, 864);
  TViewRect mark{100, 20, 199, 69};
  ASSERT_EQ(v.Select(&mark), 0);
  ASSERT_EQ(v.Copy(), 0);
  // The clipboard takes the inclusive mark size: 199 − 100 + 1 = 100 by 69 − 20 + 1 = 50. The
  // one-pixel line must still show after halving.
  EXPECT_EQ(host.clipboard.Width, 100u);
  EXPECT_EQ(host.clipboard.Height, 50u);
  // The block comes from 200 × 100 page pixels at (200, 40): x = 243 → 121 → 21.
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(host.clipboard.Pixel(x, y), x == 21) << x << "," << y;
}

TEST_F(Viewer, EqualFactorsReloadNothing) {
  ASSERT_EQ(v.SetFile(Fixture("scale.QFF", {MakePage(864, 100, 0xFF)})), 0);
  host.pageChanges.clear();
  // Equal factors cancel to 1, so nothing reloads and HMult stays 1.
  v.SetScale(2, 2, 1, 1);
  EXPECT_TRUE(host.pageChanges.empty());
  EXPECT_EQ(v.HMult, 1);
  // Between StartUpdate and EndUpdate the scale change is held. EndUpdate reloads once, doubling
  // the 864-pixel page to 1728.
  v.StartUpdate();
  v.SetScale(2, 1, 2, 1);
  EXPECT_TRUE(host.pageChanges.empty());
  v.EndUpdate();
  EXPECT_EQ(host.pageChanges.size(), 1u);
  EXPECT_EQ(v.ImageWidth, 1728);
}

TEST_F(Viewer, AutoScaleHalvesNormalPagesOnly) {
  v.SetAutoScale(ufHalfWidth);
  // ufHalfWidth halves only normal pages, 1728 to 864 with rows kept, while the fine page stays
  // 1728. ufDoubleHeight doubles a normal page's 100 rows to 200.
  ASSERT_EQ(v.SetFile(Fixture("normal.QFF", {MakePage(1728, 100, 0xFF, false)})), 0);
  EXPECT_EQ(v.ImageWidth, 864);
  EXPECT_EQ(v.ImageHeight, 100);
  ASSERT_EQ(v.SetFile(Fixture("fine.QFF", {MakePage(1728, 100, 0xFF, true)})), 0);
  EXPECT_EQ(v.ImageWidth, 1728);
  v.SetAutoScale(ufDoubleHeight);
  ASSERT_EQ(v.SetFile(Fixture("normal2.QFF", {MakePage(1728, 100, 0xFF, false)})), 0);
  EXPECT_EQ(v.ImageHeight, 200);
}

TEST_F(Viewer, PaintShowsScrolledPageMarkAndBackground) {
  ASSERT_EQ(v.SetFile(Fixture("paint.QFF", {MakePage(64, 20, 0xFF)})), 0);
  MonoImage out;
  // Past the 64x20 page the paint is white.
  v.Paint(0, 0, 80, 24, out);
  const MonoImage &page = v.Pages[0].Bitmap;
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 80; ++x)
      ASSERT_EQ(out.Pixel(x, y), x < 64 && y < 20 && page.Pixel(x, y)) << x << "," << y;
  TViewRect mark{3, 2, 12, 4};
  v.Select(&mark);
  // Painting from (2,1) maps output (x,y) to page (x + 2, y + 1), and each pixel inside the
  // inclusive mark 3..12 by 2..4 is inverted.
  v.Paint(2, 1, 20, 6, out);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      bool inMark = x + 2 >= 3 && x + 2 <= 12 && y + 1 >= 2 && y + 1 <= 4;
      ASSERT_EQ(out.Pixel(x, y), page.Pixel(x + 2, y + 1) != inMark) << x << "," << y;
    }
}

TEST_F(Viewer, PageChangesAndBusyCursor) {
  std::string fax = Fixture(
      "pages.QFF", {MakePage(64, 20, 0x80), MakePage(64, 20, 0x40), MakePage(64, 20, 0x20)});
  // The busy cursor goes up first while SetFile decodes, and the previous cursor, 0, is back
  // afterwards.
  v.SetBusyCursor(-11);
  ASSERT_EQ(v.SetFile(fax), 0);
  EXPECT_EQ(host.cursorsShown.front(), -11);
  EXPECT_EQ(host.shownCursor, 0);
  // The third Next is at the last page and changes nothing, so pageChanges gets 1, 2, 3, then 1
  // for Ctrl+Home and 3 for Ctrl+End.
  v.KeyDown(vkNext);
  v.KeyDown(vkNext);
  v.KeyDown(vkNext);
  EXPECT_EQ(v.GetCurPage(), 3);
  v.KeyDown(vkControl);
  v.KeyDown(vkHome);
  EXPECT_EQ(v.GetCurPage(), 1);
  v.KeyDown(vkEnd);
  EXPECT_EQ(v.GetCurPage(), 3);
  EXPECT_EQ(host.pageChanges, (std::vector<int32_t>{1, 2, 3, 1, 3}));
  EXPECT_EQ(v.GetBitmap(1).Bytes[0], 0x80); // decoded for the caller, not kept
  EXPECT_FALSE(v.Pages[0].Loaded());
  // While PageLoadBusy is set, GotoPage returns 0 but stays on page 3.
  PageLoadBusy = true;
  EXPECT_EQ(v.GotoPage(1), 0);
  PageLoadBusy = false;
  EXPECT_EQ(v.GetCurPage(), 3);
}

TEST_F(Viewer, RequestsDuringADecodeWaitTheirTurn) {
  std::string fax = Fixture("busy.QFF", {MakePage(64, 20, 0x80), MakePage(64, 20, 0x40)});
  std::string other = Fixture("other.QFF", {MakePage(64, 20, 0x20)});
  // The busy cursor goes up when a decode starts: stand in for a message that
  // the unpacker's yielding lets through then.
  struct Reentering : RecordingHost {
    TViewer *v = nullptr;
    std::string other;
    std::vector<int> results;
    int32_t SetCursor(int32_t c) override {
      // Only the busy cursor triggers the calls, so they run while w is inside SetFile.
      if (v && c == -11) {
        results.push_back(v->SetFile(other));
        results.push_back(v->GotoPage(2));
        results.push_back(int(v->GetBitmap(1).Bytes.size()));
      }
      return RecordingHost::SetCursor(c);
    }
  } host2;
  TViewer w(host2);
  w.SetAutoScale(0);
  w.SetBusyCursor(-11);
  host2.v = &w;
  host2.other = other;
  ASSERT_EQ(w.SetFile(fax), 0);
  // During the decode SetFile is refused, GotoPage(2) returns 0 without changing page, and
  // GetBitmap gives an empty image. Afterwards only page 1 has been shown and PageLoadBusy is
  // clear.
  EXPECT_EQ(host2.results, (std::vector<int>{ecBadArgument, 0, 0}));
  EXPECT_EQ(w.GetFileName(), fax);
  EXPECT_EQ(w.GetCurPage(), 1);
  EXPECT_EQ(w.Pages[0].Bitmap.Bytes[0], 0x80);
  EXPECT_EQ(host2.pageChanges, (std::vector<int32_t>{1}));
  EXPECT_FALSE(PageLoadBusy);
}

namespace {

// The image shows exactly the page: its rows, white past the page's width.
::testing::AssertionResult ShowsPage(const MonoImage *m, const Page &page) {
  // Fails on a null image, a different row count, or an image narrower than the page's rows.
  // Pixels past a row's bytes must be white. The page needs at least one row.
  if (!m || m->Height != page.rows.size() || m->Width < page.rows[0].size() * 8)
    return ::testing::AssertionFailure() << "no image of the page's size";
  for (uint32_t y = 0; y < m->Height; ++y) {
    const Row &row = page.rows[y];
    for (uint32_t x = 0; x < m->Width; ++x) {
      const bool black = x / 8 < row.size() && (row[x / 8] >> (7 - x % 8)) & 1;
      if (m->Pixel(x, y) != black)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Rows of widthPx / 8 bytes all come from the seeded generator, so each call gives the same page.
Page RandomPage(uint32_t widthPx, uint32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Page p;
  p.fine = true;
  for (uint32_t y = 0; y < rows; ++y)
    p.rows.push_back(fxtest::RandomRow(rng, widthPx / 8, 6));
  return p;
}

} // namespace

// A page decoded into the memory of a page shown before it (a taller, darker or
// wider one, of this fax or the one open before) shows nothing of that page.
TEST_F(Viewer, PagingShowsEachPageWholeAndAlone) {
  const std::vector<Page> pages = {RandomPage(1728, 1500, 1), MakePage(864, 30, 0x80),
                                   RandomPage(1728, 1200, 2)};
  const std::vector<Page> other = {MakePage(432, 10, 0x40)};
  const std::string fax = Fixture("paging.QFF", pages);
  const std::string short_ = Fixture("short.QFF", other);
  ASSERT_EQ(v.SetFile(fax), 0);
  EXPECT_TRUE(ShowsPage(v.Shown(), pages[0]));
  // The order moves between tall wide pages and the short narrow one, so each page is decoded
  // after a differently sized one.
  for (int32_t page : {2, 3, 1, 3, 2}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(v.GotoPage(page), 0);
    EXPECT_TRUE(ShowsPage(v.Shown(), pages[size_t(page - 1)]));
  }
  // A narrower page from another fax, then back to the first fax.
  ASSERT_EQ(v.SetFile(short_), 0);
  EXPECT_TRUE(ShowsPage(v.Shown(), other[0]));
  ASSERT_EQ(v.SetFile(fax), 0);
  // With the whole fax loaded, each page's own bitmap must match, not only the shown one.
  ASSERT_EQ(v.SetLoadWholeFax(true), 0);
  for (int32_t page : {1, 2, 3})
    EXPECT_TRUE(ShowsPage(&v.Pages[size_t(page - 1)].Bitmap, pages[size_t(page - 1)])) << page;
  // After whole-fax loading is turned off and the fax is switched, only the new page may show.
  ASSERT_EQ(v.SetLoadWholeFax(false), 0);
  ASSERT_EQ(v.SetFile(short_), 0);
  EXPECT_TRUE(ShowsPage(v.Shown(), other[0]));
}
