// The fax viewer control with real key and mouse events: properties, scrolling,
// page turns, marking, copying, drops and error events.
#include "faximage/fax_errors.h"
#include "faximage/qt/fax_viewer.h"
#include "runtime/errors.h"
#include "tests/faximage/support/fax_support.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace faximage;
using fxtest::Page;
using fxtest::Row;

namespace {

// Each row has widthPx / 8 bytes and one bit set in its last byte. The page's mark is ORed into
// byte y mod (widthPx / 8), so the mark steps one byte to the right per row.
Page MakePage(uint32_t widthPx, uint32_t rows, uint8_t mark) {
  Page p;
  p.fine = true;
  for (uint32_t y = 0; y < rows; ++y) {
    Row r(widthPx / 8, 0);
    r.back() = 0x01;
    r[size_t(y % (widthPx / 8))] |= mark;
    p.rows.push_back(r);
  }
  return p;
}

// Page i's mark is 0x80 >> i, a different bit for each of up to eight pages. Each page has 900
// rows of 1728 pixels unless a width is given, written with zero margins.
std::string Fixture(const std::string &name, int pages, uint32_t width = 1728) {
  std::vector<Page> list;
  for (int i = 0; i < pages; ++i)
    list.push_back(MakePage(width, 900, uint8_t(0x80 >> i)));
  std::string path = fxtest::Scratch(name);
  EXPECT_EQ(
      fxtest::ConvertPages(list, path, [](TFaxConverterData &c) { SetConverterMargins(c, 0, 0); }),
      0);
  return path;
}

// Returns the error code of a thrown std::exception, or 0 when f returns normally. Exceptions not
// derived from std::exception pass through.
int CodeOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return runtime::ErrorCodeOf(e);
  }
  return 0;
}

struct FaxViewer : ::testing::Test {
  TQfxFaxViewer viewer;
  int pageChanges = 0;
  std::vector<std::string> drops;
  void SetUp() override {
    viewer.resize(400, 300);
    viewer.OnPageChange = [this](TQfxCustomFaxViewer &) { ++pageChanges; };
    viewer.OnDropFile = [this](TQfxCustomFaxViewer &, const std::string &name) {
      drops.push_back(name);
    };
    // The viewer is shown and pending events are processed before any test sends input.
    viewer.show();
    QApplication::processEvents();
  }
};

} // namespace

TEST_F(FaxViewer, ValuesAfterCreation) {
  TQfxFaxViewer fresh;
  // A viewer that is never resized starts at 100 × 50, not the fixture's 400 × 300.
  EXPECT_EQ(fresh.size(), QSize(100, 50));
  EXPECT_EQ(fresh.QfxVersion(), "v2.56");
  EXPECT_EQ(fresh.BorderStyle(), bsSingle);
  EXPECT_EQ(fresh.FGColor(), 0u);
  EXPECT_EQ(fresh.BGColor(), 0xFFFFFFu);
  EXPECT_FALSE(fresh.Scaling());
  EXPECT_EQ(fresh.AutoScaleMode(), asDoubleHeight);
  EXPECT_EQ(fresh.HorizScroll(), 8u);
  EXPECT_TRUE(fresh.AcceptDragged());
  EXPECT_FALSE(fresh.LoadWholeFax());
  EXPECT_EQ(fresh.BusyCursor(), 0);
  EXPECT_EQ(fresh.Rotation(), 0);
  EXPECT_EQ(fresh.CurPage(), 0);
  EXPECT_EQ(fresh.NumPages(), 0);
  EXPECT_EQ(fresh.PageWidth(), 1); // no page
  EXPECT_EQ(fresh.focusPolicy(), Qt::StrongFocus);
}

