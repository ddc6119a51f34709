// The main window's record commands: clone, delete in every form, archive,
// forward, edit, and the help menu's windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/about_box.h"
#include "app_ui/fax_editor.h"
#include "app_ui/main_screen.h"
#include "app_ui/quick_start.h"
#include "app_ui/small_dialogs.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/graphic_panel.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kQuestionFlags = 0x124; // Yes/No, question icon, No the default

using qvtest::ReadFile;
using qvtest::WriteFile;

// Every file of a folder with its contents.
std::map<std::string, std::string> Files(const std::string &dir) {
  std::map<std::string, std::string> files;
  // Subfolders are stored as "<dir>", so a test sees a folder that stands where a file should be.
  // The map keys sort by name and compare with case.
  for (const auto &e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
  return files;
}

// The records that are not deleted, in file order.
std::vector<TOutgoingFaxRecord> Outgoing(xbase::Table &t) {
  std::vector<TOutgoingFaxRecord> rows;
  // Record numbers run from 1 up to and including RecCount. Rows flagged Deleted are skipped, so
  // the vector holds only the live records.
  for (int r = 1; r <= t.RecCount(); ++r) {
    t.GoToRecord(r);
    if (!t.Deleted())
      rows.push_back(ReadOutgoingRecord(t));
  }
  return rows;
}

// Walks the received table the same way Outgoing walks the outgoing one.
std::vector<TReceivedFaxRecord> Received(xbase::Table &t) {
  std::vector<TReceivedFaxRecord> rows;
  for (int r = 1; r <= t.RecCount(); ++r) {
    t.GoToRecord(r);
    if (!t.Deleted())
      rows.push_back(ReadReceivedRecord(t));
  }
  return rows;
}

class RecordCommandsTest : public testing::Test {
protected:
  void SetUp() override {
    appDir_ = qvtest::FreshProgramFolder();
    // The previous tick source and modal hook are saved so TearDown can put them back.
    previousTicks_ = platform::SetTickSource(&ticks_);
    // Every modal dialog's object name is recorded before it is answered. With no answer_ set, the
    // dialog fails the test and returns 2, the result the dialogs give for Cancel.
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      dialogs_.push_back(d.objectName().toStdString());
      if (!answer_) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 2;
      }
      return answer_(d);
    });
    screen_ = std::make_unique<TMainScreen>();
    // The unique_ptr owns the screen, so the window must not delete itself on close as well.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Both paths assume appDir_ ends with a separator.
    send_ = appDir_ + "SEND/";
    receive_ = appDir_ + "Receive/";
  }

  void TearDown() override {
    // The screen is destroyed before the hooks are restored, so anything it does while closing
    // still reaches the fakes.
    screen_.reset();
    platform::SetModalRunHook(previousHook_);
    platform::SetTickSource(previousTicks_);
  }

  void AddOutgoing(const TOutgoingFaxRecord &r) {
    // The row is stored only by Post; Append and the field writes alone leave it pending.
    screen_->FaxTable.Append();
    WriteOutgoingRecord(screen_->FaxTable, r);
    screen_->FaxTable.Post();
  }

  void AddReceived(const TReceivedFaxRecord &r) {
    screen_->RecTable.Append();
    WriteReceivedRecord(screen_->RecTable, r);
    screen_->RecTable.Post();
  }

  // Recipient and phone are fixed, so each test only chooses the subject and the file names.
  static TOutgoingFaxRecord Fax(const std::string &subject, const std::string &doc,
                                const std::string &cover = "") {
    TOutgoingFaxRecord r;
    r.subject = subject;
    r.recipient = "Ann";
    r.phone = "555 0100";
    r.faxDoc = doc;
    r.faxCover = cover;
    return r;
  }

  // Notes start as "old", so a test can tell whether a command changed or kept them.
  static TReceivedFaxRecord Rec(const std::string &from, const std::string &file) {
    TReceivedFaxRecord r;
    r.from = from;
    r.faxFile = file;
    r.pages = 1;
    r.notes = "old";
    return r;
  }

  // Shows the received list, on its first record.
  void ShowReceived() {
    // Index 1 is the received list and 0 the outgoing one. The commands act on the table of the
    // tab that is shown.
    screen_->TabSet1->setCurrentIndex(1);
    screen_->RecTable.First();
  }

  void ExpectQuestion(size_t index, const std::string &text, const std::string &caption) {
    // The index counts every message box shown so far in the test, across all commands.
    auto boxes = fakes_.messages.Boxes();
    ASSERT_GT(boxes.size(), index);
    EXPECT_EQ(boxes[index].Text, text);
    EXPECT_EQ(boxes[index].Caption, caption);
    EXPECT_EQ(boxes[index].Flags, kQuestionFlags);
  }

  std::string appDir_, send_, receive_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  qvtest::TFakeServices fakes_;
  // Chooses the result of each modal dialog; left empty, any dialog is a failure.
  std::function<int(QDialog &)> answer_;
  std::vector<std::string> dialogs_;
  platform::TModalRunHook previousHook_;
  std::unique_ptr<TMainScreen> screen_;
};

} // namespace

