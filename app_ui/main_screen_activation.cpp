// The main window's first showing, its keys, and closing it: a print aborted
// first, a question while a fax arrives, receive mode shut down, layout saved.
#include "app/modem_helpers.h"
#include "app_ui/main_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>

#include "app/app_utils.h"
#include "app/settings.h"
#include "app_ui/starting_fax_form.h"
#include "platform/form_placement.h"
#include "platform/messages.h"
#include "platform/qt/qt_form_placement.h"
#include "platform/tick_source.h"

namespace app {
namespace {

// How long a hint stays up.
constexpr int kHintHidePauseMs = 30000;
constexpr std::uint32_t kTickMs = 55;

void LetMessagesRun() { QCoreApplication::processEvents(); }

// Compares the key and its modifiers exactly, ignoring only the keypad flag, so Ctrl+Shift+Tab
// does not count as Ctrl+Tab and a keypad key still matches.
bool IsKey(const QKeyEvent *key, int code, Qt::KeyboardModifiers modifiers) {
  return key->key() == code && (key->modifiers() & ~Qt::KeypadModifier) == modifiers;
}

} // namespace

// The first show queues FormActivate instead of calling it, so the window is painted and the show
// has returned before start-up work runs. firstActivationQueued_ stops a second show before then
// from queuing it twice.
void TMainScreen::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (FirstActivation && !firstActivationQueued_) {
    firstActivationQueued_ = true;
    QMetaObject::invokeMethod(this, &TMainScreen::FormActivate, Qt::QueuedConnection);
  }
}

// A form whose tables failed to open does nothing here. The first call does the full start-up;
// later calls import print-to-fax jobs that arrived in the meantime and refresh the buttons.
void TMainScreen::FormActivate() {
  if (closing_)
    return;
  if (FirstActivation) {
    FirstActivate();
    return;
  }
  ProcessExtraPDFaxFiles();
  SetButtons();
}

void TMainScreen::FirstActivate() {
  show();
  LetMessagesRun();
  platform::LoadFormPlacement(this);
  int rememberedRecord = 0;
  // An imported job leaves its row current. Its record number is kept because the quick set-up and
  // the index rebuild below may move the table.
  if (ProcessExtraPDFaxFiles())
    rememberedRecord = FaxTable.RecNo();
  // Linux has no start-up show command: the window always comes up normal.
  showNormal();
  raise();
  activateWindow();
  LetMessagesRun();
  if (FirstRun)
    RunFirstRunQuickSetup();
  // A tag area of 0 means the DATEND index is missing in either table, so all indexes are rebuilt
  // before the lists are used.
  if (FaxTable.TagArea("DATEND") == 0 || RecTable.TagArea("DATEND") == 0)
    mnuRebuildIndexesClick();
  if (rememberedRecord > 0) {
    try {
      FaxTable.GoToRecord(rememberedRecord);
    } catch (const std::exception &) {
      // Gone meanwhile: the list keeps its place.
    }
  }
  SetButtons();
  // The column layout is loaded only here. activatedOnce_ then lets the close save it, so a form
  // that never got this far cannot overwrite the files.
  LoadGridOrders("Out");
  activatedOnce_ = true;
  // Connected only once. While FirstActivation is still true, the handler ignores activations, so
  // it cannot re-enter start-up.
  if (!activationConnected_) {
    activationConnected_ = true;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive && !FirstActivation)
                FormActivate();
            });
  }
  WriteZNQPDINI();
  if (AppSettings.ReceiveAtStartup) {
    try {
      ReceiveButtonClick();
    } catch (const std::exception &) {
      // Receive mode puts its own controls back; the program starts without it.
    }
  }
  // Cleared last, so FaxDataSourceDataChange and the activation handler treat everything above as
  // start-up.
  FirstActivation = false;
  // For the start-up benchmark: the moment the window is up with its lists.
  if (std::getenv("QV_STARTUP_TRACE")) {
    std::fputs("qv: main window shown\n", stderr);
    std::fflush(stderr);
  }
}

