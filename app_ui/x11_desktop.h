// What the X server tells of the desktop, read from the server alone so that no
// other program's window can hold the caller up.
#pragma once

#include <optional>
#include <vector>

#include "app/config_report.h"

namespace app {

// Nothing when the program does not run on X11 or the server cannot be reached.
std::optional<std::vector<TTopWindow>> X11TopWindows();
std::optional<bool> X11ScreenSaverActive();

} // namespace app