// Body and cover are copied to new names, the data file (spelled ".fcd" here)
// with them as ".FCD"; the clone carries nothing of the sending history.
TEST_F(RecordCommandsTest, CloneCopiesBodyCoverAndDataFile) {
  WriteFile(send_ + "FAX00000.QFF", "body");
  WriteFile(send_ + "COV00000.QFF", "cover");
  WriteFile(send_ + "COV00000.fcd", "data");
  TOutgoingFaxRecord r = Fax("Plan", "FAX00000.QFF", "COV00000.QFF");
  r.notes = "n";
  r.codes = "c";
  r.lastResult = "Sent OK";
  r.timeSent = "10:00";
  r.dateSent = xbase::Date{2026, 1, 2};
  AddOutgoing(r);
  screen_->FaxTable.First();
  // The scripted IDYES answers the clone question.
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuCloneClick();

  ExpectQuestion(0, "Clone the current fax?\n(subject: \"Plan\")", "Clone");
  auto rows = Outgoing(screen_->FaxTable);
  ASSERT_EQ(rows.size(), 2u);
  const TOutgoingFaxRecord &clone = rows[1];
  // The clone takes the next free number, 00001, for both body and cover.
  EXPECT_EQ(clone.faxDoc, "FAX00001.QFF");
  EXPECT_EQ(clone.faxCover, "COV00001.QFF");
  EXPECT_EQ(clone.subject, "[clone] Plan");
  EXPECT_EQ(clone.recipient, "Ann");
  EXPECT_EQ(clone.phone, "555 0100");
  EXPECT_TRUE(clone.dateSent.IsEmpty());
  for (const std::string &empty : {clone.timeSent, clone.lastResult, clone.notes, clone.codes})
    EXPECT_EQ(empty, "");
  // The originals are left as they were, and only the cover's data file changes its extension case
  // in the copy.
  EXPECT_EQ(Files(send_), (std::map<std::string, std::string>{{"COV00000.QFF", "cover"},
                                                              {"COV00000.fcd", "data"},
                                                              {"COV00001.FCD", "data"},
                                                              {"COV00001.QFF", "cover"},
                                                              {"FAX00000.QFF", "body"},
                                                              {"FAX00001.QFF", "body"}}));
}

TEST_F(RecordCommandsTest, CloneLeavesOutACoverWithoutDataAndUndoesAFailedCopy) {
  WriteFile(send_ + "COV00000.QFF", "cover");
  // No COV00000.FCD exists, so the clone gets no cover name and no file is copied, as the checks
  // below show.
  AddOutgoing(Fax("Cover only", "", "COV00000.QFF"));
  screen_->FaxTable.First();
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuCloneClick();
  auto rows = Outgoing(screen_->FaxTable);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].faxDoc, "");
  EXPECT_EQ(rows[1].faxCover, "");
  EXPECT_EQ(Files(send_).size(), 1u);

  // The body cannot be copied (it is a folder): no row, no new file, one message
  // that says why.
  fs::create_directory(send_ + "FAX00000.QFF");
  WriteFile(send_ + "COV00001.QFF", "cover");
  WriteFile(send_ + "COV00001.FCD", "data");
  AddOutgoing(Fax("Broken", "FAX00000.QFF", "COV00001.QFF"));
  auto before = Files(send_);
  // Record 3 is "Broken": record 1 is the cover-only fax and record 2 its clone.
  screen_->FaxTable.GoToRecord(3);
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuCloneClick();
  EXPECT_EQ(Outgoing(screen_->FaxTable).size(), 3u);
  // COV00001 has no copy left behind either, so the files look as they did before the clone.
  EXPECT_EQ(Files(send_), before);
  EXPECT_EQ(fakes_.messages.Boxes().back().Text,
            "Unable to copy the fax file\n" + send_ + "FAX00000.QFF: not a regular file");
}

