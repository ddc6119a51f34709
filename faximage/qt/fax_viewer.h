// The fax viewer control: a scroll area that owns a viewer engine, acts as its
// window, keeps its settings as properties and turns its notices into events.
#pragma once

#include "faximage/fax_unpacker_component.h"
#include "faximage/viewer.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace faximage {

// Colour as 0x00BBGGRR.
using TColor = uint32_t;

enum TBorderStyle { bsNone, bsSingle };

// Cursor indexes of the screen's cursor list.
constexpr int16_t crDefault = 0;
constexpr int16_t crArrow = -2;
constexpr int16_t crCross = -3;
constexpr int16_t crIBeam = -4;
constexpr int16_t crHourGlass = -11;
constexpr int16_t crHandPoint = -21;

class TQfxCustomFaxViewer;

using TNotifyEvent = std::function<void(TQfxCustomFaxViewer &sender)>;
using TViewerErrorEvent = std::function<void(TQfxCustomFaxViewer &sender, int errorCode)>;
using TViewerFileDropEvent =
    std::function<void(TQfxCustomFaxViewer &sender, const std::string &fileName)>;

class TQfxCustomFaxViewer : public QAbstractScrollArea, private TViewerHost {
  Q_OBJECT
public:
  explicit TQfxCustomFaxViewer(QWidget *parent = nullptr);
  ~TQfxCustomFaxViewer() override;

  std::string QfxVersion() const { return "v2.56"; }
  void SetQfxVersion(const std::string &) {}
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  TColor FGColor() const { return fgColor_; }
  void SetFGColor(TColor v);
  TColor BGColor() const { return bgColor_; }
  void SetBGColor(TColor v);
  bool Scaling() const { return scaling_; }
  void SetScaling(bool v);
  uint32_t HorizMult() const { return horizMult_; }
  void SetHorizMult(uint32_t v) { SetFactor(horizMult_, v); }
  uint32_t HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(uint32_t v) { SetFactor(horizDiv_, v); }
  uint32_t VertMult() const { return vertMult_; }
  void SetVertMult(uint32_t v) { SetFactor(vertMult_, v); }
  uint32_t VertDiv() const { return vertDiv_; }
  void SetVertDiv(uint32_t v) { SetFactor(vertDiv_, v); }
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode v);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool v);
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t v);
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t v);
  uint32_t HorizScroll() const { return horizScroll_; }
  void SetHorizScroll(uint32_t v);
  uint32_t VertScroll() const { return vertScroll_; }
  void SetVertScroll(uint32_t v);
  const std::string &FileName() const { return fileName_; }
  void SetFileName(const std::string &v);
  // The window always takes dropped files; writing changes nothing.
  bool AcceptDragged() const { return true; }
  void SetAcceptDragged(bool) {}
  bool LoadWholeFax() const { return loadWholeFax_; }
  void SetLoadWholeFax(bool v);
  int16_t BusyCursor() const { return busyCursor_; }
  void SetBusyCursor(int16_t v);
  uint8_t Rotation() const { return rotation_; }
  // 0 to 3 quarter turns clockwise; other values raise ecBadArgument.
  void SetRotation(uint8_t v);
  uint16_t CurPage() const { return uint16_t(viewer_->GetCurPage()); }
  void SetCurPage(uint16_t v);
  uint16_t NumPages() const { return uint16_t(viewer_->GetNumPages()); }
  uint16_t PageWidth() const;

  void StartUpdate() { viewer_->StartUpdate(); }
  void EndUpdate() { viewer_->EndUpdate(); }
  void FirstPage();
  void PrevPage();
  void NextPage();
  void LastPage();
  void SelectAll();
  void Copy();

  TViewerFileDropEvent OnDropFile;
  TNotifyEvent OnPageChange;
  TViewerErrorEvent OnViewerError;

  TViewer &Engine() { return *viewer_; }
  // Loads a dropped file as a drop on the window does.
  void DropFile(const std::string &name);

protected:
  virtual void DoDropFile();

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int, int) override {}
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void SetFactor(uint32_t &factor, uint32_t v);
  void SendScale();
  void Check(int code);
  void ScrollAction(bool vertical, int action);

  // TViewerHost
  void ClientSize(int32_t &width, int32_t &height) override;
  void RepaintNow(const TViewRect &rect) override;
  void InvalidateAll() override;
  void ScrollContents(int32_t dx, int32_t dy) override;
  void SetScrollRange(bool vertical, int32_t max) override;
  void SetScrollPos(bool vertical, int32_t pos) override;
  void CaptureMouse(bool) override {}
  void SetAutoScrollTimer(bool run) override;
  TViewPoint CursorPos() override { return {lastMouse_.x(), lastMouse_.y()}; }
  int32_t SetCursor(int32_t cursor) override;
  void SetClipboard(const MonoImage &image) override;
  void PageChange(int32_t page) override;
  void ViewerError(int32_t code) override;

  std::unique_ptr<TViewer> viewer_;
  TBorderStyle borderStyle_ = bsSingle;
  TColor fgColor_ = 0x000000;
  TColor bgColor_ = 0xFFFFFF;
  bool scaling_ = false;
  uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = asDoubleHeight;
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0, whitespaceTo_ = 0;
  uint32_t horizScroll_ = 8, vertScroll_ = 8;
  std::string fileName_;
  bool loadWholeFax_ = false;
  int16_t busyCursor_ = 0;
  uint8_t rotation_ = 0;
  QTimer autoScrollTimer_;
  QPoint lastMouse_; // the pointer as last seen by the viewport
  int32_t shownCursor_ = 0;
};

class TQfxFaxViewer : public TQfxCustomFaxViewer {
  Q_OBJECT
public:
  using TQfxCustomFaxViewer::TQfxCustomFaxViewer;
};

// Qt's cursor shape for a cursor index (the arrow for unknown ones).
Qt::CursorShape CursorShapeOf(int32_t cursor);
// A page or block as Format_Mono: bits set are the foreground colour.
QImage MonoToQImage(const MonoImage &image, TColor fg, TColor bg);

} // namespace faximage
