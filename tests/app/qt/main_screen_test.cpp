// The main window: its buttons, menus and keys, the fax lists and their
// layout, receive mode's refusals, first activation and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/fax_tables.h"
#include "app/print_to_fax_job.h"
#include "app/qt/phone_book.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/main_screen_grids.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/space_trims.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "xbase/qt/dbf_grid.h"
#include "xbase/qt/dbf_table_model.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

using qvtest::ReadFile;
using qvtest::WriteFile;

// Splits a file's text into lines with getline, so a trailing newline adds no empty last line and
// empty text gives an empty vector; the layout tests use it to read Out.gco and Out.gcs one entry
// per line.
std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Each test gets a fresh program folder, a fake tick source and a modal-run hook; SetUp installs
// them and TearDown puts the previous ones back. fakes_ records the message boxes, beeps and help
// contexts that the tests check.
class MainScreenTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = qvtest::FreshProgramFolder();
    // SetTickSource hands back the source it replaces, which TearDown restores; timed waits in the
    // screen then run on ticks_, so a test can measure them with ticks_.NowMs().
    previousTicks_ = platform::SetTickSource(&ticks_);
    // A start without a port meets the quick set-up: it is cancelled.
    previousModal_ = platform::SetModalRunHook([this](QDialog &dialog) {
      // The quick set-up is told apart by its object name. It is counted and answered with 2
      // without being run, a result the first-activation test treats as a cancel, so FirstRun
      // stays true.
      if (dialog.objectName() == "TQuickSetupForm") {
        ++quickSetups_;
        return 2;
      }
      // Every other dialog is centred and really run modally; tests that open one, such as the
      // phone book, close it themselves.
      platform::CenterForm(&dialog);
      return dialog.exec();
    });
  }

  // The hooks are restored in the reverse order of SetUp. QV_APPDIR is reset to this test's
  // folder, which undoes a test that pointed it at an unusable path.
  void TearDown() override {
    platform::SetModalRunHook(previousModal_);
    platform::SetTickSource(previousTicks_);
    setenv("QV_APPDIR", appDir_.c_str(), 1);
  }

  // WA_DeleteOnClose is switched off because the unique_ptr owns the window; otherwise close()
  // would delete it a second time, and tests could not read its state after closing it.
  std::unique_ptr<TMainScreen> Open() {
    auto screen = std::make_unique<TMainScreen>();
    screen->setAttribute(Qt::WA_DeleteOnClose, false);
    return screen;
  }

  // Shows the form and lets its first activation run.
  void Activate(TMainScreen &screen) {
    // Showing the window is what starts the first activation.
    screen.show();
    // Waits up to 5 s for FirstActivation to clear. The ASSERT only leaves this helper, not the
    // calling test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.FirstActivation; }, 5000));
  }

  // Appends and posts a record on the screen's own outgoing table, so its grid and commands see
  // it. An empty cover means a fax with no cover sheet.
  static void AddOutgoing(TMainScreen &screen, const std::string &subject, bool archived,
                          const std::string &cover = "") {
    TOutgoingFaxRecord r;
    r.subject = subject;
    r.recipient = "Ann";
    r.faxDoc = "FAX00000.QFF";
    r.faxCover = cover;
    r.archived = archived;
    screen.FaxTable.Append();
    WriteOutgoingRecord(screen.FaxTable, r);
    screen.FaxTable.Post();
  }

  // Appends and posts a one-page received fax on the screen's RecTable, with a fixed file name.
  static void AddReceived(TMainScreen &screen, const std::string &from, bool archived) {
    TReceivedFaxRecord r;
    r.from = from;
    r.faxFile = "REC00000.QFF";
    r.pages = 1;
    r.archived = archived;
    screen.RecTable.Append();
    WriteReceivedRecord(screen.RecTable, r);
    screen.RecTable.Post();
  }

  // Gives the text of each recorded box in the order it was shown.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto &b : fakes_.messages.Boxes())
      texts.push_back(b.Text);
    return texts;
  }

  // Used as a prefix, as in appDir_ + "SEND", so it ends with a separator.
  std::string appDir_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  platform::TModalRunHook previousModal_;
  // Counts how often the modal hook met the quick set-up.
  int quickSetups_ = 0;
  qvtest::TFakeServices fakes_;
};

// name is the object name, caption the button text with its & mnemonic, and hint the tooltip.
struct ButtonCase {
  const char *name;
  const char *caption;
  const char *hint;
};

