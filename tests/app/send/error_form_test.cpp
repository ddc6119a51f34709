// The error dialog: its height, one at a time, the 30 s close on the tick
// source, "Technical Help" with and without "Continue", and the unattended
// answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

#include "app_ui/show_error_form.h"
#include "platform/desktop_services.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/scripted_answers.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/screenshot.h"
#include "tests/common/test_dirs.h"

using namespace app;

namespace {

// The recording help service replaces the real one. Every modal run of the error dialog is
// snapshotted and answered by answer_, or with 1 when none is set.
class ErrorFormTest : public testing::Test {
protected:
  void SetUp() override {
    platform::SetHelpService(&help_);
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      // A reference cast: any other dialog throws std::bad_cast and fails the test.
      auto &form = dynamic_cast<TShowErrorForm &>(d);
      shown_.push_back({form.windowTitle().toStdString(), form.Memo1->toPlainText().toStdString(),
                        form.height(), !form.ContinueButton->isHidden(), form.TimerEnabled()});
      // With no answer_, ShowErrorDialog and ShowError see 1.
      return answer_ ? answer_(form) : 1;
    });
  }
  void TearDown() override {
    platform::SetModalRunHook(previousHook_);
    platform::SetHelpService(nullptr);
    // Drops scripted answers a test installed, so they cannot answer another test's boxes.
    platform::RemoveScriptedAnswers();
  }

  struct TShown {
    std::string caption, text;
    int height;
    bool continueShown, timer;
  };

  platform::TFakeTickSource ticks_;
  // Built after ticks_ and destroyed before it, so the dialog's timer runs on fake ticks for the
  // fixture's whole life.
  platform::TScopedTickSource scope_{ticks_};
  platform::TRecordingHelpService help_;
  platform::TModalRunHook previousHook_;
  std::function<int(TShowErrorForm &)> answer_;
  std::vector<TShown> shown_;
};

// Six memo lines against three: the boxes differ in height by exactly three text lines.
TEST_F(ErrorFormTest, HeightGrowsByOneTextLinePerMemoLine) {
  ShowError("Fax Failure", "one\ntwo\nthree", -8068, true);
  ShowError("Fax Failure", "one\ntwo\nthree\nfour\nfive\nsix", -8068, true);
  ASSERT_EQ(shown_.size(), 2u);
  TShowErrorForm probe;
  // "Wj" has both an ascender and a descender, so its bounding height is one full text line.
  int textHeight = QFontMetrics(probe.font()).boundingRect("Wj").height();
  EXPECT_EQ(shown_[1].height - shown_[0].height, 3 * textHeight);
  EXPECT_EQ(shown_[0].caption, "Fax Failure");
  EXPECT_EQ(shown_[0].text, "one\ntwo\nthree");
  EXPECT_FALSE(shown_[0].continueShown);
  EXPECT_FALSE(shown_[0].timer);

  // A long paragraph wraps, and wrapped lines count.
  QString words;
  // One paragraph of 40 unbroken nine-letter words, too wide for three lines of the memo.
  for (int i = 0; i < 40; ++i)
    words += "wwwwwwwww ";
  probe.Memo1->setPlainText(words);
  EXPECT_GT(probe.MemoLineCount(), 3);
}

// An error's cause may name a long device path with no blank to break at: the
// box still counts every line the text takes on screen, so none is cut off.
TEST_F(ErrorFormTest, ALongPathInTheTextTakesTheLinesItNeeds) {
  const std::string text =
      "We have received an error message while trying to send the fax\n\nError message: Fatal "
      "time out: /dev/serial/by-id/usb-U.S._Robotics_USR5637_56K_Faxmodem_12345678-if00-port0: "
      "No such device\n\nPages sent before the error: 1 of 3";
  // Shown and laid out first, so the layouts hold real line counts.
  answer_ = [](TShowErrorForm &form) {
    form.show();
    QApplication::processEvents();
    int shown = 0;
    // Summing each block's layout lines counts the wrapped lines as drawn; MemoLineCount must
    // equal that sum.
    for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
      shown += b.layout()->lineCount();
    EXPECT_EQ(form.MemoLineCount(), shown);
    qvtest::Snap(form, "error box with a long path");
    return 1;
  };
  ShowError("Fax Failure", text, -6006, true);
  ASSERT_EQ(shown_.size(), 1u);
}

// A second call made while the first box is open returns 0 and shows nothing, so shown_ holds only
// one entry.
TEST_F(ErrorFormTest, OnlyOneErrorDialogAtATime) {
  int inner = -1;
  answer_ = [&](TShowErrorForm &) {
    inner = ShowErrorDialog("Second", "text", 0, true, false);
    return 1;
  };
  EXPECT_EQ(ShowErrorDialog("First", "text", 0, true, false), 1);
  EXPECT_EQ(inner, 0);
  ASSERT_EQ(shown_.size(), 1u);
  // The flag drops when the first box returns, and the third call opens normally.
  EXPECT_FALSE(ErrorDialogOpen);
  // Open again afterwards.
  answer_ = nullptr;
  EXPECT_EQ(ShowErrorDialog("Third", "text", 0, true, false), 1);
}

