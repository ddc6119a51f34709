// The empty program folder and fresh settings the program's tests start from.
#include "tests/app/support/program_fixture.h"

#include <filesystem>

#include "app/settings.h"
#include "platform/folders.h"
#include "tests/common/file_io.h"

namespace qvtest {

void ForgetSettings() {
  app::AppSettings = app::TAppSettings{};
  app::SettingsLoaded = false;
}

std::string FreshProgramFolder(const std::string &ini) {
  const std::string dir = platform::GetAppDir();
  for (const auto &e : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(e.path());
  if (!ini.empty())
    WriteFile(dir + "QV.INI", ini);
  ForgetSettings();
  return dir;
}

} // namespace qvtest
