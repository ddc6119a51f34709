/*
 * Runs the main window through Qt's event loop, keeping the receive-mode notice alive exactly that
 * long, then tears both down.
 */
#include "app/ui/main_screen_entry.h"

#include <QApplication>
#include <QPointer>
#include <memory>

#include "app/settings.h"
#include "app/ui/main_screen.h"
#include "app/ui/starting_fax_form.h"
#include "platform/message_service.h"
#include "platform/qt/qt_center_form.h"

namespace app {

int RunMainScreen() {
  AppSettings.Version = ProgramVersion;
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  platform::SetApplicationTitle("QuorvaFAX");

  // QPointer turns null if WA_DeleteOnClose deletes the window during the loop, so the later
  // delete then does nothing.
  QPointer<TMainScreen> mainScreen = new TMainScreen;
  mainScreen->setAttribute(Qt::WA_DeleteOnClose);
  platform::SetMainForm(mainScreen);
  auto notice = std::make_unique<TStartingFaxForm>();
  StartingFaxForm = notice.get();
  mainScreen->show();
  int rc = QApplication::exec();
  // Cleared before the notice is destroyed on return, so the global never points at a freed
  // dialog.
  StartingFaxForm = nullptr;
  delete mainScreen.data();
  platform::SetMainForm(nullptr);
  return rc;
}

} // namespace app