TEST_F(FaxViewer, PropertyEdgeCases) {
  std::string fax = Fixture("THREE.QFF", 3);
  struct Case {
    const char *name;
    std::function<void()> act;
    std::function<bool()> holds;
    int code;
  } cases[] = {
      {"file opens on page 1", [&] { viewer.SetFileName(fax); },
       [&] { return viewer.CurPage() == 1 && viewer.NumPages() == 3 && pageChanges == 1; }, 0},
      {"same name does not reload", [&] { viewer.SetFileName(fax); },
       [&] { return pageChanges == 1; }, 0},
      {"page width of the page", [] {}, [&] { return viewer.PageWidth() == 1728; }, 0},
      {"PrevPage on page 1 does nothing", [&] { viewer.PrevPage(); },
       [&] { return viewer.CurPage() == 1 && pageChanges == 1; }, 0},
      {"LastPage", [&] { viewer.LastPage(); }, [&] { return viewer.CurPage() == 3; }, 0},
      {"NextPage on the last page does nothing", [&] { viewer.NextPage(); },
       [&] { return viewer.CurPage() == 3 && pageChanges == 2; }, 0},
      {"CurPage 0 raises", [&] { viewer.SetCurPage(0); }, [&] { return viewer.CurPage() == 3; },
       ecBadArgument},
      {"CurPage past the end raises", [&] { viewer.SetCurPage(4); }, [] { return true; },
       ecBadArgument},
      {"HorizMult 0 keeps the old value",
       [&] {
         // HorizMult 0 is ignored. With scaling still off, the engine factor stays 1.
         viewer.SetHorizMult(3);
         viewer.SetHorizMult(0);
       },
       [&] { return viewer.HorizMult() == 3 && viewer.Engine().HMult == 1; }, 0},
      {"Scaling on sends the factors",
       [&] {
         // The divisor is set first, so turning scaling on sends 3/4 at once.
         viewer.SetHorizDiv(4);
         viewer.SetScaling(true);
       },
       [&] { return viewer.Engine().HMult == 3 && viewer.Engine().HDiv == 4; }, 0},
      {"Scaling off sends 1/1 and keeps the properties", [&] { viewer.SetScaling(false); },
       [&] { return viewer.Engine().HMult == 1 && viewer.HorizMult() == 3; }, 0},
      {"Rotation 4 is refused", [&] { viewer.SetRotation(4); },
       [&] { return viewer.Rotation() == 0; }, ecBadArgument},
      {"Rotation 1 turns the page", [&] { viewer.SetRotation(1); },
       [&] { return viewer.Rotation() == 1 && viewer.PageWidth() == 900; }, 0},
      {"a missing file raises and keeps its name",
       [&] { viewer.SetFileName(fxtest::Scratch("NONE.QFF")); },
       [&] { return viewer.FileName() == fxtest::Scratch("NONE.QFF") && viewer.NumPages() == 3; },
       ecFileNotFound},
      {"a new file resets rotation and factors", [&] { viewer.SetFileName(fax); },
       [&] { return viewer.Rotation() == 0 && viewer.HorizMult() == 1 && viewer.CurPage() == 1; },
       0},
      {"BusyCursor -11 is stored", [&] { viewer.SetBusyCursor(crHourGlass); },
       [&] { return viewer.Engine().BusyCursor == crHourGlass; }, 0},
      {"BorderStyle changes the frame only", [&] { viewer.SetBorderStyle(bsNone); },
       [&] { return viewer.frameShape() == QFrame::NoFrame && viewer.CurPage() == 1; }, 0},
  };
  // The cases run in order on one viewer, each starting from the state the earlier ones left. The
  // page change count reaches 2 only through LastPage, so reordering or removing a case changes
  // the checks after it.
  for (auto &c : cases) {
    // A case that raises must still pass its check, so a refused value leaves the old state in
    // place.
    EXPECT_EQ(CodeOf(c.act), c.code) << c.name;
    EXPECT_TRUE(c.holds()) << c.name;
  }
  EXPECT_EQ(CursorShapeOf(crHourGlass), Qt::WaitCursor);
  EXPECT_EQ(CursorShapeOf(crDefault), Qt::ArrowCursor);
}