TEST_F(RecordCommandsTest, DeleteCoverOfTwoPartFaxKeepsTheBody) {
  WriteFile(send_ + "FAX00000.QFF", "body");
  WriteFile(send_ + "COV00000.QFF", "cover");
  WriteFile(send_ + "cov00000.fcd", "data");
  // The cover is named in lower case while the file on disk is upper case. The cover and its
  // lowercase data file are still removed, so names are matched without case.
  AddOutgoing(Fax("Two parts", "FAX00000.QFF", "cov00000.qff"));
  screen_->FaxTable.First();
  answer_ = [](QDialog &d) {
    auto &what = static_cast<TDeleteWhat &>(d);
    // Choice 0 deletes the cover only; the body stays and the record keeps its faxDoc.
    what.WhatToDelete->SetItemIndex(0);
    what.OkButtonClick();
    return what.result();
  };
  screen_->DeleteButtonClick();
  auto rows = Outgoing(screen_->FaxTable);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].faxDoc, "FAX00000.QFF");
  EXPECT_EQ(rows[0].faxCover, "");
  EXPECT_EQ(Files(send_), (std::map<std::string, std::string>{{"FAX00000.QFF", "body"}}));
}

TEST_F(RecordCommandsTest, DeleteBodyOrWholeTwoPartFax) {
  WriteFile(send_ + "FAX00000.QFF", "body");
  WriteFile(send_ + "COV00000.QFF", "cover");
  WriteFile(send_ + "cov00000.fcd", "data");
  AddOutgoing(Fax("Two parts", "fax00000.qff", "COV00000.QFF"));
  screen_->FaxTable.First();
  answer_ = [](QDialog &d) {
    auto *what = qobject_cast<TDeleteWhat *>(&d);
    EXPECT_NE(what, nullptr);
    // Choice 1 deletes the body; the record stays with only its cover.
    what->WhatToDelete->SetItemIndex(1);
    what->OkButtonClick();
    return what->result();
  };
  screen_->DeleteButtonClick();
  // Only the delete-choice dialog ran as a modal dialog.
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TDeleteWhat"});
  auto rows = Outgoing(screen_->FaxTable);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].faxDoc, "");
  EXPECT_EQ(rows[0].faxCover, "COV00000.QFF");
  screen_->FaxTable.First();
  // CALCFAXFILE reads "(Cover only)" for a row with no body.
  EXPECT_EQ(screen_->FaxTable.Current().Text("CALCFAXFILE"), "(Cover only)");
  EXPECT_EQ(Files(send_), (std::map<std::string, std::string>{{"COV00000.QFF", "cover"},
                                                              {"cov00000.fcd", "data"}}));

  // Cancel deletes nothing; the default choice deletes the record and every file.
  WriteFile(send_ + "FAX00001.QFF", "body");
  AddOutgoing(Fax("Second", "FAX00001.QFF", "COV00000.QFF"));
  AddOutgoing(Fax("Third", "", "COV00000.QFF"));
  // Record 2 is "Second"; after Cancel all three rows remain.
  screen_->FaxTable.GoToRecord(2);
  answer_ = [](QDialog &d) {
    auto &what = static_cast<TDeleteWhat &>(d);
    what.CancelbuttonClick();
    return what.result();
  };
  screen_->DeleteButtonClick();
  EXPECT_EQ(Outgoing(screen_->FaxTable).size(), 3u);
  answer_ = [](QDialog &d) {
    auto &what = static_cast<TDeleteWhat &>(d);
    // No choice is set, so the default, both parts, applies.
    what.OkButtonClick();
    return what.result();
  };
  // "Second" and its body FAX00001 go, but COV00000 stays because records 1 and 3 still name it.
  screen_->FaxTable.GoToRecord(2);
  screen_->DeleteButtonClick();
  // The cover stays while other records name it.
  EXPECT_EQ(Files(send_), (std::map<std::string, std::string>{{"COV00000.QFF", "cover"},
                                                              {"cov00000.fcd", "data"}}));
  // Both remaining rows hold only a cover, so a Yes/No question is asked instead of the choice
  // dialog. After the second delete no record names the cover, so it and its data file are
  // removed.
  for (int i = 0; i < 2; ++i) {
    screen_->FaxTable.First();
    fakes_.messages.Script(platform::IDYES);
    screen_->DeleteButtonClick();
  }
  // Box 0 is the first question, because the earlier deletes used the choice dialog and not a
  // message box.
  ExpectQuestion(0, "Delete the current fax?\n(subject: \"Two parts\")", "Delete");
  EXPECT_TRUE(Outgoing(screen_->FaxTable).empty());
  EXPECT_TRUE(Files(send_).empty());
}

