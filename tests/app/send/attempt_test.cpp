// Attempts of the send dialog that end before the session: a missing port, a
// silent modem, a refused reset string, a body that is no fax file, numbers
// that cannot be dialled, and the trace switch. The modem is a scripted one
// on a pseudo-terminal, on fake time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>

#include "app/settings.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "serial/com_port.h"
#include "serial/testsupport/pty_pair.h"
#include "tests/app/modem/scripted_modem.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

using namespace app;
using qvtest::kSilent;
using qvtest::ReadFile;
using qvtest::WriteFile;

namespace {

// Replies the scripted modem gives, framed by CR LF on both sides; the tests pass them to UseModem
// in the order the attempt sends its commands.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

// A QFF file of one empty page.
std::string QffOfOnePage() {
  // The header is 64 zero bytes with the six-byte signature at its start, and only the page count
  // and the first page's offset are set beyond it.
  std::string h(64, '\0');
  h.replace(0, 6, std::string("QFF10\x1A", 6));
  h[6] = 1;   // one page
  h[22] = 64; // first page right after the header
  // The page is 16 zero bytes placed at offset 64, so the whole file is 80 bytes; it serves as a
  // cover that passes its checks, so only the body can fail.
  std::string page(16, '\0');
  return h + page;
}

// Each test gets a fresh send form on reset settings, with every modal error dialog caught by a
// hook and recorded instead of shown.
class SendAttemptTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = platform::GetAppDir();
    // Old logs are removed so LogLines reads only this attempt and the dialling test can check
    // that no log was made at all.
    std::filesystem::remove(appDir_ + SendLogFileName);
    std::filesystem::remove(appDir_ + SendTraceFileName);
    // AppSettings is global, so it is reset here; otherwise a change such as the missing-port
    // test's COM5 would leak into later tests.
    AppSettings = TAppSettings{};
    AppSettings.ComPort = 1; // COM2
    AppSettings.MaximumBPS = 14400;
    AppSettings.UserFax = "555 0100";
    AppSettings.InitString = "&F";
    // The hook stands in for running each dialog: it records caption, memo text and whether
    // Continue is visible, and returns errorAnswer_ as the dialog's result. The reference
    // dynamic_cast throws std::bad_cast if any other dialog type is run.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      auto &form = dynamic_cast<TShowErrorForm &>(d);
      errors_.push_back({form.windowTitle().toStdString(), form.Memo1->toPlainText().toStdString(),
                         !form.ContinueButton->isHidden()});
      return errorAnswer_;
    });
    form_ = std::make_unique<TSendFaxForm>();
    form_->QfxComPort1->SetPromptForPort(false);
    // Counting opens lets the dialling test prove the port was never opened; when a modem is set,
    // it is armed each time the port opens.
    form_->QfxComPort1->PortOpenHook = [this](serial::TQfxCustomComPort &) {
      ++opens_;
      if (modem_)
        modem_->Arm(1);
    };
    form_->QfxComPort1->PortCloseHook = [this](serial::TQfxCustomComPort &) {
      if (modem_)
        modem_->Release();
    };
    form_->PhoneNumber = "555 0199";
    form_->sfDialPrefix->setText("9,");
    form_->DisableSuffix->setChecked(true);
    form_->FormActivate();
  }

  void TearDown() override {
    // The form goes first so its port is closed while the modem still exists, and the modem goes
    // before the pty it holds a reference to.
    form_.reset();
    modem_.reset();
    pty_.reset();
    platform::SetModalRunHook(previousHook_);
  }

  // Any earlier modem is dropped before its pty for the same reason as in TearDown. Answers are
  // used in order: with ATZ set, three answers meet AT, ATZ and ATZ, as Received shows in the
  // silent-modem test.
  void UseModem(std::vector<std::optional<std::string>> answers) {
    modem_.reset();
    pty_.reset(); // its link goes with it
    pty_ = std::make_unique<serial::PtyPort>(2);
    ASSERT_TRUE(pty_->Ok()) << pty_->Error();
    modem_ = std::make_unique<qvtest::ScriptedModem>(*pty_, clock_, answers, false, false);
  }

  // Lastsend.log without its first and last line, which carry the time.
  std::vector<std::string> LogLines() {
    // Splits on CR LF: "Start: t\r\nA\r\nFinish: t\r\n" gives three lines, and only "A" is
    // returned.
    std::string text = ReadFile(appDir_ + SendLogFileName);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    // Fewer than two lines fails the test, but what was read is still returned so the caller's
    // comparison shows it.
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2)
      return lines;
    EXPECT_EQ(lines.front().rfind("Start:", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind("Finish: ", 0), 0u) << lines.back();
    return {lines.begin() + 1, lines.end() - 1};
  }

  // After any attempt, whether it failed or was stopped, the form must be idle, its status hidden,
  // the port closed and no override cursor left.
  void ExpectIdle() {
    EXPECT_FALSE(form_->Busy);
    EXPECT_TRUE(form_->status->isHidden());
    EXPECT_FALSE(form_->QfxComPort1->Open());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  struct TError {
    std::string caption, text;
    bool continueShown;
  };

  std::string appDir_;
  qvtest::CallerClock clock_;
  platform::TScopedTickSource useClock_{clock_};
  qvtest::TFakeServices fakes_;
  platform::TModalRunHook previousHook_;
  // OK is the default answer, so an error dialog stops the attempt; the silent-modem test switches
  // it to Continue.
  int errorAnswer_ = TShowErrorForm::OkResult;
  std::vector<TError> errors_;
  int opens_ = 0;
  std::unique_ptr<serial::PtyPort> pty_;
  std::unique_ptr<qvtest::ScriptedModem> modem_;
  std::unique_ptr<TSendFaxForm> form_;
};

