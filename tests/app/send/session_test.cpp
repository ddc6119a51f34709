// Whole send attempts from the outgoing list on fake time: the send command
// opens the dialog, "&Send Fax Now" runs the session against the modem
// simulator in process, and the row, Lastsend.log, the boxes and the commands
// the modem saw are checked for the dialing settings that change them.
#include <gtest/gtest.h>

#include <cerrno>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/fax_tables.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "faxengine/fax_session.h"
#include "faxengine/qt/fax_meter.h"
#include "faxengine/qt/fax_status_display.h"
#include "faxengine/send_fax.h"
#include "faximage/qt/qt_images.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "serial/com_port.h"
#include "tests/app/e2e/support/header_band.h"
#include "tests/app/e2e/support/page_images.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/app/support/ui_fake_time.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/simulator_setup.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/pages.h"
#include "xbase/qt/dbf_table_model.h"
#include "xbase/table.h"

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

// The scripted boxes, with a look around while each box is up.
class TWatchedMessages : public platform::TScriptedMessageService {
public:
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override {
    if (onBox)
      onBox();
    return TScriptedMessageService::MessageBox(text, caption, flags);
  }
  std::function<void()> onBox;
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
    device_ = device;
    auto d = std::make_unique<qvtest::TWatchedDispatcher>(&port, std::move(dev), [this, device] {
      // What the modem saw, before the device goes.
      device_ = nullptr;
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
    appDir_ = qvtest::FreshProgramFolder();
    setenv("TZ", "UTC", 1);
    tzset();
    LoadSettings();
    previousTicks_ = platform::SetTickSource(&clock_);
    messages_.OnUnscripted = fakes_.messages.OnUnscripted;
    // The header line is drawn with Qt's fonts, as in the program.
    faximage::RegisterQtTextRasterizer();
    previousFactory_ = TSendFaxForm::SetPortFactory(
        [this](platform::TComponent *owner) { return new TSimulatorPort(owner, *this); });
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      if (auto *error = dynamic_cast<TShowErrorForm *>(&d)) {
        errors_.push_back(
            {error->windowTitle().toStdString(), error->Memo1->toPlainText().toStdString()});
        logAtError_ = qvtest::ReadFile(appDir_ + SendLogFileName);
        if (messages_.onBox)
          messages_.onBox();
        if (const char *shots = std::getenv("QV_FORM_SHOTS")) {
          // Under a real X server (xcb): the box as the user sees it.
          error->show();
          QTest::qWait(200);
          error->screen()->grabWindow(0).save(QString(shots) + "/failure-text.png");
          error->hide();
        }
        return TShowErrorForm::OkResult;
      }
      auto *form = dynamic_cast<TSendFaxForm *>(&d);
      if (!form) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 2;
      }
      if (runForm_)
        return runForm_(*form);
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
    platform::SetModalRunHook(previousHook_);
    TSendFaxForm::SetPortFactory(previousFactory_);
    platform::SetTickSource(previousTicks_);
  }

  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000) {
    return qvtest::WaitOnFakeTime(clock_, done, fakeMs);
  }

  // One outgoing row with a cover (unless not) and a body, sent through the
  // command.
  TOutgoingFaxRecord SendRow(xbase::Date dateSent = {}, bool withCover = true) {
    TOutgoingFaxRecord r;
    r.subject = "Plans";
    r.recipient = "Bo";
    r.phone = "5550200";
    r.lastResult = "Not sent";
    r.dateSent = dateSent;
    r.timeSent = "09:30";
    r.faxDoc = "FAX00001.QFF";
    r.faxCover = withCover ? "COV00001.QFF" : "";
    xbase::Table &t = screen_->FaxTable;
    t.Append();
    WriteOutgoingRecord(t, r);
    t.Post();
    const int recNo = t.RecNo();
    screen_->SendButtonClick();
    t.GoToRecord(recNo);
    return ReadOutgoingRecord(t);
  }

  // A Class 1 far end and a body of 20 pages, long enough to act during page 2.
  void UseTwentyPageBody() {
    simArgs_ = {"--answer", "1"};
    AppSettings.FaxClass = 1;
    AppSettings.PrefixDisable = true;
    AppSettings.SuffixDisable = true;
    std::vector<std::string> twenty;
    for (int p = 0; p < 20; ++p)
      twenty.push_back(pages_[std::size_t(p) % pages_.size()]);
    qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages(twenty));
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

  // The last outgoing row as the file on disk holds it: read from a copy,
  // since the program keeps its table to itself.
  TOutgoingFaxRecord LastRowOnDisk() {
    const std::string copy = qvtest::ScratchDir() + "on-disk/";
    fs::create_directories(copy);
    fs::copy_file(appDir_ + "QVOUT.DBF", copy + "QVOUT.DBF", fs::copy_options::overwrite_existing);
    xbase::Environment env;
    xbase::Table table(env);
    table.SetDatabaseName(copy);
    table.SetTableName("QVOUT.DBF");
    table.Open();
    if (table.RecCount() == 0)
      return {};
    table.GoToRecord(table.RecCount());
    return ReadOutgoingRecord(table);
  }

  // What the outgoing list shows of a field in its current row.
  std::string Listed(const char *field) const {
    const xbase::DbfTableModel &list = *screen_->FaxDataSource;
    for (int column = 0; column < list.columnCount(); ++column)
      if (list.ColumnField(column) == field)
        return list.data(list.index(list.CurrentRow(), column)).toString().toStdString();
    return "no column " + std::string(field);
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
  qvtest::TFakeServices fakes_;
  // Stands in for fakes_.messages: onBox also runs as an error dialog opens.
  TWatchedMessages messages_;
  platform::TMessageServiceScope useMessages_{messages_};
  platform::TModalRunHook previousHook_;
  TSendFaxForm::TPortFactory previousFactory_;
  std::unique_ptr<TMainScreen> screen_;
  std::vector<TError> errors_;
  std::string logAtError_; // Lastsend.log as the last error box opened
  bool traceOn_ = false;
  std::chrono::system_clock::time_point start_ =
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 14h + 7min + 5s;
  std::vector<std::string> pages_;

  std::vector<std::string> simArgs_;
  int opens_ = 0;
  std::unique_ptr<qvmodemsim::Simulation> sim_;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
  faxtest::TScriptedDevice *device_ = nullptr; // the open port's device
  std::string written_, summary_;

  std::unique_ptr<qvtest::TUiTicker> ticker_;
  // Runs the send dialog in place of the usual attempt.
  std::function<int(TSendFaxForm &)> runForm_;
};

