// A framed, bevelled panel with a caption: the container most of the
// program's forms are laid out on.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

namespace platform {

enum TPanelBevel { bvNone, bvLowered, bvRaised };
enum TBorderStyle { bsNone, bsSingle };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A rectangle in the Windows manner: Right and Bottom lie just outside.
struct TBevelRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TBevelRect &) const = default;
};

// Draws Width rings of one-pixel lines, left and top in topColor, right and
// bottom in bottomColor, and leaves rect as the area inside them.
void DrawBevelFrame(QPainter &canvas, TBevelRect &rect, const QColor &topColor,
                    const QColor &bottomColor, int width);

// A captioned panel that paints itself: optional single black frame, outer
// bevel, a band in the panel colour, inner bevel, and one centred caption line.
class TGraphicPanel : public QWidget {
  Q_OBJECT
public:
  explicit TGraphicPanel(QWidget *parent = nullptr);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  bool Locked() const { return locked_; }
  void SetLocked(bool value) { locked_ = value; }
  QColor Color() const { return color_; }
  void SetColor(const QColor &value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString &value);

  // Called after every resize.
  std::function<void(TGraphicPanel &)> OnResize;

  // The rectangle the caption is drawn in, before the vertical centring.
  TBevelRect CaptionArea() const;

signals:
  void clicked();
  void doubleClicked();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  // Runs the frame steps on canvas (nullptr: only the geometry) and gives the inside.
  TBevelRect Frame(QPainter *canvas) const;

  TPanelBevel bevelInner_ = bvNone;
  TPanelBevel bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = bsNone;
  bool locked_ = false;
  TAlignment alignment_ = taCenter;
  QColor color_;
  QString caption_;
  bool pressed_ = false;
};

} // namespace platform
