#include <QMainWindow>

#include "app/ui/app_services.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"

int main(int argc, char **argv) {
  platform::TQvApplication app(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX");
  app::TAppServices services;
  // The user-interface thread's window messages run inside Qt's loops.
  platform::TQtMessageBridge bridge;
  QMainWindow window;
  window.setWindowTitle("QuorvaFAX");
  window.resize(640, 480);
  window.show();
  return app.exec();
}
