#pragma once

namespace app {

// The fax program from its title to the end of its event loop: main window,
// hidden receive-mode notice, event loop. Runs on the application object with
// the services and the message bridge already in place; returns the loop's
// exit code.
int RunMainScreen();

} // namespace app
