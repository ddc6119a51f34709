// The send dialog's controls and its run: opening the port, dialling, sending
// the pages and logging each step to Lastsend.log.
#include "app_ui/send_fax_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "app/app_utils.h"
#include "app/modem_helpers.h"
#include "app_ui/dialog_parts.h"
#include "app_ui/preferences_form.h"
#include "app_ui/show_error_form.h"
#include "faxengine/qt/fax_status_display.h"
#include "faxengine/send_fax.h"
#include "faximage/qff_format.h"
#include "faximage/qff_join.h"
#include "faximage/text_reader.h"
#include "platform/folders.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/scripted_answers.h"
#include "serial/com_port.h"
#include "serial/errors.h"

namespace app {
namespace {

// Longest phone number the number field accepts, in characters.
constexpr int kNumberLength = 25;
// Delay between the script's checks for the end of an attempt, in milliseconds.
constexpr int kScriptPollMs = 250;
// Default serial buffer size in bytes; each attempt raises the output side to kLargerSendBuffer
// when GlobalLargerSendBuffer is set.
constexpr std::uint16_t kBufferSize = 8192;
constexpr std::uint16_t kLargerSendBuffer = 16384;
// The page header's font: small enough that date, time, sender, number and
// page number fit on the narrower page with the longest names.
const faximage::FontSpec kHeaderFont{.Family = "Liberation Mono", .PointSize = 8};
// Where the header must end on the narrower page line: it keeps the margin
// the line starts with at its right end too, since far ends that print on
// narrower paper lose the edges.
constexpr uint32_t kHeaderEnd = 1728 - 50;

// A function-local static, so SetPortFactory and every constructor share one factory; while it is
// empty the constructor makes a plain serial::TQfxComPort.
TSendFaxForm::TPortFactory &PortFactory() {
  static TSendFaxForm::TPortFactory factory;
  return factory;
}

// Lets repaints and queued events run while a long step holds the handler.
void LetMessagesRun() { QCoreApplication::processEvents(); }

QLineEdit *MakeEdit(QWidget *parent, const char *name, const char *hint) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setToolTip(QString::fromUtf8(hint));
  return edit;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text, QWidget *buddy = nullptr) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  if (buddy)
    label->setBuddy(buddy);
  return label;
}

std::string Text(const QLineEdit *edit) { return edit->text().toStdString(); }

// Runs one step whose failure the attempt ignores.
template <class F> void Ignoring(F step) {
  // Only std::exception is swallowed; any other thrown type still propagates to the caller.
  try {
    step();
  } catch (const std::exception &) {
  }
}

} // namespace

