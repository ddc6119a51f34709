// Opening the main window on a fresh program folder for the maintenance tests.
#include "tests/app/maintenance/support/fixture.h"

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "platform/folders.h"
#include "tests/app/support/program_fixture.h"

namespace fs = std::filesystem;

namespace mtest {

// Reports whether any file or folder exists at the path.
bool Exists(const std::string &path) { return fs::exists(path); }

// An answer that runs the dialog's own event loop, as an unanswered modal run would.
int RunItself(QDialog &dialog) { return dialog.exec(); }

void MainWindowTest::SetUp() {
  // The previous tick source and modal hook are kept and put back in TearDown.
  previousTicks_ = platform::SetTickSource(&ticks_);
  // Every modal dialog is recorded by object name and answered by the entry in answers_ for that
  // name. A dialog with no answer fails the test and gets 2.
  previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
    const std::string name = d.objectName().toStdString();
    dialogs_.push_back(name);
    auto answer = answers_.find(name);
    if (answer == answers_.end()) {
      ADD_FAILURE() << "unexpected dialog " << name;
      return 2;
    }
    return answer->second(d);
  });
  Reset();
}

void MainWindowTest::TearDown() {
  // The window goes first, while the hook and tick source it may still use are in place.
  screen_.reset();
  platform::SetModalRunHook(previousHook_);
  platform::SetTickSource(previousTicks_);
}

void MainWindowTest::Reset() {
  // The old window is destroyed before a new program folder replaces the one it uses.
  screen_.reset();
  // A port was chosen once: no first-run set-up.
  appDir_ = qvtest::FreshProgramFolder("[Modem]\nComPort=0\n");
  screen_ = std::make_unique<app::TMainScreen>();
  // With delete-on-close off, closing the window leaves its deletion to screen_.
  screen_->setAttribute(Qt::WA_DeleteOnClose, false);
  send_ = appDir_ + "SEND/";
  receive_ = appDir_ + "Receive/";
}

// Append, write, Post. The new record stays current, so a Delete right after marks it.
void MainWindowTest::AddOutgoing(const app::TOutgoingFaxRecord &r) {
  screen_->FaxTable.Append();
  app::WriteOutgoingRecord(screen_->FaxTable, r);
  screen_->FaxTable.Post();
}

void MainWindowTest::AddReceived(const app::TReceivedFaxRecord &r) {
  screen_->RecTable.Append();
  app::WriteReceivedRecord(screen_->RecTable, r);
  screen_->RecTable.Post();
}

// Every fax built here has the same recipient and phone number unless the caller changes them.
app::TOutgoingFaxRecord MainWindowTest::Fax(const std::string &subject, const std::string &doc,
                                            const std::string &cover) {
  app::TOutgoingFaxRecord r;
  r.subject = subject;
  r.recipient = "Ann";
  r.phone = "555 0100";
  r.faxDoc = doc;
  r.faxCover = cover;
  return r;
}

// Pages is 1, which is the value the CSV check expects for each received row.
app::TReceivedFaxRecord MainWindowTest::Rec(const std::string &from, const std::string &file) {
  app::TReceivedFaxRecord r;
  r.from = from;
  r.faxFile = file;
  r.pages = 1;
  return r;
}

// Walks the records by number and skips the deleted ones, so 5 rows with 2 marked give 3 subjects.
// The old position is restored only if it still exists, which it may not after a pack.
std::vector<std::string> MainWindowTest::OutgoingSubjects() {
  xbase::Table &t = screen_->FaxTable;
  std::vector<std::string> rows;
  const int saved = t.RecNo();
  for (int r = 1; r <= t.RecCount(); ++r) {
    t.GoToRecord(r);
    if (!t.Deleted())
      rows.push_back(t.FieldByName("SUBJECT").AsString());
  }
  if (saved <= t.RecCount())
    t.GoToRecord(saved);
  return rows;
}

std::vector<std::string> MainWindowTest::ReceivedSenders() {
  xbase::Table &t = screen_->RecTable;
  std::vector<std::string> rows;
  const int saved = t.RecNo();
  for (int r = 1; r <= t.RecCount(); ++r) {
    t.GoToRecord(r);
    if (!t.Deleted())
      rows.push_back(t.FieldByName("FROM").AsString());
  }
  if (saved <= t.RecCount())
    t.GoToRecord(saved);
  return rows;
}

// The texts of all message boxes shown, in order.
std::vector<std::string> MainWindowTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto &b : fakes_.messages.Boxes())
    texts.push_back(b.Text);
  return texts;
}

} // namespace mtest
