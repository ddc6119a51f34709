// The design surface's objects, mouse and key handling, menus, alignment and
// clipboard commands, and deferred change notices.
#include "coverdesign/design_surface.h"

#include "coverdesign/object_filer.h"
#include "platform/folders.h"
#include "platform/tick_source.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace coverdesign {
namespace {

// Swaps corners so Left and Top hold the minimum: a drag from (50,40) back to (10,20) becomes
// {10,20,50,40}.
TRectI Normalized(const TRectI &r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// The error_code overload reports an unreadable path as absent instead of throwing.
bool FileExists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

} // namespace

// The overlay is bound to this surface and starts with nothing selected and no snapping; the
// clipboard file lives in the application folder, and the surface menu is built once here.
TKBasePanel::TKBasePanel() : overlay_(*this) {
  overlay_.ClearSelection();
  overlay_.SetSnapToGrid(false);
  ClipboardFile = platform::GetAppDir() + "Clipbrd.tmp";
  BuildSurfaceMenu();
}

// Removal errors are ignored, so a missing clipboard file does no harm.
TKBasePanel::~TKBasePanel() {
  std::error_code ec;
  std::filesystem::remove(ClipboardFile, ec);
  // Objects go before the overlay that may still list them.
  overlay_.ClearSelection();
  objects_.clear();
  released_.clear();
}

int TKBasePanel::IndexOf(const TKGraphicControl *obj) const {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i].get() == obj)
      return int(i);
  return -1;
}

TKGraphicControl *TKBasePanel::FindByName(const std::string &name) const {
  for (const auto &o : objects_)
    if (o->Name == name)
      return o.get();
  return nullptr;
}

// Takes ownership and appends, which puts the object on top: painting follows objects_ and hit
// tests scan it from the back. The object gets this surface and the current zoom.
TKGraphicControl *TKBasePanel::Insert(std::unique_ptr<TKGraphicControl> obj) {
  obj->SetSurface(this);
  obj->SetScale(float(zoom_) / 100.0f);
  objects_.push_back(std::move(obj));
  Invalidate();
  return objects_.back().get();
}

// An unknown object is ignored. The object moves to released_ rather than being destroyed, because
// the call can come from its own menu action (Cut, Delete) while that lambda is still running;
// MousePress and KeyPress call FreeReleased before handling the next input.
void TKBasePanel::Release(TKGraphicControl *obj) {
  const int i = IndexOf(obj);
  if (i < 0)
    return;
  overlay_.RemoveFromSelection(obj);
  if (pressObject_ == obj)
    pressObject_ = nullptr;
  released_.push_back(std::move(objects_[size_t(i)]));
  objects_.erase(objects_.begin() + i);
  released_.back()->SetSurface(nullptr);
  Invalidate();
}

void TKBasePanel::BringToFront(TKGraphicControl *obj) {
  const int i = IndexOf(obj);
  if (i < 0)
    return;
  auto p = std::move(objects_[size_t(i)]);
  objects_.erase(objects_.begin() + i);
  objects_.push_back(std::move(p));
  Invalidate();
}

void TKBasePanel::SendToBack(TKGraphicControl *obj) {
  const int i = IndexOf(obj);
  if (i < 0)
    return;
  auto p = std::move(objects_[size_t(i)]);
  objects_.erase(objects_.begin() + i);
  objects_.insert(objects_.begin(), std::move(p));
  Invalidate();
}

void TKBasePanel::Invalidate() {
  if (Ui)
    Ui->Repaint();
}

// Left, top, width and height are converted separately and the far edges built from the converted
// sizes, so an object's view width does not depend on where it stands.
TRectI TKBasePanel::ViewRect(const TKGraphicControl &o) const {
  const TRectI b = o.BoundsRect();
  return {ToView(b.Left), ToView(b.Top), ToView(b.Left) + ToView(o.Width()),
          ToView(b.Top) + ToView(o.Height())};
}