// True while an override is already set does nothing; false pops every override on the stack, so
// mismatched calls (say three trues, then one false) still end with the normal cursor.
void SetHourglass(bool on) {
  // One override at a time, so every path can restore it.
  if (on && !QApplication::overrideCursor())
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (!on)
    while (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
}

// Installs the factory used by dialogs built afterwards and returns the one it replaces, so a
// caller can put it back; dialogs already built keep their port.
TSendFaxForm::TPortFactory TSendFaxForm::SetPortFactory(TPortFactory factory) {
  TPortFactory previous = std::move(PortFactory());
  PortFactory() = std::move(factory);
  return previous;
}

TSendFaxForm::TSendFaxForm(QWidget *parent) : QDialog(parent) { FormCreate(); }

TSendFaxForm::~TSendFaxForm() { FormDestroy(); }

// Builds the controls, then the port, the status window and the send component in that order, and
// routes the component's status and finish callbacks back into this dialog.
void TSendFaxForm::FormCreate() {
  setObjectName("TSendFaxForm");
  setWindowTitle("Send Fax");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  CreateControls();

  // Owned by Components and freed newest first: the send component goes
  // before the status window and the port it uses.
  QfxComPort1 = PortFactory() ? PortFactory()(&Components) : new serial::TQfxComPort(&Components);
  // RunChecks sets the real port number before each attempt; with AutoOpen off the port opens only
  // through OpenComPort there.
  QfxComPort1->SetComNumber(1);
  QfxComPort1->SetInSize(kBufferSize);
  QfxComPort1->SetOutSize(kBufferSize);
  QfxComPort1->SetAutoOpen(false);
  QfxComPort1->SetHWFlowOptions(serial::hwfUseRTS | serial::hwfRequireCTS);
  QfxComPort1->SetBufferFull(7372);
  QfxComPort1->SetBufferResume(819);
  QfxComPort1->SetTraceSize(32000);
  QfxComPort1->SetTraceName("QFX.TRC");
  QfxComPort1->SetLogSize(65500);
  QfxComPort1->SetLogName("QFX.LOG");
  QfxComPort1->SetTapiMode(serial::tmNone);

  QfxFaxStatus1 = new faxengine::TQfxFaxStatus(&Components);
  QfxFaxStatus1->SetCaption("Fax Status");
  QfxFaxStatus1->SetPosition(faxengine::poScreenCenter);
  // Above the dialog and outside its modal block, so its Cancel is heard.
  QfxFaxStatus1->SetParentWindow(this);

  QfxSendFax1 = new faxengine::TQfxSendFax(&Components);
  QfxSendFax1->SetComPort(QfxComPort1);
  QfxSendFax1->SetStatusDisplay(QfxFaxStatus1);
  QfxSendFax1->SetFaxFileExt("QFF");
  QfxSendFax1->SetEnhTextEnabled(true);
  QfxSendFax1->SetEnhHeaderFont(kHeaderFont);
  // The finish callback, not SendFaxButtonClick, is where a started session's result, cleanup, log
  // saving and closing happen.
  QfxSendFax1->SetOnFaxStatus([this](faxengine::TQfxCustomAbstractFax &CP, bool First, bool Last) {
    QfxSendFax1FaxStatus(CP, First, Last);
  });
  QfxSendFax1->SetOnFaxFinish([this](faxengine::TQfxCustomAbstractFax &CP, int ErrorCode) {
    QfxSendFax1FaxFinish(CP, ErrorCode);
  });

  Busy = false;
  DocumentPath.clear();
  CoverPath.clear();
  PhoneNumber.clear();
  ResultText.clear();
  // FirstActivation true makes the first show copy PhoneNumber into the number field.
  FirstActivation = true;
  SendTraceOn = false;
  SendLog = TSessionLog{};
}

// Runs from the destructor, before Components frees its children, so the session is stopped while
// its port still exists; failures are ignored because nothing can be reported then.
void TSendFaxForm::FormDestroy() {
  // A session still running is cancelled before its port goes.
  Ignoring([&] { QfxSendFax1->CancelFax(); });
  Ignoring([&] { QfxComPort1->SetOpen(false); });
}

void TSendFaxForm::CreateControls() {
  ToLabel = MakeLabel(this, "ToLabel", "");
  Subjectlabel = MakeLabel(this, "Subjectlabel", "");
  sfPhoneNumber = MakeEdit(this, "sfPhoneNumber", "Enter the recipient phone # here");
  sfPhoneNumber->setMaxLength(kNumberLength);
  sfDialPrefix = MakeEdit(this, "sfDialPrefix",
                          "Enter the dial prefix here (i.e. calling card number).  \n...Do not "
                          "include 'ATD' or a 'T' or 'P' tone/pulse modifier in the dial prefix. "
                          "\n...Use a comma to insert a 2 second pause. ");
  DisablePrefix = new QCheckBox("Disable Prefix", this);
  DisablePrefix->setObjectName("DisablePrefix");
  DisablePrefix->setToolTip("Click here to temporarily disable use of the Dial prefix");
  sfDialsuffix = MakeEdit(this, "sfDialsuffix",
                          "Enter the dial suffix (i.e. an access code) here.\n...Do not include "
                          "'ATD' or a 'T' or 'P' tone/pulse modifier in the dial suffix. \n...Use "
                          "a comma to insert a 2 second pause. ");
  DisableSuffix = new QCheckBox("Disable Suffix", this);
  DisableSuffix->setObjectName("DisableSuffix");
  DisableSuffix->setToolTip("Click here to temporarily disable use of the Dial suffix");

  SendFaxButton = MakeDialogButton(this, "SendFaxButton", "&Send Fax Now",
                                   "Attempt to send the fax", QStyle::SP_DialogYesButton);
  // Default button, so Enter in a field sends.
  SendFaxButton->setDefault(true);
  SetupDisplayMemo = new QPlainTextEdit(this);
  SetupDisplayMemo->setObjectName("SetupDisplayMemo");
  SetupDisplayMemo->setReadOnly(true);
  SetupDisplayMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  PreferencesButton =
      MakeDialogButton(this, "PreferencesButton", "Preferences", "Load the Preferences screen");
  CloseButton = MakeDialogButton(this, "CloseButton", "C&lose", "Close the Send Fax dialog",
                                 QStyle::SP_DialogCloseButton);
  Helpbutton = MakeDialogButton(this, "Helpbutton", "&Help", "Get help for Send Fax",
                                QStyle::SP_DialogHelpButton);
  ProblemSolverButton =
      MakeDialogButton(this, "ProblemSolverButton", "Technical Help",
                       "Fax Problem Solver - Solutions to common faxing problems");
  // Shown only while an attempt runs its checks, naming the current step; EndAttempt and
  // ConfigureAndStart hide it again.
  status = MakeLabel(this, "status", "");
  status->setFrameShape(QFrame::Panel);
  status->setFrameShadow(QFrame::Sunken);
  status->hide();

  auto *fields = new QGridLayout;
  fields->addWidget(MakeLabel(this, "Label1", "To:"), 0, 0);
  fields->addWidget(ToLabel, 0, 1, 1, 2);
  fields->addWidget(MakeLabel(this, "Label2", "Subject:"), 1, 0);
  fields->addWidget(Subjectlabel, 1, 1, 1, 2);
  fields->addWidget(MakeLabel(this, "Label3", "&Fax Number to dial:", sfPhoneNumber), 2, 0);
  fields->addWidget(sfPhoneNumber, 2, 1);
  fields->addWidget(MakeLabel(this, "Label4", "&Dial prefix (dial before the fax#):", sfDialPrefix),
                    3, 0);
  fields->addWidget(sfDialPrefix, 3, 1);
  fields->addWidget(DisablePrefix, 3, 2);
  fields->addWidget(MakeLabel(this, "Label5", "&Dial suffix (dial after the fax#):", sfDialsuffix),
                    4, 0);
  fields->addWidget(sfDialsuffix, 4, 1);
  fields->addWidget(DisableSuffix, 4, 2);
  fields->setColumnStretch(1, 1);

  auto *setup = new QVBoxLayout;
  setup->addWidget(MakeLabel(this, "Label6", "Configuration:"));
  setup->addWidget(SetupDisplayMemo, 1);
  auto *side = new QVBoxLayout;
  side->addWidget(SendFaxButton);
  side->addWidget(PreferencesButton);
  side->addWidget(Helpbutton);
  side->addWidget(ProblemSolverButton);
  side->addStretch(1);
  side->addWidget(CloseButton);
  auto *middle = new QHBoxLayout;
  middle->addLayout(setup, 1);
  middle->addLayout(side);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(fields);
  layout->addLayout(middle, 1);
  layout->addWidget(status);
  setMinimumSize(560, 400);
  resize(560, 420);

  connect(SendFaxButton, &QPushButton::clicked, this, &TSendFaxForm::SendFaxButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &TSendFaxForm::CloseButtonClick);
  connect(PreferencesButton, &QPushButton::clicked, this, &TSendFaxForm::PreferencesButtonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TSendFaxForm::HelpButtonClick);
  connect(ProblemSolverButton, &QPushButton::clicked, this,
          &TSendFaxForm::ProblemSolverButtonClick);
}

void TSendFaxForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Queued so the setup text and any script run once the window is visible; ApplyScript returns
  // early while it is not.
  if (FirstActivation)
    QMetaObject::invokeMethod(this, &TSendFaxForm::FormActivate, Qt::QueuedConnection);
}

