// Receive mode in the main window: the start with its settings and failures,
// stop, and faxes from the modem simulator on a fake device.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/fax_tables.h"
#include "app/qt/qt_printer_service.h"
#include "app/receive_mode.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/show_error_form.h"
#include "app_ui/starting_fax_form.h"
#include "faximage/qff_format.h"
#include "faximage/qt/print_job.h"
#include "platform/byte_order.h"
#include "platform/date_time.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/app/support/ui_fake_time.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/simulator_setup.h"
#include "tools/qvmodemsim/fake_link.h"

using namespace app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One failure box as the hook saw it: its window title and the text of its memo.
struct TDialogSeen {
  std::string caption;
  std::string text;
};

// Receive mode on a main screen whose port opens a scripted device from the test instead of a
// serial line. The device either answers each written line through responder_ or, when simArgs_ is
// set, is linked to a modem simulation. A UI ticker on the fake clock drives it. Failure boxes are
// recorded in dialogs_, and any other dialog goes to otherDialog_.
class ReceiveModeTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = qvtest::FreshProgramFolder();
    // Settings are loaded from the fresh folder before the screen is built on them.
    LoadSettings();
    previousTicks_ = platform::SetTickSource(&clock_);
    // Every TShowErrorForm is recorded and answered with Continue or OK, as continueNext_ says.
    // Any other dialog needs otherDialog_; without it the test fails and the dialog gets 2.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      if (auto *form = dynamic_cast<TShowErrorForm *>(&d)) {
        dialogs_.push_back(
            {form->windowTitle().toStdString(), form->Memo1->toPlainText().toStdString()});
        // With QV_FORM_SHOTS set, each box is also saved as receive-failure-<n>.png, where n
        // counts from 1 over the fixture's life.
        if (const char *shots = std::getenv("QV_FORM_SHOTS")) {
          // Under a real X server (xcb): the box as the user sees it.
          form->show();
          QTest::qWait(200);
          form->screen()->grabWindow(0).save(QString(shots) + "/receive-failure-" +
                                             QString::number(++shots_) + ".png");
          form->hide();
        }
        return continueNext_ ? TShowErrorForm::ContinueResult : TShowErrorForm::OkResult;
      }
      if (otherDialog_)
        return otherDialog_(d);
      ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
      return 2;
    });
    // Called each time the receive port opens. Each open gets a fresh scripted device; device_
    // points into it while the dispatcher owns it. With failOpen_ set the call throws instead, and
    // the exception's text is what the "open" start failure expects to see in its box.
    previousFactory_ = TReceivePort::SetDispatcherFactory(
        [this](serial::TQfxCustomComPort &port) -> std::unique_ptr<serial::TQfxBaseDispatcher> {
          if (failOpen_)
            throw std::runtime_error("Port is in use");
          auto dev = std::make_unique<faxtest::TScriptedDevice>();
          device_ = dev.get();
          if (!simArgs_.empty()) {
            // A new simulation is made for each open, starting at the current fake time, with its
            // capture under the scratch folder; assigning sim_ frees the previous one.
            sim_ = faxtest::SetUpSimulation(simArgs_, qvtest::ScratchDir() + "cap", clock_.NowMs());
            link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(device_->Fake(), *sim_);
          } else {
            // Without simArgs_, responder_ answers the lines the program writes.
            device_->SetResponder(responder_);
          }
          // Runs when the dispatcher is done with the device. Written is copied before the device
          // goes, the link is dropped with it, and the ticker stops watching; sim_ is kept so a
          // test can still inspect the far side.
          auto d = std::make_unique<qvtest::TWatchedDispatcher>(&port, std::move(dev), [this] {
            lastWritten_ = device_->Written();
            // The link goes with its device; the simulation stays to be looked at.
            link_.reset();
            ticker_->Watch(nullptr, nullptr);
          });
          // From here on the ticker moves the dispatcher and the device along with the fake clock.
          ticker_->Watch(d.get(), device_);
          return d;
        });
    // The screen reaches the notice through the global StartingFaxForm, so the global is set
    // before the screen is built.
    notice_ = std::make_unique<TStartingFaxForm>();
    StartingFaxForm = notice_.get();
    screen_ = std::make_unique<TMainScreen>();
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    ticker_ = std::make_unique<qvtest::TUiTicker>(clock_);
  }

  void TearDown() override {
    // The screen goes first, because closing it may close the port, whose callback uses ticker_
    // and link_. The global is cleared before the notice it points to is freed, and the hooks are
    // restored last.
    screen_.reset();
    // The printer providers are reset only when PrintIntoPdfs ran.
    if (printers_) {
      SetPrinterService(nullptr);
      faximage::SetFaxPrinterProvider(nullptr);
    }
    ticker_.reset();
    link_.reset();
    sim_.reset();
    StartingFaxForm = nullptr;
    notice_.reset();
    TReceivePort::SetDispatcherFactory(previousFactory_);
    platform::SetModalRunHook(previousHook_);
    platform::SetTickSource(previousTicks_);
  }

  // The default of 900000 fake ms is 15 minutes of fake time, room enough for a whole simulated
  // call; the tests treat false as the wait running out.
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000) {
    return qvtest::WaitOnFakeTime(clock_, done, fakeMs);
  }

  // Each line is stripped of a trailing CR, so lines written with CRLF compare equal to plain
  // strings; a missing file gives no lines.
  std::vector<std::string> RecLog() {
    std::ifstream in(appDir_ + "Lastrec.log", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  static int Count(const std::vector<std::string> &lines, const std::string &prefix) {
    int n = 0;
    // rfind(prefix, 0) only matches at position 0, so this counts lines that start with prefix;
    // each bool adds 0 or 1.
    for (const auto &l : lines)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }

  // Walks from First to Eof, so rows hidden by the table's active filter are left out, and the
  // cursor ends past the last row.
  std::vector<TReceivedFaxRecord> Rows() {
    std::vector<TReceivedFaxRecord> rows;
    xbase::Table &t = screen_->RecTable;
    t.First();
    while (!t.Eof()) {
      rows.push_back(ReadReceivedRecord(t));
      t.Next();
    }
    return rows;
  }

  // A new main window on the settings in QV.INI, shown and through its first
  // activation, as the program starts.
  void StartProgram() {
    // The old screen is freed first and the settings are forgotten, so the new screen loads QV.INI
    // afresh.
    screen_.reset();
    qvtest::ForgetSettings();
    screen_ = std::make_unique<TMainScreen>();
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The index check of the first activation is not what these tests are about.
    auto previous = std::exchange(otherDialog_, [](QDialog &d) {
      EXPECT_EQ(d.objectName(), "TRebuildInd");
      return 2;
    });
    // The screen is shown while otherDialog_ is swapped for an answer that expects TRebuildInd and
    // gives 2; the test's own handler is put back after the activation.
    screen_->show();
    // FirstActivation drops once the activation work has run.
    ASSERT_TRUE(WaitUntil([&] { return !screen_->FirstActivation; }));
    otherDialog_ = previous;
  }

  // Printing goes into PDF files in a folder of their own.
  void PrintIntoPdfs() {
    pdfDir_ = qvtest::ScratchDir() + "pdf";
    fs::create_directories(pdfDir_);
    // The variable is set only while TQtPrinterService is built, then removed.
    setenv("QV_PRINT_TO_PDF", pdfDir_.c_str(), 1);
    printers_ = std::make_unique<TQtPrinterService>();
    unsetenv("QV_PRINT_TO_PDF");
    SetPrinterService(printers_.get());
    faximage::SetFaxPrinterProvider(printers_.get());
    // Fixed date and time formats for what is printed.
    platform::SetDateTimeFormats({"%d.%m.%Y", "%H:%M:%S", "%H.%M"});
    AppSettings.PrintHeader = true;
    AppSettings.PrintFooter = true;
    AppSettings.PrintStretch = true;
    SavePrintOptions(); // printing reads them from the file
  }
  std::vector<std::string> Pdfs() {
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(pdfDir_))
      files.push_back(e.path().string());
    // Sorted by name, so tests can pick the first and second file.
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::string PdfText(const std::string &pdf) {
    int rc = 0;
    // Runs pdftotext with "-" so the text comes back on its output; the exit code is read into rc
    // and not checked.
    return qvtest::RunAndRead({"pdftotext", pdf, "-"}, rc, "", true);
  }

  void OkEverything() {
    // Every line the program writes is answered with OK, so each start passes its modem checks.
    responder_ = [](const std::string &) -> std::optional<std::string> {
      return std::string("\r\nOK\r\n");
    };
  }

  std::string appDir_;
  qvtest::TFakeServices fakes_;
  qvtest::TUiClock clock_;
  std::vector<TDialogSeen> dialogs_;
  int shots_ = 0; // failure boxes saved under QV_FORM_SHOTS
  std::function<int(QDialog &)> otherDialog_;
  // Answer to the next failure box: Continue when true, OK when false.
  bool continueNext_ = false;
  // Makes the next port open throw.
  bool failOpen_ = false;
  // Arguments for the modem simulation; when empty, responder_ answers instead.
  std::vector<std::string> simArgs_;
  faxtest::TScriptedDevice::TResponder responder_;
  // Not owned: the dispatcher holds the device, and the pointer is replaced at each open.
  faxtest::TScriptedDevice *device_ = nullptr;
  std::string lastWritten_; // what the program wrote to the port it closed last
  std::unique_ptr<qvmodemsim::Simulation> sim_;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
  std::unique_ptr<TStartingFaxForm> notice_;
  std::unique_ptr<TMainScreen> screen_;
  std::string pdfDir_;
  std::unique_ptr<TQtPrinterService> printers_;
  platform::TTickSource *previousTicks_ = nullptr;
  platform::TModalRunHook previousHook_;
  TReceivePort::TDispatcherFactory previousFactory_;
  std::unique_ptr<qvtest::TUiTicker> ticker_;
};

TEST_F(ReceiveModeTest, StartSetsComponentAndPortFromTheSettings) {
  struct Case {
    int faxClass;
    int ring;
    int bps;
    bool ecm;
    std::string init;
    bool alternate;
    bool larger;
    faxengine::TFaxClass wantClass;
    std::string wantInit;
    uint32_t in, full, resume;
  };
  // For each case, the settings and what the component and port should take from them.
  // FaxClassReceive 1, 2 and 3 give Class 1, 2 and 2.0. An init string gets AT in front and is
  // upper-cased, so "at&k3" becomes "AT&K3". The larger buffer doubles InSize from 8192 to 16384,
  // with BufferFull and BufferResume at 90% and 10% rounded down: 16384 gives 14745 and 1638.
  const Case cases[] = {
      {1, 2, 9600, true, "S7=60", false, false, faxengine::fcClass1, "ATS7=60", 8192, 7372, 819},
      {2, 1, 14400, false, "", true, true, faxengine::fcClass2, "", 16384, 14745, 1638},
      {3, 4, 4800, false, "at&k3", false, false, faxengine::fcClass2_0, "AT&K3", 8192, 7372, 819},
  };
  OkEverything();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.init);
    AppSettings.FaxClassReceive = c.faxClass;
    AppSettings.AnswerOnRing = c.ring;
    AppSettings.MaximumBPSReceive = c.bps;
    AppSettings.ECMReceive = c.ecm;
    AppSettings.InitStringReceive = c.init;
    AppSettings.GlobalUseAlternateNamingRec = c.alternate;
    AppSettings.GlobalLargerReceiveBuffer = c.larger;
    AppSettings.UserFax = "+1 555 0199";
    // An empty init string leaves the component's init as it was, so the result is compared with
    // this value.
    std::string before = screen_->QfxReceiveFax1.ModemInit();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    auto &rx = screen_->QfxReceiveFax1;
    EXPECT_EQ(rx.FaxClass(), c.wantClass);
    EXPECT_EQ(rx.AnswerOnRing(), c.ring);
    EXPECT_EQ(rx.DesiredBPS(), c.bps);
    EXPECT_EQ(rx.DesiredECM(), c.ecm);
    EXPECT_EQ(rx.ModemInit(), c.init.empty() ? before : c.wantInit);
    EXPECT_EQ(rx.StationID(), "+1 555 0199");
    // Name mode is 2 with alternate naming and 1 otherwise.
    EXPECT_EQ(rx.FaxNameMode, c.alternate ? 2 : 1);
    EXPECT_EQ(rx.DestinationDir().rfind(appDir_ + "Receive", 0), 0u) << rx.DestinationDir();
    EXPECT_EQ(screen_->QfxComPort1.InSize(), c.in);
    EXPECT_EQ(screen_->QfxComPort1.BufferFull(), c.full);
    EXPECT_EQ(screen_->QfxComPort1.BufferResume(), c.resume);
    EXPECT_TRUE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "STOP");
    EXPECT_EQ(screen_->ReceiveButton->toolTip(), "Stop receiving faxes");
    EXPECT_EQ(screen_->mnuReceive->text(), "Stop Receiving Faxes");
    EXPECT_EQ(screen_->Status->text(), "Waiting for fax...");
    EXPECT_TRUE(notice_->isVisible());
    EXPECT_TRUE(notice_->ReadyPanel->isVisible());
    EXPECT_FALSE(notice_->StartingPanel->isVisible());
    EXPECT_TRUE(notice_->okbutton->isVisible());
    if (const char *dir = std::getenv("QV_FORM_SHOTS")) {
      QCoreApplication::processEvents();
      screen_->grab().save(QString(dir) + "/receive mode.png");
      notice_->grab().save(QString(dir) + "/receive notice ready.png");
    }

    // The same click stops receive mode, so each case starts again from a closed port.
    screen_->ReceiveButtonClick();
    EXPECT_FALSE(screen_->ReceiveModeOn);
    EXPECT_FALSE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "&Receive");
    EXPECT_EQ(screen_->mnuReceive->text(), "&Receive Faxes");
    EXPECT_FALSE(notice_->isVisible());
    // The log holds this run only: Start comes first, "Stopped receive mode" sits just before
    // Finish, and there is one StartReceive even in the later rounds.
    std::vector<std::string> log = RecLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().rfind("Start:", 0), 0u);
    EXPECT_EQ(log[log.size() - 2], "Stopped receive mode");
    EXPECT_EQ(log.back().rfind("Finish: ", 0), 0u);
    EXPECT_EQ(Count(log, "StartReceive"), 1);
  }
  EXPECT_TRUE(dialogs_.empty());
}