// Clamped to 10..800 percent, so 900 becomes 800. ZoomInProgress drops any ChangeNotice raised
// while objects are rescaled and the overlay refitted, so zooming does not mark the design
// modified.
void TKBasePanel::SetZoom(int percent) {
  percent = std::clamp(percent, 10, 800);
  if (percent == zoom_)
    return;
  ZoomInProgress = true;
  zoom_ = percent;
  for (const auto &o : objects_)
    o->SetScale(float(percent) / 100.0f);
  overlay_.FitToSelection();
  ZoomInProgress = false;
  Invalidate();
}

void TKBasePanel::SetGridSize(TGridSize value) {
  gridSize_ = value;
  // gs4x4 gives a 4-pixel step and every other size 8; snapping is switched off again when the
  // surface has it off.
  const int step = value == gs4x4 ? 4 : 8;
  overlay_.SetGridX(step);
  overlay_.SetGridY(step);
  if (!snapToGrid_)
    overlay_.SetSnapToGrid(false);
  Invalidate();
}

void TKBasePanel::SetSnapToGrid(bool value) {
  snapToGrid_ = value;
  overlay_.SetSnapToGrid(value);
  // The grid step is set before snapping is switched on again.
  if (value) {
    const int step = gridSize_ == gs4x4 ? 4 : 8;
    overlay_.SetGridX(step);
    overlay_.SetGridY(step);
    overlay_.SetSnapToGrid(true);
  }
}

// ---- mouse routing ----

TKGraphicControl *TKBasePanel::TopObjectAt(int x, int y) const {
  // Back to front, so the topmost object wins; right and bottom edges lie outside.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    const TRectI v = ViewRect(**it);
    if (x >= v.Left && x < v.Right && y >= v.Top && y < v.Bottom)
      return it->get();
  }
  return nullptr;
}

// The press goes to the overlay when it covers the point, else to the topmost object, else to the
// surface; pressTarget_ records which (1, 2, 3) so MouseMove and MouseRelease reach the same
// receiver, with coordinates relative to it.
void TKBasePanel::MousePress(TMouseButton button, unsigned shift, int x, int y) {
  FreeReleased();
  ShiftState = shift;
  CursorX = x;
  CursorY = y;
  TKHandle &h = overlay_;
  if (h.Visible() && h.Enabled() && x >= h.Left() && x < h.Left() + h.Width() && y >= h.Top() &&
      y < h.Top() + h.Height()) {
    pressTarget_ = 1;
    h.MousePress(button, shift, x - h.Left(), y - h.Top());
    return;
  }
  if (TKGraphicControl *obj = TopObjectAt(x, y)) {
    pressTarget_ = 2;
    pressObject_ = obj;
    const TRectI v = ViewRect(*obj);
    ObjectMouseDown(obj, button, shift, x - v.Left, y - v.Top);
    return;
  }
  pressTarget_ = 3;
  SurfacePress(button, x, y);
}

void TKBasePanel::MouseMove(unsigned shift, int x, int y) {
  ShiftState = shift;
  CursorX = x;
  CursorY = y;
  TKHandle &h = overlay_;
  const bool held = (shift & ssLeft) != 0;
  // A press that selected an object hands the drag on to the overlay.
  const bool overOverlay = h.Visible() && h.Enabled() && x >= h.Left() &&
                           x < h.Left() + h.Width() && y >= h.Top() && y < h.Top() + h.Height();
  // With the button held, moves go to the overlay after an overlay press, or after an object press
  // once a selection exists and no rubber band runs; without a button they go there whenever the
  // pointer is over it.
  if ((held && (pressTarget_ == 1 || (pressTarget_ == 2 && h.HasSelection() && !RubberBanding))) ||
      (!held && overOverlay)) {
    // From here the press counts as an overlay press, so the release also goes to the overlay.
    if (pressTarget_ == 2 && held)
      pressTarget_ = 1;
    h.MouseMove(shift, x - h.Left(), y - h.Top());
    return;
  }
  // The cursor is left alone during drags and rubber bands.
  if (!held && !RubberBanding) {
    // Over an object in pointing mode the pointing hand, else the mode's cursor.
    if (TopObjectAt(x, y) && Pointing)
      ScreenCursor = crHandPoint;
    else
      ScreenCursor = Pointing ? crDefault : crDrag;
  }
  SurfaceMove(x, y);
}