// Only bare names inside SEND/ and Receive/ are touched; a file another record
// still names stays.
TEST_F(RecordCommandsTest, DeleteTouchesOnlyFilesNoOtherRecordNames) {
  WriteFile(appDir_ + "keep.QFF", "keep");
  WriteFile(send_ + "FAX00000.QFF", "shared");
  AddOutgoing(Fax("Foreign", "../keep.QFF"));
  AddOutgoing(Fax("First", "FAX00000.QFF"));
  AddOutgoing(Fax("Reused", "fax00000.QFF"));
  // Record numbers stay fixed after a delete, so 2 still means "First". "../keep.QFF" is not a
  // bare name and is never removed. FAX00000 survives because record 3 names it in other case.
  for (int recNo : {1, 2}) {
    screen_->FaxTable.GoToRecord(recNo);
    fakes_.messages.Script(platform::IDYES);
    screen_->DeleteButtonClick();
  }
  EXPECT_EQ(Outgoing(screen_->FaxTable).size(), 1u);
  EXPECT_EQ(ReadFile(appDir_ + "keep.QFF"), "keep");
  EXPECT_EQ(ReadFile(send_ + "FAX00000.QFF"), "shared");
  screen_->FaxTable.GoToRecord(3);
  fakes_.messages.Script(platform::IDYES);
  // Once no other record names FAX00000, deleting record 3 removes it.
  screen_->DeleteButtonClick();
  EXPECT_FALSE(fs::exists(send_ + "FAX00000.QFF"));

  WriteFile(receive_ + "REC00000.QFF", "r");
  AddReceived(Rec("Missing", "REC00009.QFF"));
  AddReceived(Rec("Empty", ""));
  AddReceived(Rec("Present", "rec00000.qff"));
  ShowReceived();
  // The three received records cover a missing file, an empty name and a lowercase name for an
  // upper-case file.
  for (int i = 0; i < 3; ++i) {
    screen_->RecTable.First();
    fakes_.messages.Script(platform::IDYES);
    screen_->DeleteButtonClick();
  }
  std::set<std::string> asked;
  // Boxes 0 to 2 were the outgoing questions. The rest are compared as a set, so the order First
  // reaches the rows does not matter.
  for (size_t i = 3; i < fakes_.messages.Boxes().size(); ++i)
    asked.insert(fakes_.messages.Boxes()[i].Text);
  EXPECT_EQ(asked, (std::set<std::string>{"Delete the current fax?\n(from: \"Missing\")",
                                          "Delete the current fax?\n(from: \"Empty\")",
                                          "Delete the current fax?\n(from: \"Present\")"}));
  EXPECT_TRUE(Received(screen_->RecTable).empty());
  // The Receive folder itself stays, even when empty.
  EXPECT_TRUE(fs::is_directory(receive_));
  EXPECT_TRUE(Files(receive_).empty());
}