// A left click on a control as the window system delivers it to the control's
// window, so a window blocked by a modal one does not get it.
void ClickThroughWindow(QWidget *control) {
  QWidget *window = control->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    control->mapTo(window, control->rect().center()));
}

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
                                 busy + "\n\nPages sent before the error: 0 of 2");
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
  // The attempt's log is written before its box waits for the user.
  EXPECT_EQ(logAtError_, qvtest::ReadFile(appDir_ + SendLogFileName));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The row holds the outcome, and the list shows it, from the moment the call
// ends: while the result is on the screen the file has the result and, for a
// fax that went, the date and time the call ended. A user who reads the box
// for ten minutes and then closes the dialog changes neither.
TEST_F(SendSessionTest, TheRowHoldsTheOutcomeWhileItsResultIsShown) {
  struct TCase {
    const char *name;
    std::vector<std::string> sim;
    int faxClass;
    std::string result;
    bool sent;
  };
  const TCase cases[] = {
      {"sent", {"--answer", "1"}, 1, "Sent", true},
      {"busy", {"--answer", "2", "--fault", "busy"}, 2, "Called fax number was busy", false},
  };
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    simArgs_ = c.sim;
    AppSettings.FaxClass = c.faxClass;
    std::chrono::system_clock::time_point ended{};
    runForm_ = [&](TSendFaxForm &form) {
      form.FormActivate();
      clock_.fake.SetWallNow(start_);
      faxengine::TFaxFinishEvent finish = form.QfxSendFax1->OnFaxFinish();
      form.QfxSendFax1->SetOnFaxFinish([&, finish](faxengine::TQfxCustomAbstractFax &CP, int e) {
        ended = clock_.WallNow();
        finish(CP, e);
      });
      form.SendFaxButton->click();
      EXPECT_TRUE(WaitUntil([&form] { return !form.Busy; }));
      form.CloseButton->click();
      return 2;
    };
    TOutgoingFaxRecord shown;
    std::string listedResult, listedTime;
    messages_.onBox = [&] {
      shown = LastRowOnDisk();
      listedResult = Listed("LASTRESULT");
      listedTime = Listed("TIMESENT");
      clock_.fake.SetWallNow(clock_.WallNow() + 10min);
    };
    const TOutgoingFaxRecord row = SendRow(xbase::Date{2026, 1, 2});
    messages_.onBox = nullptr;

    const xbase::Date endDay{2026, 12, 14};
    const std::string endTime = platform::FormatLocalTime("%H:%M", ended);
    EXPECT_EQ(shown.lastResult, c.result);
    EXPECT_EQ(shown.dateSent, c.sent ? endDay : (xbase::Date{2026, 1, 2}));
    EXPECT_EQ(shown.timeSent, c.sent ? endTime : "09:30");
    EXPECT_EQ(listedResult, c.result);
    EXPECT_EQ(listedTime, shown.timeSent);
    EXPECT_EQ(row.lastResult, shown.lastResult);
    EXPECT_EQ(row.dateSent, shown.dateSent);
    EXPECT_EQ(row.timeSent, shown.timeSent) << "the time the call ended, not the close";
    EXPECT_EQ(row.phone, "5550200");
  }
  EXPECT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(errors_.size(), 1u);
}

