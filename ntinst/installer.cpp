// The installer's steps in order, its file work done with the asking user's
// rights, and the checks that no other user can change the folders it uses.
#include "ntinst/installer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "platform/registry_store.h"
#include "runtime/tick_timer.h"

namespace ntinst {

namespace {

// Waiting for a state takes at most 21 queries with 5 ticks of waiting after each, so 105 ticks
// before the wait gives up.
constexpr int kStatusPolls = 21;
constexpr int kPollTicks = 5;
constexpr int kSettleTicks = 18;

// Loops until one of the two stop values comes back; any other return value keeps the loop going.
void Pump() {
  for (;;) {
    std::int32_t r = platform::PumpOneMessage();
    if (r == 0 || r == 18) // nothing queued, or quitting
      break;
  }
}

// While it lives, file work runs with the rights of the user who asked for
// the installation: a link or folder planted in the user's folders can lead
// the installer nowhere the user could not write, and what it makes there is
// the user's from the start.
class TAsUser {
public:
  // When the installer already runs with the user's effective uid, for example when root itself
  // started it, nothing is switched and active_ stays false, so the destructor restores nothing.
  TAsUser(uid_t uid, gid_t gid, const std::string &what) {
    if (uid == geteuid())
      return;
    // The effective gid and the supplementary groups are saved before anything changes, so Restore
    // can put them back.
    savedGid_ = getegid();
    int count = getgroups(0, nullptr);
    savedGroups_.resize(count > 0 ? std::size_t(count) : 0);
    if (count > 0 && getgroups(count, savedGroups_.data()) != count)
      throw EInstallFatal("Unable to write to " + what);
    std::vector<gid_t> groups = UserGroups(uid, gid);
    active_ = true;
    // Groups and gid change first and the uid last, because once the effective uid is no longer 0
    // the process may not change its groups or gid. active_ is set beforehand so Restore undoes a
    // failure part way through.
    if (setgroups(groups.size(), groups.data()) != 0 || setegid(gid) != 0 || seteuid(uid) != 0) {
      Restore();
      throw EInstallFatal("Unable to write to " + what);
    }
  }
  ~TAsUser() {
    if (active_)
      Restore();
  }
  TAsUser(const TAsUser &) = delete;
  TAsUser &operator=(const TAsUser &) = delete;

private:
  // Builds the supplementary group list from the user's passwd entry, starting with gid; a uid
  // without an entry gets gid alone.
  static std::vector<gid_t> UserGroups(uid_t uid, gid_t gid) {
    std::vector<gid_t> groups{gid};
    const passwd *pw = getpwuid(uid);
    if (!pw || !pw->pw_name)
      return groups;
    int count = 32;
    groups.resize(std::size_t(count));
    // When 32 entries are too few, getgrouplist returns a negative value and writes the needed
    // number into count, so the second call has room; a second failure falls back to gid alone.
    if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0) {
      groups.resize(std::size_t(count));
      if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0)
        return {gid};
    }
    groups.resize(std::size_t(count));
    return groups;
  }

  // The euid goes back to 0 first, since only root may reset the gid and the groups; when that
  // fails, neither is touched.
  void Restore() {
    // Back to root for the steps that follow; a failure here would leave the
    // installer without the rights it needs, which the next step reports.
    if (seteuid(0) == 0) {
      (void)setegid(savedGid_);
      (void)setgroups(savedGroups_.size(), savedGroups_.data());
    }
    active_ = false;
  }

  bool active_ = false;
  gid_t savedGid_ = 0;
  std::vector<gid_t> savedGroups_;
};

// Drops trailing slashes but keeps a lone root: "/a//" gives "/a", and "/" stays "/".
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Each path from "/" down to path: "/", "/a", "/a/b".
std::vector<std::string> PathPrefixes(const std::string &path) {
  std::vector<std::string> prefixes{"/"};
  // The search starts at 1 so a leading slash adds no empty prefix; for "/usr/lib" the loop adds
  // "/usr" and the last step adds "/usr/lib", while "/" gives only "/".
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    prefixes.push_back(path.substr(0, at));
  if (path.size() > 1)
    prefixes.push_back(path);
  return prefixes;
}

// Judges one entry seen through lstat: only a real folder owned by root can pass, so a symbolic
// link or another owner's folder counts as changeable.
bool OthersCanChange(const struct stat &st) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0)
    return true;
  // In a sticky folder nobody but root may rename or remove root's entries.
  if (st.st_mode & S_ISVTX)
    return false;
  // Group write counts only when the group is not gid 0: mode 0775 with group 0 passes, with group
  // 100 it does not.
  return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0);
}

} // namespace

