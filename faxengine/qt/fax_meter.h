// The page progress bar of the fax status window: a row of blocks inside a
// bevel, drawn without a window of its own.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>

namespace faxengine {

enum TBevelStyle { bsLowered, bsRaised, bsNone };

// A colour that is either fixed or a palette role looked up when painting, so
// the bar follows the desktop's colours.
class TMeterColor {
public:
  TMeterColor(QPalette::ColorRole role) : role_(role) {} // NOLINT: a role is a colour
  TMeterColor(const QColor &color) : color_(color) {}    // NOLINT: so is a fixed colour
  QColor Resolve(const QPalette &palette) const { return isRole() ? palette.color(role_) : color_; }
  bool operator==(const TMeterColor &other) const {
    return isRole() == other.isRole() && (isRole() ? role_ == other.role_ : color_ == other.color_);
  }

private:
  bool isRole() const { return !color_.isValid(); }
  QPalette::ColorRole role_ = QPalette::NoRole;
  QColor color_;
};

class TQfxMeter : public QWidget {
  Q_OBJECT
public:
  using TNotifyEvent = std::function<void(TQfxMeter &Sender)>;
  enum TDragMode { dmManual, dmAutomatic };

  explicit TQfxMeter(QWidget *parent = nullptr);

  // Moves and sizes the meter and recalculates the bar at once, also while it
  // is hidden (Qt holds back a hidden widget's resize event until it shows).
  void SetBounds(int Left, int Top, int Width, int Height);

  // Writing a colour or the bevel style with a new value repaints.
  TMeterColor BarColor() const { return barColor_; }
  void SetBarColor(const TMeterColor &Value);
  TMeterColor BevelColor1() const { return bevelColor1_; }
  void SetBevelColor1(const TMeterColor &Value);
  TMeterColor BevelColor2() const { return bevelColor2_; }
  void SetBevelColor2(const TMeterColor &Value);
  TBevelStyle BevelStyle() const { return bevelStyle_; }
  void SetBevelStyle(TBevelStyle Value);
  // Plain fields: writing them neither recalculates nor repaints.
  int32_t Max() const { return max_; }
  void SetMax(int32_t Value) { max_ = Value; }
  int32_t Min() const { return min_; }
  void SetMin(int32_t Value) { min_ = Value; }
  // A new position recalculates the bar; it repaints only when the bar changed.
  int32_t Position() const { return position_; }
  void SetPosition(int32_t Value);
  // Width of a block cell in pixels; a new value recalculates and repaints.
  int32_t Step() const { return step_; }
  void SetStep(int32_t Value);
  int32_t Blocks() const { return blocks_; }
  bool Partial() const { return partial_; }
  int32_t PartialWidth() const { return partialWidth_; }
  // Told, with the meter as Sender, whenever the drawn bar changes.
  const TNotifyEvent &OnPosChange() const { return onPosChange_; }
  void SetOnPosChange(TNotifyEvent Value) { onPosChange_ = std::move(Value); }

  // Stored only: nothing drags the meter or asks it for hints.
  TDragMode DragMode = dmManual;
  int DragCursor = 0;
  bool ParentShowHint = true;
  bool ShowHint = false;

protected:
  virtual void DoPosChange();
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void Recalculate(bool forceRepaint);

  TMeterColor barColor_ = QPalette::Highlight;
  TMeterColor bevelColor1_ = QPalette::Light;
  TMeterColor bevelColor2_ = QPalette::Dark;
  TBevelStyle bevelStyle_ = bsLowered;
  int32_t max_ = 100;
  int32_t min_ = 0;
  int32_t position_ = 0;
  int32_t blocks_ = 0;
  int32_t step_ = 8;
  bool partial_ = false;
  int32_t partialWidth_ = 0;
  TNotifyEvent onPosChange_;
};

} // namespace faxengine
