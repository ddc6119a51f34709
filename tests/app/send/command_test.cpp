// The send command of the main window: its refusals, which files the dialog
// gets, how the dialog is filled, and what is stored after it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <filesystem>
#include <memory>

#include "app/fax_tables.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/send_fax_form.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "serial/com_port.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

using qvtest::WriteFile;

// Each test starts from a fresh program folder and a new main screen. The modal-run hook stands in
// for every dialog the send command opens: it records what the send dialog holds and hands it to
// answer_.
class SendCommandTest : public testing::Test {
protected:
  // The previous tick source and modal hook are kept so TearDown can put them back. The hook is in
  // place before the main screen is built.
  void SetUp() override {
    appDir_ = qvtest::FreshProgramFolder();
    LoadSettings();
    previousTicks_ = platform::SetTickSource(&ticks_);
    // Any dialog other than the send dialog fails the test but still returns, so the command
    // carries on.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      auto *form = dynamic_cast<TSendFaxForm *>(&d);
      if (!form) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 2;
      }
      // The dialog is never really shown, so the test calls FormActivate itself; the fields then
      // hold what activation puts in them before they are read.
      form->FormActivate();
      // The snapshot, in TSeen's order, is taken before answer_ runs, so it holds what the dialog
      // started with and not what a test types into it.
      seen_.push_back(
          {form->DocumentPath, form->CoverPath, form->ToLabel->text().toStdString(),
           form->Subjectlabel->text().toStdString(), form->sfPhoneNumber->text().toStdString(),
           form->sfDialPrefix->text().toStdString(), form->sfDialsuffix->text().toStdString(),
           form->DisablePrefix->isChecked(), form->DisableSuffix->isChecked(),
           form->QfxComPort1->ComNumber(), form->SetupDisplayMemo->toPlainText().toStdString()});
      // answer_ acts on the dialog while it is "open" (typing, clicking); with none set the dialog
      // is left as it was filled.
      if (answer_)
        answer_(*form);
      return 2;
    });
    screen_ = std::make_unique<TMainScreen>();
    // screen_ owns the window through unique_ptr, so Qt must not also delete it when it closes.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The folder in which the rows' FAXDOC and FAXCOVER names are looked up, as the expected paths
    // below show.
    send_ = appDir_ + "SEND/";
  }

  // The screen goes first, while the fake tick source and the hook are still installed.
  void TearDown() override {
    screen_.reset();
    platform::SetModalRunHook(previousHook_);
    platform::SetTickSource(previousTicks_);
  }

  // Appends one row with a fixed subject, recipient, phone "555 0100" and lastResult "Busy"; only
  // the two file names vary. A lastResult still "Busy" afterwards shows that no result was written
  // to the row.
  void AddOutgoing(const std::string &doc, const std::string &cover) {
    TOutgoingFaxRecord r;
    r.subject = "Plans";
    r.recipient = "Ann Lee";
    r.phone = "555 0100";
    r.lastResult = "Busy";
    r.faxDoc = doc;
    r.faxCover = cover;
    screen_->FaxTable.Append();
    WriteOutgoingRecord(screen_->FaxTable, r);
    screen_->FaxTable.Post();
  }

  // Moves the table's current record to recNo before reading it, so call it only after the send,
  // never between selecting a row and sending it.
  TOutgoingFaxRecord Row(int recNo) {
    screen_->FaxTable.GoToRecord(recNo);
    return ReadOutgoingRecord(screen_->FaxTable);
  }

  // One send dialog as the hook found it; port is the port component's ComNumber().
  struct TSeen {
    std::string document, cover, to, subject, number, prefix, suffix;
    bool noPrefix, noSuffix;
    int port;
    std::string setup;
  };

  // appDir_ ends in a separator, since "SEND/" and "QV.INI" are appended to it directly.
  std::string appDir_, send_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  // Collects the message boxes and beeps of the command for the checks.
  qvtest::TFakeServices fakes_;
  // Stays set across sends until a test replaces it; seen_ gains one entry per dialog run.
  std::function<void(TSendFaxForm &)> answer_;
  std::vector<TSeen> seen_;
  platform::TModalRunHook previousHook_;
  std::unique_ptr<TMainScreen> screen_;
};

// Three refusals in one test: an empty list only beeps; receive mode and the received tab each
// give their own box. None of them opens the dialog.
TEST_F(SendCommandTest, RefusesInReceiveModeOnTheReceivedTabAndBeepsOnAnEmptyList) {
  screen_->SendButtonClick();
  EXPECT_EQ(fakes_.messages.BeepCount(), 1);

  AddOutgoing("FAX00000.QFF", "");
  // Set directly and cleared right after, so the next refusal comes from the tab alone.
  screen_->ReceiveModeOn = true;
  screen_->SendButtonClick();
  screen_->ReceiveModeOn = false;
  screen_->TabSet1->setCurrentIndex(1);
  screen_->SendButtonClick();
  auto boxes = fakes_.messages.Boxes();
  // Two boxes, not three: the empty list beeped without a box.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "You are in Fax Receive mode. You cannot send\nwhile in Fax Receive "
                           "mode. Click the Stop button to end\nFax Receive mode");
  EXPECT_EQ(boxes[1].Text, "Please switch to the Outgoing Faxes tab\nand highlight a fax to send");
  EXPECT_TRUE(seen_.empty());
  // None of the refusals leaves an override cursor behind.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Each case maps a row's FAXDOC and FAXCOVER to the paths the dialog gets, or to the one refusal
