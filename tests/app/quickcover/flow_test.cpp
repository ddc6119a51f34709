// The quick cover sheet through the main window: New, Add Cover and Edit with
// the files they make, the data file, and failed writes that lose nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <map>
#include <memory>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app_ui/main_screen.h"
#include "app_ui/preview_quick_fax_form.h"
#include "app_ui/quick_fax_form.h"
#include "coverdesign/ui/file_list_box.h"
#include "platform/ini_file.h"
#include "tests/app/quickcover/support/quick_cover_fixture.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"

using namespace app;
namespace fs = std::filesystem;
using qvtest::ReadFile;
using qvtest::WriteFile;

namespace {

// What the user types into the editor; an unset field keeps what it shows.
struct TTyped {
  std::optional<QString> recipient, fax, regarding, message, notes, codes;
  std::optional<std::string> flags; // five characters, 'X' ticks
};

// What the editor showed when it opened.
struct TShown {
  QString templateName, label, recipient, fax, regarding, message, notes, codes;
  std::string flags;
};

QCheckBox *Flag(TCreateEditQuickFax &e, int i) {
  QCheckBox *boxes[] = {e.cUrgent, e.cForReview, e.cPleaseComment, e.cPleaseReply,
                        e.cPleaseRecycle};
  return boxes[i];
}

class QuickCoverFlowTest : public quicktest::QuickCoverTest {
protected:
  void SetUp() override {
    QuickCoverTest::SetUp();
    WriteTemplate("A", "Template Alpha");
    WriteTemplate("B", "Template Bravo");
    // The window loads the settings when it is made.
    screen_ = std::make_unique<TMainScreen>();
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(SettingsLoaded);
    AppSettings.UserName = "Sam Sender";
    AppSettings.UserCompany = "Sender Ltd";
    AppSettings.UserFax = "555 0199";
    AppSettings.UserVoice = "555 0198";
    AppSettings.LastUsedCoversheetTemplate = "A.FCT";
  }

  void TearDown() override {
    screen_.reset();
    QuickCoverTest::TearDown();
  }

  // The editor is answered with typed and Save (or Cancel); chooseTemplate,
  // when set, is picked through "&Select Fax Cover Template" first.
  void Answer(const TTyped &typed, bool save = true, const QString &chooseTemplate = "") {
    answer_ = [this, typed, save, chooseTemplate](QDialog &d) -> int {
      if (auto *chooser = qobject_cast<TPreviewQuickFaxForms *>(&d)) {
        chooser->FormShow();
        auto found = chooser->FileListBox1->findItems(chooseTemplate, Qt::MatchFixedString);
        EXPECT_FALSE(found.isEmpty()) << chooseTemplate.toStdString();
        if (!found.isEmpty())
          chooser->FileListBox1->setCurrentItem(found[0]);
        chooser->OKButtonClick();
        return chooser->result();
      }
      auto *e = qobject_cast<TCreateEditQuickFax *>(&d);
      EXPECT_NE(e, nullptr) << d.objectName().toStdString();
      if (!e)
        return 2;
      e->FormShow();
      shown_ = {e->TemplateName,
                e->CurrentQFileLabel->text(),
                e->Recipient->text(),
                e->RecipientFax->text(),
                e->Regarding->text(),
                e->FaxMessage->toPlainText(),
                e->Notes->text(),
                e->Codes->text(),
                ""};
      for (int i = 0; i < 5; ++i)
        shown_.flags += Flag(*e, i)->isChecked() ? 'X' : ' ';
      if (!chooseTemplate.isEmpty())
        e->ExplorerButton1->click();
      auto set = [](TEnterEdit *edit, const std::optional<QString> &v) {
        if (v)
          edit->setText(*v);
      };
      set(e->Recipient, typed.recipient);
      set(e->RecipientFax, typed.fax);
      set(e->Regarding, typed.regarding);
      set(e->Notes, typed.notes);
      set(e->Codes, typed.codes);
      if (typed.message)
        e->FaxMessage->setPlainText(*typed.message);
      if (typed.flags)
        for (int i = 0; i < 5; ++i)
          Flag(*e, i)->setChecked((*typed.flags)[i] == 'X');
      if (!save) {
        e->CancelbuttonClick();
        return e->result();
      }
      e->OkButtonClick();
      return e->result();
    };
  }

