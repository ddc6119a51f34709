// The Preferences wizard offscreen: what it shows from QV.INI, what Finish
// writes back, its pages and buttons, and what it leaves alone on Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/app_utils.h"
#include "app/preferences.h"
#include "app/printer_choice.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/init_string_helper_form.h"
#include "app_ui/main_screen.h"
#include "app_ui/preferences_form.h"
#include "platform/folders.h"
#include "platform/global_flags.h"
#include "platform/ini_file.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "serial/port_resolver.h"
#include "tests/app/modem/scripted_modem.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

// Printer names for the fixed printer service; the second is the program's own fax printer, which
// is never stored as the receipt printer.
constexpr const char *kLaser = "Office Laser";
constexpr const char *kFaxPrinter = "QuorvaFAX Printer Driver";

// Every key the wizard edits, with a value that is not the default, as
// section, key, value; then the settings it never shows and a key of no one's.
const char *const kWizardKeys[][3] = {
    {"Modem", "ComPort", "3"},
    {"Other", "UseMotorolaSM56Fix", "1"},
    {"Dialing", "ToneOrPulse", "1"},
    {"Resetting", "String", "AT&F"},
    {"Resetting", "AfterString", "ATZ"},
    {"Modem", "FaxClass", "3"},
    {"Modem", "MaximumBPS", "4800"},
    {"Modem", "InitString", "&H3&I2&R2S7=90"},
    {"User", "Name", "Jo Bloggs"},
    {"User", "Fax", "+44 20 7946 0000"},
    {"User", "Company", "Bloggs & Co"},
    {"User", "Voice", "020 7946 0001"},
    {"Dialing", "ECM", "1"},
    {"Dialing", "DialPrefix", "9,"},
    {"Dialing", "DialSuffix", ",,123"},
    {"Dialing", "DialAttempts", "7"},
    {"Dialing", "RetryWait", "95"},
    {"Modem", "RenegotiateBetween", "1"},
    {"Dialing", "BlindDial", "1"},
    {"Dialing", "IgnoreBusy", "1"},
    {"Modem", "FaxClassReceive", "2"},
    {"Modem", "MaximumBPSReceive", "12000"},
    {"Modem", "InitStringReceive", "S0=0"},
    {"Receive", "AnswerOnRing", "5"},
    {"Receive", "AtStartup", "1"},
    {"Receive", "ECMReceive", "1"},
    {"Receive", "Wav", "/tmp/ring.wav"},
    {"Receive", "PrintOnReceipt", "1"},
    {"Receive", "PrintOnReceiptPrinter", "Office Laser"},
    {"Receive", "DisableReceivingFaxesNotification", "1"},
    {"Other", "ImposeWaitBeforePrinting", "1"},
    {"Other", "UseAlternateHeaderFont", "1"},
    {"Other", "GlobalUseAlternateNamingRec", "1"},
    {"Other", "GlobalLargerSendBuffer", "1"},
    {"Other", "GlobalLargerReceiveBuffer", "1"},
};
// Keys the wizard never shows, plus one in a section of its own; Finish must leave all of them as
// stored.
const char *const kOtherKeys[][3] = {
    {"User", "PrefixDisable", "1"},
    {"User", "SuffixDisable", "1"},
    {"Dialing", "Timeout", "45"},
    {"Hints", "On", "0"},
    {"Other", "LastUsedCoversheetTemplate", "qv0007.fct"},
    {"Printing", "MultiPage", "1"},
    {"Printing", "Header", "1"},
    {"Somebody", "Else", "kept"},
};

using qvtest::ReadFile;

// Reads the file anew each call, so it sees what was last written; "<missing>" tells an absent key
// from an empty one.
std::string IniValue(const char *section, const char *key) {
  return platform::TMemIniFile(GetIniFileName()).ReadString(section, key, "<missing>");
}

// Runs the Preferences wizard through the modal run hook: a test sets wizard_ to act on the wizard
// and, when needed, other_ for the dialogs the wizard opens, then calls RunPreferences.
class PreferencesTest : public testing::Test {
protected:
  void SetUp() override {
    // Each test starts with no QV.INI, so any file found later was written by WriteIni or by the
    // code under test.
    fs::remove(GetIniFileName());
    SetPrinterService(&printers_);
    // The previous hook is kept for TearDown, since the new one calls into this fixture and must
    // not outlive it.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) { return Answer(d); });
    FirstRun = false;
    platform::GlobalUseMotorolaSM56Fix = false;
  }
  // Restoring the globals here keeps a first-run or SM56 state set by one test out of the next.
  void TearDown() override {
    platform::SetModalRunHook(previousHook_);
    SetPrinterService(nullptr);
    FirstRun = false;
    platform::GlobalUseMotorolaSM56Fix = false;
  }

  // Writes QV.INI from (section, key, value) rows and loads it, as the main
  // window does at its creation.
  template <std::size_t N> void WriteIni(const char *const (&rows)[N][3]) {
    // The existing file is opened first, so a second call adds to the rows already written, as the
    // Finish test does with both tables.
    platform::TMemIniFile ini(GetIniFileName());
    for (const auto &row : rows)
      ini.WriteString(row[0], row[1], row[2]);
    // Nothing reaches the disk until UpdateFile.
    ini.UpdateFile();
  }
  void Load() {
    LoadSettings();
    // -1 marks a port never chosen; Load turns it into 0, the port the main window uses meanwhile,
    // so the wizard opens on item 0.
    if (AppSettings.ComPort == -1)
      AppSettings.ComPort = 0;
  }

  // The wizard is shown (so it activates as for the user), then wizard_ acts
  // on it and gives its result; any other dialog goes to other_.
  int Answer(QDialog &d) {
    // Only the wizard is shown and scripted here; qobject_cast gives null for every other dialog.
    if (auto *w = qobject_cast<TPreferences *>(&d)) {
      w->show();
      // Processing events lets the show and the activation take effect before the script reads the
      // controls.
      QApplication::processEvents();
      ++wizardRuns_;
      // With no script the wizard is answered as 2, a cancel, and left untouched.
      int result = 2;
      if (wizard_) {
        wizard_(*w);
        // Events run again so that a close started by the script has happened before the
        // visibility and result are read.
        QApplication::processEvents();
        // A wizard still visible was not closed by the script and gives 0; otherwise its own
        // result is passed on.
        result = w->isVisible() ? 0 : w->result();
      }
      w->hide();
      return result;
    }
    // Other dialogs go to other_ when set, else they are answered 2.
    return other_ ? other_(d) : 2;
  }

