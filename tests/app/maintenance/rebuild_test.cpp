// "Rebuild Indexes" through the main window: packs and tags, the first start,
// a phone book held elsewhere, and a failed pack.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "app/fax_tables.h"
#include "app_ui/rebuild_index_form.h"
#include "tests/app/maintenance/support/fixture.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/xbase/support/tables.h"
#include "xbase/qt/dbf_table_model.h"

using namespace app;
using namespace mtest;
namespace fs = std::filesystem;

namespace {

// The six step texts the label must show at some gauge change: a pack step and then an index step
// for each of the three tables. Only their presence is checked, not their order.
const char *const kSteps[] = {
    "Removing FAX file records marked for deletion",     "Rebuilding FAX file indexes",
    "Removing RECEIVE file records marked for deletion", "Rebuilding RECEIVE file indexes",
    "Removing PHONE file records marked for deletion",   "Rebuilding PHONE file indexes",
};

// Tag names come in the order Tags() yields them, so comparing with a vector also checks that
// order.
std::vector<std::string> TagNames(const xbase::Table &t) {
  std::vector<std::string> names;
  for (const auto &d : t.Tags())
    names.push_back(d.name);
  return names;
}

// Adds the recording of what the rebuild window shows while it works to the main-window fixture.
class RebuildTest : public MainWindowTest {
protected:
  // 5 outgoing (2 deleted), 4 received (1 deleted), 3 phone entries (1 deleted).
  void MakeFixture() {
    // timeSent follows the subject length: "One" gives "10:33" and "Gone A" gives "10:36". Every
    // subject starting with "Gone" is marked deleted right after it is posted.
    for (const char *s : {"One", "Gone A", "Two", "Gone B", "Three"}) {
      TOutgoingFaxRecord r = Fax(s, "");
      r.recipient = std::string("To ") + s;
      r.dateSent = {2026, 1, 2};
      r.timeSent = "10:3" + std::to_string(std::string(s).size());
      AddOutgoing(r);
      // Delete marks the current record, which is the one just posted.
      if (std::string(s).starts_with("Gone"))
        screen_->FaxTable.Delete();
    }
    for (const char *s : {"Ann", "Gone C", "Bob", "Cy"}) {
      AddReceived(Rec(s, ""));
      if (std::string(s).starts_with("Gone"))
        screen_->RecTable.Delete();
    }
    // The phone table is opened only for filling and is closed again at the end. The rebuild
    // therefore starts with it closed, which is how the later "closed again" check can tell the
    // command restored that state.
    ASSERT_TRUE(OpenPhoneDBF(screen_->PhoneTable, false));
    for (const char *s : {"Zed", "Gone D", "Amy"}) {
      screen_->PhoneTable.Append();
      WritePhoneBookRecord(screen_->PhoneTable, {s, "555"});
      screen_->PhoneTable.Post();
      if (std::string(s).starts_with("Gone"))
        screen_->PhoneTable.Delete();
    }
    screen_->PhoneTable.Close();
  }

  // Runs the rebuild window for real, noting the gauge values and step texts.
  void AnswerRebuildRecording() {
    // The answer calls the real exec, so the rebuild runs inside the window's own event loop while
    // the handler watches the gauge.
    answers_["TRebuildInd"] = [this](QDialog &d) {
      auto *gauge = d.findChild<QProgressBar *>("Gauge1");
      auto *step = d.findChild<QLabel *>("WhatAmIDoing");
      // Off zero, so the first step's gauge reset is seen too.
      gauge->setValue(50);
      // Each gauge change stores the value and the label text at that moment. The label must also
      // be visible whenever the gauge moves.
      QObject::connect(gauge, &QProgressBar::valueChanged, [this, gauge, step](int v) {
        gauge_.push_back(v);
        steps_.insert(step->text().toStdString());
        // A screenshot is taken at a tag end only while exactly two distinct step texts have been
        // seen.
        if (v == 100 && steps_.size() == 2)
          Snap(*gauge->window(), "rebuild");
        EXPECT_TRUE(step->isVisible());
      });
      return d.exec();
    };
  }

  // Every gauge value in the order the changes happened.
  std::vector<int> gauge_;
  // Distinct label texts seen, so a repeated text counts once.
  std::set<std::string> steps_;
};

} // namespace

