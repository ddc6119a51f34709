// The selection of a design surface and the tool that moves and resizes it:
// an overlay rectangle stretched over the selected objects with a small
// margin, drags that snap to a grid, and arrow-key nudges. Works in surface
// pixels at the current zoom.
#pragma once

#include "coverdesign/design_object.h"

#include <cstdint>
#include <vector>

namespace coverdesign {

class TKBasePanel;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum : unsigned { ssShift = 1, ssCtrl = 2, ssLeft = 4 };
enum TCursorShape {
  crDefault,
  crHandGrab,  // over the selection
  crHandPoint, // over objects and rubber bands in pointing mode
  crSizeNWSE,
  crSizeNESW,
  crSizeNS,
  crSizeWE,
  crNoDrop,
  crDrag
};
enum TDesignKey { dkLeft, dkUp, dkRight, dkDown, dkDelete, dkOther };

class TKHandle {
public:
  explicit TKHandle(TKBasePanel &surface);

  void AddToSelection(TKGraphicControl *obj);
  void RemoveFromSelection(TKGraphicControl *obj);
  void ClearSelection();
  int IndexOfSelected(const TKGraphicControl *obj) const;
  int SelectedCount() const { return int(selection_.size()); }
  TKGraphicControl *Selected(int i) const;
  bool HasSelection() const { return !selection_.empty(); }
  const std::vector<TKGraphicControl *> &Selection() const { return selection_; }

  void BringSelectionToFront();
  void SendSelectionToBack();
  void FitToSelection();
  // x, y in surface pixels.
  bool PointOnSelection(int x, int y) const;
  TKGraphicControl *SelectedAt(int x, int y) const;

  int SnapX(int v) const { return gridX_ * (v / gridX_); }
  int SnapY(int v) const { return gridY_ * (v / gridY_); }
  int GridX() const { return gridX_; }
  int GridY() const { return gridY_; }
  void SetGridX(int value);
  void SetGridY(int value);
  bool SnapToGrid() const { return gridX_ > 1 || gridY_ > 1; }
  void SetSnapToGrid(bool value);

  // The overlay's bounds (surface pixels).
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Visible() const { return visible_; }
  bool Enabled() const { return enabled_; }
  // Moves and resizes every unlocked selected object with the overlay.
  void SetBounds(int left, int top, int width, int height);
  struct TBounds {
    int L, T, W, H;
    bool operator==(const TBounds &) const = default;
  };
  TBounds ComputeDragBounds(int x, int y) const;

  // Mouse and keys, x and y in overlay pixels.
  void MousePress(TMouseButton button, unsigned shift, int x, int y);
  void MouseMove(unsigned shift, int x, int y);
  void MouseRelease(TMouseButton button, unsigned shift, int x, int y);
  void DoubleClick();
  void KeyPress(TDesignKey key, unsigned shift);
  void KeyRelease();
  void MouseLeave();

  bool Locked = false;
  uint32_t Color = 0x000000;
  uint32_t SecondaryColor = 0x808080;
  int HitZone = 0;
  bool Dragging = false;
  bool KeyMoving = false;
  bool DblClickSeen = false;
  uint64_t MouseDownTick = 0;
  int DragOriginX = 0, DragOriginY = 0;
  TRectI KeyRect;
  // left, top, width, height of the drag frame shown; zero when none.
  TBounds GhostRect{0, 0, 0, 0};
  bool GhostShown() const { return !(GhostRect == TBounds{0, 0, 0, 0}); }

private:
  void PlaceRaw(int l, int t, int w, int h);
  void Clamp(int &x, int &y) const;
  void DrawGhost(int x, int y, bool show);

  TKBasePanel &surface_;
  std::vector<TKGraphicControl *> selection_;
  int left_ = 0, top_ = 0, width_ = 24, height_ = 24;
  bool visible_ = true, enabled_ = false;
  int gridX_ = 1, gridY_ = 1, storedGridX_ = 8, storedGridY_ = 8;
  bool inSetBounds_ = false;
};

} // namespace coverdesign
