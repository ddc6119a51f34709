// The quick configuration analysis walked page by page, and the first start's
// set-up window: OK, Cancel and the saved choices.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app_utils.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/quick_setup_form.h"
#include "app_ui/quick_suggest_form.h"
#include "platform/folders.h"
#include "platform/global_flags.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

using qvtest::ReadFile;

// Each test starts in a fresh program folder with the default settings loaded, FirstRun cleared
// and the SM56 flag off, so a test that wants a first start sets FirstRun itself. TearDown clears
// the modal run hook because the hooks installed here capture the test's locals by reference and
// must not be called once the test has returned.
class QuickTest : public testing::Test {
protected:
  void SetUp() override {
    qvtest::FreshProgramFolder();
    LoadSettings(); // the defaults
    FirstRun = false;
    // The global flag is reset as well as the settings because the set-up form changes it directly
    // when its box is clicked, and the value would otherwise carry into the next test.
    platform::GlobalUseMotorolaSM56Fix = false;
  }
  void TearDown() override { platform::SetModalRunHook(nullptr); }

  // Fake message, help and other services for the test's lifetime; the main-window test reads the
  // help contexts they record.
  qvtest::TFakeServices fakes_;
};

// One walk through the analysis: N (Next), B (Back) or the object name of a
// choice to click, each followed by the page expected after it.
struct Step {
  const char *action;
  // The index Page() must report right after the action, where 0 is the opening page and 14 the
  // concluding one.
  int page;
};

// One scenario for AnalysisWalks: the settings to start from, the mode, the clicks with the page
// after each, and what the concluding page, the Finish state, the pressed button and the saved
// settings must be afterwards.
struct AnalysisCase {
  const char *what;
  // Applied to a copy of the defaults before the form is built, so the form's analysis sees this
  // case's values.
  std::function<void(TAppSettings &)> settings;
  // True clicks UseRec before the steps, which switches the walk to the receive pages, 9 to 13.
  bool receive;
  std::vector<Step> steps;
  // In these cases Finish is on only when a step picked a choice other than the page's preselected
  // one.
  bool finishEnabled;
  bool conclusion;   // else NoProblems with the Problem Solver button
  const char *press; // "Finishbutton", "ProblemSolverButton" or ""
  // The form's result() expected after pressing: 1 for Finish and 99 for the Problem Solver button
  // in these cases; unused when press is empty.
  int result;
  // Optional; run on AppSettings after the walk to see what Finish saved or left alone.
  std::function<void(const TAppSettings &)> check;
};

