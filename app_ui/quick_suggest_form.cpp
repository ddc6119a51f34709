// The quick configuration analysis window: its send and receive pages, the
// moves between them and the chosen fixes applied to the settings on Finish.
#include "app_ui/quick_suggest_form.h"

#include <array>
#include <string>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app_ui/dialog_parts.h"

namespace app {
namespace {

// Distinct from 1 (Finish) and 2 (Cancel), so the caller can tell that the Problem Solver was
// asked for.
constexpr int kResultProblemSolver = 99;
const char *const kPressNext = "Press Next to continue, or Finish to save changes:";
// An unfinished sentence; each fax-class page adds its own ending ("to be far more reliable for
// sending faxes").
const char *const kNotFaxClass1 = "Unless you completely sure, please change to Fax Class 1, as "
                                  "we have found it ";
const char *const kRateText =
    "You are using a Transfer Rate higher than the default of 9600. \n\nIn many cases line "
    "conditions are too 'noisy' to allow transfer rates higher than 9600. We recommend reducing "
    "the Transfer Rate to 9600.";
const char *const kResetText =
    "You are not using a modem reset string.\n\nWe recommend that you use a Modem Reset String "
    "of either ATZ or AT&F. \n\nOther communications software (internet, phone dialers, etc) "
    "can leave the modem in a state that is unworkable for faxing. The Modem Reset Strings are "
    "used to instruct the modem to return to its default settings.";
const char *const kSelectOne = "Please select one of these options:";
const char *const kOrNoInit =
    "...Or, continue using NO Initialization string (works better in some cases)";
// The last page's text, by whether Finish has changes to save.
const char *const kConclusion =
    "\n\nThis concludes the Quick Config Analysis. \n\nTo save the settings, click the Finish "
    "button.  To Cancel changes, click the \nCancel button.\n\nNote: Use the Preferences Wizard "
    "for more options and more advanced settings.";
const char *const kConclusionNothingChosen =
    "\n\nThis concludes the Quick Config Analysis. \n\nNo change is selected, so there is "
    "nothing to save: click the Back button to choose one of the suggested changes, or the "
    "Cancel button to leave the settings as they are.\n\nNote: Use the Preferences Wizard for "
    "more options and more advanced settings.";

// Choices show their ampersands as they stand.
QString Literal(const QString &caption) {
  QString text = caption;
  return text.replace("&", "&&");
}

// Plain text format, so a caption is never read as rich text. Each label is appended to the page's
// layout, so the order of calls sets the order on the page from top to bottom.
QLabel *PageLabel(QWidget *page, const QString &text) {
  auto *label = new QLabel(text, page);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  page->layout()->addWidget(label);
  return label;
}

template <class Button>
Button *PageChoice(QWidget *page, const char *name, const QString &caption) {
  auto *button = new Button(caption, page);
  button->setObjectName(name);
  page->layout()->addWidget(button);
  return button;
}

// Pages get indices in the order they are made: 0 is SendOrReceive, 1 to 8 are the send pages, 9
// to 13 are the receive pages and 14 is Finish. The page numbers used by the constructor's loop
// and by the page-stepping functions depend on this order.
QWidget *NewPage(QStackedWidget *book, const char *title) {
  auto *page = new QWidget(book);
  page->setObjectName(title);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(14, 10, 14, 6);
  layout->setSpacing(5);
  book->addWidget(page);
  return page;
}

// The stretch pushes the closing prompt to the bottom of the page, whatever the length of the text
// above it.
void EndPage(QWidget *page, bool pressNext = true) {
  static_cast<QVBoxLayout *>(page->layout())->addStretch(1);
  if (pressNext)
    PageLabel(page, kPressNext);
}

// A page of one text and one check box.
QCheckBox *CheckPage(QStackedWidget *book, const char *title, const QString &text, const char *name,
                     const QString &caption) {
  QWidget *page = NewPage(book, title);
  PageLabel(page, text);
  auto *box = PageChoice<QCheckBox>(page, name, caption);
  EndPage(page);
  return box;
}

// A mode's page of reset strings: ATZ, AT&F or none, which starts checked.
void ResetPage(QStackedWidget *book, const char *title, const std::array<const char *, 3> &names,
               QRadioButton *&atz, QRadioButton *&atAndF, QRadioButton *&none) {
  QWidget *page = NewPage(book, title);
  PageLabel(page, kResetText);
  PageLabel(page, kSelectOne);
  atz = PageChoice<QRadioButton>(page, names[0], "Use ATZ as the reset string (recommended)");
  atAndF = PageChoice<QRadioButton>(page, names[1], "Use AT&&F as the reset string");
  none = PageChoice<QRadioButton>(page, names[2],
                                  "Continue using No reset string (sometimes works better)");
  none->setChecked(true);
  EndPage(page);
}

// A mode's page of init strings: "UseInit<n><mode>" for each, in the order
// given, then "UseNoInit<mode>", which starts checked and is returned.
QRadioButton *InitPage(QStackedWidget *book, const char *title, const QString &text,
                       const std::string &mode, bool lastFirst,
                       std::array<QRadioButton *, kQuickInitStrings> &choices) {
  // With lastFirst, i = 0 makes the button for the last init string. Each button is stored in slot
  // n - 1 whatever order it is shown in, so Choices reads the same slot for the same string on
  // both pages.
  QWidget *page = NewPage(book, title);
  PageLabel(page, text);
  for (int i = 0; i < kQuickInitStrings; ++i) {
    int n = lastFirst ? kQuickInitStrings - i : i + 1;
    // Object names such as "UseInit1Send" or "UseInit2Rec".
    std::string name = "UseInit" + std::to_string(n) + mode;
    choices[static_cast<std::size_t>(n - 1)] = PageChoice<QRadioButton>(
        page, name.c_str(), Literal(QString::fromUtf8(QuickInitString(n).Caption)));
  }
  PageLabel(page, kOrNoInit);
  std::string noInit = "UseNoInit" + mode;
  auto *none =
      PageChoice<QRadioButton>(page, noInit.c_str(), "Continue Using NO Initialization string");
  none->setChecked(true);
  EndPage(page);
  return none;
}

} // namespace

TQuickSuggest::TQuickSuggest(QWidget *parent) : QDialog(parent) {
  setObjectName("TQuickSuggest");
  setWindowTitle("Quick Configuration Analysis");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(431, 331);

  Notebook1 = new QStackedWidget(this);
  Notebook1->setObjectName("Notebook1");
  // The pages must exist before the connections below, which use pointers such as UseSend and
  // ProblemSolverButton that CreatePages sets.
  CreatePages();

  Panel1 = MakeButtonBar(this, "Panel1", 41);
  BackButton = MakeDialogButton(Panel1, "BackButton", "< Back");
  Nextbutton = MakeDialogButton(Panel1, "Nextbutton", "Next >");
  Finishbutton = MakeDialogButton(Panel1, "Finishbutton", "&Finish", "Save changes to preferences");
  Cancelbutton =
      MakeDialogButton(Panel1, "Cancelbutton", "Cance&l", "Cancel changes to preferences");
  auto *buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->addStretch(1);
  for (QPushButton *b : {BackButton, Nextbutton, Finishbutton, Cancelbutton})
    buttons->addWidget(b);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Notebook1, 1);
  layout->addWidget(Panel1);

