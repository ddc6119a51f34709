// Design objects, the selection overlay and the surface driven as a user
// would: mouse and keys in surface pixels, on the fake clock.
#include "coverdesign/cover_objects.h"
#include "coverdesign/cover_render.h"
#include "coverdesign/object_filer.h"
#include "platform/tick_source.h"
#include "tests/coverdesign/support/design_fixtures.h"
#include "tests/coverdesign/support/recording_canvas.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;
using designtest::TScriptedUi;

class Surface : public ::testing::Test {
protected:
  void SetUp() override {
    // The previous tick source is kept so TearDown can put it back. The fake clock is installed
    // before the panel is built, so any time the panel reads comes from it.
    previous_ = platform::SetTickSource(&clock_);
    TKGraphicControl::SetMeasure(&measure_);
    panel_ = std::make_unique<TFaxCoverPanel>();
    panel_->Ui = &ui_;
    // Each label-changed notification bumps notices_, which the tests use to count how many change
    // notices an action produced.
    panel_->LabelChangedEvent = [this] { ++notices_; };
  }
  void TearDown() override {
    // The panel is destroyed before the measure and tick source are unhooked, so its teardown
    // still runs against the fixture's fakes.
    panel_.reset();
    TKGraphicControl::SetMeasure(nullptr);
    platform::SetTickSource(previous_);
  }

  // Creates a T, puts it on the panel and gives it the bounds (l, t) to (l + w, t + h) in
  // left-top-right-bottom form. A negative w or h keeps the object's own size as it stands after
  // Loaded.
  template <class T> T *Add(int l, int t, int w = -1, int h = -1) {
    auto obj = std::make_unique<T>();
    T *raw = obj.get();
    raw->Loaded();
    panel_->Insert(std::move(obj));
    panel_->AddNewObject(raw,
                         {l, t, l + (w < 0 ? raw->Width() : w), t + (h < 0 ? raw->Height() : h)});
    // Posted UI jobs and deferred panel work left by the insertion are run here and notices_ is
    // zeroed, so a test starts with no pending fit and no counted notices.
    ui_.RunPosted();
    panel_->FlushDeferred();
    notices_ = 0;
    return raw;
  }
  TKHandle &Overlay() { return panel_->Overlay(); }
  // A press and release at one point. The 300 ms that follow set it apart in time from the next
  // mouse action.
  void Click(int x, int y, unsigned shift = 0) {
    panel_->MousePress(mbLeft, shift, x, y);
    panel_->MouseRelease(mbLeft, shift, x, y);
    clock_.AdvanceMs(300);
  }
  // A drag from (x0, y0) to (x1, y1) that takes time enough to count.
  void Drag(int x0, int y0, int x1, int y1, unsigned shift = 0) {
    panel_->MousePress(mbLeft, shift, x0, y0);
    // The 200 ms between the press and the first move make the gesture count as a drag.
    // QuickClickMovesNothingAndSlowDragMoves shows that a press, move and release within 100 ms
    // moves nothing.
    clock_.AdvanceMs(200);
    panel_->MouseMove(shift | ssLeft, (x0 + x1) / 2, (y0 + y1) / 2);
    panel_->MouseMove(shift | ssLeft, x1, y1);
    clock_.AdvanceMs(20);
    panel_->MouseRelease(mbLeft, shift, x1, y1);
    clock_.AdvanceMs(300);
  }
  // Gives left, top, width and height, unlike the right/bottom form that AddNewObject takes.
  static TRectI Rect(const TKGraphicControl *o) {
    return {o->Left(), o->Top(), o->Width(), o->Height()};
  }

  platform::TFakeTickSource clock_;
  platform::TTickSource *previous_ = nullptr;
  designtest::TFixedMeasure measure_;
  TScriptedUi ui_;
  std::unique_ptr<TFaxCoverPanel> panel_;
  // Zeroed by Add, so a count covers only what the test did after its last Add.
  int notices_ = 0;
};

// ---- design objects ----

TEST_F(Surface, BoundsChecksGiveOneNoticePerChange) {
  auto *s = Add<TFaxCoverShapes>(100, 100, 40, 30);
  Overlay().AddToSelection(s);
  const int overlayLeft = Overlay().Left();
  // Moving by one pixel is a change: it raises one notice and posts one job that refits the
  // overlay around the selection.
  s->SetLeft(101);
  EXPECT_EQ(notices_, 1);
  ASSERT_EQ(ui_.Posted.size(), 1u);
  ui_.RunPosted();
  // The overlay follows only once the posted job runs, and it ends up 1 pixel further right, like
  // the object.
  EXPECT_EQ(Overlay().Left(), overlayLeft + 1);
  // Setting the same left again is no change, so it raises no notice and posts no job.
  s->SetLeft(101);
  EXPECT_EQ(notices_, 1);
  EXPECT_TRUE(ui_.Posted.empty());
  // The first check of an object only records its bounds.
  notices_ = 0;
  TFaxCoverShapes fresh;
  fresh.SetSurface(panel_.get());
  fresh.SetBounds(5, 5, 20, 20);
  EXPECT_EQ(notices_, 0);
  // LastBounds is in left-top-right-bottom form, so (5, 5) with a 20 × 20 size gives (5, 5, 25,
  // 25).
  EXPECT_EQ(fresh.LastBounds(), (TRectI{5, 5, 25, 25}));
  // Printing: no notices at all.
  panel_->Printing = true;
  s->SetLeft(150);
  EXPECT_EQ(notices_, 0);
}