// The target is cleared before dispatch. Object and surface presses both end in SurfaceRelease,
// which acts only while a rubber band runs.
void TKBasePanel::MouseRelease(TMouseButton button, unsigned shift, int x, int y) {
  ShiftState = shift;
  const int target = pressTarget_;
  pressTarget_ = 0;
  pressObject_ = nullptr;
  if (target == 1) {
    overlay_.MouseRelease(button, shift, x - overlay_.Left(), y - overlay_.Top());
  } else {
    SurfaceRelease(button, x, y);
  }
}

void TKBasePanel::DoubleClick(int x, int y) {
  CursorX = x;
  CursorY = y;
  TKHandle &h = overlay_;
  // Unlike a press, the overlay takes the double click even when disabled.
  if (h.Visible() && x >= h.Left() && x < h.Left() + h.Width() && y >= h.Top() &&
      y < h.Top() + h.Height()) {
    h.DoubleClick();
    return;
  }
  if (TKGraphicControl *obj = TopObjectAt(x, y))
    ObjectDblClick(obj, false);
}

void TKBasePanel::KeyPress(TDesignKey key, unsigned shift, char letter) {
  FreeReleased();
  ShiftState = shift;
  // The overlay sees the key first when active; HandleKey then runs for every key.
  if (overlay_.Visible() && overlay_.Enabled())
    overlay_.KeyPress(key, shift);
  HandleKey(key, shift, letter);
}

void TKBasePanel::KeyRelease() { overlay_.KeyRelease(); }

void TKBasePanel::SurfacePress(TMouseButton button, int x, int y) {
  RubberRect = {x, y, x, y};
  // Any button but the left opens the surface menu and starts no rubber band.
  if (button != mbLeft) {
    ShowSurfaceMenu(x, y);
    return;
  }
  RubberBanding = true;
  ScreenCursor = crHandPoint;
}

void TKBasePanel::SurfaceMove(int x, int y) {
  if (!RubberBanding)
    return;
  ScreenCursor = crHandPoint;
  RubberRect.Right = x;
  RubberRect.Bottom = y;
  RubberFrame = Normalized(RubberRect);
  Invalidate();
}

void TKBasePanel::SurfaceRelease(TMouseButton, int x, int y) {
  if (RubberBanding) {
    RubberRect.Right = x;
    RubberRect.Bottom = y;
    RubberRect = Normalized(RubberRect);
    RubberFrame.reset();
    RubberBanding = false;
    // In pointing mode the band selects; in drawing mode it becomes the new object's rectangle in
    // design pixels, passed to NewObject and DroppedObjectEvent.
    if (Pointing) {
      SelectInRect(RubberRect);
    } else {
      // Drawn in view pixels; objects live in design pixels.
      const TRectI r{ToDesign(RubberRect.Left), ToDesign(RubberRect.Top),
                     ToDesign(RubberRect.Right), ToDesign(RubberRect.Bottom)};
      NewObject(r);
      if (DroppedObjectEvent)
        DroppedObjectEvent(r);
    }
    Invalidate();
  }
  if (Pointing)
    ScreenCursor = crDefault;
}

// Without Shift the list starts empty and every touched object is selected. With Shift it starts
// from the current selection and touched objects toggle: selection {A, B} and a band over B and C
// give {A, C}. The touch test includes edges, in view pixels.
void TKBasePanel::SelectInRect(const TRectI &r) {
  const bool shift = (ShiftState & ssShift) != 0;
  std::vector<TKGraphicControl *> list;
  if (shift)
    list = overlay_.Selection();
  overlay_.ClearSelection();
  // Touching counts; a zero-size rectangle touches nothing.
  const bool empty = r.Left == r.Right && r.Top == r.Bottom;
  for (auto it = objects_.rbegin(); it != objects_.rend() && !empty; ++it) {
    const TRectI v = ViewRect(**it);
    if (!(v.Left <= r.Right && r.Left <= v.Right && v.Top <= r.Bottom && r.Top <= v.Bottom))
      continue;
    auto f = std::find(list.begin(), list.end(), it->get());
    if (shift && f != list.end())
      list.erase(f);
    else if (f == list.end())
      list.push_back(it->get());
  }
  for (TKGraphicControl *o : list)
    overlay_.AddToSelection(o);
}

