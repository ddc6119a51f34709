// Receive mode in the main window: the start with its settings and failures,
// stop, and faxes from the modem simulator on a fake device.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/fax_tables.h"
#include "app/qt/modal_run.h"
#include "app/receive_mode.h"
#include "app/settings.h"
#include "app/ui/main_screen.h"
#include "app/ui/show_error_form.h"
#include "app/ui/starting_fax_form.h"
#include "faximage/qff_format.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/simulator_setup.h"
#include "tools/qvmodemsim/fake_link.h"

using namespace app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class TTestDispatcher final : public serial::TQfxWin32Dispatcher {
public:
  TTestDispatcher(platform::TComponent *owner, std::unique_ptr<serial::Device> device,
                  std::function<void()> gone)
      : serial::TQfxWin32Dispatcher(owner, std::move(device)), gone_(std::move(gone)) {}
  ~TTestDispatcher() override {
    gone_();
    EndBeforeDestruction();
  }

private:
  std::function<void()> gone_;
};

// Fake time that moves only while the UI thread waits and nothing is on its
// way through the port.
class TUiClock final : public platform::TTickSource {
public:
  std::uint64_t NowMs() override { return fake.NowMs(); }
  void SleepMs(std::uint32_t ms) override { fake.SleepMs(ms); }
  std::chrono::system_clock::time_point WallNow() override { return fake.WallNow(); }
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override {
    bool ui = std::this_thread::get_id() == uiThread;
    if (ui)
      ++uiWaiting;
    bool result = fake.WaitUntil(cv, lock, deadlineMs, pred);
    if (ui)
      --uiWaiting;
    return result;
  }
  platform::TFakeTickSource fake;
  std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<int> uiWaiting = 0;
};

struct TDialogSeen {
  std::string caption;
  std::string text;
};

class ReceiveModeTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = platform::GetAppDir();
    for (const auto &e : fs::directory_iterator(appDir_))
      fs::remove_all(e.path());
    AppSettings = TAppSettings{};
    SettingsLoaded = false;
    LoadSettings();
    previousTicks_ = platform::SetTickSource(&clock_);
    platform::SetSoundService(&sound_);
    previousHook_ = SetModalRunHook([this](QDialog &d) {
      if (auto *form = dynamic_cast<TShowErrorForm *>(&d)) {
        dialogs_.push_back(
            {form->windowTitle().toStdString(), form->Memo1->toPlainText().toStdString()});
        return continueNext_ ? TShowErrorForm::ContinueResult : TShowErrorForm::OkResult;
      }
      ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
      return 2;
    });
    previousFactory_ = TReceivePort::SetDispatcherFactory(
        [this](serial::TQfxCustomComPort &port) -> std::unique_ptr<serial::TQfxBaseDispatcher> {
          if (failOpen_)
            throw std::runtime_error("Port is in use");
          auto dev = std::make_unique<faxtest::TScriptedDevice>();
          device_ = dev.get();
          if (!simArgs_.empty()) {
            sim_ = faxtest::SetUpSimulation(simArgs_, qvtest::ScratchDir() + "cap", clock_.NowMs());
            link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(device_->Fake(), *sim_);
          } else {
            device_->SetResponder(responder_);
          }
          auto d = std::make_unique<TTestDispatcher>(&port, std::move(dev), [this] {
            std::lock_guard g(tickerLock_);
            dispatcher_ = nullptr;
          });
          std::lock_guard g(tickerLock_);
          dispatcher_ = d.get();
          return d;
        });
    notice_ = std::make_unique<TStartingFaxForm>();
    StartingFaxForm = notice_.get();
    screen_ = std::make_unique<TMainScreen>();
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    ticker_ = std::thread([this] { RunTicker(); });
  }

  void TearDown() override {
    screen_.reset();
    stop_ = true;
    ticker_.join();
    link_.reset();
    sim_.reset();
    StartingFaxForm = nullptr;
    notice_.reset();
    TReceivePort::SetDispatcherFactory(previousFactory_);
    SetModalRunHook(previousHook_);
    platform::SetSoundService(nullptr);
    platform::SetTickSource(previousTicks_);
  }

  // Input nobody reads (a RING during a plain wait) holds time only briefly.
  void RunTicker() {
    int unread = 0;
    while (!stop_) {
      std::this_thread::sleep_for(1ms);
      std::lock_guard g(tickerLock_);
      serial::TQfxBaseDispatcher *d = dispatcher_;
      bool quiet = !d || (d->OutBufferUsed() == 0 && device_->Fake().PendingInput() == 0);
      unread = d && d->HasInput() ? unread + 1 : 0;
      if (clock_.uiWaiting > 0 && quiet && (unread == 0 || unread > 20))
        clock_.fake.AdvanceMs(55);
    }
  }

  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000) {
    return platform::WaitAndPump(done, clock_.NowMs() + fakeMs) == platform::wrDone;
  }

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
    for (const auto &l : lines)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }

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

  void OkEverything() {
    responder_ = [](const std::string &) -> std::optional<std::string> {
      return std::string("\r\nOK\r\n");
    };
  }

  std::string appDir_;
  TUiClock clock_;
  platform::TRecordingSoundService sound_;
  std::vector<TDialogSeen> dialogs_;
  bool continueNext_ = false;
  bool failOpen_ = false;
  std::vector<std::string> simArgs_;
  faxtest::TScriptedDevice::TResponder responder_;
  faxtest::TScriptedDevice *device_ = nullptr;
  std::mutex tickerLock_;
  serial::TQfxBaseDispatcher *dispatcher_ = nullptr; // under tickerLock_
  std::unique_ptr<qvmodemsim::Simulation> sim_;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
  std::unique_ptr<TStartingFaxForm> notice_;
  std::unique_ptr<TMainScreen> screen_;
  platform::TTickSource *previousTicks_ = nullptr;
  TModalRunHook previousHook_;
  TReceivePort::TDispatcherFactory previousFactory_;
  std::thread ticker_;
  std::atomic<bool> stop_ = false;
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

    screen_->ReceiveButtonClick();
    EXPECT_FALSE(screen_->ReceiveModeOn);
    EXPECT_FALSE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "Receive");
    EXPECT_EQ(screen_->mnuReceive->text(), "Receive Faxes");
    EXPECT_FALSE(notice_->isVisible());
    std::vector<std::string> log = RecLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().rfind("Start:", 0), 0u);
    EXPECT_EQ(log[log.size() - 2], "Stopped receive mode");
    EXPECT_EQ(log.back().rfind("Finish: ", 0), 0u);
    EXPECT_EQ(Count(log, "StartReceive"), 1);
  }
  EXPECT_TRUE(dialogs_.empty());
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
    responder_ = [c](const std::string &line) -> std::optional<std::string> {
      if (c.silent || line.find("ATZ9") != std::string::npos)
        return std::nullopt;
      return std::string("\r\nOK\r\n");
    };
    screen_->ReceiveButtonClick();
    EXPECT_FALSE(screen_->ReceiveModeOn);
    EXPECT_FALSE(screen_->QfxComPort1.Open());
    EXPECT_EQ(screen_->ReceiveButton->text(), "Receive");
    EXPECT_EQ(screen_->mnuReceive->text(), "Receive Faxes");
    EXPECT_FALSE(notice_->isVisible());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].caption, c.caption);
    EXPECT_NE(dialogs_[0].text.find(c.textPart), std::string::npos) << dialogs_[0].text;
    std::vector<std::string> log = RecLog();
    size_t at = 0;
    for (const std::string &want : c.lines) {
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
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(notice_->isVisible());
  clock_.fake.AdvanceMs(14000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(notice_->isVisible());
  clock_.fake.AdvanceMs(1100);
  notice_->Timer1Timer();
  EXPECT_FALSE(notice_->isVisible());
  notice_->DoNotShow->click();
  EXPECT_TRUE(AppSettings.DisableReceivingFaxesNotification);
  screen_->ReceiveButtonClick();
  screen_->ReceiveButtonClick();
  EXPECT_TRUE(screen_->ReceiveModeOn);
  EXPECT_FALSE(notice_->isVisible());
  screen_->ReceiveButtonClick();
}

// Waits for the (or the next) call to end and the handlers to have run.
TEST_F(ReceiveModeTest, DISABLED_Class1FaxIsListedLoggedAndAnnounced) {
  simArgs_ = {"--call", "1"};
  AppSettings.FaxClassReceive = 1;
  AppSettings.ReceiveWav = appDir_ + "ring.wav";
  std::ofstream(AppSettings.ReceiveWav) << "RIFF";
  screen_->ReceiveButtonClick();
  ASSERT_TRUE(screen_->ReceiveModeOn);
  ASSERT_TRUE(WaitUntil([&] { return !sound_.Paths.empty(); }, 120000))
      << "no fax arrived; status " << screen_->Status->text().toStdString() << " written "
      << device_->Written();
  EXPECT_FALSE(screen_->ReceivingNow);
  std::vector<TReceivedFaxRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pages, 2);
  EXPECT_EQ(rows[0].notes, "");
  EXPECT_EQ(rows[0].timeRec.size(), 5u);
  EXPECT_TRUE(fs::exists(appDir_ + "Receive/" + rows[0].faxFile)) << rows[0].faxFile;
  EXPECT_EQ(sound_.Paths, std::vector<std::string>{AppSettings.ReceiveWav});
  screen_->ReceiveButtonClick();
  std::vector<std::string> log = RecLog();
  EXPECT_EQ(Count(log, "Receiving a fax"), 1);
  EXPECT_EQ(Count(log, "Received OK   From: " + rows[0].from + "\t  Pages: 2"), 1);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(ReceiveModeTest, DISABLED_ABrokenCallKeepsItsCompletePagesAsAnIncompleteRow) {
  struct Case {
    const char *drop;
    int kept;
  };
  for (const Case c : {Case{"drop-page=2", 1}, Case{"drop-page=1", 0}}) {
    SCOPED_TRACE(c.drop);
    simArgs_ = {"--call", "1", "--fault", c.drop};
    AppSettings.FaxClassReceive = 1;
    dialogs_.clear();
    size_t rowsBefore = Rows().size();
    screen_->ReceiveButtonClick();
    ASSERT_TRUE(screen_->ReceiveModeOn);
    ASSERT_TRUE(WaitUntil([&] { return !dialogs_.empty(); })) << "no failure";
    EXPECT_EQ(dialogs_[0].caption, "Failed To Receive Incoming Fax");
    bool sentence = dialogs_[0].text.find("kept in the Incoming Faxes list") != std::string::npos;
    EXPECT_EQ(sentence, c.kept > 0) << dialogs_[0].text;
    std::vector<TReceivedFaxRecord> rows = Rows();
    if (c.kept > 0) {
      ASSERT_EQ(rows.size(), rowsBefore + 1);
      const TReceivedFaxRecord &row = rows.back();
      EXPECT_EQ(row.pages, c.kept);
      EXPECT_EQ(row.notes, "Incomplete: 1 page received");
      std::ifstream in(appDir_ + "Receive/" + row.faxFile, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      ASSERT_GE(bytes.size(), 64u);
      EXPECT_EQ(
          faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount,
          c.kept);
    } else {
      EXPECT_EQ(rows.size(), rowsBefore);
      size_t files = 0;
      for ([[maybe_unused]] const auto &e : fs::directory_iterator(appDir_ + "Receive"))
        ++files;
      EXPECT_EQ(files, rowsBefore) << "the broken call's file is gone, the listed one stays";
    }
    screen_->ReceiveButtonClick();
    std::vector<std::string> log = RecLog();
    EXPECT_EQ(Count(log, "Receive Failed with error: "), 1);
    EXPECT_EQ(Count(log, "Kept incomplete fax   From: "), c.kept > 0 ? 1 : 0);
    link_.reset();
    sim_.reset();
  }
}

} // namespace
