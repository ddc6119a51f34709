// The main window's receive mode: starting and stopping it, storing each fax
// received as a row, Lastrec.log, the sound and the print on receipt.
#include "app_ui/main_screen.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <filesystem>
#include <fstream>

#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app/modem_helpers.h"
#include "app/printer_choice.h"
#include "app/send_fax.h"
#include "app/settings.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "app_ui/starting_fax_form.h"
#include "faximage/qff_format.h"
#include "platform/date_time.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/qt_center_form.h"
#include "platform/tick_source.h"
#include "serial/errors.h"

// Receive mode: answering calls on the main window's port, the received list,
// the receive sound and printing on receipt.
namespace app {
namespace {

namespace fs = std::filesystem;

// The engine's status while page data comes in: the trace pauses from here on.
constexpr uint16_t kGettingPageData = 24;

// Lets pending Qt events run so status text and the starting form repaint between the blocking
// modem steps; queued calls and callbacks can also run here.
void LetMessagesRun() { QCoreApplication::processEvents(); }

// Only the bare name goes into a row: "/x/RECV/FAX0001.QFF" gives "FAX0001.QFF".
std::string FileNameOf(const std::string &path) { return fs::path(path).filename().string(); }

// An empty path is false without touching the disk, and the error_code overload turns a missing or
// unreadable path into false instead of an exception.
bool FileExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Only std::exception is swallowed; any other thrown type still propagates.
template <class F> void Ignoring(F &&f) {
  try {
    f();
  } catch (const std::exception &) {
  }
}

// The page count comes from the file's fixed-size header alone; a missing file, one shorter than
// the header, or any exception gives 0.
int PagesInFile(const std::string &path) {
  try {
    std::ifstream in(path, std::ios::binary);
    uint8_t bytes[faximage::qffFileHeaderSize] = {};
    if (!in.read(reinterpret_cast<char *>(bytes), sizeof bytes))
      return 0;
    return faximage::UnpackFileHeader(bytes).PageCount;
  } catch (const std::exception &) {
    return 0;
  }
}

void HideNotice() {
  if (StartingFaxForm)
    StartingFaxForm->hide();
}

} // namespace

// Defaults before any setting is read: StartReceiveMode later overrides the port number, input
// size, buffer thresholds and log name. 7372 and 819 are 90% and 10% of the 8192-byte input
// buffer. Each engine event is forwarded by a lambda capturing this to the matching member below.
void TMainScreen::SetUpReceiveComponents() {
  QfxComPort1.SetComNumber(1);
  QfxComPort1.SetInSize(8192);
  QfxComPort1.SetOutSize(8192);
  QfxComPort1.SetAutoOpen(false);
  QfxComPort1.SetHWFlowOptions(serial::hwfUseRTS | serial::hwfRequireCTS);
  QfxComPort1.SetBufferFull(7372);
  QfxComPort1.SetBufferResume(819);
  QfxComPort1.SetTraceSize(500000);
  QfxComPort1.SetTraceName("QFX.TRC");
  QfxComPort1.SetLogSize(500000);
  QfxComPort1.SetLogName("QFX.LOG");
  QfxComPort1.SetTapiMode(serial::tmNone);

  QfxReceiveFax1.SetComPort(&QfxComPort1);
  QfxReceiveFax1.SetStationID("QFX RcvFax");
  QfxReceiveFax1.SetFaxFileExt("QFF");
  QfxReceiveFax1.SetConstantStatus(true);
  QfxReceiveFax1.SetOnFaxStatus([this](faxengine::TQfxCustomAbstractFax &CP, bool First,
                                       bool Last) { QfxReceiveFax1FaxStatus(CP, First, Last); });
  QfxReceiveFax1.SetOnFaxLog(
      [this](faxengine::TQfxCustomAbstractFax &CP, faxengine::TFaxLogCode LogCode) {
        QfxReceiveFax1FaxLog(CP, LogCode);
      });
  QfxReceiveFax1.SetOnFaxError([this](faxengine::TQfxCustomAbstractFax &CP, int ErrorCode) {
    QfxReceiveFax1FaxError(CP, ErrorCode);
  });
  QfxReceiveFax1.SetOnFaxAccept([this](faxengine::TQfxCustomAbstractFax &CP, bool &Accept) {
    QfxReceiveFax1FaxAccept(CP, Accept);
  });
  QfxReceiveFax1.SetOnFaxFinish([this](faxengine::TQfxCustomAbstractFax &CP, int ErrorCode) {
    QfxReceiveFax1FaxFinish(CP, ErrorCode);
  });
}

// Only a line equal to the one just added is dropped, so a status repeated back to back is logged
// once, while the same text after another line is kept.
void TMainScreen::AddtoLastRecLog(const std::string &text) {
  if (text == LastRecLogLine)
    return;
  RecLogLines.push_back(text);
  LastRecLogLine = text;
}

// The lines are moved into the session log to be saved and then moved back, so later lines of this
// session still append to them.
void TMainScreen::SaveLocalRecLog() {
  TSessionLog log{std::move(RecLogLines), std::move(LastRecLogLine)};
  log.Save(platform::GetAppDir() + RecLogFileName);
  RecLogLines = std::move(log.Lines);
  LastRecLogLine = std::move(log.LastLine);
}

void TMainScreen::ReceiveButtonClick() {
  if (ReceiveModeOn)
    StopReceiveMode();
  else
    StartReceiveMode();
}

// The single place the start captions come back: start failure, stop and a lost port all use it.
void TMainScreen::ResetReceiveControls() {
  // The captions the window started with, mnemonics (Alt+R) included.
  ReceiveButton->setText("&Receive");
  ReceiveButton->setToolTip("Start receiving faxes");
  mnuReceive->setText("&Receive Faxes");
}

// Each failing step below reports its own error, saves the log and throws an empty runtime_error
// only to reach the recovery after the try, which closes the port and returns the mode flag and
// captions.
void TMainScreen::StartReceiveMode() {
  const TAppSettings &s = AppSettings;
  QfxReceiveFax1.SetDestinationDir(GetReceiveDir());
  QfxReceiveFax1.FaxNameMode = s.GlobalUseAlternateNamingRec ? 2 : 1;
  SetHourglass(true);
  ReceiveErrorCode = 0;

  // The in-memory log starts empty for each session.
  RecLogLines.clear();
  LastRecLogLine.clear();
  AddtoLastRecLog("Start:" + SessionLogDateTime());
  TabSet1->setCurrentIndex(1);
  NoteBook->setCurrentIndex(1);
  SetButtons();
  if (StartingFaxForm) {
    platform::CenterForm(StartingFaxForm);
    StartingFaxForm->okbutton->setVisible(false);
    StartingFaxForm->DoNotShow->setVisible(false);
    StartingFaxForm->ReadyPanel->setVisible(false);
    StartingFaxForm->StartingPanel->setVisible(true);
  }
  LetMessagesRun();
  // Set before the port opens, so SetButtons below already shows receive mode; any failure puts it
  // back to false in the recovery.
  ReceiveModeOn = true;

  // The setting counts ports from 0: a setting of 0 gives port 1, "COM1".
  const int port = s.ComPort + 1;
  const std::string com = "COM" + std::to_string(port);
  bool started = false;
  try {
    SetButtons();
    LetMessagesRun();
    Status->setText("Starting receive mode...");

    QfxComPort1.SetComNumber(static_cast<uint16_t>(port));
    QfxReceiveFax1.SetFaxClass(static_cast<faxengine::TFaxClass>(s.FaxClassReceive + 1));
    QfxReceiveFax1.SetStationID(s.UserFax);
    QfxReceiveFax1.SetAnswerOnRing(static_cast<uint16_t>(s.AnswerOnRing));
    QfxReceiveFax1.SetDesiredBPS(static_cast<uint16_t>(s.MaximumBPSReceive));
    QfxReceiveFax1.SetDesiredECM(s.ECMReceive);
    // Without an init string in the settings the engine keeps its own.
    if (!s.InitStringReceive.empty())
      QfxReceiveFax1.SetModemInit(ModemInitFromSetting(s.InitStringReceive));

    // With tracing on, the log goes to the file in the application folder instead of QFX.LOG from
    // setup.
    if (ReceiveTraceOn) {
      AddtoLastRecLog("Logging on");
      QfxComPort1.SetLogging(serial::tlOn);
      QfxComPort1.SetLogName(platform::GetAppDir() + ReceiveTraceFileName);
    }
    const TReceiveBuffer buffer = ReceiveBufferFor(s.GlobalLargerReceiveBuffer);
    QfxComPort1.SetInSize(buffer.inSize);
    QfxComPort1.SetBufferFull(buffer.bufferFull);
    QfxComPort1.SetBufferResume(buffer.bufferResume);

    AddtoLastRecLog("Opening com port: " + com);
    std::string failure;
    // On a failed open the trace is dumped so the attempt is on file before the error is shown.
    if (!OpenComPort(QfxComPort1, failure)) {
      if (ReceiveTraceOn)
        Ignoring([&] { QfxComPort1.SetLogging(serial::tlDump); });
      AddtoLastRecLog("Error opening com port: " + com);
      AddtoLastRecLog("Message:" + failure);
      HideNotice();
      ShowError("Error Opening Communications Port", ReceivePortOpenErrorText(failure, port), 0,
                false);
      SaveLocalRecLog();
      throw std::runtime_error("");
    }

    AddtoLastRecLog("Opened com port OK");
    AddtoLastRecLog("Checking for modem");
    // The user may go on without a modem answer; a refusal closes the port and ends the start. The
    // hourglass is off while the question waits and back on if the start continues.
    if (!ModemPresent(QfxComPort1)) {
      AddtoLastRecLog("Error checking for modem");
      HideNotice();
      SetHourglass(false);
      if (!ShowErrorContinue("No Response From Modem", ReceiveNoModemText(port), 0, false)) {
        EndReceiveTrace();
        Ignoring([&] { QfxComPort1.SetOpen(false); });
        AddtoLastRecLog("Exit");
        SaveLocalRecLog();
        throw std::runtime_error("");
      }
      SetHourglass(true);
    }

    // SendModemCommand takes its command by non-const reference, so it gets a copy and reset keeps
    // the text the messages show.
    if (!s.ResetString.empty()) {
      std::string reset = s.ResetString;
      Status->setText("Sending reset string...");
      AddtoLastRecLog("Sending reset string: " + reset);
      LetMessagesRun();
      std::string command = reset;
      if (!SendModemCommand(QfxComPort1, command)) {
        HideNotice();
        AddtoLastRecLog("Failure sending reset string: " + reset);
        SetHourglass(false);
        EndReceiveTrace();
        Ignoring([&] { QfxComPort1.SetOpen(false); });
        ShowError("Unable to Continue", ReceiveResetFailedText(reset, port), 0, false);
        AddtoLastRecLog("Exiting...");
        SaveLocalRecLog();
        throw std::runtime_error("");
      }
    }

    for (const std::string &line : ReceiveSettingsLogLines(s))
      AddtoLastRecLog(line);
    // Shown still in its starting state; its ready panel appears only once StartReceive returns.
    if (StartingFaxForm && !s.DisableReceivingFaxesNotification)
      StartingFaxForm->show();
    AddtoLastRecLog("StartReceive");
    // The engine's own message is shown here, and the empty throw only reaches the recovery.
    try {
      QfxReceiveFax1.StartReceive();
    } catch (const std::exception &e) {
      HideNotice();
      SetHourglass(false);
      platform::ShowErrorMessage(e.what());
      throw std::runtime_error("");
    }

    ReceiveButton->setText("STOP");
    ReceiveButton->setToolTip("Stop receiving faxes");
    mnuReceive->setText("Stop Receiving Faxes");
    Status->setText("Waiting for fax...");
    // The panels swap, and adjustSize fits the form to the ready panel.
    if (StartingFaxForm) {
      StartingFaxForm->okbutton->setVisible(true);
      StartingFaxForm->DoNotShow->setVisible(true);
      StartingFaxForm->ReadyPanel->setVisible(true);
      StartingFaxForm->StartingPanel->setVisible(false);
      StartingFaxForm->adjustSize();
    }
    started = true;
  } catch (const std::exception &) {
    // Reported where it happened; the recovery below puts everything back.
  }
  // The port may never have opened, so closing it ignores errors.
  if (!started) {
    Ignoring([&] { QfxComPort1.SetOpen(false); });
    SetHourglass(false);
    ReceiveModeOn = false;
    ResetReceiveControls();
    HideNotice();
    AddtoLastRecLog("Error...");
    SaveLocalRecLog();
  }
  SetButtons();
  SetHourglass(false);
  // The list's commands clear the status line; the waiting text stays visible.
  if (started)
    Status->setText("Waiting for fax...");
}

// Only a running trace is dumped.
void TMainScreen::EndReceiveTrace() {
  if (ReceiveTraceOn)
    Ignoring([&] { QfxComPort1.SetLogging(serial::tlDump); });
}

void TMainScreen::CancelReceiveSession() {
  Ignoring([&] { QfxReceiveFax1.CancelFax(); });
}

// A failing modem step skips the steps after it in the try, but the mode flags, captions and log
// are reset below in every case.
void TMainScreen::StopReceiveMode() {
  HideNotice();
  SetHourglass(true);
  Status->setText("Ending fax receive mode...");
  LetMessagesRun();
  try {
    CancelReceiveSession();
    LetMessagesRun();
    if (!AppSettings.AfterResetString.empty()) {
      Status->setText("Sending AFTER reset string...");
      LetMessagesRun();
      std::string command = AppSettings.AfterResetString;
      SendModemCommand(QfxComPort1, command);
    }
    EndReceiveTrace();
    QfxComPort1.SetOpen(false);
    LetMessagesRun();
  } catch (const std::exception &) {
    // Receive mode ends whatever the modem did.
  }
  ReceiveModeOn = false;
  ReceivingNow = false;
  SetHourglass(false);
  ResetReceiveControls();
  Status->setText("");
  AddtoLastRecLog("Stopped receive mode");
  SaveLocalRecLog();
  Status->setText("");
  SetButtons();
}

// Every call is accepted; the error code is cleared so a code from an earlier call is not blamed
// on this one.
void TMainScreen::QfxReceiveFax1FaxAccept(faxengine::TQfxCustomAbstractFax &, bool &Accept) {
  ReceivingNow = true;
  ReceiveErrorCode = 0;
  Accept = true;
}

// Kept for ReceiveFailed and QfxReceiveFax1FaxFinish, which read it to choose what to report.
void TMainScreen::QfxReceiveFax1FaxError(faxengine::TQfxCustomAbstractFax &, int ErrorCode) {
  ReceiveErrorCode = ErrorCode;
}

// The row's file name comes from ReceiveFileName, so the caller sets that first. tm_year counts
// from 1900 and tm_mon from 0, hence the two offsets.
void TMainScreen::AppendReceivedRow(const std::string &from, int pages, const std::string &notes) {
  TReceivedFaxRecord row;
  auto now = platform::Ticks().WallNow();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  row.dateRec = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  row.timeRec = platform::FormatLocalTime("%H:%M", now);
  row.from = from;
  row.pages = pages;
  row.faxFile = FileNameOf(ReceiveFileName);
  row.notes = notes;
  // A row that fails to write is cancelled and the error rethrown for the caller to show.
  RecTable.Append();
  try {
    WriteReceivedRecord(RecTable, row);
    RecTable.Post();
  } catch (...) {
    Ignoring([&] { RecTable.Cancel(); });
    throw;
  }
  // The table is closed and reopened so the new row shows, with controls disabled across it so
  // bound views do not redraw at each step; the row number is kept to return to, and a row that
  // cannot be reached is left as is.
  Ignoring([&] {
    int recNo = RecTable.RecNo();
    RecTable.DisableControls();
    RecTable.Close();
    LetMessagesRun();
    RecTable.Open();
    // Archived faxes stay hidden after the reopen.
    RecTable.Query(ArchiveFilter);
    try {
      RecTable.GoToRecord(recNo);
    } catch (const std::exception &) {
    }
    RecTable.EnableControls();
  });
}

// The start event records the file the engine writes; the OK event stores the row, prints if asked
// and clears the name so a later failure of another call cannot reuse it; a failure goes to
// ReceiveFailed.
void TMainScreen::QfxReceiveFax1FaxLog(faxengine::TQfxCustomAbstractFax &CP,
                                       faxengine::TFaxLogCode LogCode) {
  switch (LogCode) {
  case faxengine::lcReceiveStart:
    ReceiveFileName = CP.FaxFile();
    AddtoLastRecLog("Receiving a fax");
    HideNotice();
    break;
  case faxengine::lcReceiveOK: {
    ReceivingNow = false;
    const std::string remoteId = CP.RemoteID();
    ReceivedPages = CP.CurrentPage();
    AddtoLastRecLog(ReceivedOkLine(remoteId, ReceivedPages));
    try {
      AppendReceivedRow(remoteId, ReceivedPages, "");
    } catch (const std::exception &e) {
      platform::ShowErrorMessage(e.what());
    }
    PostToSelf(WM_PLAYRECEIVESOUND);
    SetButtons();
    if (AppSettings.PrintOnReceipt)
      PrintOnReceipt(ReceiveFileName, remoteId);
    ReceiveFileName.clear();
    break;
  }
  case faxengine::lcReceiveFail:
    ReceiveFailed(CP);
    break;
  default:
    break;
  }
}

// A failed call keeps what arrived when at least one complete page is on disk. E.g. the engine at
// page 3 with a header count of 2 keeps 2 pages and notes them as incomplete; 0 pages or no file
// deletes the file instead. Without an error code the text is "Unknown error".
void TMainScreen::ReceiveFailed(faxengine::TQfxCustomAbstractFax &CP) {
  ReceivingNow = false;
  const std::string text = ReceiveErrorCode != 0 ? CP.ErrorText(ReceiveErrorCode) : "Unknown error";
  AddtoLastRecLog("Receive Failed with error: " + text);
  // Only this call's file counts: one made before log 4 of this call is
  // already named by a row.
  const std::string file = std::exchange(ReceiveFileName, std::string());
  // The file holds exactly the complete pages; its header says how many.
  const int pages = std::min<int>(CP.CurrentPage(), PagesInFile(file));
  int kept = 0;
  if (FileExists(file) && pages >= 1) {
    const std::string remoteId = CP.RemoteID();
    // AppendReceivedRow reads ReceiveFileName, so it is pointed at this file for the call; saved
    // holds the just-cleared value and restores it.
    std::string saved = ReceiveFileName;
    ReceiveFileName = file;
    try {
      AppendReceivedRow(remoteId, pages, IncompleteNotes(pages));
      kept = pages;
      AddtoLastRecLog(KeptIncompleteLine(remoteId, pages));
      SetButtons();
      if (AppSettings.PrintOnReceipt)
        PrintOnReceipt(file, remoteId);
    } catch (const std::exception &) {
      // The file stays on disk even when the row could not be written.
    }
    ReceiveFileName = saved;
  } else if (!file.empty()) {
    DeleteReceivedFaxFile(RecTable, FileNameOf(file));
  }
  // Cleared after this failure's own dialog, which QfxReceiveFax1FaxFinish takes as the failure
  // already reported.
  ReceiveErrorCode = 0;
  ShowError("Failed To Receive Incoming Fax", ReceiveFailedText(text, kept), 0, false);
}

// The status line is refreshed on every event. With tracing on, logging pauses once page data
// arrives so the trace does not fill with it; since only a logging state of on is checked, later
// status texts of that call are not written either.
void TMainScreen::QfxReceiveFax1FaxStatus(faxengine::TQfxCustomAbstractFax &CP, bool First,
                                          bool Last) {
  UpdateValues();
  if (First)
    ReceivedPages = 0;
  if (Last)
    ReceivingNow = false;
  if (!ReceiveTraceOn)
    return;
  Ignoring([&] {
    const uint16_t code = CP.StatusCode();
    if (code == kGettingPageData) {
      if (QfxComPort1.Logging() == serial::tlOn)
        QfxComPort1.SetLogging(serial::tlPause);
    } else if (QfxComPort1.Logging() == serial::tlOn) {
      QfxComPort1.LogUserText(CP.StatusMsg(code));
    }
  });
}

// The session ends by itself only when the port went away (an unplugged
// modem): receive mode ends with it, the port closed, and a failure not
// reported with a fax is reported now.
void TMainScreen::QfxReceiveFax1FaxFinish(faxengine::TQfxCustomAbstractFax &CP, int ErrorCode) {
  // Any other end of the session, a normal stop included, is left to its own handling.
  if (!ReceiveModeOn || !QfxComPort1.PortLost())
    return;
  const std::string text = CP.ErrorText(ErrorCode);
  // Read before the code is reset below: zero means ReceiveFailed already showed its dialog,
  // nonzero means the failure still needs one.
  const bool reported = ReceiveErrorCode == 0;
  HideNotice();
  AddtoLastRecLog("Receive mode ended with error: " + text);
  EndReceiveTrace();
  Ignoring([&] { QfxComPort1.SetOpen(false); });
  ReceiveModeOn = false;
  ReceivingNow = false;
  ReceiveErrorCode = 0;
  ResetReceiveControls();
  Status->setText("");
  SaveLocalRecLog();
  SetButtons();
  if (!reported)
    ShowError("Receive Mode Ended", ReceiveModeEndedText(text), 0, false);
}

// Reads the engine component itself, not the fax object passed to the event; the starting form
// hides once the status line reads as answering.
void TMainScreen::UpdateValues() {
  ReceivedPages = QfxReceiveFax1.CurrentPage();
  TReceiveStatus status;
  status.statusMsg = QfxReceiveFax1.StatusMsg(QfxReceiveFax1.StatusCode());
  status.currentPage = QfxReceiveFax1.CurrentPage();
  status.bytesTransferred = QfxReceiveFax1.BytesTransferred();
  status.remoteId = QfxReceiveFax1.RemoteID();
  const std::string line = ReceiveStatusLine(status);
  Status->setText(QString::fromStdString(line));
  if (StartingFaxForm && StartingFaxForm->isVisible() && StatusMeansAnswering(line))
    StartingFaxForm->hide();
}

// Plays only when a sound file is set and exists.
void TMainScreen::PlayReceiveSound() {
  const std::string &wav = AppSettings.ReceiveWav;
  if (!wav.empty() && FileExists(wav))
    platform::PlaySoundFile(wav);
}

// Counts users of the fax printer; while any exist PrintWaitingReceipts starts nothing, and the
// last to go queues the waiting receipts.
TMainScreen::TFaxPrinterInUse::TFaxPrinterInUse(TMainScreen &screen) : screen_(screen) {
  ++screen_.faxPrinterUsers_;
}

TMainScreen::TFaxPrinterInUse::~TFaxPrinterInUse() {
  if (--screen_.faxPrinterUsers_ == 0 && !screen_.receiptPrints_.empty())
    QMetaObject::invokeMethod(
        &screen_, [s = &screen_] { s->PrintWaitingReceipts(); }, Qt::QueuedConnection);
}

// The job keeps the time it was queued, which goes into its printed header.
void TMainScreen::PrintOnReceipt(const std::string &filePath, const std::string &remoteId) {
  // Queued: the engine's notice and the next call never wait on a printer.
  receiptPrints_.push_back({filePath, remoteId, platform::Ticks().WallNow()});
  QMetaObject::invokeMethod(this, &TMainScreen::PrintWaitingReceipts, Qt::QueuedConnection);
}

// The counter is raised during each job, so a call reentered while the printer lets messages run
// returns at once. The job is copied before pop_front because a reference to the front would
// dangle.
void TMainScreen::PrintWaitingReceipts() {
  // The printer lets messages run while it prints; a fax that arrives then
  // waits here and is printed when the job before it has ended.
  while (!receiptPrints_.empty() && faxPrinterUsers_ == 0 && !qfxFaxPrinter1.Printing()) {
    const TReceiptPrint job = receiptPrints_.front();
    receiptPrints_.pop_front();
    ++faxPrinterUsers_;
    try {
      const std::string &printer = AppSettings.PrintOnReceiptPrinter;
      // The printer switches only when a named one is set, found in the list and not already
      // current; a name not in the list leaves the current printer.
      if (TPrinterService *service = PrinterService();
          service && printer != DefaultWindowsPrinter) {
        const std::vector<std::string> printers = service->Printers();
        for (int i = 0; i < int(printers.size()); ++i)
          if (printers[i] == printer && i != service->PrinterIndex()) {
            service->SetPrinterIndex(i);
            ResetPrinterDevMode();
            break;
          }
      }
      qfxFaxPrinter1.SetFileName(job.filePath);
      // When no printer is chosen this job is dropped and the loop goes on to the next.
      if (SelectPrinter(false)) {
        const std::string header = ReceiptPrintHeader(job.remoteId, job.received, job.filePath);
        qfxFaxPrinter1.SetFromPage(1);
        // Every page: the count is read after SetFileName has loaded the file.
        qfxFaxPrinter1.SetToPage(qfxFaxPrinter1.NumPages());
        LoadPrintOptions();
        const TAppSettings &s = AppSettings;
        qfxFaxPrinter1.SetPrintScale(s.PrintStretch ? faximage::psFitToPage : faximage::psNone);
        qfxFaxPrinter1.SetMultiPage(false);
        qfxFaxPrinter1.FaxHeader().SetEnabled(s.PrintHeader);
        qfxFaxPrinter1.FaxHeader().SetCaption(s.PrintHeader ? header : "");
        qfxFaxPrinter1.FaxFooter().SetEnabled(s.PrintFooter);
        qfxFaxPrinter1.FaxFooter().SetCaption(s.PrintFooter ? "Page: $P of $N" : "");
        qfxFaxPrinter1.PrintFax();
      }
    } catch (const std::exception &e) {
      platform::ShowErrorMessage(e.what());
    }
    --faxPrinterUsers_;
  }
  // A close during the job aborted it and waits for it to return.
  if (faxPrinterUsers_ == 0 && std::exchange(closeAfterPrint_, false)) {
    receiptPrints_.clear();
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

} // namespace app
