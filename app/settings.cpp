#include "app/settings.h"

namespace app {

TAppSettings AppSettings;
bool SettingsLoaded = false;

} // namespace app