  connect(BackButton, &QPushButton::clicked, this, &TQuickSuggest::BackButtonClick);
  connect(Nextbutton, &QPushButton::clicked, this, &TQuickSuggest::NextbuttonClick);
  connect(Finishbutton, &QPushButton::clicked, this, &TQuickSuggest::FinishbuttonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TQuickSuggest::CancelbuttonClick);
  connect(ProblemSolverButton, &QPushButton::clicked, this,
          &TQuickSuggest::ProblemSolverButtonClick);
  connect(UseSend, &QRadioButton::clicked, this, &TQuickSuggest::UseSendClick);
  connect(UseRec, &QRadioButton::clicked, this, &TQuickSuggest::UseSendClick);
  // Covers pages 1 to 13, the pages of choices only: the send/receive radios on page 0 and the
  // Problem Solver button on page 14 are left out, so every toggle of a fix re-checks Finish.
  for (int page = 1; page <= 13; ++page)
    for (QAbstractButton *choice : Notebook1->widget(page)->findChildren<QAbstractButton *>())
      connect(choice, &QAbstractButton::toggled, this, &TQuickSuggest::SetFinishButton);

  // Runs after the connections so that UpdateButtons works with a fully wired form.
  FormCreate();
}

void TQuickSuggest::CreatePages() {
  QWidget *p = NewPage(Notebook1, "SendOrReceive");
  PageLabel(p, "The purpose of this Wizard is to help you quickly spot the most common "
               "configuration changes which can be made to help with fax sending or receiving. "
               "Please use this wizard only if you are having trouble sending or receiving "
               "faxes. ");
  PageLabel(p, kSelectOne);
  UseSend = PageChoice<QRadioButton>(p, "UseSend", "I am having trouble sending faxes");
  UseSend->setChecked(true);
  UseRec = PageChoice<QRadioButton>(p, "UseRec", "I am having trouble receiving faxes");
  PageLabel(p, "Click the Next button to go to the next page. Click the Finish button to save "
               "the settings. Click the Cancel button at any time to quit without saving. NOTE: "
               "For best results, try only one of the suggested changes at a time.");
  // The first page keeps out the shared "or Finish" prompt and ends with its own Next-only line.
  EndPage(p, false);
  PageLabel(p, "Press Next to continue:");

  UseTONE = CheckPage(Notebook1, "Send Pulse Dial",
                      "You are currently using PULSE dialing. This is extremely rare. If you use "
                      "a touchtone phone, check the setting below to change to TONE dialing.",
                      "UseTONE", "Switch to the more common TONE dialing");
  UseFaxClass1Send = CheckPage(Notebook1, "Send Fax Class",
                               QString("You are not using Fax Class 1 for sending faxes. \n\n") +
                                   kNotFaxClass1 + "to be far more reliable for sending faxes.",
                               "UseFaxClass1Send", "Use Fax Class 1 for Sending faxes");
  Use9600TransferSend = CheckPage(Notebook1, "Send BPS", kRateText, "Use9600TransferSend",
                                  "Reduce the Transfer Rate for Sending to 9600");
  ResetPage(Notebook1, "Reset Strings", {"UseATZ", "UseATANDF", "RadioButton1"}, UseATZ, UseATANDF,
            RadioButton1);
  UseNoInitSend = InitPage(
      Notebook1, "Send Init String",
      "You are not currently using a Modem Initialization string for Sending faxes. \n\nIf you "
      "are having trouble sending faxes, please select one of these Modem Init strings.",
      "Send", false, UseInitSend);
  UseDisableECMSend = CheckPage(
      Notebook1, "Send ECM",
      "You have enabled Fax Error Control for SENDING faxes.  \n\nOnly a few modems support "
      "this. If you find you are having problems SENDING faxes, try disabling this setting.",
      "UseDisableECMSend", "Disable Fax Error Control for Sending");
  UseDisableBlindSend = CheckPage(
      Notebook1, "Send Blind Dial",
      "You have enabled Blind Dialing. \n\nIf the modem is not connected to a phone line which "
      "supplies a dial tone, you need  Blind Dial. This is the same as sending the ATX3 modem "
      "command. (Italian users, for instance). HOWEVER, if your phone system does in fact "
      "provide a dialtone, please disable blind dialing.",
      "UseDisableBlindSend", "Disable Blind Dialing");
  UseDisableIgnoreBusySend = CheckPage(
      Notebook1, "Send Ignore Busy",
      "You have enabled the Ignore Busy Signal setting.  \n\nIn certain countries, certain "
      "modems think the phone ring signal is the busy signal. If you are certain that this "
      "applies to your situation, leave it enabled, but in most cases you need to disable the "
      "Ignore Busy Signal setting. ",
      "UseDisableIgnoreBusySend", "Disable the Ignore Busy Signal setting");

  UseFaxClass1Rec = CheckPage(Notebook1, "Rec Fax Class",
                              QString("You are not using Fax Class 1 for receiving faxes. \n\n") +
                                  kNotFaxClass1 + "\nto be far more reliable for receiving faxes.",
                              "UseFaxClass1Rec", "Use Fax Class 1 for Receiving faxes");
  Use9600TransferRec = CheckPage(Notebook1, "Rec BPS", kRateText, "Use9600TransferRec",
                                 "Reduce the Transfer Rate for Sending to 9600 for Receiving");
  ResetPage(Notebook1, "Rec Modem Reset", {"UseATZRec", "UseATANDFRec", "RadioButton4"}, UseATZRec,
            UseATANDFRec, RadioButton4);
  // The receive page lists the init strings from the last to the first.
  UseNoInitRec = InitPage(
      Notebook1, "Rec Init String",
      "You are not currently using a Modem Initialization string for Receiving faxes. \n\nIf "
      "you are having trouble Receiving faxes, please select one of these Modem Init strings.",
      "Rec", true, UseInitRec);
  UseDisableECMRec = CheckPage(
      Notebook1, "Rec ECM",
      "You have enabled Fax Error Control for Receiving faxes.  \n\nOnly a few modems support "
      "this. If you find you are having problems Receiving faxes, try disabling this setting.",
      "UseDisableECMRec", "Disable Fax Error Control for Receiving");

  // The last page holds both endings; UpdateButtons shows one of them and hides the other for the
  // mode.
  p = NewPage(Notebook1, "Finish");
  Conclusion = PageLabel(p, kConclusion);
  Conclusion->setObjectName("Conclusion");
  NoProblems = PageLabel(
      p, "\n\nThe analysis did not find anything wrong with the more common Configuration "
         "settings. \n\nPlease consult the Problem Solver for more in-depth analysis, and the "
         "Preferences Wizard for more advanced settings.");
  NoProblems->setObjectName("NoProblems");
  ProblemSolverButton = MakeDialogButton(p, "ProblemSolverButton", "Problem Solver");
  // Hidden until UpdateButtons finds that the mode has no suggestion.
  ProblemSolverButton->hide();
  p->layout()->addWidget(ProblemSolverButton);
  p->layout()->setAlignment(ProblemSolverButton, Qt::AlignHCenter);
  EndPage(p, false);
}

