// Handing over to a running copy at start-up, and bringing the main window
// forward when another copy asks.
#include "app/qt/previous_instance.h"

#include "platform/folders.h"
#include "platform/qt/single_instance.h"

#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace app {

TPreviousInstance PreviousInstance;

void TPreviousInstance::SetBaseName(const std::string &fileName) {
  if (fileName.find(".EXE") != std::string::npos)
    BaseName = fileName.substr(0, fileName.size() - 4);
}

void TPreviousInstance::Check(const std::string &programName, const std::string &programPath) {
  programName_ = programName;
  SetBaseName(programPath.substr(programPath.find_last_of('/') + 1));
  AlreadyRunning = false;
  try {
    folder_ = platform::GetAppDir();
  } catch (...) {
    return; // no folder, no lock: run as the only copy and let the tables report
  }
  auto *guard = new platform::TSingleInstance(programName_, folder_);
  if (guard->Acquire()) {
    Guard = guard;
    return;
  }
  delete guard;
  AlreadyRunning = true;
}

TJustOne::TJustOne(QWidget *owner) : QObject(owner), owner_(owner) {
  if (PreviousInstance.AlreadyRunning) {
    // The first copy comes forward whether or not the line gets through;
    // this copy ends either way, before it opens or shows anything.
    platform::ActivateRunningInstance(PreviousInstance.ProgramName(), PreviousInstance.Folder());
    std::fflush(nullptr);
    std::exit(0);
  }
  if (PreviousInstance.Guard)
    connect(PreviousInstance.Guard, &platform::TSingleInstance::ActivateRequested, this, [this] {
      BringOwnerForward();
      if (OnActivate)
        OnActivate();
    });
}

void TJustOne::BringOwnerForward() {
  if (!owner_)
    return;
  QWidget *window = owner_->window();
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

} // namespace app
