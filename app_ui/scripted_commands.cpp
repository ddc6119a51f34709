// Polling the answers file for "command" lines and clicking the main window's
// buttons and menu items they name.
#include "app_ui/scripted_commands.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabBar>

#include "app/app_utils.h"
#include "app_ui/main_screen.h"
#include "platform/qt/qt_center_form.h"

namespace app {
namespace {

// Delay between looks at the answers file, in milliseconds.
constexpr int kPollMs = 250;

} // namespace

// Polling starts at construction; the timer is a member, so it stops when the runner is destroyed.
TScriptedCommands::TScriptedCommands(platform::TScriptedAnswers &answers) : answers_(answers) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

// A screen given through SetScreen wins; otherwise the program's main form is cast, which yields
// null when that form is no TMainScreen.
TMainScreen *TScriptedCommands::Screen() const {
  return screen_ ? screen_ : qobject_cast<TMainScreen *>(platform::MainForm());
}

bool TScriptedCommands::Poll() {
  TMainScreen *screen = Screen();
  // All these checks come before TakeFirst, so while the window is busy nothing is taken from the
  // answers and the line is left for a later poll.
  if (running_ || !screen || screen->FirstActivation || screen->Closing() ||
      QApplication::activeModalWidget() != nullptr)
    return false;
  std::optional<platform::TScriptedLine> line = answers_.TakeFirst("command");
  if (!line)
    return false;
  // Guards against re-entry: a clicked button can run nested event loops in which the timer fires
  // again, and Poll would otherwise start a second command inside the first.
  running_ = true;
  Run(*screen, *line);
  running_ = false;
  return true;
}

// Shows tab 0 first, then walks the outgoing table from its first record; on a match the loop
// stops with the table's cursor on that row, which is how it becomes current. PHONE is trimmed,
// then compared exactly.
bool TScriptedCommands::SelectRow(TMainScreen &screen, const std::string &phone) {
  screen.TabSet1->setCurrentIndex(0);
  xbase::Table &table = screen.FaxTable;
  if (!table.Active())
    return false;
  for (table.First(); !table.Eof(); table.Next())
    if (TrimSpaces(table.Current().Text("PHONE")) == phone)
      return true;
  return false;
}

void TScriptedCommands::Run(TMainScreen &screen, const platform::TScriptedLine &line) {
  answers_.LogLine(line.Text);
  const std::string &name = line.Action;
  if (line.Has("phone") && !SelectRow(screen, line.Value("phone"))) {
    answers_.LogLine("no row\t" + line.Value("phone"));
    return;
  }
  // A push button of that object name is preferred; an action is searched for only when no button
  // matches, so a name used by both always clicks the button.
  auto *button = screen.findChild<QPushButton *>(QString::fromStdString(name));
  auto *action = button ? nullptr : screen.findChild<QAction *>(QString::fromStdString(name));
  if (!button && !action) {
    answers_.LogLine("no such command\t" + name);
    return;
  }
  if (button ? !button->isEnabled() : !action->isEnabled()) {
    answers_.LogLine("disabled\t" + name);
    return;
  }
  if (button)
    button->click();
  else
    action->trigger();
  answers_.LogLine("done\t" + name);
}

// Nothing is created when no scripted answers are installed, so a normal run has no polling timer.
void StartScriptedCommands() {
  // Freed with the application object.
  if (platform::TScriptedAnswers *answers = platform::ScriptedAnswers())
    (new TScriptedCommands(*answers))->setParent(QCoreApplication::instance());
}

} // namespace app
