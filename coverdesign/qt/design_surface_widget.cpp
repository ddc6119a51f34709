// The surface widget's painting, its Qt events passed to the surface, and the
// font, text and symbol dialogs it runs for the surface.
#include "coverdesign/qt/design_surface_widget.h"

#include "coverdesign/qt/gdi_painter.h"
#include "coverdesign/qt/object_dialogs.h"
#include "coverdesign/qt/symbol_font.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"

#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace coverdesign {
namespace {

// Font chooser that ChooseDesignerFont tries first; while it is empty, the Qt font dialog runs
// instead.
TFontChooser gChooser;

// Converts points to pixels at 96 per inch, rounded and never below 1. For example, 20 points
// gives lround(26.67) = 27 pixels, and 0 points gives 1.
int PixelsOf(int points) { return std::max(1, int(std::lround(points * 96.0 / 72.0))); }

// Font dialogs work in points.
QFont QtFontOf(const TObjectFont &f) {
  // The object's size is raised to at least 1 so the dialog always starts from a valid point size.
  QFont font(QString::fromStdString(f.Name));
  font.setPointSize(std::max(1, f.Size()));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

// Name and size are copied only when they differ from what the dialog showed at the start. A face
// or size the dialog could not list therefore survives in the object. The four style flags are
// always taken from the dialog.
TObjectFont ObjectFontOf(const QFont &q, const QFont &initial, const TObjectFont &start) {
  TObjectFont f = start;
  if (q.family() != initial.family())
    f.Name = q.family().toStdString();
  // Fractional point sizes are rounded half away from zero, so 10.5 becomes 11. Both sides of the
  // comparison are rounded the same way.
  const int points = int(std::lround(q.pointSizeF()));
  if (points != int(std::lround(initial.pointSizeF())))
    f.SetSize(std::max(1, points));
  f.Bold = q.bold();
  f.Italic = q.italic();
  f.Underline = q.underline();
  f.StrikeOut = q.strikeOut();
  return f;
}

// Only Shift, Ctrl and the left button reach the surface's shift state. Alt, Meta and the other
// buttons are dropped.
unsigned ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  unsigned s = 0;
  if (m & Qt::ShiftModifier)
    s |= ssShift;
  if (m & Qt::ControlModifier)
    s |= ssCtrl;
  if (b & Qt::LeftButton)
    s |= ssLeft;
  return s;
}

// Any button other than right or middle, including no button, is treated as the left button.
TMouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

// The value holds red in the low byte, then green, then blue; the top byte is ignored. For
// example, 0x0000FF is pure red and 0xFF0000 is pure blue.
QColor ColorOf(uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Runs fn; a damaged clipboard file or a refused write shows the error
// instead of leaving the event loop.
template <class F> void Guarded(F &&fn) {
  // Only exceptions derived from std::exception are caught here; any other exception propagates to
  // the caller.
  try {
    fn();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

} // namespace

// Resolves the family through the symbol mapping first, then measures with the same pixel-size,
// non-antialiased font that TGdiPainter draws with, so measured widths match drawn ones.
// Strike-out is not passed on. The height is the font's line height, not the height of the text's
// ink.
void TQtTextMeasure::Measure(const TObjectFont &font, int pointSize, const std::string &text,
                             int &width, int &height) {
  const QString family = QString::fromStdString(font.Name);
  const TResolvedText resolved = ResolveSymbolText(family, QString::fromStdString(text));
  QFontMetrics m(
      CoverQFont(resolved.Family, PixelsOf(pointSize), font.Bold, font.Italic, font.Underline));
  width = m.horizontalAdvance(resolved.Text);
  height = m.height();
}

// The non-native dialog is used so that its child group boxes exist and can be searched. The
// Effects box is found by its translated title with mnemonic ampersands removed. With scalableOnly
// set, only scalable fonts are listed.
std::optional<TObjectFont> RunFontDialog(const TObjectFont &start, bool effects, QWidget *parent,
                                         bool scalableOnly) {
  QFontDialog dialog(QtFontOf(start), parent);
  QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
  if (scalableOnly)
    options |= QFontDialog::ScalableFonts;
  dialog.setOptions(options);
  if (!effects)
    for (QGroupBox *box : dialog.findChildren<QGroupBox *>())
      if (box->title().remove('&') == QFontDialog::tr("Effects"))
        box->hide(); // underline and strike-out are not offered
  // What the dialog made of the start font: a face it does not list shows
  // as another; unchanged in the dialog means unchanged in the object.
  const QFont initial = dialog.currentFont();
  // Any result other than Accepted, including closing the window, gives nullopt, and the caller
  // keeps its font.
  if (platform::RunModal(dialog) != QDialog::Accepted)
    return std::nullopt;
  return ObjectFontOf(dialog.currentFont(), initial, start);
}

// Returns the old chooser so a caller can restore it later by passing it back.
TFontChooser SetFontChooser(TFontChooser chooser) {
  TFontChooser previous = std::move(gChooser);
  gChooser = std::move(chooser);
  return previous;
}

// An installed chooser takes priority and is never given scalableOnly; only the built-in dialog
// honours that flag.
std::optional<TObjectFont> ChooseDesignerFont(const TObjectFont &start, bool effects,
                                              QWidget *parent, bool scalableOnly) {
  if (gChooser)
    return gChooser(start, effects, parent);
  return RunFontDialog(start, effects, parent, scalableOnly);
}

// Maps each surface cursor to a Qt cursor. crDefault, and any value not listed here, falls through
// to the arrow.
Qt::CursorShape CursorFor(TCursorShape shape) {
  switch (shape) {
  case crHandGrab:
    return Qt::OpenHandCursor;
  case crHandPoint:
    return Qt::PointingHandCursor;
  case crSizeNWSE:
    return Qt::SizeFDiagCursor;
  case crSizeNESW:
    return Qt::SizeBDiagCursor;
  case crSizeNS:
    return Qt::SizeVerCursor;
  case crSizeWE:
    return Qt::SizeHorCursor;
  case crNoDrop:
    return Qt::ForbiddenCursor;
  case crDrag:
    return Qt::DragMoveCursor;
  case crDefault:
    break;
  }
  return Qt::ArrowCursor;
}

// A caption of "-" becomes a separator. Entries with a submenu are built recursively and parented
// to this menu, so deleting the top menu deletes them too; a submenu entry's own Action is not
// connected. Each action's function is copied into its lambda, so the connection does not depend
// on the entries vector staying alive. A null action does nothing, and exceptions are reported
// through Guarded.
QMenu *BuildMenu(std::vector<TMenuEntry> &entries, QWidget *parent) {
  auto *menu = new QMenu(parent);
  for (TMenuEntry &e : entries) {
    if (e.Caption == "-") {
      menu->addSeparator();
      continue;
    }
    if (!e.Submenu.empty()) {
      QMenu *sub = BuildMenu(e.Submenu, menu);
      sub->setTitle(QString::fromStdString(e.Caption));
      sub->setEnabled(e.Enabled);
      menu->addMenu(sub);
      continue;
    }
    QAction *a = menu->addAction(QString::fromStdString(e.Caption));
    a->setEnabled(e.Enabled);
    // The action is made checkable when either flag is set; otherwise setChecked would have no
    // visible effect.
    a->setCheckable(e.Checkable || e.Checked);
    a->setChecked(e.Checked);
    std::function<void()> action = e.Action;
    QObject::connect(a, &QAction::triggered, menu, [action] {
      if (action)
        Guarded(action);
    });
  }
  return menu;
}

// Strong focus lets the widget receive arrow keys and Delete. Mouse tracking delivers hover moves
// to MouseMove, so the cursor can change without a button held. Opaque painting is set because
// paintEvent covers the whole widget. measure_ becomes the text measure shared by all
// TKGraphicControl objects.
TDesignSurfaceWidget::TDesignSurfaceWidget(QWidget *parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  panel_.Ui = this;
  TKGraphicControl::SetMeasure(&measure_);
  setFixedSize(panel_.ViewWidth(), panel_.ViewHeight());
}

// The shared measure is cleared only if it is still this widget's, so a measure installed later by
// another widget is left in place.
TDesignSurfaceWidget::~TDesignSurfaceWidget() {
  panel_.Ui = nullptr;
  if (TKGraphicControl::Measure() == &measure_)
    TKGraphicControl::SetMeasure(nullptr);
}

// The panel recomputes its view size for the new zoom, and the widget's fixed size follows it.
void TDesignSurfaceWidget::SetZoom(int percent) {
  panel_.SetZoom(percent);
  setFixedSize(panel_.ViewWidth(), panel_.ViewHeight());
  update();
}

// ---- TDesignerUi ----

void TDesignSurfaceWidget::ShowMenu(std::vector<TMenuEntry> &entries, int x, int y) {
  // The previous menu is deleted only here, so the last menu stays alive while its non-blocking
  // popup is open and its actions fire. The first call deletes null, which does nothing. The
  // position is widget-local and is mapped to screen coordinates.
  delete lastMenu_;
  lastMenu_ = BuildMenu(entries, this);
  lastMenu_->popup(mapToGlobal(QPoint(x, y)));
}

std::optional<TObjectFont> TDesignSurfaceWidget::ChooseFont(const TObjectFont &start,
                                                            bool effects) {
  return ChooseDesignerFont(start, effects, this);
}

// A result of 1 means Ok (done(1)). Cancel's 2, or closing the window, gives nullopt. The text
// starts fully selected so that typing replaces it.
std::optional<std::string> TDesignSurfaceWidget::EditText(const std::string &text) {
  TGetLabelText dialog(this);
  dialog.LabelText->setText(QString::fromStdString(text));
  dialog.LabelText->selectAll();
  if (platform::RunModal(dialog) != 1)
    return std::nullopt;
  return dialog.LabelText->text().toStdString();
}

std::optional<TDesignerUi::TSymbolChoice>
TDesignSurfaceWidget::ChooseSymbol(const TObjectFont &font, int index) {
  // The sample takes the object's font whole. The list keeps the dialog's own size but takes the
  // object's face and styles. An index outside 0 to 223 leaves no row selected, and the returned
  // row can then be -1.
  TGetSymbol dialog(this);
  dialog.SelectedChar = font;
  TObjectFont list = dialog.ListFont;
  list.Name = font.Name;
  list.Bold = font.Bold;
  list.Italic = font.Italic;
  list.Underline = font.Underline;
  list.StrikeOut = font.StrikeOut;
  dialog.SetListFont(list);
  if (index >= 0 && index < dialog.SymbolList->count())
    dialog.SymbolList->setCurrentRow(index);
  if (platform::RunModal(dialog) != 1)
    return std::nullopt;
  return TSymbolChoice{dialog.SelectedChar, dialog.SymbolList->currentRow()};
}

// setFixedSize is called only when the view size has actually changed. update() queues a paint
// rather than drawing immediately.
void TDesignSurfaceWidget::Repaint() {
  if (size() != QSize(panel_.ViewWidth(), panel_.ViewHeight()))
    setFixedSize(panel_.ViewWidth(), panel_.ViewHeight());
  update();
}

// A zero-timeout single shot runs fn once from the event loop, after the current event has
// finished. Because it is bound to this, it is dropped if the widget is destroyed first.
void TDesignSurfaceWidget::Post(std::function<void()> fn) {
  QTimer::singleShot(0, this, [fn = std::move(fn)] { fn(); });
}

// ---- painting ----

QImage TDesignSurfaceWidget::Compose() {
  // The layers are drawn in order: the page, then the objects in panel order (later objects over
  // earlier ones), then the selection marks. The XOR frames come last so they invert whatever is
  // already drawn beneath them.
  QImage page(panel_.ViewWidth(), panel_.ViewHeight(), QImage::Format_RGB32);
  QPainter p(&page);
  PaintPage(p);
  for (const auto &o : panel_.Objects())
    PaintObject(p, *o);
  DrawSelectionMarks(p);
  PaintFrames(p);
  return page;
}

void TDesignSurfaceWidget::paintEvent(QPaintEvent *) {
  // The whole page is recomposed on every paint, whatever region was exposed; this is why
  // WA_OpaquePaintEvent is set.
  const QImage page = Compose();
  QPainter p(this);
  p.drawImage(0, 0, page);
}

void TDesignSurfaceWidget::PaintPage(QPainter &p) {
  const int w = panel_.ViewWidth(), h = panel_.ViewHeight();
  p.fillRect(0, 0, w, h, Qt::white);
  // The clip region extends one pixel past the view's width and height, so the page's last row and
  // column stay inside it.
  QPainterPath region;
  switch (panel_.Shape) {
  case lsRectangle:
    region.addRect(0, 0, w + 1, h + 1);
    break;
  case lsRoundRect:
    region.addRoundedRect(0, 0, w + 1, h + 1, 12, 12);
    break;
  case lsEllipse:
    region.addEllipse(0, 0, w + 1, h + 1);
    break;
  }
  // Pictures are stretched to the view and clipped to the page shape; the colour picture is drawn
  // over the monochrome one.
  if (!Picture.isNull() || !ColorPicture.isNull()) {
    p.save();
    p.setClipPath(region);
    if (!Picture.isNull())
      p.drawImage(QRect(0, 0, w, h), Picture);
    if (!ColorPicture.isNull())
      p.drawImage(QRect(0, 0, w, h), ColorPicture);
    p.restore();
  }
  // The outline is filled white only when there is no picture; with a picture, the clear brush
  // keeps the picture visible inside the outline.
  if (panel_.DrawOutline) {
    TGdiPainter gdi(p);
    gdi.SetPen(1);
    gdi.SetBrush(Picture.isNull() && ColorPicture.isNull() ? cbSolidWhite : cbClear);
    if (panel_.Shape == lsRectangle)
      gdi.Rectangle(0, 0, w, h);
    else if (panel_.Shape == lsRoundRect)
      gdi.RoundRect(0, 0, w, h, 24, 24);
    else
      gdi.Ellipse(0, 0, w, h);
  }
  if (panel_.ShowGrid) {
    // 8 x 8 pattern, green dots on white, ANDed onto the page.
    QImage pattern(8, 8, QImage::Format_RGB32);
    pattern.fill(Qt::white);
    const QRgb green = qRgb(0, 0x80, 0);
    // The AND keeps only bit 0x80 of green where a dot falls: white page pixels become 0x008000
    // and black stays black. The 4x4 grid places dots at 2 and 6 in each axis, so one every 4
    // pixels; otherwise there is one dot per 8-pixel tile.
    if (panel_.GridSize() == gs4x4) {
      for (int y : {2, 6})
        for (int x : {2, 6})
          pattern.setPixel(x, y, green);
    } else {
      pattern.setPixel(2, 2, green);
    }
    p.save();
    p.setClipPath(region);
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.fillRect(0, 0, w, h, QBrush(pattern));
    p.restore();
  }
}

void TDesignSurfaceWidget::PaintObject(QPainter &p, const TKGraphicControl &obj) {
  const TRectI v = panel_.ViewRect(obj);
  const int w = v.Right - v.Left, h = v.Bottom - v.Top;
  TGdiPainter gdi(p);
  if (auto *label = dynamic_cast<const TFaxCoverBaseLabel *>(&obj)) {
    const TObjectFont &f = label->Font;
    // The font size comes from the label's drawing point size converted to pixels. The text is
    // clipped to the object's view rectangle.
    gdi.SetFont(QString::fromStdString(f.Name), PixelsOf(label->DrawPointSize()), f.Bold, f.Italic,
                f.Underline);
    p.save();
    p.setClipRect(v.Left, v.Top, w, h);
    gdi.TextOut(v.Left, v.Top, QString::fromStdString(label->Caption()));
    p.restore();
    if (dynamic_cast<const TFaxCoverMessage *>(&obj)) {
      p.save();
      QPen pen(Qt::black, 1, Qt::DotLine);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // Message objects get a dotted frame drawn with w - 1 and h - 1, because a QRect outline
      // covers one pixel more than its size.
      p.drawRect(v.Left, v.Top, w - 1, h - 1);
      p.restore();
    }
    return;
  }
  if (auto *shape = dynamic_cast<const TFaxCoverShapes *>(&obj)) {
    const int pw = ScaledPenWidth(shape->Pen.Width, shape->Scale());
    gdi.SetPen(pw);
    gdi.SetBrush(shape->ShapeFilltype == sftFilledBlack   ? cbSolidBlack
                 : shape->ShapeFilltype == sftFilledWhite ? cbSolidWhite
                                                          : cbClear);
    // Each edge is inset by half the pen width so the stroke stays inside the view rectangle. For
    // example, with w = 100 and pw = 4: hw = 2, l = Left + 2, and r = Left + 99, which is an
    // excluded right edge.
    const int hw = pw / 2;
    const int l = v.Left + hw, t = v.Top + hw;
    const int r = v.Left + w + hw - pw + 1, b = v.Top + h + hw - pw + 1;
    switch (shape->Shape) {
    case stRectangle:
    case stSquare:
      gdi.Rectangle(l, t, r, b);
      break;
    case stRoundRect:
    case stRoundSquare: {
      // The corner diameter is RoundPerc percent of the larger side, truncated. For example, 25
      // percent of 200 gives 50, which RoundRect halves to a 25-pixel radius.
      const int c = int(std::trunc(shape->RoundPerc * 0.01 * std::max(w, h)));
      gdi.RoundRect(l, t, r, b, c, c);
      break;
    }
    case stEllipse:
    case stCircle:
      gdi.Ellipse(l, t, r, b);
      break;
    }
    return;
  }
  if (auto *line = dynamic_cast<const TFaxCoverLine *>(&obj)) {
    const int lw = ScaledPenWidth(line->Pen.Width, line->Scale());
    gdi.SetPen(lw);
    const int hw = lw / 2;
    // Horizontal and vertical lines get the same half-pen inset as shapes. Sloping lines run
    // corner to corner of the view rectangle, and Line leaves out their end point.
    switch (line->LineStyle) {
    case stHorizontal:
      gdi.Line(v.Left + hw, v.Top + hw, v.Left + w + hw - lw + 1, v.Top + hw);
      break;
    case stVertical:
      gdi.Line(v.Left + hw, v.Top + hw, v.Left + hw, v.Top + hw + h - lw + 1);
      break;
    case stAngleSlopingUp:
      gdi.Line(v.Left + w, v.Top, v.Left, v.Top + h);
      break;
    case stAngleSlopingDown:
      gdi.Line(v.Left, v.Top, v.Left + w, v.Top + h);
      break;
    }
  }
}

// Draws 5x5 squares at the corners of the object's rectangle grown by 2 pixels. A single selection
// uses Color and adds edge midpoints; several selected objects use SecondaryColor and get corners
// only.
void TDesignSurfaceWidget::DrawSelectionMarks(QPainter &p) {
  TKHandle &h = panel_.Overlay();
  const int count = h.SelectedCount();
  if (count == 0)
    return;
  const QColor color = ColorOf(count == 1 ? h.Color : h.SecondaryColor);
  for (TKGraphicControl *o : h.Selection()) {
    const TRectI v = panel_.ViewRect(*o);
    const int l = v.Left - 2, t = v.Top - 2, r = v.Right + 2, b = v.Bottom + 2;
    auto square = [&](int x0, int y0, int x1, int y1) {
      p.fillRect(x0, y0, x1 - x0, y1 - y0, color);
    };
    square(l, t, l + 5, t + 5);
    square(r - 5, t, r, t + 5);
    square(r - 5, b - 5, r, b);
    square(l, b - 5, l + 5, b);
    if (count == 1) {
      // Midpoint example: with l = 8 and r = 108, mx = 58, so the square spans 56 to 61, centred
      // on the edge.
      const int mx = l + int((r - l) * 0.5), my = t + int((b - t) * 0.5);
      square(mx - 2, t, mx + 3, t + 5);
      square(mx - 2, b - 5, mx + 3, b);
      square(l, my - 2, l + 5, my + 3);
      square(r - 5, my - 2, r, my + 3);
    }
  }
}

void TDesignSurfaceWidget::PaintFrames(QPainter &p) {
  // Drawing white with XOR inverts the pixels, so the dotted frame shows on any background. The
  // corner r - 1, b - 1 leaves out the right and bottom edges.
  auto frame = [&p](int l, int t, int r, int b) {
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    p.restore();
  };
  TKHandle &h = panel_.Overlay();
  if (h.GhostShown()) {
    const auto g = h.GhostRect;
    // The ghost is stored as left, top, width and height. For L = 0 and W = 100, the frame covers
    // columns 2 to 96.
    frame(g.L + 2, g.T + 2, g.L + g.W - 3, g.T + g.H - 3);
  }
  if (h.KeyMoving)
    frame(h.KeyRect.Left, h.KeyRect.Top, h.KeyRect.Right, h.KeyRect.Bottom);
  if (panel_.RubberFrame) {
    const TRectI &r = *panel_.RubberFrame;
    frame(r.Left, r.Top, r.Right, r.Bottom);
  }
}

// ---- events ----

void TDesignSurfaceWidget::SyncCursor() { setCursor(CursorFor(panel_.ScreenCursor)); }

// On a press, buttons() already includes the pressed button. On a release it no longer does, so
// ssLeft is clear when the left button is let go. The cursor is re-synced after each event because
// the panel may have changed ScreenCursor.
void TDesignSurfaceWidget::mousePressEvent(QMouseEvent *e) {
  const QPoint pos = e->position().toPoint();
  Guarded([&] {
    panel_.MousePress(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), pos.x(),
                      pos.y());
  });
  SyncCursor();
}

void TDesignSurfaceWidget::mouseMoveEvent(QMouseEvent *e) {
  const QPoint pos = e->position().toPoint();
  panel_.MouseMove(ShiftOf(e->modifiers(), e->buttons()), pos.x(), pos.y());
  SyncCursor();
}

void TDesignSurfaceWidget::mouseReleaseEvent(QMouseEvent *e) {
  const QPoint pos = e->position().toPoint();
  Guarded([&] {
    panel_.MouseRelease(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), pos.x(),
                        pos.y());
  });
  SyncCursor();
}

void TDesignSurfaceWidget::mouseDoubleClickEvent(QMouseEvent *e) {
  const QPoint pos = e->position().toPoint();
  Guarded([&] { panel_.DoubleClick(pos.x(), pos.y()); });
  SyncCursor();
}

// Arrow keys and Delete map to their own surface keys; every other key is dkOther. Letter keys are
// passed as uppercase A to Z whether or not Shift is held, and other keys pass letter 0. Only
// keyboard modifiers are passed, never mouse buttons.
void TDesignSurfaceWidget::keyPressEvent(QKeyEvent *e) {
  TDesignKey key = dkOther;
  switch (e->key()) {
  case Qt::Key_Left:
    key = dkLeft;
    break;
  case Qt::Key_Up:
    key = dkUp;
    break;
  case Qt::Key_Right:
    key = dkRight;
    break;
  case Qt::Key_Down:
    key = dkDown;
    break;
  case Qt::Key_Delete:
    key = dkDelete;
    break;
  default:
    break;
  }
  char letter = 0;
  if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
    letter = char('A' + (e->key() - Qt::Key_A));
  Guarded([&] { panel_.KeyPress(key, ShiftOf(e->modifiers(), Qt::NoButton), letter); });
}

void TDesignSurfaceWidget::keyReleaseEvent(QKeyEvent *e) {
  // Auto-repeat releases are ignored, so KeyRelease fires once, when the held key is really let
  // go.
  if (e->isAutoRepeat())
    return;
  Guarded([&] { panel_.KeyRelease(); });
}

void TDesignSurfaceWidget::leaveEvent(QEvent *) {
  // The overlay is told first so that the cursor synced afterwards reflects the mouse having left.
  panel_.Overlay().MouseLeave();
  SyncCursor();
}

} // namespace coverdesign
