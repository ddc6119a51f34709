// The next output fax name, the location file's paths, the job file, and the
// free-space refusal for the outgoing folder.
#include "ntctl/controller.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "app/print_to_fax_job.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "printlink/fax_queue.h"

namespace ntctl {
namespace {

const char *const kPleaseRecreate = "Please run QuorvaFAX to recreate this file.";

bool IsFile(const std::string &path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The outgoing folder of the controller's own program folder.
std::string OwnSendFolder() { return platform::GetAppDir() + "SEND"; }

} // namespace

std::string ReadOutPath() {
  std::string path = platform::ReadLocationFile().OutPath;
  if (!path.empty() && path.back() == '/')
    path.pop_back();
  return path;
}

std::string ReadExecutablePath() { return platform::ReadLocationFile().Executable; }

std::string NextOutputFaxName(const std::string &folder) {
  try {
    platform::ForceFolder(folder);
  } catch (const std::exception &) {
    // CreateUniqueFile below reports the folder.
  }
  try {
    return platform::CreateUniqueFile(folder, "FAX", ".QFF");
  } catch (const std::exception &e) {
    platform::InfoBox(e.what());
    return {};
  }
}

std::string GetOutputFileName() {
  std::string folder;
  try {
    if (platform::LocationFileExists()) {
      folder = ReadOutPath();
      if (folder.empty())
        platform::InfoBox(std::string("QuorvaFAX initialization file error (QVPD.INI).\r"
                                      "Missing entry for fax file output.\r\r") +
                          kPleaseRecreate);
      std::string exe = ReadExecutablePath();
      if (!IsFile(exe))
        platform::InfoBox("QuorvaFAX initialization file error (QVPD.INI).\r"
                          "Missing or bad entry for QV.EXE path.\r(" +
                          exe + ")\r" + kPleaseRecreate);
    } else {
      platform::InfoBox("Missing QuorvaFAX initialization file\r\r" + platform::GetWindowsDir() +
                        platform::kLocationFileName +
                        "\r\rPlease run QuorvaFAX to create or recreate this file.");
    }
    // qv never imports from a folder it does not own: no location, our own folder.
    if (folder.empty())
      folder = OwnSendFolder();
  } catch (const std::exception &e) {
    platform::InfoBox(e.what());
    return {};
  }
  return NextOutputFaxName(folder);
}

bool WriteJobFile(const std::string &fileName, const std::string &phone,
                  const std::string &recipient, const std::string &subject,
                  const std::string &writeAs) {
  try {
    app::WritePrintToFaxJob(writeAs.empty() ? fileName : writeAs, {phone, recipient, subject});
    return true;
  } catch (const std::exception &) {
    platform::InfoBox("Unable to write to " + fileName);
    return false;
  }
}

std::string OutgoingSpaceRefusal(long long size) {
  std::string folder;
  try {
    if (platform::LocationFileExists())
      folder = ReadOutPath();
  } catch (const std::exception &) {
    // The document start tells the user about the location file.
  }
  if (folder.empty())
    folder = OwnSendFolder();
  // The folder may not exist yet: its nearest existing parent has the same disk.
  struct statvfs disk {};
  while (statvfs(folder.c_str(), &disk) != 0) {
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || folder == "/")
      return {}; // nothing to measure: the copy reports what goes wrong
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return printlink::FreeSpaceShortfall(disk, size, printlink::MinFreeBytes(),
                                       "for the user's outgoing faxes");
}

std::string FaxProgramFolder(const std::string &outPath) {
  std::string path = outPath;
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace ntctl
