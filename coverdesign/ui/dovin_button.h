// A light button that paints itself: a caption, an optional glyph with a
// transparent colour, and a hover effect (a rounded frame, an underlined
// caption, or none). Pressed it shifts glyph and caption; disabled it shows a
// grey glyph and an embossed caption. The assistant pop-up is made of these.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QPainter;

namespace coverdesign {

enum THighlightStyle { dvhEllipse = 0, dvhUnderline = 1, dvhNone = 2 };

// Copies the pixels of bitmap that differ from transparent onto the canvas
// with the bitmap's top-left corner at (x, y); nothing for an empty bitmap.
void DrawTransparentBitmap(QPainter &canvas, const QImage &bitmap, int x, int y,
                           const QColor &transparent);

class TDovinButton : public QWidget {
  Q_OBJECT
public:
  explicit TDovinButton(QWidget *parent = nullptr);

  const QImage &BitmapOn() const { return bitmapOn_; }
  void SetBitmapOn(const QImage &value);
  const QImage &BitmapOff() const { return bitmapOff_; }
  void SetBitmapOff(const QImage &value);
  const QImage &BitmapDisabled() const { return bitmapDisabled_; }
  void SetBitmapDisabled(const QImage &value);
  const QImage &GeneratedDisabledGlyph() const { return generatedDisabledGlyph_; }
  THighlightStyle HighlightStyle() const { return highlightStyle_; }
  void SetHighlightStyle(THighlightStyle value);
  int CaptionX() const { return captionX_; }
  void SetCaptionX(int value);
  QColor BorderColor() const { return borderColor_; }
  void SetBorderColor(const QColor &value);
  QColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(const QColor &value);
  int GlyphPosition() const { return glyphPosition_; }
  void SetGlyphPosition(int value);
  int Space() const { return space_; }
  void SetSpace(int value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString &value);
  // The button's own enabled state; the widget itself stays enabled so that
  // mouse moves still reach OnMouseMove.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  QFont Font() const { return font_; }
  void SetFont(const QFont &value);
  QColor FontColor() const { return fontColor_; }
  void SetFontColor(const QColor &value);
  int RoundedCornerSize() const { return roundedCornerSize_; }
  void SetRoundedCornerSize(int value);
  bool Showing() const { return showing_; }
  void SetShowing(bool value);

  bool MouseInside() const { return mouseInside_; }
  bool Pressed() const { return pressed_; }
  std::uint16_t PressOffset() const { return pressOffset_; }

  int Tag = 0; // free for the owner (the assistant keeps the topic index here)

  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  std::function<void(QMouseEvent *)> OnMouseDown;
  std::function<void(QMouseEvent *)> OnMouseMove;
  std::function<void(QMouseEvent *)> OnMouseUp;

  // Word-wrapped text, centred vertically in rect.
  void DrawTheText(QPainter &canvas, QRect rect, const QString &text);
  // The caption embossed: highlight one pixel down-right, shadow on top.
  void DrawDisabledCaption(QPainter &canvas, int x, int y);
  // target := source with every pixel but those of the top-left pixel's
  // colour turned white, highlight, shadow or black by its red + green + blue.
  void MakeDisabledGlyph(QImage &target, const QImage &source) const;
  // BitmapOn or BitmapOff changed: a new grey glyph when none is given.
  void GlyphChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  QColor ButtonColor() const;

  QImage bitmapOn_;
  QImage bitmapDisabled_;
  QImage bitmapOff_;
  QImage generatedDisabledGlyph_;
  THighlightStyle highlightStyle_ = dvhEllipse;
  int captionX_ = 25;                 // left edge of the caption
  QColor borderColor_ = Qt::black;    // frame of dvhEllipse
  QColor shadowColor_{128, 128, 128}; // shadow of dvhEllipse
  int glyphPosition_ = 10;            // left edge of the glyph
  int space_ = 10;                    // kept, not used in drawing
  QString caption_ = "Dovin Button";
  bool enabled_ = true;
  QFont font_;
  QColor fontColor_ = Qt::black;
  int roundedCornerSize_ = 20; // corner width and height of the frame
  bool mouseInside_ = false;
  bool pressed_ = false;
  std::uint16_t pressOffset_ = 0; // 1 while pressed
  bool showing_ = true;           // false: only the background is painted
  bool leftDown_ = false;         // a left press that may become a click
};

} // namespace coverdesign