// The Receive button's mnemonic, typed as a user does, starts receive mode
// again after receive mode has ended.
TEST_F(ReceiveModeTest, AltRStartsReceiveModeAgainAfterItEnded) {
  OkEverything();
  // Writes a QV.INI naming port 0, then the program starts for real, through its first activation.
  std::ofstream(appDir_ + "QV.INI") << "[Modem]\nComPort=0\n";
  StartProgram();
  // No notice is shown, so nothing takes focus from the main window that receives the keys.
  AppSettings.DisableReceivingFaxesNotification = true;
  screen_->activateWindow();
  // Key events reach the window only while it is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
  for (int round = 1; round <= 2; ++round) {
    QTest::keyClick(screen_.get(), Qt::Key_R, Qt::AltModifier);
    // A mnemonic presses its button visibly, a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->ReceiveModeOn; }, 5000))
        << "Alt+R, round " << round;
    // The click on STOP ends receive mode before mouseClick returns.
    QTest::mouseClick(screen_->ReceiveButton, Qt::LeftButton);
    ASSERT_FALSE(screen_->ReceiveModeOn) << "STOP, round " << round;
  }
}

TEST_F(ReceiveModeTest, StartFailuresReportAndPutEverythingBack) {
  struct Case {
    const char *name;
    bool failOpen;
    bool silent;
    std::string reset;
    std::string caption;
    std::string textPart;
    std::vector<std::string> lines; // in order, before "Error..."
  };
  const Case cases[] = {
      {"open",
       true,
       false,
       "",
       "Error Opening Communications Port",
       "Port is in use\n\nIs the Communications Port (COM1) correct?",
       {"Opening com port: COM1", "Error opening com port: COM1"}},
      {"modem",
       false,
       true,
       "",
       "No Response From Modem",
       "We did not receive a modem response from COM1.",
       {"Opened com port OK", "Checking for modem", "Error checking for modem", "Exit"}},
      {"reset",
       false,
       false,
       "ATZ9",
       "Unable to Continue",
       "The modem did not respond to the reset string:   (ATZ9)",
       {"Sending reset string: ATZ9", "Failure sending reset string: ATZ9", "Exiting..."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.clear();
    failOpen_ = c.failOpen;
    AppSettings.ResetString = c.reset;
    // The modem's reply: a silent case gets none for any line; otherwise each line gets OK, except
    // a line holding ATZ9, the reset string of the "reset" case.
    responder_ = [c](const std::string &line) -> std::optional<std::string> {
      if (c.silent || line.find("ATZ9") != std::string::npos)
        return std::nullopt;
      return std::string("\r\nOK\r\n");
    };
    screen_->ReceiveButtonClick();
    EXPECT_FALSE(screen_->ReceiveModeOn);
    EXPECT_FALSE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "&Receive");
    EXPECT_EQ(screen_->mnuReceive->text(), "&Receive Faxes");
    EXPECT_FALSE(notice_->isVisible());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].caption, c.caption);
    EXPECT_NE(dialogs_[0].text.find(c.textPart), std::string::npos) << dialogs_[0].text;
    std::vector<std::string> log = RecLog();
    size_t at = 0;
    for (const std::string &want : c.lines) {
      // Each wanted line is searched for from where the last one was found, so the lines must
      // appear in this order.
      auto it = std::find(log.begin() + at, log.end(), want);
      ASSERT_NE(it, log.end()) << want;
      at = it - log.begin();
    }
    EXPECT_EQ(Count(log, "Finish: "), 2) << "written before and after \"Error...\"";
    EXPECT_EQ(Count(log, "Error..."), 1);
    EXPECT_EQ(Count(log, "StartReceive"), 0);
  }
}