void TKBasePanel::ObjectMouseDown(TKGraphicControl *obj, TMouseButton button, unsigned shift, int x,
                                  int y) {
  // In drawing mode, or on an unselectable object, the press acts as a surface press at the same
  // point, so a rubber band starts there and the release goes to the surface.
  if (!Pointing || obj->Unselectable()) {
    const TRectI v = ViewRect(*obj);
    pressTarget_ = 3;
    SurfacePress(button, x + v.Left, y + v.Top);
    return;
  }
  if (!(shift & ssShift))
    overlay_.ClearSelection();
  overlay_.AddToSelection(obj);
  // The object menu opens only when a right-click leaves exactly one object selected.
  if (overlay_.SelectedCount() == 1 && button == mbRight)
    ShowObjectMenu(obj, CursorX, CursorY);
}

// In drawing mode a press on the overlay starts a rubber band like a surface press. In pointing
// mode a plain press is left to the overlay; Shift removes every selected object under the point
// and keeps the rest.
void TKBasePanel::OverlayMouseDown(TMouseButton, unsigned shift, int x, int y) {
  if (!Pointing) {
    SurfacePress(mbLeft, x + overlay_.Left(), y + overlay_.Top());
    return;
  }
  if (!(shift & ssShift))
    return;
  const int px = x + overlay_.Left(), py = y + overlay_.Top();
  std::vector<TKGraphicControl *> copy = overlay_.Selection();
  overlay_.ClearSelection();
  for (auto it = copy.rbegin(); it != copy.rend();) {
    const TRectI v = ViewRect(**it);
    if (px >= v.Left && px < v.Right && py >= v.Top && py < v.Bottom)
      it = decltype(it)(copy.erase(std::next(it).base()));
    else
      ++it;
  }
  for (TKGraphicControl *o : copy)
    overlay_.AddToSelection(o);
  // The shift-click deselected; nothing to drag.
  overlay_.Dragging = false;
}

// From the overlay only a single selection opens a menu, for the selected object under the cursor;
// DblClickSeen is set in every case.
void TKBasePanel::ObjectDblClick(TKGraphicControl *sender, bool fromOverlay) {
  if (fromOverlay) {
    if (overlay_.SelectedCount() > 1)
      return;
    if (TKGraphicControl *o = overlay_.SelectedAt(CursorX, CursorY))
      ShowObjectMenu(o, CursorX, CursorY);
  } else if (sender) {
    ShowObjectMenu(sender, CursorX, CursorY);
  }
  overlay_.DblClickSeen = true;
}

// Ctrl letters match either case; Delete without Ctrl deletes the selection; other keys do nothing
// here.
void TKBasePanel::HandleKey(TDesignKey key, unsigned shift, char letter) {
  if (shift & ssCtrl) {
    if (letter == 'C' || letter == 'c')
      SelectionClipboardOp(opCopy);
    else if (letter == 'V' || letter == 'v')
      SelectionClipboardOp(opPaste);
    else if (letter == 'X' || letter == 'x')
      SelectionClipboardOp(opCut);
  } else if (key == dkDelete) {
    SelectionClipboardOp(opDelete);
  }
}

// ---- menus ----

TMenuEntry *TKBasePanel::MenuItem(const std::string &caption) {
  for (TMenuEntry &e : surfaceMenu_)
    if (e.Caption == caption)
      return &e;
  return nullptr;
}