// With the fourth argument false the box runs its timer. The tick source, not real time, drives
// the timer: 29 s leave the box open, and one more second closes it with 1.
TEST_F(ErrorFormTest, ThirtySecondsOfTickTimeCloseItWithOk) {
  bool openAfter29 = false;
  answer_ = [&](TShowErrorForm &form) {
    form.show();
    ticks_.AdvanceMs(29000);
    QApplication::processEvents();
    openAfter29 = form.isVisible();
    ticks_.AdvanceMs(1000);
    QApplication::processEvents();
    // -1 if still open, so a missing close shows up as a wrong result.
    return form.isVisible() ? -1 : form.result();
  };
  EXPECT_EQ(ShowErrorDialog("Receive", "text", 0, false, false), 1);
  EXPECT_TRUE(openAfter29);
  EXPECT_TRUE(shown_[0].timer);

  // Staying open: no close however long.
  answer_ = [&](TShowErrorForm &form) {
    form.show();
    ticks_.AdvanceMs(600000);
    QApplication::processEvents();
    return form.isVisible() ? 7 : form.result();
  };
  // With the fourth argument true, ten minutes of ticks close nothing, and the hook's 7 comes
  // back.
  EXPECT_EQ(ShowErrorDialog("Receive", "text", 0, true, false), 7);
}

// Without Continue, "Technical Help" calls help with context 10000 and closes with 4. Beside
// Continue it calls help at once and leaves the box open.
TEST_F(ErrorFormTest, TechnicalHelpClosesWithFourOrHelpsAtOnceBesideContinue) {
  answer_ = [&](TShowErrorForm &form) {
    form.show();
    form.BitBtn2->click();
    return form.isVisible() ? -1 : form.result();
  };
  EXPECT_EQ(ShowErrorDialog("Fax Failure", "text", 0, true, false), 4);
  EXPECT_EQ(help_.Contexts, std::vector<int>{10000});

  bool stillOpen = false;
  answer_ = [&](TShowErrorForm &form) {
    form.show();
    form.BitBtn2->click();
    stillOpen = form.isVisible();
    form.ContinueButton->click();
    return form.result();
  };
  EXPECT_TRUE(ShowErrorContinue("No Response From Modem", "text", 0, true));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(help_.Contexts, (std::vector<int>{10000, 10000}));
  EXPECT_TRUE(shown_.back().continueShown);

  answer_ = [&](TShowErrorForm &form) {
    form.show();
    form.OkButton->click();
    return form.result();
  };
  // Ok on a box with Continue makes ShowErrorContinue return false.
  EXPECT_FALSE(ShowErrorContinue("No Response From Modem", "text", 0, true));
}

TEST_F(ErrorFormTest, UnattendedErrorLinesPressTheirButtons) {
  std::string file = qvtest::ScratchDir() + "answers.txt";
  qvtest::WriteFile(file, "error\tcontinue\nerror\thelp\nerror\tcontinue\n");
  // The variable is read only while the answers are installed, and then removed so later tests do
  // not pick it up.
  setenv("QV_SCRIPTED_ANSWERS", file.c_str(), 1);
  platform::InstallScriptedAnswersFromEnvironment();
  unsetenv("QV_SCRIPTED_ANSWERS");
  answer_ = [&](TShowErrorForm &form) {
    form.show();
    // Up to five event rounds, for the scripted line to press its button.
    for (int i = 0; i < 5 && form.isVisible(); ++i)
      QApplication::processEvents();
    return form.isVisible() ? -1 : form.result();
  };
  EXPECT_TRUE(ShowErrorContinue("No Response From Modem", "a\nb", 0, true));
  // "help" beside Continue: help at once, then the next line continues.
  EXPECT_TRUE(ShowErrorContinue("No Response From Modem", "c", 0, true));
  EXPECT_EQ(help_.Contexts, std::vector<int>{10000});
  // No line left: "Ok" at once.
  EXPECT_EQ(ShowErrorDialog("Fax Failure", "d", 0, true, false), 1);
  // Each box logs its caption and its text with line breaks escaped, then each line it took, or
  // "unscripted" when none was left.
  EXPECT_EQ(qvtest::ReadFile(file + ".log"), "No Response From Modem\ta\\nb\n"
                                             "No Response From Modem\terror\tcontinue\n"
                                             "No Response From Modem\tc\n"
                                             "No Response From Modem\terror\thelp\n"
                                             "No Response From Modem\terror\tcontinue\n"
                                             "Fax Failure\td\n"
                                             "Fax Failure\tunscripted\n");
}

} // namespace