TEST_F(RebuildTest, PacksAllThreeTablesAndBuildsTheFullTagSets) {
  MakeFixture();
  fs::remove(appDir_ + "QVREC.CDX"); // a missing index file is no error
  // Setting SUBJECT as the list's order lets the check after the command tell whether the order in
  // use was put back.
  screen_->FaxTable.SetOrder(screen_->FaxTable.TagArea("SUBJECT"));
  screen_->FaxTable.DisableControls(); // left frozen by nothing: the command's own guard
  // The pair balances, so the controls are enabled before the command. The later ControlsDisabled
  // check then sees only what the command itself left.
  screen_->FaxTable.EnableControls();
  AnswerRebuildRecording();

  // The menu command runs the rebuild window through the modal hook and returns once it has
  // finished.
  screen_->mnuRebuildIndexesClick();

  // Exactly one dialog, and no message box, means nothing went wrong along the way.
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TRebuildInd"});
  EXPECT_TRUE(fakes_.messages.Records.empty());
  xbase::Table &fax = screen_->FaxTable;
  xbase::Table &rec = screen_->RecTable;
  // Packing drops the marked rows: 5 outgoing less 2 leaves 3, and 4 received less 1 leaves 3.
  EXPECT_EQ(fax.RecCount(), 3);
  EXPECT_EQ(OutgoingSubjects(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(rec.RecCount(), 3);
  EXPECT_EQ(ReceivedSenders(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
  // Both tag sets are rebuilt in full, each ending with DATEND, which a later start looks for.
  EXPECT_EQ(TagNames(fax), (std::vector<std::string>{"DATESENT", "SUBJECT", "RECIPIENT", "CODES",
                                                     "ARCHIVED", "DATEND"}));
  EXPECT_EQ(TagNames(rec), (std::vector<std::string>{"DATETIME", "FROM", "ARCHIVED", "DATEND"}));
  // The index order chosen before the command is in use again.
  EXPECT_EQ(fax.IndexOrd(), fax.TagArea("SUBJECT")) << "the order the list had";
  EXPECT_EQ(fax.QueryExpression(), ArchiveFilter);
  EXPECT_EQ(rec.QueryExpression(), ArchiveFilter);
  EXPECT_FALSE(fax.ControlsDisabled());
  // The list's data source shows the three kept rows after the pack.
  EXPECT_EQ(screen_->FaxDataSource->rowCount(), 3);
  EXPECT_FALSE(screen_->PhoneTable.Active()) << "closed again";
  {
    // A separate environment reads the phone book from disk, apart from the main window. It has 3
    // rows less 1, which is 2, and under NAME order "Amy" sorts ahead of "Zed".
    xbase::Environment env;
    xbase::Table phone(env);
    ASSERT_TRUE(OpenPhoneDBF(phone, false));
    EXPECT_EQ(phone.RecCount(), 2);
    EXPECT_EQ(TagNames(phone), std::vector<std::string>{"NAME"});
    EXPECT_EQ(phone.FieldByName("NAME").AsString(), "Amy") << "order NAME";
  }

  for (int v : gauge_)
    EXPECT_TRUE(v >= 0 && v <= 100) << v;
  // The gauge reaches 100 once per tag: six fax tags, four received tags and one phone tag make
  // 11.
  int tagEnds = 0;
  for (std::size_t i = 0; i < gauge_.size(); ++i)
    tagEnds += gauge_[i] == 100;
  EXPECT_EQ(tagEnds, 6 + 4 + 1) << "100 at the end of each tag";
  for (const char *step : kSteps)
    EXPECT_TRUE(steps_.count(step)) << step;

  // Independent readers see the kept rows with their values, none marked.
  const std::string dump = qvtest::ScratchDir() + "dump.txt";
  // dbfdump numbers records from 0, so finding "Record: 2" but not "Record: 3" means exactly three
  // rows were kept.
  ASSERT_EQ(xbtest::RunProgram({"dbfdump", "-r", "-m", appDir_ + "QVOUT.DBF"}, dump), 0);
  std::string text = ReadFile(dump);
  EXPECT_EQ(text.find("(DELETED)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gone"), std::string::npos) << text;
  for (const char *line : {"Record: 0", "Record: 2", "SUBJECT: Three", "RECIPIENT: To Two"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("Record: 3"), std::string::npos) << text;

  const std::string csv = qvtest::ScratchDir() + "csv";
  // soffice converts both tables to CSV with its own profile folder under the scratch directory,
  // so a second reader checks the packed files.
  ASSERT_EQ(
      xbtest::RunProgram({"soffice", "-env:UserInstallation=file://" + qvtest::ScratchDir() + "lo",
                          "--headless", "--infilter=dBase:76", "--convert-to",
                          "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", csv,
                          appDir_ + "QVREC.DBF", appDir_ + "QVPB.DBF"},
                         qvtest::ScratchDir() + "soffice.txt"),
      0);
  // The header carries each field's type and size. The kept rows are in physical order; the date
  // and time fields are empty because Rec leaves them unset, and pages is 1 from Rec.
  EXPECT_EQ(ReadFile(csv + "/QVREC.csv"),
            "\"DATEREC,D\",\"TIMEREC,C,5\",\"FROM,C,20\",\"PAGES,N,2,0\",\"FAXFILE,C,12\","
            "\"NOTES,C,60\",\"ARCHIVED,L\"\n"
            ",,Ann,1,,,FALSE\n,,Bob,1,,,FALSE\n,,Cy,1,,,FALSE\n");
  // The CSV lists Zed before Amy because it follows the physical order, unlike the NAME order read
  // earlier.
  EXPECT_EQ(ReadFile(csv + "/QVPB.csv"), "\"NAME,C,35\",\"PHONE,C,25\"\nZed,555\nAmy,555\n");

  // The next start finds DATEND and opens no rebuild window.
  screen_.reset();
  // Clearing dialogs_ makes only the second start's dialogs count. The old window was destroyed
  // before the new one was made.
  dialogs_.clear();
  screen_ = std::make_unique<TMainScreen>();
  screen_->show();
  // Waits up to 5000 ms for the first activation to finish, because the rebuild check happens
  // there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen_->FirstActivation; }, 5000));
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(RebuildTest, TheFirstStartWithoutDatendRebuilds) {
  MakeFixture();
  AnswerRebuildRecording();
  // Showing the window leads to its first activation. Since the fixture tables were never rebuilt,
  // the rebuild window must open there on its own.
  screen_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen_->FirstActivation; }, 5000));
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TRebuildInd"});
  EXPECT_EQ(screen_->FaxTable.RecCount(), 3);
  // After that start the received table has a DATEND tag, which is what stops the next start from
  // rebuilding.
  EXPECT_GT(screen_->RecTable.TagArea("DATEND"), 0);
}

// The controller holding the phone book: that step is skipped without a word
// and the phone book stays as it was, byte for byte.
TEST_F(RebuildTest, APhoneBookHeldByAnotherProgramStaysAsItIs) {
  MakeFixture();
  const std::string dbf = appDir_ + "QVPB.DBF", cdx = appDir_ + "QVPB.CDX";
  // The raw bytes of both phone files are kept, so the test can show that neither file was
  // touched.
  const std::string dbfBefore = ReadFile(dbf), cdxBefore = ReadFile(cdx);
  // The ready pipe tells the parent that the child has the phone book open. The release pipe keeps
  // it open until the rebuild has run.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    xbase::Environment env;
    xbase::Table phone(env);
    // The child holds the phone book open in its own environment for as long as it waits on the
    // release pipe.
    phone.Open(appDir_, "QVPB.DBF", false);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child here without exit handlers, so it never runs the rest of the test body.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has written, so the command cannot start before the table is held.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  AnswerRebuildRecording();
  screen_->mnuRebuildIndexesClick();
  (void)!write(release[1], &c, 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]})
    close(fd);

  EXPECT_TRUE(fakes_.messages.Records.empty());
  EXPECT_EQ(ReadFile(dbf), dbfBefore);
  EXPECT_EQ(ReadFile(cdx), cdxBefore);
  EXPECT_EQ(screen_->FaxTable.RecCount(), 3) << "the fax tables were rebuilt all the same";
  EXPECT_EQ(screen_->RecTable.RecCount(), 3);
  // The phone pack step never reached the label, which shows that step was skipped.
  EXPECT_EQ(steps_.count("Removing PHONE file records marked for deletion"), 0u);
}

// A pack that cannot write its new file keeps every row, says why, and the
// outgoing list shows again with its query.
TEST_F(RebuildTest, AFailedPackKeepsEveryRowAndTheListComesBack) {
  MakeFixture();
  const std::string dbf = appDir_ + "QVOUT.DBF";
  const std::string before = ReadFile(dbf);
  // Half the current size is below a header plus three kept rows, because the file now holds a
  // header plus five rows. Writing the packed file therefore has to fail.
  int rc = qvtest::RunWithFileSizeLimit(before.size() / 2, [&] {
    // FormActivate is called directly and 1 is returned, so the rebuild runs without the window's
    // event loop.
    answers_["TRebuildInd"] = [](QDialog &d) {
      static_cast<TRebuildInd &>(d).FormActivate();
      return 1;
    };
    screen_->mnuRebuildIndexesClick();
    auto boxes = fakes_.messages.Boxes();
    int faults = 0;
    // Each failed check sets its own bit. For example, 6 means the list check and the row count
    // both failed, and 0 means all held.
    if (boxes.size() != 1 || boxes[0].Flags != platform::MB_ICONSTOP || boxes[0].Text.empty())
      faults |= 1;
    if (screen_->FaxTable.ControlsDisabled() ||
        screen_->FaxTable.QueryExpression() != ArchiveFilter ||
        screen_->FaxDataSource->rowCount() != 3)
      faults |= 2;
    if (screen_->FaxTable.RecCount() != 5)
      faults |= 4;
    return faults;
  });
  // Zero here means one stop box with a reason, an unfrozen list with its filter and three rows,
  // and all five records kept.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(dbf), before) << "no row lost";
  // The next start finds no DATEND and rebuilds again.
  screen_.reset();
  {
    // Reopening from disk after the window is gone shows the failed run left no DATEND tag
    // (TagArea gives 0).
    xbase::Environment env;
    xbase::Table fax(env);
    ASSERT_TRUE(OpenFaxDBF(fax, ""));
    EXPECT_EQ(fax.TagArea("DATEND"), 0);
  }
}