TEST_F(RecordCommandsTest, ReceivedCommandsBeepWhileAFaxArrives) {
  AddReceived(Rec("Bob", "REC00000.QFF"));
  ShowReceived();
  // While a fax is arriving, delete, archive and edit on the received list beep and ask nothing.
  screen_->ReceivingNow = true;
  screen_->DeleteButtonClick();
  screen_->mnuArchiveClick();
  screen_->EditButtonClick();
  EXPECT_EQ(fakes_.messages.BeepCount(), 3);
  EXPECT_TRUE(fakes_.messages.Boxes().empty());
  EXPECT_EQ(Received(screen_->RecTable).size(), 1u);

  // Empty lists beep too.
  screen_->ReceivingNow = false;
  // Tab 0 with no outgoing rows: each of the four commands beeps, raising the count from 3 to 7.
  screen_->TabSet1->setCurrentIndex(0);
  screen_->mnuCloneClick();
  screen_->DeleteButtonClick();
  screen_->mnuArchiveClick();
  screen_->EditButtonClick();
  EXPECT_EQ(fakes_.messages.BeepCount(), 7);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(RecordCommandsTest, ArchiveQuestionsAndTheTableTheyChange) {
  AddOutgoing(Fax("", "FAX00000.QFF"));
  AddOutgoing(Fax("Kept", "FAX00001.QFF"));
  AddReceived(Rec("Bob", "REC00000.QFF"));
  AddReceived(Rec("", "REC00001.QFF"));
  // FaxTable is left on record 2 to show that archiving on the received tab does not move it.
  screen_->FaxTable.GoToRecord(2);
  ShowReceived();
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuArchiveClick();
  // The archive question quotes nothing, unlike the delete question.
  ExpectQuestion(0, "Archive the current fax?\n(from: Bob)", "Archive");
  auto rec = Received(screen_->RecTable);
  EXPECT_TRUE(rec[0].archived);
  EXPECT_FALSE(rec[1].archived);
  EXPECT_EQ(screen_->FaxTable.RecNo(), 2);
  for (const auto &r : Outgoing(screen_->FaxTable))
    EXPECT_FALSE(r.archived);

  screen_->RecTable.GoToRecord(2);
  fakes_.messages.Script(platform::IDNO);
  screen_->mnuArchiveClick();
  // An empty sender leaves nothing after the newline.
  ExpectQuestion(1, "Archive the current fax?\n", "Archive");

  // Archived records show once asked for; then the question is UnArchive.
  screen_->TabSet1->setCurrentIndex(0);
  screen_->mnuShowArchives->setChecked(true);
  screen_->mnuShowArchivesClick();
  screen_->FaxTable.GoToRecord(1);
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuArchiveClick();
  // An empty subject reads "(no subject)".
  ExpectQuestion(2, "Archive the current fax?\n(no subject)", "Archive");
  EXPECT_TRUE(Outgoing(screen_->FaxTable)[0].archived);
  screen_->FaxTable.GoToRecord(1);
  fakes_.messages.Script(platform::IDYES);
  screen_->mnuArchiveClick();
  // An archived record is asked about as UnArchive, yet the caption stays "Archive".
  ExpectQuestion(3, "UnArchive the current fax?\n(no subject)", "Archive");
  EXPECT_FALSE(Outgoing(screen_->FaxTable)[0].archived);
  screen_->FaxTable.GoToRecord(2);
  fakes_.messages.Script(platform::IDNO);
  // IDNO leaves "Kept" as it is, as the question is still asked.
  screen_->mnuArchiveClick();
  ExpectQuestion(4, "Archive the current fax?\n(subject: Kept)", "Archive");
}

// The sender's ID is stored as the far end sent it, blanks before it
// included; the texts name it without them.
TEST_F(RecordCommandsTest, ForwardAddsAnOutgoingCopy) {
  WriteFile(receive_ + "REC00000.QFF", "received");
  // The sender ID keeps its leading blanks in the record.
  AddReceived(Rec("      +1 555 0100", "rec00000.qff"));
  ShowReceived();
  fakes_.messages.Script(platform::IDYES);
  answer_ = [](QDialog &d) {
    auto &editor = dynamic_cast<TFaxEditor &>(d);
    EXPECT_EQ(editor.windowTitle(), "Forward fax from: +1 555 0100");
    // A forward starts with every field of the editor empty.
    for (QLineEdit *e :
         {static_cast<QLineEdit *>(editor.Recipient), static_cast<QLineEdit *>(editor.FaxNumber),
          static_cast<QLineEdit *>(editor.Subject), static_cast<QLineEdit *>(editor.Notes),
          static_cast<QLineEdit *>(editor.Codes)})
      EXPECT_EQ(e->text(), "");
    editor.Recipient->setText("Carl");
    editor.FaxNumber->setText("555 0199");
    editor.Subject->setText("FYI");
    editor.Notes->setText("from Bob");
    editor.Codes->setText("X1");
    editor.OKButtonClick();
    return editor.result();
  };
  screen_->mnuForwardClick();
  ExpectQuestion(0, "Forward the current fax to be sent?\n(from: +1 555 0100)", "Forward");
  // After the forward, the outgoing tab and page 0 of the notebook are shown.
  EXPECT_EQ(screen_->TabSet1->currentIndex(), 0);
  EXPECT_EQ(screen_->NoteBook->currentIndex(), 0);
  auto rows = Outgoing(screen_->FaxTable);
  ASSERT_EQ(rows.size(), 1u);
  // The copy in SEND/ gets the FWD prefix and its own number.
  EXPECT_EQ(rows[0].faxDoc, "FWD00000.QFF");
  EXPECT_EQ(rows[0].recipient, "Carl");
  EXPECT_EQ(rows[0].phone, "555 0199");
  EXPECT_EQ(rows[0].subject, "FYI");
  EXPECT_EQ(rows[0].notes, "from Bob");
  EXPECT_EQ(rows[0].codes, "X1");
  EXPECT_EQ(ReadFile(send_ + "FWD00000.QFF"), "received");
  auto rec = Received(screen_->RecTable);
  ASSERT_EQ(rec.size(), 1u);
  // The received record and its file are left as they were.
  EXPECT_EQ(rec[0].faxFile, "rec00000.qff");
  EXPECT_EQ(rec[0].notes, "old");
  EXPECT_EQ(Files(receive_), (std::map<std::string, std::string>{{"REC00000.QFF", "received"}}));

  // A missing file asks nothing; receive mode refuses.
  AddReceived(Rec("Gone", "REC00005.QFF"));
  screen_->RecTable.GoToRecord(2);
  screen_->mnuForwardClick();
  // Only the first forward's question is on record.
  EXPECT_EQ(fakes_.messages.Boxes().size(), 1u);
  screen_->ReceiveModeOn = true;
  screen_->mnuForwardClick();
  EXPECT_EQ(fakes_.messages.Boxes().back().Text.substr(0, 31), "You are in Fax Receive mode. Th");
}

// A forward that cannot copy the fax (the disk is full) adds nothing and says
// which file could not be written, and why.
TEST_F(RecordCommandsTest, AForwardOnAFullDiskSaysWhy) {
  // 300000 bytes is past the 100000-byte limit set below, so the copy into SEND/ fails partway.
  WriteFile(receive_ + "REC00000.QFF", std::string(300000, 'r'));
  AddReceived(Rec("Bob", "rec00000.qff"));
  ShowReceived();
  fakes_.messages.Script(platform::IDYES);
  answer_ = [](QDialog &d) {
    auto &editor = dynamic_cast<TFaxEditor &>(d);
    editor.Recipient->setText("Carl");
    editor.OKButtonClick();
    return editor.result();
  };
  {
    // The limit holds only inside this block and is lifted when `full` goes out of scope.
    qvtest::TFileSizeLimitScope full(100000);
    screen_->mnuForwardClick();
  }
  // Box 0 is the forward question and box 1 the copy error.
  ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
  EXPECT_EQ(fakes_.messages.Boxes()[1].Text,
            "Unable to copy the fax file\n" + send_ + "FWD00000.QFF: File too large");
  EXPECT_TRUE(Outgoing(screen_->FaxTable).empty());
  // The partly written FWD file is not left behind.
  EXPECT_TRUE(Files(send_).empty());
}

// A forward needs someone to send to: OK on a form with neither recipient nor
// number (blanks count as nothing) keeps the editor open and adds no row.
TEST_F(RecordCommandsTest, ForwardRefusesAFormWithNoRecipientAndNoNumber) {
  WriteFile(receive_ + "REC00000.QFF", "received");
  AddReceived(Rec("Bob", "rec00000.qff"));
  ShowReceived();
  fakes_.messages.Script(platform::IDYES);
  std::vector<int> results;
  answer_ = [&](QDialog &d) {
    auto &editor = dynamic_cast<TFaxEditor &>(d);
    // The first OK, on an empty form, gives result 0 and the dialog stays open.
    editor.OKButton->click();
    results.push_back(editor.result());
    // A recipient of only blanks is refused like an empty one, even with other fields filled.
    editor.Recipient->setText("   ");
    editor.Subject->setText("FYI");
    editor.Notes->setText("n");
    editor.OKButton->click();
    results.push_back(editor.result());
    editor.CancelButton->click();
    return editor.result();
  };
  screen_->mnuForwardClick();
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  // Box 0 is the forward question; boxes 1 and 2 are the two refusals.
  ASSERT_EQ(fakes_.messages.Boxes().size(), 3u);
  for (int i : {1, 2})
    EXPECT_EQ(fakes_.messages.Boxes()[i].Text, "Please enter the recipient or the fax number");
  EXPECT_TRUE(Outgoing(screen_->FaxTable).empty());
  EXPECT_TRUE(Files(send_).empty());
}

TEST_F(RecordCommandsTest, EditWritesTheDialogFieldsBack) {
  TOutgoingFaxRecord r = Fax("Plan", "FAX00000.QFF");
  r.notes = "n";
  r.codes = "c";
  AddOutgoing(r);
  AddOutgoing(Fax("Other", "FAX00001.QFF"));
  screen_->FaxTable.First();
  answer_ = [](QDialog &d) {
    auto &editor = dynamic_cast<TFaxEditor &>(d);
    EXPECT_EQ(editor.Recipient->text(), "Ann");
    EXPECT_EQ(editor.FaxNumber->text(), "555 0100");
    EXPECT_EQ(editor.Subject->text(), "Plan");
    EXPECT_EQ(editor.Notes->text(), "n");
    EXPECT_EQ(editor.Codes->text(), "c");
    editor.Subject->setText("New plan");
    // Clearing a field writes an empty value back, not the old one.
    editor.Codes->setText("");
    editor.OKButtonClick();
    return editor.result();
  };
  screen_->EditButtonClick();
  auto rows = Outgoing(screen_->FaxTable);
  EXPECT_EQ(rows[0].subject, "New plan");
  EXPECT_EQ(rows[0].codes, "");
  // Only the current record is changed.
  EXPECT_EQ(rows[1].subject, "Other");

  AddReceived(Rec("Bob", "REC00000.QFF"));
  ShowReceived();
  answer_ = [](QDialog &d) {
    auto &notes = dynamic_cast<TEditReceiveNotes &>(d);
    // The notes dialog shows the sender as "From: " followed by the from field.
    EXPECT_EQ(notes.Descript->text(), "From: Bob");
    EXPECT_EQ(notes.Notes->text(), "old");
    notes.Notes->setText("called back");
    notes.OKButtonClick();
    return notes.result();
  };
  screen_->EditButtonClick();
  EXPECT_EQ(Received(screen_->RecTable)[0].notes, "called back");
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"TFaxEditor", "TEditReceiveNotes"}));
}