void TQuickSuggest::FormCreate() {
  Notebook1->setCurrentIndex(kQuickSuggestFirstPage);
  AnalyseSettings();
  // Matches UseSend, which starts checked.
  SendMode = true;
  UpdateButtons();
}

// Repacks the values cached by AnalyseSettings into the structure that the page-stepping functions
// take.
TQuickSuggestAnalysis TQuickSuggest::Analysis() const {
  TQuickSuggestAnalysis a;
  a.PageApplies = PageApplies;
  a.AnySendSuggestion = AnySendSuggestion;
  a.AnyReceiveSuggestion = AnyReceiveSuggestion;
  return a;
}

// The settings are analysed once, when the form is created; choices made on the pages do not
// re-run it.
void TQuickSuggest::AnalyseSettings() {
  TQuickSuggestAnalysis a = AnalyseQuickSettings(AppSettings);
  PageApplies = a.PageApplies;
  AnySendSuggestion = a.AnySendSuggestion;
  AnyReceiveSuggestion = a.AnyReceiveSuggestion;
}

int TQuickSuggest::Page() const { return Notebook1->currentIndex(); }

// Both radios share this slot; reading UseSend gives false after a click on UseRec. Ticks left on
// the other mode's pages stay set but are not read, because Choices reads only the current mode.
void TQuickSuggest::UseSendClick() { SendMode = UseSend->isChecked(); }

