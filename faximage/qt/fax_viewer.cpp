// The fax viewer control: its properties, keyboard, mouse, drag and drop and
// scroll bars passed to the viewer engine, and the engine's painting and
// notices carried out on the widget.
#include "faximage/qt/fax_viewer.h"

#include "faximage/fax_errors.h"
#include "runtime/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

namespace faximage {

namespace {

// TColor holds red in the low byte, green in the next and blue in the third; 0x0000FF gives
// qRgb(255, 0, 0).
QRgb RgbOf(TColor c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// A result of 0 means the key is not one the engine handles, and keyPressEvent then passes the
// event on.
int32_t ViewerKeyOf(int key) {
  switch (key) {
  case Qt::Key_Control:
    return vkControl;
  case Qt::Key_PageUp:
    return vkPrior;
  case Qt::Key_PageDown:
    return vkNext;
  case Qt::Key_End:
    return vkEnd;
  case Qt::Key_Home:
    return vkHome;
  case Qt::Key_Left:
    return vkLeft;
  case Qt::Key_Up:
    return vkUp;
  case Qt::Key_Right:
    return vkRight;
  case Qt::Key_Down:
    return vkDown;
  default:
    return 0;
  }
}

} // namespace

// Linear search of the table; any code not listed falls back to the arrow. SetCursor handles
// crDefault before this is reached.
Qt::CursorShape CursorShapeOf(int32_t cursor) {
  static const std::pair<int32_t, Qt::CursorShape> shapes[] = {
      {crCross, Qt::CrossCursor}, {crIBeam, Qt::IBeamCursor},
      {-6, Qt::SizeBDiagCursor},  {-7, Qt::SizeVerCursor},
      {-8, Qt::SizeFDiagCursor},  {-9, Qt::SizeHorCursor},
      {-10, Qt::UpArrowCursor},   {crHourGlass, Qt::WaitCursor},
      {-12, Qt::DragMoveCursor},  {-13, Qt::ForbiddenCursor},
      {-14, Qt::SplitHCursor},    {-15, Qt::SplitVCursor},
      {-16, Qt::DragCopyCursor},  {-17, Qt::WaitCursor},
      {-18, Qt::ForbiddenCursor}, {-19, Qt::BusyCursor},
      {-20, Qt::WhatsThisCursor}, {crHandPoint, Qt::PointingHandCursor},
      {-22, Qt::SizeAllCursor}};
  for (const auto &[index, shape] : shapes)
    if (index == cursor)
      return shape;
  return Qt::ArrowCursor;
}

// In the mono image, colour index 0 is the background and index 1 the foreground, so set bits draw
// in fg. Each row copies only (Width + 7) / 8 bytes from a source row Stride bytes long; a
// 1728-pixel row copies 216 bytes and any padding past them is skipped.
QImage MonoToQImage(const MonoImage &image, TColor fg, TColor bg) {
  QImage out(int(image.Width), int(image.Height), QImage::Format_Mono);
  out.setColorTable({RgbOf(bg), RgbOf(fg)});
  const uint32_t bytes = (image.Width + 7) / 8;
  for (uint32_t y = 0; y < image.Height; ++y)
    std::memcpy(out.scanLine(int(y)), image.Bytes.data() + size_t(y) * image.Stride, bytes);
  return out;
}

// The engine is given this widget as its host, and Check raises if its creation code reports an
// error. The 50 ms timer drives the engine's Timer while it asks for auto scroll.
TQfxCustomFaxViewer::TQfxCustomFaxViewer(QWidget *parent) : QAbstractScrollArea(parent) {
  viewer_ = std::make_unique<TViewer>(static_cast<TViewerHost &>(*this));
  Check(viewer_->Created());
  resize(100, 50);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  autoScrollTimer_.setInterval(50);
  connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { viewer_->Timer(); });
  // Bar clicks and drags go through ScrollAction; releasing a dragged slider sends the engine
  // sbEndScroll to close the drag.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { ScrollAction(true, action); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { ScrollAction(false, action); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { viewer_->VScroll(sbEndScroll, 0); });
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { viewer_->HScroll(sbEndScroll, 0); });
  // The engine starts with this component's defaults; the scroll steps are sent
  // as the window's creation would.
  viewer_->SetFG(fgColor_);
  viewer_->SetBG(bgColor_);
  viewer_->SetScroll(int32_t(horizScroll_), int32_t(vertScroll_));
  viewer_->SetAutoScale(ufDoubleHeight);
  viewer_->SetBusyCursor(busyCursor_);
}

// The timer is stopped before the engine is destroyed, so no queued tick can call Timer on a
// deleted engine.
TQfxCustomFaxViewer::~TQfxCustomFaxViewer() {
  autoScrollTimer_.stop();
  viewer_.reset();
}