void TSendFaxForm::FormActivate() {
  if (!FirstActivation)
    return;
  // Copied only on the first activation, so later shows keep what the user typed.
  sfPhoneNumber->setText(QString::fromStdString(PhoneNumber));
  FirstActivation = false;
  // Drops any wait cursor left on while the dialog was being opened.
  SetHourglass(false);
  ShowSetup();
  // Under scripted answers the script runs from a zero-time timer, after this handler has
  // returned.
  if (platform::ScriptedAnswers())
    QTimer::singleShot(0, this, &TSendFaxForm::ApplyScript);
}

void TSendFaxForm::ShowSetup() {
  QStringList lines;
  for (const std::string &line : SendSetupLines(AppSettings))
    lines << QString::fromStdString(line);
  SetupDisplayMemo->setPlainText(lines.join('\n'));
}

std::string TSendFaxForm::BuildHeader() {
  // Drawn as the engine draws it, in standard and in fine resolution, the
  // line must end inside the narrower page, margin kept.
  const bool enhanced = !AppSettings.UseAlternateHeaderFont;
  // Measured with the component's current enhanced font, which FormCreate set to kHeaderFont.
  const faximage::FontSpec font = QfxSendFax1->EnhHeaderFont();
  THeaderFit fit;
  fit.Pages = FaxPages();
  fit.Fits = [&](const std::string &line) {
    const std::u32string text = faximage::DecodeTextLine(line);
    for (bool highRes : {false, true}) {
      std::optional<uint32_t> width = faximage::TextLineInkWidth(enhanced, font, highRes, text);
      if (width && *width > kHeaderEnd)
        return false;
    }
    return true;
  };
  return BuildSendHeader(AppSettings.UserName, AppSettings.UserFax, platform::Ticks().WallNow(),
                         fit);
}

