// qv's start: a graphical session is needed, a second copy hands over to the
// first, then the services are installed and the main window runs.
#include "app/qt/app_services.h"
#include "app/qt/previous_instance.h"
#include "app_ui/main_screen_entry.h"
#include "app_ui/scripted_commands.h"
#include "faximage/qt/qt_images.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_date_time.h"
#include "platform/qt/scripted_answers.h"
#include "serial/qt/com_select_form.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (!platform::GraphicalSessionAvailable()) {
    std::fprintf(stderr, "qv: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY "
                         "is set)\n");
    return 1;
  }
  platform::TQvApplication app(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX");
  // A second copy on the same program folder hands over and ends here.
  app::PreviousInstance.Check(app::QvProgramName, argv[0]);
  app::TAppServices services;
  // QV_SCRIPTED_ANSWERS: boxes, dialogs and commands answered from a file.
  platform::InstallScriptedAnswersFromEnvironment();
  app::StartScriptedCommands();
  // The user-interface thread's window messages run inside Qt's loops.
  platform::TQtMessageBridge bridge;
  serial::InstallComSelectPrompt();
  // Enhanced-text documents and cover texts are drawn with Qt's fonts.
  faximage::RegisterQtTextRasterizer();
  platform::InstallLocaleDateTimeFormats();
  return app::RunMainScreen();
}
