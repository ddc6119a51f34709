// Whole send attempts from the outgoing list on fake time: the send command
// opens the dialog, "&Send Fax Now" runs the session against the modem
// simulator in process, and the row, Lastsend.log, the boxes and the commands
// the modem saw are checked for the dialing settings that change them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/fax_tables.h"
#include "app/qt/modal_run.h"
#include "app/settings.h"
#include "app/ui/main_screen.h"
#include "app/ui/send_fax_form.h"
#include "app/ui/show_error_form.h"
#include "faximage/qt/qt_images.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/com_port.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/support/ui_fake_time.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/simulator_setup.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/pages.h"

using namespace app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SendSessionTest;

// The dialog's port, on a fake device whose modem is the simulator.
class TSimulatorPort final : public serial::TQfxComPort {
public:
  TSimulatorPort(platform::TComponent *owner, SendSessionTest &test)
      : serial::TQfxComPort(owner), test_(test) {}

protected:
  std::unique_ptr<serial::TQfxBaseDispatcher> CreateDispatcher() override;

private:
  SendSessionTest &test_;
};

// Lines of a text file ending in CR LF.
std::vector<std::string> CrLfLines(const std::string &text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct TError {
  std::string caption, text;
};

class SendSessionTest : public testing::Test {
public:
  std::unique_ptr<serial::TQfxBaseDispatcher> MakeDispatcher(serial::TQfxCustomComPort &port) {
    auto dev = std::make_unique<faxtest::TScriptedDevice>();
    ++opens_;
    sim_ = faxtest::SetUpSimulation(simArgs_, qvtest::ScratchDir() + "cap" + std::to_string(opens_),
                                    clock_.NowMs());
    if (!sim_)
      throw std::runtime_error("no simulation");
    link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(dev->Fake(), *sim_);
    faxtest::TScriptedDevice *device = dev.get();
    auto d = std::make_unique<qvtest::TWatchedDispatcher>(&port, std::move(dev), [this, device] {
      // What the modem saw, before the device goes.
      written_ = device->Written();
      summary_ = sim_->Summary(clock_.NowMs());
      link_.reset();
      ticker_->Watch(nullptr, nullptr);
    });
    ticker_->Watch(d.get(), device);
    return d;
  }

protected:
  void SetUp() override {
    appDir_ = platform::GetAppDir();
    for (const auto &e : fs::directory_iterator(appDir_))
      fs::remove_all(e.path());
    setenv("TZ", "UTC", 1);
    tzset();
    AppSettings = TAppSettings{};
    SettingsLoaded = false;
    LoadSettings();
    previousTicks_ = platform::SetTickSource(&clock_);
    // The header line is drawn with Qt's fonts, as in the program.
    faximage::RegisterQtTextRasterizer();
    messages_.OnUnscripted = [](const platform::TMessageRecord &r) {
      ADD_FAILURE() << "unscripted question: " << r.Text;
      return platform::IDNO;
    };
    previousFactory_ = TSendFaxForm::SetPortFactory(
        [this](platform::TComponent *owner) { return new TSimulatorPort(owner, *this); });
    previousHook_ = SetModalRunHook([this](QDialog &d) {
      if (auto *error = dynamic_cast<TShowErrorForm *>(&d)) {
        errors_.push_back(
            {error->windowTitle().toStdString(), error->Memo1->toPlainText().toStdString()});
        return TShowErrorForm::OkResult;
      }
      auto *form = dynamic_cast<TSendFaxForm *>(&d);
      if (!form) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 2;
      }
      form->FormActivate();
      if (traceOn_)
        QTest::keyClick(form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      clock_.fake.SetWallNow(start_);
      form->SendFaxButton->click();
      EXPECT_TRUE(WaitUntil([form] { return !form->Busy; })) << "the attempt did not end";
      EXPECT_FALSE(form->QfxComPort1->Open());
      EXPECT_TRUE(form->status->isHidden());
      form->CloseButton->click();
      return 2;
    });
    screen_ = std::make_unique<TMainScreen>();
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    ticker_ = std::make_unique<qvtest::TUiTicker>(clock_);
    // The main window has read QV.INI by now.
    AppSettings.ComPort = 2; // COM3
    AppSettings.MaximumBPS = 9600;
    AppSettings.UserName = "Ann";
    AppSettings.UserFax = "555 0100";
    AppSettings.DialAttempts = 1;
    AppSettings.RetryWait = 5;
    AppSettings.DialPrefix = "9,";
    AppSettings.DialSuffix = "#1";

    for (const auto &p : qvmodemsim::BuiltInPages())
      pages_.push_back(p.data);
    qvtest::WriteFile(appDir_ + "SEND/COV00001.QFF", qvtest::QffOfPages({pages_[0]}));
    qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages({pages_[1]}));
  }

  void TearDown() override {
    screen_.reset();
    ticker_.reset();
    link_.reset();
    sim_.reset();
    SetModalRunHook(previousHook_);
    TSendFaxForm::SetPortFactory(previousFactory_);
    platform::SetTickSource(previousTicks_);
  }

  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000) {
    return qvtest::WaitOnFakeTime(clock_, done, fakeMs);
  }

  // One outgoing row with a cover and a body, sent through the command.
  TOutgoingFaxRecord SendRow(xbase::Date dateSent = {}) {
    TOutgoingFaxRecord r;
    r.subject = "Plans";
    r.recipient = "Bo";
    r.phone = "5550200";
    r.lastResult = "Not sent";
    r.dateSent = dateSent;
    r.timeSent = "09:30";
    r.faxDoc = "FAX00001.QFF";
    r.faxCover = "COV00001.QFF";
    xbase::Table &t = screen_->FaxTable;
    t.Append();
    WriteOutgoingRecord(t, r);
    t.Post();
    const int recNo = t.RecNo();
    screen_->SendButtonClick();
    t.GoToRecord(recNo);
    return ReadOutgoingRecord(t);
  }

  // The command lines written up to and including the first dial command.
  std::vector<std::string> CommandsToDial() const {
    std::size_t dial = written_.find("ATD");
    std::size_t end = dial == std::string::npos ? std::string::npos : written_.find('\r', dial);
    std::vector<std::string> lines;
    std::string head = written_.substr(0, end == std::string::npos ? written_.size() : end + 1);
    for (std::size_t start = 0; start < head.size();) {
      std::size_t cr = head.find('\r', start);
      if (cr == std::string::npos)
        break;
      lines.push_back(head.substr(start, cr - start));
      start = cr + 1;
    }
    return lines;
  }

  int Dials() const {
    int n = 0;
    for (std::size_t at = written_.find("ATD"); at != std::string::npos;
         at = written_.find("ATD", at + 1))
      ++n;
    return n;
  }

  std::string appDir_;
  qvtest::TUiClock clock_;
  platform::TTickSource *previousTicks_ = nullptr;
  platform::TScriptedMessageService messages_;
  platform::TMessageServiceScope useMessages_{messages_};
  TModalRunHook previousHook_;
  TSendFaxForm::TPortFactory previousFactory_;
  std::unique_ptr<TMainScreen> screen_;
  std::vector<TError> errors_;
  bool traceOn_ = false;
  std::chrono::system_clock::time_point start_ =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 14h + 7min + 5s;
  std::vector<std::string> pages_;

  std::vector<std::string> simArgs_;
  int opens_ = 0;
  std::unique_ptr<qvmodemsim::Simulation> sim_;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
  std::string written_, summary_;

  std::unique_ptr<qvtest::TUiTicker> ticker_;
};

