#include "platform/center_form.h"

#include <algorithm>
#include <cctype>

namespace platform {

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

} // namespace platform