// The whole source is read into memory first; the checks after the read refuse both an unreadable
// file and one that is not regular, such as a folder.
void InstallRootFile(const std::string &source, const std::string &folder, const std::string &name,
                     mode_t mode) {
  std::ifstream in(source, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  struct stat st {};
  if (!in || stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw NotFoundException("Cannot read " + source);
  std::string data = content.str();
  std::string target = folder + "/" + name;
  // The temporary file sits in the target folder, so rename replaces the target within one file
  // system; mkstemp fills the six X's and creates only a new name.
  std::string temp = folder + "/." + name + "XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0)
    throw CantCopyException("Cannot create a file in " + folder);
  // Owner, mode and sync are set on the open descriptor before the rename, so the target name only
  // ever shows a complete root:root file with the final mode.
  bool written = ::write(fd, data.data(), data.size()) == ssize_t(data.size()) &&
                 fchown(fd, 0, 0) == 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // The descriptor is always closed, and a failing close also counts as a failed write.
  written = ::close(fd) == 0 && written;
  // On any failure the temporary file is removed and an existing target keeps its old content.
  if (!written || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    throw CantCopyException("Cannot copy " + source + " to " + target);
  }
}

// Trims one component at a time until realpath succeeds: for "/opt/qv/new" with only "/opt"
// present, it tries "/opt/qv/new", then "/opt/qv", then resolves "/opt".
std::string FolderOthersCanChange(const std::string &folder) {
  // The part of the path that exists, its links resolved.
  std::string existing = WithoutSlash(folder);
  char resolved[PATH_MAX];
  while (!realpath(existing.c_str(), resolved)) {
    // Any error other than a missing entry returns the unresolved path itself, so the caller
    // treats it as changeable.
    if (errno != ENOENT)
      return existing;
    std::size_t slash = existing.rfind('/');
    if (slash == std::string::npos)
      existing = ".";
    else
      existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  // realpath gives an absolute path, so every folder from "/" down is checked; the first that
  // fails lstat or OthersCanChange is returned.
  for (const std::string &path : PathPrefixes(resolved)) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || OthersCanChange(st))
      return path;
  }
  return "";
}

// Two layers: Exec quoting, then key-value escaping. The argument /a$b%c becomes "/a\$b%%c" after
// the first loop, and the second doubles the backslash to "/a\\$b%%c".
std::string DesktopExecArgument(const std::string &arg) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; a literal '%'
  // is "%%". The key's value then escapes its own backslashes and breaks.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
    if (c == '%')
      quoted += '%';
  }
  quoted += '"';
  std::string value;
  // A newline, tab or carriage return in arg passes the first loop raw and gets its escape only
  // here.
  for (char c : quoted) {
    switch (c) {
    case '\\':
      value += "\\\\";
      break;
    case '\n':
      value += "\\n";
      break;
    case '\t':
      value += "\\t";
      break;
    case '\r':
      value += "\\r";
      break;
    default:
      value += c;
    }
  }
  return value;
}

// Codes without a case show their number after the generic text.
std::string InstallResultText(int code) {
  switch (code) {
  case kInstallOk:
  case kUnidriverPresent:
    return "";
  case kNoSystemDir:
    return "Couldn't determine the CUPS backend directory";
  case kNoWindowsDir:
    return "Couldn't determine the user's configuration directory";
  case kUnknownLayout:
    return "   -- Unknown Windows Layout --\rUnable to locate  required  support\rfiles";
  case kNoUnidriverInf:
    return "Cannot locate unidriver files in\rWindows Setup (INF) file.";
  case kUnidriverMissing:
    return "Unidriver files not installed.  The print driver\rmay not be configured properly.";
  case kNotCompatible:
    return "This printer driver is not compatible with Windows NT";
  case kCantCopyDriver:
    return "Unable to copy printer driver to the CUPS backend directory";
  case kCantInstallPrinter:
    return "Could not install QFFGEN.DRV as a CUPS printer";
  case kBadStringResources:
    return "Printer driver file contains bad or missing string resources";
  case kDriverFileNotFound:
    return "A required printer driver file was not found";
  case kNoDriverDir:
    return "Couldn't determine the CUPS configuration directory";
  default:
    return "Unknown installation error : " + std::to_string(code);
  }
}

std::string InstalledText(const std::string &items, const TInstallTarget &target) {
  std::string controller = target.ControllerFolder + "qvntctl";
  return "The QuorvaFAX fax printer is installed: " + items + ", the print-to-fax controller " +
         controller + ", and its start at every log-in (" + target.AutostartDir +
         "qvntctl.desktop).\n\nTo fax from your programs, log out and in again, or start " +
         controller + " once now.";
}

TInstaller::TInstaller(TNTService &service, TPrinterSetup &setup, TInstallTarget target)
    : service_(service), setup_(setup), target_(std::move(target)) {}

// Opens manager and service for the spooler and compares the queried current state with state.
// Both are closed again whether the query returned or threw, and an exception is passed on after
// closing.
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