  // Finish confirmed with Yes.
  static void Finish(TPreferences &w) { w.Finishbutton->click(); }
  // Queues Yes as the answer to the next message box, the Save changes question that Finish asks.
  void ScriptFinish() { fakes_.messages.Script(platform::IDYES); }

  // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
  // signal is emitted by hand to make the wizard change pages as for a click.
  static void GoToPage(TPreferences &w, int page) {
    w.PageCombo->setCurrentIndex(page);
    emit w.PageCombo->activated(page);
  }

  qvtest::TFakeServices fakes_;
  // The service lists the two printers above, in that order.
  TFixedPrinterService printers_{{kLaser, kFaxPrinter}, 0};
  // Set per test or per loop pass; whatever it captures by reference must stay valid until
  // RunPreferences returns.
  std::function<void(TPreferences &)> wizard_;
  std::function<int(QDialog &)> other_;
  // Counts the wizard runs, scripted or not.
  int wizardRuns_ = 0;
  platform::TModalRunHook previousHook_;
};

TEST_F(PreferencesTest, FinishWritesBackEveryKeyAsItWasAndLeavesTheRestAlone) {
  WriteIni(kWizardKeys);
  WriteIni(kOtherKeys);
  Load();
  LoadPrintOptions();
  // The settings before the wizard: a Finish with nothing touched must leave AppSettings equal to
  // them.
  const TAppSettings before = AppSettings;
  wizard_ = [this](TPreferences &w) {
    // Stored values show as items: port 3 as item 3, ring 5 as item 4 (rings less one), receive
    // rate 12000 as its own text.
    EXPECT_EQ(w.ComPort->ItemIndex(), 3);
    EXPECT_EQ(w.TransferRateReceive->currentText(), "12000");
    EXPECT_EQ(w.AnswerOnRing->ItemIndex(), 4);
    EXPECT_EQ(w.PrintFaxOnReceiptPrinter->currentText(), kLaser);
    EXPECT_EQ(w.DialAttempts->text(), "7");
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  EXPECT_EQ(AppSettings, before);
  for (const auto &row : kWizardKeys)
    EXPECT_EQ(IniValue(row[0], row[1]), row[2]) << row[0] << "/" << row[1];
  for (const auto &row : kOtherKeys)
    EXPECT_EQ(IniValue(row[0], row[1]), row[2]) << row[0] << "/" << row[1];
  // Finish also writes the program version.
  EXPECT_EQ(IniValue("Version", "Version"), ProgramVersion);
  // Exactly one box, the Save changes question answered by ScriptFinish.
  ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text, "Save changes?");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "Save Preferences");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
}

// Each change is made on its own page in a separate run and must land in its key.
TEST_F(PreferencesTest, OneChangePerPageLandsInItsKey) {
  struct Change {
    int page;
    // Returns the control the change works on, to check that it sits on the page GoToPage opened.
    QWidget *(*control)(TPreferences &);
    std::function<void(TPreferences &)> act;
    const char *section, *key, *value;
  };
  // Items map to stored values as shown here: send rate item 5 saves 14400, ring button 7 saves 8,
  // and the port and class buttons save their index.
  const Change changes[] = {
      {ppModemAndPort, [](TPreferences &w) -> QWidget * { return w.ComPort; },
       [](TPreferences &w) { w.ComPort->Button(2)->click(); }, "Modem", "ComPort", "2"},
      {ppSending1, [](TPreferences &w) -> QWidget * { return w.TransferRate; },
       [](TPreferences &w) { w.TransferRate->setCurrentIndex(5); }, "Modem", "MaximumBPS", "14400"},
      {ppSending2, [](TPreferences &w) -> QWidget * { return w.FaxNumber; },
       [](TPreferences &w) { QTest::keyClicks(w.FaxNumber, "+1 555 0100"); }, "User", "Fax",
       "+1 555 0100"},
      {ppSending3, [](TPreferences &w) -> QWidget * { return w.DialAttempts; },
       [](TPreferences &w) { w.DialAttempts->setText("5"); }, "Dialing", "DialAttempts", "5"},
      {ppReceiving1, [](TPreferences &w) -> QWidget * { return w.FaxClassReceive; },
       [](TPreferences &w) { w.FaxClassReceive->Button(3)->click(); }, "Modem", "FaxClassReceive",
       "3"},
      {ppReceiving2, [](TPreferences &w) -> QWidget * { return w.AnswerOnRing; },
       [](TPreferences &w) { w.AnswerOnRing->Button(7)->click(); }, "Receive", "AnswerOnRing", "8"},
      {ppReceiving3,
       [](TPreferences &w) -> QWidget * { return w.DisableReceivingFaxesNotification; },
       [](TPreferences &w) { w.DisableReceivingFaxesNotification->click(); }, "Receive",
       "DisableReceivingFaxesNotification", "1"},
      {ppAdvanced, [](TPreferences &w) -> QWidget * { return w.UseLargerReceiveBuffer; },
       [](TPreferences &w) { w.UseLargerReceiveBuffer->click(); }, "Other",
       "GlobalLargerReceiveBuffer", "1"},
  };
  for (const Change &change : changes) {
    SCOPED_TRACE(change.key);
    // Each pass starts from a file holding only the port, so the checked key can hold only the
    // change or what Finish wrote.
    fs::remove(GetIniFileName());
    const char *const port[][3] = {{"Modem", "ComPort", "0"}};
    WriteIni(port);
    Load();
    const std::string untouched = IniValue("Modem", "FaxClass");
    wizard_ = [&](TPreferences &w) {
      GoToPage(w, change.page);
      EXPECT_EQ(w.Notebook1->currentIndex(), change.page);
      EXPECT_TRUE(w.Notebook1->currentWidget()->isAncestorOf(change.control(w)))
          << "the control is on its page";
      change.act(w);
      ScriptFinish();
      Finish(w);
    };
    EXPECT_TRUE(RunPreferences());
    EXPECT_EQ(IniValue(change.section, change.key), change.value);
    EXPECT_EQ(IniValue("Modem", "FaxClass"), "1") << "a key nobody changed gets its value";
  }
}