// Every case starts from the same defaults, builds a new form and replays its steps, checking the
// page and the Back button after each navigation and the end state afterwards.
TEST_F(QuickTest, AnalysisWalks) {
  // Wraps a change so the reset string becomes ATZ and both init strings "&F" first; with those,
  // AnalysisPagesFollowTheSettings shows that no page applies, so the walk visits only the pages
  // the change turns on.
  auto only = [](std::function<void(TAppSettings &)> change) {
    return [change](TAppSettings &s) {
      s.ResetString = "ATZ";
      s.InitString = s.InitStringReceive = "&F";
      change(s);
    };
  };
  // In the first case the defaults apply pages 4 and 5; the steps pick each page's preselected
  // choice (RadioButton1, UseNoInitSend), Next from 5 lands on 14, and Finish stays off because
  // nothing would change.
  const AnalysisCase cases[] = {
      {"defaults, sending",
       [](TAppSettings &) {},
       false,
       {{"N", 4}, {"RadioButton1", 4}, {"N", 5}, {"UseNoInitSend", 5}, {"N", 14}},
       false,
       true,
       "",
       0,
       nullptr},
      {"defaults, sending, a reset string and an init string",
       [](TAppSettings &) {},
       false,
       {{"N", 4}, {"UseATANDF", 4}, {"N", 5}, {"UseInit3Send", 5}, {"N", 14}},
       true,
       true,
       "Finishbutton",
       1,
       [](const TAppSettings &s) {
         // Finish writes the page 4 and page 5 choices into the send fields only; the receive init
         // string keeps the empty value it had.
         EXPECT_EQ(s.ResetString, "AT&F");
         EXPECT_EQ(s.InitString, "AT&F&C1&D2\\Q3S7=90");
         EXPECT_EQ(s.InitStringReceive, "") << "the other mode's field stays";
       }},
      {"only ignore busy",
       only([](TAppSettings &s) { s.IgnoreBusy = true; }),
       false,
       {{"N", 8}, {"UseDisableIgnoreBusySend", 8}, {"N", 14}},
       true,
       true,
       "Finishbutton",
       1,
       [](const TAppSettings &s) { EXPECT_FALSE(s.IgnoreBusy); }},
      {"nothing for receiving",
       only([](TAppSettings &s) { s.ECM = true; }),
       true,
       {{"N", 14}},
       false,
       false,
       "ProblemSolverButton",
       99,
       [](const TAppSettings &s) { EXPECT_TRUE(s.ECM); }},
      {"back in receive mode",
       only([](TAppSettings &s) { s.MaximumBPSReceive = 14400; }),
       true,
       {{"N", 10}, {"N", 14}, {"B", 10}, {"B", 0}},
       false,
       true,
       "",
       0,
       nullptr},
      {"receiving: choices of the send pages are ignored",
       only([](TAppSettings &s) {
         s.FaxClass = s.FaxClassReceive = 2;
         s.MaximumBPS = s.MaximumBPSReceive = 14400;
         s.InitStringReceive = "";
         s.ECMReceive = true;
       }),
       true,
       {{"UseFaxClass1Send", 0},
        {"N", 9},
        {"UseFaxClass1Rec", 9},
        {"N", 10},
        {"Use9600TransferRec", 10},
        {"N", 12},
        {"UseInit6Rec", 12},
        {"N", 13},
        {"UseDisableECMRec", 13},
        {"N", 14}},
       true,
       true,
       "Finishbutton",
       1,
       [](const TAppSettings &s) {
         // UseFaxClass1Send was clicked at page 0 in receive mode, yet FaxClass keeps 2 and
         // MaximumBPS keeps 14400: in receive mode Finish saves only the receive pages' choices.
         EXPECT_EQ(s.FaxClass, 2);
         EXPECT_EQ(s.FaxClassReceive, 1);
         EXPECT_EQ(s.MaximumBPS, 14400);
         EXPECT_EQ(s.MaximumBPSReceive, 9600);
         EXPECT_EQ(s.InitStringReceive, "AT&H3&I2&R2S7=90S36=8S33=34");
         EXPECT_FALSE(s.ECMReceive);
       }},
  };
  // The settings after SetUp's LoadSettings, restored before each case so no case sees another's
  // changes or what its Finish saved.
  const TAppSettings defaults = AppSettings;
  for (const AnalysisCase &c : cases) {
    SCOPED_TRACE(c.what);
    AppSettings = defaults;
    c.settings(AppSettings);
    // A new form per case, so its analysis runs on the settings this case has just made.
    TQuickSuggest form;
    form.show();
    // On a fresh form Back and Finish start disabled, whatever the settings.
    EXPECT_FALSE(form.BackButton->isEnabled());
    EXPECT_FALSE(form.Finishbutton->isEnabled());
    if (c.receive)
      form.UseRec->click();
    for (const Step &step : c.steps) {
      std::string action = step.action;
      if (action == "N")
        form.Nextbutton->click();
      else if (action == "B")
        form.BackButton->click();
      else
        form.findChild<QAbstractButton *>(step.action)->click();
      EXPECT_EQ(form.Page(), step.page) << action;
      // Back is checked only after navigation, where it must be off exactly on page 0.
      if (action == "N" || action == "B") {
        EXPECT_EQ(form.BackButton->isEnabled(), step.page != 0);
      }
    }
    // After the walk, Next is off only on the concluding page 14.
    EXPECT_EQ(form.Nextbutton->isEnabled(), form.Page() != 14);
    EXPECT_EQ(form.Finishbutton->isEnabled(), c.finishEnabled);
    if (form.Page() == 14) {
      // The page asks for Finish only when Finish saves something.
      EXPECT_EQ(form.Conclusion->text().contains("click the Finish button"),
                form.Finishbutton->isEnabled());
      // "nothing for receiving" goes straight from 0 to 14 because no receive page applies, and
      // there the page shows NoProblems with the Problem Solver button in place of the conclusion.
      EXPECT_EQ(form.Conclusion->isVisible(), c.conclusion);
      EXPECT_EQ(form.NoProblems->isVisible(), !c.conclusion);
      EXPECT_EQ(form.ProblemSolverButton->isVisible(), !c.conclusion);
    }
    // press is "" for cases that only look, so its first character decides whether a button is
    // pressed.
    if (*c.press) {
      form.findChild<QPushButton *>(c.press)->click();
      EXPECT_EQ(form.result(), c.result);
    }
    if (c.check)
      c.check(AppSettings);
  }
}

