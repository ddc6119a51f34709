// The self-painted button's glyphs, hover frame, pressed and disabled looks,
// and its mouse handling.
#include "coverdesign/ui/dovin_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace coverdesign {
namespace {

// The corner of a rectangle given by its edges, Right and Bottom just outside,
// as a rounded rectangle of corner width and height size.
void RoundRect(QPainter &canvas, int left, int top, int right, int bottom, int size) {
  // QRect takes a width and height, so right - left - 1 is the width: for example, left 0 and
  // right 99 give 98. The radii are half the corner size, so a size of 20 gives 10-pixel radii.
  canvas.drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), size / 2.0,
                         size / 2.0);
}

// The top-left pixel serves as the transparent colour. An empty image gives an invalid colour, and
// DrawTransparentBitmap returns early for an empty image anyway.
QColor TopLeft(const QImage &image) { return image.isNull() ? QColor() : image.pixelColor(0, 0); }

} // namespace

void DrawTransparentBitmap(QPainter &canvas, const QImage &bitmap, int x, int y,
                           const QColor &transparent) {
  if (bitmap.isNull())
    return;
  // In ARGB32 each pixel is a 32-bit word with alpha, so writing 0 makes that pixel fully
  // transparent.
  QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
  // Only RGB is compared, with alpha masked off, so a key of (192, 192, 192) matches 0xFFC0C0C0
  // and 0x00C0C0C0 alike.
  const QRgb key = transparent.rgb() & 0xFFFFFF;
  for (int row = 0; row < masked.height(); ++row) {
    auto *line = reinterpret_cast<QRgb *>(masked.scanLine(row));
    for (int col = 0; col < masked.width(); ++col)
      if ((line[col] & 0xFFFFFF) == key)
        line[col] = 0;
  }
  canvas.drawImage(x, y, masked);
}

TDovinButton::TDovinButton(QWidget *parent) : QWidget(parent), font_(QWidget::font()) {
  // Every path through paintEvent fills the whole rectangle, so Qt need not clear the widget
  // before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking delivers mouseMoveEvent with no button held, which lets hover be detected there too.
  setMouseTracking(true);
  resize(100, 25);
}

// The button face is the palette's window colour.
QColor TDovinButton::ButtonColor() const { return palette().color(QPalette::Window); }

void TDovinButton::SetBitmapOn(const QImage &value) {
  bitmapOn_ = value;
  GlyphChanged();
}

void TDovinButton::SetBitmapOff(const QImage &value) {
  bitmapOff_ = value;
  GlyphChanged();
}

void TDovinButton::SetBitmapDisabled(const QImage &value) {
  bitmapDisabled_ = value;
  // GlyphChanged is not called here. A given disabled bitmap takes precedence in paintEvent, and
  // the generated one is only used while this one is empty.
  update();
}

void TDovinButton::GlyphChanged() {
  // The grey glyph is rebuilt from BitmapOn whenever On or Off changes and no disabled bitmap is
  // given. Setting a disabled bitmap later leaves the old generated glyph in place, unused.
  if (!bitmapOn_.isNull() && bitmapDisabled_.isNull())
    MakeDisabledGlyph(generatedDisabledGlyph_, bitmapOn_);
  update();
}

// Each setter stores a changed value and repaints.
#define QV_DOVIN_SETTER(Name, Type, field)                                                         \
  void TDovinButton::Set##Name(Type value) {                                                       \
    if (field == value)                                                                            \
      return;                                                                                      \
    field = value;                                                                                 \
    update();                                                                                      \
  }
// Each line below defines one setter; the equality check skips needless repaints.
QV_DOVIN_SETTER(HighlightStyle, THighlightStyle, highlightStyle_)
QV_DOVIN_SETTER(CaptionX, int, captionX_)
QV_DOVIN_SETTER(BorderColor, const QColor &, borderColor_)
QV_DOVIN_SETTER(ShadowColor, const QColor &, shadowColor_)
QV_DOVIN_SETTER(GlyphPosition, int, glyphPosition_)
QV_DOVIN_SETTER(Space, int, space_)
QV_DOVIN_SETTER(Caption, const QString &, caption_)
QV_DOVIN_SETTER(Font, const QFont &, font_)
QV_DOVIN_SETTER(FontColor, const QColor &, fontColor_)
QV_DOVIN_SETTER(RoundedCornerSize, int, roundedCornerSize_)
QV_DOVIN_SETTER(Showing, bool, showing_)
#undef QV_DOVIN_SETTER

void TDovinButton::SetEnabled(bool value) {
  if (enabled_ == value)
    return;
  enabled_ = value;
  // Hover, press and pending-click state are cleared, so a button disabled mid-press is not left
  // pressed and cannot fire a click from that press.
  mouseInside_ = false;
  pressed_ = false;
  pressOffset_ = 0;
  leftDown_ = false;
  update();
}