// The status window while a cover and a two-page body go out: every page,
// the cover first, is numbered from 1 and shows its bytes and its bar, and a
// page that has left the port stays on view, complete, while the far end
// confirms it, not the next page with nothing sent.
TEST_F(SendSessionTest, TheStatusWindowShowsEveryPageWithItsBytes) {
  simArgs_ = {"--answer", "1"};
  AppSettings.FaxClass = 1;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages({pages_[1], pages_[0]}));
  struct TShown {
    uint16_t code;
    std::string page, bytes, length;
    int bar;
  };
  std::vector<TShown> shown;
  runForm_ = [&](TSendFaxForm &form) {
    // Under a real X server (xcb) the screen is saved while the cover goes out.
    const char *shots = std::getenv("QV_FORM_SHOTS");
    bool shot = false;
    if (shots)
      form.show();
    form.FormActivate();
    faxengine::TStandardFaxDisplay *w = form.QfxFaxStatus1->StandardDisplay();
    faxengine::TFaxStatusEvent previous = form.QfxSendFax1->OnFaxStatus();
    form.QfxSendFax1->SetOnFaxStatus(
        [&, w, previous, shots](faxengine::TQfxCustomAbstractFax &CP, bool first, bool last) {
          previous(CP, first, last);
          if (last)
            return;
          shown.push_back({CP.StatusCode(), w->fsCurrentPage->text().toStdString(),
                           w->fsBytesTransferred->text().toStdString(),
                           w->fsPageLength->text().toStdString(), w->Meter->Position()});
          if (shots && !shot && shown.back().page == "1" && w->Meter->Position() >= 40) {
            shot = true;
            QCoreApplication::processEvents();
            w->screen()->grabWindow(0).save(QString(shots) + "/status-window-cover.png");
          }
        });
    form.SendFaxButton->click();
    EXPECT_TRUE(WaitUntil([&form] { return !form.Busy; }));
    form.CloseButton->click();
    return 2;
  };
  EXPECT_EQ(SendRow().lastResult, "Sent");

  std::ostringstream all;
  for (const TShown &s : shown)
    all << s.code << " | page " << s.page << " | " << s.bytes << " of " << s.length << " | "
        << s.bar << "%\n";
  SCOPED_TRACE(all.str());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().page, "1");
  std::set<std::string> complete;
  std::string last = "1";
  for (const TShown &s : shown) {
    // Numbered from 1, never back, never ahead of a page still being confirmed.
    EXPECT_GE(std::atoi(s.page.c_str()), std::atoi(last.c_str())) << s.page;
    last = s.page;
    const bool whole = s.bytes == s.length && s.length != "0" && s.bar == 100;
    if (s.code == faxengine::scSendPageData && whole)
      complete.insert(s.page);
    if (s.code == faxengine::scSendEOP || s.code == faxengine::scPageOK) {
      EXPECT_TRUE(whole && complete.count(s.page)) << "page " << s.page << " being confirmed";
    }
  }
  EXPECT_EQ(complete, (std::set<std::string>{"1", "2", "3"}));
}