TEST_F(RecordCommandsTest, HelpMenuWindowsAndWebSite) {
  answer_ = [](QDialog &d) {
    // The about box opened from the menu shows its OK button; every dialog here is answered with
    // 1.
    if (auto *about = dynamic_cast<TSplashform *>(&d)) {
      EXPECT_TRUE(about->OKButton->isVisibleTo(about));
    }
    return 1;
  };
  screen_->About1Click();
  screen_->StartHere1Click();
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"TSplashform", "TQuickStart"}));
  // With receive mode off, online help opens the help contents and no web address.
  screen_->mnuOnLineClick();
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{platform::HelpContents});
  EXPECT_TRUE(fakes_.urls.Urls.empty());
  screen_->ReceiveModeOn = true;
  // In receive mode the help is refused with a message box, and the context list stays at one
  // entry.
  screen_->mnuOnLineClick();
  EXPECT_EQ(fakes_.help.Contexts.size(), 1u);
  EXPECT_EQ(fakes_.messages.Boxes().size(), 1u);

  // The list headings are captioned panels.
  EXPECT_EQ(screen_->GraphicPanel1->Caption(), "Outgoing Faxes");
  // The outgoing heading is blue and the incoming one green with white text.
  EXPECT_EQ(screen_->GraphicPanel1->Color(), QColor(0, 0, 255));
  EXPECT_EQ(screen_->GraphicPanel2->Caption(), "Incoming Faxes");
  EXPECT_EQ(screen_->GraphicPanel2->Color(), QColor(0, 128, 0));
  EXPECT_EQ(screen_->GraphicPanel2->palette().color(QPalette::WindowText), QColor(Qt::white));
}
