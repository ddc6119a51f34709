// The quick cover sheet answered from an answers file: "command Newbutton" and
// "AddCoverButton" open the editor, whose "quickfax" line types the fields,
// presses "&Change Sender Info" and "&Select Fax Cover Template" (answered by
// "sender" and "template" lines) and then Save or Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/fax_tables.h"
#include "app_ui/main_screen.h"
#include "app_ui/scripted_commands.h"
#include "platform/ini_file.h"
#include "platform/qt/scripted_answers.h"
#include "tests/app/quickcover/support/quick_cover_fixture.h"
#include "tests/common/test_dirs.h"

using namespace app;
using qvtest::ReadFile;
using qvtest::WriteFile;

namespace {

class QuickCoverUnattendedTest : public quicktest::QuickCoverTest {
protected:
  void SetUp() override {
    // The base SetUp runs first: it makes the program folder with an emptied Covers folder and
    // installs the modal hook that answer_ feeds, and both are needed by the steps below.
    QuickCoverTest::SetUp();
    // With pictures, so the chooser shows no "Image not available" box.
    WriteTemplate("A", "Template Alpha", true);
    WriteTemplate("B", "Template Bravo", true);
    // The answers file and its log both start empty, so each test's lines are the only ones read
    // and the log can be compared whole.
    WriteFile(file_, "");
    WriteFile(file_ + ".log", "");
    // The answers path is handed over through QV_SCRIPTED_ANSWERS only for the install call and
    // removed right after, so it does not stay in the environment of later tests.
    setenv("QV_SCRIPTED_ANSWERS", file_.c_str(), 1);
    platform::InstallScriptedAnswersFromEnvironment();
    unsetenv("QV_SCRIPTED_ANSWERS");
    // Dialogs show as in the program and run until their answers close them.
    answer_ = [](QDialog &d) {
      // Dialogs are really shown, so the scripted answers close them the way a user would, and
      // this hook only waits.
      d.show();
      // Events are processed for at most 20 rounds. A dialog whose answer closes it goes invisible
      // within them; one still open is reported and ended with result 2, so a missing answer fails
      // the test instead of hanging it.
      for (int i = 0; i < 20 && d.isVisible(); ++i)
        QApplication::processEvents();
      if (d.isVisible()) {
        ADD_FAILURE() << "still open: " << d.objectName().toStdString();
        d.done(2);
      }
      // Whatever result the answer set, or the 2 from done above, goes back to the code that ran
      // the dialog.
      return d.result();
    };
    screen_ = std::make_unique<TMainScreen>();
    // The unique_ptr owns the screen; with delete-on-close off, a close run by a command cannot
    // free it behind the pointer.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    screen_->FirstActivation = false;
    // These are the sender and remembered template before any command. The refusal cases check the
    // same values afterwards to show nothing changed, and A.FCT is the template that Add Cover
    // keeps.
    AppSettings.UserName = "Sam Sender";
    AppSettings.UserFax = "555 0199";
    AppSettings.LastUsedCoversheetTemplate = "A.FCT";
    // Built on the answers just installed, so it must come after
    // InstallScriptedAnswersFromEnvironment; it then drives the screen set on the next line.
    runner_ = std::make_unique<TScriptedCommands>(*platform::ScriptedAnswers());
    runner_->SetScreen(screen_.get());
  }

  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the runner holds the screen, so it goes first,
    // and the answers are removed before the base restores the hook, clock and formats.
    runner_.reset();
    screen_.reset();
    platform::RemoveScriptedAnswers();
    QuickCoverTest::TearDown();
  }

  // Reads every record by number, from 1 to RecCount; GoToRecord leaves the table's cursor on the
  // last record.
  std::vector<TOutgoingFaxRecord> Rows() {
    std::vector<TOutgoingFaxRecord> rows;
    xbase::Table &t = screen_->FaxTable;
    for (int r = 1; r <= t.RecCount(); ++r) {
      t.GoToRecord(r);
      rows.push_back(ReadOutgoingRecord(t));
    }
    return rows;
  }

  // Runs the file's command lines one after another.
  void RunCommands() {
    // Poll is called until it returns false; the loop body is empty because all the work happens
    // inside Poll.
    while (runner_->Poll()) {
    }
  }

  // Lives in the scratch folder, outside the program folder that the base SetUp makes fresh.
  std::string file_ = qvtest::ScratchDir() + "answers.txt";
  std::unique_ptr<TMainScreen> screen_;
  std::unique_ptr<TScriptedCommands> runner_;
};