TEST_F(Surface, ZoomScalesTheViewNotTheDesign) {
  auto *label = Add<TFaxCoverLabel>(10, 21, 142, 33);
  panel_->SetZoom(150);
  // At 150 % each view coordinate is the design value times 1.5: 10 → 15, 21 → 31.5 → 32, 142 →
  // 213 and 33 → 49.5 → 50.
  EXPECT_EQ(panel_->ViewRect(*label), (TRectI{15, 32, 15 + 213, 32 + 50}));
  // Pen widths scale too: 3 × 1.5 = 4.5 gives 4, and 1 × 0.25 is held at 1.
  EXPECT_EQ(ScaledPenWidth(3, 1.5f), 4);
  EXPECT_EQ(ScaledPenWidth(1, 0.25f), 1);
  EXPECT_EQ(label->DrawPointSize(), 15);
  panel_->SetZoom(90);
  // The view is the 768 × 960 page at 90 %: 768 × 0.9 = 691.2 → 691 and 960 × 0.9 = 864.
  EXPECT_EQ(panel_->ViewWidth(), 691);
  EXPECT_EQ(panel_->ViewHeight(), 864);
  // A round trip through several zooms must leave the design bounds exactly as added and raise no
  // notice, so zoom changes only the view.
  for (int z : {100, 150, 50, 100})
    panel_->SetZoom(z);
  EXPECT_EQ(Rect(label), (TRectI{10, 21, 142, 33}));
  EXPECT_EQ(notices_, 0);
}

TEST_F(Surface, ObjectMenuCommands) {
  auto *a = Add<TFaxCoverShapes>(10, 10, 40, 40);
  auto *b = Add<TFaxCoverShapes>(100, 10, 40, 40);
  Overlay().AddToSelection(a);
  Overlay().AddToSelection(b);
  // Marking an object unselectable also takes it out of the current selection.
  a->MenuItem("Unselectable")->Action();
  EXPECT_EQ(Overlay().IndexOfSelected(a), -1);
  EXPECT_TRUE(a->Unselectable());
  // Clicks on an unselectable object go to the surface and select nothing.
  Click(20, 20);
  EXPECT_FALSE(Overlay().HasSelection());
  Overlay().AddToSelection(b);
  // Send To Back puts b at index 0 of the object list and leaves nothing selected.
  b->MenuItem("Send To Back")->Action();
  EXPECT_FALSE(Overlay().HasSelection());
  EXPECT_EQ(panel_->Object(0), b);
  b->MenuItem("Locked")->Action();
  EXPECT_TRUE(b->Locked());
  // The Locked item's check mark follows the object's locked state.
  EXPECT_TRUE(b->MenuItem("Locked")->Checked);
}

TEST_F(Surface, CloneLiesLowerInFrontSelectedLikeItsSource) {
  auto *a = Add<TFaxCoverLabel>(10, 20);
  Add<TFaxCoverShapes>(300, 300);
  // Runs once with the source unselected and once with it selected. The clone takes the source's
  // place in the selection either way.
  for (bool selected : {false, true}) {
    Overlay().ClearSelection();
    if (selected)
      Overlay().AddToSelection(a);
    TKGraphicControl *copy = a->Clone();
    ASSERT_NE(copy, nullptr);
    // The clone keeps the source's left and sits 25 pixels lower, so top 20 becomes 45.
    EXPECT_EQ(copy->Left(), 10);
    EXPECT_EQ(copy->Top(), 45);
    // It is appended as the last object, so it is drawn in front of the others.
    EXPECT_EQ(panel_->Object(panel_->ObjectCount() - 1), copy);
    EXPECT_EQ(Overlay().IndexOfSelected(copy) >= 0, selected);
    EXPECT_EQ(Overlay().IndexOfSelected(a), -1);
    EXPECT_EQ(static_cast<TFaxCoverLabel *>(copy)->Caption(), "Text");
  }
}

// ---- the overlay ----