// Port 4 is reported as COM5. The text is checked as a fixed tail plus the open error before it,
// which must name the port and is logged after "Message:".
TEST_F(SendAttemptTest, AMissingPortIsReportedAndLogged) {
  AppSettings.ComPort = 4; // COM5: nothing there
  form_->SendFaxButton->click();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "Error Opening Communications Port");
  const std::string tail = "\n\nIs the Communications Port (COM5) correct? Please\nclick on the "
                           "Find Modem button on the Preferences screen to be sure.";
  const std::string &text = errors_[0].text;
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const std::string message = text.substr(0, text.size() - tail.size());
  EXPECT_NE(message.find("( Com5 )"), std::string::npos) << message;
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"Opening com port: COM5", "Error opening com port: COM5",
                                      "Message:" + message}));
  ExpectIdle();
}

// With OK the attempt ends at the first dialog and the log ends with "Exit"; the continued run
// shows two dialogs and ends with "Exiting...".
TEST_F(SendAttemptTest, ASilentModemStopsTheAttemptUnlessContinued) {
  UseModem({kSilent});
  form_->SendFaxButton->click();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "No Response From Modem");
  EXPECT_EQ(errors_[0].text,
            "We did not receive a modem response from COM2.\n\nTo verify the communications "
            "port, please click on the Find Modem button on the Preferences screen.\n\nIf you "
            "are sure there is a modem on COM2, press CONTINUE\nto continue, otherwise press OK "
            "to stop the fax session.");
  EXPECT_TRUE(errors_[0].continueShown);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"Opening com port: COM2", "Opened com port OK",
                                      "Checking for modem", "Error checking for modem", "Exit"}));
  ExpectIdle();

  // Continued: the reset string is tried next, and refused.
  AppSettings.ResetString = "ATZ";
  // AT gets silence, the first ATZ silence and the second ATZ ERROR, which makes the second dialog
  // report the refused reset string.
  UseModem({kSilent, kSilent, kError});
  errors_.clear();
  errorAnswer_ = TShowErrorForm::ContinueResult;
  form_->SendFaxButton->click();
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[1].caption, "Unable to Continue");
  EXPECT_EQ(errors_[1].text,
            "We are unable to continue the fax session. \n\nThe modem did not respond to the "
            "reset string:   (ATZ)\n\nIs the Communications Port (COM2) correct? Please\nclick on "
            "the Find Modem button on the Preferences screen to be sure.");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Opening com port: COM2", "Opened com port OK", "Checking for modem",
                            "Error checking for modem", "Sending reset string: ATZ",
                            "Failure sending reset string: ATZ", "Exiting..."}));
  EXPECT_EQ(modem_->Received(), "AT\rATZ\rATZ\r");
  ExpectIdle();
}

