// The Preferences wizard's page moves, buttons and helpers.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "app/app_utils.h"
#include "app/modem_setup.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/init_string_helper_form.h"
#include "app_ui/main_screen.h"
#include "app_ui/preferences_form.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"

// The wizard's handlers and RunPreferences.
namespace app {
namespace {

// Help topics by page: the wizard, the modem, sending, receiving, the wizard again.
constexpr int kPageHelp[ppPageCount] = {1022, 3501, 3502, 3502, 3502, 3503, 3503, 3503, 1022};

// Control values in and out, one overload per kind of control.
void Put(TRadioGroup *group, int item) { group->SetItemIndex(item); }
// Row -1 leaves the list with no current row.
void Put(QComboBox *list, int row) { list->setCurrentIndex(row); }
void Put(QLineEdit *edit, const std::string &text) { edit->setText(QString::fromStdString(text)); }
void Put(QCheckBox *box, bool checked) { box->setChecked(checked); }
void Take(const TRadioGroup *group, int &item) { item = group->ItemIndex(); }
void Take(const QComboBox *list, int &row) { row = list->currentIndex(); }
void Take(const QLineEdit *edit, std::string &text) { text = edit->text().toStdString(); }
void Take(const QCheckBox *box, bool &checked) { checked = box->isChecked(); }

} // namespace

// QV_PREFERENCE_CONTROLS expands the macro once per listed control, so each control gets the
// TPreferenceControls field of the same name; the overload of Put is chosen by that field's type.
// Only the first macro argument is used here.
void TPreferences::SetControls(const TPreferenceControls &c) {
#define QV_PUT_CONTROL(control, kind, field, items) Put(control, c.control);
  QV_PREFERENCE_CONTROLS(QV_PUT_CONTROL)
#undef QV_PUT_CONTROL
}

// Reads the same macro list as SetControls, so every control written there is read back here into
// a fresh TPreferenceControls.
TPreferenceControls TPreferences::Controls() const {
  TPreferenceControls c;
#define QV_TAKE_CONTROL(control, kind, field, items) Take(control, c.control);
  QV_PREFERENCE_CONTROLS(QV_TAKE_CONTROL)
#undef QV_TAKE_CONTROL
  return c;
}

// Runs FormActivate on each show, after the base handling, so the label and buttons follow the
// firstTime_ value set before the dialog was run.
void TPreferences::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TPreferences::FormActivate() {
  FirstTimeLabel->setVisible(firstTime_);
  SetButtons();
}

// Every page move goes through here, so the buttons, page list and page name always follow the
// shown page.
void TPreferences::ShowPage(int page) {
  Notebook1->setCurrentIndex(page);
  SetButtons();
}

// With nine pages, last is 8: on page 0 Back is off, on page 8 Next is off. While firstTime_ is
// set, Finish is on only at page 8.
void TPreferences::SetButtons() {
  const int page = Notebook1->currentIndex();
  const int last = Notebook1->count() - 1;
  BackButton->setEnabled(page > 0);
  Nextbutton->setEnabled(page < last);
  // On the first run every page is seen once before Finish.
  Finishbutton->setEnabled(page == last || !firstTime_);
  // PageLabel takes the list's row text at the page's index, so the list's rows must be in page
  // order.
  PageCombo->setCurrentIndex(page);
  PageLabel->setText(PageCombo->itemText(page));
}

void TPreferences::BackButtonClick() {
  // The bounds test keeps the index in range even if the button is pressed while it should be
  // disabled.
  if (Notebook1->currentIndex() > 0)
    ShowPage(Notebook1->currentIndex() - 1);
}

void TPreferences::NextbuttonClick() {
  if (Notebook1->currentIndex() < Notebook1->count() - 1)
    ShowPage(Notebook1->currentIndex() + 1);
}

void TPreferences::PageComboClick() {
  // currentIndex is -1 when the list has no current row; that case leaves the page unchanged.
  if (PageCombo->currentIndex() >= 0)
    ShowPage(PageCombo->currentIndex());
}

void TPreferences::HelpButtonClick() {
  const int page = Notebook1->currentIndex();
  // Example: on ppSending2 (index 3) the topic is kPageHelp[3], 3502. An index outside the table
  // falls back to 1022.
  platform::ShowHelpContext(page >= 0 && page < ppPageCount ? kPageHelp[page] : 1022);
}

void TPreferences::ProblemSolverButtonClick() { ShowProblemSolverHelp(); }

void TPreferences::FinishbuttonClick() {
  // The user is asked first; answering No leaves the wizard open on the same page.
  if (!AskYesNo("Save changes?", "Save Preferences"))
    return;
  // A number that is not one stops here, before anything is copied or saved.
  for (QLineEdit *number : {DialAttempts, RetryWait}) {
    try {
      // StrToInt is called only to test the text; it reports a failure by throwing EConvertError.
      StrToInt(number->text().toStdString());
    } catch (const EConvertError &e) {
      // ppSending3 is the page that holds DialAttempts and RetryWait, so the bad field is shown
      // and focused before the message.
      ShowPage(ppSending3);
      number->setFocus();
      platform::ShowErrorMessage(e.what());
      return;
    }
  }
  // Result 1 is the only one RunPreferences treats as saving.
  done(1);
}

// Result 2 marks a cancel; reject routes Escape and closing the window here too, so those also
// give 2.
void TPreferences::CancelbuttonClick() { done(2); }

void TPreferences::reject() { CancelbuttonClick(); }

void TPreferences::RecClassSameAsSendButtonClick() {
  // Copies only the chosen item; the two groups must list their classes in the same order.
  FaxClassReceive->SetItemIndex(FaxClass->ItemIndex());
}

void TPreferences::RecInitSameAsSendButtonClick() { ModemInitReceive->setText(ModemInit->text()); }

void TPreferences::SelectWavButtonClick() {
  // The picker always starts in the application folder, and the current file is preselected only
  // when the edit names an existing file.
  OpenDialog1->setDirectory(QString::fromStdString(platform::GetAppDir()));
  const QFileInfo current(WaveFileEdit->text());
  if (!WaveFileEdit->text().isEmpty() && current.isFile())
    OpenDialog1->selectFile(current.absoluteFilePath());
  if (platform::RunModal(*OpenDialog1) != QDialog::Accepted)
    return;
  const QStringList picked = OpenDialog1->selectedFiles();
  if (picked.isEmpty())
    return;
  const QString name = QFileInfo(picked.first()).absoluteFilePath();
  // The test is a substring check on the whole upper-cased path; any pick that fails it leaves the
  // edit unchanged.
  if (name.toUpper().contains(".WAV"))
    WaveFileEdit->setText(name);
}

void TPreferences::PlayWAVbuttonClick() {
  const QString name = WaveFileEdit->text();
  // Nothing plays when the edit is empty or names no existing file.
  if (!name.isEmpty() && QFileInfo(name).isFile())
    platform::PlaySoundFile(name.toStdString());
}

void TPreferences::NoWAVButtonClick() { WaveFileEdit->clear(); }

// The choice takes effect at once; RunPreferences undoes it with ForgetSM56Choice when the
// settings are not saved.
void TPreferences::chkSM56Click() { ApplySM56Choice(chkSM56->isChecked()); }

void TPreferences::FindModemButtonClick() { FindModemForPortGroup(QfxComPort1, *ComPort, this); }

void TPreferences::CheckFaxClassButtonClick(QPushButton *sender) {
  // Each button checks its own page's group only.
  TRadioGroup *group = sender == CheckRecFaxClassbutton ? FaxClassReceive : FaxClass;
  TCheckFaxClassForm form(this);
  form.Port = &QfxComPort1;
  form.Fax = QueryFaxClasses;
  // Item 0 of the port group becomes ComNumber 1, item 1 becomes 2, and so on.
  form.ComNumber = ComPort->ItemIndex() + 1;
  platform::RunModal(form);
  // Class 1 is item 1, Class 2 item 2, Class 2.0 item 3.
  const int item = form.RecommendedClass + 1;
  if (form.RecommendedClass >= 0 && item != group->ItemIndex() &&
      AskYesNo("Set fax class as " + form.RecommendedClassName + " ?", "Fax Class"))
    group->SetItemIndex(item);
}

void TPreferences::HelpWithInitbuttonClick() {
  std::string init;
  // The second argument is true for the sending string; the helper's result then replaces the
  // edit's text.
  RunInitStringHelper(ModemInit->text().toStdString(), true, init);
  ModemInit->setText(QString::fromStdString(init));
}

void TPreferences::HelpWithInitRECButtonClick() {
  std::string init;
  // Same as the sending helper, but with false and the receiving edit.
  RunInitStringHelper(ModemInitReceive->text().toStdString(), false, init);
  ModemInitReceive->setText(QString::fromStdString(init));
}

bool RunPreferences() {
  TPreferences dialog(platform::MainForm());
  dialog.SetFirstTime(FirstRun);
  // FirstRun is cleared before the wizard runs, so a first run that is cancelled does not open as
  // a first run again.
  FirstRun = false;
  dialog.SetControls(ControlsFromSettings(AppSettings, dialog.PrinterRows()));
  const int result = platform::RunModal(dialog);
  // Any result but 1 (Cancel, Escape, closing) discards the wizard's values.
  if (result != 1) {
    // The SM56 box acts at once; what was not saved goes back.
    ForgetSM56Choice();
    return false;
  }
  try {
    // The copy writes AppSettings before the save, so if SaveSettings throws, the copied values
    // stay in AppSettings in memory while the SM56 choice is undone.
    CopyControlsToSettings(dialog.Controls(), dialog.PrinterRows(), AppSettings);
    ApplySM56Choice(AppSettings.UseMotorolaSM56Fix);
    SaveSettings();
  } catch (const std::exception &e) {
    ForgetSM56Choice();
    platform::ShowErrorMessage(e.what());
    return false;
  }
  return true;
}

} // namespace app
