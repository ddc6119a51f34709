// The selection overlay: its objects, grid snapping, drag bounds and ghost
// frame, and its mouse and key handling.
#include "coverdesign/selection_handles.h"

#include "coverdesign/design_surface.h"
#include "platform/tick_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace coverdesign {

// Holds a reference to the surface, which must outlive the handle; every bounds change asks it to
// repaint.
TKHandle::TKHandle(TKBasePanel &surface) : surface_(surface) {}

// Sets the overlay bounds without touching the selected objects; SetBounds is the path that also
// moves them.
void TKHandle::PlaceRaw(int l, int t, int w, int h) {
  left_ = l;
  top_ = t;
  width_ = w;
  height_ = h;
  surface_.Invalidate();
}

TKGraphicControl *TKHandle::Selected(int i) const {
  if (i < 0 || selection_.empty() || i >= int(selection_.size()))
    return nullptr;
  return selection_[size_t(i)];
}

int TKHandle::IndexOfSelected(const TKGraphicControl *obj) const {
  auto it = std::find(selection_.begin(), selection_.end(), obj);
  return it == selection_.end() ? -1 : int(it - selection_.begin());
}

// The overlay keeps a 2-pixel margin round the objects: a first object at view 100,50 sized 40 x
// 20 gives the overlay 98,48 sized 45 x 25, and later objects grow the box to the union.
void TKHandle::AddToSelection(TKGraphicControl *obj) {
  if (obj && obj->Unselectable())
    return;
  // The press time is stamped even for an object already selected, so MouseMove's hold delay
  // counts from this click.
  MouseDownTick = platform::Ticks().NowMs();
  if (!obj || IndexOfSelected(obj) >= 0)
    return;
  surface_.ScreenCursor = crHandGrab;
  const TRectI v = surface_.ViewRect(*obj);
  const int ow = v.Right - v.Left, oh = v.Bottom - v.Top;
  if (selection_.empty()) {
    GhostRect = {0, 0, 0, 0};
    enabled_ = visible_ = true;
    PlaceRaw(v.Left - 2, v.Top - 2, ow + 5, oh + 5);
  } else {
    // Subtracting 3 recovers the right and bottom edges the current box encloses before the union
    // is taken.
    const int nl = std::min(left_, v.Left - 2), nt = std::min(top_, v.Top - 2);
    const int r = std::max(left_ + width_ - 3, v.Left + ow);
    const int b = std::max(top_ + height_ - 3, v.Top + oh);
    PlaceRaw(nl, nt, r - nl + 3, b - nt + 3);
  }
  selection_.push_back(obj);
  HitZone = 0;
}

void TKHandle::RemoveFromSelection(TKGraphicControl *obj) {
  const int i = IndexOfSelected(obj);
  if (i < 0)
    return;
  selection_.erase(selection_.begin() + i);
  // The box is rebuilt over the remaining objects so that it can shrink after a removal.
  if (!selection_.empty()) {
    const TRectI f = surface_.ViewRect(*selection_.front());
    int l = f.Left - 2, t = f.Top - 2, w = f.Right - f.Left + 3, h = f.Bottom - f.Top + 3;
    for (TKGraphicControl *o : selection_) {
      const TRectI v = surface_.ViewRect(*o);
      const int nl = std::min(l, v.Left - 2), nt = std::min(t, v.Top - 2);
      const int r = std::max(l + w - 3, v.Right), b = std::max(t + h - 3, v.Bottom);
      l = nl;
      t = nt;
      w = r - nl + 3;
      h = b - nt + 3;
    }
    PlaceRaw(l, t, w, h);
  } else {
    Locked = false;
    enabled_ = visible_ = false;
    GhostRect = {0, 0, 0, 0};
    surface_.Invalidate();
  }
}

// Unlike removing the last object, clearing also resets the overlay size to 24 x 24.
void TKHandle::ClearSelection() {
  selection_.clear();
  Locked = false;
  visible_ = enabled_ = false;
  width_ = height_ = 24;
  GhostRect = {0, 0, 0, 0};
  surface_.Invalidate();
}

void TKHandle::FitToSelection() {
  if (selection_.empty())
    return;
  // Union of the selected view rectangles, then a 2-pixel margin at left and top and 6 added to
  // the size: a union from 10 to 50 gives left 8, width 46.
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (TKGraphicControl *o : selection_) {
    const TRectI v = surface_.ViewRect(*o);
    l = std::min(l, v.Left);
    t = std::min(t, v.Top);
    r = std::max(r, v.Right);
    b = std::max(b, v.Bottom);
  }
  PlaceRaw(l - 2, t - 2, r - l + 6, b - t + 6);
}