// A line lost in the last of three pages: the failure text says how far the
// fax got and names the modem's hang-up report; the row keeps the error text
// alone.
TEST_F(SendSessionTest, ALineDroppedInPageThreeSaysTwoOfThreePagesWent) {
  simArgs_ = {"--answer", "2", "--fault", "drop-page=3"};
  AppSettings.FaxClass = 2;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages({pages_[1], pages_[0]}));
  TOutgoingFaxRecord row = SendRow(xbase::Date{2026, 1, 2});
  ASSERT_EQ(errors_.size(), 1u) << row.lastResult << "\n"
                                << summary_ << "\n"
                                << qvtest::ReadFile(appDir_ + SendLogFileName);
  EXPECT_EQ(errors_[0].caption, "Fax Failure");
  const std::string error = row.lastResult;
  EXPECT_EQ(error, "Bad response from modem");
  EXPECT_EQ(errors_[0].text,
            "We have received an error message while trying to send the "
            "fax\n\nError message: " +
                error +
                ": the modem hung up with +FHNG:40 (unspecified error in transmit phase C)"
                "\n\nPages sent before the error: 2 of 3");
  EXPECT_EQ(row.dateSent, (xbase::Date{2026, 1, 2}));
}

// The port going away at the end of page 2 (writes fail with EIO): the failure box and
// Lastsend.log name the port and its error after the code's text; the row
// keeps the code's text alone.
TEST_F(SendSessionTest, AVanishedPortIsNamedInTheFailureText) {
  simArgs_ = {"--answer", "1"};
  AppSettings.FaxClass = 1;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages({pages_[1], pages_[0]}));
  runForm_ = [&](TSendFaxForm &form) {
    form.FormActivate();
    faxengine::TFaxStatusEvent previous = form.QfxSendFax1->OnFaxStatus();
    form.QfxSendFax1->SetOnFaxStatus(
        [&, previous](faxengine::TQfxCustomAbstractFax &CP, bool first, bool last) {
          if (CP.CurrentPage() == 2 && CP.StatusCode() == faxengine::scSendEOP && device_)
            device_->Fake().FailIoWith(EIO);
          previous(CP, first, last);
        });
    form.SendFaxButton->click();
    EXPECT_TRUE(WaitUntil([&form] { return !form.Busy; }));
    form.CloseButton->click();
    return 2;
  };
  TOutgoingFaxRecord row = SendRow();
  ASSERT_EQ(errors_.size(), 1u) << row.lastResult;
  const std::string cause = ": /dev/fake0: Input/output error";
  const std::string result = row.lastResult;
  EXPECT_EQ(result.find(cause), std::string::npos) << "the row keeps the code's text";
  EXPECT_NE(errors_[0].text.find("Error message: " + result + cause + "\n\n"), std::string::npos)
      << errors_[0].text;
  EXPECT_NE(logAtError_.find("Result: " + result + cause), std::string::npos) << logAtError_;
}

