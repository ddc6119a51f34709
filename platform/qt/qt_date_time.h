// The user's locale formats for the date/time service.
#pragma once

#include <QString>

#include "platform/date_time.h"

namespace platform {

// A Qt date/time format ("dd.MM.yyyy", "h:mm:ss AP") as a strftime format.
// Day and month names and the am/pm marker keep their meaning; quoted text is
// kept literally.
std::string QtFormatToStrftime(const QString &qtFormat);

// Installs the system locale's short date, long date, long time and short time formats.
void InstallLocaleDateTimeFormats();

} // namespace platform