// Adds the page counts of cover and document; a blank path or a header that does not read (a
// nonzero result) adds nothing, so cover 1 and document 3 give 4, and an unreadable cover gives 3.
int TSendFaxForm::FaxPages() const {
  int pages = 0;
  for (const std::string &path : {CoverPath, DocumentPath}) {
    faximage::TQffFileHeader header;
    if (!TrimSpaces(path).empty() && faximage::ReadQffHeader(path, header) == 0)
      pages += header.PageCount;
  }
  return pages;
}

void TSendFaxForm::AddtoLastSendLog(const std::string &line) { SendLog.Add(line); }

// Writes this attempt's lines to SendLogFileName in the program folder.
void TSendFaxForm::SaveLocalLog() { SendLog.Save(platform::GetAppDir() + SendLogFileName); }

// The setting counts from 0 and the port from 1: a setting of 0 opens COM1.
int TSendFaxForm::PortNumber() const { return AppSettings.ComPort + 1; }

// Trace lines reach the port's log only while Ctrl+Shift+Z tracing is on.
void TSendFaxForm::LogTrace(const std::string &text) {
  if (SendTraceOn)
    Ignoring([&] { QfxComPort1->LogUserText(text); });
}

// With tracing on the log is dumped before the port closes; each step's failure is ignored so the
// close always goes ahead.
void TSendFaxForm::ClosePort() {
  if (SendTraceOn)
    Ignoring([&] { QfxComPort1->SetLogging(serial::tlDump); });
  Ignoring([&] { QfxComPort1->SetOpen(false); });
}

// Clearing Busy is what lets Close, Escape and the send button act again.
void TSendFaxForm::EndAttempt() {
  Busy = false;
  status->hide();
}

// Checks in order: blank number, an attempt already running, then the dial strings; the first
// failure ends the click with the field that caused it focused.
void TSendFaxForm::SendFaxButtonClick() {
  const std::string number = TrimSpaces(Text(sfPhoneNumber));
  if (number.empty()) {
    InfoBox("Phone number is blank");
    sfPhoneNumber->setFocus();
    return;
  }
  if (Busy) {
    MessageBeep();
    return;
  }
  // The numbers end up in a modem command: refuse what could change it.
  switch (CheckDialStrings(number, Text(sfDialsuffix), DisableSuffix->isChecked(),
                           Text(sfDialPrefix), DisablePrefix->isChecked())) {
  case drNumber:
    InfoBox("Phone number cannot be dialled");
    sfPhoneNumber->setFocus();
    return;
  case drPrefix:
    InfoBox("Dial prefix cannot be dialled");
    sfDialPrefix->setFocus();
    return;
  case drNone:
    break;
  }
  try {
    // Each attempt starts a fresh log; the trace file name is set per attempt so the trace lands
    // in the program folder.
    SendLog.Clear();
    SetHourglass(true);
    Busy = true;
    status->show();
    AddtoLastSendLog("Start:" + SessionLogDateTime());
    if (SendTraceOn) {
      AddtoLastSendLog("Logging on");
      QfxComPort1->SetLogName(platform::GetAppDir() + SendTraceFileName);
      QfxComPort1->SetLogging(serial::tlOn);
    }
    LetMessagesRun();
    // Chosen per attempt, so a changed preference applies to the next send without reopening the
    // dialog.
    QfxComPort1->SetOutSize(AppSettings.GlobalLargerSendBuffer ? kLargerSendBuffer : kBufferSize);
    // Events handled during the checks, their boxes among them, can deliver a window close;
    // closeWhenIdle_ then stops the dial even though the checks passed. Failed checks have already
    // ended the attempt, so Busy is false and the else branch does nothing.
    if (RunChecks(PortNumber()) && !closeWhenIdle_) {
      ConfigureAndStart();
    } else if (Busy) {
      // Closed during the checks: nothing is dialled.
      SetHourglass(false);
      ClosePort();
      AddtoLastSendLog("Exit");
      EndAttempt();
      SaveLocalLog();
    }
  } catch (const std::exception &e) {
    // Nothing leaves the handler: the attempt ends as a failure the user sees.
    SetHourglass(false);
    // Runs even when the throw came before the port opened; ClosePort ignores its own failures.
    ClosePort();
    EndAttempt();
    platform::ShowErrorMessage(e.what());
  }
  CloseIfAsked();
}

