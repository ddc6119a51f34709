// qvntctl: the print-to-fax controller. Sits in the tray, hands each printed
// document a QFF name and asks for its fax details.
#include <QApplication>

#include "app/ui/app_services.h"
#include "app/ui/previous_instance.h"
#include "ntctl/held_jobs.h"
#include "ntctl/ui/main_form.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/scripted_answers.h"
#include "printdriver/fax_printer.h"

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
    // Jobs the backend held while no controller listened can go on now.
    ntctl::ReleaseHeldFaxJobs(printdriver::kQueueName, printdriver::kHeldText);
    return app.exec();
  } catch (const std::exception &) {
    return 1; // start-up errors end the controller without a message
  }
}
