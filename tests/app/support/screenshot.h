// Screenshots of the windows under test, for a person to look at: saved only
// when QV_SCREENSHOT_DIR names a folder.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdlib>

namespace qvtest {

// Saves what a user would see as <QV_SCREENSHOT_DIR>/<name>.png.
inline void Snap(QWidget &w, const char *name) {
  const char *dir = std::getenv("QV_SCREENSHOT_DIR");
  if (!dir || !*dir)
    return;
  w.show();
  QApplication::processEvents();
  w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

} // namespace qvtest