  static TTyped Ann() {
    TTyped t;
    t.recipient = "Ann Archer";
    t.fax = "555 0100";
    t.regarding = "Quarterly figures";
    t.message = "Dear Ann,\n   indented line\n\nLast line";
    t.notes = "note";
    t.codes = "code";
    t.flags = "X  X ";
    return t;
  }

  // The page MakeCoverSheetFax gives for a template and the typed values on
  // the fixed date.
  std::string ExpectedPage(const std::string &templatePath, const TTyped &t,
                           const std::string &message) {
    coverdesign::TCoverValues v;
    v.Date = "Friday, December 25, 2026";
    v.Time = "14:05:09";
    v.Regarding = t.regarding->toStdString();
    v.Recipient = t.recipient->toStdString();
    v.RecipientFax = t.fax->toStdString();
    v.Sender = "Sam Sender";
    v.SenderCompany = "Sender Ltd";
    v.SenderFax = "555 0199";
    v.SenderVoice = "555 0198";
    const std::string f = t.flags.value_or("     ");
    v.Urgent = f[0] == 'X';
    v.ForReview = f[1] == 'X';
    v.PleaseComment = f[2] == 'X';
    v.PleaseReply = f[3] == 'X';
    v.PleaseRecycle = f[4] == 'X';
    const std::string out = qvtest::ScratchDir() + "expected.QFF";
    std::string result;
    coverdesign::MakeCoverSheetFax(out, templatePath, v, message, result);
    std::string bytes = ReadFile(out);
    fs::remove(out);
    return bytes;
  }

  std::vector<TOutgoingFaxRecord> Rows() {
    std::vector<TOutgoingFaxRecord> rows;
    xbase::Table &t = screen_->FaxTable;
    for (int r = 1; r <= t.RecCount(); ++r) {
      t.GoToRecord(r);
      if (!t.Deleted())
        rows.push_back(ReadOutgoingRecord(t));
    }
    return rows;
  }

  std::map<std::string, std::string> SendFiles() {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(send_))
      files[e.path().filename().string()] = ReadFile(e.path());
    return files;
  }

  void AddBodyRow(const std::string &doc) {
    WriteFile(send_ + doc, "body");
    TOutgoingFaxRecord r;
    r.recipient = "Bob";
    r.phone = "555 0111";
    r.subject = "Body";
    r.faxDoc = doc;
    screen_->FaxTable.Append();
    WriteOutgoingRecord(screen_->FaxTable, r);
    screen_->FaxTable.Post();
  }

  std::unique_ptr<TMainScreen> screen_;
  TShown shown_;
};

// Pages compared without printing their bytes; the file header's stamp of
// when the file was written (bytes 6 to 9) is left out.
testing::AssertionResult SamePage(std::string actual, std::string expected) {
  for (std::string *page : {&actual, &expected})
    if (page->size() >= 10)
      page->replace(6, 4, 4, '\0');
  if (actual == expected)
    return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
    ++at;
  return testing::AssertionFailure() << "pages differ: " << actual.size() << " bytes against "
                                     << expected.size() << ", first at byte " << at;
}

// Folders compared by names and contents, reported by names and sizes.
testing::AssertionResult SameFiles(const std::map<std::string, std::string> &actual,
                                   const std::map<std::string, std::string> &expected) {
  if (actual == expected)
    return testing::AssertionSuccess();
  auto list = [](const std::map<std::string, std::string> &files) {
    std::string text;
    for (const auto &[name, bytes] : files)
      text += " " + name + "(" + std::to_string(bytes.size()) + ")";
    return text;
  };
  return testing::AssertionFailure() << "files" << list(actual) << " against" << list(expected);
}

const std::string kAnnData = "A.FCT\r\nX  X \r\nDear Ann,\r\n   indented line\r\n\r\nLast line\r\n";
const std::string kAnnMessage = "Dear Ann,\r\n   indented line\r\n\r\nLast line";

} // namespace

