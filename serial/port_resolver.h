// Finding the device of COM port n: a COMn link in the port folder, else
// /dev/ttyS{n-1}.
#pragma once

#include <string>

namespace serial {

// Folder holding the COMn links (platform::GetPortDir), with a trailing /;
// empty when no Windows folder can be had.
std::string PortFolder();

// Device path of COM port n (n >= 1): the entry of PortFolder() named COMn in any
// letter case when there is one, else /dev/ttyS{n-1}. Empty for n < 1.
std::string ResolvePortPath(int comNumber);

} // namespace serial