// Twelve buttons in two rows of six. Only Printbutton is the default button, and only
// AddCoverButton starts disabled.
TEST_F(MainScreenTest, ButtonsHaveTheirNamesCaptionsAndHintsInTwoRows) {
  const ButtonCase cases[] = {
      {"Newbutton", "&New",
       "Create a new stand-alone fax cover sheet for\na quick one page fax message"},
      {"AddCoverButton", "Add C&over", "Add a fax cover sheet to the existing fax"},
      {"EditButton", "&Edit",
       "Edit the currently selected fax [CTRL+E]\n\nOutgoing faxes: If the fax has a cover "
       "sheet, the cover sheet \neditor will be used, otherwise the fax \ninformation editor "
       "will be used.)\n\nIncoming faxes: You be able to edit your notes about the fax."},
      {"DeleteButton", "&Delete",
       "Delete  the currently selected fax [CTRL+D]\n(If the fax has both a cover sheet and a "
       "fax\nbody, you will be given the option to delete\nonly the cover sheet or only the "
       "body of the\nfax.)"},
      {"ProblemSolverButton", "Technical Help",
       "Click here to bring up the Fax Problem Solver for:\n -Error message solving\n "
       "-Technical FAQ\n -General Fax Troubleshooting"},
      {"BitBtn1", "Preferences", "Load the Preferences screen"},
      {"Printbutton", "Print", "Print the selected fax"},
      {"OrderButton", "Sor&t", "Change the sort order of the faxes"},
      {"ButtonviewPrint", "&View", "View or print the current fax [CTRL+V]"},
      {"SendButton", "&Send", "Send the currently selected fax [CTRL+S]"},
      {"ReceiveButton", "&Receive", "Go into Fax Receive mode [CTRL+R]"},
      {"Exitbutton", "E&xit", "Exit the program [CTRL+X]"},
  };
  auto screen = Open();
  EXPECT_EQ(screen->windowTitle(), "QuorvaFAX");
  // The bar's height is checked before the window is shown.
  EXPECT_EQ(screen->ButtonBar->height(), 71);
  screen->show();
  QList<QPushButton *> buttons = screen->ButtonBar->findChildren<QPushButton *>();
  // Exactly twelve buttons, so the bar holds no extra one.
  ASSERT_EQ(buttons.size(), 12);
  for (int i = 0; i < 12; ++i) {
    const ButtonCase &c = cases[i];
    QPushButton *b = screen->ButtonBar->findChild<QPushButton *>(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
    EXPECT_EQ(b->toolTip().toStdString(), c.hint) << c.name;
    EXPECT_EQ(b->isDefault(), std::string(c.name) == "Printbutton") << c.name;
    EXPECT_EQ(b->isEnabled(), std::string(c.name) != "AddCoverButton") << c.name;
    // First row, then second row, left to right.
    QPushButton *first = screen->ButtonBar->findChild<QPushButton *>(cases[i / 6 * 6].name);
    // i / 6 * 6 picks the first button of i's row. For example, i = 8 gives 6, which is
    // Printbutton, so every button must share the y of its row's first button.
    EXPECT_EQ(b->y(), first->y()) << c.name;
  }
  // The New row lies above the Print row.
  EXPECT_LT(screen->Newbutton->y(), screen->Printbutton->y());
  EXPECT_EQ(screen->TabSet1->tabText(0), "Out&going Faxes");
  EXPECT_EQ(screen->TabSet1->tabText(1), "&Incoming Faxes");
  EXPECT_EQ(screen->NoteBook->widget(0)->objectName(), "Sent");
  EXPECT_EQ(screen->NoteBook->widget(1)->objectName(), "Received");
  // These named widgets have to exist as children of the window.
  for (const char *name :
       {"BrowsePanel", "NoteBook", "FaxGrid", "RecFaxGrid", "TabSet1", "backpanel", "Status"})
    EXPECT_NE(screen->findChild<QWidget *>(name), nullptr) << name;
}

// A row of the expected menu; empty strings mean no shortcut or no status hint.
struct MenuCase {
  const char *name; // "-" for a separator
  const char *caption;
  const char *shortcut;
  const char *hint;
};

// Checks both menus item by item: object name, caption, shortcut text, status hint and separators.
TEST_F(MainScreenTest, MenusHaveTheirItemsShortcutsHintsAndSeparators) {
  const MenuCase file[] = {
      {"mnuNewCoverSheet", "&New Cover Sheet", "Ctrl+N", ""},
      {"mnuAddCoverSheet", "Add C&over Sheet", "Ctrl+O", ""},
      {"mnuEdit", "&Edit", "Ctrl+E", "Edit the currently selected fax"},
      {"mnuClone", "&Clone", "Ctrl+C", "Clone the currently selected fax"},
      {"mnuDelete", "&Delete", "Ctrl+D", "Delete the currently selected fax"},
      {"mnuArchive", "&Archive", "Ctrl+A", ""},
      {"mnuForward", "For&ward Received Fax", "", ""},
      {"-", "", "", ""},
      {"mnuPrint", "Print", "", ""},
      {"PrintSetup1", "Print Setup", "", ""},
      {"-", "", "", ""},
      {"mnuShowArchives", "S&how Archived Faxes", "", ""},
      {"FaxLogFileCleanup1", "Fax Log Cleanup ", "", ""},
      {"-", "", "", ""},
      {"mnuSend", "&Send Fax", "Ctrl+S", "Send the currently selected fax"},
      {"mnuReceive", "&Receive Faxes", "Ctrl+R", ""},
      {"mnuViewPrint", "&View/Print Fax", "Ctrl+V",
       "See a preview of and optionally  print the fax"},
      {"-", "", "", ""},
      {"mnuPhoneBook", "&Phone Book", "", "Create or modify phone book entries"},
      {"CovreSheetTemplateEditor1", "Cover Sheet &Template Designer", "", ""},
      {"-", "", "", ""},
      {"mnuRebuildIndexes", "Rebuild &Indexes", "", "Do this every 2 weeks "},
      {"mnuPreferences", "P&references", "", "Set QuorvaFAX preferences"},
      {"-", "", "", ""},
      {"Exit1", "E&xit", "Ctrl+X", "Exit"},
  };
  const MenuCase help[] = {
      {"StartHere1", "Quick Start Instructions!", "", ""},
      {"QuickConfigurationAnalysis1", "Quick Configuration Analysis", "", ""},
      {"TroubleshootingTips1", "Technical Help", "", ""},
      {"ConfigurationInformation1", "Configuration Information", "", ""},
      {"-", "", "", ""},
      {"Contents1", "Help &Contents", "", "Open the QuorvaFAX help file"},
      {"About1", "&About QuorvaFAX", "", "Information about QuorvaFAX"},
      {"FrequentlyAskedQuestionsFAQ1", "Frequently Asked Questions (FAQ)", "", ""},
      {"TechnicalSupport1", "Technical Support", "", ""},
      {"-", "", "", ""},
      {"mnuOnLine", "Visit Our Internet Website", "", ""},
      {"mnuShowHint", "&Show Hints", "", ""},
  };
  auto screen = Open();
  // The item count must match the table first. The ASSERT only returns from the lambda. A "-"
  // entry checks just for a separator, and cases[i - 1] is safe because neither table starts with
  // one. mnuShowHint is the only item expected to be checked.
  auto check = [](QMenu *menu, const auto &cases) {
    QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
      const MenuCase &c = cases[i];
      QAction *a = actions[i];
      if (std::string(c.name) == "-") {
        EXPECT_TRUE(a->isSeparator()) << "after " << cases[i - 1].caption;
        continue;
      }
      EXPECT_EQ(a->objectName().toStdString(), c.name);
      EXPECT_EQ(a->text().toStdString(), c.caption) << c.name;
      EXPECT_EQ(a->shortcut().toString().toStdString(), c.shortcut) << c.name;
      EXPECT_EQ(a->statusTip().toStdString(), c.hint) << c.name;
      EXPECT_EQ(a->isChecked(), std::string(c.name) == "mnuShowHint") << c.name;
    }
  };
  // The menu bar holds exactly File and Help.
  QList<QAction *> bar = screen->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  EXPECT_EQ(bar[0]->text(), "&File");
  EXPECT_EQ(bar[1]->text(), "&Help");
  check(screen->mnuFile, file);
  check(screen->Help1, help);
  // The website entry is visible, and Show Archived Faxes is a checkable item.
  EXPECT_TRUE(screen->mnuOnLine->isVisible());
  EXPECT_TRUE(screen->mnuShowArchives->isCheckable());

  // A checked item gets "*" appended to its text, so the expected lists also state which order is
  // chosen at start: Date Sent and Date Received.
  QStringList faxSort, recSort;
  for (QAction *a : screen->FaxSortMenu->actions())
    faxSort << a->text() + (a->isChecked() ? "*" : "");
  for (QAction *a : screen->RecSortMenu->actions())
    recSort << a->text() + (a->isChecked() ? "*" : "");
  EXPECT_EQ(faxSort, (QStringList{"&Date Sent*", "&Subject", "&Recipient"}));
  EXPECT_EQ(recSort, (QStringList{"Date Received*", "From"}));
}

