// qvntctl: the print-to-fax controller. Sits in the tray, takes each document
// its user prints to the fax printer and asks for its fax details.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app_ui/app_services.h"
#include "app_ui/previous_instance.h"
#include "ntctl/held_jobs.h"
#include "ntctl/ui/main_form.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/scripted_answers.h"
#include "printlink/fax_queue.h"

namespace {

// A start that cannot serve says why: on stderr always, in a box where a
// desktop session (or an unattended script) can show one.
int CannotStart(const std::string &why) {
  std::fprintf(stderr, "qvntctl: %s\n", why.c_str());
  auto set = [](const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || platform::ScriptedAnswers())
    platform::AppMessageBox(why, "QuorvaFAX Print To Fax", platform::MB_OK | platform::MB_ICONSTOP);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  platform::TQvApplication app(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX Print To Fax");
  platform::TQvApplication::setQuitOnLastWindowClosed(false);
  app::TAppServices services;
  platform::InstallScriptedAnswersFromEnvironment();
  platform::TQtMessageBridge bridge;
  try {
    // A later copy hands over to the first and ends inside the guard.
    app::PreviousInstance.Check(app::ControllerProgramName, argv[0]);
    delete new app::TJustOne(nullptr);
    platform::SetApplicationTitle("QuorvaFAX Print To Fax");
    ntctl::TMainForm mainForm;
    // Jobs held while this user's controller did not run or answer can go on now.
    ntctl::ReleaseHeldFaxJobs(printlink::kQueueName, ntctl::FaxHeldTexts());
    return app.exec();
  } catch (const std::exception &e) {
    return CannotStart(e.what());
  }
}