void TSendFaxForm::CloseIfAsked() {
  // exchange clears the request as it reads it, so the close happens once; while Busy is set the
  // flag is not read at all and stays for the finish callback.
  if (Busy || !std::exchange(closeWhenIdle_, false))
    return;
  // Calls the base done because FormClose has just run; the override would run it again.
  FormClose();
  QDialog::done(2);
}

// Opens the port, probes the modem, then sends the reset string, logging each stage; true means
// dialling may go on. Every false return has already closed the port, saved the log and ended the
// attempt.
bool TSendFaxForm::RunChecks(int port) {
  const std::string n = std::to_string(port);
  status->setText("Opening communications port...");
  QfxComPort1->SetComNumber(static_cast<std::uint16_t>(port));
  AddtoLastSendLog("Opening com port: COM" + n);
  std::string failure;
  if (!OpenComPort(*QfxComPort1, failure)) {
    SetHourglass(false);
    AddtoLastSendLog("Error opening com port: COM" + n);
    AddtoLastSendLog("Message:" + failure);
    ClosePort();
    SaveLocalLog();
    // The log is saved before the error box, so it is on disk while the box waits.
    ShowError("Error Opening Communications Port", PortOpenErrorText(failure, port), 0, true);
    EndAttempt();
    return false;
  }

  SetHourglass(true);
  AddtoLastSendLog("Opened com port OK");
  status->setText("Checking for modem...");
  AddtoLastSendLog("Checking for modem");
  LogTrace("Check_for_modem");
  // A silent modem is not fatal: when the user chooses to go on, the wait cursor returns and the
  // attempt moves on to the reset string.
  if (!ModemPresent(*QfxComPort1)) {
    SetHourglass(false);
    AddtoLastSendLog("Error checking for modem");
    LogTrace("Check_for_modem_ERROR");
    if (!ShowErrorContinue("No Response From Modem", NoModemResponseText(port), 0, true)) {
      ClosePort();
      AddtoLastSendLog("Exit");
      EndAttempt();
      SaveLocalLog();
      return false;
    }
    SetHourglass(true);
  }

  const std::string reset = AppSettings.ResetString;
  if (!reset.empty()) {
    AddtoLastSendLog("Sending reset string: " + reset);
    LogTrace("Sending_RESET_string:" + reset);
    status->setText("Sending reset string...");
    // A copy is passed, so the setting is untouched whatever the call does with its argument.
    std::string command = reset;
    if (!SendModemCommand(*QfxComPort1, command)) {
      AddtoLastSendLog("Failure sending reset string: " + reset);
      LogTrace("Sending_RESET_string_Error");
      SetHourglass(false);
      ClosePort();
      AddtoLastSendLog("Exiting...");
      SaveLocalLog();
      ShowError("Unable to Continue", ResetFailedText(reset, port), 0, true);
      EndAttempt();
      return false;
    }
  }
  return true;
}