// Buttons and menu items follow the current record and the shown tab after each SetButtons call.
TEST_F(MainScreenTest, CommandsFollowTheRecordsOfTheShownList) {
  auto screen = Open();
  TMainScreen &s = *screen;
  // With an empty outgoing table, every command that acts on a fax is off. New and Sort stay on,
  // the index order is 0 and the grid is disabled.
  s.SetButtons();
  // Empty outgoing list: nothing to act on, and record order.
  for (QPushButton *b : {s.SendButton, s.EditButton, s.DeleteButton, s.ButtonviewPrint,
                         s.Printbutton, s.AddCoverButton})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  for (QAction *a : {s.mnuClone, s.mnuArchive, s.mnuPrint, s.mnuViewPrint, s.mnuSend, s.mnuEdit,
                     s.mnuDelete, s.mnuForward})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(s.Newbutton->isEnabled());
  EXPECT_TRUE(s.OrderButton->isEnabled());
  EXPECT_EQ(s.FaxTable.IndexOrd(), 0);
  EXPECT_FALSE(s.FaxGrid->isEnabled());

  // The first fax brings the date order back; Add Cover only without a cover.
  AddOutgoing(s, "With cover", false, "COV00000.QFF");
  // After the first record, the outgoing order switches to the DATESENT tag and its sort item is
  // checked.
  s.SetButtons();
  EXPECT_EQ(s.FaxTable.IndexOrd(), s.FaxTable.TagArea("DATESENT"));
  EXPECT_TRUE(s.FaxSortDateSent->isChecked());
  for (QPushButton *b :
       {s.SendButton, s.EditButton, s.DeleteButton, s.ButtonviewPrint, s.Printbutton})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(s.mnuClone->isEnabled());
  EXPECT_TRUE(s.mnuArchive->isEnabled());
  // The current fax already has a cover, so both Add Cover commands are off. Forward stays off on
  // the outgoing tab.
  EXPECT_FALSE(s.AddCoverButton->isEnabled());
  EXPECT_FALSE(s.mnuAddCoverSheet->isEnabled());
  EXPECT_FALSE(s.mnuForward->isEnabled()) << "forwarding is for received faxes";
  AddOutgoing(s, "Body only", false);
  // The current record is now the fax without a cover, which turns both Add Cover commands on.
  s.SetButtons();
  EXPECT_TRUE(s.AddCoverButton->isEnabled());
  EXPECT_TRUE(s.mnuAddCoverSheet->isEnabled());

  // Received tab without a fax, then with one.
  s.TabSet1->setCurrentIndex(1);
  // Choosing a tab also switches the NoteBook page.
  EXPECT_EQ(s.NoteBook->currentIndex(), 1);
  for (QPushButton *b :
       {s.Newbutton, s.AddCoverButton, s.EditButton, s.DeleteButton, s.ButtonviewPrint})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(s.mnuClone->isEnabled());
  EXPECT_FALSE(s.mnuForward->isEnabled());
  EXPECT_FALSE(s.mnuNewCoverSheet->isEnabled());
  AddReceived(s, "OFFICE", false);
  // With a received fax, Forward and Edit come on and Clone stays off. The received order is the
  // DATETIME tag.
  s.SetButtons();
  EXPECT_TRUE(s.mnuForward->isEnabled());
  EXPECT_TRUE(s.EditButton->isEnabled());
  EXPECT_FALSE(s.mnuClone->isEnabled());
  EXPECT_EQ(s.RecTable.IndexOrd(), s.RecTable.TagArea("DATETIME"));

  // A change on the outgoing list leaves Add Cover off while the received one shows.
  s.FirstActivation = false;
  // With FirstActivation cleared, moving the outgoing record while the received tab is shown must
  // not turn Add Cover back on.
  s.FaxTable.First();
  EXPECT_FALSE(s.AddCoverButton->isEnabled());
}