// Each change alone turns on exactly one analysis page, starting from settings for which no page
// applies.
TEST_F(QuickTest, AnalysisPagesFollowTheSettings) {
  const TAppSettings defaults = AppSettings;
  const struct {
    std::function<void(TAppSettings &)> change;
    int page;
  } cases[] = {
      {[](TAppSettings &s) { s.ToneOrPulse = 1; }, 1},
      {[](TAppSettings &s) { s.FaxClass = 0; }, 2},
      {[](TAppSettings &s) { s.MaximumBPS = 9601; }, 3},
      {[](TAppSettings &s) { s.ECM = true; }, 6},
      {[](TAppSettings &s) { s.BlindDial = true; }, 7},
      {[](TAppSettings &s) { s.FaxClassReceive = 3; }, 9},
      {[](TAppSettings &s) { s.ECMReceive = true; }, 13},
  };
  // ATZ and "&F" in both init strings give the analysis nothing to suggest, as the next two checks
  // confirm; each case then changes one field of a copy.
  TAppSettings quiet = defaults;
  quiet.ResetString = "ATZ";
  quiet.InitString = quiet.InitStringReceive = "&F";
  TQuickSuggestAnalysis none = AnalyseQuickSettings(quiet);
  EXPECT_FALSE(none.AnySendSuggestion);
  EXPECT_FALSE(none.AnyReceiveSuggestion);
  for (const auto &c : cases) {
    TAppSettings s = quiet;
    c.change(s);
    TQuickSuggestAnalysis a = AnalyseQuickSettings(s);
    // Pages 1 to 13 are the suggestion pages; 0 and 14 are the opening and concluding pages and
    // are not checked here.
    for (int page = 1; page <= 13; ++page)
      EXPECT_EQ(a.PageApplies[page], page == c.page) << c.page << " " << page;
    // Pages 1 to 8 count as send suggestions and 9 to 13 as receive ones; e.g. ECMReceive turns on
    // page 13 and so only AnyReceiveSuggestion.
    EXPECT_EQ(a.AnySendSuggestion, c.page <= 8) << c.page;
    EXPECT_EQ(a.AnyReceiveSuggestion, c.page >= 9) << c.page;
  }
  // The reset string is one setting: both modes offer it.
  TQuickSuggestAnalysis reset = AnalyseQuickSettings(defaults);
  EXPECT_TRUE(reset.PageApplies[4]);
  EXPECT_TRUE(reset.PageApplies[11]);
}

// Both modes' pages come from shared builders: each page stands at the index
// the analysis names, with its choices in order (the receive page lists the
// init strings from the last to the first) and the "no change" one checked.
TEST_F(QuickTest, AnalysisPagesAndTheirChoices) {
  const struct {
    int page;
    const char *title;
    std::vector<std::string> choices;
    const char *checked; // "" for none
  } cases[] = {
      {1, "Send Pulse Dial", {"UseTONE"}, ""},
      {2, "Send Fax Class", {"UseFaxClass1Send"}, ""},
      {3, "Send BPS", {"Use9600TransferSend"}, ""},
      {4, "Reset Strings", {"UseATZ", "UseATANDF", "RadioButton1"}, "RadioButton1"},
      {5,
       "Send Init String",
       {"UseInit1Send", "UseInit2Send", "UseInit3Send", "UseInit4Send", "UseInit5Send",
        "UseInit6Send", "UseNoInitSend"},
       "UseNoInitSend"},
      {6, "Send ECM", {"UseDisableECMSend"}, ""},
      {7, "Send Blind Dial", {"UseDisableBlindSend"}, ""},
      {8, "Send Ignore Busy", {"UseDisableIgnoreBusySend"}, ""},
      {9, "Rec Fax Class", {"UseFaxClass1Rec"}, ""},
      {10, "Rec BPS", {"Use9600TransferRec"}, ""},
      {11, "Rec Modem Reset", {"UseATZRec", "UseATANDFRec", "RadioButton4"}, "RadioButton4"},
      {12,
       "Rec Init String",
       {"UseInit6Rec", "UseInit5Rec", "UseInit4Rec", "UseInit3Rec", "UseInit2Rec", "UseInit1Rec",
        "UseNoInitRec"},
       "UseNoInitRec"},
      {13, "Rec ECM", {"UseDisableECMRec"}, ""},
  };
  // The form is not shown: its pages and their buttons exist from construction on.
  TQuickSuggest form;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    // Each page widget's object name is the title given in the table.
    QWidget *page = form.Notebook1->widget(c.page);
    EXPECT_EQ(page->objectName().toStdString(), c.title);
    std::vector<std::string> choices;
    std::string checked;
    // Buttons are read in layout order, skipping layout items that are not buttons; if more than
    // one were checked, the last would be reported.
    for (int i = 0; i < page->layout()->count(); ++i)
      if (auto *b = qobject_cast<QAbstractButton *>(page->layout()->itemAt(i)->widget())) {
        choices.push_back(b->objectName().toStdString());
        if (b->isChecked())
          checked = choices.back();
      }
    EXPECT_EQ(choices, c.choices);
    EXPECT_EQ(checked, c.checked);
  }
  // A receive choice reads as its send twin.
  for (auto [send, rec] : {std::pair{"UseATANDF", "UseATANDFRec"},
                           {"RadioButton1", "RadioButton4"},
                           {"UseInit2Send", "UseInit2Rec"},
                           {"UseNoInitSend", "UseNoInitRec"}})
    EXPECT_EQ(form.findChild<QAbstractButton *>(send)->text(),
              form.findChild<QAbstractButton *>(rec)->text())
        << send;
}