// Logs the settings, configures the send component from AppSettings and the dialog's fields, then
// starts the session; from StartTransmit on, the result arrives through QfxSendFax1FaxFinish.
void TSendFaxForm::ConfigureAndStart() {
  status->setText("");
  status->hide();
  const TAppSettings &s = AppSettings;
  TSendAttemptInfo attempt{TrimSpaces(Text(sfPhoneNumber)), Text(sfDialPrefix),
                           DisablePrefix->isChecked(), Text(sfDialsuffix),
                           DisableSuffix->isChecked()};
  for (const std::string &entry : SendSettingsTraceEntries(s, attempt))
    LogTrace(entry);
  std::vector<std::string> lines = SendSettingsLogLines(s, attempt);
  lines.pop_back(); // "StartTransmit" comes right before the start
  for (const std::string &line : lines)
    AddtoLastSendLog(line);

  try {
    faxengine::TQfxSendFax &fax = *QfxSendFax1;
    fax.SetDesiredBPS(static_cast<std::uint16_t>(s.MaximumBPS));
    fax.SetDesiredECM(s.ECM);
    fax.SetBlindDial(s.BlindDial);
    fax.SetDetectBusy(!s.IgnoreBusy);
    // Clears any list from an earlier attempt before either branch sets the files.
    fax.SetFaxFileList({});
    // With both a cover and a document the cover goes first; renegotiation between pages is
    // skipped only when both files share a resolution and RenegotiateBetween is off.
    if (!TrimSpaces(DocumentPath).empty() && !TrimSpaces(CoverPath).empty()) {
      fax.SetFaxFileList({CoverPath, DocumentPath});
      // Files it cannot compare count as different; the join reports what is wrong.
      bool same = false;
      Ignoring([&] { same = faximage::SameFaxResolution(DocumentPath, CoverPath); });
      fax.SetSkipPageRenegotiation(same && !s.RenegotiateBetween);
    } else {
      fax.SetFaxFile(DocumentPath);
      fax.SetSkipPageRenegotiation(!s.RenegotiateBetween);
    }
    // The suffix joins the number here, while the prefix goes through SetDialPrefix; a disabled
    // suffix adds nothing.
    fax.SetPhoneNumber(Text(sfPhoneNumber) +
                       (DisableSuffix->isChecked() ? std::string() : Text(sfDialsuffix)));
    // ToneOrPulse 0 dials tone, any other value pulse. The class setting below is shifted by one:
    // a setting of 2 selects TFaxClass(3), while -1 or 4 select fcDetect.
    fax.SetToneDial(s.ToneOrPulse == 0);
    // Values outside the four classes detect, as the summary says.
    fax.SetFaxClass(s.FaxClass >= 0 && s.FaxClass <= 3 ? faxengine::TFaxClass(s.FaxClass + 1)
                                                       : faxengine::fcDetect);
    // Ignored on failure, so a value the component refuses leaves its previous one and the send
    // still starts.
    Ignoring([&] { fax.SetDialAttempts(static_cast<std::uint16_t>(s.DialAttempts)); });
    Ignoring([&] { fax.SetDialRetryWait(static_cast<std::uint16_t>(s.RetryWait)); });
    Ignoring([&] { fax.SetDialWait(static_cast<std::uint16_t>(DialWaitFromInit(s.InitString))); });
    fax.SetStationID(s.UserFax);
    fax.SetDialPrefix(DisablePrefix->isChecked() ? std::string() : Text(sfDialPrefix));
    // An empty init string leaves the component's modem init as it was.
    if (!s.InitString.empty())
      fax.SetModemInit(ModemInitFromSetting(s.InitString));
    // Counted per attempt for the failure message's pages-sent figure; the header is built with
    // the current time.
    AttemptPages = FaxPages();
    HeaderText = BuildHeader();
    fax.SetHeaderLine(HeaderText);
    fax.SetEnhTextEnabled(!s.UseAlternateHeaderFont);
    SetHourglass(false);
    AddtoLastSendLog("StartTransmit");
    fax.StartTransmit();
  } catch (const std::exception &e) {
    // A failure before the session (a file that is no fax file, a refused
    // station ID) is reported like a failed session.
    const std::string text = e.what();
    SetHourglass(false);
    // Busy is cleared directly here; the status line was already hidden at the top of this method.
    Busy = false;
    ClosePort();
    AddtoLastSendLog("Error...");
    AddtoLastSendLog("Message:" + text);
    ResultText = text;
    SaveLocalLog();
    // The row learns the result before the error box shows.
    ReportAttemptEnded();
    ShowError("Fax Failure", FaxFailureText(text), 0, true);
  }
}

