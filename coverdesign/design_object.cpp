// Design objects' bounds, scaling, change notices, clones, pop-up menu and
// stored properties.
#include "coverdesign/design_object.h"

#include "coverdesign/design_surface.h"
#include "coverdesign/object_filer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace coverdesign {
namespace {

// Shared by every object on every surface; it stays null until SetMeasure installs one, and
// nothing here deletes it.
TTextMeasure *gMeasure = nullptr;

// Needs c > 0. From Size with Height -13: p = 13 x 72 = 936, (936 + 48) / 96 = 10 points;
// SetSize(10) gives (960 + 36) / 72 = 13, so Height -13 round-trips.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // Rounds halves away from zero, like the system's MulDiv.
  const int64_t p = a * b;
  const int64_t q = (std::llabs(p) + c / 2) / c;
  return int32_t(p < 0 ? -q : q);
}

} // namespace

int32_t TObjectFont::Size() const { return MulDiv(-int64_t(Height), 72, 96); }
void TObjectFont::SetSize(int32_t points) { Height = -MulDiv(points, 96, 72); }

// Floors the quotient first (r moved into 0..den-1), so the half test also works for negatives.
// With den 2: 5 gives 2 r 1, q even, stays 2; 7 gives 3 r 1 and becomes 4; -5 floors to -3 r 1 and
// becomes -2.
int32_t ScaleRound(int64_t value, int64_t num, int64_t den) {
  const int64_t p = value * num;
  int64_t q = p / den, r = p % den;
  if (r < 0) {
    r += den;
    --q;
  }
  // Halves to even.
  if (2 * r > den || (2 * r == den && (q & 1)))
    ++q;
  return int32_t(q);
}

// An exact 1.0 returns the width untouched. nearbyint follows the current rounding mode, halves to
// even by default: width 1 at scale 0.25 gives 0 and is lifted to 1, while a zero width stays 0.
int32_t ScaledPenWidth(int32_t width, float scale) {
  if (scale == 1.0f)
    return width;
  const int32_t w = int32_t(std::nearbyint(double(width) * double(scale)));
  return width > 0 ? std::max(w, 1) : w;
}

TKGraphicControl::TKGraphicControl() = default;
TKGraphicControl::~TKGraphicControl() = default;

TTextMeasure *TKGraphicControl::Measure() { return gMeasure; }
void TKGraphicControl::SetMeasure(TTextMeasure *measure) { gMeasure = measure; }

void TKGraphicControl::PlaceRaw(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// Unchanged bounds return before any repaint. While loading, the bounds still change and repaint,
// but BoundsChanged, and with it the change notice, is skipped.
void TKGraphicControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left == left_ && top == top_ && width == width_ && height == height_)
    return;
  PlaceRaw(left, top, width, height);
  if (!loading_)
    BoundsChanged();
  Invalidate();
}

void TKGraphicControl::Invalidate() {
  if (surface_)
    surface_->Invalidate();
}

// While loading only the flag changes; the Locked menu entry takes the value when Loaded builds
// the menu.
void TKGraphicControl::SetLocked(bool value) {
  if (value == locked_)
    return;
  locked_ = value;
  if (loading_)
    return;
  if (TMenuEntry *item = MenuItem("Locked"))
    item->Checked = value;
  NotifyChange();
}

// Setting the flag takes the object out of the surface's selection; clearing it selects nothing.
void TKGraphicControl::SetUnselectable(bool value) {
  if (value == unselectable_)
    return;
  unselectable_ = value;
  if (loading_)
    return;
  NotifyChange();
  if (value && surface_)
    surface_->Overlay().RemoveFromSelection(this);
}

void TKGraphicControl::SetScale(float value) {
  if (value == scale_)
    return;
  // The bounds stay in design pixels; the surface scales them when drawing.
  scale_ = value;
  Invalidate();
}

// Nothing is reported while the object has no surface or the surface is printing.
void TKGraphicControl::NotifyChange() {
  if (surface_ && !surface_->Printing)
    surface_->ChangeNotice();
}

void TKGraphicControl::RequestSelectionUpdate() {
  if (surface_)
    surface_->PostDeferred();
}

// The guard stops a nested call during the notice. An all-zero lastBounds_ counts as unset and
// takes the current bounds as the baseline, so that call reports nothing: from {0,0,0,0}, bounds
// 10,10,50,20 just become {10,10,60,30}. Later differing bounds notify, record the new rectangle
// and post one selection refit.
void TKGraphicControl::BoundsChanged() {
  if (inBoundsCheck_)
    return;
  inBoundsCheck_ = true;
  if (lastBounds_.IsZero())
    lastBounds_ = BoundsRect();
  if (!(BoundsRect() == lastBounds_)) {
    NotifyChange();
    lastBounds_ = BoundsRect();
    RequestSelectionUpdate();
  }
  inBoundsCheck_ = false;
}

void TKGraphicControl::CenterVertically() {
  if (!surface_)
    return;
  // Integer halves: DesignHeight 960 and height 101 give top 480 - 50 = 430.
  SetTop(surface_->DesignHeight / 2 - height_ / 2);
  NotifyChange();
  surface_->Invalidate();
}