void TQuickSuggest::NextbuttonClick() {
  if (SendMode)
    GoToNextSend();
  else
    GoToNextRec();
  UpdateButtons();
}

void TQuickSuggest::BackButtonClick() {
  if (SendMode)
    GoToPrevSend();
  else
    GoToPrevRec();
  UpdateButtons();
}

void TQuickSuggest::GoToNextSend() {
  // NextQuickPage picks the target page from the analysis, the mode and the current page; the Back
  // handlers do the same through PreviousQuickPage.
  Notebook1->setCurrentIndex(NextQuickPage(Analysis(), true, Page()));
}
void TQuickSuggest::GoToNextRec() {
  Notebook1->setCurrentIndex(NextQuickPage(Analysis(), false, Page()));
}
void TQuickSuggest::GoToPrevSend() {
  Notebook1->setCurrentIndex(PreviousQuickPage(Analysis(), true, Page()));
}
void TQuickSuggest::GoToPrevRec() {
  Notebook1->setCurrentIndex(PreviousQuickPage(Analysis(), false, Page()));
}

// Back is disabled on the first page and Next on the last.
void TQuickSuggest::UpdateButtons() {
  BackButton->setEnabled(Page() != kQuickSuggestFirstPage);
  Nextbutton->setEnabled(Page() != kQuickSuggestLastPage);
  SetFinishButton();
  bool modeHasSuggestion = SendMode ? AnySendSuggestion : AnyReceiveSuggestion;
  // This step can only disable Finish: Finish needs both a ticked change and a suggestion for the
  // mode. For example, with UseTONE ticked but AnySendSuggestion false, Finish ends up disabled.
  if (Finishbutton->isEnabled())
    Finishbutton->setEnabled(modeHasSuggestion);
  // It tells the user to click Finish only when Finish can be clicked.
  Conclusion->setText(Finishbutton->isEnabled() ? kConclusion : kConclusionNothingChosen);
  Conclusion->setVisible(modeHasSuggestion);
  NoProblems->setVisible(!modeHasSuggestion);
  ProblemSolverButton->setVisible(!modeHasSuggestion);
}