TEST_F(Surface, QuickClickMovesNothingAndSlowDragMoves) {
  auto *s = Add<TFaxCoverShapes>(100, 100, 40, 30);
  // The first click only selects s.
  Click(110, 110);
  ASSERT_EQ(Overlay().SelectedCount(), 1);
  // A press, a 3-pixel move after only 100 ms and a release are too quick to count as a drag, so s
  // stays where it is.
  panel_->MousePress(mbLeft, 0, 110, 110);
  clock_.AdvanceMs(100);
  panel_->MouseMove(ssLeft, 113, 110);
  panel_->MouseRelease(mbLeft, 0, 113, 110);
  EXPECT_EQ(Rect(s), (TRectI{100, 100, 40, 30}));
  clock_.AdvanceMs(500);
  // An unselected object pressed and dragged at once moves.
  auto *t = Add<TFaxCoverShapes>(300, 300, 40, 30);
  // Pressing an unselected object selects it at once, with no separate click first.
  panel_->MousePress(mbLeft, 0, 310, 310);
  EXPECT_EQ(Overlay().Selected(0), t);
  clock_.AdvanceMs(11);
  // After 11 ms a move, even to the same point, already starts dragging.
  panel_->MouseMove(ssLeft, 310, 310);
  EXPECT_TRUE(Overlay().Dragging);
  clock_.AdvanceMs(200);
  panel_->MouseMove(ssLeft, 330, 320);
  // After 200 ms more, the next move shows the ghost outline that tracks the drag.
  EXPECT_TRUE(Overlay().GhostShown());
  panel_->MouseRelease(mbLeft, 0, 330, 320);
  // The release moves t by the pointer's travel of (20, 10) and hides the ghost.
  EXPECT_EQ(Rect(t), (TRectI{320, 310, 40, 30}));
  EXPECT_FALSE(Overlay().GhostShown());
}

TEST_F(Surface, GridSnapsTheOverlayAndObjectsKeepTheirOffset) {
  // s sits at x = 13, so the overlay, 2 pixels outside it as in HoverZonesAndCursors, starts at
  // 11.
  auto *s = Add<TFaxCoverShapes>(13, 100, 40, 30);
  panel_->SetGridSize(gs8x8);
  panel_->SetSnapToGrid(true);
  Click(20, 110);
  // A 10-pixel drag to the right would put the overlay at 21. The 8 × 8 grid snaps it down to 16,
  // and s keeps its 2-pixel offset from the overlay, ending at 18.
  Drag(20, 110, 30, 110);
  EXPECT_EQ(Overlay().Left(), 16);
  EXPECT_EQ(s->Left(), 18);
}

TEST_F(Surface, HoverZonesAndCursors) {
  Add<TFaxCoverShapes>(100, 100, 40, 30); // overlay 98, 98, 45 x 35
  Click(110, 110);
  ASSERT_EQ(Overlay().Width(), 45);
  // Each case is a point in overlay pixels with the hit zone and cursor expected there. Corner
  // zones 1 to 4 are 7 pixels deep: 7 hits and 8 misses, and from the right 45 − 38 = 7. Edge
  // zones 5 to 8 are centred: on the 45-wide top edge the middle is 22 and the zone starts at 17 =
  // 22 − 5, and on the 35-high left edge the middle is 17 and the zone starts at 12. Anywhere else
  // inside is zone 0, which shows the grab hand.
  struct TCase {
    int X, Y, Zone;
    TCursorShape Cursor;
  } cases[] = {
      {7, 7, 1, crSizeNWSE},   {8, 8, 0, crHandGrab},  {38, 28, 4, crSizeNWSE},
      {37, 27, 0, crHandGrab}, {38, 7, 2, crSizeNESW}, {7, 28, 3, crSizeNESW},
      {17, 0, 5, crSizeNS},    {16, 0, 0, crHandGrab}, {28, 34, 7, crSizeNS},
      {0, 12, 6, crSizeWE},    {0, 11, 0, crHandGrab}, {44, 22, 8, crSizeWE},
  };
  for (const TCase &c : cases) {
    panel_->MouseMove(0, 98 + c.X, 98 + c.Y);
    EXPECT_EQ(Overlay().HitZone, c.Zone) << c.X << "," << c.Y;
    EXPECT_EQ(panel_->ScreenCursor, c.Cursor) << c.X << "," << c.Y;
  }
  // A locked overlay shows the no-drop cursor and ignores drags, so its left stays at 98.
  Overlay().Locked = true;
  panel_->MouseMove(0, 120, 115);
  EXPECT_EQ(panel_->ScreenCursor, crNoDrop);
  Drag(120, 115, 160, 115);
  EXPECT_EQ(Overlay().Left(), 98);
}

TEST_F(Surface, ResizeStopsAtTheMinimumAndKeepsObjectsVisible) {
  auto *s = Add<TFaxCoverShapes>(100, 100, 40, 30);
  Click(110, 110);
  // (98 + 44, 98 + 34) is the last pixel of the 45 × 35 overlay, which lies in the bottom-right
  // zone 4.
  panel_->MouseMove(0, 98 + 44, 98 + 34); // bottom-right corner
  ASSERT_EQ(Overlay().HitZone, 4);
  // Dragging that corner up and left past the overlay's top-left stops it at 5 × 5 instead of
  // going negative, and the object keeps at least 1 × 1.
  Drag(98 + 44, 98 + 34, 50, 50);
  EXPECT_EQ(Overlay().Width(), 5);
  EXPECT_EQ(Overlay().Height(), 5);
  EXPECT_GE(s->Width(), 1);
  EXPECT_GE(s->Height(), 1);
  // The deferred fit then wraps the overlay round the object again.
  ui_.RunPosted();
  EXPECT_EQ(Overlay().Width(), s->Width() + 6);
}