void TKHandle::BringSelectionToFront() {
  // A locked overlay leaves the stacking order unchanged.
  if (selection_.empty() || Locked)
    return;
  for (TKGraphicControl *o : selection_)
    surface_.BringToFront(o);
}

void TKHandle::SendSelectionToBack() {
  if (selection_.empty() || Locked)
    return;
  for (TKGraphicControl *o : selection_)
    surface_.SendToBack(o);
}

bool TKHandle::PointOnSelection(int x, int y) const { return SelectedAt(x, y) != nullptr; }

// Uses the overlay's 2-pixel margin; where selected objects overlap, the earliest in selection
// order wins.
TKGraphicControl *TKHandle::SelectedAt(int x, int y) const {
  for (TKGraphicControl *o : selection_) {
    const TRectI v = surface_.ViewRect(*o);
    if (x >= v.Left - 2 && x < v.Right + 2 && y >= v.Top - 2 && y < v.Bottom + 2)
      return o;
  }
  return nullptr;
}

// Both the remembered and the active step take the clamped value, so any step above 1 makes
// SnapToGrid report true.
void TKHandle::SetGridX(int value) {
  value = std::clamp(value, 1, 32);
  if (value != storedGridX_) {
    storedGridX_ = gridX_ = value;
    surface_.Invalidate();
  }
}

void TKHandle::SetGridY(int value) {
  value = std::clamp(value, 1, 32);
  if (value != storedGridY_) {
    storedGridY_ = gridY_ = value;
    surface_.Invalidate();
  }
}

// Off sets the active step to 1, which makes SnapX and SnapY return their input; on restores the
// remembered steps.
void TKHandle::SetSnapToGrid(bool value) {
  if (value) {
    gridX_ = storedGridX_;
    gridY_ = storedGridY_;
  } else {
    gridX_ = gridY_ = 1;
  }
}

// Each object keeps its offset from the overlay and gets the overlay's size change added to its
// own, so an overlay going from 45 to 55 wide widens a 40-pixel object to 50; the design size is
// the difference of the converted edges.
void TKHandle::SetBounds(int l, int t, int w, int h) {
  inSetBounds_ = true;
  for (TKGraphicControl *o : selection_) {
    // Locked objects stay put while the overlay still moves over them.
    if (o->Locked())
      continue;
    const TRectI v = surface_.ViewRect(*o);
    // Views map back to design pixels; every object keeps at least 1 x 1.
    const int vl = l + (v.Left - left_), vt = t + (v.Top - top_);
    const int vw = std::max(1, (v.Right - v.Left) + (w - width_));
    const int vh = std::max(1, (v.Bottom - v.Top) + (h - height_));
    const int dl = surface_.ToDesign(vl), dt = surface_.ToDesign(vt);
    o->SetBounds(dl, dt, std::max(1, surface_.ToDesign(vl + vw) - dl),
                 std::max(1, surface_.ToDesign(vt + vh) - dt));
  }
  PlaceRaw(l, t, w, h);
  inSetBounds_ = false;
}

// HitZone picks which edges follow the pointer: 0 moves the box, 1 to 4 are the top-left,
// top-right, bottom-left and bottom-right corners, 5 to 8 the top, left, bottom and right
// midpoints; a fixed far edge keeps left plus width constant.
TKHandle::TBounds TKHandle::ComputeDragBounds(int x, int y) const {
  const int dx = x - DragOriginX, dy = y - DragOriginY;
  TBounds b{left_, top_, width_, height_};
  switch (HitZone) {
  case 0:
    b.L = SnapX(left_ + dx);
    b.T = SnapY(top_ + dy);
    break;
  case 1:
    b.L = SnapX(left_ + dx);
    b.T = SnapY(top_ + dy);
    b.W = width_ + left_ - b.L;
    b.H = height_ + top_ - b.T;
    break;
  case 2:
    b.T = SnapY(top_ + dy);
    // The grown size is snapped and then reduced by one: width 45 dragged by 12 on grid 8 gives 8
    // * (57 / 8) - 1 = 55.
    b.W = SnapX(width_ + dx) - 1;
    b.H = height_ + top_ - b.T;
    break;
  case 3:
    b.L = SnapX(left_ + dx);
    b.W = width_ + left_ - b.L;
    b.H = SnapY(height_ + dy) - 1;
    break;
  case 4:
    b.W = SnapX(width_ + dx) - 1;
    b.H = SnapY(height_ + dy) - 1;
    break;
  case 5:
    b.T = SnapY(top_ + dy);
    b.H = height_ + top_ - b.T;
    break;
  case 6:
    b.L = SnapX(left_ + dx);
    b.W = width_ + left_ - b.L;
    break;
  case 7:
    b.H = SnapY(height_ + dy) - 1;
    break;
  case 8:
    b.W = SnapX(width_ + dx) - 1;
    break;
  }
  // Whatever the zone, the result is at least 5 pixels each way.
  b.W = std::max(b.W, 5);
  b.H = std::max(b.H, 5);
  return b;
}