TEST_F(QuickCoverUnattendedTest, NewTypesChoosesAndChangesTheSender) {
  // One quickfax line types the fields and sets sender=1 and choose=1, which open the sender and
  // template dialogs; the next two lines answer those in that order, and the \n escape in the
  // message stands for a line break.
  WriteFile(file_,
            "command\tNewbutton\n"
            "quickfax\tsave\tsender=1\tchoose=1\trecipient=Ann Archer\tfax=555 0100\t"
            "regarding=Figures\tmessage=Dear Ann,\\n  indented\tflags=X  X \tnotes=n1\t"
            "codes=c1\n"
            "sender\taccept\tname=Sue Sender\tcompany=Sue Ltd\tfax=555 0177\tvoice=555 0176\n"
            "template\tok\tname=b.fct\n");
  RunCommands();
  // Every line was taken, so the file is left empty; the log repeats each answered line with the
  // caption of the dialog that took it, then ends with done.
  EXPECT_EQ(ReadFile(file_), "");
  EXPECT_EQ(ReadFile(file_ + ".log"),
            "command\tNewbutton\n"
            "Fax Cover Sheet Editor\tquickfax\tsave\tsender=1\tchoose=1\trecipient=Ann Archer\t"
            "fax=555 0100\tregarding=Figures\tmessage=Dear Ann,\\n  indented\tflags=X  X \t"
            "notes=n1\tcodes=c1\n"
            "Sender Information\tsender\taccept\tname=Sue Sender\tcompany=Sue Ltd\tfax=555 "
            "0177\tvoice=555 0176\n"
            "Select Fax Cover Template\ttemplate\tok\tname=b.fct\n"
            "done\tNewbutton\n");
  std::vector<TOutgoingFaxRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].recipient, "Ann Archer");
  EXPECT_EQ(rows[0].phone, "555 0100");
  EXPECT_EQ(rows[0].subject, "Figures");
  EXPECT_EQ(rows[0].notes, "n1");
  EXPECT_EQ(rows[0].codes, "c1");
  // The new row gets the first cover number, COV00000.QFF, with its .FCD next to it in SEND.
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  // The .FCD holds the template, the flags line and the message lines, each ended by CRLF: b.fct
  // was chosen and is stored as B.FCT, and "Dear Ann,\n  indented" becomes two lines with the
  // indent kept.
  EXPECT_EQ(ReadFile(send_ + "COV00000.FCD"), "B.FCT\r\nX  X \r\nDear Ann,\r\n  indented\r\n");
  // The chosen template becomes the remembered one, replacing A.FCT from SetUp.
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "B.FCT");
  // The accepted sender details are written to the User section of the INI file.
  platform::TMemIniFile ini(GetIniFileName());
  EXPECT_EQ(ini.ReadString("User", "Name", ""), "Sue Sender");
  EXPECT_EQ(ini.ReadString("User", "Company", ""), "Sue Ltd");
  EXPECT_EQ(ini.ReadString("User", "Fax", ""), "555 0177");
  EXPECT_EQ(ini.ReadString("User", "Voice", ""), "555 0176");
}

// Lines that do not lead to a saved fax: each leaves the list, the sender and
// the remembered template as they were, and logs why.
struct TRefusal {
  // Used as the test's name and by PrintTo.
  const char *name;
  const char *lines;
  const char *log;  // after "command\tNewbutton\n", before "done\tNewbutton\n"
  const char *left; // what stays in the answers file
};

// gtest prints a parameter through this overload, so a failing case shows by its name instead of
// its raw bytes.
void PrintTo(const TRefusal &c, std::ostream *os) { *os << c.name; }

class QuickCoverRefusals : public QuickCoverUnattendedTest,
                           public testing::WithParamInterface<TRefusal> {};

TEST_P(QuickCoverRefusals, NothingIsAdded) {
  const TRefusal c = GetParam();
  WriteFile(file_, std::string("command\tNewbutton\n") + c.lines);
  RunCommands();
  // c.left is what the editor did not take. In Unscripted the line "yes" is not a quickfax line,
  // so the editor logs "unscripted" and leaves the line in the file.
  EXPECT_EQ(ReadFile(file_), c.left);
  EXPECT_EQ(ReadFile(file_ + ".log"),
            std::string("command\tNewbutton\n") + c.log + "done\tNewbutton\n");
  EXPECT_EQ(screen_->FaxTable.RecCount(), 0);
  EXPECT_EQ(AppSettings.UserName, "Sam Sender");
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");
}