TEST_F(Surface, DragPointStaysOnTheSurface) {
  Add<TFaxCoverShapes>(100, 100, 40, 30);
  Click(110, 110);
  panel_->MousePress(mbLeft, 0, 110, 110); // overlay point (12, 12)
  clock_.AdvanceMs(200);
  // (-500, -500) is held at the surface's corner, which is −98 in overlay pixels. Less the
  // 12-pixel grip offset, the ghost's left is 98 + (−110) = −12.
  panel_->MouseMove(ssLeft, -500, -500);
  // The point is held at the surface's edge: x = -98 in overlay pixels.
  EXPECT_EQ(Overlay().GhostRect.L, 98 + (-98 - 12));
  EXPECT_EQ(Overlay().GhostRect.T, 98 + (-98 - 12));
  // The release far past the other edge is held at x = 768, so the overlay lands at 768 − 12 = 756
  // in surface pixels.
  panel_->MouseRelease(mbLeft, 0, 2000, 2000);
  EXPECT_EQ(Overlay().Left(), 98 + (768 - 98 - 12));
}

TEST_F(Surface, ArrowKeys) {
  auto *small = Add<TFaxCoverShapes>(100, 100, 9, 20); // key frame 10 wide
  Click(104, 110);
  // Shift with Left narrows the selection, but the 9-pixel-wide object does not get any narrower.
  panel_->KeyPress(dkLeft, ssShift);
  panel_->KeyRelease();
  EXPECT_EQ(Rect(small), (TRectI{100, 100, 9, 20}));
  // A plain arrow moves the selection by one pixel, and the move is applied when the key is
  // released.
  panel_->KeyPress(dkLeft, 0);
  panel_->KeyRelease();
  EXPECT_EQ(Rect(small), (TRectI{99, 100, 9, 20}));
  // Two Shift-Right presses before one release widen the object by 2, from 9 to 11.
  panel_->KeyPress(dkRight, ssShift);
  panel_->KeyPress(dkRight, ssShift);
  panel_->KeyRelease();
  EXPECT_EQ(Rect(small), (TRectI{99, 100, 11, 20}));
  auto *other = Add<TFaxCoverShapes>(300, 100, 20, 20);
  Overlay().AddToSelection(other);
  // With two objects selected, Shift-Right moves the whole group one pixel instead of resizing it:
  // small goes from 99 to 100 and keeps its width.
  panel_->KeyPress(dkRight, ssShift);
  panel_->KeyRelease();
  EXPECT_EQ(Rect(small), (TRectI{100, 100, 11, 20}));
  EXPECT_EQ(Rect(other), (TRectI{301, 100, 20, 20}));
  // A locked object in the group stays.
  other->SetLocked(true);
  panel_->KeyPress(dkDown, 0);
  panel_->KeyRelease();
  // Only the unlocked object moves down the one pixel.
  EXPECT_EQ(Rect(small), (TRectI{100, 101, 11, 20}));
  EXPECT_EQ(Rect(other), (TRectI{301, 100, 20, 20}));
}

TEST_F(Surface, LastRemovalHidesTheOverlay) {
  auto *a = Add<TFaxCoverShapes>(10, 10);
  Overlay().AddToSelection(a);
  Overlay().Locked = true;
  EXPECT_TRUE(Overlay().Visible());
  // Removing the only selected object hides the overlay and clears its Locked flag, so the next
  // selection starts unlocked.
  Overlay().RemoveFromSelection(a);
  EXPECT_FALSE(Overlay().Visible());
  EXPECT_FALSE(Overlay().Locked);
}

// ---- the surface ----

