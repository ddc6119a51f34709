// qfftool-qt: the commands of qfftool that need Qt (view, print, and convert for
// text in a system font). qfftool starts it with its own command line.
#include "faximage/qt/qt_images.h"
#include "tools/qff_tool/codec_commands.h"
#include "tools/qff_tool/commands.h"

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc = -1;
  if (!args.empty() && args[0] == "convert") {
    std::optional<QGuiApplication> app;
    rc = qfftool::Convert(args, [&app, &argc, argv] {
      // Without a display too: the fonts are drawn offscreen.
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      // Qt's own notes (a missing runtime folder and the like) are no failures of ours.
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
          std::fprintf(stderr, "qfftool: %s\n", text.toLocal8Bit().constData());
      });
      app.emplace(argc, argv);
      faximage::RegisterQtTextRasterizer();
      return true;
    });
    if (rc > 0)
      rc = 1;
  } else if (!args.empty() && args[0] == "view") {
    rc = qfftool::View(argc, argv, args);
  } else if (!args.empty() && args[0] == "print") {
    rc = qfftool::Print(argc, argv, args);
  }
  return rc == -1 ? qfftool::Usage() : rc;
}
