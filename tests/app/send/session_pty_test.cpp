// Whole send attempts of the send dialog through the modem simulator program
// on a pseudo-terminal, in real time: a cover and a body reach the far end as
// their pages, a busy line and a refused page end in "Fax Failure".
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <poll.h>
#include <unistd.h>

#include "app/app_utils.h"
#include "app/settings.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "faximage/qt/qt_images.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/modal_run.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/qvmodemsim/pages.h"

using namespace app;
using qvtest::ReadFile;

namespace {

void WriteQff(const std::string &path, const std::vector<std::string> &pages) {
  qvtest::WriteFile(path, qvtest::QffOfPages(pages));
}

// com names the simulator's link "COM<com>"; appClass goes into the settings and into the expected
// "Fax Class:" line of the log.
struct TCase {
  const char *name;
  int com;
  const char *faxClass; // simulator's and, as FaxClass + 1, ours
  int appClass;
  const char *fault;
  const char *result; // ResultText afterwards
  bool cover;         // a cover and a body; else the body alone
  int pagesSent = 0;  // what the failure text says went through, of 2
};

// gtest prints just the case name for a failing parameter.
void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendSession : public testing::TestWithParam<TCase> {};

TEST_P(SendSession, SendFaxNowRunsTheWholeAttempt) {
  const TCase c = GetParam();
  const std::string dir = qvtest::ScratchDir();
  const std::string appDir = platform::GetAppDir();
  std::vector<std::string> pages;
  // The cover is the first built-in page. The body is the second page alone when a cover is sent,
  // and every built-in page otherwise.
  for (const auto &p : qvmodemsim::BuiltInPages())
    pages.push_back(p.data);
  WriteQff(dir + "cover.QFF", {pages[0]});
  WriteQff(dir + "body.QFF", c.cover ? std::vector<std::string>{pages[1]} : pages);

  // The simulator creates this link in the port folder; ComPort c.com - 1 below selects it.
  const std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  // QV_BINARY_DIR must be set in the environment. --capture writes the pages received to
  // cap/page-N.raw, which are read back below.
  std::vector<std::string> simArgs = {std::string(std::getenv("QV_BINARY_DIR")) +
                                          "/tools/qvmodemsim",
                                      link,
                                      "--answer",
                                      c.faxClass,
                                      "--capture",
                                      dir + "cap",
                                      "--time-limit",
                                      "80"};
  if (*c.fault) {
    simArgs.push_back("--fault");
    simArgs.push_back(c.fault);
  }
  qvtest::Child sim(simArgs, dir + "sim.out");
  // Waits up to 250 polls of 20 ms for the link to appear.
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");

  // Default settings first, then only what the attempt uses; one dial attempt, so a busy line ends
  // the attempt after a single call.
  AppSettings = TAppSettings{};
  AppSettings.ComPort = c.com - 1;
  AppSettings.FaxClass = c.appClass;
  AppSettings.MaximumBPS = 9600;
  AppSettings.ResetString = "ATZ";
  AppSettings.UserFax = "555 0100";
  AppSettings.UserName = "Ann";
  AppSettings.DialAttempts = 1;
  AppSettings.RetryWait = 5;

  platform::TQtMessageBridge bridge;
  // The header line is drawn with Qt's fonts, as in the program.
  faximage::RegisterQtTextRasterizer();
  qvtest::TFakeServices fakes;
  std::vector<std::string> errors;
  // Only the error dialog may run modally here; it is recorded as caption|text and answered with
  // 1.
  platform::TModalRunHook previous = platform::SetModalRunHook([&](QDialog &d) {
    auto &form = dynamic_cast<TShowErrorForm &>(d);
    errors.push_back(form.windowTitle().toStdString() + "|" +
                     form.Memo1->toPlainText().toStdString());
    return 1;
  });

  {
    // Scoped, so the dialog is destroyed before the previous hook goes back.
    TSendFaxForm form;
    // The port comes from the settings, with no prompt.
    form.QfxComPort1->SetPromptForPort(false);
    form.CoverPath = c.cover ? dir + "cover.QFF" : "";
    form.DocumentPath = dir + "body.QFF";
    form.PhoneNumber = "5550200";
    form.sfDialPrefix->setText("9,");
    form.sfDialsuffix->setText("#1");
    form.show();
    form.FormActivate();
    form.SendFaxButton->click();
    // Runs the Qt event loop in real time for up to 90 s, until the attempt ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Busy; }, 90000));
    EXPECT_EQ(form.ResultText, c.result);
    EXPECT_FALSE(form.QfxComPort1->Open());
    form.hide();
  }
  platform::SetModalRunHook(previous);

  std::string log = ReadFile(appDir + SendLogFileName);
  // The lines from "Opening com port" through "StartTransmit" must appear together and in this
  // order.
  const std::string body = "Opening com port: COM" + std::to_string(c.com) +
                           "\r\nOpened com port OK\r\nChecking for modem\r\nSending reset string: "
                           "ATZ\r\nDesired BPS: 9600\r\nNegotiate between pages: OFF\r\nFax#: "
                           "5550200\r\nDial Prefix: 9,\r\nDial Suffix: #1\r\nFax Class: " +
                           FaxClassName(c.appClass) +
                           "\r\nStationID: 555 0100\r\nUser INIT String: \r\nStartTransmit\r\n";
  EXPECT_NE(log.find(body), std::string::npos) << log;
  // A sent fax gives one information box and no error dialog, and the simulator must exit with 0.
  if (std::string(c.result) == "Sent") {
    EXPECT_NE(log.find("StartTransmit\r\nResult: OK\r\nFinish: "), std::string::npos) << log;
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(fakes.messages.Boxes().size(), 1u);
    EXPECT_EQ(fakes.messages.Boxes()[0].Text, "The fax was sent successfully");
    EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
    // The cover, then the body, each ending in exactly its source page.
    for (size_t p = 0; p < pages.size(); ++p) {
      std::string got = ReadFile(dir + "cap/page-" + std::to_string(p + 1) + ".raw");
      ASSERT_GE(got.size(), pages[p].size()) << "page " << p + 1;
      EXPECT_EQ(got.substr(got.size() - pages[p].size()), pages[p]) << "page " << p + 1;
    }
  } else {
    // A failure is logged with its result and shown once as "Fax Failure", with the pages that
    // went out of 2.
    EXPECT_NE(log.find("StartTransmit\r\nResult: " + std::string(c.result) + "\r\nFinish: "),
              std::string::npos)
        << log;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Fax Failure|We have received an error message while trying to send "
                         "the fax\n\nError message: " +
                             std::string(c.result) + "\n\nPages sent before the error: " +
                             std::to_string(c.pagesSent) + " of 2");
  }
}

// Each case has its own COM number, so no two runs share a link. Busy sends the body alone;
// PageRefused20 runs Class 2.0 with appClass 3, and one page goes through before the failure.
INSTANTIATE_TEST_SUITE_P(Cases, SendSession,
                         testing::Values(TCase{"Class2", 41, "2", 2, "", "Sent", true},
                                         TCase{"Busy", 42, "2", 2, "busy",
                                               "Called fax number was busy", false},
                                         TCase{"PageRefused20", 43, "2.0", 3, "page-status=2@2",
                                               "Fax failed in mid-session", false, 1}),
                         [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
