// Unattended mode of the fax program: command lines click the main window's
// buttons, send lines drive the send dialog, and what was done is logged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <filesystem>
#include <memory>

#include "app/fax_tables.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/scripted_commands.h"
#include "app_ui/send_fax_form.h"
#include "platform/folders.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/scripted_answers.h"
#include "platform/tick_source.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

using namespace app;
namespace fs = std::filesystem;
using qvtest::ReadFile;
using qvtest::WriteFile;

namespace {

// Builds a fresh program folder, a main window with two outgoing rows sharing one single-page
// document, and a runner that reads scripted lines from a scratch answers file. Modal dialogs go
// through a hook in place of a nested loop, so each test sees which dialogs opened.
class UnattendedTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = qvtest::FreshProgramFolder();
    LoadSettings();
    // The variable is only the route that InstallScriptedAnswersFromEnvironment reads, so it is
    // unset again right after.
    setenv("QV_SCRIPTED_ANSWERS", file_.c_str(), 1);
    platform::InstallScriptedAnswersFromEnvironment();
    unsetenv("QV_SCRIPTED_ANSWERS");
    // Shows the dialog, activates the send form, then pumps events up to 20 times. A dialog still
    // open after that returns -1; a closed one returns its result. dialogs_ records object names
    // in order.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      dialogs_.push_back(d.objectName().toStdString());
      d.show();
      if (auto *form = dynamic_cast<TSendFaxForm *>(&d))
        form->FormActivate();
      for (int i = 0; i < 20 && d.isVisible(); ++i)
        QApplication::processEvents();
      return d.isVisible() ? -1 : d.result();
    });
    screen_ = std::make_unique<TMainScreen>();
    // The unique_ptr owns the window, so closing it must not delete it as well.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    // While a window counts as in its first activation, commands wait; the second test relies on
    // this.
    screen_->FirstActivation = false;
    runner_ = std::make_unique<TScriptedCommands>(*platform::ScriptedAnswers());
    runner_->SetScreen(screen_.get());
    qvtest::WriteFile(appDir_ + "SEND/FAX00000.QFF", qvtest::QffOfPages({std::string(16, '\0')}));
    // The second phone has blanks on both sides, yet the first test still finds its row by "555
    // 0200".
    for (const char *phone : {"555 0100", " 555 0200 "}) {
      TOutgoingFaxRecord r;
      r.phone = phone;
      r.faxDoc = "FAX00000.QFF";
      screen_->FaxTable.Append();
      WriteOutgoingRecord(screen_->FaxTable, r);
      screen_->FaxTable.Post();
    }
  }

  void TearDown() override {
    // The runner holds a pointer to the screen, so it goes first. The hook and the answers are
    // restored after both are gone.
    runner_.reset();
    screen_.reset();
    platform::SetModalRunHook(previousHook_);
    platform::RemoveScriptedAnswers();
  }

  std::string appDir_;
  std::string file_ = qvtest::ScratchDir() + "answers.txt";
  platform::TFakeTickSource ticks_;
  platform::TScopedTickSource scope_{ticks_};
  platform::TModalRunHook previousHook_;
  std::vector<std::string> dialogs_;
  std::unique_ptr<TMainScreen> screen_;
  std::unique_ptr<TScriptedCommands> runner_;
};

TEST_F(UnattendedTest, CommandsPickTheirRowAndClickLikeAUser) {
  WriteFile(file_, "command\tSendButton\tphone=555 9999\n"
                   "command\tSendButton\tphone=555 0200\n"
                   "send\tclose\tnumber=555 0222\tnoprefix=1\n"
                   "command\tSendButton\n");
  // Each Poll handles one command line. This one names no stored phone, so it is logged as "no
  // row" and consumed without opening a dialog.
  EXPECT_TRUE(runner_->Poll());
  EXPECT_TRUE(dialogs_.empty());
  // The command switches back to the first tab before clicking. The send line is then used up by
  // the dialog it opened, which rewrites row 2's number and turns the prefix off.
  screen_->TabSet1->setCurrentIndex(1);
  EXPECT_TRUE(runner_->Poll());
  ASSERT_EQ(dialogs_, std::vector<std::string>{"TSendFaxForm"});
  EXPECT_EQ(screen_->TabSet1->currentIndex(), 0);
  screen_->FaxTable.GoToRecord(2);
  EXPECT_EQ(ReadOutgoingRecord(screen_->FaxTable).phone, "555 0222");
  EXPECT_TRUE(AppSettings.PrefixDisable);

  // A disabled button is not clicked; its line is still consumed and logged as disabled.
  screen_->SendButton->setEnabled(false);
  EXPECT_TRUE(runner_->Poll());
  EXPECT_FALSE(runner_->Poll()); // nothing left
  // Handled lines leave the answers file and go to the .log file beside it, each followed by its
  // outcome.
  EXPECT_EQ(ReadFile(file_), "");
  EXPECT_EQ(ReadFile(file_ + ".log"), "command\tSendButton\tphone=555 9999\n"
                                      "no row\t555 9999\n"
                                      "command\tSendButton\tphone=555 0200\n"
                                      "Send Fax\tsend\tclose\tnumber=555 0222\tnoprefix=1\n"
                                      "done\tSendButton\n"
                                      "command\tSendButton\n"
                                      "disabled\tSendButton\n");
}

TEST_F(UnattendedTest, CommandsWaitWhileTheWindowIsBusyAndOtherLinesStay) {
  WriteFile(file_, "yes\ncommand\tSendButton\n");
  // A line of another kind at the top blocks commands: Poll returns false and leaves the file
  // untouched.
  EXPECT_FALSE(runner_->Poll()); // another kind first: left for its box
  WriteFile(file_, "command\tSendButton\n");
  screen_->FirstActivation = true;
  EXPECT_FALSE(runner_->Poll());
  screen_->FirstActivation = false;
  // An unscripted send dialog closes at once.
  EXPECT_TRUE(runner_->Poll());
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TSendFaxForm"});
  EXPECT_EQ(ReadFile(file_ + ".log"), "command\tSendButton\n"
                                      "Send Fax\tunscripted\n"
                                      "done\tSendButton\n");
}

} // namespace
