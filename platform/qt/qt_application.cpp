// The application object's set-up (font, icon, forms kept on screen, no
// SIGXFSZ kill), and its catch of exceptions from event handlers.
#include "platform/qt/qt_application.h"

#include "platform/messages.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_center_form.h"
#include "platform/resources.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <csignal>
#include <cstdlib>
#include <exception>

namespace platform {

bool GraphicalSessionAvailable() {
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

TQvApplication::TQvApplication(int &argc, char **argv) : QApplication(argc, argv) {
  // Failures from window procedures and Qt handlers alike reach the user
  // through the message service.
  ShowExceptionsInMessageBox();
  // Forms whose own font is not given use the main window's (Arial 8 points; fontconfig
  // gives a metric-compatible face where Arial itself is missing).
  QFont font("Arial", 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  // The window icon is the one the desktop entry names.
  if (auto icon = FindResource("icons/quorvafax.png")) {
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar *>(icon->data()),
                            static_cast<uint>(icon->size()), "PNG"))
      setWindowIcon(QIcon(pixmap));
  }
  // Stored placements, centring and the system alike may put a form where it
  // cannot be reached: every form is kept on its screen when shown.
  KeepFormsOnScreen(this);
  // A file size limit makes writes fail with their error (shown to the user)
  // instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool TQvApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
  }
  return false;
}

} // namespace platform