void TDovinButton::MakeDisabledGlyph(QImage &target, const QImage &source) const {
  // RGB32 drops alpha. An empty source gives an empty target, and the loop is skipped.
  target = source.convertToFormat(QImage::Format_RGB32);
  if (target.isNull())
    return;
  // Pixels of the key colour are left as they are, so paintEvent's TopLeft still finds the
  // transparent colour in the grey glyph.
  const QRgb key = target.pixel(0, 0);
  const QRgb highlight = palette().color(QPalette::Light).rgb();
  const QRgb shadow = palette().color(QPalette::Dark).rgb();
  for (int row = 0; row < target.height(); ++row) {
    auto *line = reinterpret_cast<QRgb *>(target.scanLine(row));
    for (int col = 0; col < target.width(); ++col) {
      if (line[col] == key)
        continue;
      // The sum runs from 0 to 765. For example, (100, 50, 20) sums to 170, which is above 127 but
      // not above 205, so it becomes the highlight colour.
      const int sum = qRed(line[col]) + qGreen(line[col]) + qBlue(line[col]);
      line[col] = sum > 205   ? qRgb(255, 255, 255)
                  : sum > 127 ? highlight
                  : sum > 68  ? shadow
                              : qRgb(0, 0, 0);
    }
  }
}

void TDovinButton::DrawTheText(QPainter &canvas, QRect rect, const QString &text) {
  // Edges as the Windows rectangle has them: bottom just outside.
  int top = rect.top();
  // The bottom edge is exclusive: a rect at top 10 with height 20 gives bottom 30.
  int bottom = rect.top() + rect.height();
  const QRect measured = canvas.fontMetrics().boundingRect(
      rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  // This is the height of the wrapped text at the rect's width.
  const int measuredBottom = rect.top() + measured.height();
  if (measuredBottom < bottom) {
    // Half the spare height is taken from each side. For example, rect height 25 and text height
    // 14 leave 11 spare, so shift is 5 and the text is drawn from top+5 in a 15-pixel box. Text
    // taller than the rect keeps the full rect.
    const int shift = (bottom - measuredBottom) / 2;
    top += shift;
    bottom -= shift;
  }
  canvas.drawText(QRect(rect.left(), top, rect.width(), bottom - top),
                  Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

void TDovinButton::DrawDisabledCaption(QPainter &canvas, int x, int y) {
  const int ascent = canvas.fontMetrics().ascent();
  canvas.setPen(palette().color(QPalette::Light));
  // drawText at a point takes the baseline, so y + ascent puts the text's top at y.
  canvas.drawText(x + 1, y + 1 + ascent, caption_);
  canvas.setPen(palette().color(QPalette::Dark));
  canvas.drawText(x, y + ascent, caption_);
}

void TDovinButton::paintEvent(QPaintEvent *) {
  QPainter canvas(this);
  const int w = width();
  const int h = height();
  const int r = roundedCornerSize_;
  // 1. Where the glyph goes; BitmapOn's height places every glyph.
  int glyphX = glyphPosition_ + pressOffset_;
  // For example, height 25 and a 16-pixel glyph give (25-16)/2 = 4, plus 1 while pressed.
  int glyphY = (h - bitmapOn_.height()) / 2 + pressOffset_;
  if (mouseInside_) {
    // Hover lifts the glyph one pixel up and left. While hovered and pressed, this cancels the
    // press offset to no shift at all.
    --glyphX;
    --glyphY;
  }
  // 2. and 3.
  const QColor colour = ButtonColor();
  canvas.setBrush(colour);
  QFont font = font_;
  if (!showing_) {
    // Hidden: only the face colour is painted, with no frame, glyph or caption.
    canvas.fillRect(rect(), colour);
    return;
  }
  // 4. The background.
  switch (highlightStyle_) {
  case dvhEllipse:
    // The corners outside the rounded frame are not left to whatever was there.
    canvas.fillRect(rect(), colour);
    // Not hovered: all three outlines are in the face colour, so no frame shows.
    if (!mouseInside_) {
      canvas.setPen(colour);
      RoundRect(canvas, 0, 0, w - 1, h - 1, r);
      RoundRect(canvas, 1, 1, w, h, r);
      RoundRect(canvas, 2, 2, w - 1, h - 1, r);
    } else if (pressed_) {
      canvas.setPen(colour);
      RoundRect(canvas, 0, 0, w - 1, h - 1, r);
      canvas.setPen(borderColor_);
      RoundRect(canvas, 1, 1, w, h, r);
      canvas.setPen(colour);
      RoundRect(canvas, 2, 2, w - 1, h - 1, r);
    } else {
      // Hovered and not pressed: the shadow goes down and right, the border at the outer top-left,
      // and a face-coloured line inside it.
      canvas.setPen(shadowColor_);
      RoundRect(canvas, 1, 1, w, h, r);
      canvas.setPen(borderColor_);
      RoundRect(canvas, 0, 0, w - 1, h - 1, r);
      canvas.setPen(colour);
      RoundRect(canvas, 1, 1, w - 2, h - 2, r);
    }
    break;
  case dvhUnderline:
    canvas.fillRect(rect(), colour);
    if (mouseInside_)
      font.setUnderline(true);
    break;
  case dvhNone:
    canvas.fillRect(rect(), colour);
    break;
  }
  // 5. The glyph.
  const QImage *glyph = nullptr;
  if (!enabled_)
    glyph = bitmapDisabled_.isNull() ? &generatedDisabledGlyph_ : &bitmapDisabled_;
  else if (mouseInside_ || bitmapOff_.isNull())
    glyph = &bitmapOn_;
  else
    glyph = &bitmapOff_;
  // Each glyph's own top-left pixel is its transparent colour.
  DrawTransparentBitmap(canvas, *glyph, glyphX, glyphY, TopLeft(*glyph));
  // 6. The caption, on a transparent background.
  canvas.setFont(font);
  canvas.setBrush(Qt::NoBrush);
  canvas.setPen(enabled_ ? fontColor_ : palette().color(QPalette::Disabled, QPalette::Text));
  // The caption sits one pixel down and right except while hovered and not pressed, moving with
  // the glyph's hover lift.
  const int d = mouseInside_ && !pressed_ ? 0 : 1;
  // Half the corner size is kept free at the right. For example, width 100, CaptionX 25 and corner
  // 20 give 100 - 10 - 25 = 65.
  const QRect captionRect(d + captionX_, d, w - r / 2 - captionX_, h);
  const QFontMetrics metrics(font);
  // Centres a single line: for example, h 25 and a line height of 13 give textY = d + 6.
  const int textY = d + (h - metrics.height()) / 2;
  // A disabled caption is always drawn on one line, even when it is too wide. An enabled one is
  // word-wrapped only when it does not fit.
  if (!enabled_)
    DrawDisabledCaption(canvas, d + captionX_, textY);
  else if (metrics.horizontalAdvance(caption_) > captionRect.width())
    DrawTheText(canvas, captionRect, caption_);
  else
    canvas.drawText(d + captionX_, textY + metrics.ascent(), caption_);
}

void TDovinButton::enterEvent(QEnterEvent *) {
  if (!enabled_)
    return;
  mouseInside_ = true;
  // Re-entering while still pressed restores the one-pixel press shift.
  pressOffset_ = pressed_ ? 1 : 0;
  update();
  if (OnMouseEnter)
    OnMouseEnter();
}

void TDovinButton::leaveEvent(QEvent *) {
  if (!enabled_)
    return;
  mouseInside_ = false;
  // The shift goes, but pressed_ stays true until the release.
  pressOffset_ = 0;
  update();
  if (OnMouseLeave)
    OnMouseLeave();
}

void TDovinButton::mouseMoveEvent(QMouseEvent *event) {
  // SetEnabled clears mouseInside_, so a pointer already inside an enabled button is picked up on
  // its next move. Moves reach OnMouseMove even while the button is disabled.
  if (enabled_ && !mouseInside_ && rect().contains(event->position().toPoint())) {
    mouseInside_ = true;
    update();
  }
  if (OnMouseMove)
    OnMouseMove(event);
}

void TDovinButton::mousePressEvent(QMouseEvent *event) {
  if (!enabled_)
    return;
  // Only the left, right and middle buttons are handled.
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton &&
      event->button() != Qt::MiddleButton)
    return;
  mouseInside_ = true;
  pressed_ = true;
  pressOffset_ = 1;
  // Only a left press can become a click. Right and middle presses still show pressed and reach
  // OnMouseDown.
  leftDown_ = event->button() == Qt::LeftButton;
  update();
  if (OnMouseDown)
    OnMouseDown(event);
}

void TDovinButton::mouseReleaseEvent(QMouseEvent *event) {
  if (!enabled_)
    return;
  pressed_ = false;
  pressOffset_ = 0;
  update();
  if (OnMouseUp)
    OnMouseUp(event);
  // A click needs a left press and a left release inside the widget; dragging out before releasing
  // gives no click.
  const bool click = leftDown_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  leftDown_ = false;
  // The handler may disable or hide the button; it runs last.
  if (click && enabled_ && OnClick)
    OnClick();
}

void TDovinButton::mouseDoubleClickEvent(QMouseEvent *event) {
  // The second press of a double click: down again, but its release is no click.
  mousePressEvent(event);
  // Because this is cleared, the second release makes no click. A double click therefore gives one
  // OnClick, from the first release, then OnDblClick.
  leftDown_ = false;
  if (enabled_ && OnDblClick)
    OnDblClick();
}

} // namespace coverdesign