// The last argument names each test after the case's name field, as in
// Lines/QuickCoverRefusals.NothingIsAdded/NoSuchTemplate. In that case only A and B were written,
// so C.FCT is logged as "no entry".
INSTANTIATE_TEST_SUITE_P(
    Lines, QuickCoverRefusals,
    testing::Values(
        TRefusal{"NoRecipient", "quickfax\tsave\tfax=555 0100\tregarding=x\n",
                 "Fax Cover Sheet Editor\tquickfax\tsave\tfax=555 0100\tregarding=x\n"
                 "Information\tPlease enter a recipient\n"
                 "save refused\n",
                 ""},
        TRefusal{"NothingToSay", "quickfax\tsave\trecipient=Ann\tfax=555 0100\n",
                 "Fax Cover Sheet Editor\tquickfax\tsave\trecipient=Ann\tfax=555 0100\n"
                 "Information\tPlease enter text for the \"regarding\" field\\nand/or enter a "
                 "message\n"
                 "save refused\n",
                 ""},
        TRefusal{"Cancelled", "quickfax\tcancel\trecipient=Ann\tfax=1\tregarding=x\n",
                 "Fax Cover Sheet Editor\tquickfax\tcancel\trecipient=Ann\tfax=1\tregarding=x\n",
                 ""},
        TRefusal{"Unscripted", "yes\n", "Fax Cover Sheet Editor\tunscripted\n", "yes\n"},
        TRefusal{"SenderAndTemplateCancelled",
                 "quickfax\tcancel\tsender=1\tchoose=1\n"
                 "sender\tcancel\tname=Nobody\n"
                 "template\tcancel\tname=B.FCT\n",
                 "Fax Cover Sheet Editor\tquickfax\tcancel\tsender=1\tchoose=1\n"
                 "Sender Information\tsender\tcancel\tname=Nobody\n"
                 "Select Fax Cover Template\ttemplate\tcancel\tname=B.FCT\n",
                 ""},
        TRefusal{"NoSuchTemplate",
                 "quickfax\tcancel\tchoose=1\n"
                 "template\tok\tname=C.FCT\n",
                 "Fax Cover Sheet Editor\tquickfax\tcancel\tchoose=1\n"
                 "Select Fax Cover Template\ttemplate\tok\tname=C.FCT\n"
                 "no entry\tC.FCT\n",
                 ""},
        TRefusal{"SenderAndTemplateUnscripted", "quickfax\tcancel\tsender=1\tchoose=1\n",
                 "Fax Cover Sheet Editor\tquickfax\tcancel\tsender=1\tchoose=1\n"
                 "Sender Information\tunscripted\n"
                 "Select Fax Cover Template\tunscripted\n",
                 ""}),
    [](const testing::TestParamInfo<TRefusal> &i) { return i.param.name; });

// Add Cover keeps the remembered template; the number is typed as a user
// would, so what does not fit in PHONE is never stored.
TEST_F(QuickCoverUnattendedTest, AddCoverTypesWithinTheFieldLimits) {
  // Sets up an existing row with its fax body; the phone= of the AddCoverButton line finds it by
  // its number.
  WriteFile(send_ + "FAX00000.QFF", "body");
  TOutgoingFaxRecord body;
  body.phone = "555 0111";
  body.recipient = "Bob";
  body.faxDoc = "FAX00000.QFF";
  screen_->FaxTable.Append();
  WriteOutgoingRecord(screen_->FaxTable, body);
  screen_->FaxTable.Post();
  // The fax number is 28 characters, typed into the editor as a user would type it.
  WriteFile(file_, "command\tAddCoverButton\tphone=555 0111\n"
                   "quickfax\tsave\tfax=0123456789012345678901234567\tregarding=Body\n");
  RunCommands();
  std::vector<TOutgoingFaxRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << ReadFile(file_ + ".log");
  // Worked example: of the 28 typed characters, only the first 25 fit and are stored, giving
  // 0123456789012345678901234.
  EXPECT_EQ(rows[0].phone, "0123456789012345678901234");
  EXPECT_EQ(rows[0].recipient, "Bob");
  EXPECT_EQ(rows[0].faxDoc, "FAX00000.QFF");
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  // There is no choose=, so the remembered A.FCT is used. With no flags typed, the flags line is
  // five spaces, and with no message nothing follows it.
  EXPECT_EQ(ReadFile(send_ + "COV00000.FCD"), "A.FCT\r\n     \r\n");
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");
}

} // namespace