// New: a cover-only row, its cover page as the renderer makes it from the
// template and the typed values, the data file, and the template remembered.
TEST_F(QuickCoverFlowTest, NewMakesACoverOnlyFax) {
  AppSettings.LastUsedCoversheetTemplate = "a.fct";
  Answer(Ann());
  screen_->Newbutton->click();
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TCreateEditQuickFax"});
  // The stored name in another letter case shows as the file spells it.
  EXPECT_EQ(shown_.templateName, "A.FCT");
  EXPECT_EQ(shown_.label, "A.FCT");
  EXPECT_EQ(shown_.recipient, "");
  EXPECT_EQ(shown_.flags, "     ");

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  EXPECT_EQ(rows[0].faxDoc, "");
  EXPECT_EQ(rows[0].recipient, "Ann Archer");
  EXPECT_EQ(rows[0].phone, "555 0100");
  EXPECT_EQ(rows[0].subject, "Quarterly figures");
  EXPECT_EQ(rows[0].notes, "note");
  EXPECT_EQ(rows[0].codes, "code");
  screen_->FaxTable.First();
  EXPECT_EQ(screen_->FaxTable.Current().Text("CALCFAXFILE"), "(Cover only)");

  auto files = SendFiles();
  EXPECT_EQ(files.size(), 2u) << "no temporary file is left";
  EXPECT_EQ(files["COV00000.FCD"], kAnnData);
  EXPECT_TRUE(SamePage(files["COV00000.QFF"], ExpectedPage(covers_ + "A.FCT", Ann(), kAnnMessage)));
  EXPECT_TRUE(fakes_.messages.Records.empty());

  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");
  SaveSettings();
  platform::TMemIniFile ini(GetIniFileName());
  EXPECT_EQ(ini.ReadString("Other", "LastUsedCoversheetTemplate", ""), "A.FCT");
}

// The second New opens with the template the first one chose.
TEST_F(QuickCoverFlowTest, NewTwiceWithTwoTemplates) {
  TTyped t = Ann();
  Answer(t, true, "B.FCT");
  screen_->NewbuttonClick();
  EXPECT_EQ(shown_.templateName, "A.FCT");
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "B.FCT");
  t.recipient = "Second";
  t.flags.reset();
  Answer(t);
  screen_->NewbuttonClick();
  EXPECT_EQ(shown_.templateName, "B.FCT");
  EXPECT_EQ(shown_.flags, "     ");

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].faxCover, "COV00001.QFF");
  EXPECT_EQ(rows[1].recipient, "Second");
  auto files = SendFiles();
  EXPECT_TRUE(SamePage(files["COV00000.QFF"], ExpectedPage(covers_ + "B.FCT", Ann(), kAnnMessage)));
  t.flags = "     ";
  EXPECT_TRUE(SamePage(files["COV00001.QFF"], ExpectedPage(covers_ + "B.FCT", t, kAnnMessage)));
  EXPECT_EQ(files["COV00001.FCD"].substr(0, 14), "B.FCT\r\n     \r\n");
}

// Add Cover gives a body row a cover from the remembered template and leaves
// that template remembered even when another one was chosen.
TEST_F(QuickCoverFlowTest, AddCoverToABodyRow) {
  AddBodyRow("FAX00000.QFF");
  screen_->FaxTable.First();
  screen_->SetButtons();
  EXPECT_TRUE(screen_->AddCoverButton->isEnabled());
  TTyped t;
  t.regarding = "Body with cover";
  Answer(t, true, "B.FCT");
  screen_->AddCoverButton->click();
  EXPECT_EQ(shown_.templateName, "A.FCT");
  EXPECT_EQ(shown_.recipient, "Bob");
  EXPECT_EQ(shown_.fax, "555 0111");
  EXPECT_EQ(shown_.regarding, "Body");
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].faxDoc, "FAX00000.QFF");
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  EXPECT_EQ(rows[0].subject, "Body with cover");
  auto files = SendFiles();
  EXPECT_EQ(files["FAX00000.QFF"], "body");
  EXPECT_EQ(files["COV00000.FCD"], "B.FCT\r\n     \r\n");
  screen_->FaxTable.First();
  screen_->SetButtons();
  EXPECT_FALSE(screen_->AddCoverButton->isEnabled());
}