// The far end that never answers the post-page message: the failure box and
// Lastsend.log say so after the code's text; the row keeps the code's text.
TEST_F(SendSessionTest, AnUnansweredPostPageMessageIsNamedInTheFailureText) {
  simArgs_ = {"--answer", "1", "--fault", "silent-post-page=1"};
  AppSettings.FaxClass = 1;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  qvtest::WriteFile(appDir_ + "SEND/FAX00001.QFF", qvtest::QffOfPages({pages_[1], pages_[0]}));
  TOutgoingFaxRecord row = SendRow();
  ASSERT_EQ(errors_.size(), 1u) << row.lastResult;
  EXPECT_EQ(row.lastResult, "Fatal time out");
  EXPECT_NE(errors_[0].text.find("Error message: Fatal time out: no answer to MPS\n\n"),
            std::string::npos)
      << errors_[0].text;
  EXPECT_NE(logAtError_.find("Result: Fatal time out: no answer to MPS"), std::string::npos)
      << logAtError_;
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

// The dialog runs modally as in the program; Cancel is clicked on the status
// window through the window system once page 2 of 20 is going out. The session
// ends with the cancel text and the line is hung up; the dialog then closes.
TEST_F(SendSessionTest, CancelOnTheStatusWindowEndsTheSessionOfTheModalDialog) {
  UseTwentyPageBody();

  bool statusOverDialog = false, cancelled = false, closed = false;
  std::uint64_t waited = 0;
  runForm_ = [&](TSendFaxForm &form) {
    QTimer::singleShot(0, &form, [&] {
      form.FormActivate();
      clock_.fake.SetWallNow(start_);
      faxengine::TQfxSendFax &fax = *form.QfxSendFax1;
      // Page 2's data starts with a page-data notice after page 1's exchange.
      bool page2 = false, data = false;
      faxengine::TFaxStatusEvent shown = fax.OnFaxStatus();
      fax.SetOnFaxStatus([&, shown](faxengine::TQfxCustomAbstractFax &CP, bool first, bool last) {
        shown(CP, first, last);
        const bool nowData = CP.StatusCode() == faxengine::scSendPageData;
        page2 = page2 || (nowData && !data && CP.CurrentPage() == 2);
        data = nowData;
      });
      ClickThroughWindow(form.SendFaxButton);
      faxengine::TStandardFaxDisplay *status = form.QfxFaxStatus1->StandardDisplay();
      EXPECT_TRUE(WaitUntil([&] { return page2; }));
      statusOverDialog = status->isVisible() && status->parentWidget() == &form;
      const std::uint64_t clickedAt = clock_.NowMs();
      if (status->isVisible())
        ClickThroughWindow(status->fsCancel);
      cancelled = WaitUntil([&] { return !form.Busy; }, 5000);
      waited = clock_.NowMs() - clickedAt;
      if (!cancelled) {
        // The click was lost: end the session so the test does not hang.
        fax.CancelFax();
        WaitUntil([&] { return !form.Busy; });
      }
      ClickThroughWindow(form.CloseButton);
      closed = !form.isVisible();
      if (!closed)
        form.QDialog::done(2);
    });
    return platform::ExecModal(form);
  };
  TOutgoingFaxRecord row = SendRow();

  EXPECT_TRUE(statusOverDialog);
  EXPECT_TRUE(cancelled) << "the session went on " << waited << " ms after Cancel";
  EXPECT_LE(waited, 5000u);
  EXPECT_TRUE(closed) << "C&lose did not close the dialog";
  EXPECT_EQ(row.lastResult, "Cancel requested");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "Fax Failure");
  EXPECT_NE(errors_[0].text.find("Error message: Cancel requested"), std::string::npos)
      << errors_[0].text;
  EXPECT_NE(written_.rfind("ATH0\r"), std::string::npos) << "no hang-up";
  // The far end got page 1 and far from all 20.
  EXPECT_TRUE(fs::exists(qvtest::ScratchDir() + "cap1/page-1.raw"));
  EXPECT_FALSE(fs::exists(qvtest::ScratchDir() + "cap1/page-10.raw"));
  EXPECT_EQ(summary_.find("result=OK"), std::string::npos) << summary_;
}