// Passes the engine's result code to runtime::CheckErrorCode with no component, which raises on an
// error code.
void TQfxCustomFaxViewer::Check(int code) { runtime::CheckErrorCode(nullptr, code); }

void TQfxCustomFaxViewer::SetBorderStyle(TBorderStyle v) {
  if (v == borderStyle_)
    return;
  borderStyle_ = v;
  setFrameStyle(v == bsSingle ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
}

void TQfxCustomFaxViewer::SetFGColor(TColor v) {
  if (v == fgColor_)
    return;
  fgColor_ = v;
  viewer_->SetFG(v);
  viewport()->update();
}

void TQfxCustomFaxViewer::SetBGColor(TColor v) {
  if (v == bgColor_)
    return;
  bgColor_ = v;
  viewer_->SetBG(v);
  viewport()->update();
}

// With scaling off the engine gets 1:1 on both axes, while the stored factors are kept for when
// scaling is turned back on.
void TQfxCustomFaxViewer::SendScale() {
  if (scaling_)
    Check(viewer_->SetScale(int32_t(horizMult_), int32_t(horizDiv_), int32_t(vertMult_),
                            int32_t(vertDiv_)));
  else
    Check(viewer_->SetScale(1, 1, 1, 1));
}

void TQfxCustomFaxViewer::SetScaling(bool v) {
  if (v == scaling_)
    return;
  scaling_ = v;
  SendScale();
}

// A zero factor is ignored and the old one kept. A new factor reaches the engine only while
// scaling is on.
void TQfxCustomFaxViewer::SetFactor(uint32_t &factor, uint32_t v) {
  if (v == 0 || v == factor)
    return;
  factor = v;
  if (scaling_)
    SendScale();
}

// asDoubleHeight and asHalfWidth map to the engine's flags; any other mode sends 0.
void TQfxCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode v) {
  if (v == autoScaleMode_)
    return;
  viewer_->SetAutoScale(v == asDoubleHeight ? ufDoubleHeight : v == asHalfWidth ? ufHalfWidth : 0);
  autoScaleMode_ = v;
}

// Turning compression off sends 0, 0, but the From and To values stay stored and are sent again
// when it is turned back on.
void TQfxCustomFaxViewer::SetWhitespaceCompression(bool v) {
  if (v == whitespaceCompression_)
    return;
  whitespaceCompression_ = v;
  Check(v ? viewer_->SetWhitespace(whitespaceFrom_, whitespaceTo_) : viewer_->SetWhitespace(0, 0));
}

void TQfxCustomFaxViewer::SetWhitespaceFrom(uint32_t v) {
  if (v == whitespaceFrom_)
    return;
  whitespaceFrom_ = v;
  if (whitespaceCompression_)
    Check(viewer_->SetWhitespace(whitespaceFrom_, whitespaceTo_));
}

void TQfxCustomFaxViewer::SetWhitespaceTo(uint32_t v) {
  if (v == whitespaceTo_)
    return;
  whitespaceTo_ = v;
  if (whitespaceCompression_)
    Check(viewer_->SetWhitespace(whitespaceFrom_, whitespaceTo_));
}

void TQfxCustomFaxViewer::SetHorizScroll(uint32_t v) {
  if (v == horizScroll_)
    return;
  horizScroll_ = v;
  viewer_->SetScroll(int32_t(horizScroll_), int32_t(vertScroll_));
}

void TQfxCustomFaxViewer::SetVertScroll(uint32_t v) {
  if (v == vertScroll_)
    return;
  vertScroll_ = v;
  viewer_->SetScroll(int32_t(horizScroll_), int32_t(vertScroll_));
}

// fileName_ is stored before the engine call, so it holds the new name even if Check raises. After
// a load, rotation and all four scale factors return to 0 and 1.
void TQfxCustomFaxViewer::SetFileName(const std::string &v) {
  if (v == fileName_)
    return;
  fileName_ = v;
  Check(viewer_->SetFile(v));
  rotation_ = 0;
  horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
}

void TQfxCustomFaxViewer::SetLoadWholeFax(bool v) {
  if (v == loadWholeFax_)
    return;
  // The engine is called before the field is stored. In SetRotation, a raise from Check therefore
  // leaves rotation_ at its old value.
  viewer_->SetLoadWholeFax(v);
  loadWholeFax_ = v;
}

void TQfxCustomFaxViewer::SetBusyCursor(int16_t v) {
  if (v == busyCursor_)
    return;
  viewer_->SetBusyCursor(v);
  busyCursor_ = v;
}

void TQfxCustomFaxViewer::SetRotation(uint8_t v) {
  if (v == rotation_)
    return;
  Check(viewer_->SetRotation(v));
  rotation_ = v;
}

