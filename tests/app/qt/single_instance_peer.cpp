// A program entry cut down to the guard: check, a main window with its
// TJustOne, show, loop. Says "shown" once its window is up and "activate" for
// every hand-over it receives, one line each on standard output.
#include "app/qt/previous_instance.h"
#include "platform/qt/qt_application.h"

#include <QMainWindow>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
void Say(const char *line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv) {
  platform::TQvApplication app(argc, argv);
  app::PreviousInstance.Check(app::QvProgramName, argv[0]);
  QMainWindow window;
  auto *justOne = new app::TJustOne(&window);
  justOne->OnActivate = [] { Say("activate"); };
  window.show();
  // "quit" on standard input ends the program the ordinary way.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[64];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0 || std::string(buf, size_t(n)).find("quit") != std::string::npos) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  Say("shown");
  return app.exec();
}