// Keeps the pointer's surface position, overlay origin plus x and y, within 0 to the view size:
// with left 30, an x of -50 becomes -30.
void TKHandle::Clamp(int &x, int &y) const {
  const int sw = surface_.ViewWidth(), sh = surface_.ViewHeight();
  if (left_ + x < 0)
    x = -left_;
  if (top_ + y < 0)
    y = -top_;
  if (left_ + x > sw)
    x = sw - left_;
  if (top_ + y > sh)
    y = sh - top_;
}

// Clearing first means a hidden call leaves GhostShown false; a shown one is recomputed from the
// drag origin on each move.
void TKHandle::DrawGhost(int x, int y, bool show) {
  GhostRect = {0, 0, 0, 0};
  if (show)
    GhostRect = ComputeDragBounds(x, y);
  surface_.Invalidate();
}

// A left press in pointing mode with a selection arms a drag unless locked and still reaches the
// surface; a right press opens the object menu only for a single selection under the pointer.
void TKHandle::MousePress(TMouseButton button, unsigned shift, int x, int y) {
  MouseDownTick = platform::Ticks().NowMs();
  if (surface_.Pointing && button == mbLeft && HasSelection()) {
    if (!Locked) {
      DragOriginX = x;
      DragOriginY = y;
      Dragging = true;
    }
    surface_.OverlayMouseDown(button, shift, x, y);
    return;
  }
  if (button == mbRight) {
    // Overlay coordinates become surface coordinates by adding the overlay origin.
    const int sx = x + left_, sy = y + top_;
    if (PointOnSelection(sx, sy) && SelectedCount() == 1)
      surface_.ShowObjectMenu(selection_.front(), sx, sy);
    else
      surface_.ShowSurfaceMenu(sx, sy);
    return;
  }
  surface_.ScreenCursor = crDefault;
  surface_.SurfacePress(button, x + left_, y + top_);
}

void TKHandle::MouseMove(unsigned shift, int x, int y) {
  // A double-click ends any drag its presses started.
  if (DblClickSeen) {
    Dragging = false;
    DblClickSeen = false;
  }
  if (!surface_.Pointing) {
    surface_.ScreenCursor = crDrag;
    return;
  }
  const bool left = (shift & ssLeft) != 0;
  // A held left button starts a drag only more than 10 ms after the press, never with a zero tick,
  // and this move itself draws nothing.
  if (left && !Dragging && !Locked) {
    const uint64_t now = platform::Ticks().NowMs();
    if (MouseDownTick > 0 && now - MouseDownTick > 10) {
      DragOriginX = x;
      DragOriginY = y;
      Dragging = true;
    }
    return;
  }
  // The zone tests run in a fixed order and later ones override earlier ones: on a box 10 pixels
  // wide, corner and midpoint ranges overlap and the midpoint zones win.
  int zone = 0;
  if (!Dragging)
    surface_.ScreenCursor = crHandGrab;
  if (SelectedCount() == 1) {
    const double w = width_, h = height_;
    auto near = [](double a, double b, double limit) { return std::fabs(a - b) < limit; };
    TCursorShape cursor = surface_.ScreenCursor;
    if (near(x, 0, 8) && near(y, 0, 8))
      zone = 1, cursor = crSizeNWSE;
    if (near(x, w, 8) && near(y, h, 8))
      zone = 4, cursor = crSizeNWSE;
    if (near(x, w, 8) && near(y, 0, 8))
      zone = 2, cursor = crSizeNESW;
    if (near(x, 0, 8) && near(y, h, 8))
      zone = 3, cursor = crSizeNESW;
    if (near(x, w / 2, 6) && near(y, 0, 8))
      zone = 5, cursor = crSizeNS;
    if (near(x, w / 2, 6) && near(y, h, 8))
      zone = 7, cursor = crSizeNS;
    if (near(y, h / 2, 6) && near(x, 0, 8))
      zone = 6, cursor = crSizeWE;
    if (near(y, h / 2, 6) && near(x, w, 8))
      zone = 8, cursor = crSizeWE;
    surface_.ScreenCursor = cursor;
  }
  // The no-drop cursor replaces whatever zone cursor was found, but the zone is still recorded.
  if (Locked)
    surface_.ScreenCursor = crNoDrop;
  if (Dragging) {
    Clamp(x, y);
    DrawGhost(x, y, true);
  } else {
    // The zone is taken only while not dragging, so a drag keeps the zone it started with.
    HitZone = zone;
  }
}

