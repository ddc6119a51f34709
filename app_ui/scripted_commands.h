// Unattended mode of the fax program: "command" lines of the answers file
// click the main window's buttons and menu actions as a user would.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

#include "platform/qt/scripted_answers.h"

namespace app {

class TMainScreen;

// Looks every 250 ms for a first line "command<TAB><object name>[<TAB>phone=<PHONE>]"
// and takes it only while the main window is idle: its first activation done,
// no modal window open, no command of this runner running. With phone, the
// outgoing tab shows and the first row whose trimmed PHONE equals it becomes
// current ("no row" logged and nothing run when there is none); then the
// button or action of that name is clicked ("disabled" logged for a disabled
// one). Logged as "command<TAB>..." before and "done<TAB><name>" after.
class TScriptedCommands : public QObject {
  Q_OBJECT
public:
  explicit TScriptedCommands(platform::TScriptedAnswers &answers);

  // One look at the file; true when a command line was taken.
  bool Poll();
  // The main window the commands go to (the program's main form when null).
  void SetScreen(TMainScreen *screen) { screen_ = screen; }

private:
  TMainScreen *Screen() const;
  bool SelectRow(TMainScreen &screen, const std::string &phone);
  void Run(TMainScreen &screen, const platform::TScriptedLine &line);

  platform::TScriptedAnswers &answers_;
  TMainScreen *screen_ = nullptr;
  QTimer timer_;
  bool running_ = false;
};

// Starts the runner for the program when unattended answers are installed.
void StartScriptedCommands();

} // namespace app
