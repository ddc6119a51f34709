// The port folder and the device path of COM port n.
#include "serial/port_resolver.h"

#include <exception>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace serial {

std::string PortFolder() {
  try {
    return platform::GetPortDir();
  } catch (const std::exception &) {
    // No Windows folder to be had: only the system's own ports remain.
    return {};
  }
}

std::string ResolvePortPath(int comNumber) {
  if (comNumber < 1)
    return {};
  std::string name = "COM" + std::to_string(comNumber);
  std::string folder = PortFolder();
  if (!folder.empty()) {
    if (auto found = platform::FindFileNoCase(folder, name))
      return *found;
    // A folder that is a file: let the open report a bad path.
    struct stat st;
    if (stat(folder.substr(0, folder.size() - 1).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return folder + name;
  }
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

} // namespace serial