// OK after the user's changes must end the first start, set the SM56 flag and write the port,
// name, fax number and tick to QV.INI.
TEST_F(QuickTest, QuickSetupOkSavesTheChoices) {
  FirstRun = true;
  AppSettings.ComPort = 0; // as the main window leaves it
  int shown = 0;
  // The hook gets the dialog RunQuickSetup runs, acts as the user would, and returns the dialog's
  // result, with 1 taken as OK here.
  platform::SetModalRunHook([&](QDialog &dialog) {
    ++shown;
    auto &form = static_cast<TQuickSetupForm &>(dialog);
    // With ComPort 0 in memory the port group opens on item 0, and the set-up form's own port has
    // an input size of 8192.
    EXPECT_EQ(form.ComPort->ItemIndex(), 0);
    EXPECT_EQ(form.QfxComPort1.InSize(), 8192);
    form.ComPort->SetItemIndex(2);
    form.Name->setText("Ann Example & Co");
    form.FaxNumber->setText("+44 20 7946 0000");
    form.chkSM56->click();
    EXPECT_TRUE(platform::GlobalUseMotorolaSM56Fix) << "at once";
    return 1;
  });
  EXPECT_TRUE(RunQuickSetup());
  EXPECT_EQ(shown, 1);
  // OK ends the first start, so the set-up is not offered again.
  EXPECT_FALSE(FirstRun);
  EXPECT_TRUE(platform::GlobalUseMotorolaSM56Fix);
  std::string ini = ReadFile(GetIniFileName());
  // Each line is searched for in the raw file text; the program version is written along with the
  // choices.
  for (const char *line : {"ComPort=2", "Name=Ann Example & Co", "Fax=+44 20 7946 0000",
                           "UseMotorolaSM56Fix=1", "Version=2.9w"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
  // Clearing and reloading shows that the port and the tick came back from the file, not from
  // memory.
  AppSettings = TAppSettings{};
  LoadSettings();
  EXPECT_EQ(AppSettings.ComPort, 2);
  EXPECT_TRUE(AppSettings.UseMotorolaSM56Fix);
}

TEST_F(QuickTest, QuickSetupCancelSavesNothing) {
  FirstRun = true;
  AppSettings.ComPort = 0;
  platform::SetModalRunHook([&](QDialog &dialog) {
    auto &form = static_cast<TQuickSetupForm &>(dialog);
    form.ComPort->SetItemIndex(3);
    form.Name->setText("Ann");
    form.chkSM56->click();
    // Returning 2 answers the dialog as cancelled after the changes were made, so none of them may
    // persist.
    return 2;
  });
  EXPECT_FALSE(RunQuickSetup());
  EXPECT_TRUE(FirstRun);
  // No QV.INI exists after SetUp, so its absence shows that Cancel wrote nothing.
  EXPECT_FALSE(fs::exists(GetIniFileName()));
  EXPECT_EQ(AppSettings.ComPort, 0) << "no port chosen still means COM1 in memory";
  EXPECT_EQ(AppSettings.UserName, "");
  EXPECT_FALSE(platform::GlobalUseMotorolaSM56Fix) << "the tick was never saved";
}

TEST_F(QuickTest, QuickSetupShowsTheSavedChoices) {
  // Written after SetUp loaded the defaults, so what the form shows must come from reading this
  // file when the set-up runs.
  std::ofstream(GetIniFileName()) << "[Modem]\nComPort=4\n[User]\nName=Bo\nFax=123\n"
                                     "[Other]\nUseMotorolaSM56Fix=1\n";
  platform::SetModalRunHook([&](QDialog &dialog) {
    auto &form = static_cast<TQuickSetupForm &>(dialog);
    // ComPort=4 shows as item 4: the stored number is used as the item index.
    EXPECT_EQ(form.ComPort->ItemIndex(), 4);
    EXPECT_EQ(form.Name->text(), "Bo");
    EXPECT_EQ(form.FaxNumber->text(), "123");
    EXPECT_TRUE(form.chkSM56->isChecked());
    return 1;
  });
  EXPECT_TRUE(RunQuickSetup());
  // OK also leaves the stored port in AppSettings.
  EXPECT_EQ(AppSettings.ComPort, 4);
}

// The main window: the first start without a port, and the analysis command.
TEST_F(QuickTest, MainWindowFirstStartAndAnalysis) {
  // Removing QV.INI and forgetting the settings gives the main window a start with no port ever
  // chosen, which must open the quick set-up by itself.
  fs::remove(GetIniFileName());
  qvtest::ForgetSettings();
  // Fake ticks are installed for the block's duration, so the window's timing does not depend on
  // real time.
  platform::TFakeTickSource ticks;
  platform::TScopedTickSource useTicks(ticks);
  int quickSetups = 0;
  int analysisResult = 0;
  // One hook serves every dialog the window opens, told apart by object name.
  platform::SetModalRunHook([&](QDialog &dialog) {
    if (dialog.objectName() == "TQuickSetupForm") {
      ++quickSetups;
      // Item 1 is chosen and OK returned, which the test later finds as ComPort=1 in the file.
      static_cast<TQuickSetupForm &>(dialog).ComPort->SetItemIndex(1);
      return 1;
    }
    if (dialog.objectName() == "TQuickSuggest") {
      auto &suggest = static_cast<TQuickSuggest &>(dialog);
      // ATZ is ticked in every run, so the file shows whether a run saved; only result 1 goes
      // through FinishbuttonClick.
      suggest.UseATZ->setChecked(true);
      if (analysisResult != 1)
        return analysisResult;
      suggest.FinishbuttonClick();
      return suggest.result();
    }
    return 2; // the index rebuild of a fresh start is not under test here
  });
  {
    TMainScreen screen;
    // The screen lives on the stack, so delete-on-close is turned off to keep closing from
    // deleting it.
    screen.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(FirstRun);
    screen.show();
    // FirstActivation clears once the window has handled its first activation, where the set-up
    // ran; the wait gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.FirstActivation; }, 5000));
    EXPECT_EQ(quickSetups, 1);
    EXPECT_FALSE(FirstRun);
    EXPECT_NE(ReadFile(GetIniFileName()).find("ComPort=1"), std::string::npos);
    // A later activation must not bring the set-up back.
    screen.FormActivate();
    EXPECT_EQ(quickSetups, 1) << "once";

    // Result 2 closes the analysis with nothing saved, and 99 opens the Problem Solver help topic,
    // the only help call recorded.
    analysisResult = 2;
    screen.QuickConfigurationAnalysis1->trigger();
    analysisResult = 99;
    screen.QuickConfigurationAnalysis1->trigger();
    EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{ProblemSolverHelpContext});
    EXPECT_EQ(AppSettings.ResetString, "");
    // Neither of those runs put the reset string into memory or the file.
    EXPECT_EQ(ReadFile(GetIniFileName()).find("String=ATZ"), std::string::npos);
    analysisResult = 1;
    screen.QuickConfigurationAnalysis1->trigger();
    EXPECT_NE(ReadFile(GetIniFileName()).find("String=ATZ"), std::string::npos) << "result 1 saves";
    screen.hide();
  }
}

} // namespace