// Moves the status window clear of the dialog or, failing that, clear of the Close button, within
// the screen area around the dialog; when neither placement fits it stays where it is.
void TSendFaxForm::PlaceStatusWindow() {
  QWidget *display = QfxFaxStatus1->StandardDisplay();
  if (!display || !display->isVisible())
    return;
  // The status line hidden as the attempt starts leaves its room to the
  // buttons only once the layout runs: Close goes where it will stay first.
  if (layout())
    layout()->activate();
  const QRect frame = platform::FrameRect(display);
  const QRect dialog = platform::FrameRect(this);
  const QRect close(CloseButton->mapToGlobal(QPoint(0, 0)), CloseButton->size());
  const platform::TRect area = platform::AvailableArea(dialog);
  auto rect = [](const QRect &r) {
    return platform::TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  };
  std::optional<platform::TPoint> at =
      platform::PlaceClearOf(rect(dialog), frame.width(), frame.height(), area);
  if (!at)
    at = platform::PlaceClearOf(rect(close), frame.width(), frame.height(), area);
  if (at)
    platform::MoveFrameTo(display, at->X, at->Y);
}

// The window is placed on the first status call only. Page-data status pauses a running trace,
// other statuses are written only while it is on, so once paused nothing more is traced until
// ClosePort dumps it.
void TSendFaxForm::QfxSendFax1FaxStatus(faxengine::TQfxCustomAbstractFax &CP, bool First, bool) {
  if (First)
    PlaceStatusWindow();
  if (!SendTraceOn)
    return;
  // Page data would flood the trace: it pauses until the session ends.
  if (CP.StatusCode() == faxengine::scSendPageData) {
    if (QfxComPort1->Logging() == serial::tlOn)
      Ignoring([&] { QfxComPort1->SetLogging(serial::tlPause); });
  } else if (QfxComPort1->Logging() == serial::tlOn) {
    LogTrace(CP.StatusMsg(CP.StatusCode()));
  }
}

void TSendFaxForm::QfxSendFax1FaxFinish(faxengine::TQfxCustomAbstractFax &CP, int ErrorCode) {
  // Code 0 keeps the generic text; any other code asks the component for its cause text.
  const std::string errorText = serial::ErrorCodeText(ErrorCode);
  // The row keeps the code's own text; the log and the message name the cause.
  const std::string causeText = ErrorCode == 0 ? errorText : CP.ErrorText(ErrorCode);
  AddtoLastSendLog("Result: " + causeText);
  ResultText = SendResultText(ErrorCode, errorText);
  // The call is over: the row says so before anything else can happen.
  ReportAttemptEnded();
  LetMessagesRun();
  // A port that went away has no modem to reset.
  if (!AppSettings.AfterResetString.empty() && !QfxComPort1->PortLost()) {
    status->setText("Sending AFTER reset string...");
    std::string command = AppSettings.AfterResetString;
    SendModemCommand(*QfxComPort1, command);
    status->setText("");
  }
  ClosePort();
  LetMessagesRun();
  // Busy goes off before the result box, so the buttons and CloseIfAsked below work once it is
  // dismissed.
  Busy = false;
  // The log is on disk while the result box waits for the user.
  SaveLocalLog();
  // Any result other than Sent is a failure, reported with the pages sent out of AttemptPages.
  if (ResultText != "Sent")
    ShowError("Fax Failure", FaxFailureText(causeText, QfxSendFax1->PagesSent(), AttemptPages),
              ErrorCode, true);
  else
    InfoBox("The fax was sent successfully");
  CloseIfAsked();
}

// OnAttemptEnded is optional; the result text goes to it unchanged.
void TSendFaxForm::ReportAttemptEnded() {
  if (OnAttemptEnded)
    OnAttemptEnded(ResultText);
}

// A running attempt blocks closing with a beep; otherwise the dialog ends with result 2.
void TSendFaxForm::CloseButtonClick() {
  if (Busy) {
    MessageBeep();
    return;
  }
  done(2);
}

// Escape goes through the same Busy check as the Close button.
void TSendFaxForm::reject() { CloseButtonClick(); }