// Returns true at the first query that sees wanted; a wait also follows the last query, so a
// failed poll takes all 21 waits.
bool TInstaller::PollState(int wanted) {
  // Every poll is a query; between them the messages are pumped.
  for (int i = 0; i < kStatusPolls; ++i) {
    if (IsSpoolerIn(wanted))
      return true;
    runtime::WaitTicks(kPollTicks, true);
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
  // Returns true only when the stopped state is seen within the polls; the control request itself
  // may throw.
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
  // The removal result stays false when the stop was not confirmed or the step threw; 18 ticks of
  // settling come before the step and again before the start.
  if (stopped) {
    Pump();
    runtime::WaitTicks(kSettleTicks, true);
    try {
      result = setup_.RemoveOldDriverFiles();
    } catch (...) {
    }
    Pump();
    runtime::WaitTicks(kSettleTicks, true);
  }
  // Whatever the stop did, the scheduler must run again: without it no
  // program on the machine can print.
  try {
    StartSpooler();
  } catch (...) {
  }
  return result;
}

void TInstaller::EnsureUserFolder(const std::string &folder) {
  // Creates the missing folders of the path, each 0700; called as the user.
  std::string path;
  std::size_t at = 0;
  // Each round takes the path up to the next slash: "/h/u/" gives "/h", then "/h/u", then "/h/u/",
  // which exists by then; an existing entry is passed over.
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
    // EEXIST is accepted for a folder made between the stat and the mkdir; the umask can narrow
    // the 0700 mode further.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      throw EInstallFatal("Unable to write to " + path);
  }
}

std::string TInstaller::ControllerPath() const {
  return target_.ControllerFolder + kControllerName;
}

int TInstaller::InstallController() {
  // Every user's session starts this copy: no folder on its way may be one
  // that another user than root can change, before or after it is made.
  const std::string folder = WithoutSlash(target_.ControllerFolder);
  auto refuse = [&folder](const std::string &open) {
    throw EInstallFatal("Cannot install the controller into " + folder + ": " + open +
                        " can be changed by users other than root");
  };
  // The first check covers the part of the path that already exists, so new folders are made only
  // under parents that users other than root cannot change.
  if (std::string open = FolderOthersCanChange(folder); !open.empty())
    refuse(open);
  for (const std::string &path : PathPrefixes(folder)) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
      continue;
    // Only missing entries are made, and chmod restores 0755 whatever the umask removed; existing
    // entries are left for the checks to judge.
    if ((mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) || chmod(path.c_str(), 0755) != 0)
      return kCantCopyDriver;
  }
  // The second check covers the folders just made and anything changed since the first check.
  if (std::string open = FolderOthersCanChange(folder); !open.empty())
    refuse(open);
  try {
    // A missing source becomes kDriverFileNotFound and any other copy failure kCantCopyDriver,
    // whereas refuse throws EInstallFatal out of the method.
    InstallRootFile(target_.ProgramFolder + kControllerName, folder, kControllerName, 0755);
  } catch (const NotFoundException &) {
    return kDriverFileNotFound;
  } catch (const CantCopyException &) {
    return kCantCopyDriver;
  }
  return kInstallOk;
}

void TInstaller::WritePrintDriverIni() {
  // asUser lasts to the end of the method, so making the folders, checking the file and writing
  // the ini all run with the user's rights.
  TAsUser asUser(target_.Uid, target_.Gid, target_.UserWindowsDir);
  EnsureUserFolder(target_.UserWindowsDir);
  std::string path =
      platform::ResolveFileNoCase(target_.UserWindowsDir, platform::kLocationFileName);
  struct stat st {};
  // An existing entry that is not a regular file after links are followed, such as a folder, is
  // refused; a missing file passes.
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
}

void TInstaller::WriteConverterAutoExec() {
  try {
    // TAsUser and EnsureUserFolder throw EInstallFatal, which is a platform::Exception, so their
    // failures also end in the AutoExec message below.
    TAsUser asUser(target_.Uid, target_.Gid, target_.UserWindowsDir);
    EnsureUserFolder(target_.UserWindowsDir);
    platform::WriteRegistryString(kConverterKey, kAutoExecValue, ControllerPath(),
                                  target_.UserWindowsDir);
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

// Like the marker, this is written without TAsUser; the autostart folder is system-wide by
// default.
void TInstaller::WriteAutostartEntry() {
  std::string path = target_.AutostartDir + kAutostartFileName;
  std::string text = "[Desktop Entry]\nType=Application\nName=QuorvaFAX Print To Fax\nExec=" +
                     DesktopExecArgument(ControllerPath()) + "\n";
  try {
    platform::WriteFileAtomic(path, text, 0644);
  } catch (const platform::Exception &e) {
    throw EInstallFatal(e.Message());
  }
}

int TInstaller::Run() {
  try {
    // The removal result is not checked; the driver step runs whether or not leftovers were
    // cleared.
    RemoveOldDriverFiles();
    installResult_ = setup_.InstallPrinterDriver();
    // The controller is in root's folder before anything system-wide names it.
    if (installResult_ == kInstallOk || installResult_ == kUnidriverPresent)
      if (int controller = InstallController(); controller != kInstallOk)
        installResult_ = controller;
    // The hand-off items are written only after the driver step and the controller copy both
    // succeeded; if one of them throws, the rest and the success box are skipped.
    if (installResult_ == kInstallOk || installResult_ == kUnidriverPresent) {
      WritePrintDriverIni();
      WriteConverterAutoExec();
      WriteInstallMarker();
      WriteAutostartEntry();
      platform::AppMessageBox(InstalledText(setup_.InstalledItems(), target_),
                              platform::ApplicationTitle(),
                              platform::MB_OK | platform::MB_ICONINFORMATION);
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
