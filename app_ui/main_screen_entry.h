// The program's entry after the application object exists: main window,
// receive-mode notice and event loop.
#pragma once

#include <string>

namespace app {

// The fax program from its title to the end of its event loop: main window,
// hidden receive-mode notice, event loop. Runs on the application object with
// the services and the message bridge already in place; returns the loop's
// exit code.
int RunMainScreen();

// A start that cannot go on (an unusable program folder): text and its cause (the
// path and the system's reason) go to standard error and into an information box;
// RunMainScreen then returns 1 once the window has closed.
void ReportStartFailure(const std::string &text, const std::string &cause);

} // namespace app
