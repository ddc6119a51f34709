// Prints the configuration report of the program and Windows folders in use
// ($QV_APPDIR, $QV_WINDIR), the same lines the program's dialog shows.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/config_report.h"
#include "app/settings.h"
#include "app_ui/config_report_form.h"
#include "platform/qt/qt_date_time.h"

int main(int argc, char **argv) {
  // Without a display the report still runs, only the desktop parts are left out.
  const char *display = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  platform::InstallLocaleDateTimeFormats();
  try {
    app::LoadSettings();
    app::LoadPrintOptions();
    app::TQtSystemInfo system;
    std::cout << app::JoinReportLines(app::BuildConfigurationReport(system));
  } catch (const std::exception &e) {
    std::cerr << "qvreport: " << e.what() << "\n";
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}
