#pragma once

#include <string>

namespace serial {

// Folder holding the COMn links: $QV_PORTDIR, else "ports/" in the Windows folder
// ($QV_WINDIR, else $XDG_CONFIG_HOME/QuorvaFAX/, else ~/.config/QuorvaFAX/).
// Always ends with '/'.
std::string PortFolder();

// Device path of COM port n (n >= 1): the entry of PortFolder() named COMn in any
// letter case when there is one, else /dev/ttyS{n-1}. Empty for n < 1.
std::string ResolvePortPath(int comNumber);

} // namespace serial