// Edit reopens what was typed and renders the same COV file again; a data
// file spelled ".fcd" is replaced by the ".FCD" one.
TEST_F(QuickCoverFlowTest, EditRewritesTheSameCover) {
  Answer(Ann());
  screen_->NewbuttonClick();
  ASSERT_EQ(Rows().size(), 1u);
  fs::rename(send_ + "COV00000.FCD", send_ + "COV00000.fcd");
  TTyped t = Ann();
  t.message = "New message";
  t.flags = "    X";
  t.regarding = "Revised";
  Answer(t, true, "B.FCT");
  screen_->FaxTable.First();
  screen_->EditButton->click();
  EXPECT_EQ(shown_.templateName, "A.FCT");
  EXPECT_EQ(shown_.flags, "X  X ");
  EXPECT_EQ(shown_.message, "Dear Ann,\n   indented line\n\nLast line");
  EXPECT_EQ(shown_.regarding, "Quarterly figures");
  EXPECT_EQ(shown_.notes, "note");
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  EXPECT_EQ(rows[0].subject, "Revised");
  auto files = SendFiles();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files["COV00000.FCD"], "B.FCT\r\n    X\r\nNew message\r\n");
  EXPECT_TRUE(SamePage(files["COV00000.QFF"], ExpectedPage(covers_ + "B.FCT", t, "New message")));
}

// The data file as read back: its spelling, a flags line that is not five
// characters, a template with a folder, a missing file.
TEST_F(QuickCoverFlowTest, EditReadsTheDataFile) {
  struct Case {
    const char *name, *file; // file nullptr: no data file
    const char *templateName, *flags, *message;
  } cases[] = {
      {"COV00007.fcd", "B.FCT\r\nXXXX\r\n  two\r\n", "B.FCT", "     ", "  two"},
      {"COV00007.FCD", "C:\\covers\\B.FCT\r\nX X X\r\n", "B.FCT", "X X X", ""},
      {"COV00007.FCD", "../B.FCT\nX\xC3\xA9XX \n\xC3\xA9t\xC3\xA9\n", "B.FCT", "X XX ",
       "\xC3\xA9t\xC3\xA9"},
      {nullptr, nullptr, "A.FCT", "     ", ""},
  };
  for (const Case &c : cases) {
    for (const auto &e : fs::directory_iterator(send_))
      fs::remove(e.path());
    WriteFile(send_ + "COV00007.QFF", "old cover");
    if (c.file)
      WriteFile(send_ + c.name, c.file);
    while (screen_->FaxTable.RecCount() > 0 && !screen_->FaxTable.IsEmpty()) {
      screen_->FaxTable.First();
      screen_->FaxTable.Delete();
    }
    TOutgoingFaxRecord r;
    r.recipient = "Ann";
    r.phone = "1";
    r.faxCover = "cov00007.qff";
    screen_->FaxTable.Append();
    WriteOutgoingRecord(screen_->FaxTable, r);
    screen_->FaxTable.Post();
    screen_->FaxTable.First();
    Answer({}, false);
    screen_->EditButtonClick();
    const std::string what = c.file ? c.file : "none";
    EXPECT_EQ(shown_.templateName.toStdString(), c.templateName) << what;
    EXPECT_EQ(shown_.flags, c.flags) << what;
    EXPECT_EQ(shown_.message.toStdString(), c.message) << what;
  }
}

// A message line that starts with blanks, and a line in UTF-8, reach the
// data file and the editor unchanged.
TEST_F(QuickCoverFlowTest, MessageLinesRoundTrip) {
  TTyped t = Ann();
  t.message = QString::fromUtf8("  two blanks\n\tand a tab\n\xC3\xA9t\xC3\xA9 caf\xC3\xA9");
  Answer(t);
  screen_->NewbuttonClick();
  EXPECT_EQ(ReadFile(send_ + "COV00000.FCD"),
            "A.FCT\r\nX  X \r\n  two blanks\r\n\tand a tab\r\n\xC3\xA9t\xC3\xA9 caf\xC3\xA9\r\n");
  Answer({}, false);
  screen_->FaxTable.First();
  screen_->EditButtonClick();
  EXPECT_EQ(shown_.message, *t.message);
}