// On a first run the wizard shows the first-time note and enables Finish only on the last page;
// that opening clears FirstRun, so the second opening behaves normally.
TEST_F(PreferencesTest, FirstRunShowsTheNoteAndHoldsFinishBackUntilTheLastPage) {
  Load();
  FirstRun = true;
  auto walk = [](TPreferences &w, bool firstTime) {
    EXPECT_EQ(w.FirstTimeLabel->isVisibleTo(&w), firstTime);
    // The label shows the first page's title from the start, before any Next.
    EXPECT_EQ(w.PageLabel->text(), "Wizard Information");
    for (int page = 0; page < ppPageCount; ++page) {
      SCOPED_TRACE(page);
      EXPECT_EQ(w.Notebook1->currentIndex(), page);
      EXPECT_EQ(w.PageCombo->currentIndex(), page);
      EXPECT_EQ(w.PageLabel->text(), w.PageCombo->itemText(page));
      EXPECT_EQ(w.BackButton->isEnabled(), page > 0);
      EXPECT_EQ(w.Nextbutton->isEnabled(), page < ppAdvanced);
      // Outside a first run Finish is always on; on a first run it is on only on ppAdvanced.
      EXPECT_EQ(w.Finishbutton->isEnabled(), !firstTime || page == ppAdvanced);
      // On ppAdvanced Next is disabled and this click does nothing, so the loop ends there and the
      // Back below leads to ppReceiving3.
      w.Nextbutton->click();
    }
    // Back from the last page holds Finish back again on a first run.
    w.BackButton->click();
    EXPECT_EQ(w.Notebook1->currentIndex(), ppReceiving3);
    EXPECT_EQ(w.Finishbutton->isEnabled(), !firstTime);
  };
  wizard_ = [&](TPreferences &w) {
    walk(w, true);
    w.Cancelbutton->click();
  };
  EXPECT_FALSE(RunPreferences());
  EXPECT_FALSE(FirstRun) << "the first opening uses the flag up";
  wizard_ = [&](TPreferences &w) {
    walk(w, false);
    w.Cancelbutton->click();
  };
  EXPECT_FALSE(RunPreferences());
  // Both openings were scripted and both ended with Cancel.
  EXPECT_EQ(wizardRuns_, 2);
  EXPECT_TRUE(fakes_.messages.Boxes().empty()) << "Cancel asks nothing";
  EXPECT_FALSE(fs::exists(GetIniFileName())) << "nothing was saved";
}

// Jumps through the page list follow the same Finish rule as Next and Back, and Escape closes the
// wizard as Cancel does.
TEST_F(PreferencesTest, PageListJumpsAndEscapeCancels) {
  Load();
  FirstRun = true;
  wizard_ = [](TPreferences &w) {
    EXPECT_EQ(w.PageCombo->count(), ppPageCount);
    EXPECT_EQ(w.PageCombo->maxVisibleItems(), 10);
    // Jumping straight to the last page on a first run enables Finish; jumping back to Sending 2
    // disables it again.
    GoToPage(w, ppAdvanced);
    EXPECT_EQ(w.Notebook1->currentIndex(), ppAdvanced);
    EXPECT_EQ(w.PageLabel->text(), "Advanced");
    EXPECT_TRUE(w.Finishbutton->isEnabled());
    GoToPage(w, ppSending2);
    EXPECT_EQ(w.PageLabel->text(), "Sending Faxes - Part 2");
    EXPECT_FALSE(w.Finishbutton->isEnabled());
    // Escape ends the run unsaved, so RunPreferences returns false and no file appears.
    QTest::keyClick(&w, Qt::Key_Escape);
  };
  EXPECT_FALSE(RunPreferences());
  EXPECT_FALSE(fs::exists(GetIniFileName()));
}

// What the lists and groups show for stored values, and what Finish writes
// back for them untouched: rates by the map, rings less one, the receipt
// printer's row, and no item for a value that has none (which stays as stored).
TEST(PreferenceControlsTest, StoredValuesShowAndComeBackByTheirRules) {
  // The default printer row always comes first, then the service's printers in their order: row 0
  // is the default, 1 the laser, 2 the fax printer.
  const std::vector<std::string> rows = ReceiptPrinterRows({kLaser, kFaxPrinter});
  ASSERT_EQ(rows, (std::vector<std::string>{DefaultWindowsPrinter, kLaser, kFaxPrinter}));
  // For each stored value: the control index ControlsFromSettings gives (-1 for no item) and what
  // CopyControlsToSettings writes back with no change made.
  struct Case {
    const char *what;
    std::function<void(TAppSettings &)> store;
    std::function<int(const TPreferenceControls &)> shown;
    int expectShown;
    std::function<std::string(const TAppSettings &)> saved;
    std::string expectSaved;
  };
  auto rate = [](const TAppSettings &s) { return std::to_string(s.MaximumBPSReceive); };
  // E.g. 19200 has no receive item, so it shows item 3 (9600) and saves 9600, while ring 0, port 6
  // or -1, class 4 and dialing 2 show -1 and keep their stored number; a printer not in the rows,
  // or the fax printer, saves as DefaultWindowsPrinter.
  const Case cases[] = {
      {"rate 14400", [](TAppSettings &s) { s.MaximumBPSReceive = 14400; },
       [](const TPreferenceControls &c) { return c.TransferRateReceive; }, 5, rate, "14400"},
      {"rate 19200", [](TAppSettings &s) { s.MaximumBPSReceive = 19200; },
       [](const TPreferenceControls &c) { return c.TransferRateReceive; }, 3, rate, "9600"},
      {"ring 3", [](TAppSettings &s) { s.AnswerOnRing = 3; },
       [](const TPreferenceControls &c) { return c.AnswerOnRing; }, 2,
       [](const TAppSettings &s) { return std::to_string(s.AnswerOnRing); }, "3"},
      {"ring 0", [](TAppSettings &s) { s.AnswerOnRing = 0; },
       [](const TPreferenceControls &c) { return c.AnswerOnRing; }, -1,
       [](const TAppSettings &s) { return std::to_string(s.AnswerOnRing); }, "0"},
      {"port never chosen", [](TAppSettings &s) { s.ComPort = -1; },
       [](const TPreferenceControls &c) { return c.ComPort; }, -1,
       [](const TAppSettings &s) { return std::to_string(s.ComPort); }, "-1"},
      {"port 7", [](TAppSettings &s) { s.ComPort = 6; },
       [](const TPreferenceControls &c) { return c.ComPort; }, -1,
       [](const TAppSettings &s) { return std::to_string(s.ComPort); }, "6"},
      {"class 4", [](TAppSettings &s) { s.FaxClassReceive = 4; },
       [](const TPreferenceControls &c) { return c.FaxClassReceive; }, -1,
       [](const TAppSettings &s) { return std::to_string(s.FaxClassReceive); }, "4"},
      {"dialing 2", [](TAppSettings &s) { s.ToneOrPulse = 2; },
       [](const TPreferenceControls &c) { return c.ToneOrPulse; }, -1,
       [](const TAppSettings &s) { return std::to_string(s.ToneOrPulse); }, "2"},
      {"vanished printer", [](TAppSettings &s) { s.PrintOnReceiptPrinter = "Gone Printer"; },
       [](const TPreferenceControls &c) { return c.PrintFaxOnReceiptPrinter; }, 0,
       [](const TAppSettings &s) { return s.PrintOnReceiptPrinter; }, DefaultWindowsPrinter},
      {"laser", [](TAppSettings &s) { s.PrintOnReceiptPrinter = kLaser; },
       [](const TPreferenceControls &c) { return c.PrintFaxOnReceiptPrinter; }, 1,
       [](const TAppSettings &s) { return s.PrintOnReceiptPrinter; }, kLaser},
      {"own fax printer", [](TAppSettings &s) { s.PrintOnReceiptPrinter = kFaxPrinter; },
       [](const TPreferenceControls &c) { return c.PrintFaxOnReceiptPrinter; }, 2,
       [](const TAppSettings &s) { return s.PrintOnReceiptPrinter; }, DefaultWindowsPrinter},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both rates 9600 and ring 1, so every control but the case's own has an item to show.
    TAppSettings s;
    s.MaximumBPS = s.MaximumBPSReceive = 9600;
    s.AnswerOnRing = 1;
    c.store(s);
    const TPreferenceControls controls = ControlsFromSettings(s, rows);
    EXPECT_EQ(c.shown(controls), c.expectShown);
    // Copying the controls straight back is what Finish does for untouched controls.
    CopyControlsToSettings(controls, rows, s);
    EXPECT_EQ(c.saved(s), c.expectSaved);
  }
}

