// The GDI-rule painter's fonts, text, pens, brushes and shapes on QPainter.
#include "coverdesign/qt/gdi_painter.h"

#include "coverdesign/qt/symbol_font.h"

#include <QPainterPath>
#include <algorithm>
#include <cstdlib>

namespace coverdesign {

// The pixel size is clamped to at least 1. The NoAntialias strategy renders glyphs in two levels,
// as on a fax page.
QFont CoverQFont(const QString &family, int pixelSize, bool bold, bool italic, bool underline) {
  QFont font(family);
  font.setPixelSize(std::max(pixelSize, 1));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

TGdiPainter::TGdiPainter(QPainter &painter) : painter_(painter) {
  // Antialiasing is turned off, and the transparent background keeps text from painting a box
  // behind it. A white brush and a 1-pixel black pen are set up front.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  painter_.setBackgroundMode(Qt::TransparentMode);
  SetBrush(cbSolidWhite);
  ApplyPen();
}

void TGdiPainter::SetFont(const QString &family, int pixelSize, bool bold, bool italic,
                          bool underline) {
  TResolvedText resolved = ResolveSymbolText(family, QString());
  symbolStandIn_ = resolved.Family != family;
  family_ = family;
  QFont font = CoverQFont(resolved.Family, pixelSize, bold, italic, underline);
  if (font != font_ || !metrics_) {
    font_ = font;
    metrics_.reset();
  }
}

QString TGdiPainter::Shown(const QString &text) const {
  return symbolStandIn_ ? ResolveSymbolText(family_, text).Text : text;
}

const QFontMetrics &TGdiPainter::Metrics() {
  // Metrics are built lazily, for the painter's own device.
  if (!metrics_)
    metrics_.emplace(font_, painter_.device());
  return *metrics_;
}

int TGdiPainter::TextWidth(const QString &text) { return Metrics().horizontalAdvance(Shown(text)); }

int TGdiPainter::TextHeight() { return Metrics().height(); }

void TGdiPainter::TextOut(int x, int y, const QString &text) {
  painter_.setFont(font_);
  painter_.setPen(QPen(Qt::black));
  // y is the top of the text; adding the ascent gives the baseline. The pen is black for the text,
  // then restored to the shape pen.
  painter_.drawText(QPoint(x, y + Metrics().ascent()), Shown(text));
  ApplyPen();
}

void TGdiPainter::DrawWrappedText(const QRect &rect, const QString &text) {
  if (rect.width() <= 0 || rect.height() <= 0)
    return;
  QString shown = Shown(text);
  // CR LF pairs and lone CRs become LF, so Qt breaks lines at them.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  painter_.save();
  painter_.setClipRect(rect, Qt::IntersectClip);
  painter_.setFont(font_);
  painter_.setPen(QPen(Qt::black));
  // No mnemonic flag, so "&" is drawn as itself.
  painter_.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
  painter_.restore();
}

void TGdiPainter::SetPen(int width) {
  // A width of 0 or less draws 1 pixel.
  penWidth_ = std::max(width, 1);
  ApplyPen();
}

void TGdiPainter::ApplyPen() {
  QPen pen(Qt::black);
  pen.setWidth(penWidth_);
  pen.setJoinStyle(Qt::MiterJoin);
  // Pens wider than 1 pixel get round caps; 1-pixel pens get square caps.
  pen.setCapStyle(penWidth_ > 1 ? Qt::RoundCap : Qt::SquareCap);
  painter_.setPen(pen);
}

void TGdiPainter::SetBrush(TCanvasBrush brush) {
  switch (brush) {
  case cbClear:
    painter_.setBrush(Qt::NoBrush);
    break;
  case cbSolidWhite:
    painter_.setBrush(QBrush(Qt::white));
    break;
  case cbSolidBlack:
    painter_.setBrush(QBrush(Qt::black));
    break;
  }
}

bool TGdiPainter::OutlineBox(int left, int top, int right, int bottom, QRect &box) {
  // Box example: left = 10, right = 20 gives a QRect of width 9, whose outline covers columns 10
  // to 19. A box with a side shorter than 1 is empty.
  if (left > right)
    std::swap(left, right);
  if (top > bottom)
    std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1)
    return false;
  // A one-pixel outline of QRect(x, y, w, h) covers w + 1 columns; GDI's box
  // leaves out its right and bottom edges.
  box = QRect(left, top, right - left - 1, bottom - top - 1);
  return true;
}

void TGdiPainter::Rectangle(int left, int top, int right, int bottom) {
  QRect box;
  if (OutlineBox(left, top, right, bottom, box))
    painter_.drawRect(box);
}

void TGdiPainter::RoundRect(int left, int top, int right, int bottom, int cornerWidth,
                            int cornerHeight) {
  QRect box;
  if (!OutlineBox(left, top, right, bottom, box))
    return;
  // Corner sizes are diameters, so they are halved; a zero corner gives a plain rectangle.
  qreal rx = std::abs(cornerWidth) / 2.0, ry = std::abs(cornerHeight) / 2.0;
  if (rx <= 0 || ry <= 0)
    painter_.drawRect(box);
  else
    painter_.drawRoundedRect(box, rx, ry, Qt::AbsoluteSize);
}

void TGdiPainter::Ellipse(int left, int top, int right, int bottom) {
  QRect box;
  if (OutlineBox(left, top, right, bottom, box))
    painter_.drawEllipse(box);
}

void TGdiPainter::Line(int x0, int y0, int x1, int y1) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0)
    return;
  // One step short of the end point, along the line.
  const int ex = x0 + int(std::lround(double(dx) * (steps - 1) / steps));
  const int ey = y0 + int(std::lround(double(dy) * (steps - 1) / steps));
  if (penWidth_ <= 1)
    painter_.drawLine(QPoint(x0, y0), QPoint(ex, ey));
  else
    painter_.drawLine(QPointF(x0, y0), QPointF(ex, ey));
}

} // namespace coverdesign
