// The registry of this system: REGISTRY.INI in the Windows folder, one
// section per key path ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), one entry per
// string value. Written atomically with mode 0600.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr const char *kRegistryFileName = "REGISTRY.INI";

// Full path of the store in windowsFolder (empty: GetWindowsDir()).
std::string RegistryFilePath(const std::string &windowsFolder = {});

// The string value, or nothing when the key or value is missing.
std::optional<std::string> ReadRegistryString(const std::string &keyPath,
                                              const std::string &valueName,
                                              const std::string &windowsFolder = {});

// Creates the key when missing and writes the value. Throws
// EIniFileException "Unable to write to <path>" when the store cannot be written.
void WriteRegistryString(const std::string &keyPath, const std::string &valueName,
                         const std::string &value, const std::string &windowsFolder = {});

} // namespace platform