std::unique_ptr<serial::TQfxBaseDispatcher> TSimulatorPort::CreateDispatcher() {
  return test_.MakeDispatcher(*this);
}

// One whole attempt for each dialing setting that changes what is sent.
struct TSessionCase {
  const char *name;
  int faxClass = 1; // FaxClass of the settings: 1 Class 1, 2 Class 2
  const char *reset = "";
  bool prefix = false, suffix = false; // used, else disabled
  bool pulse = false, ecm = false, blind = false, ignoreBusy = false;
  std::vector<std::string> commands = {}; // written up to the dial command
  std::vector<std::string> extraLog = {}; // after "Desired BPS: 9600"
};

void PrintTo(const TSessionCase &c, std::ostream *os) { *os << c.name; }

class SendSessionCases : public SendSessionTest,
                         public testing::WithParamInterface<TSessionCase> {};

TEST_P(SendSessionCases, TheRowIsSentWithItsDialingSettings) {
  const TSessionCase &c = GetParam();
  simArgs_ = {"--answer", c.faxClass == 1 ? "1" : "2"};
  AppSettings.FaxClass = c.faxClass;
  AppSettings.ResetString = c.reset;
  AppSettings.PrefixDisable = !c.prefix;
  AppSettings.SuffixDisable = !c.suffix;
  AppSettings.ToneOrPulse = c.pulse ? 1 : 0;
  AppSettings.ECM = c.ecm;
  AppSettings.BlindDial = c.blind;
  AppSettings.IgnoreBusy = c.ignoreBusy;
  AppSettings.InitString = "&F&C1S7=90";

  TOutgoingFaxRecord row = SendRow();
  const auto finished = clock_.WallNow();

  EXPECT_TRUE(errors_.empty()) << errors_[0].text;
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(messages_.Boxes()[0].Text, "The fax was sent successfully");
  EXPECT_EQ(row.lastResult, "Sent");
  EXPECT_EQ(row.dateSent, (xbase::Date{2026, 12, 14}));
  EXPECT_EQ(row.timeSent, platform::FormatLocalTime("%H:%M", finished));
  EXPECT_EQ(row.phone, "5550200");

  std::vector<std::string> want = {
      "Start:" + platform::LongDateToStr(start_) + " " + platform::TimeToStr(start_),
      "Opening com port: COM3", "Opened com port OK", "Checking for modem"};
  if (*c.reset)
    want.push_back(std::string("Sending reset string: ") + c.reset);
  want.push_back("Desired BPS: 9600");
  want.insert(want.end(), c.extraLog.begin(), c.extraLog.end());
  want.push_back("Negotiate between pages: OFF");
  want.push_back("Fax#: 5550200");
  if (c.prefix)
    want.push_back("Dial Prefix: 9,");
  if (c.suffix)
    want.push_back("Dial Suffix: #1");
  if (c.pulse)
    want.push_back("Using Pulse Dialing ***");
  want.insert(
      want.end(),
      {"Fax Class: " + std::string(c.faxClass == 1 ? "Class 1" : "Class 2"), "StationID: 555 0100",
       "User INIT String: &F&C1S7=90", "StartTransmit", "Result: OK",
       "Finish: " + platform::LongDateToStr(finished) + " " + platform::TimeToStr(finished)});
  EXPECT_EQ(CrLfLines(qvtest::ReadFile(appDir_ + SendLogFileName)), want);

  EXPECT_EQ(CommandsToDial(), c.commands);
  EXPECT_EQ(Dials(), 1);
  const std::string cls = c.faxClass == 1 ? "1" : "2";
  // The far end finishes once the line is down.
  clock_.fake.AdvanceMs(5000);
  sim_->Pump(clock_.NowMs());
  summary_ = sim_->Summary(clock_.NowMs());
  EXPECT_NE(summary_.find("result=OK mode=answer class=" + cls +
                          " pages=2 bps=9600 remote_id=\"555 0100\""),
            std::string::npos)
      << summary_;
  // Each page reaches the far end ending in exactly its source page.
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    std::string got =
        qvtest::ReadFile(qvtest::ScratchDir() + "cap1/page-" + std::to_string(p + 1) + ".raw");
    ASSERT_GE(got.size(), pages_[p].size()) << "page " << p + 1;
    EXPECT_EQ(got.substr(got.size() - pages_[p].size()), pages_[p]) << "page " << p + 1;
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SendSessionTest, BusyBeyondTheAttemptsFailsAndKeepsTheSentDate) {
  simArgs_ = {"--answer", "2", "--fault", "busy"};
  AppSettings.FaxClass = 2;
  AppSettings.DialAttempts = 2;
  AppSettings.RetryWait = 3;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  TOutgoingFaxRecord row = SendRow(xbase::Date{2026, 1, 2});
  const auto finished = clock_.WallNow();
  const std::string busy = "Called fax number was busy";

  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "Fax Failure");
  EXPECT_EQ(errors_[0].text, "We have received an error message while trying to send the "
                             "fax\n\nError message: " +
                                 busy + "\n\n");
  EXPECT_TRUE(messages_.Boxes().empty());
  EXPECT_EQ(row.lastResult, busy);
  EXPECT_EQ(row.dateSent, (xbase::Date{2026, 1, 2}));
  EXPECT_EQ(row.timeSent, "09:30");
  EXPECT_EQ(Dials(), 2);
  EXPECT_EQ(
      CrLfLines(qvtest::ReadFile(appDir_ + SendLogFileName)),
      (std::vector<std::string>{
          "Start:" + platform::LongDateToStr(start_) + " " + platform::TimeToStr(start_),
          "Opening com port: COM3", "Opened com port OK", "Checking for modem", "Desired BPS: 9600",
          "Negotiate between pages: OFF", "Fax#: 5550200", "Fax Class: Class 2",
          "StationID: 555 0100", "User INIT String: ", "StartTransmit", "Result: " + busy,
          "Finish: " + platform::LongDateToStr(finished) + " " + platform::TimeToStr(finished)}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SendSessionTest, TheTraceHoldsTheUserEntriesAndStopsAtThePageData) {
  simArgs_ = {"--answer", "1"};
  AppSettings.FaxClass = 1;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  traceOn_ = true;
  TOutgoingFaxRecord row = SendRow();
  EXPECT_EQ(row.lastResult, "Sent");
  std::vector<std::string> log = CrLfLines(qvtest::ReadFile(appDir_ + SendLogFileName));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "Logging on");
  // Spaces show as [20] and CR as [0D] in the trace.
  std::string trace = qvtest::ReadFile(appDir_ + SendTraceFileName);
  for (const char *entry :
       {"User                    00000000  Check_for_modem\r\n", "Start_of_fax_session",
        "DesiredBPS_9600", "Phone_5550200", "FaxClass_Class[20]1", "StationID_555[20]0100",
        "UserINITString_\r\n", "User                    00000000  Dialing", "ATDT5550200[0D]"})
    EXPECT_NE(trace.find(entry), std::string::npos) << entry;
  // Nothing is recorded once the page data runs: the page's first status
  // pauses the trace until the attempt ends.
  std::vector<std::string> entries;
  for (const std::string &line : CrLfLines(trace))
    if (!line.empty() && line[0] != ' ')
      entries.push_back(line);
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries.back().find("Fax       tfSendPage"), std::string::npos) << entries.back();
  EXPECT_EQ(trace.find("tfSendPage"), trace.rfind("tfSendPage"));
}