TEST_F(QuickCoverFlowTest, ReceiveModeRefusesAndCancelChangesNothing) {
  AddBodyRow("FAX00000.QFF");
  WriteFile(send_ + "COV00001.QFF", "cover");
  WriteFile(send_ + "COV00001.FCD", "B.FCT\r\nXXXXX\r\n");
  TOutgoingFaxRecord r;
  r.faxCover = "COV00001.QFF";
  screen_->FaxTable.Append();
  WriteOutgoingRecord(screen_->FaxTable, r);
  screen_->FaxTable.Post();
  const auto rows = Rows();
  const auto files = SendFiles();

  screen_->ReceiveModeOn = true;
  const std::string refusal = "You are in Fax Receive mode. This operation cannot be done\nwhile "
                              "in Fax Receive mode. Click the Stop button to end\nFax Receive mode";
  screen_->NewbuttonClick();
  screen_->FaxTable.First();
  screen_->AddCoverButtonClick();
  screen_->FaxTable.Last();
  screen_->EditButtonClick();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{refusal, refusal, refusal}));
  EXPECT_TRUE(dialogs_.empty());

  screen_->ReceiveModeOn = false;
  Answer(Ann(), false);
  screen_->NewbuttonClick();
  screen_->FaxTable.First();
  screen_->AddCoverButtonClick();
  screen_->FaxTable.Last();
  screen_->EditButtonClick();
  EXPECT_EQ(dialogs_.size(), 3u);
  EXPECT_EQ(Rows().size(), rows.size());
  EXPECT_EQ(Rows()[0].faxCover, "");
  EXPECT_EQ(Rows()[1].recipient, "");
  EXPECT_TRUE(SameFiles(SendFiles(), files));
  EXPECT_EQ(AppSettings.LastUsedCoversheetTemplate, "A.FCT");
}

// A remembered template with a folder renders the file of that name in Covers/.
TEST_F(QuickCoverFlowTest, RememberedTemplateStaysInCovers) {
  coverdesign::WriteCoverTemplate(quicktest::TemplateRecords("Outside"), appDir_ + "x.fct");
  coverdesign::WriteCoverTemplate(quicktest::TemplateRecords("Inside"), covers_ + "x.fct");
  AppSettings.LastUsedCoversheetTemplate = "../x.fct";
  Answer(Ann());
  screen_->NewbuttonClick();
  EXPECT_TRUE(SamePage(ReadFile(send_ + "COV00000.QFF"),
                       ExpectedPage(covers_ + "x.fct", Ann(), kAnnMessage)));
  EXPECT_EQ(ReadFile(send_ + "COV00000.FCD").substr(0, 7), "x.fct\r\n");
}

// A write that fails while the cover is made: New adds no row and leaves no
// COV file; Edit keeps the old cover and data file byte for byte.
TEST_F(QuickCoverFlowTest, FailedWritesLoseNothing) {
  Answer(Ann());
  screen_->NewbuttonClick();
  const auto rowsBefore = Rows();
  const auto filesBefore = SendFiles();
  ASSERT_EQ(rowsBefore.size(), 1u);

  const int newRc = qvtest::RunWithFileSizeLimit(4000, [&] {
    fakes_.messages.Records.clear();
    screen_->NewbuttonClick();
    return fakes_.messages.Boxes().size() == 1 ? 0 : 1;
  });
  EXPECT_EQ(newRc, 0) << "the error was shown once";
  const int editRc = qvtest::RunWithFileSizeLimit(4000, [&] {
    fakes_.messages.Records.clear();
    TTyped t = Ann();
    t.message = "changed";
    Answer(t);
    screen_->FaxTable.First();
    screen_->EditButtonClick();
    return fakes_.messages.Boxes().size() == 1 ? 0 : 1;
  });
  EXPECT_EQ(editRc, 0) << "the error was shown once";

  screen_->FaxTableCloseAndOpen();
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].subject, rowsBefore[0].subject);
  EXPECT_TRUE(SameFiles(SendFiles(), filesBefore));
}

// The page is made but the row cannot be stored: the new cover and its data
// file go again and no row is added.
TEST_F(QuickCoverFlowTest, FailedRowRemovesTheNewCover) {
  const std::size_t page = ExpectedPage(covers_ + "A.FCT", Ann(), kAnnMessage).size();
  const std::size_t limit = page + 2048;
  const std::string table = appDir_ + "QVOUT.DBF";
  for (int i = 0; fs::file_size(table) < limit + 1024; ++i)
    AddBodyRow("FAX" + std::to_string(10000 + i) + ".QFF");
  const auto filesBefore = SendFiles();
  const int rowsBefore = screen_->FaxTable.RecCount();

  const int rc = qvtest::RunWithFileSizeLimit(limit, [&] {
    Answer(Ann());
    fakes_.messages.Records.clear();
    screen_->NewbuttonClick();
    return fakes_.messages.Boxes().size() == 1 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0) << "the error was shown once";
  screen_->FaxTableCloseAndOpen();
  EXPECT_EQ(screen_->FaxTable.RecCount(), rowsBefore);
  EXPECT_TRUE(SameFiles(SendFiles(), filesBefore));
}
