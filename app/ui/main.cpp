#include <QApplication>
#include <QMainWindow>

#include "platform/qt/message_bridge.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("QuorvaFAX");
  // The user-interface thread's window messages run inside Qt's loops.
  platform::TQtMessageBridge bridge;
  platform::ShowExceptionsInMessageBox();
  QMainWindow window;
  window.setWindowTitle("QuorvaFAX");
  window.resize(640, 480);
  window.show();
  return app.exec();
}