TEST_F(ReceiveModeTest, NoModemButContinueStartsReceiveMode) {
  // No line is ever answered, so the modem check fails; Continue on its box starts receive mode
  // all the same.
  responder_ = [](const std::string &) -> std::optional<std::string> { return std::nullopt; };
  continueNext_ = true;
  screen_->ReceiveButtonClick();
  EXPECT_TRUE(screen_->ReceiveModeOn);
  ASSERT_EQ(dialogs_.size(), 1u);
  screen_->ReceiveButtonClick();
  EXPECT_FALSE(screen_->ReceiveModeOn);
}

TEST_F(ReceiveModeTest, NoticeHidesAfterFifteenSecondsAndDoNotShowIsHonoured) {
  OkEverything();
  // The start's modem commands take fake time after the notice is shown: the
  // times are taken as the notice comes and goes.
  struct TShownAt : QObject {
    qvtest::TUiClock *clock = nullptr;
    uint64_t at = 0;
    uint64_t hiddenAt = 0;
    // Watches the notice's events without consuming them: at is set on every Show, hiddenAt only
    // on the first Hide.
    bool eventFilter(QObject *, QEvent *e) override {
      if (e->type() == QEvent::Show)
        at = clock->NowMs();
      else if (e->type() == QEvent::Hide && hiddenAt == 0)
        hiddenAt = clock->NowMs();
      return false;
    }
  } shown;
  shown.clock = &clock_;
  notice_->installEventFilter(&shown);
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(notice_->isVisible());
  // From here on, fake time moves only through Step.
  ticker_->manual = true;
  // It goes once 15 seconds have passed since it was shown, not before, and
  // not much later: the clock moves in steps of 250 ms here, each once the
  // modem's answers have come.
  while (notice_->isVisible() && clock_.NowMs() < shown.at + 30000) {
    // Each step moves the clock 250 fake ms, then that step's Qt events run; the loop gives up 30
    // s after the show.
    ticker_->Step(250);
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(notice_->isVisible());
  // Worked example: for a notice shown at time t, hiding must fall between t+15000 and t+16000, at
  // most four 250 ms steps past the 15 seconds.
  EXPECT_GE(shown.hiddenAt, shown.at + 15000) << "hidden too early";
  EXPECT_LE(shown.hiddenAt, shown.at + 16000) << "hidden too late";
  ticker_->manual = false;
  // The tick takes effect in the settings at once.
  notice_->DoNotShow->click();
  EXPECT_TRUE(AppSettings.DisableReceivingFaxesNotification);
  // The first click stops the running mode and the second starts it again, now with the notice
  // off; the click at the end stops it.
  screen_->ReceiveButtonClick();
  screen_->ReceiveButtonClick();
  EXPECT_TRUE(screen_->ReceiveModeOn);
  EXPECT_FALSE(notice_->isVisible());
  screen_->ReceiveButtonClick();
}

// A document of three pages long enough for the simulator to break one off.
std::string ThreePageDocument() {
  // Builds one page of 400 length-prefixed records of white plus one record of end, each prefixed
  // by a little-endian 16-bit length, and writes a three-page QFF file with that page repeated.
  // Worked size: 400 × (2 + 6) + 2 + 12 = 3214 bytes per page.
  const std::string white("\x00\x80\xB2\x59\x01\x00", 6);
  const std::string end("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
  std::string page;
  for (int i = 0; i < 400; ++i) {
    char len[2];
    platform::PutLE16(len, static_cast<uint16_t>(white.size()));
    page.append(len, 2);
    page += white;
  }
  char len[2];
  platform::PutLE16(len, static_cast<uint16_t>(end.size()));
  page.append(len, 2);
  page += end;
  faximage::TQffFileHeader fh;
  // The file header gives the page count and the first page's offset; each page header gives its
  // data length and marks its data as line records.
  fh.Signature = faximage::qffSignature;
  fh.PageCount = 3;
  fh.FirstPageOffset = faximage::qffFirstPageOffset;
  auto f = faximage::PackFileHeader(fh);
  std::string bytes(f.begin(), f.end());
  for (int p = 0; p < 3; ++p) {
    faximage::TQffPageHeader ph;
    ph.DataLength = static_cast<uint32_t>(page.size());
    ph.Flags = faximage::pfLineRecords;
    auto h = faximage::PackPageHeader(ph);
    bytes += std::string(h.begin(), h.end()) + page;
  }
  // Each call writes over the same scratch file.
  std::string path = qvtest::ScratchDir() + "three.qff";
  qvtest::WriteFile(path, bytes);
  return path;
}

// Goes by the file header alone: it returns -1 for a file shorter than the header, otherwise the
// PageCount the header states, not a count of the pages actually present.
int PageCountOf(const std::string &path) {
  std::string bytes = qvtest::ReadFile(path);
  if (bytes.size() < faximage::qffFileHeaderSize)
    return -1;
  return faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount;
}

size_t FilesIn(const std::string &dir) {
  // Counts every entry in dir, folders included.
  size_t n = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir))
    ++n;
  return n;
}

