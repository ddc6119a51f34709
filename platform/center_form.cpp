// Where a centred form's origin falls, and moving a rectangle back onto the
// screen area.
#include "platform/center_form.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// One axis of KeepRectOnScreen: low and high are the rectangle's edges.
void KeepOnAxis(int &low, int &high, int areaLow, int areaHigh) {
  const int size = std::min(high - low, areaHigh - areaLow);
  high = low + size;
  if (high > areaHigh) {
    low = areaHigh - size;
    high = areaHigh;
  }
  if (low < areaLow) {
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

} // namespace platform
