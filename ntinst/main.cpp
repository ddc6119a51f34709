// qvntinst: installs the fax printer (run with sudo from the program folder).
#include <QApplication>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>

#include "ntinst/cups_setup.h"
#include "ntinst/installer.h"
#include "ntinst/service.h"
#include "platform/message_service.h"
#include "platform/qt/qt_message_service.h"

namespace {

// An unset variable and a set but empty one both give "", so every check below treats them alike.
std::string Env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

// Adds a missing trailing '/'; an empty folder becomes "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

// The user who asked for the installation: sudo's, pkexec's, else our own.
uid_t InvokingUser() {
  // SUDO_UID is tried before PKEXEC_UID; a value counts only when all of it is a decimal number,
  // so "1000" gives 1000, while "" or "1000x" falls through to the next variable.
  for (const char *var : {"SUDO_UID", "PKEXEC_UID"}) {
    std::string v = Env(var);
    char *end = nullptr;
    unsigned long uid = std::strtoul(v.c_str(), &end, 10);
    if (!v.empty() && end && *end == '\0')
      return uid_t(uid);
  }
  return getuid();
}

} // namespace

int main(int argc, char **argv) {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<platform::TQtMessageService> boxes;
  // The Qt message service is set up only when a display is named; without one, no QApplication is
  // created.
  if (!Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty()) {
    app = std::make_unique<QApplication>(argc, argv);
    boxes = std::make_unique<platform::TQtMessageService>();
    platform::SetMessageService(boxes.get());
  }
  platform::SetApplicationTitle("QuorvaFAX");
  auto fail = [](const std::string &text, int code) {
    platform::AppMessageBox(text, "Error", platform::MB_OK | platform::MB_ICONSTOP);
    return code;
  };
  // The root check comes before any other work, so without root nothing is detected or changed.
  if (geteuid() != 0)
    return fail("QuorvaFAX printer installation needs administrator rights; run it with sudo.",
                ntinst::kExitFatal);

  ntinst::BindServiceFunctions(ntinst::DetectProvider());

  ntinst::TInstallTarget target;
  target.ProgramFolder = ntinst::GetLongProgramFolder("/proc/self/exe");
  target.Uid = InvokingUser();
  const passwd *user = getpwuid(target.Uid);
  target.Gid = user ? user->pw_gid : getgid();
  std::string home = user && user->pw_dir ? user->pw_dir : "";
  target.UserWindowsDir = Env("QV_WINDIR");
  target.UserAppDir = Env("QV_APPDIR");
  // The home folder is needed only when QV_WINDIR or QV_APPDIR leaves a folder unset; a user
  // without a home then ends with exit 2.
  if ((target.UserWindowsDir.empty() || target.UserAppDir.empty()) && home.empty())
    return fail(ntinst::InstallResultText(ntinst::kNoWindowsDir), ntinst::kExitResultCode);
  if (target.UserWindowsDir.empty())
    target.UserWindowsDir = home + "/.config/QuorvaFAX/";
  if (target.UserAppDir.empty())
    target.UserAppDir = home + "/.local/share/QuorvaFAX/";
  target.UserWindowsDir = WithSlash(target.UserWindowsDir);
  target.UserAppDir = WithSlash(target.UserAppDir);
  std::string autostart = Env("QV_AUTOSTART_DIR");
  // Without QV_AUTOSTART_DIR, the autostart entry goes system-wide into /etc/xdg/autostart/.
  target.AutostartDir = WithSlash(autostart.empty() ? "/etc/xdg/autostart" : autostart);
  std::string controller = Env("QV_CONTROLLER_DIR");
  target.ControllerFolder =
      WithSlash(controller.empty() ? ntinst::kDefaultControllerFolder : controller);

  ntinst::TCupsSetup setup(ntinst::DetectCupsPaths(target.ProgramFolder),
                           ntinst::RunServiceCommand);
  // The three hooks are set before Run, which performs the whole installation.
  setup.QueueAnswers = ntinst::FaxQueueAnswers;
  setup.GuardSubscribes = ntinst::SubscribeFaxGuard;
  setup.SchedulerAnswers = ntinst::SchedulerAnswersRequests;
  ntinst::TNTService service;
  ntinst::TInstaller installer(service, setup, target);
  return installer.Run();
}
