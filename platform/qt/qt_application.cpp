#include "platform/qt/qt_application.h"

#include "platform/message_service.h"

#include <exception>

namespace platform {

TQvApplication::TQvApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TQvApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    ShowErrorMessage(e.what());
  } catch (...) {
    ShowErrorMessage("Unknown error");
  }
  return false;
}

} // namespace platform