// Archived faxes are drawn in red, and the Archive command reads Un&Archive on an archived record.
TEST_F(MainScreenTest, ArchivedFaxesShowInRedAndTheArchiveCaptionFollows) {
  auto screen = Open();
  TMainScreen &s = *screen;
  AddOutgoing(s, "Old", true);
  AddOutgoing(s, "New", false);
  // ArchiveFilter hides the archived record, so the query keeps one of the two.
  s.FaxTable.Query(ArchiveFilter);
  EXPECT_EQ(s.FaxTable.QueryRecCount(), 1) << "archived faxes hidden at start";

  // Showing archives clears the query on both tables, and both records are then listed.
  s.mnuShowArchives->trigger();
  EXPECT_EQ(s.FaxTable.QueryExpression(), "");
  EXPECT_EQ(s.RecTable.QueryExpression(), "");
  ASSERT_EQ(s.FaxDataSource->rowCount(), 2);
  // Row order after the query isn't fixed, so the archived row is found from its ARCHIVED field
  // and the other row is the plain one.
  int archivedRow = s.FaxTable.Row(0).AsBoolean("ARCHIVED") ? 0 : 1;
  int plainRow = 1 - archivedRow;
  QModelIndex archived = s.FaxDataSource->index(archivedRow, 0);
  // Only archived rows carry foreground data: red, while a plain row returns no value for the
  // role.
  EXPECT_EQ(s.FaxDataSource->data(archived, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_FALSE(
      s.FaxDataSource->data(s.FaxDataSource->index(plainRow, 0), Qt::ForegroundRole).isValid());

  // The grid's delegate turns the highlighted text white for a selected archived row, even though
  // black was set beforehand, and gives an unselected archived row red text.
  auto *delegate = dynamic_cast<TArchivedRowDelegate *>(s.FaxGrid->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  QStyleOptionViewItem option;
  option.palette.setColor(QPalette::HighlightedText, Qt::black);
  option.state = QStyle::State_Selected;
  delegate->initStyleOption(&option, archived);
  EXPECT_EQ(option.palette.color(QPalette::HighlightedText), QColor(Qt::white));
  QStyleOptionViewItem unselected;
  delegate->initStyleOption(&unselected, archived);
  EXPECT_EQ(unselected.palette.color(QPalette::Text), QColor(Qt::red));

  // GoToRecord takes a record number, so the row is turned into one with RecNoAt. The caption then
  // follows the record.
  s.FaxTable.GoToRecord(static_cast<int>(s.FaxTable.RecNoAt(archivedRow)));
  EXPECT_EQ(s.mnuArchive->text(), "Un&Archive");
  s.FaxTable.GoToRecord(static_cast<int>(s.FaxTable.RecNoAt(plainRow)));
  EXPECT_EQ(s.mnuArchive->text(), "&Archive");

  // A second trigger puts the ".not. ARCHIVED" filter back on both tables, which leaves one row.
  s.mnuShowArchives->trigger();
  EXPECT_EQ(s.FaxTable.QueryExpression(), ".not. ARCHIVED");
  EXPECT_EQ(s.RecTable.QueryExpression(), ".not. ARCHIVED");
  EXPECT_EQ(s.FaxDataSource->rowCount(), 1);
}

// The calculated columns build the full fax path, a cover-only text and "Yes"/"No " flags, and the
// grids show only the listed titles.
TEST_F(MainScreenTest, CalculatedFieldsNameTheFilesAndFlags) {
  auto screen = Open();
  TMainScreen &s = *screen;
  AddOutgoing(s, "Body", false);
  AddOutgoing(s, "Cover", false, "COV00001.QFF");
  // The current record is the fax with a cover; blanking its FAXDOC leaves a cover-only fax.
  s.FaxTable.Edit();
  s.FaxTable.FieldByName("FAXDOC").SetAsString("");
  s.FaxTable.Post();
  AddReceived(s, "X", true);
  // Order 0 and an empty query list the records in record order: row 0 is "Body" and row 1 is
  // "Cover".
  s.FaxTable.SetOrder(0);
  s.FaxTable.Query("");
  s.RecTable.Query("");
  // CALCFAXFILE is the program folder plus SEND/ and FAXDOC for outgoing faxes, or Receive/ and
  // the file for received ones. The flags are three characters wide, so "No" carries a trailing
  // space.
  EXPECT_EQ(s.FaxTable.Row(0).Text("CALCFAXFILE"), appDir_ + "SEND/FAX00000.QFF");
  EXPECT_EQ(s.FaxTable.Row(1).Text("CALCFAXFILE"), "(Cover only)");
  EXPECT_EQ(s.FaxTable.Row(0).Text("ISARCHIVED"), "No ");
  EXPECT_EQ(s.RecTable.Row(0).Text("CALCFAXFILE"), appDir_ + "Receive/REC00000.QFF");
  EXPECT_EQ(s.RecTable.Row(0).Text("ISARCHIVED"), "Yes");
  EXPECT_EQ(s.RecTable.Row(0).Text("ISDELETED"), "No ");

  // Only visible columns count, in logical order, so hidden fields such as FAXCOVER and ARCHIVED
  // leave no title.
  QStringList titles;
  for (int c = 0; c < s.FaxDataSource->columnCount(); ++c)
    if (!s.FaxGrid->isColumnHidden(c))
      titles << s.FaxDataSource->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Date Sent", "Time Sent", "Fax#", "Recipient", "Subject",
                                 "Last Attempt", "Notes", "Codes", "Fax File"}));
  titles.clear();
  for (int c = 0; c < s.RecDataSource->columnCount(); ++c)
    if (!s.RecFaxGrid->isColumnHidden(c))
      titles << s.RecDataSource->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles,
            (QStringList{"Date Rec'd", "Time Rec'd", "From", "Pages", "Notes", "Fax File"}));
}

// While ReceiveModeOn is set, each of these commands shows only the one refusal box and opens
// nothing.
TEST_F(MainScreenTest, ReceiveModeRefusesTheCommandsThatOpenOtherTools) {
  const std::string refusal = "You are in Fax Receive mode. This operation cannot be done\nwhile "
                              "in Fax Receive mode. Click the Stop button to end\nFax Receive mode";
  auto screen = Open();
  screen->ReceiveModeOn = true;
  // Each label is paired with a member-function pointer that is called through ->*; the label only
  // names a failing case.
  const std::pair<const char *, void (TMainScreen::*)()> commands[] = {
      {"Preferences", &TMainScreen::mnuPreferencesClick},
      {"Phone Book", &TMainScreen::mnuPhoneBookClick},
      {"Rebuild Indexes", &TMainScreen::mnuRebuildIndexesClick},
      {"Template Designer", &TMainScreen::CovreSheetTemplateEditor1Click},
      {"Fax Log Cleanup", &TMainScreen::FaxLogFileCleanup1Click},
      {"Website", &TMainScreen::mnuOnLineClick},
      {"New cover sheet", &TMainScreen::NewbuttonClick},
      {"Forward", &TMainScreen::mnuForwardClick},
  };
  for (auto [name, command] : commands) {
    // The records are cleared per command, so Boxes() holds only this command's box.
    fakes_.messages.Records.clear();
    ((*screen).*command)();
    ASSERT_EQ(fakes_.messages.Boxes().size(), 1u) << name;
    EXPECT_EQ(fakes_.messages.Boxes()[0].Text, refusal) << name;
    EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "Information") << name;
  }
  EXPECT_FALSE(screen->PhoneTable.Active()) << "the phone book was not opened";
  // The buttons and menu items reach the same handlers.
  fakes_.messages.Records.clear();
  // BitBtn1 is the Preferences button. Both it and the Phone Book item end in the same refusal as
  // their handlers.
  screen->BitBtn1->click();
  screen->mnuPhoneBook->trigger();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{refusal, refusal}));
}

