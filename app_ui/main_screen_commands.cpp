// The main window's menu commands and the refusal while in Fax Receive mode.
#include "app_ui/main_screen.h"

#include <QAction>
#include <QPushButton>
#include <memory>

#include "app/app_utils.h"
#include "app/fax_tables.h"
#include "app/qt/phone_book.h"
#include "app/settings.h"
#include "app_ui/preferences_form.h"
#include "app_ui/quick_setup_form.h"
#include "app_ui/quick_suggest_form.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "platform/desktop_services.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"

// Commands of the main window. Those whose work belongs to other windows are
// in place with their refusal or enablement rule and are filled in with them.
namespace app {
namespace {

constexpr int kFaqHelp = 911;
constexpr int kTechnicalSupportHelp = 1025;

} // namespace

bool TMainScreen::RefuseInReceiveMode() {
  if (!ReceiveModeOn)
    return false;
  InfoBox("You are in Fax Receive mode. This operation cannot be done\nwhile in Fax Receive "
          "mode. Click the Stop button to end\nFax Receive mode");
  return true;
}

// Quick cover sheet: main_screen_quick_fax.cpp.

// Fax record commands: main_screen_records.cpp.
void TMainScreen::mnuEditClick() { EditButton->click(); }
void TMainScreen::mnuDeleteClick() { DeleteButton->click(); }
void TMainScreen::mnuSendClick() { SendButton->click(); }

void TMainScreen::FaxGridDblClick() {
  if (EditButton->isEnabled())
    EditButtonClick();
}

// Viewing and printing: main_screen_view_print.cpp.
void TMainScreen::mnuPrintClick() { PrintbuttonClick(); }

// Sending: main_screen_send.cpp. Receive mode: main_screen_receive.cpp.

void TMainScreen::ExitbuttonClick() { close(); }
void TMainScreen::Exit1Click() { close(); }

void TMainScreen::ProblemSolverButtonClick() { ShowProblemSolverHelp(); }
void TMainScreen::Contents1Click() { platform::ShowHelpContext(platform::HelpContents); }
void TMainScreen::FrequentlyAskedQuestionsFAQ1Click() { platform::ShowHelpContext(kFaqHelp); }
void TMainScreen::TechnicalSupport1Click() { platform::ShowHelpContext(kTechnicalSupportHelp); }

void TMainScreen::mnuPreferencesClick() {
  if (RefuseInReceiveMode())
    return;
  RunPreferences();
}

void TMainScreen::mnuPhoneBookClick() {
  if (RefuseInReceiveMode())
    return;
  if (!OpenPhoneDBF(PhoneTable, false))
    return;
  TPhoneBook book(PhoneTable, DefaultPhoneBookServices(), this);
  platform::CenterForm(&book);
  book.exec();
}

// "Rebuild &Indexes", "Fax Log Cleanup " and "Configuration Information":
// main_screen_tools.cpp.
void TMainScreen::CovreSheetTemplateEditor1Click() {
  if (RefuseInReceiveMode())
    return;
  auto designer = std::make_unique<coverdesign::TCoverDesMainScreen>(this);
  designer->exec();
}

// "Visit Our Internet Website", "Quick Start Instructions!" and "About": main_screen_records.cpp.
void TMainScreen::QuickConfigurationAnalysis1Click() {
  TQuickSuggest suggest(this);
  int result = platform::RunModal(suggest);
  if (result == 1)
    SaveSettings();
  else if (result == 99)
    ShowProblemSolverHelp();
}

void TMainScreen::mnuShowHintClick() {
  AppSettings.HintsOn = mnuShowHint->isChecked();
  ApplyHints(AppSettings.HintsOn);
  SaveSettings();
}

void TMainScreen::RunFirstRunQuickSetup() { RunQuickSetup(); }

} // namespace app
