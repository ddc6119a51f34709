#pragma once

#include <QString>

namespace app {

// The page of a help context from the embedded help pages (resources/help),
// empty when the context has none.
QString HelpPage(int context);

// Installs the Qt versions of the message, help, sound, URL and printer
// services for the whole process (called once by the program's main).
void InstallAppServices();

} // namespace app