TEST_F(MainScreenTest, HelpCommandsOpenTheirTopics) {
  auto screen = Open();
  screen->ProblemSolverButton->click();
  screen->TroubleshootingTips1->trigger();
  screen->Contents1->trigger();
  screen->FrequentlyAskedQuestionsFAQ1->trigger();
  screen->TechnicalSupport1->trigger();
  // The contexts come in trigger order. The problem-solver button and Technical Help share context
  // 10000.
  EXPECT_EQ(fakes_.help.Contexts, (std::vector<int>{10000, 10000, 1009, 911, 1025}));
}

// The phone book opens its table in shared mode and runs the browser as a modal dialog.
TEST_F(MainScreenTest, PhoneBookOpensItsTableSharedAndShowsTheBrowser) {
  auto screen = Open();
  QString shown;
  QTimer closer;
  // trigger() blocks inside the modal loop, so a 10 ms timer polls for the active modal dialog,
  // records its title and ends it with done(2).
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      shown = dialog->windowTitle();
      dialog->done(2);
    }
  });
  closer.start(10);
  screen->mnuPhoneBook->trigger();
  closer.stop();
  EXPECT_EQ(shown, "Phone Book Browser");
  EXPECT_TRUE(screen->PhoneTable.Active());
  // The table stays open after the browser closes, and it is not held exclusively.
  EXPECT_FALSE(screen->PhoneTable.Exclusive());
}

TEST_F(MainScreenTest, KeysSwitchTabsToggleTheTraceAndReachTheMenuOverAGrid) {
  auto screen = Open();
  TMainScreen &s = *screen;
  Activate(s);
  // Key clicks need the window to be active, so the test waits for that.
  s.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
  // The grid is enabled by hand because an empty outgoing list disables it.
  s.FaxGrid->setEnabled(true);
  s.FaxGrid->setFocus();

  // Ctrl+Tab on either grid switches to the other tab: 0 goes to 1, then 1 goes back to 0.
  QTest::keyClick(s.FaxGrid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(s.TabSet1->currentIndex(), 1);
  EXPECT_EQ(s.NoteBook->currentIndex(), 1);
  QTest::keyClick(s.RecFaxGrid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(s.NoteBook->currentIndex(), 0);

  // Ctrl+Shift+Z toggles ReceiveTraceOn, and each change shows one box: ON with the log file
  // notice, then OFF.
  QTest::keyClick(s.FaxGrid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(s.ReceiveTraceOn);
  QTest::keyClick(s.FaxGrid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(s.ReceiveTraceOn);
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"Logging is now ON. Log file will be saved\nfor this fax "
                                      "session as QVIN.LOG. This will\noverwrite any previous "
                                      "QVIN.LOG.",
                                      "Logging is now OFF"}));

  // One fax makes Clone, View and Archive usable.
  AddOutgoing(s, "One", false);
  s.SetButtons();
  s.FaxGrid->setFocus();
  std::vector<std::string> fired;
  // Each action logs its object name when it fires, so the test sees which shortcut reached which
  // item.
  for (QAction *a : {s.mnuClone, s.mnuViewPrint, s.Exit1, s.mnuArchive})
    QObject::connect(a, &QAction::triggered,
                     [&fired, a] { fired.push_back(a->objectName().toStdString()); });
  // Clone, Exit (while a fax arrives) and Archive ask; No keeps the window and the
  // records for the rest of the test.
  s.ReceivingNow = true;
  // Three scripted No answers, one for each command that asks: Clone, Exit while ReceivingNow is
  // set, and Archive. View asks nothing.
  for (int i = 0; i < 3; ++i)
    fakes_.messages.Script(platform::IDNO);
  // Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+A typed on the focused grid reach the menu items' shortcuts.
  for (int key : {Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_A})
    QTest::keyClick(s.FaxGrid, key, Qt::ControlModifier);
  EXPECT_EQ(fired, (std::vector<std::string>{"mnuClone", "mnuViewPrint", "Exit1", "mnuArchive"}));
  // Exit was answered No, so the window stays shown.
  EXPECT_TRUE(s.isVisible());
}

TEST_F(MainScreenTest, SortMenusDropBelowTheButtonAndSetTheOrder) {
  auto screen = Open();
  TMainScreen &s = *screen;
  AddOutgoing(s, "B", false);
  AddReceived(s, "A", false);
  s.show();
  // The Sort button drops the current tab's sort menu at the button's lower-left corner, in global
  // coordinates.
  s.OrderButtonClick();
  ASSERT_TRUE(s.FaxSortMenu->isVisible());
  EXPECT_EQ(s.FaxSortMenu->pos(), s.OrderButton->mapToGlobal(QPoint(0, s.OrderButton->height())));
  s.FaxSortMenu->hide();

  // Each choice sets the matching index tag, and only the chosen item stays checked.
  s.FaxSortSubject->trigger();
  EXPECT_EQ(s.FaxTable.IndexOrd(), s.FaxTable.TagArea("SUBJECT"));
  s.FaxSortRecipient->trigger();
  EXPECT_EQ(s.FaxTable.IndexOrd(), s.FaxTable.TagArea("RECIPIENT"));
  EXPECT_FALSE(s.FaxSortDateSent->isChecked());
  EXPECT_FALSE(s.FaxSortSubject->isChecked());
  EXPECT_TRUE(s.FaxSortRecipient->isChecked());

  s.TabSet1->setCurrentIndex(1);
  s.OrderButtonClick();
  EXPECT_TRUE(s.RecSortMenu->isVisible());
  s.RecSortMenu->hide();
  int before = s.RecTable.IndexOrd();
  // While a fax is arriving, a received-list sort choice only beeps once: the order and the Date
  // Received check mark both stay.
  s.ReceivingNow = true;
  s.RecSortFrom->trigger();
  EXPECT_EQ(fakes_.messages.BeepCount(), 1);
  EXPECT_EQ(s.RecTable.IndexOrd(), before);
  EXPECT_FALSE(s.RecSortFrom->isChecked());
  EXPECT_TRUE(s.RecSortDateReceived->isChecked());
  s.ReceivingNow = false;
  // Once ReceivingNow is cleared, the same choice sets the FROM tag.
  s.RecSortFrom->trigger();
  EXPECT_EQ(s.RecTable.IndexOrd(), s.RecTable.TagArea("FROM"));
  EXPECT_FALSE(s.RecSortDateReceived->isChecked());

  // A one-of-several choice: each menu's items are one exclusive group (radio marks).
  for (QMenu *menu : {s.FaxSortMenu, s.RecSortMenu})
    for (QAction *a : menu->actions()) {
      // Every item of a menu belongs to the same exclusive group as its first item.
      ASSERT_NE(a->actionGroup(), nullptr) << a->text().toStdString();
      EXPECT_TRUE(a->actionGroup()->isExclusive());
      EXPECT_EQ(a->actionGroup(), menu->actions().first()->actionGroup());
    }
}

// The Show Hints item saves its state to QV.INI and turns tooltips on and off.
TEST_F(MainScreenTest, ShowHintsIsSavedAndSwitchesHintsOff) {
  auto screen = Open();
  screen->show();
  EXPECT_TRUE(screen->mnuShowHint->isChecked());
  // Unchecking clears AppSettings.HintsOn. Setting it back in memory and then calling LoadSettings
  // shows that false was written to the file.
  screen->mnuShowHint->trigger();
  EXPECT_FALSE(AppSettings.HintsOn);
  AppSettings.HintsOn = true;
  LoadSettings();
  EXPECT_FALSE(AppSettings.HintsOn) << "saved to QV.INI";

  QPoint at = screen->SendButton->rect().center();
  // A tooltip help event sent straight to Send shows nothing while hints are off.
  QHelpEvent off(QEvent::ToolTip, at, screen->SendButton->mapToGlobal(at));
  QApplication::sendEvent(screen->SendButton, &off);
  EXPECT_FALSE(QToolTip::isVisible());
  screen->mnuShowHint->trigger();
  QHelpEvent on(QEvent::ToolTip, at, screen->SendButton->mapToGlobal(at));
  QApplication::sendEvent(screen->SendButton, &on);
  // With hints back on, the same event shows the button's hint. The style's tooltip wake-up delay
  // is 1200 ms.
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Send the currently selected fax [CTRL+S]");
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1200);
  QToolTip::hideText();
}