void TKGraphicControl::CenterHorizontally() {
  if (!surface_)
    return;
  SetLeft(surface_->DesignWidth / 2 - width_ / 2);
  NotifyChange();
  surface_->Invalidate();
}

// Without a surface, or when CloneObject gives nothing, returns null and changes nothing.
// HookAllObjects then gives every object the surface and its current zoom.
TKGraphicControl *TKGraphicControl::Clone() {
  if (!surface_)
    return nullptr;
  TKBasePanel *surface = surface_;
  TKGraphicControl *copy = TKLabelObjectFiler::CloneObject(*this, *surface);
  if (!copy)
    return nullptr;
  copy->SetTop(top_ + 25);
  surface->BringToFront(copy);
  surface->AfterClone();
  TKHandle &overlay = surface->Overlay();
  if (overlay.IndexOfSelected(this) >= 0) {
    overlay.RemoveFromSelection(this);
    overlay.AddToSelection(copy);
  }
  surface->HookAllObjects();
  NotifyChange();
  return copy;
}

TMenuEntry *TKGraphicControl::MenuItem(const std::string &caption) {
  for (TMenuEntry &e : menu_)
    if (e.Caption == caption)
      return &e;
  return nullptr;
}

// Marks loading finished and rebuilds the menu from empty, so a repeated call does not duplicate
// entries. Each action captures this and uses the surface the object has when the action runs.
void TKGraphicControl::Loaded() {
  loaded_ = true;
  loading_ = false;
  menu_.clear();
  auto entry = [this](const char *caption, std::function<void()> action) {
    TMenuEntry e;
    e.Caption = caption;
    e.Action = std::move(action);
    menu_.push_back(std::move(e));
  };
  entry("Bring To Front", [this] {
    NotifyChange();
    if (surface_)
      surface_->BringToFront(this);
  });
  entry("Send To Back", [this] {
    NotifyChange();
    if (surface_) {
      surface_->SendToBack(this);
      surface_->Overlay().ClearSelection();
    }
  });
  entry("Cut", [this] {
    NotifyChange();
    if (surface_)
      surface_->ObjectClipboardOp(this, TKBasePanel::opCut);
  });
  entry("Copy", [this] {
    if (surface_)
      surface_->ObjectClipboardOp(this, TKBasePanel::opCopy);
  });
  entry("Delete", [this] {
    NotifyChange();
    if (surface_)
      surface_->ObjectClipboardOp(this, TKBasePanel::opDelete);
  });
  entry("Clone", [this] { Clone(); });
  entry("-", nullptr);
  entry("Locked", [this] { SetLocked(!locked_); });
  menu_.back().Checkable = true;
  // The check mark copies locked_ only here; afterwards SetLocked keeps it in step.
  menu_.back().Checked = locked_;
  // Only ever sets the flag; the surface's Mark All Selectable clears it.
  entry("Unselectable", [this] { SetUnselectable(true); });
  entry("-", nullptr);
  entry("Center Vertically", [this] { CenterVertically(); });
  entry("Center Horizontally", [this] { CenterHorizontally(); });
}

// Tag, Cursor and Hint are written only when not 0 or empty, so a reader keeps its defaults for
// them; bounds and both flags are always written.
void TKGraphicControl::WriteProperties(TComponentWriter &w) const {
  if (Tag != 0) {
    w.Path("Tag");
    w.Integer(Tag);
  }
  w.Path("Left");
  w.Integer(left_);
  w.Path("Top");
  w.Integer(top_);
  w.Path("Width");
  w.Integer(width_);
  w.Path("Height");
  w.Integer(height_);
  if (Cursor != 0) {
    w.Path("Cursor");
    w.Integer(Cursor);
  }
  if (!Hint.empty()) {
    w.Path("Hint");
    w.String(Hint);
  }
  w.Path("Locked");
  w.Boolean(locked_);
  w.Path("Unselectable");
  w.Boolean(unselectable_);
}

namespace {

// An out-of-range value goes to r.Fail with the path and value in the message; the value is
// returned as read.
int32_t Ranged(TComponentReader &r, const std::string &path, int32_t lo, int32_t hi) {
  const int32_t v = r.Integer();
  if (v < lo || v > hi)
    r.Fail(path + " out of range: " + std::to_string(v));
  return v;
}

} // namespace

// Stores straight into the fields, bypassing SetBounds, SetLocked and SetUnselectable, so reading
// sends no notice and touches no menu. Positions must lie in -32767..32767 and sizes in 0..32767;
// Tag and Cursor take any integer.
bool TKGraphicControl::ReadProperty(const std::string &path, TComponentReader &r) {
  if (path == "Tag")
    Tag = r.Integer();
  else if (path == "Left")
    left_ = Ranged(r, path, -32767, 32767);
  else if (path == "Top")
    top_ = Ranged(r, path, -32767, 32767);
  else if (path == "Width")
    width_ = Ranged(r, path, 0, 32767);
  else if (path == "Height")
    height_ = Ranged(r, path, 0, 32767);
  else if (path == "Cursor")
    Cursor = r.Integer();
  else if (path == "Hint")
    Hint = r.String();
  else if (path == "Locked")
    locked_ = r.Boolean();
  else if (path == "Unselectable")
    unselectable_ = r.Boolean();
  else
    return false;
  return true;
}

} // namespace coverdesign
