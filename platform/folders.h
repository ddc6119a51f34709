// The program's folders (program, Windows and port-link folders) from the
// environment, created when missing.
#pragma once

#include <string>

namespace platform {

// The program's folders, each with a trailing '/'. The environment is read on
// every call (nothing is cached), so tests and child processes can move them.
// A variable that is unset or empty counts as absent.

// Program folder: $QV_APPDIR, else $XDG_DATA_HOME/QuorvaFAX/, else
// ~/.local/share/QuorvaFAX/. Created (with missing parents) mode 0700 when
// missing. Throws EInOutError "Unable to create folder <path>" on failure.
std::string GetAppDir();

// Windows folder (shared location file, registry store): $QV_WINDIR, else
// $XDG_CONFIG_HOME/QuorvaFAX/, else ~/.config/QuorvaFAX/. Created like GetAppDir.
std::string GetWindowsDir();

// Folder of the COMn port links: $QV_PORTDIR, else ports/ in the Windows
// folder. Not created: it only ever holds links the user makes.
std::string GetPortDir();

// Creates path and its missing parents (each mode 0700). An existing folder is
// left as it is. Throws EInOutError "Unable to create folder <path>".
void ForceFolder(const std::string &path);

} // namespace platform