// Called on every toggle of a choice and from UpdateButtons; it looks at the choices alone.
void TQuickSuggest::SetFinishButton() { Finishbutton->setEnabled(AnyChanged()); }

// ResetString is 1 for ATZ, 2 for AT&F and 0 for none, and InitString is the 1-based number of the
// picked string, or 0 when "no init" is picked. In receive mode, Tone, DisableBlindDial and
// DisableIgnoreBusy keep their TQuickChoices defaults, because the receive pages have no such
// choices.
TQuickChoices TQuickSuggest::Choices(bool sendMode) const {
  TQuickChoices c;
  auto pickedInit = [](const std::array<QRadioButton *, kQuickInitStrings> &buttons) {
    for (int n = 1; n <= kQuickInitStrings; ++n)
      if (buttons[static_cast<std::size_t>(n - 1)]->isChecked())
        return n;
    return 0;
  };
  if (sendMode) {
    c.ResetString = UseATZ->isChecked() ? 1 : UseATANDF->isChecked() ? 2 : 0;
    c.Tone = UseTONE->isChecked();
    c.FaxClass1 = UseFaxClass1Send->isChecked();
    c.Rate9600 = Use9600TransferSend->isChecked();
    c.InitString = pickedInit(UseInitSend);
    c.DisableECM = UseDisableECMSend->isChecked();
    c.DisableBlindDial = UseDisableBlindSend->isChecked();
    c.DisableIgnoreBusy = UseDisableIgnoreBusySend->isChecked();
  } else {
    c.ResetString = UseATZRec->isChecked() ? 1 : UseATANDFRec->isChecked() ? 2 : 0;
    c.FaxClass1 = UseFaxClass1Rec->isChecked();
    c.Rate9600 = Use9600TransferRec->isChecked();
    c.InitString = pickedInit(UseInitRec);
    c.DisableECM = UseDisableECMRec->isChecked();
  }
  return c;
}

bool TQuickSuggest::AnyChanged() const { return Choices(SendMode).AnyChosen(); }

void TQuickSuggest::FinishbuttonClick() {
  // Changes AppSettings in memory only and calls no save here; the dialog then ends with 1.
  ApplyQuickChoices(AppSettings, SendMode, Choices(SendMode));
  done(1);
}

// Ends with 2 and leaves AppSettings untouched.
void TQuickSuggest::CancelbuttonClick() { done(2); }

void TQuickSuggest::ProblemSolverButtonClick() { done(kResultProblemSolver); }

} // namespace app