TEST_F(ReceiveModeTest, AFaxIsListedLoggedAnnouncedAndPrinted) {
  struct Case {
    const char *name;
    std::vector<std::string> sim;
    int faxClass;
    bool wav; // ReceiveWav names an existing file
    bool print;
  };
  // Each case receives one simulated call in one class. A wav file exists only in class 1 and 2.0,
  // and only class 1 prints.
  const Case cases[] = {
      {"class 1", {"--call", "1"}, 1, true, true},
      {"class 2", {"--call", "2"}, 2, false, false},
      {"class 2.0", {"--call", "2.0"}, 3, true, false},
  };
  PrintIntoPdfs();

  // An archived row stays hidden after the list is reopened on the new one.
  TReceivedFaxRecord old;
  old.from = "Archived";
  old.pages = 1;
  old.faxFile = "OLD.QFF";
  old.archived = true;
  screen_->RecTable.Append();
  WriteReceivedRecord(screen_->RecTable, old);
  screen_->RecTable.Post();
  // The archived row is hidden by the archive filter, so Rows starts empty and stays free of that
  // row after the new fax reopens the list.
  screen_->RecTable.Query(ArchiveFilter);
  ASSERT_TRUE(Rows().empty());

  bool soundInHandler = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // PDFs from the last case are removed, so Pdfs shows only this case's print.
    for (const std::string &pdf : Pdfs())
      fs::remove(pdf);
    simArgs_ = c.sim;
    fakes_.sound.Paths.clear();
    AppSettings.FaxClassReceive = c.faxClass;
    // Points at a real file only when the case has one; missing.wav is not created.
    AppSettings.ReceiveWav = appDir_ + (c.wav ? "ring.wav" : "missing.wav");
    if (c.wav)
      std::ofstream(AppSettings.ReceiveWav) << "RIFF";
    AppSettings.PrintOnReceipt = c.print;
    // Rows visible before this call; exactly one more is expected after it.
    const size_t rowsBefore = Rows().size();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);

    // Between log 4 and log 5 the fax is arriving; the sound comes after the
    // log-5 handler has returned.
    EXPECT_TRUE(notice_->isVisible());
    bool arrivingSeen = false;
    bool doneSeen = false;
    bool answeringSeen = false;
    bool noticeWhileAnswering = false;
    bool noticeAtLog4 = false;
    // Sampled at every wait step: whether ReceivingNow was set between "Receiving a fax" and
    // "Received OK"; whether the notice was up while the status said ANSWERING or once "Receiving
    // a fax" was logged; and whether a sound had played by the step where "Received OK" first
    // shows.
    ASSERT_TRUE(WaitUntil([&] {
      const auto &lines = screen_->RecLogLines;
      bool started = Count(lines, "Receiving a fax") > 0;
      bool done = Count(lines, "Received OK   From: ") > 0;
      if (started && !done)
        arrivingSeen = arrivingSeen || screen_->ReceivingNow;
      // The notice goes once the line says the modem answers, and at log 4.
      if (screen_->Status->text().toUpper().contains("ANSWERING")) {
        answeringSeen = true;
        noticeWhileAnswering = noticeWhileAnswering || notice_->isVisible();
      }
      noticeAtLog4 = noticeAtLog4 || (started && notice_->isVisible());
      // std::exchange makes this true only on the first step that sees the line, so the sound is
      // checked at that moment alone.
      if (done && !std::exchange(doneSeen, true))
        soundInHandler = soundInHandler || !fakes_.sound.Paths.empty();
      // Done when the far side has finished, receiving has ended and, when printing, a PDF exists.
      return done && !screen_->ReceivingNow && sim_->Far()->Done() && (!c.print || !Pdfs().empty());
    })) << "no fax arrived; status "
        << screen_->Status->text().toStdString();
    EXPECT_TRUE(arrivingSeen);
    EXPECT_TRUE(answeringSeen);
    EXPECT_FALSE(noticeWhileAnswering);
    EXPECT_FALSE(noticeAtLog4);
    QCoreApplication::processEvents();
    // Once the queued events have run, one sound plays for an existing wav and none for a missing
    // one.
    EXPECT_EQ(fakes_.sound.Paths.size(), c.wav ? 1u : 0u);

    // The list is on the new row.
    const TReceivedFaxRecord current = ReadReceivedRecord(screen_->RecTable);
    std::vector<TReceivedFaxRecord> rows = Rows();
    ASSERT_EQ(rows.size(), rowsBefore + 1);
    const TReceivedFaxRecord &row = *std::find_if(
        rows.begin(), rows.end(), [&](const auto &r) { return r.faxFile == current.faxFile; });
    // Worked example: the archived OLD.QFF is hidden, so after the first case Rows has one row and
    // the file is FAX0001, and after the second FAX0002.
    EXPECT_EQ(fs::path(row.faxFile).stem().string(), "FAX000" + std::to_string(rows.size()));
    // Class 1 station IDs come right-aligned in 20 characters; FROM keeps them.
    EXPECT_EQ(row.from.substr(row.from.find_first_not_of(' ')), "QV MODEMSIM");
    EXPECT_EQ(row.pages, 2);
    EXPECT_EQ(row.notes, "");
    EXPECT_TRUE(std::regex_match(row.timeRec, std::regex("[0-2][0-9]:[0-5][0-9]"))) << row.timeRec;
    EXPECT_EQ(PageCountOf(appDir_ + "Receive/" + row.faxFile), 2) << row.faxFile;
    EXPECT_TRUE(screen_->ReceiveFileName.empty());

    if (c.print) {
      ASSERT_EQ(Pdfs().size(), 1u);
      std::string text = PdfText(Pdfs()[0]);
      EXPECT_NE(text.find("From: QV MODEMSIM"), std::string::npos) << text;
      EXPECT_NE(text.find("Page: 1 of 2"), std::string::npos) << text;
      EXPECT_NE(text.find("Page: 2 of 2"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(Pdfs().empty());
    }

    screen_->ReceiveButtonClick();
    std::vector<std::string> log = RecLog();
    // Gives the index of a line's first match, or log.size() when the line is missing.
    auto at = [&](const std::string &line) {
      return std::find(log.begin(), log.end(), line) - log.begin();
    };
    EXPECT_LT(at("StartReceive"), at("Receiving a fax"));
    const std::string ok = "Received OK   From: " + row.from + "\t  Pages: 2";
    EXPECT_LT(at("Receiving a fax"), at(ok));
    EXPECT_LT(at(ok), at("Stopped receive mode"));
    EXPECT_TRUE(dialogs_.empty());
    // Dropped so the next case's open builds its own simulation.
    link_.reset();
    sim_.reset();
  }
  // Across all cases, no sound had played by the step where "Received OK" first appeared.
  EXPECT_FALSE(soundInHandler);
}

