// Starting the main window and its event loop, reporting a start that fails.
#include "app_ui/main_screen_entry.h"

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <memory>

#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/starting_fax_form.h"
#include "platform/message_service.h"
#include "platform/qt/qt_center_form.h"

namespace app {
namespace {
// Set by ReportStartFailure; it turns a clean event-loop exit into exit code 1.
bool startFailed = false;
}

void ReportStartFailure(const std::string &text, const std::string &cause) {
  startFailed = true;
  std::fprintf(stderr, "qv: %s: %s\n", text.c_str(), cause.c_str());
  std::fflush(stderr);
  // The cause is added after a blank line only when it is not empty.
  platform::InfoBox(cause.empty() ? text : text + "\n\n" + cause);
}

int RunMainScreen() {
  AppSettings.Version = ProgramVersion;
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  platform::SetApplicationTitle("QuorvaFAX");

  // A QPointer because WA_DeleteOnClose lets the window delete itself when closed. In that case
  // the pointer is null after exec and the delete below does nothing.
  QPointer<TMainScreen> mainScreen = new TMainScreen;
  mainScreen->setAttribute(Qt::WA_DeleteOnClose);
  platform::SetMainForm(mainScreen);
  auto notice = std::make_unique<TStartingFaxForm>();
  StartingFaxForm = notice.get();
  mainScreen->show();
  int rc = QApplication::exec();
  StartingFaxForm = nullptr;
  delete mainScreen.data();
  platform::SetMainForm(nullptr);
  // A failed start whose loop returned 0 gives 1; any nonzero loop code is returned unchanged.
  return startFailed && rc == 0 ? 1 : rc;
}

} // namespace app
