// Finding, reading and writing the location file QVPD.INI.
#include "platform/location_file.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace platform {

// The Windows folder from GetWindowsDir is searched for QVPD.INI without regard to case, so the
// path returned keeps the case the file really has.
std::string LocationFilePath() { return ResolveFileNoCase(GetWindowsDir(), kLocationFileName); }

bool LocationFileExists() {
  struct stat st {};
  // stat follows the path to what it names, and S_ISREG rejects a directory, so a folder called
  // QVPD.INI counts as absent.
  return stat(LocationFilePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TLocation ReadLocationFile() {
  TMemIniFile ini(LocationFilePath());
  return {ini.ReadString(kLocationSection, kOutPathKey, ""),
          ini.ReadString(kLocationSection, kExecutableKey, "")};
}

void WriteLocationFile(const TLocation &location) {
  TMemIniFile ini(LocationFilePath());
  ini.WriteString(kLocationSection, kOutPathKey, location.OutPath);
  ini.WriteString(kLocationSection, kExecutableKey, location.Executable);
  // Both keys go to disk in one write here.
  ini.UpdateFile();
}

} // namespace platform