// When a running print is aborted, this close is refused and the print command closes the window
// later. Only an accepted close reaches FormClose, which saves placement and settings.
void TMainScreen::closeEvent(QCloseEvent *event) {
  if (AbortPrintBeforeClose() || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// Returns false only when the user declines while a fax is arriving. Both tables are closed even
// when saving the column layout fails.
bool TMainScreen::FormCloseQuery() {
  if (ReceivingNow && !AskYesNo("You are receiving a fax. Close the program?", "ALERT!"))
    return false;
  if (ReceiveModeOn)
    ShutDownReceiveMode();
  try {
    if (activatedOnce_ && FaxTable.Active())
      SaveGridOrders("Out");
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  LetMessagesRun();
  FaxTable.Close();
  RecTable.Close();
  LetMessagesRun();
  return true;
}

// Every modem step is inside the try, so a modem error still ends with receive mode off, the
// controls reset and the local log written.
void TMainScreen::ShutDownReceiveMode() {
  if (StartingFaxForm)
    StartingFaxForm->hide();
  Status->setText("Shutting down fax...");
  LetMessagesRun();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    CancelReceiveSession();
    LetMessagesRun();
    if (!AppSettings.AfterResetString.empty()) {
      Status->setText("Sending AFTER reset string...");
      std::string command = AppSettings.AfterResetString;
      SendModemCommand(QfxComPort1, command);
    }
    EndReceiveTrace();
    QfxComPort1.SetOpen(false);
    // Waits 18 ticks, 990 ms, after closing the port before events run again.
    platform::Ticks().SleepMs(18 * kTickMs);
    LetMessagesRun();
  } catch (const std::exception &) {
    // Shutting down goes on whatever the modem did.
  }
  ReceiveModeOn = false;
  QApplication::restoreOverrideCursor();
  ResetReceiveControls();
  AddtoLastRecLog("Stopped receive mode");
  SaveLocalRecLog();
}

void TMainScreen::FormClose() {
  // A form that never loaded the settings or restored its place must not
  // overwrite what QV.INI holds.
  try {
    if (activatedOnce_ && SettingsLoaded)
      platform::SaveFormPlacement(this);
    if (settingsLoadedHere_)
      SaveSettings();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  // Runs after the tables were closed in FormCloseQuery, so every command needing a current row
  // ends up disabled.
  SetButtons();
  RecLogLines.clear();
}

// Bound to Ctrl+Shift+Z in eventFilter. It toggles the receive trace and reports the new state,
// which is chosen from the value before the toggle.
void TMainScreen::FormKeyDown() {
  bool wasOn = ReceiveTraceOn;
  ReceiveTraceOn = !ReceiveTraceOn;
  if (wasOn)
    InfoBox("Logging is now OFF");
  else
    InfoBox("Logging is now ON. Log file will be saved\nfor this fax session as QVIN.LOG. This "
            "will\noverwrite any previous QVIN.LOG.");
}

// Tooltips are handled for widgets of any window, keys only for widgets of this window. With hints
// off, tooltips are swallowed. Otherwise a widget's own tooltip stays up for 30 s, and widgets
// without one get the default handling.
bool TMainScreen::eventFilter(QObject *watched, QEvent *event) {
  auto *widget = qobject_cast<QWidget *>(watched);
  if (!widget)
    return QMainWindow::eventFilter(watched, event);
  if (event->type() == QEvent::ToolTip) {
    if (!hintsOn_)
      return true;
    auto *help = static_cast<QHelpEvent *>(event);
    if (!widget->toolTip().isEmpty()) {
      QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, kHintHidePauseMs);
      return true;
    }
    return false;
  }
  if (widget->window() != this)
    return false;
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (IsKey(key, Qt::Key_Tab, Qt::ControlModifier)) {
      SwitchTab();
      return true;
    }
    if (IsKey(key, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)) {
      FormKeyDown();
      return true;
    }
  }
  return false;
}

} // namespace app