void TKHandle::MouseRelease(TMouseButton button, unsigned, int x, int y) {
  const uint64_t now = platform::Ticks().NowMs();
  // A release within 150 ms of the press moves the origin to the release point, so a quick click
  // moves nothing.
  if (Dragging && now - MouseDownTick < 150) {
    DragOriginX = x;
    DragOriginY = y;
  }
  // Zeroing the tick stops a later move without a press from starting a drag.
  MouseDownTick = 0;
  if (!Dragging || button != mbLeft) {
    surface_.SurfaceRelease(button, x + left_, y + top_);
    return;
  }
  Clamp(x, y);
  // An unmoved pointer applies nothing and leaves the objects' bounds untouched.
  if (x != DragOriginX || y != DragOriginY) {
    const TBounds b = ComputeDragBounds(x, y);
    SetBounds(b.L, b.T, b.W, b.H);
  }
  DrawGhost(x, y, false);
  Dragging = false;
  surface_.ScreenCursor = crDefault;
  surface_.Invalidate();
}

void TKHandle::DoubleClick() {
  DblClickSeen = true;
  surface_.ObjectDblClick(nullptr, true);
}

void TKHandle::KeyPress(TDesignKey key, unsigned shift) {
  const bool arrow = key == dkLeft || key == dkUp || key == dkRight || key == dkDown;
  // The first arrow copies the overlay's inner rectangle, with inclusive right and bottom, into
  // KeyRect; later arrows change only KeyRect, and the objects move on KeyRelease.
  if (arrow && !KeyMoving) {
    KeyMoving = true;
    KeyRect = {left_ + 2, top_ + 2, left_ + width_ - 3, top_ + height_ - 3};
  }
  if (arrow) {
    const int kw = KeyRect.Right - KeyRect.Left + 1, kh = KeyRect.Bottom - KeyRect.Top + 1;
    // Shift with one object resizes from the bottom-right: left and up shrink but not below 10
    // pixels, and right and down grow while the view has room.
    const bool resize = (shift & ssShift) && SelectedCount() == 1;
    const int sw = surface_.ViewWidth(), sh = surface_.ViewHeight();
    switch (key) {
    case dkLeft:
      if (resize) {
        if (kw > 10)
          --KeyRect.Right;
      } else if (KeyRect.Left > 0) {
        --KeyRect.Left;
        --KeyRect.Right;
      }
      break;
    case dkUp:
      if (resize) {
        if (kh > 10)
          --KeyRect.Bottom;
      } else if (KeyRect.Top > 0) {
        --KeyRect.Top;
        --KeyRect.Bottom;
      }
      break;
    case dkRight:
      // With view width 200 and KeyRect at left 150, width 50, one more step is allowed, to left
      // 151.
      if (sw >= kw + KeyRect.Left) {
        if (!resize)
          ++KeyRect.Left;
        ++KeyRect.Right;
      }
      break;
    case dkDown:
      if (sh >= kh + KeyRect.Top) {
        if (!resize)
          ++KeyRect.Top;
        ++KeyRect.Bottom;
      }
      break;
    default:
      break;
    }
    surface_.Invalidate();
  }
}

void TKHandle::KeyRelease() {
  if (!KeyMoving)
    return;
  KeyMoving = false;
  // Applies the nudged rectangle once, turning it back into overlay bounds by restoring the
  // 2-pixel margin on each side.
  const int kw = KeyRect.Right - KeyRect.Left + 1, kh = KeyRect.Bottom - KeyRect.Top + 1;
  SetBounds(KeyRect.Left - 2, KeyRect.Top - 2, kw + 4, kh + 4);
  surface_.Invalidate();
}

void TKHandle::MouseLeave() {
  // Outside a drag the cursor returns to the mode's default; during a drag it is left as it is.
  if (!Dragging)
    surface_.ScreenCursor = surface_.Pointing ? crDefault : crDrag;
}

} // namespace coverdesign
