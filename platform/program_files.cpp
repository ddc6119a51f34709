// The program folder's settings file, template and fax folders, and unique
// fax file names in them.
#include "platform/program_files.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/resources.h"

#include <sys/stat.h>

namespace platform {

std::string GetCoversDir() { return GetAppDir() + "Covers/"; }

std::string GetSendDir() { return GetAppDir() + "SEND/"; }

std::string GetIniFileName() { return GetAppDir() + SettingsFileName; }

void CreateCoversDir() {
  const std::string covers = GetCoversDir();
  struct stat st {};
  if (lstat(covers.substr(0, covers.size() - 1).c_str(), &st) == 0)
    return; // the user's templates: never touched
  ForceFolder(covers);
  for (const char *name : DefaultTemplateFiles)
    if (auto bytes = FindResource(std::string("covers/") + name))
      WriteFileAtomic(
          covers + name,
          std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()),
          kUmaskMode);
}

std::string UniqueSendFileName(const std::string &prefix) {
  ForceFolder(GetSendDir());
  return CreateUniqueFile(GetSendDir(), prefix, ".QFF");
}

std::string UniqueAppFileName(const std::string &prefix) {
  return CreateUniqueFile(GetAppDir(), prefix, ".QFF");
}

} // namespace platform