TEST_F(ReceiveModeTest, TheNextCallIsAnsweredToo) {
  simArgs_ = {"--call", "1"};
  AppSettings.FaxClassReceive = 1;
  screen_->ReceiveButtonClick();
  // The first call is over once its row exists, the far side is done, and the last things written
  // are ATH and AT+FCLASS=1.
  ASSERT_TRUE(WaitUntil([&] {
    return Rows().size() == 1 && sim_->Far()->Done() &&
           device_->Written().ends_with("ATH\rAT+FCLASS=1\r");
  }));
  // A second caller on the same line: a fresh simulated modem, set up as the
  // receiver left the first one.
  link_.reset();
  const uint64_t now = clock_.NowMs();
  // A second simulation with station ID SECOND. Before it is linked, it is fed the init commands
  // the receiver already sent and its output is discarded, since it has not seen them.
  sim_ = faxtest::SetUpSimulation({"--call", "1", "--id", "SECOND"}, qvtest::ScratchDir() + "cap2",
                                  now);
  ASSERT_NE(sim_, nullptr);
  sim_->A().FromDte("ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=1\r", now);
  sim_->Pump(now);
  (void)sim_->A().TakeOutput(now);
  link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(device_->Fake(), *sim_);
  ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2 && sim_->Far()->Done(); }));
  std::vector<TReceivedFaxRecord> rows = Rows();
  // FROM is right-aligned, so the ID is matched at its end; exactly one row comes from SECOND.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const auto &r) { return r.from.ends_with(" SECOND"); }),
            1);
  // RecLogLines covers both calls of this start.
  EXPECT_EQ(Count(screen_->RecLogLines, "Receiving a fax"), 2);
  EXPECT_EQ(Count(screen_->RecLogLines, "Received OK   From: "), 2);
  EXPECT_TRUE(screen_->ReceiveModeOn);
  screen_->ReceiveButtonClick();
  EXPECT_TRUE(dialogs_.empty());
}