// No-op when the page is already current or no file is set. A page of 0 or past NumPages raises
// ecBadArgument before the engine is asked.
void TQfxCustomFaxViewer::SetCurPage(uint16_t v) {
  if (v == CurPage() || fileName_.empty())
    return;
  if (v == 0 || v > NumPages())
    Check(ecBadArgument);
  Check(viewer_->GotoPage(v));
}

// The page rectangle's right edge is inclusive, so the width is Right + 1; Right 1727 gives 1728.
uint16_t TQfxCustomFaxViewer::PageWidth() const {
  TViewRect r;
  viewer_->GetPageDim(r);
  return uint16_t(r.Right + 1);
}

void TQfxCustomFaxViewer::FirstPage() {
  if (!fileName_.empty())
    SetCurPage(1);
}

void TQfxCustomFaxViewer::LastPage() {
  if (!fileName_.empty())
    SetCurPage(NumPages());
}

// The bounds check keeps SetCurPage's bad-argument raise from firing at the last page; PrevPage
// does the same at page 1.
void TQfxCustomFaxViewer::NextPage() {
  if (!fileName_.empty() && CurPage() < NumPages())
    SetCurPage(uint16_t(CurPage() + 1));
}

void TQfxCustomFaxViewer::PrevPage() {
  if (!fileName_.empty() && CurPage() > 1)
    SetCurPage(uint16_t(CurPage() - 1));
}

void TQfxCustomFaxViewer::SelectAll() { Check(viewer_->SelectAll()); }

void TQfxCustomFaxViewer::Copy() { Check(viewer_->Copy()); }

// The engine's name before and after the drop tells whether a new, non-empty file was loaded. Only
// then are rotation and scale reset. DoDropFile runs in every case, so fileName_ always matches
// the engine afterwards.
void TQfxCustomFaxViewer::DropFile(const std::string &name) {
  const std::string before = viewer_->GetFileName();
  viewer_->DropFiles({name});
  // A loaded file starts unturned and unscaled, like one set through FileName.
  if (!viewer_->GetFileName().empty() && viewer_->GetFileName() != before) {
    rotation_ = 0;
    horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
  }
  DoDropFile();
}

void TQfxCustomFaxViewer::DoDropFile() {
  fileName_ = viewer_->GetFileName();
  if (OnDropFile)
    OnDropFile(*this, fileName_);
}

// Each rectangle of the update region is rendered by the engine into its own buffer. An empty
// buffer leaves that area unpainted, since the viewport is marked opaque and Qt does not clear it
// first.
void TQfxCustomFaxViewer::paintEvent(QPaintEvent *event) {
  QPainter painter(viewport());
  for (const QRect &r : event->region()) {
    MonoImage buffer;
    viewer_->Paint(r.left(), r.top(), r.width(), r.height(), buffer);
    if (buffer.Empty())
      continue;
    painter.drawImage(r.topLeft(), MonoToQImage(buffer, fgColor_, bgColor_));
  }
  if (viewer_->DesignMode) {
    painter.setPen(QColor(RgbOf(fgColor_)));
    painter.drawText(QPoint(3, 3 + painter.fontMetrics().ascent()),
                     QString::fromStdString(viewer_->DesignText));
  }
}

void TQfxCustomFaxViewer::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  viewer_->Resize();
}

// CtrlDown is refreshed on every key press. Unmapped keys, and keys the engine declines, go to the
// default handler.
void TQfxCustomFaxViewer::keyPressEvent(QKeyEvent *event) {
  viewer_->CtrlDown = (event->modifiers() & Qt::ControlModifier) != 0;
  int32_t key = ViewerKeyOf(event->key());
  if (key && viewer_->KeyDown(key))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

// Only the Control key's release is forwarded; other releases take the default path.
void TQfxCustomFaxViewer::keyReleaseEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Control && viewer_->KeyUp(vkControl))
    event->accept();
  else
    QWidget::keyReleaseEvent(event);
}

// lastMouse_ is updated on every button, but only the left button reaches the engine.
void TQfxCustomFaxViewer::mousePressEvent(QMouseEvent *event) {
  lastMouse_ = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    viewer_->LButtonDown(lastMouse_.x(), lastMouse_.y());
}

void TQfxCustomFaxViewer::mouseMoveEvent(QMouseEvent *event) {
  lastMouse_ = event->position().toPoint();
  viewer_->MouseMove(lastMouse_.x(), lastMouse_.y());
}

void TQfxCustomFaxViewer::mouseReleaseEvent(QMouseEvent *event) {
  lastMouse_ = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    viewer_->LButtonUp();
}

