// QPainter with Windows GDI's drawing rules, for cover pages and the designer:
// right and bottom edges excluded, a corner ellipse w x h has radii w/2 and
// h/2, a pen of width 0 draws 1 pixel, a line leaves out its end point, text
// stands on the baseline y + ascent. Antialiasing is off.
#pragma once

#include "coverdesign/cover_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <optional>

namespace coverdesign {

// A cover font as a QFont: pixel size, never point size, so drawing does not
// depend on the device's resolution.
QFont CoverQFont(const QString &family, int pixelSize, bool bold, bool italic, bool underline);

class TGdiPainter {
public:
  // painter must be active on its device; the brush starts solid white.
  explicit TGdiPainter(QPainter &painter);

  void SetFont(const QString &family, int pixelSize, bool bold, bool italic, bool underline);
  int TextWidth(const QString &text);
  int TextHeight();
  void TextOut(int x, int y, const QString &text);
  void DrawWrappedText(const QRect &rect, const QString &text);

  void SetPen(int width);
  void SetBrush(TCanvasBrush brush);
  void Rectangle(int left, int top, int right, int bottom);
  void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
  void Ellipse(int left, int top, int right, int bottom);
  void Line(int x0, int y0, int x1, int y1);

private:
  const QFontMetrics &Metrics();
  void ApplyPen();
  // The shape outline of a GDI box as QPainter draws it; false when empty.
  static bool OutlineBox(int left, int top, int right, int bottom, QRect &box);

  QPainter &painter_;
  // The text as drawn in font_ (symbol codes become their stand-ins).
  QString Shown(const QString &text) const;

  QString family_;             // as asked, before symbol resolution
  bool symbolStandIn_ = false; // family_ is a missing symbol font
  QFont font_;                 // the font text is drawn in
  std::optional<QFontMetrics> metrics_;
  int penWidth_ = 1;
};

} // namespace coverdesign