// A caller that ends page 1 with EOM and negotiates again: Class 1 goes on in
// the same file; the Class 2 modems report a new document ("+FET:1"), which is
// a fax, a file and a row of its own, with its own page count.
TEST_F(ReceiveModeTest, AnEomEndsADocumentInClass2) {
  struct Case {
    const char *name;
    std::vector<std::string> sim;
    int faxClass;
    std::vector<int> pages; // of each row, in order
  };
  // For each class, the page count of each row the call should make: one row of 2 pages in Class
  // 1, or two rows of 1 page in Class 2 and 2.0.
  const Case cases[] = {
      {"class 1", {"--call", "1", "--eom", "1"}, 1, {2}},
      {"class 2", {"--call", "2", "--eom", "1"}, 2, {1, 1}},
      {"class 2.0", {"--call", "2.0", "--eom", "1"}, 3, {1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    simArgs_ = c.sim;
    AppSettings.FaxClassReceive = c.faxClass;
    const size_t rowsBefore = Rows().size();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    ASSERT_TRUE(WaitUntil([&] {
      // Waits until all of this case's rows are there.
      return sim_->Far()->Done() && !screen_->ReceivingNow &&
             Rows().size() == rowsBefore + c.pages.size();
    }));
    std::vector<TReceivedFaxRecord> rows = Rows();
    std::vector<std::string> expectedLog;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const TReceivedFaxRecord &row = rows[rowsBefore + i];
      EXPECT_EQ(row.pages, c.pages[i]) << row.faxFile;
      EXPECT_EQ(PageCountOf(appDir_ + "Receive/" + row.faxFile), c.pages[i]) << row.faxFile;
      expectedLog.push_back("Receiving a fax");
      expectedLog.push_back("Received OK   From: " + row.from +
                            "\t  Pages: " + std::to_string(c.pages[i]));
    }
    // Log 4, log 5 for each document, in order (the lines are this start's).
    std::vector<std::string> log;
    // Keeps the lines that begin with "Receiv", which covers both "Receiving a fax" and "Received
    // OK ...", and compares them in order.
    for (const std::string &line : screen_->RecLogLines)
      if (line.starts_with("Receiv"))
        log.push_back(line);
    EXPECT_EQ(log, expectedLog);
    screen_->ReceiveButtonClick();
    EXPECT_TRUE(dialogs_.empty());
    link_.reset();
    sim_.reset();
  }
  // One file for class 1 plus two each for class 2 and 2.0 makes 5.
  EXPECT_EQ(FilesIn(appDir_ + "Receive"), 5u);
}

TEST_F(ReceiveModeTest, PrintingOnReceiptWaitsForTheUsersPrintJob) {
  PrintIntoPdfs();
  // The user prints a listed 3-page fax; a fax arrives while the print dialogs
  // are up and is printed after that job, which still prints the user's file.
  fs::copy_file(ThreePageDocument(), appDir_ + "Receive/USER.QFF");
  // A listed 3-page row for the user to print; its file is a copy of ThreePageDocument.
  TReceivedFaxRecord mine;
  mine.from = "Listed";
  mine.pages = 3;
  mine.faxFile = "USER.QFF";
  screen_->RecTable.Append();
  WriteReceivedRecord(screen_->RecTable, mine);
  screen_->RecTable.Post();
  simArgs_ = {"--call", "1"};
  AppSettings.FaxClassReceive = 1;
  AppSettings.PrintOnReceipt = true;
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(screen_->ReceiveModeOn);
  // Puts the cursor on the first row, the user's, so Print takes it.
  screen_->RecTable.First();

  bool waited = false;
  // The print dialog is accepted. At PrePrintForm the test waits for the call's "Received OK",
  // checks that nothing has been printed yet, then answers 1.
  otherDialog_ = [&](QDialog &d) {
    if (qobject_cast<QPrintDialog *>(&d))
      return int(QDialog::Accepted);
    EXPECT_EQ(d.objectName(), "PrePrintForm");
    waited = WaitUntil([&] { return Count(screen_->RecLogLines, "Received OK   From: ") > 0; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(Pdfs().empty()) << "nothing printed while the user's job is being set up";
    return 1;
  };
  screen_->PrintbuttonClick();
  EXPECT_TRUE(waited);
  // Both jobs are printed: the user's, then the received fax.
  ASSERT_TRUE(WaitUntil([&] { return Pdfs().size() == 2; }));
  std::vector<std::string> pdfs = Pdfs();
  std::string first = PdfText(pdfs[0]);
  std::string second = PdfText(pdfs[1]);
  // By name, the first PDF is the user's 3 pages with no simulator ID, and the second is the
  // 2-page received fax.
  EXPECT_NE(first.find("Page: 3 of 3"), std::string::npos) << first;
  EXPECT_EQ(first.find("QV MODEMSIM"), std::string::npos) << first;
  EXPECT_NE(second.find("From: QV MODEMSIM"), std::string::npos) << second;
  EXPECT_NE(second.find("Page: 2 of 2"), std::string::npos) << second;
  screen_->ReceiveButtonClick();
}

TEST_F(ReceiveModeTest, StartsAtStartupWhenAskedAndTheNoticeChoiceIsKept) {
  OkEverything();
  // With AtStartup=0, the program starts without receive mode.
  std::ofstream(appDir_ + "QV.INI") << "[Modem]\nComPort=0\n[Receive]\nAtStartup=0\n";
  StartProgram();
  EXPECT_FALSE(screen_->ReceiveModeOn);

  // The stream truncates QV.INI. ComPort=1 gives ComNumber 2, and AtStartup=1 starts receive mode
  // on tab 1.
  std::ofstream(appDir_ + "QV.INI") << "[Modem]\nComPort=1\n[Receive]\nAtStartup=1\n";
  StartProgram();
  EXPECT_TRUE(screen_->ReceiveModeOn);
  EXPECT_EQ(screen_->QfxComPort1.ComNumber(), 2);
  EXPECT_TRUE(screen_->QfxComPort1.Open());
  EXPECT_EQ(screen_->ReceiveButton->text(), "STOP");
  EXPECT_EQ(screen_->TabSet1->currentIndex(), 1);
  EXPECT_TRUE(notice_->isVisible());
  // Ticked now, saved when the program ends, honoured at the next start.
  notice_->DoNotShow->click();
  // close returns true and closes the port; the DoNotShow choice is in the settings the next start
  // reads.
  EXPECT_TRUE(screen_->close());
  EXPECT_FALSE(screen_->QfxComPort1.Open());
  StartProgram();
  EXPECT_TRUE(AppSettings.DisableReceivingFaxesNotification);
  EXPECT_TRUE(screen_->ReceiveModeOn);
  EXPECT_FALSE(notice_->isVisible());
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(fakes_.messages.Boxes().empty());
}

// An unplugged modem ends receive mode within seconds, while it waits for a
// call as in a call: one failure box names the port, the port is closed and
// Lastrec.log says why.
TEST_F(ReceiveModeTest, AnUnpluggedModemEndsReceiveMode) {
  // For each case: whether a fax call is under way when the device goes, and the caption the
  // failure box should carry.
  const struct {
    const char *name;
    bool inCall;
    const char *caption;
  } cases[] = {{"waiting", false, "Receive Mode Ended"},
               {"in a call", true, "Failed To Receive Incoming Fax"}};
  AppSettings.FaxClassReceive = 1;
  AppSettings.AfterResetString = "ATZ5";
  // No wav is set, so no sound file is involved.
  AppSettings.ReceiveWav.clear();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.clear();
    if (c.inCall)
      simArgs_ = {"--call", "1"};
    else
      OkEverything();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    if (c.inCall) // its file made: the failure is reported with the fax
      ASSERT_TRUE(WaitUntil([&] { return !screen_->ReceiveFileName.empty(); }));
    else
      ASSERT_TRUE(WaitUntil([&] { return screen_->Status->text() == "Waiting for fax..."; }));
    // Fake time at the loss, used to check that the end comes within 15 s of it.
    const uint64_t lost = clock_.NowMs();
    // The fake device goes away with ENODEV, and the box shows this as "/dev/fake0: No such
    // device".
    device_->Fake().GoAway(ENODEV);
    ASSERT_TRUE(WaitUntil([&] { return !screen_->ReceiveModeOn; }, 15000));
    EXPECT_LT(clock_.NowMs() - lost, 15000u);
    EXPECT_FALSE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "&Receive");
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].caption, c.caption);
    EXPECT_NE(dialogs_[0].text.find("/dev/fake0: No such device"), std::string::npos)
        << dialogs_[0].text;
    std::vector<std::string> log = RecLog();
    ASSERT_GE(log.size(), 2u);
    // The line before Finish names the error.
    EXPECT_EQ(log[log.size() - 2].rfind("Receive mode ended with error: ", 0), 0u)
        << log[log.size() - 2];
    // Reset for each case so nothing carries over.
    link_.reset();
    sim_.reset();
    simArgs_.clear();
  }
}