// box.
TEST_F(SendCommandTest, FaxFilesOfTheRowDecideDocumentAndCover) {
  // A valid QFF file with one page of 16 zero bytes.
  const std::string qff = qvtest::QffOfPages({std::string(16, '\0')});
  WriteFile(send_ + "FAX00000.QFF", qff);
  // Stored in lower case while the rows name "COV00000.QFF"; the first case expects this file, so
  // the lookup does not depend on case.
  WriteFile(send_ + "cov00000.qff", qff);
  // Content that is not a QFF file, refused as "File is not an QFF file".
  WriteFile(send_ + "FAX00001.QFF", "no fax pages here");
  // Lies one level above SEND; "../x.QFF" must still be refused as not found.
  WriteFile(appDir_ + "x.QFF", qff);
  const std::string missing = ": File not found";
  struct {
    const char *doc, *cover;
    std::string document, coverPath; // empty document: refused
    std::string box;                 // the refusal
  } cases[] = {
      {"FAX00000.QFF", "COV00000.QFF", send_ + "FAX00000.QFF", send_ + "cov00000.qff", ""},
      {"FAX00000.QFF", "", send_ + "FAX00000.QFF", "", ""},
      {"", "COV00000.QFF", send_ + "cov00000.qff", "", ""},
      {"", "", "", "", "Error opening fax file"},
      // A file the row names that is not there, or no fax file, stops the
      // send before the dialog: the cover never goes out alone.
      {"FAX00009.QFF", "COV00000.QFF", "", "",
       "Error opening fax file\n" + send_ + "FAX00009.QFF" + missing},
      {"FAX00000.QFF", "COV00009.QFF", "", "",
       "Error opening fax file\n" + send_ + "COV00009.QFF" + missing},
      {"FAX00009.QFF", "", "", "", "Error opening fax file\n" + send_ + "FAX00009.QFF" + missing},
      {"FAX00001.QFF", "COV00000.QFF", "", "",
       "Error opening fax file\n" + send_ + "FAX00001.QFF: File is not an QFF file"},
      {"../x.QFF", "", "", "", "Error opening fax file\n" + send_ + "../x.QFF" + missing},
  };
  // Each case appends its own row and selects it, so earlier rows play no part.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " / " + c.cover);
    AddOutgoing(c.doc, c.cover);
    // Records are numbered from 1, so RecCount is the new row's number.
    const int recNo = screen_->FaxTable.RecCount();
    screen_->FaxTable.GoToRecord(recNo);
    seen_.clear();
    fakes_.messages.Records.clear();
    screen_->SendButtonClick();
    // An empty expected document means a refusal: no dialog, exactly one box, and the row's result
    // left at "Busy".
    if (c.document.empty()) {
      EXPECT_TRUE(seen_.empty());
      ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
      EXPECT_EQ(fakes_.messages.Boxes()[0].Text, c.box);
      EXPECT_EQ(Row(recNo).lastResult, "Busy");
    } else {
      ASSERT_EQ(seen_.size(), 1u);
      EXPECT_EQ(seen_[0].document, c.document);
      EXPECT_EQ(seen_[0].cover, c.coverPath);
    }
    // Refused or not, the status line is left empty and no override cursor remains.
    EXPECT_EQ(screen_->Status->text(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

// Closing the dialog keeps the number typed in the row, unless the dialog
// would not dial it: then the row keeps its own.
TEST_F(SendCommandTest, CloseStoresOnlyANumberThatCanBeDialled) {
  // One body file, reused by every case's new row.
  WriteFile(send_ + "FAX00000.QFF", qvtest::QffOfPages({std::string(16, '\0')}));
  // Numbers that are empty, blank, or hold ';' or a CR leave the row at "555 0100"; parentheses
  // and dashes are kept as typed.
  struct {
    const char *typed, *stored;
  } cases[] = {
      {"555 0199", "555 0199"}, {"", "555 0100"},          {"   ", "555 0100"},
      {"555;0100", "555 0100"}, {"555\r0199", "555 0100"}, {"(555) 0199-1", "(555) 0199-1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    AddOutgoing("FAX00000.QFF", "");
    const int recNo = screen_->FaxTable.RecCount();
    screen_->FaxTable.GoToRecord(recNo);
    // c is captured by reference; the loop variable lives until SendButtonClick returns.
    answer_ = [&](TSendFaxForm &form) {
      form.sfPhoneNumber->setText(c.typed);
      // Only the cases whose typed number is not stored press Send first, so they also show that a
      // refused Send leaves the row's result alone.
      if (std::string(c.typed) != c.stored)
        form.SendFaxButton->click(); // refused before the port opens
      form.CloseButton->click();
    };
    fakes_.messages.Records.clear();
    screen_->SendButtonClick();
    // The phone is read back after the dialog has closed.
    EXPECT_EQ(Row(recNo).phone, c.stored);
    EXPECT_EQ(Row(recNo).lastResult, "Busy");
  }
}

// The settings differ from what the dialog then types, so the checks can tell what was shown from
// what was stored.
TEST_F(SendCommandTest, DialogIsFilledFromRowAndSettingsAndCloseStoresNumberAndSettings) {
  WriteFile(send_ + "FAX00000.QFF", qvtest::QffOfPages({std::string(16, '\0')}));
  // Zero-based: 2 shows as port number 3 and as COM3 in the setup memo.
  AppSettings.ComPort = 2;
  AppSettings.DialPrefix = "9,";
  AppSettings.DialSuffix = "#77";
  AppSettings.PrefixDisable = true;
  AppSettings.SuffixDisable = false;
  AppSettings.FaxClass = 2;
  AddOutgoing("FAX00000.QFF", "");
  screen_->FaxTable.First();
  // A new number, prefix "8,", an empty suffix, and both disable boxes flipped from the settings.
  answer_ = [](TSendFaxForm &form) {
    form.sfPhoneNumber->setText("555 0199");
    form.sfDialPrefix->setText("8,");
    form.sfDialsuffix->setText("");
    form.DisablePrefix->setChecked(false);
    form.DisableSuffix->setChecked(true);
    form.CloseButton->click();
  };
  screen_->SendButtonClick();
  ASSERT_EQ(seen_.size(), 1u);
  const TSeen &s = seen_[0];
  EXPECT_EQ(s.to, "Ann Lee");
  EXPECT_EQ(s.subject, "Plans");
  // The dialog opens with the row's number, not the one answer_ types later.
  EXPECT_EQ(s.number, "555 0100");
  EXPECT_EQ(s.prefix, "9,");
  EXPECT_EQ(s.suffix, "#77");
  EXPECT_TRUE(s.noPrefix);
  EXPECT_FALSE(s.noSuffix);
  EXPECT_EQ(s.port, 3);
  EXPECT_NE(s.setup.find("Communications Port: COM3\nFax Class: Class 2\n"), std::string::npos)
      << s.setup;

  // The defaults are the opposite of the expected values ("?" for strings), so a key missing from
  // QV.INI fails the check.
  platform::TIniFile ini(appDir_ + "QV.INI");
  EXPECT_EQ(ini.ReadString("Dialing", "DialPrefix", "?"), "8,");
  EXPECT_EQ(ini.ReadString("Dialing", "DialSuffix", "?"), "");
  EXPECT_FALSE(ini.ReadBool("User", "PrefixDisable", true));
  EXPECT_TRUE(ini.ReadBool("User", "SuffixDisable", false));
  // The only row, which now has the number typed in the dialog.
  TOutgoingFaxRecord row = Row(1);
  EXPECT_EQ(row.phone, "555 0199");
  EXPECT_EQ(row.lastResult, "Busy"); // no attempt: untouched
  EXPECT_TRUE(row.dateSent.IsEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Two identical rows; only the selected one takes the dialog's result.
TEST_F(SendCommandTest, ResultOfTheDialogGoesToTheRow) {
  WriteFile(send_ + "FAX00000.QFF", qvtest::QffOfPages({std::string(16, '\0')}));
  AddOutgoing("FAX00000.QFF", "");
  AddOutgoing("FAX00000.QFF", "");
  // A fixed wall clock with TZ=UTC makes the local time stored in the row equal to the clock's
  // hour and minute.
  ticks_.SetWallNow(std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} +
                    std::chrono::hours{14} + std::chrono::minutes{7});
  setenv("TZ", "UTC", 1);
  tzset();
  std::string result = "Sent";
  // An attempt ends as the dialog's does: its result, then the caller told.
  answer_ = [&](TSendFaxForm &form) {
    form.ResultText = result;
    ASSERT_TRUE(form.OnAttemptEnded);
    // result is captured by reference, so changing it before the second send changes what that
    // attempt reports.
    form.OnAttemptEnded(result);
  };
  screen_->FaxTable.GoToRecord(2);
  screen_->SendButtonClick();
  TOutgoingFaxRecord row = Row(2);
  EXPECT_EQ(row.lastResult, "Sent");
  EXPECT_EQ(row.dateSent, (xbase::Date{2026, 12, 14}));
  EXPECT_EQ(row.timeSent, "14:07");
  EXPECT_EQ(Row(1).lastResult, "Busy");

  // A failure result is stored, but no send date is; the first part shows that "Sent" does stamp
  // the date and time.
  result = "Failed to connect to remote fax";
  screen_->FaxTable.GoToRecord(1);
  screen_->SendButtonClick();
  row = Row(1);
  EXPECT_EQ(row.lastResult, "Failed to connect to remote fax");
  EXPECT_TRUE(row.dateSent.IsEmpty());
}

} // namespace
