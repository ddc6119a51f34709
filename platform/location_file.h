// The shared location file QVPD.INI in the Windows folder: where the fax
// program keeps its outgoing faxes and where its executable lies. Written by
// qv (and the installer), read by the print-to-fax controller.
#pragma once

#include <string>

namespace platform {

inline constexpr const char *kLocationFileName = "QVPD.INI";
inline constexpr const char *kLocationSection = "Location";
inline constexpr const char *kOutPathKey = "QVOutPath";
inline constexpr const char *kExecutableKey = "QVExecutable";

struct TLocation {
  std::string OutPath;    // the outgoing folder, with a trailing '/'
  std::string Executable; // full path of the fax program
};

// Full path of the location file (its name looked up without regard to case).
// May throw GetWindowsDir's EInOutError.
std::string LocationFilePath();

// True when the location file exists as a file.
bool LocationFileExists();

// Both values, empty when missing.
TLocation ReadLocationFile();

// Writes QVOutPath, then QVExecutable, keeping whatever else the file holds.
// Throws EIniFileException "Unable to write to <path>" when it cannot.
void WriteLocationFile(const TLocation &location);

} // namespace platform