TEST_F(ReceiveModeTest, ClosingWhileAFaxArrivesAsksThenCancelsOrKeepsReceiving) {
  simArgs_ = {"--call", "1"};
  AppSettings.FaxClassReceive = 1;
  AppSettings.AfterResetString = "ATZ5";
  AppSettings.ReceiveWav.clear();
  // No first, then Yes, each on a fresh start while a call is arriving.
  for (int answer : {platform::IDNO, platform::IDYES}) {
    SCOPED_TRACE(answer == platform::IDNO ? "No" : "Yes");
    const size_t rowsBefore = Rows().size();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    ASSERT_TRUE(WaitUntil([&] { return screen_->ReceivingNow; }));
    // The next message box is answered with this value.
    fakes_.messages.Script(answer);
    const size_t boxes = fakes_.messages.Boxes().size();
    // close asks before closing, so exactly one more box is expected, with the text below.
    bool closed = screen_->close();
    ASSERT_EQ(fakes_.messages.Boxes().size(), boxes + 1);
    EXPECT_EQ(fakes_.messages.Boxes().back().Text, "You are receiving a fax. Close the program?");
    if (answer == platform::IDNO) {
      // The call goes on to its end and is listed.
      EXPECT_FALSE(closed);
      ASSERT_TRUE(WaitUntil([&] { return Rows().size() == rowsBefore + 1; }));
      EXPECT_TRUE(screen_->ReceiveModeOn);
      EXPECT_TRUE(WaitUntil([&] { return sim_->Far()->Done(); }));
      screen_->ReceiveButtonClick();
    } else {
      // The session is cancelled mid-call, the modem reset and the log written.
      EXPECT_TRUE(closed);
      EXPECT_FALSE(screen_->ReceiveModeOn);
      EXPECT_FALSE(screen_->QfxComPort1.Open());
      EXPECT_FALSE(sim_->Far()->Done());
      // lastWritten_ was saved by the close callback. ATZ5, the after-reset string, comes after
      // the last AT+FRM=, so the reset followed the cancelled page.
      EXPECT_NE(lastWritten_.find("ATZ5\r"), std::string::npos) << lastWritten_;
      EXPECT_GT(lastWritten_.rfind("ATZ5\r"), lastWritten_.rfind("AT+FRM=")) << lastWritten_;
      std::vector<std::string> log = RecLog();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(Count(log, "Receiving a fax"), 1);
      EXPECT_EQ(log[log.size() - 2], "Stopped receive mode");
      EXPECT_EQ(log.back().rfind("Finish: ", 0), 0u);
    }
    link_.reset();
    sim_.reset();
  }
}

TEST_F(ReceiveModeTest, TheTracePausesAtThePageDataAndIsWrittenAtStop) {
  simArgs_ = {"--call", "1"};
  AppSettings.FaxClassReceive = 1;
  // The trace is turned on before the start; logging is on, then paused once the page data is
  // reached.
  screen_->ReceiveTraceOn = true;
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(screen_->ReceiveModeOn);
  EXPECT_EQ(screen_->QfxComPort1.Logging(), serial::tlOn);
  ASSERT_TRUE(WaitUntil([&] { return sim_->Far()->Done() && !screen_->ReceivingNow; }));
  EXPECT_EQ(screen_->QfxComPort1.Logging(), serial::tlPause);
  screen_->ReceiveButtonClick();
  // Everything from the start up to the page data, status texts included;
  // nothing after it (the page's MPS, the final frames, the hang-up).
  const std::string trace = qvtest::ReadFile(appDir_ + "QVIN.LOG");
  // Written bytes appear with control characters and spaces bracketed in hex, as [0D] and [20]
  // show here.
  EXPECT_NE(trace.find("ATA[0D]"), std::string::npos);
  EXPECT_NE(trace.find("User                    00000000  Getting[20]connection[20]params"),
            std::string::npos);
  size_t pageData = trace.find("rfGtPgDta");
  ASSERT_NE(pageData, std::string::npos) << trace;
  // No WriteCom appears after the page-data marker, and no ATH appears at all.
  EXPECT_EQ(trace.find("WriteCom", pageData), std::string::npos) << trace.substr(pageData);
  EXPECT_EQ(trace.find("ATH"), std::string::npos);
  // Exactly one "Logging on" line in Lastrec.log.
  EXPECT_EQ(Count(RecLog(), "Logging on"), 1);
}