TEST_F(Surface, ClicksAndRubberBands) {
  auto *a = Add<TFaxCoverShapes>(100, 100, 40, 30);
  auto *b = Add<TFaxCoverShapes>(200, 100, 40, 30);
  Click(110, 110);
  // A Shift-click on empty surface leaves the selection as it was.
  Click(500, 500, ssShift);
  EXPECT_EQ(Overlay().SelectedCount(), 1);
  // A plain click on empty surface clears the selection.
  Click(500, 500);
  EXPECT_FALSE(Overlay().HasSelection());
  // A band whose corner only touches a's right edge selects it.
  Drag(140, 90, 160, 100);
  EXPECT_EQ(Overlay().Selection(), std::vector<TKGraphicControl *>{a});
  // With Shift held, SelectInRect toggles what the rectangle covers: a was selected and leaves,
  // and b joins.
  panel_->ShiftState = ssShift;
  panel_->SelectInRect({90, 90, 250, 140});
  EXPECT_EQ(Overlay().Selection(), std::vector<TKGraphicControl *>{b});
  // Shift-click on a selected object takes it out of the selection.
  Click(110, 110, ssShift);
  // A Shift-click on the unselected a adds it back, giving two selected objects.
  EXPECT_EQ(Overlay().SelectedCount(), 2);
  Click(210, 110, ssShift);
  EXPECT_EQ(Overlay().Selection(), std::vector<TKGraphicControl *>{a});
  // One object selected: right click and double click open its own menu.
  panel_->MousePress(mbRight, 0, 110, 110);
  panel_->MouseRelease(mbRight, 0, 110, 110);
  ASSERT_EQ(ui_.Menus.size(), 1u);
  EXPECT_EQ(ui_.Menus.back().Captions.back(), "Filled - Black");
  panel_->DoubleClick(110, 110);
  ASSERT_EQ(ui_.Menus.size(), 2u);
  EXPECT_EQ(ui_.Menus.back().Captions.back(), "Filled - Black");
  // The double click is also recorded on the overlay.
  EXPECT_TRUE(Overlay().DblClickSeen);
}

TEST_F(Surface, PastesWithinASecondGiveOneSet) {
  Add<TFaxCoverShapes>(100, 100, 40, 30);
  const std::string clip = panel_->ClipboardFile;
  // Paste stays disabled until something has been copied.
  panel_->MenuOpening();
  EXPECT_FALSE(panel_->MenuItem("Paste")->Enabled);
  panel_->SelectAll();
  panel_->KeyPress(dkOther, ssCtrl, 'C');
  panel_->MenuOpening();
  EXPECT_TRUE(panel_->MenuItem("Paste")->Enabled);
  // This Ctrl-V comes 500 ms after the first and is ignored. Only after 1100 ms more does the
  // third one paste again.
  panel_->KeyPress(dkOther, ssCtrl, 'V');
  clock_.AdvanceMs(500);
  panel_->KeyPress(dkOther, ssCtrl, 'V');
  EXPECT_EQ(panel_->ObjectCount(), 2);
  clock_.AdvanceMs(1100);
  panel_->KeyPress(dkOther, ssCtrl, 'V');
  ASSERT_EQ(panel_->ObjectCount(), 3);
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(Rect(panel_->Object(i)), (TRectI{115, 115, 40, 30}));
  // One notice per paste that took effect.
  EXPECT_EQ(notices_, 2);
  // Destroying the panel deletes its clipboard file.
  panel_.reset();
  EXPECT_FALSE(std::filesystem::exists(clip));
}

TEST_F(Surface, MenuStatesAndBulkCommands) {
  // With no objects, the lock and align commands are disabled, while Select All stays enabled.
  panel_->MenuOpening();
  EXPECT_FALSE(panel_->MenuItem("Lock All")->Enabled);
  EXPECT_FALSE(panel_->MenuItem("Unlock All")->Enabled);
  EXPECT_TRUE(panel_->MenuItem("Select All")->Enabled);
  EXPECT_FALSE(panel_->MenuItem("Align Left")->Enabled);
  EXPECT_EQ(designtest::MenuCaptions(panel_->SurfaceMenu()),
            (std::vector<std::string>{"Bring To Front",
                                      "Send To Back",
                                      "-",
                                      "Cut",
                                      "Copy",
                                      "Paste",
                                      "-",
                                      "Delete",
                                      "-",
                                      "Align Left",
                                      "Align Right",
                                      "Align Tops",
                                      "Align Bottoms",
                                      "-",
                                      "Center Vertically",
                                      "Center Horizontally",
                                      "-",
                                      "Lock All",
                                      "Unlock All",
                                      "-",
                                      "Mark All Selectable",
                                      "Mark All Unselectable",
                                      "Select All",
                                      "-",
                                      "Font"}));
  auto *a = Add<TFaxCoverShapes>(10, 10, 90, 20);  // right edge 100
  auto *b = Add<TFaxCoverShapes>(100, 50, 40, 20); // right edge 140
  // Select All skips unselectable objects, so with both marked it selects nothing.
  panel_->MenuItem("Mark All Unselectable")->Action();
  panel_->MenuItem("Select All")->Action();
  EXPECT_FALSE(Overlay().HasSelection());
  panel_->MenuItem("Mark All Selectable")->Action();
  panel_->MenuItem("Select All")->Action();
  EXPECT_EQ(Overlay().SelectedCount(), 2);
  // Align Right moves each selected object so its right edge matches the rightmost one: a's right
  // edge goes from 100 to 140, and b, already at 140, stays.
  panel_->MenuItem("Align Right")->Action();
  EXPECT_EQ(a->Left() + a->Width(), 140);
  EXPECT_EQ(b->Left(), 100);
  panel_->MenuItem("Lock All")->Action();
  EXPECT_TRUE(a->Locked() && b->Locked());
  panel_->MenuOpening();
  // Unlock All is enabled once objects are locked.
  EXPECT_TRUE(panel_->MenuItem("Unlock All")->Enabled);
  // A right click away from the selection shows this menu.
  panel_->MousePress(mbRight, 0, 600, 600);
  ASSERT_FALSE(ui_.Menus.empty());
  EXPECT_EQ(ui_.Menus.back().Captions.front(), "Bring To Front");
}

