// Reading and writing string values in REGISTRY.INI.
#include "platform/registry_store.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace platform {

// An empty windowsFolder falls back to GetWindowsDir(), so callers can leave the last argument at
// its default.
std::string RegistryFilePath(const std::string &windowsFolder) {
  std::string folder = windowsFolder.empty() ? GetWindowsDir() : windowsFolder;
  return ResolveFileNoCase(folder, kRegistryFileName);
}

std::optional<std::string> ReadRegistryString(const std::string &keyPath,
                                              const std::string &valueName,
                                              const std::string &windowsFolder) {
  // Each call loads its own TMemIniFile from the path, so no state is kept between reads.
  TMemIniFile ini(RegistryFilePath(windowsFolder));
  // A present but empty value reads as empty, a missing one as nothing.
  const std::string missing(1, '\x01');
  std::string value = ini.ReadString(keyPath, valueName, missing);
  // Getting the sentinel back means no entry exists under this key path and value name.
  if (value == missing)
    return std::nullopt;
  return value;
}

void WriteRegistryString(const std::string &keyPath, const std::string &valueName,
                         const std::string &value, const std::string &windowsFolder) {
  // The entry is changed in the in-memory copy first; UpdateFile then writes the whole store back,
  // so nothing reaches the disk before that call.
  TMemIniFile ini(RegistryFilePath(windowsFolder));
  ini.WriteString(keyPath, valueName, value);
  ini.UpdateFile();
}

} // namespace platform
