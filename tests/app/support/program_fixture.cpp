// The empty program folder and fresh settings the program's tests start from.
#include "tests/app/support/program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings.h"
#include "platform/folders.h"
#include "platform/message_service.h"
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

void FailOnUnscripted(platform::TScriptedMessageService &messages) {
  messages.OnUnscripted = [](const platform::TMessageRecord &r) {
    ADD_FAILURE() << "unscripted question: " << r.Text;
    return platform::IDNO;
  };
}

} // namespace qvtest