TEST_F(Surface, DrawingToolsMakeObjects) {
  std::vector<TRectI> dropped;
  panel_->DroppedObjectEvent = [&](const TRectI &r) { dropped.push_back(r); };
  // A drawing tool switches the cursor to the drag shape.
  panel_->SetPanelState(psRectangle);
  EXPECT_EQ(panel_->ScreenCursor, crDrag);
  // A click with the rectangle tool places a 50 × 15 shape with its top-left at the click and
  // reports it through DroppedObjectEvent.
  Click(200, 300);
  ASSERT_EQ(panel_->ObjectCount(), 1);
  EXPECT_EQ(Rect(panel_->Object(0)), (TRectI{200, 300, 50, 15}));
  // New objects are named Special followed by a running count.
  EXPECT_EQ(panel_->Object(0)->Name, "Special1");
  EXPECT_EQ(dropped.size(), 1u);
  panel_->SetPanelState(psLine);
  // The drag covers 20 pixels across and 100 down, so the line comes out vertical.
  Drag(400, 100, 420, 200);
  auto *line = dynamic_cast<TFaxCoverLine *>(panel_->Object(1));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->LineStyle, stVertical);
  EXPECT_EQ(line->Name, "Special2");
  panel_->SetPanelState(psLabel);
  ui_.Texts.push_back(std::string("Hello there"));
  // A 3 × 2 drag with the label tool takes its caption from the scripted text prompt and is
  // widened to at least 50 × 15.
  Drag(10, 10, 13, 12);
  auto *label = dynamic_cast<TFaxCoverLabel *>(panel_->Object(2));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), "Hello there");
  EXPECT_GE(label->Width(), 50);
  EXPECT_GE(label->Height(), 15);
  // Plain surface objects widen a 3-pixel rectangle to at least 10 x 15.
  TKBasePanel plain;
  auto shape = std::make_unique<TFaxCoverShapes>();
  auto *raw = shape.get();
  plain.Insert(std::move(shape));
  // {5, 5, 8, 6} is 3 wide and 1 high, and both sizes are raised to the minimum.
  plain.AddNewObject(raw, {5, 5, 8, 6});
  EXPECT_EQ(Rect(raw), (TRectI{5, 5, 10, 15}));
}

TEST_F(Surface, SymbolsSizeThemselves) {
  // The scripted symbol dialog returns the character at index 'J' − 32 in a 24-point font.
  ui_.Symbols.push_back(TDesignerUi::TSymbolChoice{});
  ui_.Symbols.back()->Font.Name = "WingDings";
  ui_.Symbols.back()->Font.SetSize(24);
  ui_.Symbols.back()->Index = 'J' - 32;
  panel_->SetPanelState(psSymbolLabel);
  Click(50, 50);
  auto *sym = dynamic_cast<TFaxCoverSymbol *>(panel_->Object(0));
  ASSERT_NE(sym, nullptr);
  // SymbolIndexes holds the row the dialog was opened on, which is 59 and not the chosen index 42.
  EXPECT_EQ(ui_.SymbolIndexes, std::vector<int>{59});
  EXPECT_EQ(sym->Caption(), "J");
  int w = 0, h = 0;
  measure_.Measure(sym->Font, 24, "J", w, h);
  // A symbol's size is its measured character size times 1.1, truncated.
  EXPECT_EQ(sym->Width(), int(w * 1.1));
  EXPECT_EQ(sym->Height(), int(h * 1.1));
  // Setting a width directly is undone: the symbol keeps the size its character gives.
  sym->SetWidth(200);
  EXPECT_EQ(sym->Width(), int(w * 1.1));
  // A new character in a bigger font resizes it.
  TDesignerUi::TSymbolChoice bigger{sym->Font, 'K' - 32};
  bigger.Font.SetSize(48);
  ui_.Symbols.push_back(bigger);
  sym->ChooseSymbol();
  measure_.Measure(bigger.Font, 48, "K", w, h);
  EXPECT_EQ(sym->Width(), int(w * 1.1));
  // Nothing selected keeps the character.
  ui_.Symbols.push_back(TDesignerUi::TSymbolChoice{sym->Font, -1});
  sym->ChooseSymbol();
  EXPECT_EQ(sym->Caption(), "K");
  // A loaded symbol keeps its stored size until its bounds next change.
  designtest::TBytes file;
  // The stored bounds 5, 5, 99, 77 are loaded as they stand, so the width stays 99 rather than the
  // measured width.
  file.Raw({1}).Begin("TFaxCoverSymbol", "S", 5, 5, 99, 77).Str("Caption", "J");
  file.Font(-32, "WingDings").End().Raw({0});
  TKLabelObjectFiler().ReadList(
      *panel_, std::span(reinterpret_cast<const uint8_t *>(file.Data.data()), file.Data.size()));
  EXPECT_EQ(panel_->Object(1)->Width(), 99);
}

