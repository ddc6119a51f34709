#include "app/ui/app_services.h"
#include "app/ui/main_screen_entry.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"

int main(int argc, char **argv) {
  platform::TQvApplication app(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX");
  app::TAppServices services;
  // The user-interface thread's window messages run inside Qt's loops.
  platform::TQtMessageBridge bridge;
  return app::RunMainScreen();
}