// Closing mid-attempt cancels the session and ignores the event; CloseIfAsked later ends the
// dialog with result 2 once the click handler or the finish callback sees Busy off.
void TSendFaxForm::closeEvent(QCloseEvent *event) {
  if (Busy) {
    // The window's close ends the attempt as the status window's Cancel does;
    // the dialog goes once the attempt is over.
    closeWhenIdle_ = true;
    Ignoring([&] { QfxSendFax1->CancelFax(); });
    event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

// Every result passes the Busy check, so no caller can end the modal run mid-session.
void TSendFaxForm::done(int result) {
  if (Busy) {
    MessageBeep();
    return;
  }
  FormClose();
  QDialog::done(result);
}

// The caller stores the result meanwhile; it restores the cursor.
void TSendFaxForm::FormClose() { SetHourglass(true); }

// The dial fields are reloaded only when Preferences reports a change, replacing what was typed;
// the setup text is refreshed either way.
void TSendFaxForm::PreferencesButtonClick() {
  if (RunPreferences()) {
    sfDialPrefix->setText(QString::fromStdString(AppSettings.DialPrefix));
    sfDialsuffix->setText(QString::fromStdString(AppSettings.DialSuffix));
    DisablePrefix->setChecked(AppSettings.PrefixDisable);
    DisableSuffix->setChecked(AppSettings.SuffixDisable);
  }
  ShowSetup();
}

void TSendFaxForm::HelpButtonClick() { platform::ShowHelpContext(HelpContext); }

void TSendFaxForm::ProblemSolverButtonClick() { ShowProblemSolverHelp(); }

// Keys the form leaves unaccepted go to QDialog, so Enter and Escape keep their dialog behaviour.
void TSendFaxForm::keyPressEvent(QKeyEvent *event) {
  FormKeyDown(event);
  if (!event->isAccepted())
    QDialog::keyPressEvent(event);
}

// Toggles tracing on Ctrl+Shift+Z; only the Control and Shift bits are compared, so Alt held as
// well still toggles. Logging to the trace file is switched on at the start of the next attempt.
void TSendFaxForm::FormKeyDown(QKeyEvent *event) {
  event->ignore();
  if (event->key() != Qt::Key_Z ||
      (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) !=
          (Qt::ControlModifier | Qt::ShiftModifier))
    return;
  event->accept();
  if (SendTraceOn) {
    SendTraceOn = false;
    InfoBox("Logging is now OFF");
  } else {
    SendTraceOn = true;
    InfoBox("Logging is now ON. Log file will be saved\nfor this fax session as QVOUT.LOG. This "
            "will\noverwrite any previous QVOUT.LOG.");
  }
}

// Looks up the answer under the window title with tag send; no answer closes the dialog. Fields
// present are filled, noprefix and nosuffix tick only for the value 1, and only the action now
// sends; any other action closes after filling.
void TSendFaxForm::ApplyScript() {
  platform::TScriptedAnswers *answers = platform::ScriptedAnswers();
  if (!answers || !isVisible())
    return;
  std::optional<platform::TScriptedLine> line =
      answers->Answer(windowTitle().toStdString(), "send");
  if (!line) {
    CloseButton->click();
    return;
  }
  auto type = [](QLineEdit *edit, const std::string &text) {
    edit->setText(QString::fromStdString(text));
  };
  if (line->Has("number"))
    type(sfPhoneNumber, line->Value("number"));
  if (line->Has("prefix"))
    type(sfDialPrefix, line->Value("prefix"));
  if (line->Has("suffix"))
    type(sfDialsuffix, line->Value("suffix"));
  if (line->Has("noprefix"))
    DisablePrefix->setChecked(line->Value("noprefix") == "1");
  if (line->Has("nosuffix"))
    DisableSuffix->setChecked(line->Value("nosuffix") == "1");
  if (line->Action != "now") {
    CloseButton->click();
    return;
  }
  SendFaxButton->click();
  WaitForAttemptThenClose();
}

// Polls every kScriptPollMs until no attempt runs and no other modal box, such as the result box,
// is open, then closes; a dialog already hidden stops the polling.
void TSendFaxForm::WaitForAttemptThenClose() {
  if (!isVisible())
    return;
  // Over once no session runs and no box or dialog stands above the dialog.
  QWidget *modal = QApplication::activeModalWidget();
  if (!Busy && (modal == nullptr || modal == this)) {
    CloseButton->click();
    return;
  }
  QTimer::singleShot(kScriptPollMs, this, &TSendFaxForm::WaitForAttemptThenClose);
}

} // namespace app