void TKBasePanel::BuildSurfaceMenu() {
  auto entry = [this](const char *caption, std::function<void()> action = nullptr) {
    TMenuEntry e;
    e.Caption = caption;
    e.Action = std::move(action);
    surfaceMenu_.push_back(std::move(e));
  };
  entry("Bring To Front", [this] {
    if (overlay_.HasSelection()) {
      overlay_.BringSelectionToFront();
      ChangeNotice();
    }
  });
  // Clears the selection afterwards, unlike Bring To Front.
  entry("Send To Back", [this] {
    if (overlay_.HasSelection()) {
      overlay_.SendSelectionToBack();
      overlay_.ClearSelection();
      ChangeNotice();
    }
  });
  entry("-");
  entry("Cut", [this] { SelectionClipboardOp(opCut); });
  entry("Copy", [this] { SelectionClipboardOp(opCopy); });
  entry("Paste", [this] { SelectionClipboardOp(opPaste); });
  entry("-");
  entry("Delete", [this] { SelectionClipboardOp(opDelete); });
  entry("-");
  entry("Align Left", [this] { AlignLeft(); });
  entry("Align Right", [this] { AlignRight(); });
  entry("Align Tops", [this] { AlignTops(); });
  entry("Align Bottoms", [this] { AlignBottoms(); });
  entry("-");
  entry("Center Vertically", [this] { CenterSelection(true); });
  entry("Center Horizontally", [this] { CenterSelection(false); });
  entry("-");
  entry("Lock All", [this] { LockAll(true); });
  entry("Unlock All", [this] { LockAll(false); });
  entry("-");
  entry("Mark All Selectable", [this] { MarkAllSelectable(true); });
  entry("Mark All Unselectable", [this] { MarkAllSelectable(false); });
  entry("Select All", [this] { SelectAll(); });
  entry("-");
  entry("Font", [this] { ChooseFontForSelection(); });
}

// Enabled states are recomputed on each opening: Paste needs the clipboard file, Lock All and
// Unlock All need an object, the Mark All entries and Select All are always on, and the rest need
// a selection.
void TKBasePanel::MenuOpening() {
  const bool sel = overlay_.HasSelection();
  for (TMenuEntry &e : surfaceMenu_) {
    if (e.Caption == "-")
      continue;
    if (e.Caption == "Paste")
      e.Enabled = FileExists(ClipboardFile);
    else if (e.Caption == "Lock All" || e.Caption == "Unlock All")
      e.Enabled = !objects_.empty();
    else if (e.Caption.starts_with("Mark All") || e.Caption == "Select All")
      e.Enabled = true;
    else
      e.Enabled = sel;
  }
}

void TKBasePanel::ShowObjectMenu(TKGraphicControl *obj, int x, int y) {
  // PopupOpening runs first so the object can set its check marks and enabled states.
  obj->PopupOpening();
  if (Ui)
    Ui->ShowMenu(obj->Menu(), x, y);
}

void TKBasePanel::ShowSurfaceMenu(int x, int y) {
  MenuOpening();
  if (Ui)
    Ui->ShowMenu(surfaceMenu_, x, y);
}

// ---- editing ----

void TKBasePanel::AlignLeft() {
  if (!overlay_.HasSelection())
    return;
  // The notice goes out before moving. Each SetLeft may post a deferred refit; FlushDeferred
  // refits the overlay now, and the queued flush later finds nothing pending. Lefts 40 and 120
  // both become 40.
  ChangeNotice();
  int l = DesignWidth;
  for (auto *o : overlay_.Selection())
    l = std::min(l, o->Left());
  for (auto *o : overlay_.Selection())
    o->SetLeft(l);
  FlushDeferred();
}

void TKBasePanel::AlignRight() {
  if (!overlay_.HasSelection())
    return;
  ChangeNotice();
  // Right edges 100 (left 60, width 40) and 180 give r = 180, so the first object moves to left
  // 140.
  int r = 0;
  for (auto *o : overlay_.Selection())
    r = std::max(r, o->Left() + o->Width());
  for (auto *o : overlay_.Selection())
    o->SetLeft(r - o->Width());
  FlushDeferred();
}