// The window's close (its title bar's x) during page 2 ends the session as
// Cancel does and then closes the dialog; the status window meanwhile leaves
// the dialog's Close button in sight.
TEST_F(SendSessionTest, ClosingTheWindowDuringTheSessionCancelsAndCloses) {
  UseTwentyPageBody();

  bool closeInSight = false, closedByItself = false;
  runForm_ = [&](TSendFaxForm &form) {
    QTimer::singleShot(0, &form, [&] {
      form.FormActivate();
      clock_.fake.SetWallNow(start_);
      faxengine::TQfxSendFax &fax = *form.QfxSendFax1;
      bool page2 = false;
      faxengine::TFaxStatusEvent shown = fax.OnFaxStatus();
      fax.SetOnFaxStatus([&, shown](faxengine::TQfxCustomAbstractFax &CP, bool first, bool last) {
        shown(CP, first, last);
        page2 = page2 || CP.CurrentPage() == 2;
      });
      ClickThroughWindow(form.SendFaxButton);
      faxengine::TStandardFaxDisplay *status = form.QfxFaxStatus1->StandardDisplay();
      EXPECT_TRUE(WaitUntil([&] { return page2; }));
      const QRect close(form.CloseButton->mapToGlobal(QPoint(0, 0)), form.CloseButton->size());
      closeInSight = status->isVisible() && !status->frameGeometry().intersects(close);
      QCloseEvent byWindowSystem;
      QCoreApplication::sendEvent(form.windowHandle(), &byWindowSystem);
      EXPECT_TRUE(WaitUntil([&] { return !form.Busy; }, 5000));
      closedByItself = !form.isVisible();
      if (!closedByItself) {
        fax.CancelFax();
        WaitUntil([&] { return !form.Busy; });
        form.QDialog::done(2);
      }
    });
    return platform::ExecModal(form);
  };
  TOutgoingFaxRecord row = SendRow();

  EXPECT_TRUE(closeInSight);
  EXPECT_TRUE(closedByItself);
  EXPECT_EQ(row.lastResult, "Cancel requested");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].text.find("Error message: Cancel requested"), std::string::npos)
      << errors_[0].text;
  EXPECT_NE(written_.rfind("ATH0\r"), std::string::npos) << "no hang-up";
  EXPECT_FALSE(fs::exists(qvtest::ScratchDir() + "cap1/page-10.raw"));
}

// The longest name and fax number the settings' fields take.
const std::string kLongestName = "Wolfgang Amadeus Mozart-\xC3\x96lberg GmbH";
const std::string kLongestFax = "+49 (089) 1234-56789";

struct THeaderCase {
  const char *name;
  bool builtInFont; // UseAlternateHeaderFont
  bool fine;
  int width = 1728; // the page's, 2048 for a wide one
};

void PrintTo(const THeaderCase &c, std::ostream *os) { *os << c.name; }

class SendHeaderCases : public SendSessionTest, public testing::WithParamInterface<THeaderCase> {};

