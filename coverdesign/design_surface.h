// The design surface: the objects in z-order, the selection overlay, rubber
// bands and drawing tools, the editing menu, the file clipboard and the zoom.
// Qt-free; the surface widget paints it and feeds it mouse and key events in
// surface pixels, and supplies the dialogs through TDesignerUi.
#pragma once

#include "coverdesign/design_object.h"
#include "coverdesign/selection_handles.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace coverdesign {

enum TLabelShapeType { lsRectangle, lsRoundRect, lsEllipse };
enum TGridSize { gs4x4, gs8x8 };

// What the model asks of the screen: menus, dialogs, repaints.
class TDesignerUi {
public:
  virtual ~TDesignerUi() = default;
  // entries shown at surface pixel (x, y).
  virtual void ShowMenu(std::vector<TMenuEntry> &entries, int x, int y) = 0;
  // A font dialog; effects false hides colour, underline and strike-out.
  virtual std::optional<TObjectFont> ChooseFont(const TObjectFont &start, bool effects) = 0;
  // The label text dialog.
  virtual std::optional<std::string> EditText(const std::string &text) = 0;
  // The symbol dialog: the sample font and the list position (code - 32).
  struct TSymbolChoice {
    TObjectFont Font;
    int Index;
  };
  virtual std::optional<TSymbolChoice> ChooseSymbol(const TObjectFont &font, int index) = 0;
  virtual void Repaint() {}
  // Runs fn after the current event (the deferred overlay fit).
  virtual void Post(std::function<void()> fn) = 0;
};

class TKBasePanel {
public:
  TKBasePanel();
  virtual ~TKBasePanel();
  TKBasePanel(const TKBasePanel &) = delete;
  TKBasePanel &operator=(const TKBasePanel &) = delete;

  TDesignerUi *Ui = nullptr;

  // Objects, back to front.
  const std::vector<std::unique_ptr<TKGraphicControl>> &Objects() const { return objects_; }
  int ObjectCount() const { return int(objects_.size()); }
  TKGraphicControl *Object(int i) const { return objects_[size_t(i)].get(); }
  int IndexOf(const TKGraphicControl *obj) const;
  TKGraphicControl *FindByName(const std::string &name) const;
  // Takes obj at the front, without notices or naming.
  TKGraphicControl *Insert(std::unique_ptr<TKGraphicControl> obj);
  // Removes and destroys obj (kept alive until the current event ends).
  void Release(TKGraphicControl *obj);
  void BringToFront(TKGraphicControl *obj);
  void SendToBack(TKGraphicControl *obj);

  TKHandle &Overlay() { return overlay_; }

  // Surface size in design pixels (100 %); the view multiplies by the zoom.
  int DesignWidth = 768;
  int DesignHeight = 960;
  int ZoomPercent() const { return zoom_; }
  void SetZoom(int percent);
  int ViewWidth() const { return ToView(DesignWidth); }
  int ViewHeight() const { return ToView(DesignHeight); }
  int ToView(int v) const { return ScaleRound(v, zoom_, 100); }
  int ToDesign(int v) const { return ScaleRound(v, 100, zoom_); }
  TRectI ViewRect(const TKGraphicControl &obj) const;

  bool Pointing = true;
  bool Printing = false;
  bool ZoomInProgress = false;
  bool RubberBanding = false;
  TRectI RubberRect;
  // The rubber band's frame as shown (normalized); nothing when hidden.
  std::optional<TRectI> RubberFrame;
  TLabelShapeType Shape = lsRoundRect;
  bool DrawOutline = false;
  bool ShowGrid = false;
  TGridSize GridSize() const { return gridSize_; }
  void SetGridSize(TGridSize value);
  bool SnapToGrid() const { return snapToGrid_; }
  void SetSnapToGrid(bool value);
  TCursorShape ScreenCursor = crDefault;
  TObjectFont Font; // the designer's default font
  std::string ClipboardFile;
  uint64_t LastPasteTick = 0;

  std::function<void()> LabelChangedEvent;
  std::function<void(const TRectI &)> DroppedObjectEvent;

  // Mouse and keys on the surface widget, in surface pixels: routed to the
  // overlay, the top-most object hit, or the surface itself.
  void MousePress(TMouseButton button, unsigned shift, int x, int y);
  void MouseMove(unsigned shift, int x, int y);
  void MouseRelease(TMouseButton button, unsigned shift, int x, int y);
  void DoubleClick(int x, int y);
  void KeyPress(TDesignKey key, unsigned shift, char letter = 0);
  void KeyRelease();
  // The current shift state (the widget keeps it up to date).
  unsigned ShiftState = 0;
  // Cursor position in surface pixels, for menus and double clicks.
  int CursorX = 0, CursorY = 0;

  // The surface's own handlers.
  void SurfacePress(TMouseButton button, int x, int y);
  void SurfaceMove(int x, int y);
  void SurfaceRelease(TMouseButton button, int x, int y);
  void ObjectMouseDown(TKGraphicControl *obj, TMouseButton button, unsigned shift, int x, int y);
  void OverlayMouseDown(TMouseButton button, unsigned shift, int x, int y);
  void ObjectDblClick(TKGraphicControl *sender, bool fromOverlay);
  void HandleKey(TDesignKey key, unsigned shift, char letter);

  std::vector<TMenuEntry> &SurfaceMenu() { return surfaceMenu_; }
  TMenuEntry *MenuItem(const std::string &caption);
  void MenuOpening();
  void ShowObjectMenu(TKGraphicControl *obj, int x, int y);
  void ShowSurfaceMenu(int x, int y);

  void SelectInRect(const TRectI &r);
  enum TClipOp { opCut = 0, opCopy = 1, opPaste = 2, opDelete = 3 };
  void SelectionClipboardOp(TClipOp op);
  void ObjectClipboardOp(TKGraphicControl *obj, TClipOp op);
  void AlignLeft();
  void AlignRight();
  void AlignTops();
  void AlignBottoms();
  void CenterSelection(bool vertically);
  void LockAll(bool lock);
  void MarkAllSelectable(bool selectable);
  void SelectAll();
  void ChooseFontForSelection();

  void ClearAll();
  void HookObject(TKGraphicControl *obj);
  void HookAllObjects();
  virtual void AfterClone() {}
  void AddNewObject(TKGraphicControl *obj, TRectI r);
  std::string UniqueName(const std::string &prefix) const;
  void ChangeNotice();
  void PostDeferred();
  // Runs the deferred overlay fit now when one is pending.
  void FlushDeferred();
  void PurgeOutside();
  void BringObjectsInside();
  virtual void NewObject(const TRectI &) {}

  // Drops the objects released during the last event.
  void FreeReleased() { released_.clear(); }
  void Invalidate();

private:
  void BuildSurfaceMenu();
  void CopySelection();
  void DeleteSelection();
  void Paste(bool checkTick);
  TKGraphicControl *TopObjectAt(int x, int y) const;

  std::vector<std::unique_ptr<TKGraphicControl>> objects_;
  std::vector<std::unique_ptr<TKGraphicControl>> released_;
  TKHandle overlay_;
  std::vector<TMenuEntry> surfaceMenu_;
  int zoom_ = 100;
  TGridSize gridSize_ = gs4x4;
  bool snapToGrid_ = false;
  bool deferredPending_ = false;
  // Which part took the current press: 0 none, 1 overlay, 2 object, 3 surface.
  int pressTarget_ = 0;
  TKGraphicControl *pressObject_ = nullptr;
};

} // namespace coverdesign
