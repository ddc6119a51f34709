// Screenshots of the windows under test, for a person to look at: saved in the
// folder QV_FORM_SHOTS names.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "tests/common/test_dirs.h"

namespace qvtest {

// The folder QV_FORM_SHOTS names, or nullptr when it names none.
inline const char *ShotsDir() {
  const char *dir = std::getenv("QV_FORM_SHOTS");
  return dir && *dir ? dir : nullptr;
}

// <QV_FORM_SHOTS>/<name>.png, or the test's scratch folder when no folder is named
// (for pictures a test always draws).
inline std::string ShotPath(const std::string &name) {
  const char *dir = ShotsDir();
  return (dir ? std::string(dir) + "/" : ScratchDir()) + name + ".png";
}

// Saves what a user would see as <QV_FORM_SHOTS>/<name>.png.
inline void Snap(QWidget &w, const char *name) {
  if (!ShotsDir())
    return;
  w.show();
  QApplication::processEvents();
  w.grab().save(QString::fromStdString(ShotPath(name)));
}

} // namespace qvtest