// The modem answers its check, so the attempt gets past StartTransmit; only then does the body
// fail. The dialog, ResultText and the log's last line all carry the reader's message.
TEST_F(SendAttemptTest, ABodyThatIsNoFaxFileFailsBeforeTheSession) {
  std::string cover = appDir_ + "cover.qff";
  std::string body = appDir_ + "body.qff";
  WriteFile(cover, QffOfOnePage());
  WriteFile(body, std::string(200, 'x'));
  form_->CoverPath = cover;
  form_->DocumentPath = body;
  UseModem({kOk});
  form_->SendFaxButton->click();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].caption, "Fax Failure");
  EXPECT_EQ(errors_[0].text, "We have received an error message while trying to send the "
                             "fax\n\nError message: File is not an QFF file\n\n");
  EXPECT_EQ(form_->ResultText, "File is not an QFF file");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Opening com port: COM2", "Opened com port OK", "Checking for modem",
                            "Desired BPS: 14400", "Negotiate between pages: OFF", "Fax#: 555 0199",
                            "Dial Prefix: 9,", "Fax Class: AutoDetect", "StationID: 555 0100",
                            "User INIT String: &F", "StartTransmit", "Error...",
                            "Message:File is not an QFF file"}));
  ExpectIdle();
}

// Each case must give exactly one message box and nothing else: no port opened, nothing sent to
// the modem and no log file written. Records are cleared per case so Boxes counts only that case.
TEST_F(SendAttemptTest, NumbersThatCannotBeDialledOpenNothing) {
  UseModem({kOk});
  struct {
    const char *number, *suffix;
    bool noSuffix;
    const char *prefix;
    const char *box;
  } cases[] = {
      {"555;0100", "", true, "", "Phone number cannot be dialled"},
      {"555\r0100", "", true, "", "Phone number cannot be dialled"},
      {"1234567890123456789012345", "1234567890123456", false, "",
       "Phone number cannot be dialled"},
      {"5550100", "", true, "9;H", "Dial prefix cannot be dialled"},
      {"   ", "", true, "", "Phone number is blank"},
  };
  // The third case is a 25-digit number with a 16-digit suffix enabled, the fourth a prefix with a
  // semicolon, and the last a number of only spaces.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    fakes_.messages.Records.clear();
    form_->sfPhoneNumber->setText(c.number);
    form_->sfDialsuffix->setText(c.suffix);
    form_->DisableSuffix->setChecked(c.noSuffix);
    form_->sfDialPrefix->setText(c.prefix);
    form_->SendFaxButton->click();
    ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
    EXPECT_EQ(fakes_.messages.Boxes()[0].Text, c.box);
    EXPECT_FALSE(form_->Busy);
  }
  EXPECT_EQ(opens_, 0);
  EXPECT_EQ(modem_->Received(), "");
  EXPECT_FALSE(std::filesystem::exists(appDir_ + SendLogFileName));
}

// With Busy set by hand, Send, Close and Escape each beep once, three in all.
TEST_F(SendAttemptTest, SendAndCloseBeepWhileBusy) {
  form_->show();
  form_->Busy = true;
  form_->SendFaxButton->click();
  form_->CloseButton->click();
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_EQ(fakes_.messages.BeepCount(), 3);
  // The window's close is no beep: it ends the attempt, and the dialog stays
  // until the attempt is over.
  form_->close();
  EXPECT_EQ(fakes_.messages.BeepCount(), 3);
  EXPECT_TRUE(form_->isVisible());
  // Once Busy is false, Close hides the form with result 2.
  form_->Busy = false;
  form_->CloseButton->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), 2);
  QApplication::restoreOverrideCursor();
}

// Ctrl+Shift+Z toggles SendTraceOn; the next attempt writes its steps to the trace file and puts
// "Logging on" first in the send log.
TEST_F(SendAttemptTest, CtrlShiftZTracesTheNextAttemptToQvoutLog) {
  form_->show();
  QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(form_->SendTraceOn);
  UseModem({kSilent});
  form_->SendFaxButton->click();
  ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text,
            "Logging is now ON. Log file will be saved\nfor this fax "
            "session as QVOUT.LOG. This will\noverwrite any previous "
            "QVOUT.LOG.");
  std::string trace = ReadFile(appDir_ + SendTraceFileName);
  EXPECT_NE(trace.find("Check_for_modem"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Check_for_modem_ERROR"), std::string::npos) << trace;
  EXPECT_EQ(LogLines().front(), "Logging on");

  // A second press turns tracing off and shows the OFF box as the latest message.
  QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(form_->SendTraceOn);
  EXPECT_EQ(fakes_.messages.Boxes().back().Text, "Logging is now OFF");
  form_->hide();
}

} // namespace