const std::string kInit = "AT&F&C1S7=90";
const std::vector<std::string> kClass1 = {"AT+FCLASS=1", "AT+FTM=?", "AT+FCLASS=1"};
const std::vector<std::string> kClass2 = {"AT+FCLASS=2", "AT+FLID=\"555 0100\""};

std::vector<std::string> Commands(std::vector<std::string> head, const std::string &xLevel,
                                  std::vector<std::string> classPart, std::string dial) {
  head.push_back(kInit);
  head.push_back("ATE0Q0V1X" + xLevel + "S0=0S2=43");
  head.insert(head.end(), classPart.begin(), classPart.end());
  head.push_back(dial);
  return head;
}

std::vector<std::string> Class2(const std::string &fdis) {
  std::vector<std::string> c = kClass2;
  c.push_back("AT+FDIS=" + fdis);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SendSessionCases,
    testing::Values(
        TSessionCase{.name = "Class2",
                     .faxClass = 2,
                     .commands = Commands({"AT"}, "4", Class2("0,3,0,2,0,0,0,0"), "ATDT5550200")},
        TSessionCase{.name = "Class2Ecm",
                     .faxClass = 2,
                     .ecm = true,
                     .commands = Commands({"AT"}, "4", Class2("0,3,0,2,0,1,0,0"), "ATDT5550200"),
                     .extraLog = {"Desired ECM: ON"}},
        TSessionCase{.name = "Class1ResetPrefixSuffix",
                     .reset = "ATZ",
                     .prefix = true,
                     .suffix = true,
                     .commands = Commands({"AT", "ATZ"}, "4", kClass1, "ATDT9,5550200#1")},
        TSessionCase{.name = "Class1Pulse",
                     .pulse = true,
                     .commands = Commands({"AT"}, "4", kClass1, "ATDP5550200")},
        TSessionCase{.name = "Class1Ecm",
                     .ecm = true,
                     .commands = Commands({"AT"}, "4", kClass1, "ATDT5550200"),
                     .extraLog = {"Desired ECM: ON"}},
        TSessionCase{.name = "Class1BlindDial",
                     .blind = true,
                     .commands = Commands({"AT"}, "3", kClass1, "ATDT5550200"),
                     .extraLog = {"Blind Dial: ON"}},
        TSessionCase{.name = "Class1IgnoreBusy",
                     .ignoreBusy = true,
                     .commands = Commands({"AT"}, "2", kClass1, "ATDT5550200"),
                     .extraLog = {"Ignore Busy: ON"}},
        TSessionCase{.name = "Class1BlindDialIgnoreBusy",
                     .prefix = true,
                     .blind = true,
                     .ignoreBusy = true,
                     .commands = Commands({"AT"}, "1", kClass1, "ATDT9,5550200"),
                     .extraLog = {"Blind Dial: ON", "Ignore Busy: ON"}}),
    [](const testing::TestParamInfo<TSessionCase> &i) { return i.param.name; });

} // namespace