// Column order and widths are written on close and read back on open. Bad lines in those files are
// skipped one at a time.
TEST_F(MainScreenTest, ColumnLayoutRoundTripsAndBadLinesAreSkipped) {
  int recipientWidth = 0;
  {
    auto screen = Open();
    Activate(*screen);
    QHeaderView *header = screen->FaxGrid->horizontalHeader();
    // Subject first, Recipient wider.
    header->moveSection(header->visualIndex(4), 0);
    header->resizeSection(3, 177);
    recipientWidth = header->sectionSize(3);
    // A normal close writes Out.gco and Out.gcs.
    ASSERT_TRUE(screen->close());
  }
  // Out.gco lists all 13 fields in visual order, hidden ones included.
  std::vector<std::string> order = Lines(appDir_ + "Out.gco");
  EXPECT_EQ(order, (std::vector<std::string>{"SUBJECT", "DATESENT", "TIMESENT", "PHONE",
                                             "RECIPIENT", "LASTRESULT", "NOTES", "CODES", "FAXDOC",
                                             "FAXCOVER", "ARCHIVED", "ISDELETED", "ISARCHIVED"}));
  std::vector<std::string> widths = Lines(appDir_ + "Out.gcs");
  // Out.gcs holds the indicator width and then the nine visible widths in visual order. Recipient
  // is the fifth visible column (Subject, Date, Time, Phone, Recipient), so its width is at index
  // 5.
  ASSERT_EQ(widths.size(), 10u) << "indicator, then the nine shown columns";
  EXPECT_EQ(widths[5], std::to_string(recipientWidth));

  {
    auto screen = Open();
    Activate(*screen);
    QHeaderView *header = screen->FaxGrid->horizontalHeader();
    // The reopened window restores Subject at visual 0 and the Recipient width.
    EXPECT_EQ(header->logicalIndex(0), 4);
    EXPECT_EQ(header->sectionSize(3), recipientWidth);
    screen->close();
  }

  // Each unusable line is skipped on its own; the others still count by position.
  WriteFile(appDir_ + "Out.gco", "NOSUCHFIELD\n\nCODES\n");
  // The first width line, 40, is the indicator. "wide", "-5" and the empty line fall on visible
  // columns 0 to 2, and 123 falls on visible column 3.
  WriteFile(appDir_ + "Out.gcs", "40\nwide\n-5\n\n123\n0\n");
  auto screen = Open();
  Activate(*screen);
  QHeaderView *header = screen->FaxGrid->horizontalHeader();
  EXPECT_EQ(header->logicalIndex(2), 7) << "CODES moved to position 2";
  EXPECT_EQ(screen->FaxGrid->IndicatorWidth(), 40);
  // seen++ counts visible sections in visual order; the fourth one (seen == 3) must get 123.
  int visible3 = -1, seen = 0;
  for (int v = 0; v < header->count() && visible3 < 0; ++v)
    if (!header->isSectionHidden(header->logicalIndex(v)) && seen++ == 3)
      visible3 = header->logicalIndex(v);
  EXPECT_EQ(header->sectionSize(visible3), 123);
  // Visible column 0 met the unusable "wide", so it keeps a positive width.
  EXPECT_GT(header->sectionSize(header->logicalIndex(0)), 0);
}