// The drag is accepted as soon as any URL is a local file; dropEvent then loads only the first
// local file it finds.
void TQfxCustomFaxViewer::dragEnterEvent(QDragEnterEvent *event) {
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TQfxCustomFaxViewer::dragMoveEvent(QDragMoveEvent *event) { event->acceptProposedAction(); }

void TQfxCustomFaxViewer::dropEvent(QDropEvent *event) {
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      DropFile(url.toLocalFile().toStdString());
      return;
    }
}

void TQfxCustomFaxViewer::ScrollAction(bool vertical, int action) {
  // Bar clicks become the engine's line, page, top and bottom requests, and drags become
  // thumb-track requests with the slider's position. Any other action returns without touching the
  // engine.
  QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  auto send = [&](int32_t request, int32_t pos) {
    vertical ? viewer_->VScroll(request, pos) : viewer_->HScroll(request, pos);
  };
  switch (action) {
  case QAbstractSlider::SliderSingleStepAdd:
    send(sbLineDown, 0);
    break;
  case QAbstractSlider::SliderSingleStepSub:
    send(sbLineUp, 0);
    break;
  case QAbstractSlider::SliderPageStepAdd:
    send(sbPageDown, 0);
    break;
  case QAbstractSlider::SliderPageStepSub:
    send(sbPageUp, 0);
    break;
  case QAbstractSlider::SliderToMinimum:
    send(sbTop, 0);
    break;
  case QAbstractSlider::SliderToMaximum:
    send(sbBottom, 0);
    break;
  case QAbstractSlider::SliderMove:
    send(sbThumbTrack, bar->sliderPosition());
    break;
  default:
    return;
  }
  // A click on the bar is a whole operation; a drag ends when the slider is released.
  if (action != QAbstractSlider::SliderMove)
    send(sbEndScroll, 0);
  // The bar applies its own idea of the position after this; it must be the engine's.
  const int32_t pos = vertical ? viewer_->VScrollPos : viewer_->HScrollPos;
  // Signals are blocked so that setting the position does not emit the bar's signals back into
  // this method.
  QSignalBlocker block(bar);
  bar->setSliderPosition(pos);
}

// The engine gets the viewport's size, not the widget's, so the frame and scroll bars are
// excluded.
void TQfxCustomFaxViewer::ClientSize(int32_t &width, int32_t &height) {
  width = viewport()->width();
  height = viewport()->height();
}

// Both TViewRect and QRect built from two points include their corners; Left 0 and Right 99 give a
// width of 100. repaint paints at once, unlike InvalidateAll's deferred update.
void TQfxCustomFaxViewer::RepaintNow(const TViewRect &r) {
  viewport()->repaint(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)));
}

void TQfxCustomFaxViewer::InvalidateAll() { viewport()->update(); }

void TQfxCustomFaxViewer::ScrollContents(int32_t dx, int32_t dy) { viewport()->scroll(dx, dy); }

// A negative maximum is clamped to 0. The page step is the viewport's extent, at least 1, and the
// single step is the HorizScroll or VertScroll value current at this call.
void TQfxCustomFaxViewer::SetScrollRange(bool vertical, int32_t max) {
  QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  bar->setRange(0, std::max(max, 0));
  bar->setPageStep(std::max(vertical ? viewport()->height() : viewport()->width(), 1));
  bar->setSingleStep(int(vertical ? vertScroll_ : horizScroll_));
}

void TQfxCustomFaxViewer::SetScrollPos(bool vertical, int32_t pos) {
  QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  bar->setValue(pos);
}

void TQfxCustomFaxViewer::SetAutoScrollTimer(bool run) {
  if (run)
    autoScrollTimer_.start();
  else
    autoScrollTimer_.stop();
}

// Returns the code shown before, so the engine can put it back later. crDefault unsets the
// viewport cursor instead of mapping a shape.
int32_t TQfxCustomFaxViewer::SetCursor(int32_t cursor) {
  const int32_t previous = shownCursor_;
  shownCursor_ = cursor;
  if (cursor == crDefault)
    viewport()->unsetCursor();
  else
    viewport()->setCursor(CursorShapeOf(cursor));
  return previous;
}

void TQfxCustomFaxViewer::SetClipboard(const MonoImage &image) {
  // The clipboard copy is always black on white, whatever the viewer's own colours are.
  QApplication::clipboard()->setImage(MonoToQImage(image, 0x000000, 0xFFFFFF));
}

// The engine's page argument is dropped; handlers read the page from the viewer.
void TQfxCustomFaxViewer::PageChange(int32_t) {
  if (OnPageChange)
    OnPageChange(*this);
}

void TQfxCustomFaxViewer::ViewerError(int32_t code) {
  if (OnViewerError)
    OnViewerError(*this, code);
}

} // namespace faximage