TEST(PreferenceControlsTest, WholeNumbersAreCheckedBeforeAnythingIsCopied) {
  // Surrounding spaces and a sign are accepted within the 32-bit int range; one past the top, an
  // empty text, trailing letters, a decimal point, a bare sign and hex are all rejected.
  const struct {
    const char *text;
    bool valid;
    int value;
  } numbers[] = {{"5", true, 5},
                 {" 12 ", true, 12},
                 {"-3", true, -3},
                 {"+7", true, 7},
                 {"2147483647", true, 2147483647},
                 {"-2147483648", true, -2147483647 - 1},
                 {"2147483648", false, 0},
                 {"", false, 0},
                 {"3x", false, 0},
                 {"1.5", false, 0},
                 {"-", false, 0},
                 {"0x10", false, 0}};
  for (const auto &n : numbers) {
    SCOPED_TRACE(n.text);
    if (n.valid) {
      EXPECT_EQ(StrToInt(n.text), n.value);
      continue;
    }
    // Each rejected text throws EConvertError naming the text in quotes.
    try {
      StrToInt(n.text);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError &e) {
      EXPECT_EQ(std::string(e.what()),
                "'" + std::string(n.text) + "' is not a valid integer value");
    }
  }
  const std::vector<std::string> rows = ReceiptPrinterRows({});
  TAppSettings s;
  s.UserName = "Before";
  // Name gets a valid change and RetryWait an invalid one; the throw must leave even Name
  // uncopied, so every number is checked before any field is copied.
  TPreferenceControls c = ControlsFromSettings(s, rows);
  c.Name = "After";
  c.RetryWait = "soon";
  const TAppSettings kept = s;
  EXPECT_THROW(CopyControlsToSettings(c, rows, s), EConvertError);
  EXPECT_EQ(s, kept) << "nothing is half copied";
}