// Settings are loaded, the SEND and Receive folders exist, and the outgoing filter is set already
// when the window is built. The quick set-up comes only on the first activation.
TEST_F(MainScreenTest, FirstActivationLoadsSettingsAndFirstRunIsSet) {
  auto screen = Open();
  EXPECT_TRUE(FirstRun) << "no port was ever chosen";
  EXPECT_EQ(AppSettings.ComPort, 0);
  EXPECT_TRUE(SettingsLoaded);
  EXPECT_TRUE(fs::is_directory(appDir_ + "SEND"));
  EXPECT_TRUE(fs::is_directory(appDir_ + "Receive"));
  EXPECT_EQ(screen->FaxTable.QueryExpression(), ".not. archived");
  Activate(*screen);
  // The hook cancelled the quick set-up, so no port is set and FirstRun remains true, while the
  // window stays open.
  EXPECT_EQ(quickSetups_, 1);
  EXPECT_TRUE(FirstRun) << "the quick set-up was cancelled";
  EXPECT_EQ(AppSettings.ComPort, 0);
  EXPECT_TRUE(screen->isVisible());
  EXPECT_FALSE(screen->Closing());
  // The first activation sets the fax unpacker to double-height scaling.
  EXPECT_EQ(screen->QfxFaxUnpacker1.AutoScaleMode(), faximage::asDoubleHeight);

  // Later activations leave the window where the user put it.
  screen->move(screen->pos() + QPoint(37, 21));
  QPoint moved = screen->pos();
  // A later FormActivate neither moves the window nor shows the quick set-up again.
  screen->FormActivate();
  EXPECT_EQ(screen->pos(), moved);
  EXPECT_EQ(quickSetups_, 1) << "shown on the first activation only";
}

// A fax printed to the fax queue while the user looks at the received faxes:
// when the program is activated ("Switch to QuorvaFAX now?"), the outgoing
// list shows with the new fax as its current row.
TEST_F(MainScreenTest, AnActivationAfterAPrintShowsTheNewFax) {
  // A saved port means this is not a first run, so no quick set-up interferes.
  WriteFile(appDir_ + "QV.INI", "[Modem]\nComPort=2\n");
  auto screen = Open();
  AddOutgoing(*screen, "First", false);
  AddOutgoing(*screen, "Second", false);
  Activate(*screen);
  // The user sits on record 1 with the received tab shown.
  screen->FaxTable.GoToRecord(1);
  screen->TabSet1->setCurrentIndex(1);
  ASSERT_EQ(screen->NoteBook->currentIndex(), 1);

  // A fax file plus its job file form a print-to-fax job waiting in SEND.
  WriteFile(appDir_ + "SEND/FAX00007.QFF", "printed");
  WritePrintToFaxJob(appDir_ + "SEND/FAX00007.ZQD", {"555 0107", "Printed To", "Printed"});
  // Activation takes the job in: the fax becomes a third outgoing record, grid row 2, the outgoing
  // tab is shown with it as the current row, and the job file is removed.
  screen->FormActivate();
  EXPECT_EQ(screen->TabSet1->currentIndex(), 0);
  EXPECT_EQ(screen->NoteBook->currentIndex(), 0);
  EXPECT_EQ(platform::TrimSpaces(screen->FaxTable.Current().Text("FAXDOC")), "FAX00007.QFF");
  const QModelIndex current = screen->FaxGrid->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.row(), 2);
  EXPECT_FALSE(fs::exists(appDir_ + "SEND/FAX00007.ZQD"));

  // An activation with nothing new leaves the tab the user chose.
  screen->TabSet1->setCurrentIndex(1);
  // With no job waiting, activation leaves the received tab shown.
  screen->FormActivate();
  EXPECT_EQ(screen->TabSet1->currentIndex(), 1);
}

// The status line below the tabs holds a whole line of text whether it shows
// one or not, also in a window made as small as it goes.
TEST_F(MainScreenTest, TheStatusLineIsAlwaysAWholeLineHigh) {
  // Checked at the normal size and at a tiny one, with and without text.
  auto screen = Open();
  screen->show();
  for (const QSize size : {QSize(632, 383), QSize(200, 100)}) {
    screen->resize(size);
    for (const char *text : {"", "Waiting for fax..."}) {
      screen->Status->setText(text);
      // Events are processed so the layout settles before heights are read.
      QApplication::processEvents();
      const int line = screen->Status->fontMetrics().height();
      EXPECT_GE(screen->Status->height(), line) << "\"" << text << "\"";
      // The back panel leaves at least 4 pixels beyond the text line and ends inside BrowsePanel.
      EXPECT_GE(screen->backpanel->height(), line + 4) << "\"" << text << "\"";
      EXPECT_LE(screen->backpanel->geometry().bottom(), screen->BrowsePanel->height());
    }
  }
}

// A long outgoing table costs its listing and a grid reset per list: the window
// makes its list once, newest send first, not in record order before that.
TEST_F(MainScreenTest, TheOutgoingListIsMadeOnceNewestFirst) {
  {
    // Three faxes are written straight to the outgoing table on disk in the order 2, 3, 1, and it
    // is closed at the end of this scope, before the window opens it.
    xbase::Environment env;
    xbase::Table out(env);
    ASSERT_TRUE(OpenFaxDBF(out, ""));
    for (int day : {2, 3, 1}) {
      TOutgoingFaxRecord r;
      r.subject = "day " + std::to_string(day);
      r.dateSent = {2001, 2, day};
      r.timeSent = "10:00";
      out.Append();
      WriteOutgoingRecord(out, r);
      out.Post();
    }
  }
  auto screen = Open();
  TMainScreen &s = *screen;
  // A RowsVersion of 1 means the rows were listed once. Column 4 is Subject, the newest send comes
  // first, and the current row is the top one.
  EXPECT_EQ(s.FaxTable.RowsVersion(), 1u) << "listed more than once";
  std::vector<std::string> shown;
  for (int row = 0; row < s.FaxDataSource->rowCount(); ++row)
    shown.push_back(s.FaxDataSource->data(s.FaxDataSource->index(row, 4)).toString().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"day 3", "day 2", "day 1"}));
  EXPECT_EQ(s.FaxTable.CurrentRow(), 0);
}