TEST_F(ReceiveModeTest, ABrokenCallKeepsItsCompletePagesAsAnIncompleteRow) {
  struct Case {
    const char *name;
    std::vector<std::string> extra;
    int kept;
    std::string sentence; // at the end of the dialog's text
  };
  // The modem says CONNECT for the first page and then nothing: the call
  // breaks before any page is complete.
  const std::string silent = qvtest::ScratchDir() + "silent-page.txt";
  // The simulator's scenario file, written as given.
  qvtest::WriteFile(silent, "expect: AT\\+FRM=96\n\nexpect: AT\\+FRM=96\nreply: CONNECT\n");
  // For each case, the pages kept and the sentence the box ends with; a case that keeps none adds
  // no row.
  const Case cases[] = {
      {"drop-page=3",
       {"--fault", "drop-page=3"},
       2,
       "\n\n2 pages received before the error were kept in the Incoming Faxes list."},
      // The line dies in page 1: no page is complete and nothing is kept.
      // The caller's line went (no carrier where its frames were due): the
      // message says so; a modem gone silent is only a time-out.
      {"drop-page=1",
       {"--fault", "drop-page=1"},
       0,
       "Fatal time out: the sending fax machine ended the call"},
      {"silent in page 1", {"--scenario", silent}, 0, "error message was:   Fatal time out"},
  };
  const std::string document = ThreePageDocument();
  const char *shots = std::getenv("QV_FORM_SHOTS");
  // Only for the screenshot: a complete row, added before the loop so that each case's rowsBefore
  // already includes it.
  if (shots) {
    // A complete fax beside the incomplete ones in the picture.
    TReceivedFaxRecord full;
    full.dateRec = {2026, 12, 14};
    full.timeRec = "09:41";
    full.from = "+49 30 1234567";
    full.pages = 3;
    full.faxFile = "FAX0000.QFF";
    screen_->RecTable.Append();
    WriteReceivedRecord(screen_->RecTable, full);
    screen_->RecTable.Post();
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sends the three-page document with its own fault or scenario added.
    simArgs_ = {"--call", "1", "--send", document};
    simArgs_.insert(simArgs_.end(), c.extra.begin(), c.extra.end());
    AppSettings.FaxClassReceive = 1;
    dialogs_.clear();
    fakes_.sound.Paths.clear();
    AppSettings.ReceiveWav = appDir_ + "ring.wav";
    std::ofstream(AppSettings.ReceiveWav) << "RIFF";
    const size_t rowsBefore = Rows().size();
    const size_t filesBefore = FilesIn(appDir_ + "Receive");
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    // The failure box marks the end of the broken call.
    ASSERT_TRUE(WaitUntil([&] { return !dialogs_.empty(); })) << "no failure";
    EXPECT_FALSE(screen_->ReceivingNow);
    EXPECT_TRUE(screen_->ReceiveFileName.empty());
    EXPECT_EQ(dialogs_[0].caption, "Failed To Receive Incoming Fax");
    const std::string &text = dialogs_[0].text;
    EXPECT_EQ(
        text.rfind("QuorvaFAX failed to receive an incoming fax.\n\nThe error message was:   ", 0),
        0u)
        << text;
    // The case's sentence must end the text exactly.
    EXPECT_TRUE(text.size() > c.sentence.size() &&
                text.compare(text.size() - c.sentence.size(), c.sentence.size(), c.sentence) == 0)
        << text;
    const TReceivedFaxRecord row = ReadReceivedRecord(screen_->RecTable); // the list is on it
    std::vector<TReceivedFaxRecord> rows = Rows();
    if (c.kept > 0) {
      ASSERT_EQ(rows.size(), rowsBefore + 1);
      // Worked example: the station ID right-aligned in 20 characters is 9 spaces followed by the
      // 11 characters of the ID.
      EXPECT_EQ(row.from, std::string(9, ' ') + "QV MODEMSIM");
      EXPECT_EQ(row.pages, c.kept);
      // One page takes "page", more take "pages".
      EXPECT_EQ(row.notes, c.kept == 1
                               ? "Incomplete: 1 page received"
                               : "Incomplete: " + std::to_string(c.kept) + " pages received");
      EXPECT_EQ(PageCountOf(appDir_ + "Receive/" + row.faxFile), c.kept);
    } else {
      EXPECT_EQ(rows.size(), rowsBefore);
      EXPECT_EQ(FilesIn(appDir_ + "Receive"), filesBefore)
          << "the broken call's file is gone, the listed one stays";
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(fakes_.sound.Paths.empty()) << "no sound for a failed call";
    if (shots && c.kept == 2) {
      screen_->resize(900, 560);
      screen_->grab().save(QString(shots) + "/receive mode with an incomplete fax.png");
    }
    screen_->ReceiveButtonClick();
    std::vector<std::string> log = RecLog();
    // One "Receiving a fax" line and one failure line; the kept line appears only when pages were
    // kept.
    EXPECT_EQ(Count(log, "Receiving a fax"), 1) << "the call had its file";
    EXPECT_EQ(Count(log, "Receive Failed with error: "), 1);
    EXPECT_EQ(Count(log, "Kept incomplete fax   From:          QV MODEMSIM\t  Pages: " +
                             std::to_string(c.kept)),
              c.kept > 0 ? 1 : 0);
    link_.reset();
    sim_.reset();
  }
}

// A caller whose page 1 was confirmed hangs up in page 2 and the modem then
// rings for the next caller, as SpanDSP's modem does once the caller has gone:
// the call ends at once, page 1 is listed as an incomplete fax, and the next
// ring is answered. The rings used to keep receive mode in the dead call,
// with no row for page 1, until STOP.
TEST_F(ReceiveModeTest, AHangUpInPage2IsListedAndTheNextCallerAnswered) {
  // Three pages are sent, with a fault that drops page 2.
  simArgs_ = {"--call", "1", "--send", ThreePageDocument(), "--fault", "drop-page=2"};
  AppSettings.FaxClassReceive = 1;
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(screen_->ReceiveModeOn);
  // Once page 2 broke off (the listen for its post-page message went out),
  // the next caller rings every 4 s.
  uint64_t nextRing = 0;
  // Ringing starts once the written data shows at least three AT+FRM= after ATA and an AT+FRH=3
  // after the last of them; from then on, RING is injected each time 4000 fake ms have passed.
  // nextRing 0 means ringing has not started.
  auto ringing = [&] {
    if (nextRing == 0) {
      const std::string w = device_->Written();
      // Before any ATA, at is npos and the searches find nothing.
      size_t pages = 0, at = w.find("ATA\r");
      for (size_t f = w.find("AT+FRM=", at); f != std::string::npos; f = w.find("AT+FRM=", f + 1))
        ++pages;
      size_t lastFrm = w.rfind("AT+FRM=");
      if (pages < 3 || w.find("AT+FRH=3\r", lastFrm) == std::string::npos)
        return;
      nextRing = clock_.NowMs();
    }
    if (clock_.NowMs() >= nextRing) {
      device_->Fake().InjectInput("\r\nRING\r\n");
      nextRing = clock_.NowMs() + 4000;
    }
  };
  // Keeps ringing while it waits, up to 120000 fake ms, for the failure box.
  ASSERT_TRUE(WaitUntil(
      [&] {
        ringing();
        return !dialogs_.empty();
      },
      120000))
      << "still in the call";
  EXPECT_EQ(dialogs_[0].caption, "Failed To Receive Incoming Fax");
  EXPECT_NE(dialogs_[0].text.find("Fatal time out: the sending fax machine ended the call\n\n"
                                  "1 page received before the error was kept in the Incoming "
                                  "Faxes list."),
            std::string::npos)
      << dialogs_[0].text;
  std::vector<TReceivedFaxRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pages, 1);
  EXPECT_EQ(rows[0].notes, "Incomplete: 1 page received");
  EXPECT_EQ(PageCountOf(appDir_ + "Receive/" + rows[0].faxFile), 1);
  // The next caller's ring is answered.
  auto answeredAgain = [&] {
    ringing();
    const std::string w = device_->Written();
    // Counts as answered again when an ATA follows the first ATH written.
    size_t hangup = w.find("ATH\r");
    return hangup != std::string::npos && w.find("ATA\r", hangup) != std::string::npos;
  };
  EXPECT_TRUE(WaitUntil(answeredAgain, 60000));
  EXPECT_TRUE(screen_->ReceiveModeOn);
  screen_->ReceiveButtonClick();
}

} // namespace