TEST_F(Surface, FontsOfObjects) {
  auto *label = Add<TFaxCoverLabel>(10, 10);
  auto *sym = Add<TFaxCoverSymbol>(10, 100);
  TObjectFont blue;
  blue.Name = "Times New Roman";
  blue.Color = 0xFF0000;
  blue.SetSize(14);
  blue.Underline = true;
  ui_.Fonts.push_back(blue);
  // EditFont takes the face from the font dialog but resets the colour to 0 and drops the
  // underline. The dialog is asked for without effects.
  label->EditFont();
  EXPECT_EQ(label->Font.Color, 0);
  EXPECT_EQ(label->Font.Name, "Times New Roman");
  EXPECT_FALSE(label->Font.Underline);
  EXPECT_EQ(ui_.FontEffects, std::vector<bool>{false});
  EXPECT_GE(notices_, 1);
  // The surface's Font changes the label, not the symbol.
  TObjectFont courier;
  courier.Name = "Courier New";
  ui_.Fonts.push_back(courier);
  panel_->SelectAll();
  // With both objects selected, the chooser's font goes only to the label, and the symbol keeps
  // its own face.
  panel_->ChooseFontForSelection();
  EXPECT_EQ(label->Font.Name, "Courier New");
  EXPECT_EQ(sym->Font.Name, "WingDings");
}