// Closing and reopening the outgoing table keeps its record number and archive filter and enables
// its controls again.
TEST_F(MainScreenTest, ReopeningTheOutgoingListKeepsItsRecordAndFilter) {
  auto screen = Open();
  TMainScreen &s = *screen;
  AddOutgoing(s, "First", false);
  AddOutgoing(s, "Second", false);
  AddOutgoing(s, "Hidden", true);
  // Record 2 is "Second". After the reopen it is still current, and the archived third record
  // stays hidden, which leaves two rows.
  s.FaxTable.GoToRecord(2);
  s.FaxTableCloseAndOpen();
  EXPECT_TRUE(s.FaxTable.Active());
  EXPECT_EQ(s.FaxTable.RecNo(), 2);
  EXPECT_EQ(s.FaxTable.QueryExpression(), ArchiveFilter);
  EXPECT_EQ(s.FaxDataSource->rowCount(), 2);
  EXPECT_FALSE(s.FaxTable.ControlsDisabled());
}

TEST_F(MainScreenTest, NormalCloseSavesLayoutPlacementAndSettings) {
  // A saved port makes FirstRun false before the window is opened.
  WriteFile(appDir_ + "QV.INI", "[Modem]\nComPort=2\n");
  auto screen = Open();
  EXPECT_FALSE(FirstRun);
  Activate(*screen);
  ASSERT_TRUE(screen->close());
  // Closing writes the column layout, adds the placement and version sections to QV.INI, keeps the
  // port and closes both tables.
  EXPECT_TRUE(fs::exists(appDir_ + "Out.gco"));
  EXPECT_TRUE(fs::exists(appDir_ + "Out.gcs"));
  std::string ini = ReadFile(appDir_ + "QV.INI");
  EXPECT_NE(ini.find("[TMainScreen_Placement]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Version]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ComPort=2"), std::string::npos) << ini;
  EXPECT_FALSE(screen->FaxTable.Active());
  EXPECT_FALSE(screen->RecTable.Active());
}

TEST_F(MainScreenTest, ClosingWhileAFaxArrivesAsksAndNoKeepsReceiving) {
  auto screen = Open();
  Activate(*screen);
  screen->ReceiveModeOn = true;
  screen->ReceivingNow = true;
  // The one scripted No answers the ALERT! box: close() fails, receive mode and the tables stay,
  // and no layout is saved.
  fakes_.messages.Script(platform::IDNO);
  EXPECT_FALSE(screen->close());
  ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text, "You are receiving a fax. Close the program?");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "ALERT!");
  EXPECT_TRUE(screen->isVisible());
  EXPECT_TRUE(screen->ReceiveModeOn);
  EXPECT_TRUE(screen->FaxTable.Active());
  EXPECT_FALSE(fs::exists(appDir_ + "Out.gco"));
}

TEST_F(MainScreenTest, ClosingInReceiveModeShutsItDown) {
  auto screen = Open();
  Activate(*screen);
  // Receive mode is set up by hand, with a reset string and the STOP caption, before closing.
  AppSettings.AfterResetString = "ATZ";
  screen->ReceiveModeOn = true;
  screen->ReceiveButton->setText("STOP");
  std::uint64_t before = ticks_.NowMs();
  // Closing leaves receive mode, puts back the Receive caption and tooltip, and leaves no override
  // cursor and no box.
  EXPECT_TRUE(screen->close());
  EXPECT_FALSE(screen->ReceiveModeOn);
  EXPECT_EQ(screen->ReceiveButton->text(), "&Receive");
  EXPECT_EQ(screen->ReceiveButton->toolTip(), "Start receiving faxes");
  // The port wait runs on the fake ticks: 18 ticks of 55 ms, at least 990 ms.
  EXPECT_GE(ticks_.NowMs() - before, 18u * 55u) << "waits 18 ticks for the port";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fakes_.messages.Boxes().empty());
}

TEST_F(MainScreenTest, AnUnusableProgramFolderClosesTheWindow) {
  // A regular file used as the parent folder makes creating the program folder fail with "Not a
  // directory".
  std::string file = qvtest::ScratchDir() + "plainfile";
  WriteFile(file, "x");
  setenv("QV_APPDIR", (file + "/sub/").c_str(), 1);
  auto screen = Open();
  // The window is already closing after construction, and exactly one box names the folder and the
  // system's reason.
  EXPECT_TRUE(screen->Closing());
  ASSERT_FALSE(fakes_.messages.Boxes().empty());
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text,
            "Unable to open/create the FAX datafile - closing program\n\nUnable to create folder " +
                file + "/sub/ (Not a directory)")
      << "the box names the folder and the system's reason";
  EXPECT_EQ(fakes_.messages.Boxes().size(), 1u) << "one cause, one box";
  screen->show();
  // Once shown, it hides itself within 5 s and never runs its first activation.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000));
  EXPECT_TRUE(screen->FirstActivation) << "the first activation did nothing";
}

TEST_F(MainScreenTest, AReceivedTableHeldByAnotherProgramClosesAndLeavesTheSettings) {
  {
    xbase::Environment env;
    xbase::Table out(env), rec(env);
    ASSERT_TRUE(OpenFaxDBF(out, ""));
    ASSERT_TRUE(app::OpenRecFaxDBF(rec));
  }
  // The INI carries a comment and a hints line; the file must come back byte for byte, so a close
  // that fails this way rewrites no settings.
  const std::string ini = "[Modem]\nComPort=3\n; kept as it is\n[Hints]\nOn=0\n";
  WriteFile(appDir_ + "QV.INI", ini);
  // Two pipes order the processes: ready tells the parent the child holds the table, and release
  // lets the child end.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    xbase::Environment env;
    xbase::Table rec(env);
    rec.Open(appDir_, "QVREC.DBF", true);
    // The child signals once it has opened the table, then blocks until released. _exit skips the
    // forked test's destructors and exit handlers.
    char c = 'r';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  // The parent waits for the byte, so the table is held before the window tries to open it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  {
    auto screen = Open();
    EXPECT_TRUE(screen->Closing());
    // The receive table's failure is the only box, with the table's path and "the table is in
    // use".
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{
                  "Unable to open/create the FAX RECEIVE datafile - closing program\n\n" + appDir_ +
                  "QVREC.DBF: the table is in use"}));
    screen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000));
  }
  (void)!write(release[1], &c, 1);
  // Reaps the released child.
  int status = 0;
  waitpid(child, &status, 0);
  // The INI is unchanged and no layout file was written.
  EXPECT_EQ(ReadFile(appDir_ + "QV.INI"), ini);
  EXPECT_FALSE(fs::exists(appDir_ + "Out.gco"));
}

} // namespace
