#include "ntinst/installer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "platform/registry_store.h"
#include "serial/tick_timer.h"

namespace ntinst {

namespace {

constexpr int kStatusPolls = 21;
constexpr int kPollTicks = 5;
constexpr int kSettleTicks = 18;

void Pump() {
  for (;;) {
    std::int32_t r = platform::PumpOneMessage();
    if (r == 0 || r == 18) // nothing queued, or quitting
      break;
  }
}

} // namespace

std::string InstallResultText(int code) {
  switch (code) {
  case kInstallOk:
  case kUnidriverPresent:
    return "";
  case kNoSystemDir:
    return "Couldn't determine Windows\\System directory";
  case kNoWindowsDir:
    return "Couldn't determine Windows directory";
  case kUnknownLayout:
    return "   -- Unknown Windows Layout --\rUnable to locate  required  support\rfiles";
  case kNoUnidriverInf:
    return "Cannot locate unidriver files in\rWindows Setup (INF) file.";
  case kUnidriverMissing:
    return "Unidriver files not installed.  The print driver\rmay not be configured properly.";
  case kNotCompatible:
    return "This printer driver is not compatible with Windows NT";
  case kCantCopyDriver:
    return "Unable to copy printer driver to Windows system directory";
  case kCantInstallPrinter:
    return "Could not install QFFGEN.DRV as a Windows printer";
  case kBadStringResources:
    return "Printer driver file contains bad or missing string resources";
  case kDriverFileNotFound:
    return "A required printer driver file was not found";
  case kNoDriverDir:
    return "Couldn't determine Windows NT printer driver directory";
  default:
    return "Unknown installation error : " + std::to_string(code);
  }
}

TInstaller::TInstaller(TNTService &service, TPrinterSetup &setup, TInstallTarget target)
    : service_(service), setup_(setup), target_(std::move(target)) {}

bool TInstaller::IsSpoolerIn(int state) {
  bool result = false;
  try {
    service_.SetActiveManager(true);
    service_.SetServiceName(kSpoolerName);
    service_.SetServiceAccess({S_ALL_ACCESS});
    service_.SetActiveService(true);
    result = service_.QueryStatus()->CurrentState == state;
  } catch (...) {
    service_.SetActiveService(false);
    service_.SetActiveManager(false);
    throw;
  }
  service_.SetActiveService(false);
  service_.SetActiveManager(false);
  return result;
}

bool TInstaller::IsSpoolerStopped() { return IsSpoolerIn(kStateStopped); }
bool TInstaller::IsSpoolerRunning() { return IsSpoolerIn(kStateRunning); }

bool TInstaller::PollState(int wanted) {
  // Every poll is a query; between them the messages are pumped.
  for (int i = 0; i < kStatusPolls; ++i) {
    if (IsSpoolerIn(wanted))
      return true;
    serial::WaitTicks(kPollTicks, true);
  }
  return false;
}

void TInstaller::OnSpooler(bool managerFirst, const std::function<void()> &action) {
  // Service and manager are closed afterwards, also on an error.
  auto close = [this] {
    try {
      service_.SetActiveService(false);
      service_.SetActiveManager(false);
    } catch (...) {
    }
  };
  try {
    service_.SetManagerAccess({M_CONNECT, M_ENUMERATE_SERVICE});
    service_.SetServiceAccess({S_ALL_ACCESS});
    if (managerFirst)
      service_.SetActiveManager(true);
    service_.SetServiceName(kSpoolerName);
    service_.SetActiveManager(true);
    service_.SetActiveService(true);
    action();
  } catch (...) {
    close();
    throw;
  }
  close();
}

bool TInstaller::StopSpooler() {
  OnSpooler(true, [this] { service_.Control(kControlStop); });
  return PollState(kStateStopped);
}

bool TInstaller::StartSpooler() {
  OnSpooler(false, [this] { service_.Start(); });
  return PollState(kStateRunning);
}

bool TInstaller::RemoveOldDriverFiles() {
  bool stopped = false;
  try {
    stopped = StopSpooler();
  } catch (...) {
    // The scheduler may not run at all; the installation goes on.
  }
  bool result = false;
  if (stopped) {
    Pump();
    serial::WaitTicks(kSettleTicks, true);
    try {
      result = setup_.RemoveOldDriverFiles();
    } catch (...) {
    }
    Pump();
    serial::WaitTicks(kSettleTicks, true);
  }
  // Whatever the stop did, the scheduler must run again: without it no
  // program on the machine can print.
  try {
    StartSpooler();
  } catch (...) {
  }
  return result;
}

void TInstaller::OwnByUser(const std::string &path) {
  if (chown(path.c_str(), target_.Uid, target_.Gid) != 0)
    throw EInstallFatal("Unable to write to " + path);
}

void TInstaller::EnsureUserFolder(const std::string &folder) {
  // Creates the missing folders of the path, each 0700 and the user's.
  std::string path;
  std::size_t at = 0;
  while (at < folder.size()) {
    std::size_t next = folder.find('/', at + 1);
    if (next == std::string::npos)
      next = folder.size();
    path = folder.substr(0, next);
    at = next;
    if (path.empty())
      continue;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
      continue;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      throw EInstallFatal("Unable to write to " + path);
    OwnByUser(path);
  }
}

void TInstaller::WritePrintDriverIni() {
  EnsureUserFolder(target_.UserWindowsDir);
  std::string path =
      platform::ResolveFileNoCase(target_.UserWindowsDir, platform::kLocationFileName);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EInstallFatal("Unable to write to " + path);
  try {
    platform::TMemIniFile ini(path);
    ini.WriteString(platform::kLocationSection, platform::kOutPathKey,
                    target_.UserAppDir + "SEND/");
    ini.WriteString(platform::kLocationSection, platform::kExecutableKey,
                    target_.ProgramFolder + "qv");
    ini.UpdateFile();
  } catch (const platform::Exception &) {
    throw EInstallFatal("Unable to write to " + path);
  }
  OwnByUser(path);
}

void TInstaller::WriteConverterAutoExec() {
  std::string path;
  try {
    EnsureUserFolder(target_.UserWindowsDir);
    platform::WriteRegistryString(kConverterKey, kAutoExecValue, target_.ProgramFolder + "qvntctl",
                                  target_.UserWindowsDir);
    path = platform::RegistryFilePath(target_.UserWindowsDir);
    OwnByUser(path);
  } catch (const platform::Exception &) {
    throw EInstallFatal(std::string("Failed to set data for '") + kAutoExecValue + "'");
  }
}

void TInstaller::WriteInstallMarker() {
  std::string path = target_.ProgramFolder + kInstallMarkerName;
  try {
    platform::WriteFileAtomic(path, "ok\r\n", 0644);
  } catch (const platform::Exception &e) {
    throw EInstallFatal(e.Message());
  }
}

void TInstaller::WriteAutostartEntry() {
  std::string path = target_.AutostartDir + kAutostartFileName;
  std::string text = "[Desktop Entry]\nType=Application\nName=QuorvaFAX Print To Fax\nExec=" +
                     target_.ProgramFolder + "qvntctl\n";
  try {
    platform::WriteFileAtomic(path, text, 0644);
  } catch (const platform::Exception &e) {
    throw EInstallFatal(e.Message());
  }
}

int TInstaller::Run() {
  try {
    RemoveOldDriverFiles();
    installResult_ = setup_.InstallPrinterDriver();
    if (installResult_ == kInstallOk || installResult_ == kUnidriverPresent) {
      WritePrintDriverIni();
      WriteConverterAutoExec();
      WriteInstallMarker();
      WriteAutostartEntry();
      return kExitSuccess;
    }
    platform::AppMessageBox(InstallResultText(installResult_), "Error",
                            platform::MB_OK | platform::MB_ICONERROR);
    return kExitResultCode;
  } catch (const std::exception &e) {
    platform::AppMessageBox(e.what(), "Error", platform::MB_OK | platform::MB_ICONSTOP);
    return kExitFatal;
  }
}

} // namespace ntinst
