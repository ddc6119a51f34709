// Where a centred form's origin falls, and moving a rectangle back onto the
// screen area.
#include "platform/center_form.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// One axis of KeepRectOnScreen: low and high are the rectangle's edges.
void KeepOnAxis(int &low, int &high, int areaLow, int areaHigh) {
  // The size is capped at the area's size. The rectangle is pushed in from the high side first and
  // then from the low side. For example, edges 90..130 in 0..100 become 60..100.
  const int size = std::min(high - low, areaHigh - areaLow);
  high = low + size;
  if (high > areaHigh) {
    low = areaHigh - size;
    high = areaHigh;
  }
  if (low < areaLow) {
    // The low edge goes one past areaLow unless that would push the high edge beyond areaHigh. For
    // example, -10..30 in 0..100 becomes 1..41.
    low = std::min(areaLow + 1, areaHigh - size);
    high = low + size;
  }
}

} // namespace

TPoint CenterFormOrigin(const std::string &className, int formWidth, int formHeight,
                        int screenWidth, int screenHeight, bool mainMaximized,
                        const TRect &mainBounds) {
  std::string upper = className;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The class-name match ignores case. Integer division truncates, so a 300-wide form on a 1024
  // screen lands at 362.
  if (upper == "TMAINSCREEN" || mainMaximized)
    return {(screenWidth - formWidth) / 2, (screenHeight - formHeight) / 2};
  return {mainBounds.Left + (mainBounds.Width() - formWidth) / 2,
          mainBounds.Top + (mainBounds.Height() - formHeight) / 2};
}

TRect KeepRectOnScreen(TRect rect, const TRect &area) {
  KeepOnAxis(rect.Left, rect.Right, area.Left, area.Right);
  KeepOnAxis(rect.Top, rect.Bottom, area.Top, area.Bottom);
  return rect;
}

std::optional<TPoint> PlaceClearOf(const TRect &keep, int width, int height, const TRect &area) {
  constexpr int gap = 8;
  // The form is centred on keep along one axis, then clamped into the area. std::max is applied
  // last, so the area's low edge wins when the form is larger than the area.
  auto along = [](int low, int high, int size, int areaLow, int areaHigh) {
    const int centred = low + (high - low - size) / 2;
    return std::max(areaLow, std::min(centred, areaHigh - size));
  };
  const int x = along(keep.Left, keep.Right, width, area.Left, area.Right);
  const int y = along(keep.Top, keep.Bottom, height, area.Top, area.Bottom);
  // The candidates are tried below, above, right and left of keep, each 8 pixels away. The first
  // one wholly inside the area wins, and none fits when the form is larger than the area.
  const TPoint candidates[] = {{x, keep.Bottom + gap},
                               {x, keep.Top - gap - height},
                               {keep.Right + gap, y},
                               {keep.Left - gap - width, y}};
  for (const TPoint &p : candidates)
    if (width <= area.Width() && height <= area.Height() && p.X >= area.Left && p.Y >= area.Top &&
        p.X + width <= area.Right && p.Y + height <= area.Bottom)
      return p;
  return std::nullopt;
}

} // namespace platform
