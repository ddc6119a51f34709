// The application object of qv and qvntctl: no exception crosses Qt's event
// loop.
#pragma once

#include <QApplication>

namespace platform {

// The application object of qv and qvntctl: whatever an event handler lets
// through is shown as the default error display and the event loop goes on,
// so no exception ever crosses Qt.
// Whether Qt can open windows here: a platform chosen by QT_QPA_PLATFORM, or an X11
// or Wayland display. Without one Qt would abort with its plug-in message.
bool GraphicalSessionAvailable();

class TQvApplication : public QApplication {
  Q_OBJECT
public:
  TQvApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace platform
