// The preferences wizard's pages, their controls, the way between them and
// saving what they show.
#include "app_ui/preferences_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/modem_setup.h"
#include "app/printer_choice.h"
#include "app/qt/radio_group.h"
#include "app_ui/dialog_parts.h"
#include "platform/message_service.h"

// The wizard's window: panels, pages and their controls. The handlers are in
// preferences_handlers.cpp.
namespace app {
namespace {

// Room left of a question's controls, under its text.
constexpr int kIndent = 24;

// One title per page, in the same order CreatePages adds the pages. Row i of PageCombo and page i
// of Notebook1 are therefore the same page.
const char *const kPageNames[ppPageCount] = {
    "Wizard Information",       "Modem and Communications Port", "Sending Faxes - Part 1",
    "Sending Faxes - Part 2",   "Sending Faxes - Part 3",        "Receiving Faxes - Part 1",
    "Receiving Faxes - Part 2", "Receiving Faxes - Part 3",      "Advanced"};

// One tooltip shared by the SENDING and RECEIVING init edits, so both give the same advice.
const char *const kInitHint = "If you use an init string here, it will be sent just \n"
                              "before the default init: \n\n('ATE0Q0V1X4S0=0'). \n\n"
                              "The init string should not contain an 'AT' prefix.";

QString Utf8(const char *text) { return QString::fromUtf8(text); }

// No exception crosses the event loop: a failed handler shows its message.
template <class Body> void Guarded(Body body) {
  // Only std::exception is caught and turned into a message. Anything else still propagates out of
  // the slot.
  try {
    body();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

// Plain-text format makes characters such as '<' or '&' in the text show literally instead of
// being read as markup. Word wrap lets long questions fit the fixed-width dialog.
QLabel *MakeText(QWidget *parent, const char *text) {
  auto *label = new QLabel(Utf8(text), parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A numbered question: the number, then its word-wrapped text.
QHBoxLayout *Question(QWidget *page, const char *number, const char *text) {
  // The number label is kIndent - 4 = 20 pixels wide and the row spacing is 4. The question text
  // therefore starts 24 pixels in, the same kIndent that Indented leaves before its controls.
  auto *row = new QHBoxLayout;
  row->setSpacing(4);
  auto *n = new QLabel(Utf8(number), page);
  n->setFixedWidth(kIndent - 4);
  n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Top alignment keeps the number level with the first line when the text wraps onto several
  // lines.
  row->addWidget(n, 0, Qt::AlignTop);
  row->addWidget(MakeText(page, text), 1);
  return row;
}

// Controls under a question, indented to its text.
QHBoxLayout *Indented(std::initializer_list<QWidget *> widgets, bool stretch = true) {
  // The widgets follow a kIndent spacer. With stretch on, a trailing stretch packs them to the
  // left. With it off, they share the spare row width by their size policies.
  auto *row = new QHBoxLayout;
  row->setSpacing(8);
  row->addSpacing(kIndent);
  for (QWidget *w : widgets)
    row->addWidget(w);
  if (stretch)
    row->addStretch(1);
  return row;
}

// A maxLength of 0 or less leaves QLineEdit's own default limit in place.
QLineEdit *MakeEdit(QWidget *parent, const char *name, int maxLength = 0) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(name);
  if (maxLength > 0)
    edit->setMaxLength(maxLength);
  return edit;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const char *caption) {
  auto *box = new QCheckBox(Utf8(caption), parent);
  box->setObjectName(name);
  return box;
}

// Sets the object name, title, items and column count through TRadioGroup's setters, in that
// order.
TRadioGroup *MakeGroup(QWidget *parent, const char *name, const char *title,
                       const QStringList &items, int columns) {
  auto *group = new TRadioGroup(parent);
  group->setObjectName(name);
  group->setTitle(Utf8(title));
  group->SetItems(items);
  group->SetColumns(columns);
  return group;
}

QComboBox *MakeList(QWidget *parent, const char *name) {
  auto *list = new QComboBox(parent);
  list->setObjectName(name);
  list->setEditable(false);
  return list;
}

// Both rate lists take their rows from TransferRateItems in order. The SENDING and RECEIVING lists
// therefore hold the same rows at the same indexes.
QComboBox *MakeRateList(QWidget *parent, const char *name, const char *hint) {
  QComboBox *list = MakeList(parent, name);
  for (const char *rate : TransferRateItems)
    list->addItem(rate);
  list->setToolTip(Utf8(hint));
  return list;
}

// An edit with its caption above it; the caption's mnemonic focuses the edit.
QVBoxLayout *Captioned(QWidget *parent, const char *caption, QWidget *edit,
                       const char *note = nullptr) {
  // setBuddy makes the caption's '&' mnemonic move focus to the edit. The optional note is placed
  // under the edit.
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  auto *label = new QLabel(Utf8(caption), parent);
  label->setBuddy(edit);
  column->addWidget(label);
  column->addWidget(edit);
  if (note)
    column->addWidget(MakeText(parent, note));
  return column;
}

QVBoxLayout *PageLayout(QWidget *page) {
  // Constructing the layout with the page as parent installs it on that page.
  auto *v = new QVBoxLayout(page);
  v->setContentsMargins(12, 8, 12, 6);
  v->setSpacing(4);
  return v;
}

} // namespace

TPreferences::TPreferences(QWidget *parent) : QDialog(parent) {
  setObjectName("TPreferences");
  setWindowTitle("Preferences Wizard");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(572, 423);

  // The object names are set before linking and configuration.
  QfxComPort1.SetName("QfxComPort1");
  QfxSendFax1.SetName("QfxSendFax1");
  // Linking sets the port up for fax; the wizard's own settings go on top.
  QfxSendFax1.SetComPort(&QfxComPort1);
  ConfigureSetupPort(QfxComPort1);
  // TAPI mode is switched off after ConfigureSetupPort, so this setting holds whatever that call
  // set.
  QfxComPort1.SetTapiMode(serial::tmOff);
  // Stores a callable that asks QfxSendFax1 for its fax classes. It captures this, so it is only
  // valid while the dialog lives.
  QueryFaxClasses = [this] { return QfxSendFax1.QueryFaxClasses(); };

  // Panels and pages must exist before the layout adds them and before ConnectHandlers reads their
  // button pointers.
  CreatePanels();
  CreatePages();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // From top to bottom: title panel, page stack, button panel. The stack's stretch of 1 gives it
  // all spare height.
  layout->addWidget(Panel2);
  layout->addWidget(Notebook1, 1);
  layout->addWidget(Panel1);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");
  // Qt's own file dialog is used, not the platform one.
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile limits the choice to a single file that already exists.
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  // Name filters are case-sensitive here.
  OpenDialog1->setNameFilter("WAVE files (*.wav *.WAV)");

  // Handlers are connected only after every widget exists. FormCreate runs last because it fills
  // the printer list and selects the first page.
  ConnectHandlers();
  FormCreate();
}

// Every widget and the file dialog have this dialog as a Qt ancestor, so Qt deletes them with it.
TPreferences::~TPreferences() = default;

// Panel2 holds the page title and page chooser above the pages. Panel1 holds the navigation and
// action buttons below them.
void TPreferences::CreatePanels() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  PageLabel = new QLabel(Panel2);
  PageLabel->setObjectName("PageLabel");
  // Copies the dialog font set in the constructor, then enlarges and bolds it for the page title
  // only.
  QFont big = font();
  big.setPixelSize(16);
  big.setBold(true);
  PageLabel->setFont(big);
  PageCombo = MakeList(Panel2, "PageCombo");
  // The combo rows come from kPageNames, which keeps them in step with the page order.
  for (const char *name : kPageNames)
    PageCombo->addItem(name);
  PageCombo->setMaxVisibleItems(10);
  PageCombo->setMinimumWidth(200);
  auto *bevel = new QFrame(Panel2);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  auto *top = new QGridLayout(Panel2);
  top->setContentsMargins(12, 8, 12, 0);
  top->addWidget(PageLabel, 0, 0);
  top->addWidget(PageCombo, 0, 1, Qt::AlignRight);
  // The bevel spans both grid columns, drawing a line under the title and the combo.
  top->addWidget(bevel, 1, 0, 1, 2);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Helpbutton = MakeDialogButton(Panel1, "Helpbutton", "&Help", "Get help for Preferences",
                                QStyle::SP_DialogHelpButton);
  ProblemSolverButton = MakeDialogButton(
      Panel1, "ProblemSolverButton", "Technical Help",
      "Click here to bring up the Fax Problem Solver for:\n -Error message solving\n -Technical "
      "FAQ\n -General Fax Troubleshooting");
  BackButton = MakeDialogButton(Panel1, "BackButton", "< Back");
  Nextbutton = MakeDialogButton(Panel1, "Nextbutton", "Next >");
  Finishbutton = MakeDialogButton(Panel1, "Finishbutton", "&Finish", "Save changes to preferences",
                                  QStyle::SP_DialogSaveButton);
  Cancelbutton = MakeDialogButton(Panel1, "Cancelbutton", "Cance&l",
                                  "Cancel changes to preferences", QStyle::SP_DialogCancelButton);
  // Back and Finish start disabled, because FormCreate opens the wizard on its first page.
  BackButton->setEnabled(false);
  Finishbutton->setEnabled(false);
  auto *bevel1 = new QFrame(Panel1);
  bevel1->setFrameShape(QFrame::HLine);
  bevel1->setFrameShadow(QFrame::Sunken);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addWidget(Helpbutton);
  buttons->addWidget(ProblemSolverButton);
  // This stretch splits the row: Help and Technical Help stay left, and the navigation and action
  // buttons are pushed right.
  buttons->addStretch(1);
  buttons->addWidget(BackButton);
  buttons->addWidget(Nextbutton);
  buttons->addSpacing(8);
  buttons->addWidget(Finishbutton);
  buttons->addWidget(Cancelbutton);
  auto *bottom = new QVBoxLayout(Panel1);
  bottom->setContentsMargins(12, 0, 12, 8);
  bottom->addWidget(bevel1);
  bottom->addLayout(buttons);
}

void TPreferences::CreatePages() {
  Notebook1 = new QStackedWidget(this);
  Notebook1->setObjectName("Notebook1");
  // Elements of a braced list are evaluated left to right, so the pages are created and added in
  // this order. Indexes 0 to 8 match kPageNames.
  for (QWidget *page : {CreateInformationPage(), CreateModemPage(), CreateSending1Page(),
                        CreateSending2Page(), CreateSending3Page(), CreateReceiving1Page(),
                        CreateReceiving2Page(), CreateReceiving3Page(), CreateAdvancedPage()})
    Notebook1->addWidget(page);
}

QWidget *TPreferences::CreateInformationPage() {
  // Pages are created without a parent; adding them to Notebook1 reparents them.
  auto *page = new QWidget;
  page->setObjectName("WizardInformation");
  QVBoxLayout *v = PageLayout(page);
  v->setSpacing(12);
  v->addWidget(MakeText(page, "This Fax Preferences wizard will help you to quickly and easily "
                              "set up this program to send and/or receive faxes."));
  v->addWidget(MakeText(page, "Please take the time to answer each question. A few minutes spent "
                              "here could save much time later on."));
  v->addWidget(MakeText(page, "If you experience difficulty or need to change one or more "
                              "settings, you can always return to this screen by clicking on "
                              "File -> Preferences from the main menu."));
  FirstTimeLabel = MakeText(page, "While the default settings will work for most people, be sure "
                                  "to verify that the COMMUNICATIONS PORT and FAX CLASS settings "
                                  "are correct before continuing to use the program.");
  FirstTimeLabel->setObjectName("FirstTimeLabel");
  // The bold font is built from the label's own font, so its family and size are kept.
  QFont bold = FirstTimeLabel->font();
  bold.setBold(true);
  FirstTimeLabel->setFont(bold);
  FirstTimeLabel->setVisible(false);
  v->addWidget(FirstTimeLabel);
  v->addWidget(MakeText(page, "To begin, click the Next button."));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateModemPage() {
  auto *page = new QWidget;
  page->setObjectName("ModemAndPort");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(page, "1.",
                        "Which communications port is your modem on? It is usually COM1 or "
                        "COM2. (Click on the Find Modem Port button for assistance.)"));
  // Six port items in six columns.
  ComPort = MakeGroup(page, "ComPort", "Port", {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"}, 6);
  FindModemButton = MakeDialogButton(page, "FindModemButton", "Find Modem Port");
  // With no trailing stretch, the port group and the Find Modem Port button share the full row
  // width.
  v->addLayout(Indented({ComPort, FindModemButton}, false));
  chkSM56 = MakeCheck(page, "chkSM56", "My modem is a Motorola SM56");
  chkSM56->setToolTip("Check here if your modem is a Motorola SM56. A different technique needs\n"
                      "to be used to communicate with this modem.");
  v->addLayout(Indented({chkSM56}));
  v->addSpacing(4);
  v->addLayout(Question(page, "2.", "Is your telephone Tone or Pulse? Most telephones are Tone."));
  ToneOrPulse = MakeGroup(page, "ToneOrPulse", "Tone or Pulse", {"Tone", "Pulse"}, 2);
  v->addLayout(Indented({ToneOrPulse}));
  v->addSpacing(4);
  v->addLayout(Question(page, "3.",
                        "Enter the modem RESET strings to send to the modem before and/or after "
                        "each fax session. IN MOST CASES THESE FIELDS SHOULD BE LEFT BLANK."));
  ResetString = MakeEdit(page, "ResetString");
  ResetAfterString = MakeEdit(page, "ResetAfterString");
  // Each row holds caption, edit and typical value. Column 1 stretches, so the edits take the
  // spare width.
  auto *resets = new QGridLayout;
  resets->setHorizontalSpacing(8);
  resets->setVerticalSpacing(2);
  // The left margin equals kIndent, which lines the grid up with the question text above it.
  resets->setContentsMargins(kIndent, 0, 0, 0);
  auto *before = new QLabel("Use this reset string BEFORE  fax sessions:", page);
  auto *after = new QLabel("Use this reset string AFTER fax sessions", page);
  resets->addWidget(before, 0, 0);
  resets->addWidget(ResetString, 0, 1);
  resets->addWidget(MakeText(page, "(Usually AT&F or blank)"), 0, 2);
  resets->addWidget(after, 1, 0);
  resets->addWidget(ResetAfterString, 1, 1);
  resets->addWidget(MakeText(page, "(Usually ATZ or blank)"), 1, 2);
  resets->setColumnStretch(1, 1);
  v->addLayout(resets);
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateSending1Page() {
  auto *page = new QWidget;
  page->setObjectName("Sending1");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(page, "4.",
                        "What fax class is best for your modem when SENDING faxes? We recommend "
                        "Class 1,  which we have found to be the most reliable."));
  // The SENDING class items, laid out in two columns.
  FaxClass = MakeGroup(page, "FaxClass", "Fax &class for SENDING Faxes",
                       {"auto detect", "class 1 (recommended)", "class 2", "class 2.0"}, 2);
  CheckFaxClassButton = MakeDialogButton(page, "CheckFaxClassButton", "Check Fax Class");
  v->addLayout(Indented({FaxClass, CheckFaxClassButton}));
  v->addSpacing(4);
  v->addLayout(Question(page, "5.",
                        "What is the maximum Transfer Rate (BPS) for SENDING faxes? We recommend "
                        "no higher than 9600."));
  // The tooltip explains the trade-off: lower rates may be more reliable but make sending slower.
  TransferRate = MakeRateList(page, "TransferRate",
                              "Setting this to a lower rate (7200,4800 or \n2400) can increase "
                              "reliability in some cases, \nbut will also mean a longer time to "
                              "send the fax.");
  auto *rateLabel = new QLabel("Transfer Rate (BPS) for SENDING faxes", page);
  v->addLayout(Indented({rateLabel, TransferRate}));
  v->addSpacing(4);
  v->addLayout(Question(page, "6.",
                        "Enter an additional modem initialization string for SENDING faxes. (not "
                        "normally needed). Click Help With Init Strings button below for "
                        "additional help with initialization strings. "));
  ModemInit = MakeEdit(page, "ModemInit");
  ModemInit->setToolTip(kInitHint);
  // A minimum width keeps the init edit usable, since Indented packs it left with a stretch after
  // it.
  ModemInit->setMinimumWidth(260);
  v->addLayout(Indented({ModemInit}));
  HelpWithInitbutton = MakeDialogButton(page, "HelpWithInitbutton", "Help With Init Strings");
  v->addLayout(Indented({HelpWithInitbutton}));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateSending2Page() {
  auto *page = new QWidget;
  page->setObjectName("Sending2");
  QVBoxLayout *v = PageLayout(page);
  v->setSpacing(3);
  v->addLayout(Question(page, "7.", "Enter your personal information (optional)"));
  // Name and company accept up to 35 characters; the two phone numbers accept up to 20.
  Name = MakeEdit(page, "Name", 35);
  FaxNumber = MakeEdit(page, "FaxNumber", 20);
  Company = MakeEdit(page, "Company", 35);
  Voicenumber = MakeEdit(page, "Voicenumber", 20);
  auto *personal = new QGridLayout;
  personal->setContentsMargins(kIndent, 0, 0, 0);
  personal->setHorizontalSpacing(16);
  personal->setVerticalSpacing(2);
  // Each captioned edit goes in a 2x2 grid: name and fax number on the first row, company and
  // voice number on the second.
  personal->addLayout(Captioned(page, "Your &name", Name), 0, 0);
  personal->addLayout(Captioned(page, "Your &fax number (Station ID#)", FaxNumber), 0, 1);
  personal->addLayout(Captioned(page, "Your &company", Company), 1, 0);
  personal->addLayout(Captioned(page, "Your &voice number", Voicenumber), 1, 1);
  v->addLayout(personal);
  v->addLayout(Question(page, "8.",
                        "Some modems (VERY FEW) can use error control to detect and correct fax "
                        "transmission errors. Would you like to try using Fax Error Control when "
                        "SENDING faxes?"));
  UseECM = MakeCheck(page, "UseECM", "Use Fax Error Control when SENDING    (not recommended)");
  v->addLayout(Indented({UseECM}));
  v->addLayout(Question(page, "9.",
                        "Enter the dial prefix (i.e. a calling card number), and/or a dial suffix "
                        "(i.e. access  code) here.  Do not include 'ATD', 'T' or 'P'.  "));
  DialPrefix = MakeEdit(page, "DialPrefix");
  DialSuffix = MakeEdit(page, "DialSuffix");
  auto *dialing = new QGridLayout;
  dialing->setContentsMargins(kIndent, 0, 0, 0);
  dialing->setHorizontalSpacing(16);
  // The prefix and suffix captions both use "&D" as their mnemonic.
  dialing->addLayout(Captioned(page, "&Dial prefix or Calling Card Number:", DialPrefix,
                               "(number to dial BEFORE the fax number)"),
                     0, 0);
  dialing->addLayout(Captioned(page, "&Dial suffix or access code:", DialSuffix,
                               "(number to dial AFTER the fax number)"),
                     0, 1);
  v->addLayout(dialing);
  auto *hint =
      MakeText(page, "(HINT: Insert a comma in the prefix or suffix for a 2 second  pause. )");
  v->addLayout(Indented({hint}, false));
  auto *note = MakeText(page, "Note: Your fax number is used for identification in outgoing fax "
                              "headers. The other personal information is used at your "
                              "discretion to create cover sheets more easily. All are optional.");
  // The note takes tooltip palette colours with a filled background and a 3-pixel margin, so it
  // reads as a separate boxed hint.
  note->setObjectName("InfoNote");
  note->setAutoFillBackground(true);
  note->setBackgroundRole(QPalette::ToolTipBase);
  note->setForegroundRole(QPalette::ToolTipText);
  note->setMargin(3);
  v->addWidget(note);
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateSending3Page() {
  auto *page = new QWidget;
  page->setObjectName("Sending3");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(
      page, "10.", "Enter the number of dial attempts that should be made when sending faxes"));
  // Dial attempts and retry wait are plain line edits with a fixed 60-pixel width.
  DialAttempts = MakeEdit(page, "DialAttempts");
  DialAttempts->setFixedWidth(60);
  v->addLayout(Indented({DialAttempts}));
  v->addLayout(Question(page, "11.",
                        "Enter the number of seconds between dial attempts when sending faxes"));
  RetryWait = MakeEdit(page, "RetryWait");
  RetryWait->setFixedWidth(60);
  v->addLayout(Indented({RetryWait}));
  v->addLayout(Question(page, "12.",
                        "If you use a US Robotics/3COM faxmodem, and you experience problems "
                        "sending multi-page faxes, check this setting and see if it helps. If it "
                        "does not help, leave it unchecked."));
  RenegotiateBetween =
      MakeCheck(page, "RenegotiateBetween", "Renegotiate Between Pages when SENDING");
  v->addLayout(Indented({RenegotiateBetween}));
  v->addLayout(Question(page, "13.",
                        "If the modem is not connected to a phone line which supplies a dial "
                        "tone, check  Blind Dial.(This is the same as sending the ATX3 modem "
                        "command)"));
  CheckBlindDial = MakeCheck(page, "CheckBlindDial", "Blind Dial");
  v->addLayout(Indented({CheckBlindDial}));
  v->addLayout(Question(page, "14.",
                        "Check this box to ignore busy signals. In certain countries, some modems "
                        "falsely interpret the phone ringing as a busy signal. ONLY CHECK THIS BOX "
                        "IF THIS SITUATION APPLIES TO YOU! (This is the same as sending the ATX2 "
                        "modem command)"));
  CheckIgnoreBusy = MakeCheck(page, "CheckIgnoreBusy", "Ignore Busy Signal");
  v->addLayout(Indented({CheckIgnoreBusy}));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateReceiving1Page() {
  auto *page = new QWidget;
  page->setObjectName("Receiving1");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(page, "15.",
                        "What fax class is best for your modem when RECEIVING faxes? We recommend "
                        "Class 1, which we have found to be the most reliable."));
  // The same four class items as the SENDING group, without the "(recommended)" tag on class 1.
  FaxClassReceive = MakeGroup(page, "FaxClassReceive", "Fax &class for RECEIVING Faxes",
                              {"auto detect", "class 1", "class 2", "class 2.0"}, 2);
  CheckRecFaxClassbutton = MakeDialogButton(page, "CheckRecFaxClassbutton", "Check Fax Class");
  RecClassSameAsSendButton = MakeDialogButton(page, "RecClassSameAsSendButton", "Same as SEND");
  auto *classButtons = new QVBoxLayout;
  classButtons->addWidget(CheckRecFaxClassbutton);
  classButtons->addWidget(RecClassSameAsSendButton);
  // Indented leaves the row as [spacer, FaxClassReceive, stretch]. Inserting at index 2 puts the
  // two buttons right after the group and before the stretch, so all three stay packed left.
  QHBoxLayout *classRow = Indented({FaxClassReceive});
  classRow->insertLayout(2, classButtons);
  v->addLayout(classRow);
  v->addSpacing(4);
  v->addLayout(
      Question(page, "16.", "What is the maximum Transfer Rate (BPS) for RECEIVING faxes?"));
  TransferRateReceive = MakeRateList(page, "TransferRateReceive",
                                     "Setting this to a lower rate (7200,4800 or \n2400) can "
                                     "increase reliability in some cases, \nbut will also mean a "
                                     "longer time to receive the fax.");
  // The label and rate list sit on one indented row, mirroring question 5.
  auto *rateLabel = new QLabel("Transfer Rate (BPS) for RECEIVING faxes", page);
  v->addLayout(Indented({rateLabel, TransferRateReceive}));
  v->addSpacing(4);
  v->addLayout(Question(page, "17.",
                        "Enter an additional modem initialization string for RECEIVING faxes. "
                        "(not normally needed). Click Help With Init Strings button below for "
                        "additional help with initialization strings. "));
  ModemInitReceive = MakeEdit(page, "ModemInitReceive");
  ModemInitReceive->setToolTip(kInitHint);
  ModemInitReceive->setMinimumWidth(260);
  // Same as SEND sits on the same row as the receive init edit.
  RecInitSameAsSendButton = MakeDialogButton(page, "RecInitSameAsSendButton", "Same as SEND");
  v->addLayout(Indented({ModemInitReceive, RecInitSameAsSendButton}));
  HelpWithInitRECButton = MakeDialogButton(page, "HelpWithInitRECButton", "Help With Init Strings");
  v->addLayout(Indented({HelpWithInitRECButton}));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateReceiving2Page() {
  auto *page = new QWidget;
  page->setObjectName("Receiving2");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(page, "18.",
                        "Select which ring the program should answer on, when in receive mode"));
  // Eight ring choices, each in its own column.
  AnswerOnRing = MakeGroup(page, "AnswerOnRing", "Answer on ring",
                           {"1", "2", "3", "4", "5", "6", "7", "8"}, 8);
  // The tooltip repeats the question and suggests lowering the ring setting if problems occur.
  AnswerOnRing->setToolTip("Select which ring the program should answer on, when in receive "
                           "mode\n\nIf you have this set at 3 and you run into problems, reduce "
                           "the\nsetting to 1 or 2.");
  v->addLayout(Indented({AnswerOnRing}));
  v->addSpacing(8);
  v->addLayout(Question(
      page, "19.", "Check this box to start receiving faxes as soon as the program starts up"));
  ReceiveAtStartup = MakeCheck(page, "ReceiveAtStartup", "Start Receiving at program startup");
  v->addLayout(Indented({ReceiveAtStartup}));
  v->addSpacing(8);
  v->addLayout(Question(page, "20.",
                        "Some modems (VERY FEW) can use error control to detect and correct fax "
                        "transmission errors. Would you like to try using Fax Error Control when "
                        "RECEIVING faxes? "));
  UseECMReceive =
      MakeCheck(page, "UseECMReceive", "Use Fax Error Control when RECEIVING   (not recommended)");
  v->addLayout(Indented({UseECMReceive}));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateReceiving3Page() {
  auto *page = new QWidget;
  page->setObjectName("Receiving3");
  QVBoxLayout *v = PageLayout(page);
  v->addLayout(Question(page, "21.",
                        "If you would like an audible alert when receiving a fax, fill in the "
                        "details below"));
  WaveFileEdit = MakeEdit(page, "WaveFileEdit");
  auto *wave = new QLabel("Select &WAV File to play when receiving a fax:", page);
  // The buddy makes the "&W" mnemonic move focus to the WAV file edit.
  wave->setBuddy(WaveFileEdit);
  v->addLayout(Indented({wave}));
  SelectWavButton = MakeDialogButton(page, "SelectWavButton", "&Choose");
  PlayWAVbutton = MakeDialogButton(page, "PlayWAVbutton", "Play &Now");
  NoWAVButton = MakeDialogButton(page, "NoWAVButton", "None");
  // This row has no trailing stretch. Stretch factor 1 on the edit makes it take all the spare
  // width, while the buttons keep their natural size.
  QHBoxLayout *waveRow =
      Indented({WaveFileEdit, SelectWavButton, PlayWAVbutton, NoWAVButton}, false);
  waveRow->setStretchFactor(WaveFileEdit, 1);
  v->addLayout(waveRow);
  v->addSpacing(6);
  v->addLayout(Question(page, "22.",
                        "If you would like to print each fax as it is received, please check "
                        "below, and then select the printer to send faxes to. (we recommend "
                        "leaving it as the Default System Printer)"));
  PrintFaxOnReceipt = MakeCheck(page, "PrintFaxOnReceipt",
                                "Print each fax as it is received, on the following printer:");
  PrintFaxOnReceipt->setToolTip("To print each fax as soon as it is received, check here.\n\n"
                                "Note: The faxes will be printed using no headers or footers,\n"
                                "and one fax per page.");
  v->addLayout(Indented({PrintFaxOnReceipt}));
  // The printer list is left empty here; FormCreate fills it once the printers are known.
  PrintFaxOnReceiptPrinter = MakeList(page, "PrintFaxOnReceiptPrinter");
  PrintFaxOnReceiptPrinter->setMinimumWidth(300);
  v->addLayout(Indented({PrintFaxOnReceiptPrinter}));
  v->addSpacing(6);
  v->addLayout(Question(
      page, "23.", "Disable the Receiving Faxes notification box when starting RECEIVE MODE. "));
  DisableReceivingFaxesNotification = MakeCheck(page, "DisableReceivingFaxesNotification",
                                                "Disable Receiving Faxes Notification Box");
  v->addLayout(Indented({DisableReceivingFaxesNotification}));
  v->addStretch(1);
  return page;
}

QWidget *TPreferences::CreateAdvancedPage() {
  auto *page = new QWidget;
  page->setObjectName("Advanced");
  QVBoxLayout *v = PageLayout(page);
  v->setSpacing(6);
  // The warning is shown in bold, like FirstTimeLabel.
  auto *warning = MakeText(page, "DO NOT CHANGE THESE SETTINGS UNLESS INSTRUCTED TO DO SO BY "
                                 "Orvane TECHNICAL SUPPORT. THESE ARE ADVANCED SETTINGS TO DEAL "
                                 "WITH SPECIFIC HARDWARE OR SOFTWARE PROBLEMS.");
  QFont bold = warning->font();
  bold.setBold(true);
  warning->setFont(bold);
  v->addWidget(warning);
  v->addSpacing(8);
  ImposeWaitBeforePrinting = MakeCheck(page, "ImposeWaitBeforePrinting",
                                       "Use fix for RAGE MOBILITY Printing/Viewing Problems");
  UseAltHeaderFont = MakeCheck(page, "UseAltHeaderFont",
                               "Use alternate fax header font    (\"enhanced font is too large\" "
                               "error)");
  UseAlternateNameReceive =
      MakeCheck(page, "UseAlternateNameReceive", "Use alternate naming method for incoming faxes");
  UseLargerSendBuffer = MakeCheck(page, "UseLargerSendBuffer", "Use larger send buffer");
  UseLargerReceiveBuffer = MakeCheck(page, "UseLargerReceiveBuffer", "Use larger receive buffer");
  // The five advanced checks are stacked one per row, in this order.
  for (QCheckBox *box : {ImposeWaitBeforePrinting, UseAltHeaderFont, UseAlternateNameReceive,
                         UseLargerSendBuffer, UseLargerReceiveBuffer})
    v->addWidget(box);
  v->addStretch(1);
  return page;
}

void TPreferences::ConnectHandlers() {
  using Handler = void (TPreferences::*)();
  // Each entry pairs a button with the member handler it triggers. Both Check Fax Class buttons
  // are connected separately below.
  const std::pair<QPushButton *, Handler> buttons[] = {
      {Helpbutton, &TPreferences::HelpButtonClick},
      {ProblemSolverButton, &TPreferences::ProblemSolverButtonClick},
      {BackButton, &TPreferences::BackButtonClick},
      {Nextbutton, &TPreferences::NextbuttonClick},
      {Finishbutton, &TPreferences::FinishbuttonClick},
      {Cancelbutton, &TPreferences::CancelbuttonClick},
      {FindModemButton, &TPreferences::FindModemButtonClick},
      {RecClassSameAsSendButton, &TPreferences::RecClassSameAsSendButtonClick},
      {RecInitSameAsSendButton, &TPreferences::RecInitSameAsSendButtonClick},
      {HelpWithInitbutton, &TPreferences::HelpWithInitbuttonClick},
      {HelpWithInitRECButton, &TPreferences::HelpWithInitRECButtonClick},
      {SelectWavButton, &TPreferences::SelectWavButtonClick},
      {PlayWAVbutton, &TPreferences::PlayWAVbuttonClick},
      {NoWAVButton, &TPreferences::NoWAVButtonClick},
  };
  for (const auto &entry : buttons) {
    auto handler = entry.second; // Clang 14 cannot capture a structured binding
    // The lambda copies this and the member pointer. Passing this as the context drops the
    // connection when the dialog is destroyed. Guarded turns a thrown std::exception into an error
    // message.
    connect(entry.first, &QPushButton::clicked, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  }
  // Both check buttons share one handler, which receives the button pointer so it can tell SENDING
  // from RECEIVING.
  for (QPushButton *check : {CheckFaxClassButton, CheckRecFaxClassbutton})
    connect(check, &QPushButton::clicked, this,
            [this, check] { Guarded([&] { CheckFaxClassButtonClick(check); }); });
  // activated fires only on a user's choice, not on setCurrentIndex. This handler and the one
  // below are not wrapped in Guarded.
  connect(PageCombo, &QComboBox::activated, this, &TPreferences::PageComboClick);
  // clicked fires on a user click, not on setChecked.
  connect(chkSM56, &QCheckBox::clicked, this, &TPreferences::chkSM56Click);
}

void TPreferences::FormCreate() {
  std::vector<std::string> printers;
  // A null PrinterService is skipped, as is a failed Printers() call. Either way the printer list
  // stays empty before the rows are built.
  if (TPrinterService *service = PrinterService()) {
    try {
      printers = service->Printers();
    } catch (const std::exception &) {
      // Without a printer list the default printer is the only row.
    }
  }
  // printerRows_ keeps the rows in the same order as the combo. Combo index i therefore maps back
  // to printerRows_[i], including the unreplaced DefaultWindowsPrinter entry.
  printerRows_ = ReceiptPrinterRows(printers);
  // QV.INI keeps "Default Windows Printer" for the first row; the user reads what it is here.
  for (const std::string &row : printerRows_)
    PrintFaxOnReceiptPrinter->addItem(
        QString::fromStdString(row == DefaultWindowsPrinter ? DefaultSystemPrinterText : row));
  // Selects the first row.
  PrintFaxOnReceiptPrinter->setCurrentIndex(0);
  // Opens the wizard on the information page, the same page the Back and Finish buttons were
  // disabled for.
  ShowPage(ppWizardInformation);
}

} // namespace app