void TKBasePanel::AlignTops() {
  if (!overlay_.HasSelection())
    return;
  ChangeNotice();
  // Starting at DesignHeight lets t become the smallest top, as in AlignLeft.
  int t = DesignHeight;
  for (auto *o : overlay_.Selection())
    t = std::min(t, o->Top());
  for (auto *o : overlay_.Selection())
    o->SetTop(t);
  FlushDeferred();
}

void TKBasePanel::AlignBottoms() {
  if (!overlay_.HasSelection())
    return;
  ChangeNotice();
  // As in AlignRight, but with bottom edges moved to the lowest one.
  int b = 0;
  for (auto *o : overlay_.Selection())
    b = std::max(b, o->Top() + o->Height());
  for (auto *o : overlay_.Selection())
    o->SetTop(b - o->Height());
  FlushDeferred();
}

// Each object centres itself on the page and sends its own notice; the selection is not centred as
// a group.
void TKBasePanel::CenterSelection(bool vertically) {
  for (auto *o : overlay_.Selection()) {
    if (vertically)
      o->CenterVertically();
    else
      o->CenterHorizontally();
  }
  FlushDeferred();
}

// Each object whose flag changes sends a notice through SetLocked.
void TKBasePanel::LockAll(bool lock) {
  for (const auto &o : objects_)
    o->SetLocked(lock);
}

void TKBasePanel::MarkAllSelectable(bool selectable) {
  for (const auto &o : objects_)
    o->SetUnselectable(!selectable);
}

// With no objects the current selection is left as it is.
void TKBasePanel::SelectAll() {
  if (!objects_.empty())
    overlay_.ClearSelection();
  for (const auto &o : objects_)
    overlay_.AddToSelection(o.get());
}

void TKBasePanel::ChooseFontForSelection() {
  if (!overlay_.HasSelection() || !Ui)
    return;
  // Font is offered as the starting choice; without a returned font nothing changes. The base
  // ApplyFont ignores the font.
  auto font = Ui->ChooseFont(Font, true);
  if (!font)
    return;
  for (auto *o : overlay_.Selection())
    o->ApplyFont(*font);
  Invalidate();
}

void TKBasePanel::CopySelection() {
  // Without a selection the clipboard file keeps its earlier content.
  if (overlay_.HasSelection())
    TKLabelObjectFiler::WriteSelection(*this, ClipboardFile);
}

void TKBasePanel::DeleteSelection() {
  // Works on a copy because RemoveFromSelection changes the overlay's list; one notice goes out
  // per deleted object.
  std::vector<TKGraphicControl *> sel = overlay_.Selection();
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
    overlay_.RemoveFromSelection(*it);
    Release(*it);
    ChangeNotice();
  }
}

void TKBasePanel::Paste(bool checkTick) {
  const uint64_t now = platform::Ticks().NowMs();
  // With checkTick, a paste within 1000 ms of the last one is dropped (LastPasteTick 0 means none
  // yet); the tick is taken again afterwards so the window counts from the end of a slow paste. On
  // failure pasted objects are still hooked and the notice sent before the exception goes on.
  if (checkTick && LastPasteTick != 0 && now - LastPasteTick < 1000)
    return;
  LastPasteTick = now;
  TKLabelObjectFiler filer;
  try {
    filer.PasteFromFile(*this, ClipboardFile);
  } catch (...) {
    HookAllObjects();
    ChangeNotice();
    throw;
  }
  HookAllObjects();
  ChangeNotice();
  LastPasteTick = platform::Ticks().NowMs();
}

void TKBasePanel::SelectionClipboardOp(TClipOp op) {
  switch (op) {
  case opPaste:
    Paste(true);
    break;
  case opCopy:
    CopySelection();
    break;
  case opCut:
    // Cut writes the clipboard before deleting.
    CopySelection();
    DeleteSelection();
    break;
  case opDelete:
    DeleteSelection();
    break;
  }
}

