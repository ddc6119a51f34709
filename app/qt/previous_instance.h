// Start-up guard that finds a copy of the program already running on the
// same program folder and hands over to it.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QWidget;

namespace platform {
class TSingleInstance;
}

namespace app {

// Fixed program names the guard is keyed on (with the program folder).
inline constexpr const char *QvProgramName = "QV";
inline constexpr const char *ControllerProgramName = "QVNTCTL";

// Decides at start-up whether another copy of this program already runs on
// the same program folder. One instance, PreviousInstance, for the process.
class TPreviousInstance {
public:
  // The program's file name without its extension; empty when the name holds
  // no ".EXE". Nothing on this platform looks it up: the hand-over goes
  // through the guard's socket, not a window title.
  std::string BaseName;
  // The guard (in place of the mutex handle): holds the lock and serves the
  // socket in the first copy; null in a later copy. Never freed, so the lock
  // lasts until the process ends.
  platform::TSingleInstance *Guard = nullptr;
  bool AlreadyRunning = false;

  std::string GetBaseName() const { return BaseName; }
  // Keeps fileName less its last four characters when it contains ".EXE"
  // (case-sensitive, anywhere); otherwise BaseName is left as it is.
  void SetBaseName(const std::string &fileName);
  // Called once, after the application object exists and before any window:
  // programName is QvProgramName or ControllerProgramName, programPath the
  // program's own path (argv[0]). The guard's folder is GetAppDir; when that
  // folder or its lock cannot be had, the program counts as the only copy.
  void Check(const std::string &programName, const std::string &programPath);

  const std::string &ProgramName() const { return programName_; }
  const std::string &Folder() const { return folder_; }

private:
  std::string programName_;
  std::string folder_;
};

extern TPreviousInstance PreviousInstance;

// Non-visual component of a program's main window. Built as the window's
// first member, before anything opens a table or shows: in a later copy it
// hands over to the first copy ("activate" over the guard's socket) and ends
// the process with status 0. In the first copy it brings its owner window
// forward on every "activate" and then runs OnActivate.
class TJustOne : public QObject {
  Q_OBJECT
public:
  explicit TJustOne(QWidget *owner);

  // Design-time information text; nothing reads it.
  QString About;
  // The owner's later-activation handler, run after the window came forward.
  std::function<void()> OnActivate;

private:
  void BringOwnerForward();

  QWidget *owner_;
};

} // namespace app