TEST_F(Surface, ClassMenus) {
  using V = std::vector<std::string>;
  // These entries open every object menu, and with() appends each class's own tail to them.
  const V common{"Bring To Front",
                 "Send To Back",
                 "Cut",
                 "Copy",
                 "Delete",
                 "Clone",
                 "-",
                 "Locked",
                 "Unselectable",
                 "-",
                 "Center Vertically",
                 "Center Horizontally"};
  auto with = [&](V extra) {
    V all = common;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  V thick;
  // Submenu entries appear as "Parent>Child". The thickness submenu has ten entries, from 1 to 10
  // points.
  for (int i = 1; i <= 10; ++i)
    thick.push_back("Line Thickness>" + std::to_string(i) + " Point");
  V shapes{"-", "Line Thickness"};
  shapes.insert(shapes.end(), thick.begin(), thick.end());
  for (const char *s : {"-", "Transparent", "Filled - White", "Filled - Black"})
    shapes.push_back(s);
  V round = shapes;
  round.push_back("-");
  round.push_back("Degree of Rounding");
  // Rounding runs from 20 % to 80 % in steps of 10.
  for (int p = 20; p <= 80; p += 10)
    round.push_back("Degree of Rounding>" + std::to_string(p) + " %");
  V lines{"-",
          "Style",
          "Style>Horizontal",
          "Style>Vertical",
          "Style>Angled Sloping Up",
          "Style>Angled Sloping Down",
          "Line Thickness"};
  lines.insert(lines.end(), thick.begin(), thick.end());
  lines.push_back("-");
  lines.push_back("Stretch To Edges");
  V field{"-", "Font", "Field"};
  for (const char *f : {"Date", "Time", "Regarding", "Recipient", "Recipient Fax", "Sender",
                        "Sender Company", "Sender Fax", "Sender Phone"})
    field.push_back(std::string("Field>") + f);

  TFaxCoverShapes roundShape;
  roundShape.Shape = stRoundSquare;
  TFaxCoverShapes ellipse;
  ellipse.Shape = stEllipse;
  TFaxCoverLabel label;
  TFaxCoverSymbol symbol;
  TFaxCoverMessage message;
  TFaxCoverImportance importance;
  TFaxCoverField fieldObj;
  TFaxCoverLine line;
  struct TCase {
    TKGraphicControl *Obj;
    V Want;
  } cases[] = {
      {&label, with({"-", "Font", "Text"})},
      {&symbol, with({"-", "Sigilo"})},
      {&message, with({"-", "Font"})},
      {&importance, with({"-", "Font"})},
      {&fieldObj, with(field)},
      {&ellipse, with(shapes)},
      {&roundShape, with(round)},
      {&line, with(lines)},
  };
  for (TCase &c : cases) {
    // Loaded is run before the menu is read, as Add does for objects placed on a panel.
    c.Obj->Loaded();
    EXPECT_EQ(designtest::MenuCaptions(c.Obj->Menu()), c.Want) << c.Obj->ClassName();
  }
  // Loaded from a file, a rounded rectangle has the rounding entries too.
  designtest::TBytes file;
  file.Raw({1})
      .Begin("TFaxCoverShapes", "S", 5, 5, 50, 50)
      .Ident("ShapeFilltype", "sftTransparent");
  // The file stores the shape by name. A rounded shape read that way gets the same menu as one
  // whose shape was set in code.
  file.Ident("Shape", "stRoundRect").End().Raw({0});
  TKLabelObjectFiler().ReadList(
      *panel_, std::span(reinterpret_cast<const uint8_t *>(file.Data.data()), file.Data.size()));
  EXPECT_EQ(designtest::MenuCaptions(panel_->Object(0)->Menu()), with(round));
}

TEST_F(Surface, MenuActionsOfShapesLinesAndFields) {
  auto *shape = Add<TFaxCoverShapes>(10, 10, 50, 50);
  // Choosing a fill raises one notice.
  shape->MenuItem("Filled - Black")->Action();
  EXPECT_EQ(shape->ShapeFilltype, sftFilledBlack);
  EXPECT_EQ(notices_, 1);
  // Thickness entry 6 sets a pen width of 7, the index plus one.
  shape->MenuItem("Line Thickness")->Submenu[6].Action();
  EXPECT_EQ(shape->Pen.Width, 7);
  // PopupOpening refreshes the check marks: the chosen fill and thickness are checked and the
  // other fill is not.
  shape->PopupOpening();
  EXPECT_TRUE(shape->MenuItem("Filled - Black")->Checked);
  EXPECT_FALSE(shape->MenuItem("Transparent")->Checked);
  EXPECT_TRUE(shape->MenuItem("Line Thickness")->Submenu[6].Checked);

  auto *line = Add<TFaxCoverLine>(30, 200);
  line->SetBounds(30, 200, 100, 3);
  line->StretchToEdges();
  // Stretching keeps the top and height and spans the full 768-pixel page width.
  EXPECT_EQ(Rect(line), (TRectI{0, 200, 768, 3}));
  line->MenuItem("Style")->Submenu[2].Action();
  line->StretchToEdges();
  EXPECT_EQ(Rect(line), (TRectI{0, 200, 768, 3}));
  line->MenuItem("Style")->Submenu[1].Action();
  line->StretchToEdges();
  // After Style entry 1, stretching spans the whole 768 × 960 page.
  EXPECT_EQ(Rect(line), (TRectI{0, 0, 768, 960}));

  auto *field = Add<TFaxCoverField>(10, 400);
  // Field entry 8, "Sender Phone", puts the field name in brackets as the caption and sets the
  // sender voice type.
  field->MenuItem("Field")->Submenu[8].Action();
  EXPECT_EQ(field->Caption(), "[Sender Phone]");
  EXPECT_EQ(field->CoverFieldType, cfSenderVoice);
  field->PopupOpening();
  EXPECT_TRUE(field->MenuItem("Field")->Submenu[8].Checked);
  // The page shows the sender's voice number there.
  const std::string fct = (std::filesystem::temp_directory_path() / "field.fct").string();
  // The design is written as a template and rendered with values, and the field draws the sender's
  // voice number rather than the fax number.
  WriteCoverTemplate(*panel_, fct);
  covertest::TRecordingCanvas canvas;
  TCoverValues values;
  values.SenderVoice = "555-0199";
  values.SenderFax = "555-0100";
  RenderCoverTemplate(canvas, fct, values, "", 2);
  const bool shown =
      std::any_of(canvas.Drawn.begin(), canvas.Drawn.end(),
                  [](const std::string &s) { return s.find("555-0199") != std::string::npos; });
  EXPECT_TRUE(shown);
}

TEST_F(Surface, CutAndDeleteFromAnObjectsOwnMenu) {
  auto *a = Add<TFaxCoverShapes>(10, 10);
  auto *b = Add<TFaxCoverShapes>(100, 10);
  Overlay().AddToSelection(b);
  // Not selected: only the object itself goes, after its command returns.
  a->MenuItem("Cut")->Action();
  EXPECT_EQ(panel_->ObjectCount(), 1);
  EXPECT_EQ(Overlay().SelectedCount(), 1);
  panel_->FreeReleased();
  // Cut has written the clipboard file.
  EXPECT_TRUE(std::filesystem::exists(panel_->ClipboardFile));
  // Selected: the whole selection goes.
  b->MenuItem("Delete")->Action();
  EXPECT_EQ(panel_->ObjectCount(), 0);
  panel_->FreeReleased();
}

TEST_F(Surface, PurgeOutsideAndBringInside) {
  auto *inside = Add<TFaxCoverShapes>(10, 10);
  auto *low = Add<TFaxCoverShapes>(10, 955);
  auto *right = Add<TFaxCoverShapes>(760, 10);
  // Objects that stick out of the page are moved back in: low's top goes from 955 to 950 and
  // right's left from 760 to 748.
  panel_->BringObjectsInside();
  EXPECT_EQ(low->Top(), 950);
  EXPECT_EQ(right->Left(), 748);
  low->SetTop(955);
  // With low pushed out again, PurgeOutside removes it. The object inside and the one moved in at
  // the right stay.
  panel_->PurgeOutside();
  ASSERT_EQ(panel_->ObjectCount(), 2);
  EXPECT_EQ(panel_->Object(0), inside);
}

} // namespace
