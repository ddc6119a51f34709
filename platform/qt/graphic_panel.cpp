// The panel's properties, its bevels and border, and its painting.
#include "platform/qt/graphic_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

// Each pass paints one ring as four one-pixel strips and then moves every side of rect in by one,
// so width rings shrink rect by width on each side; a width of zero or less draws nothing and
// leaves rect as it was. Example: {0,0,10,5} with width 1 paints left x=0 y0..3, top y=0 x0..8,
// right x=9 y0..3, bottom y=4 x0..9, and leaves {1,1,9,4}.
void DrawBevelFrame(QPainter &canvas, TBevelRect &rect, const QColor &topColor,
                    const QColor &bottomColor, int width) {
  // Lines end one pixel short of their end points, so each corner belongs to
  // exactly one colour; drawn as one-pixel fills to stay exact at any scale.
  --rect.Right;
  --rect.Bottom;
  for (int i = 0; i < width; ++i) {
    const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (b > t)
      canvas.fillRect(QRect(l, t, 1, b - t), topColor);
    if (r > l)
      canvas.fillRect(QRect(l, t, r - l, 1), topColor);
    if (b > t)
      canvas.fillRect(QRect(r, t, 1, b - t), bottomColor);
    // Uses >= so a ring only one column wide still gets its bottom pixel.
    if (r >= l)
      canvas.fillRect(QRect(l, b, r - l + 1, 1), bottomColor);
    ++rect.Left;
    ++rect.Top;
    --rect.Right;
    --rect.Bottom;
  }
  // Undoes the opening decrement, so the caller gets the inside back with Right and Bottom just
  // outside again.
  ++rect.Right;
  ++rect.Bottom;
}

TGraphicPanel::TGraphicPanel(QWidget *parent) : QWidget(parent) {
  resize(185, 41);
  color_ = palette().color(QPalette::Button);
  // paintEvent paints the frame and the inside itself, so Qt does not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGraphicPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  update();
}

void TGraphicPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  update();
}

void TGraphicPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  update();
}

void TGraphicPanel::SetBevelWidth(int value) {
  bevelWidth_ = value;
  update();
}

void TGraphicPanel::SetBorderWidth(int value) {
  borderWidth_ = value;
  update();
}

// Only BorderStyle and Caption skip the repaint when the value is unchanged.
void TGraphicPanel::SetBorderStyle(TBorderStyle value) {
  if (borderStyle_ == value)
    return;
  borderStyle_ = value;
  update();
}

void TGraphicPanel::SetColor(const QColor &value) {
  color_ = value;
  update();
}

void TGraphicPanel::SetCaption(const QString &value) {
  if (caption_ == value)
    return;
  caption_ = value;
  update();
}

// Steps run from the outside in: black single line, outer bevel, band of borderWidth_ in the panel
// colour, inner bevel. Painting and CaptionArea share this one sequence, so the caption area
// always matches what is drawn.
TBevelRect TGraphicPanel::Frame(QPainter *canvas) const {
  TBevelRect rect{0, 0, width(), height()};
  auto frame = [&](const QColor &top, const QColor &bottom, int w) {
    if (canvas) {
      DrawBevelFrame(*canvas, rect, top, bottom, w);
      return;
    }
    // Negative widths count as zero, as DrawBevelFrame's loop does. Example: 185x41, outer raised,
    // bevel 1, border 0 gives {1,1,184,40}.
    const int step = w > 0 ? w : 0;
    rect = {rect.Left + step, rect.Top + step, rect.Right - step, rect.Bottom - step};
  };
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  if (borderStyle_ == bsSingle)
    frame(Qt::black, Qt::black, 1);
  if (bevelOuter_ != bvNone)
    frame(bevelOuter_ == bvRaised ? light : shadow, bevelOuter_ == bvRaised ? shadow : light,
          bevelWidth_);
  frame(color_, color_, borderWidth_);
  if (bevelInner_ != bvNone)
    frame(bevelInner_ == bvRaised ? light : shadow, bevelInner_ == bvRaised ? shadow : light,
          bevelWidth_);
  return rect;
}

TBevelRect TGraphicPanel::CaptionArea() const { return Frame(nullptr); }

void TGraphicPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  TBevelRect rect = Frame(&p);
  // Thick frames on a small panel can leave no inside; then nothing is filled.
  if (rect.Right > rect.Left && rect.Bottom > rect.Top)
    p.fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), color_);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const int h = QFontMetrics(font()).height();
  // Centres a line of font height h in the inside: {1,1,184,40} with h=14 gives Top
  // (1+40-14)/2=13, Bottom 27.
  rect.Top = int((unsigned(rect.Top + rect.Bottom - h)) / 2u);
  rect.Bottom = rect.Top + h;
  int flags = Qt::TextExpandTabs | Qt::TextSingleLine | Qt::AlignVCenter;
  flags |= alignment_ == taLeftJustify    ? Qt::AlignLeft
           : alignment_ == taRightJustify ? Qt::AlignRight
                                          : Qt::AlignHCenter;
  const QRect textRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
  // Keeps a caption that is too long from drawing over the frame.
  p.setClipRect(textRect);
  p.drawText(textRect, flags, caption_);
}

void TGraphicPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (OnResize)
    OnResize(*this);
}

// A click needs a left press followed by a left release inside the widget.
void TGraphicPanel::mousePressEvent(QMouseEvent *event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void TGraphicPanel::mouseReleaseEvent(QMouseEvent *event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QWidget::mouseReleaseEvent(event);
  if (click)
    emit clicked();
}

// No press is tracked here: every left double-click emits.
void TGraphicPanel::mouseDoubleClickEvent(QMouseEvent *event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton)
    emit doubleClicked();
}

} // namespace platform