// Each page of the far end carries the header with the longest name and
// number: the band decoded by libtiff and ImageMagick differs between page 1
// and page 2 only near its right end, where the page number is, and its ink
// ends inside the narrower page line.
TEST_P(SendHeaderCases, ThePageNumberIsOnEveryPage) {
  const THeaderCase &c = GetParam();
  ASSERT_EQ(kLongestName.size() - 1, 35u); // Ö takes two bytes
  ASSERT_EQ(kLongestFax.size(), 20u);
  simArgs_ = {"--answer", "1"};
  AppSettings.FaxClass = 1;
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = true;
  AppSettings.UserName = kLongestName;
  AppSettings.UserFax = kLongestFax;
  AppSettings.UseAlternateHeaderFont = c.builtInFont;
  const int width = c.width;
  const uint16_t flags =
      uint16_t((c.fine ? faximage::pfHighRes : 0) | (width == 2048 ? faximage::pfWide : 0));
  qvtest::WriteFile(
      appDir_ + "SEND/FAX00001.QFF",
      qvtest::QffOfPages({qvtest::FramedPage(width, 1), qvtest::FramedPage(width, 2)}, flags));
  std::string header;
  runForm_ = [&](TSendFaxForm &form) {
    form.FormActivate();
    clock_.fake.SetWallNow(start_);
    form.SendFaxButton->click();
    EXPECT_TRUE(WaitUntil([&form] { return !form.Busy; })) << "the attempt did not end";
    header = form.HeaderText;
    form.CloseButton->click();
    return 2;
  };
  TOutgoingFaxRecord row = SendRow({}, false);
  ASSERT_EQ(row.lastResult, "Sent") << (errors_.empty() ? "" : errors_[0].text);

  // Date, time, number and page number whole; the name as far as it fits.
  EXPECT_NE(header.find(platform::DateToStr(start_)), std::string::npos) << header;
  EXPECT_NE(header.find(platform::ShortTimeToStr(start_)), std::string::npos) << header;
  EXPECT_NE(header.find("$I"), std::string::npos) << header;
  EXPECT_EQ(header.rfind("Page $P of $N"), header.size() - 13) << header;
  EXPECT_EQ(header.rfind("Sent by: Wolfgang", 0), 0u) << header;

  std::vector<qvtest::TPageImage> pages;
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const std::string raw = qvtest::ScratchDir() + "cap1/page-" + std::to_string(p) + ".raw";
    const std::string tif = qvtest::ScratchDir() + "header-" + std::to_string(p) + ".tif";
    int rc = -1;
    // libtiff reports rows of the wrong length or with bad codes.
    EXPECT_EQ(qvtest::RunAndRead({"fax2tiff", "-X", std::to_string(width), "-o", tif, raw}, rc),
              "");
    ASSERT_EQ(rc, 0);
    qvtest::TPageImage page;
    std::string error;
    ASSERT_TRUE(qvtest::ReadTiffPage(tif, 0, page, error)) << error;
    ASSERT_EQ(page.width, width);
    pages.push_back(page);
  }
  const qvtest::THeaderBands bands = qvtest::CompareHeaderBands(pages[0], pages[1]);
  ASSERT_EQ(bands.problem, "");
  ASSERT_GE(bands.firstDifference, 0) << "page 1 and page 2 carry the same header";
  // Inside the narrower line, with the margin it has at the left at the right too.
  EXPECT_LT(bands.right, 1728 - 50) << "the header runs off the line";
  // The page number stands in the last sixth of the line's text.
  EXPECT_GT(bands.firstDifference, bands.right - bands.right / 6)
      << bands.firstDifference << " of " << bands.right;
}

INSTANTIATE_TEST_SUITE_P(Fonts, SendHeaderCases,
                         testing::Values(THeaderCase{"SystemFont", false, false},
                                         THeaderCase{"SystemFontFine", false, true},
                                         THeaderCase{"BuiltInFont", true, false},
                                         THeaderCase{"BuiltInFontFine", true, true},
                                         THeaderCase{"SystemFontWide", false, false, 2048},
                                         THeaderCase{"BuiltInFontWideFine", true, true, 2048}),
                         [](const testing::TestParamInfo<THeaderCase> &i) { return i.param.name; });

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