TEST_F(FaxViewer, KeysScrollAndTurnPages) {
  // With auto scaling off, the 1728-pixel page is wider than the viewport, so it can scroll
  // sideways.
  viewer.SetAutoScaleMode(asNone);
  viewer.SetFileName(Fixture("KEYS.QFF", 2));
  QTest::keyClick(&viewer, Qt::Key_Down);
  EXPECT_EQ(viewer.verticalScrollBar()->value(), 8);
  QTest::keyClick(&viewer, Qt::Key_Down, Qt::ControlModifier);
  // One Down press scrolls 8, and Ctrl+Down adds 80 more, reaching 88.
  EXPECT_EQ(viewer.verticalScrollBar()->value(), 88);
  QTest::keyClick(&viewer, Qt::Key_End);
  // End scrolls fully right, to the page width less the viewport width.
  EXPECT_EQ(viewer.horizontalScrollBar()->value(), 1728 - viewer.viewport()->width());
  QTest::keyClick(&viewer, Qt::Key_PageDown);
  // PageDown turns to the next page and returns to its top.
  EXPECT_EQ(viewer.CurPage(), 2);
  EXPECT_EQ(viewer.verticalScrollBar()->value(), 0);
  QTest::keyClick(&viewer, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(viewer.CurPage(), 1);
  // A click on the bar's arrow is one step.
  viewer.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // A step on the bar also moves the engine's scroll position.
  EXPECT_EQ(viewer.Engine().VScrollPos, 8);
  EXPECT_EQ(viewer.verticalScrollBar()->value(), 8);
}

TEST_F(FaxViewer, DragMarksAndCopyFillsTheClipboard) {
  viewer.SetAutoScaleMode(asNone);
  viewer.SetFileName(Fixture("DRAG.QFF", 1));
  QWidget *port = viewer.viewport();
  // Both corners lie inside the mark, so x 10..60 and y 20..45 give 51 × 26 pixels.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseMove(port, QPoint(60, 45));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(60, 45));
  EXPECT_EQ(viewer.Engine().MarkRect, (TViewRect{10, 20, 60, 45}));
  viewer.Copy();
  QImage copied = QApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(51, 26));
  const MonoImage &page = viewer.Engine().Pages[0].Bitmap;
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 51; ++x)
      ASSERT_EQ(qGray(copied.pixel(x, y)) < 128, page.Pixel(uint32_t(x + 10), uint32_t(y + 20)))
          << x << "," << y;
  // The viewport shows the mark inverted.
  QImage shown = port->grab().toImage();
  // Point (30, 30) lies inside the mark and is shown inverted; (100, 100) lies outside and is
  // shown as it is.
  EXPECT_EQ(qGray(shown.pixel(30, 30)) < 128, !page.Pixel(30, 30));
  EXPECT_EQ(qGray(shown.pixel(100, 100)) < 128, page.Pixel(100, 100));
}

TEST_F(FaxViewer, DropOfANonFaxKeepsTheFaxShown) {
  std::string fax = Fixture("SHOWN.QFF", 1);
  viewer.SetFileName(fax);
  viewer.SetRotation(2);
  std::string text = fxtest::Scratch("note.txt");
  fxtest::WriteBytes(text, {'x', '\n'});
  // What the window's drop handler does with the first local file.
  auto drop = [&](const std::string &name) { viewer.DropFile(name); };
  // A file that isn't a fax still fires OnDropFile, but with the current fax's name, and the
  // rotation is kept.
  drop(text);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], fax);
  EXPECT_EQ(viewer.Rotation(), 2);
  std::string other = Fixture("OTHER.QFF", 2);
  // Dropping a fax loads it and reports its own name.
  drop(other);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1], other);
  EXPECT_EQ(viewer.FileName(), other);
  EXPECT_EQ(viewer.NumPages(), 2);
  EXPECT_EQ(viewer.Rotation(), 0); // the new fax is shown unturned
  EXPECT_EQ(viewer.Engine().Rotation, 0);
}

TEST_F(FaxViewer, ErrorsWhileChangingPagesArriveAsEvents) {
  std::string fax = Fixture("CUTV.QFF", 2);
  auto bytes = fxtest::ReadBytes(fax);
  // Cutting the last 20 bytes damages the second page.
  bytes.resize(bytes.size() - 20);
  fxtest::WriteBytes(fax, bytes);
  std::vector<int> errors;
  viewer.OnViewerError = [&](TQfxCustomFaxViewer &, int code) { errors.push_back(code); };
  viewer.SetFileName(fax);
  // NextPage does not throw. The error arrives once through OnViewerError with a negative code,
  // and the viewer is left with no pages.
  EXPECT_EQ(CodeOf([&] { viewer.NextPage(); }), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_LT(errors[0], 0);
  EXPECT_EQ(viewer.NumPages(), 0);
}