// Through the window: the send rate 19200 shows as 9600, receive rate 14400 and ring 3 show as
// stored, and a vanished receipt printer shows the default row.
TEST_F(PreferencesTest, RatesRingsAndPrintersThroughTheWindow) {
  const char *const stored[][3] = {{"Modem", "ComPort", "1"},
                                   {"Modem", "MaximumBPS", "19200"},
                                   {"Modem", "MaximumBPSReceive", "14400"},
                                   {"Receive", "AnswerOnRing", "3"},
                                   {"Receive", "PrintOnReceiptPrinter", "Gone Printer"}};
  WriteIni(stored);
  Load();
  wizard_ = [this](TPreferences &w) {
    EXPECT_EQ(w.TransferRate->currentText(), "9600");
    EXPECT_EQ(w.TransferRateReceive->currentText(), "14400");
    ASSERT_EQ(w.AnswerOnRing->ItemIndex(), 2);
    // Ring 3 is button 2, whose text is the ring count.
    EXPECT_EQ(w.AnswerOnRing->Button(2)->text(), "3");
    QStringList rows;
    for (int i = 0; i < w.PrintFaxOnReceiptPrinter->count(); ++i)
      rows << w.PrintFaxOnReceiptPrinter->itemText(i);
    EXPECT_EQ(rows, (QStringList{"Default System Printer", kLaser, kFaxPrinter}))
        << "the stored \"Default Windows Printer\" reads as what it is";
    // Gone Printer is not in the list, so row 0 is selected.
    EXPECT_EQ(w.PrintFaxOnReceiptPrinter->currentIndex(), 0);
    // Row 2 is the program's fax printer; Finish stores DefaultWindowsPrinter for it.
    w.PrintFaxOnReceiptPrinter->setCurrentIndex(2);
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  // The send rate shown as 9600 is saved as 9600.
  EXPECT_EQ(IniValue("Modem", "MaximumBPS"), "9600");
  EXPECT_EQ(IniValue("Modem", "MaximumBPSReceive"), "14400");
  EXPECT_EQ(IniValue("Receive", "AnswerOnRing"), "3");
  EXPECT_EQ(IniValue("Receive", "PrintOnReceiptPrinter"), DefaultWindowsPrinter)
      << "the program's own fax printer is never the receipt printer";
}

// The SM56 box changes the global flag at once; Cancel or Escape must put the flag and AppSettings
// back and leave the file the same byte for byte.
TEST_F(PreferencesTest, CancelAfterTickingSm56PutsTheFixBack) {
  const char *const stored[][3] = {{"Modem", "ComPort", "1"}, {"Other", "UseMotorolaSM56Fix", "0"}};
  WriteIni(stored);
  Load();
  const std::string file = ReadFile(GetIniFileName());
  // Both ways of cancelling are tried against the same file.
  for (bool escape : {false, true}) {
    wizard_ = [escape](TPreferences &w) {
      GoToPage(w, ppModemAndPort);
      w.chkSM56->click();
      EXPECT_TRUE(platform::GlobalUseMotorolaSM56Fix) << "the modem dialogs use it at once";
      if (escape)
        QTest::keyClick(&w, Qt::Key_Escape);
      else
        w.Cancelbutton->click();
    };
    EXPECT_FALSE(RunPreferences());
    EXPECT_FALSE(platform::GlobalUseMotorolaSM56Fix);
    EXPECT_FALSE(AppSettings.UseMotorolaSM56Fix);
    EXPECT_EQ(ReadFile(GetIniFileName()), file);
  }
  // A Finish that is not confirmed saves nothing either.
  wizard_ = [this](TPreferences &w) {
    w.chkSM56->click();
    // No answers the Save changes question, so the wizard stays open and is then cancelled.
    fakes_.messages.Script(platform::IDNO);
    Finish(w);
    EXPECT_TRUE(w.isVisible()) << "No keeps the wizard open";
    w.Cancelbutton->click();
  };
  EXPECT_FALSE(RunPreferences());
  EXPECT_FALSE(platform::GlobalUseMotorolaSM56Fix);
  // Finish saves it, and the flag follows.
  wizard_ = [this](TPreferences &w) {
    w.chkSM56->click();
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  EXPECT_TRUE(platform::GlobalUseMotorolaSM56Fix);
  EXPECT_TRUE(AppSettings.UseMotorolaSM56Fix);
  EXPECT_EQ(IniValue("Other", "UseMotorolaSM56Fix"), "1");
}

TEST_F(PreferencesTest, ANumberThatIsNotOneKeepsTheWizardOpenAndSavesNothing) {
  const char *const stored[][3] = {{"Modem", "ComPort", "1"}, {"User", "Name", "Before"}};
  WriteIni(stored);
  Load();
  const std::string file = ReadFile(GetIniFileName());
  wizard_ = [&](TPreferences &w) {
    // Name is changed first, so the checks show that a bad number stops all saving, not just its
    // own key.
    w.Name->setText("After");
    w.DialAttempts->setText("3x");
    // Finish is pressed from the last page; the wizard then goes back to ppSending3, where
    // DialAttempts is.
    GoToPage(w, ppAdvanced);
    ScriptFinish();
    Finish(w);
    EXPECT_TRUE(w.isVisible()) << "the wizard stays open";
    EXPECT_EQ(w.Notebook1->currentIndex(), ppSending3) << "where the number is typed";
    // Each failed Finish gives two boxes: the Save changes question, then the error.
    ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
    EXPECT_EQ(fakes_.messages.Boxes()[1].Text, "'3x' is not a valid integer value");
    EXPECT_EQ(fakes_.messages.Boxes()[1].Flags, platform::MB_OK | platform::MB_ICONSTOP);
    EXPECT_EQ(ReadFile(GetIniFileName()), file);
    EXPECT_EQ(AppSettings.UserName, "Before");
    // An empty retry wait is no number either.
    w.DialAttempts->setText("4");
    w.RetryWait->clear();
    ScriptFinish();
    Finish(w);
    // The second Finish adds two more, so its error is box 3.
    ASSERT_EQ(fakes_.messages.Boxes().size(), 4u);
    EXPECT_EQ(fakes_.messages.Boxes()[3].Text, "'' is not a valid integer value");
    // With both numbers valid the third Finish saves and closes, and RunPreferences returns true.
    w.RetryWait->setText("30");
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  EXPECT_EQ(IniValue("Dialing", "DialAttempts"), "4");
  EXPECT_EQ(IniValue("Dialing", "RetryWait"), "30");
  EXPECT_EQ(IniValue("User", "Name"), "After");
}

// The box names the settings file and the system's reason it could not be written.
TEST_F(PreferencesTest, ASettingsFileThatCannotBeWrittenIsReportedNotSaved) {
  Load();
  struct Case {
    const char *what;
    std::function<void()> before, after;
    std::string reason;
  };
  // Declared outside the table so the limit made in before is still held while RunPreferences
  // writes, until after resets it.
  std::unique_ptr<qvtest::TFileSizeLimitScope> full;
  // A directory at the file's path, then a file size limit of 10, each make the write fail, and
  // the system's reason is shown.
  const Case cases[] = {
      {"a folder in the way", [] { fs::create_directory(GetIniFileName()); },
       [] { fs::remove(GetIniFileName()); }, "Is a directory"},
      {"a full disk", [&] { full = std::make_unique<qvtest::TFileSizeLimitScope>(10); },
       [&] { full.reset(); }, "File too large"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so Boxes() holds only this run's question and error.
    fakes_.messages.Records.clear();
    wizard_ = [this](TPreferences &w) {
      w.Name->setText("Unsaved");
      ScriptFinish();
      Finish(w);
    };
    // before and after wrap only the run, so the directory or the limit is gone before the next
    // case.
    c.before();
    const bool saved = RunPreferences();
    c.after();
    // A failed write makes RunPreferences return false.
    EXPECT_FALSE(saved);
    ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
    EXPECT_EQ(fakes_.messages.Boxes()[1].Text,
              "Unable to write to " + GetIniFileName() + ": " + c.reason);
    EXPECT_EQ(fakes_.messages.Boxes()[1].Flags, platform::MB_OK | platform::MB_ICONSTOP);
  }
}

// Help is pressed on each page in turn: page 0 and the last page give 1022, then 3501 once, 3502
// three times and 3503 three times, and the Problem Solver button adds 10000.
TEST_F(PreferencesTest, HelpTopicByPageAndTechnicalHelp) {
  Load();
  wizard_ = [](TPreferences &w) {
    for (int page = 0; page < ppPageCount; ++page) {
      GoToPage(w, page);
      w.Helpbutton->click();
    }
    w.ProblemSolverButton->click();
    w.Cancelbutton->click();
  };
  // The result is not checked; only the help calls are.
  RunPreferences();
  EXPECT_EQ(fakes_.help.Contexts,
            (std::vector<int>{1022, 3501, 3502, 3502, 3502, 3503, 3503, 3503, 1022, 10000}));
}

TEST_F(PreferencesTest, WavFileChosenPlayedAndCleared) {
  const std::string appDir = platform::GetAppDir();
  const std::string wav = appDir + "ring.WAV", text = appDir + "notes.txt";
  // Only the files' presence matters: the sound service is a fake that records the paths it is
  // asked to play.
  std::ofstream(wav) << "RIFF";
  std::ofstream(text) << "text";
  Load();
  std::vector<std::string> picks;
  std::vector<QString> startedIn, preselected;
  // Answers each file dialog with the next entry of picks: a path is selected and accepted, an
  // empty entry rejects.
  other_ = [&](QDialog &d) {
    auto *open = qobject_cast<QFileDialog *>(&d);
    if (!open)
      return 2;
    EXPECT_EQ(open->objectName(), "OpenDialog1");
    EXPECT_EQ(open->nameFilters(), QStringList{"WAVE files (*.wav *.WAV)"});
    // The trailing slash makes the folder comparable with GetAppDir().
    startedIn.push_back(open->directory().absolutePath() + "/");
    // The file preselected when the dialog opens.
    preselected.push_back(open->selectedFiles().value(0));
    std::string pick = picks.front();
    picks.erase(picks.begin());
    if (pick.empty())
      return int(QDialog::Rejected);
    open->selectFile(QString::fromStdString(pick));
    return int(QDialog::Accepted);
  };
  wizard_ = [&](TPreferences &w) {
    GoToPage(w, ppReceiving3);
    // The first pick is accepted, the text file is refused as not a .WAV, and the third dialog is
    // cancelled.
    picks = {wav, text, ""};
    w.SelectWavButton->click();
    EXPECT_EQ(w.WaveFileEdit->text().toStdString(), wav);
    w.SelectWavButton->click();
    EXPECT_EQ(w.WaveFileEdit->text().toStdString(), wav) << "not a .WAV file: unchanged";
    w.SelectWavButton->click();
    EXPECT_EQ(w.WaveFileEdit->text().toStdString(), wav) << "cancelled: unchanged";
    // Plays the chosen file; the next play, with a missing file, must record nothing.
    w.PlayWAVbutton->click();
    w.WaveFileEdit->setText(QString::fromStdString(appDir + "missing.wav"));
    w.PlayWAVbutton->click();
    w.WaveFileEdit->setText(QString::fromStdString(wav));
    // No WAV clears the field, so Finish saves an empty Wav.
    w.NoWAVButton->click();
    EXPECT_TRUE(w.WaveFileEdit->text().isEmpty());
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  ASSERT_EQ(startedIn.size(), 3u);
  EXPECT_EQ(startedIn[0].toStdString(), appDir) << "the program folder";
  // The second dialog preselects the file the first one chose.
  EXPECT_EQ(preselected[1].toStdString(), wav) << "the file already chosen";
  EXPECT_EQ(fakes_.sound.Paths, std::vector<std::string>{wav}) << "a missing file is never played";
  EXPECT_EQ(IniValue("Receive", "Wav"), "");
}

TEST_F(PreferencesTest, SameAsSendCopiesTheClassAndTheInitString) {
  const char *const stored[][3] = {{"Modem", "ComPort", "1"},
                                   {"Modem", "FaxClass", "3"},
                                   {"Modem", "FaxClassReceive", "1"},
                                   {"Modem", "InitString", "S7=120"},
                                   {"Modem", "InitStringReceive", ""}};
  WriteIni(stored);
  Load();
  wizard_ = [this](TPreferences &w) {
    GoToPage(w, ppReceiving1);
    // The receive group takes the send class (3) and the receive field the send init string, and
    // Finish saves both.
    w.RecClassSameAsSendButton->click();
    w.RecInitSameAsSendButton->click();
    EXPECT_EQ(w.FaxClassReceive->ItemIndex(), 3);
    EXPECT_EQ(w.ModemInitReceive->text(), "S7=120");
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  EXPECT_EQ(IniValue("Modem", "FaxClassReceive"), "3");
  EXPECT_EQ(IniValue("Modem", "InitStringReceive"), "S7=120");
}

// Every page's texts and controls fit the wizard's fixed size.
TEST_F(PreferencesTest, EveryPageFitsTheWizard) {
  // FirstRun makes the first-time note visible while the sizes are measured.
  Load();
  FirstRun = true;
  wizard_ = [](TPreferences &w) {
    // A fixed size with no close button, so every page must fit the 572 by 423 window as it is.
    EXPECT_EQ(w.size(), QSize(572, 423));
    EXPECT_EQ(w.windowTitle(), "Preferences Wizard");
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    const QSize room = w.Notebook1->size();
    for (int page = 0; page < ppPageCount; ++page) {
      QWidget *p = w.Notebook1->widget(page);
      // Height for width counts labels that wrap at the notebook's width.
      const int need = p->layout()->totalHeightForWidth(room.width());
      EXPECT_LE(need, room.height()) << p->objectName().toStdString();
      EXPECT_LE(p->layout()->totalMinimumSize().width(), room.width())
          << p->objectName().toStdString();
      // QV_FORM_SHOTS=<folder> saves each page as the user sees it.
      if (const char *dir = std::getenv("QV_FORM_SHOTS"); dir && *dir) {
        GoToPage(w, page);
        QApplication::processEvents();
        w.grab().save(QString("%1/preferences-page%2.png").arg(dir).arg(page));
      }
    }
    w.Cancelbutton->click();
  };
  RunPreferences();
}

// The main window's Preferences button and menu item open the wizard; on a
// fresh QV.INI it is the first run, and Finish saves the port the window uses.
TEST_F(PreferencesTest, MainWindowPreferencesOpensTheWizardOnce) {
  // SetTickSource returns the previous source, restored after the block in which the screen is
  // destroyed.
  platform::TFakeTickSource ticks;
  platform::TTickSource *previousTicks = platform::SetTickSource(&ticks);
  {
    // With no QV.INI (SetUp removed it) the screen starts as a first run.
    TMainScreen screen;
    ASSERT_TRUE(FirstRun) << "no port was ever chosen";
    std::vector<bool> firstTime;
    // The first opening is cancelled and the second finished; each records whether the first-time
    // note was showing.
    wizard_ = [&](TPreferences &w) {
      firstTime.push_back(w.FirstTimeLabel->isVisibleTo(&w));
      EXPECT_EQ(w.ComPort->ItemIndex(), 0) << "the port the window uses meanwhile";
      if (firstTime.size() == 1) {
        w.Cancelbutton->click();
        return;
      }
      ScriptFinish();
      Finish(w);
    };
    // BitBtn1 and mnuPreferences each open the wizard once.
    screen.BitBtn1->click();
    screen.mnuPreferences->trigger();
    EXPECT_EQ(firstTime, (std::vector<bool>{true, false}));
    EXPECT_FALSE(FirstRun);
    // Finish stores port item 0.
    EXPECT_EQ(IniValue("Modem", "ComPort"), "0");
  }
  platform::SetTickSource(previousTicks);
}

// The reply the scripted modem gives to each command.
const std::string kOk = "\r\nOK\r\n";

// Shows a modem dialog as the wizard does and waits until its run is over.
template <class Form> int ShowUntilDone(Form &form) {
  // The form's OK button appears when its run is over; the wait lasts up to 30 seconds, and 1 is
  // returned as if OK were pressed.
  form.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.OkButton->isHidden(); }, 30000));
  form.hide();
  return 1;
}

// The wizard's own port, armed for a scripted modem on port n: the modem ends
// the settle waits of each open in fake time.
void ArmForModem(serial::TQfxComPort &port, qvtest::ScriptedModem &modem, int n, int settleWaits) {
  port.SetPromptForPort(false);
  // The hooks capture the modem by reference, so it must outlive the port's use; opening or
  // closing any other port number leaves the modem alone.
  port.PortOpenHook = [&modem, n, settleWaits](serial::TQfxCustomComPort &p) {
    if (p.ComNumber() == n)
      modem.Arm(settleWaits);
  };
  port.PortCloseHook = [&modem, n](serial::TQfxCustomComPort &p) {
    if (p.ComNumber() == n)
      modem.Release();
  };
}

TEST_F(PreferencesTest, FindModemOffersThePortWhereTheModemAnswered) {
  qvtest::CallerClock clock;
  platform::TScopedTickSource useClock(clock);
  std::vector<std::string> links;
  // Every port but COM4 is a link to a device that does not exist, so only the pseudo-terminal on
  // 4 can answer; the links are removed at the end.
  for (int n : {1, 2, 3, 5, 6}) {
    links.push_back(serial::PortFolder() + "COM" + std::to_string(n));
    fs::remove(links.back());
    fs::create_symlink(qvtest::ScratchDir() + "no-such-device", links.back());
  }
  serial::PtyPort pty(4);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  // One OK reply, for the probe on port 4.
  qvtest::ScriptedModem modem(pty, clock, {kOk}, false, false);
  const char *const stored[][3] = {{"Modem", "ComPort", "0"}};
  WriteIni(stored);
  Load();
  serial::TQfxCustomComPort *lent = nullptr;
  other_ = [&](QDialog &d) {
    auto *find = qobject_cast<TFindModemForm *>(&d);
    if (!find)
      return 2;
    // Records which port the find form was given.
    lent = find->Port;
    return ShowUntilDone(*find);
  };
  wizard_ = [&](TPreferences &w) {
    // One settle wait per open of port 4.
    ArmForModem(w.QfxComPort1, modem, 4, 1);
    GoToPage(w, ppModemAndPort);
    // Yes answers the offer to set the port to Com 4.
    fakes_.messages.Script(platform::IDYES);
    w.FindModemButton->click();
    EXPECT_EQ(lent, &w.QfxComPort1) << "the wizard lends its own port";
    // Com 4 is item 3, and the port is closed again after the search.
    EXPECT_EQ(w.ComPort->ItemIndex(), 3);
    EXPECT_FALSE(w.QfxComPort1.Open());
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text, "Set Com Port to Com 4");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "Com Port");
  EXPECT_EQ(IniValue("Modem", "ComPort"), "3");
  for (const auto &link : links)
    fs::remove(link);
}

// Each Check Fax Class button offers the recommended class for its own page's
// group only, and asks nothing when that group already shows it.
TEST_F(PreferencesTest, ClassCheckSetsOnlyItsOwnPagesGroup) {
  qvtest::CallerClock clock;
  platform::TScopedTickSource useClock(clock);
  serial::PtyPort pty(2);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  // AT, then the reset, for each of three checks.
  qvtest::ScriptedModem modem(pty, clock, {kOk, kOk, kOk, kOk, kOk, kOk}, false, false);
  // Send class 0 and receive class 2, so each group starts on an item other than the recommended
  // one.
  const char *const stored[][3] = {
      {"Modem", "ComPort", "1"}, {"Modem", "FaxClass", "0"}, {"Modem", "FaxClassReceive", "2"}};
  WriteIni(stored);
  Load();
  std::vector<int> checkedPorts;
  other_ = [&](QDialog &d) {
    auto *check = qobject_cast<TCheckFaxClassForm *>(&d);
    if (!check)
      return 2;
    checkedPorts.push_back(check->ComNumber);
    return ShowUntilDone(*check);
  };
  wizard_ = [&](TPreferences &w) {
    {
      // With its port closed, the wizard's query has no answer.
      TCheckFaxClassForm unbound;
      unbound.Fax = w.QueryFaxClasses;
      unbound.ComNumber = 2;
      EXPECT_EQ(unbound.DetermineFaxClassSupport(),
                "Unable to determine Fax Class support from modem on Com 2");
    }
    w.QueryFaxClasses = [] { return std::uint8_t{0x14}; }; // Class 1 and 2.0
    ArmForModem(w.QfxComPort1, modem, 2, 2);
    GoToPage(w, ppSending1);
    fakes_.messages.Script(platform::IDYES);
    w.CheckFaxClassButton->click();
    // Yes sets only the send group, to item 1.
    EXPECT_EQ(w.FaxClass->ItemIndex(), 1);
    EXPECT_EQ(w.FaxClassReceive->ItemIndex(), 2) << "the receive class is not touched";
    // The send group now shows the recommended class, so this check asks nothing.
    w.CheckFaxClassButton->click();
    GoToPage(w, ppReceiving1);
    // No declines the receive offer, so the receive group keeps item 2.
    fakes_.messages.Script(platform::IDNO);
    w.CheckRecFaxClassbutton->click();
    EXPECT_EQ(w.FaxClassReceive->ItemIndex(), 2);
    EXPECT_EQ(w.FaxClass->ItemIndex(), 1);
    EXPECT_FALSE(w.QfxComPort1.Open());
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  // Stored port 1 is item 1, i.e. Com 2, for all three checks.
  EXPECT_EQ(checkedPorts, (std::vector<int>{2, 2, 2}));
  std::vector<std::string> questions;
  for (const auto &b : fakes_.messages.Boxes())
    questions.push_back(b.Caption + "|" + b.Text);
  // Two Fax Class questions, from the first send check and the receive check, then the save
  // question.
  EXPECT_EQ(questions, (std::vector<std::string>{"Fax Class|Set fax class as Class 1 ?",
                                                 "Fax Class|Set fax class as Class 1 ?",
                                                 "Save Preferences|Save changes?"}));
  EXPECT_EQ(IniValue("Modem", "FaxClass"), "1");
  EXPECT_EQ(IniValue("Modem", "FaxClassReceive"), "2");
}

// The class check asks the modem through the wizard's own send fax component.
TEST_F(PreferencesTest, ClassCheckAsksTheModemThroughTheWizardsFaxComponent) {
  qvtest::CallerClock clock;
  platform::TScopedTickSource useClock(clock);
  serial::PtyPort pty(2);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  // AT, the reset, then the class query.
  qvtest::ScriptedModem modem(pty, clock, {kOk, kOk, "\r\n0,1,2,2.0\r\n\r\nOK\r\n"}, false, false);
  const char *const stored[][3] = {{"Modem", "ComPort", "1"}, {"Modem", "FaxClass", "0"}};
  WriteIni(stored);
  Load();
  std::vector<std::string> labels;
  other_ = [&](QDialog &d) {
    auto *check = qobject_cast<TCheckFaxClassForm *>(&d);
    if (!check)
      return 2;
    int result = ShowUntilDone(*check);
    for (QLabel *l : {check->Label1, check->Label2, check->Label3})
      labels.push_back(l->text().toStdString());
    return result;
  };
  wizard_ = [&](TPreferences &w) {
    // Before any check, the wizard's fax component uses the wizard's port, an unknown class and
    // these settings.
    EXPECT_EQ(w.QfxSendFax1.ComPort(), &w.QfxComPort1);
    EXPECT_EQ(w.QfxSendFax1.FaxClass(), faxengine::fcUnknown);
    EXPECT_EQ(w.QfxSendFax1.FaxFileExt(), "QFF");
    EXPECT_FALSE(w.QfxSendFax1.EnhTextEnabled());
    EXPECT_FALSE(w.QfxComPort1.AutoOpen()) << "the wizard's own port settings stand";
    EXPECT_EQ(w.QfxComPort1.BufferFull(), 7372);
    ArmForModem(w.QfxComPort1, modem, 2, 2);
    GoToPage(w, ppSending1);
    fakes_.messages.Script(platform::IDYES);
    w.CheckFaxClassButton->click();
    EXPECT_EQ(w.FaxClass->ItemIndex(), 1);
    EXPECT_FALSE(w.QfxComPort1.Open());
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  // One label per class, with Class 1 marked as recommended.
  EXPECT_EQ(labels, (std::vector<std::string>{"Class 1   : Supported (recommended)",
                                              "Class 2   : Supported", "Class 2.0 : Supported"}));
  // The class query was sent to the modem.
  EXPECT_NE(modem.Received().find("AT+FCLASS=?\r"), std::string::npos);
  ASSERT_FALSE(fakes_.messages.Boxes().empty());
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text, "Set fax class as Class 1 ?");
  EXPECT_EQ(IniValue("Modem", "FaxClass"), "1");
}

TEST_F(PreferencesTest, InitStringHelpersWithAndWithoutTheWaitOption) {
  const char *const stored[][3] = {{"Modem", "ComPort", "1"},
                                   {"Modem", "InitString", "S36=8"},
                                   {"Modem", "InitStringReceive", "S0=0"}};
  WriteIni(stored);
  Load();
  struct Seen {
    bool waitShown;
    int modemType;
  };
  std::vector<Seen> seen;
  // One answer per helper opening, taken in order: tick CheckAT7 and OK, pick modem type 0 and OK,
  // Cancel (2), then -99.
  std::vector<std::function<int(TModemInitStringHelperForm &)>> answers = {
      [](TModemInitStringHelperForm &f) {
        f.CheckAT7->setChecked(true);
        return 1;
      },
      [](TModemInitStringHelperForm &f) {
        f.ModemType->SetItemIndex(0);
        return 1;
      },
      [](TModemInitStringHelperForm &) { return 2; },
      [](TModemInitStringHelperForm &) { return -99; },
  };
  other_ = [&](QDialog &d) {
    auto *helper = qobject_cast<TModemInitStringHelperForm *>(&d);
    if (!helper)
      return 2;
    // Records whether the wait option is visible and which modem type is preselected.
    seen.push_back({helper->CheckAT7->isVisibleTo(helper), helper->ModemType->ItemIndex()});
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer(*helper);
  };
  wizard_ = [this](TPreferences &w) {
    GoToPage(w, ppSending1);
    w.HelpWithInitbutton->click();
    // OK writes the helper's string into the send field.
    EXPECT_EQ(w.ModemInit->text(), "AT&H3&I2&R2S7=120S36=8");
    GoToPage(w, ppReceiving1);
    w.HelpWithInitRECButton->click();
    EXPECT_EQ(w.ModemInitReceive->text(), "AT&F&C1&D2&K3S7=65");
    // Result 2 cancels the helper and keeps the field.
    w.HelpWithInitRECButton->click();
    EXPECT_EQ(w.ModemInitReceive->text(), "AT&F&C1&D2&K3S7=65") << "Cancel keeps it";
    // The -99 result empties the field.
    w.HelpWithInitRECButton->click();
    EXPECT_EQ(w.ModemInitReceive->text(), "") << "Leave it Blank";
    ScriptFinish();
    Finish(w);
  };
  EXPECT_TRUE(RunPreferences());
  ASSERT_EQ(seen.size(), 4u);
  // The wait option shows only in the send helper.
  EXPECT_TRUE(seen[0].waitShown);
  EXPECT_EQ(seen[0].modemType, 3) << "preselected from \"S36=8\"";
  EXPECT_FALSE(seen[1].waitShown);
  EXPECT_EQ(IniValue("Modem", "InitString"), "AT&H3&I2&R2S7=120S36=8");
  EXPECT_EQ(IniValue("Modem", "InitStringReceive"), "");
}

} // namespace
