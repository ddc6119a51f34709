// The meter's colours, bevel and position, and the painting of its blocks.
#include "faxengine/qt/fax_meter.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

namespace faxengine {

TQfxMeter::TQfxMeter(QWidget *parent) : QWidget(parent) {
  setObjectName("QfxMeter");
  resize(150, 16);
}

void TQfxMeter::SetBounds(int Left, int Top, int Width, int Height) {
  setGeometry(Left, Top, Width, Height);
  Recalculate(true);
}

void TQfxMeter::SetBarColor(const TMeterColor &Value) {
  if (Value == barColor_)
    return;
  barColor_ = Value;
  update();
}

void TQfxMeter::SetBevelColor1(const TMeterColor &Value) {
  if (Value == bevelColor1_)
    return;
  bevelColor1_ = Value;
  update();
}

void TQfxMeter::SetBevelColor2(const TMeterColor &Value) {
  if (Value == bevelColor2_)
    return;
  bevelColor2_ = Value;
  update();
}

void TQfxMeter::SetBevelStyle(TBevelStyle Value) {
  if (Value == bevelStyle_)
    return;
  bevelStyle_ = Value;
  update();
}

void TQfxMeter::SetPosition(int32_t Value) {
  if (Value == position_)
    return;
  position_ = Value;
  Recalculate(false);
}

void TQfxMeter::SetStep(int32_t Value) {
  if (Value == step_)
    return;
  step_ = Value;
  Recalculate(true);
}

void TQfxMeter::DoPosChange() {
  if (onPosChange_)
    onPosChange_(*this);
}

// Works out how many whole block cells the position fills, and whether a cut-off cell is left.
// Example: width 406, step 10, range 0..100, position 50. (406-3)/10 = 40, then 40*50/100 = 20,
// plus 1 gives 21 blocks. 210 pixels fit inside the 402 left within the bevel, so there is no
// partial cell.
void TQfxMeter::Recalculate(bool forceRepaint) {
  const int32_t oldBlocks = blocks_;
  const bool oldPartial = partial_;
  const int64_t w = width();
  // An empty range or a cell of no width has no sensible bar: none is drawn.
  if (step_ <= 0 || max_ == min_) {
    blocks_ = 0;
    partial_ = false;
  } else {
    int64_t blocks = 0;
    if (position_ > min_)
      blocks = (w - 3) / step_ * (int64_t(position_) - min_) / (int64_t(max_) - min_) + 1;
    // At position 100 the example gives 41 blocks, and 410 > 402. The count drops to 402/10 = 40,
    // and the 2 pixels left over become the partial cell.
    if (blocks * step_ > w - 4) {
      blocks = (w - 4) / step_;
      partialWidth_ = int32_t((w - 4) % step_);
      // A meter too narrow for its bevel has nothing to fill.
      partial_ = partialWidth_ > 0;
    } else {
      partial_ = false;
    }
    // A range running backwards gives no blocks rather than a negative count.
    blocks_ = int32_t(std::max<int64_t>(blocks, 0));
  }
  // Only a change in the drawn bar repaints and notifies. A forced recalculation after a geometry
  // or step change still repaints, but does not notify.
  if (blocks_ != oldBlocks || partial_ != oldPartial) {
    update();
    DoPosChange();
  } else if (forceRepaint) {
    update();
  }
}

void TQfxMeter::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  Recalculate(true);
}

void TQfxMeter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  const int right = width() - 1;
  const int bottom = height() - 1;
  if (bevelStyle_ != bsNone) {
    // Lowered swaps the two colours, so BevelColor2 (Dark by default) runs along the top and left
    // edges.
    const QColor topLeft = (bevelStyle_ == bsLowered ? bevelColor2_ : bevelColor1_).Resolve(pal);
    const QColor bottomRight =
        (bevelStyle_ == bsLowered ? bevelColor1_ : bevelColor2_).Resolve(pal);
    p.setPen(QPen(topLeft, 1));
    const QPoint tl[] = {{0, bottom}, {0, 0}, {right, 0}};
    p.drawPolyline(tl, 3);
    p.setPen(QPen(bottomRight, 1));
    const QPoint br[] = {{right, 0}, {right, bottom}, {0, bottom}};
    p.drawPolyline(br, 3);
  }
  const QColor bar = barColor_.Resolve(pal);
  // The bar sits 2 pixels inside each edge. A meter 4 pixels high or less shows only its bevel.
  const int barHeight = height() - 4;
  if (barHeight <= 0)
    return;
  for (int i = 1; i <= blocks_; ++i) {
    const int left = (i - 1) * step_ + 2;
    // Each cell is step_ pixels wide but filled only step_-2, so a 2-pixel gap separates the
    // blocks.
    p.fillRect(QRect(left, 2, step_ - 2, barHeight), bar);
  }
  // The partial cell starts right after the last full cell and is filled without a gap.
  if (partial_)
    p.fillRect(QRect(blocks_ * step_ + 2, 2, partialWidth_, barHeight), bar);
}

} // namespace faxengine