void TKBasePanel::ObjectClipboardOp(TKGraphicControl *obj, TClipOp op) {
  // An object in the selection stands for the whole selection; otherwise only this object is
  // copied, cut or deleted. Paste from here skips the 1000 ms check.
  if (overlay_.IndexOfSelected(obj) >= 0) {
    SelectionClipboardOp(op);
    return;
  }
  switch (op) {
  case opCopy:
    TKLabelObjectFiler::WriteObject(*obj, ClipboardFile);
    break;
  case opCut:
    TKLabelObjectFiler::WriteObject(*obj, ClipboardFile);
    [[fallthrough]];
  case opDelete:
    ChangeNotice();
    overlay_.RemoveFromSelection(obj);
    Release(obj);
    break;
  case opPaste:
    Paste(false);
    break;
  }
}

void TKBasePanel::ClearAll() {
  overlay_.ClearSelection();
  // Release moves each object to released_; clearing that list destroys them at once, so ClearAll
  // must not run from an object's own menu action.
  while (!objects_.empty())
    Release(objects_.back().get());
  released_.clear();
}

void TKBasePanel::HookObject(TKGraphicControl *obj) { obj->SetSurface(this); }

// Re-applies this surface and the current zoom to every object, as after cloning or pasting.
void TKBasePanel::HookAllObjects() {
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    HookObject(it->get());
    (*it)->SetScale(float(zoom_) / 100.0f);
  }
}

void TKBasePanel::AddNewObject(TKGraphicControl *obj, TRectI r) {
  // Only objects already in objects_ are set up. The name is the first free Special number and the
  // size at least 10 x 15, so a click at (100, 200) gives a 10 x 15 object there.
  if (IndexOf(obj) < 0)
    return;
  obj->Name = UniqueName("Special");
  obj->SetBounds(r.Left, r.Top, std::max(10, r.Right - r.Left), std::max(15, r.Bottom - r.Top));
  HookObject(obj);
  obj->SetScale(float(zoom_) / 100.0f);
  ChangeNotice();
}

std::string TKBasePanel::UniqueName(const std::string &prefix) const {
  // Tries prefix1 up to prefix1000 and returns the first not in use; an empty string when all are
  // taken.
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = prefix + std::to_string(n);
    if (!FindByName(name))
      return name;
  }
  return "";
}

void TKBasePanel::ChangeNotice() {
  // Dropped while a zoom change runs or when no handler is set.
  if (!ZoomInProgress && LabelChangedEvent)
    LabelChangedEvent();
}

void TKBasePanel::PostDeferred() {
  // Coalesces requests: while one flush is queued, further requests post nothing. Without Ui the
  // flag stays set until FlushDeferred is called directly.
  if (deferredPending_)
    return;
  deferredPending_ = true;
  if (Ui)
    Ui->Post([this] { FlushDeferred(); });
}

void TKBasePanel::FlushDeferred() {
  if (!deferredPending_)
    return;
  deferredPending_ = false;
  overlay_.FitToSelection();
}

void TKBasePanel::PurgeOutside() {
  overlay_.ClearSelection();
  std::vector<TKGraphicControl *> gone;
  // Objects are collected first because Release erases from objects_. Removed are those with top
  // beyond DesignHeight - 10, left beyond DesignWidth - 10, or width or height under 1.
  for (const auto &o : objects_)
    if (o->Top() > DesignHeight - 10 || o->Left() > DesignWidth - 10 || o->Width() < 1 ||
        o->Height() < 1)
      gone.push_back(o.get());
  for (auto *o : gone)
    Release(o);
}

void TKBasePanel::BringObjectsInside() {
  overlay_.ClearSelection();
  // Only the far edges are checked: a top beyond DesignHeight - 10 moves to it (960 gives 950), a
  // left beyond DesignWidth - 20 moves to that; negative positions stay. Each move sends a notice
  // through SetBounds.
  for (const auto &o : objects_) {
    if (o->Top() > DesignHeight - 10)
      o->SetTop(DesignHeight - 10);
    if (o->Left() > DesignWidth - 20)
      o->SetLeft(DesignWidth - 20);
  }
}

} // namespace coverdesign
