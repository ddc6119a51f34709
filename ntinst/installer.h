// The installer's flow: stop the scheduler, clear leftovers and put the
// access policy in place, start it again, install the fax queue and the
// controller, then write the hand-off items that connect the controller, the
// fax program and the backend. The scheduler work sits behind TPrinterSetup
// so tests replace it.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "ntinst/service.h"
#include "platform/exceptions.h"

namespace ntinst {

// Result codes of the installation step.
inline constexpr int kInstallOk = 0;
inline constexpr int kUnidriverPresent = -8080;
inline constexpr int kNoSystemDir = -8081;
inline constexpr int kNoWindowsDir = -8082;
inline constexpr int kUnknownLayout = -8083;
inline constexpr int kNoUnidriverInf = -8084;
inline constexpr int kUnidriverMissing = -8085;
inline constexpr int kNotCompatible = -8086;
inline constexpr int kCantCopyDriver = -8087;
inline constexpr int kCantInstallPrinter = -8088;
inline constexpr int kBadStringResources = -8089;
inline constexpr int kDriverFileNotFound = -8090;
inline constexpr int kNoDriverDir = -8091;

// The message of a result code ("\r" as line breaks); empty for 0 and -8080.
std::string InstallResultText(int code);

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitResultCode = 2;

// An error that ends the installer at once (exit 1).
class EInstallFatal : public platform::Exception {
public:
  using Exception::Exception;
};
// A file to copy cannot be read.
class NotFoundException : public platform::Exception {
public:
  using Exception::Exception;
};
// Any other copy failure.
class CantCopyException : public platform::Exception {
public:
  using Exception::Exception;
};

inline constexpr const char *kConverterKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\QfFaxCnv\\Settings";
inline constexpr const char *kAutoExecValue = "AutoExec";
inline constexpr const char *kInstallMarkerName = "PDOK.DAT";
inline constexpr const char *kAutostartFileName = "qvntctl.desktop";
inline constexpr const char *kControllerName = "qvntctl";
inline constexpr const char *kDefaultControllerFolder = "/usr/local/lib/quorvafax/";
inline constexpr const char *kSpoolerName = "Spooler";

// Where the hand-off items go and who owns them.
struct TInstallTarget {
  std::string ProgramFolder;    // with a trailing '/'
  std::string UserWindowsDir;   // with a trailing '/'
  std::string UserAppDir;       // with a trailing '/'
  std::string AutostartDir;     // with a trailing '/'
  std::string ControllerFolder; // root's copy of the controller; with a trailing '/'
  uid_t Uid = 0;                // the user who asked for the installation
  gid_t Gid = 0;
};

// Copies source into folder/name through a temporary file ".<name>XXXXXX"
// renamed into place, root:root with mode: a running copy stays whole.
// Throws NotFoundException or CantCopyException.
void InstallRootFile(const std::string &source, const std::string &folder, const std::string &name,
                     mode_t mode);

// The first folder on the way to folder (itself included, links resolved)
// that a user other than root could change; empty when there is none. A
// folder that does not exist yet ends the walk.
std::string FolderOthersCanChange(const std::string &folder);

// One argument of a desktop entry's Exec key: quoted, escaped and written as
// the key's value must be, so a launcher gives back arg unchanged.
std::string DesktopExecArgument(const std::string &arg);

// The scheduler-side steps.
class TPrinterSetup {
public:
  virtual ~TPrinterSetup() = default;
  // With the scheduler stopped: delete leftovers of an interrupted
  // installation and write the access policy. True when no leftover remains.
  virtual bool RemoveOldDriverFiles() = 0;
  // The whole installation step; returns the result code or throws
  // EInstallFatal.
  virtual int InstallPrinterDriver() = 0;
  // What the step put in place, for the closing message ("the fax queue ...").
  virtual std::string InstalledItems() const = 0;
};

// The closing message of a successful installation: what is in place and
// what the user does next.
std::string InstalledText(const std::string &items, const TInstallTarget &target);

class TInstaller {
public:
  TInstaller(TNTService &service, TPrinterSetup &setup, TInstallTarget target);

  bool StopSpooler();
  bool StartSpooler();
  bool IsSpoolerStopped();
  bool IsSpoolerRunning();
  // Stops the scheduler, runs the removal step only on a confirmed stop and
  // always asks for a start afterwards. Errors are ignored.
  bool RemoveOldDriverFiles();

  void WritePrintDriverIni();
  void WriteConverterAutoExec();
  void WriteInstallMarker();
  void WriteAutostartEntry();
  // Copies the controller into root's folder for it; a result code.
  int InstallController();

  // The program run after the checks: returns the exit code; errors are
  // shown through the message service.
  int Run();

  int InstallResult() const { return installResult_; }
  const TInstallTarget &Target() const { return target_; }

private:
  void OnSpooler(bool managerFirst, const std::function<void()> &action);
  bool PollState(int wanted);
  bool IsSpoolerIn(int state);
  void EnsureUserFolder(const std::string &folder);
  std::string ControllerPath() const;

  TNTService &service_;
  TPrinterSetup &setup_;
  TInstallTarget target_;
  int installResult_ = kInstallOk;
};

} // namespace ntinst
