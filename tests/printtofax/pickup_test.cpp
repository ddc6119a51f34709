// qv's pick-up of print-to-fax jobs: rows in name order, lone files, and the
// location file.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/fax_tables.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

using qvtest::WriteFile;

// One row of the outgoing table: its record number with the decoded record.
struct TRow {
  int recNo;
  TOutgoingFaxRecord record;
};

class PickupTest : public testing::Test {
protected:
  void SetUp() override {
    // Empty program and Windows folders of the test's own (tests/common/test_dirs.h).
    appDir_ = platform::GetAppDir();
    // Global settings are reset so nothing from an earlier test carries over into this screen.
    AppSettings = TAppSettings{};
    SettingsLoaded = false;
    // SetTickSource returns the source it replaces; TearDown puts it back.
    previousTicks_ = platform::SetTickSource(&ticks_);
    // A port was chosen before, so the first start asks nothing.
    WriteFile(appDir_ + "QV.INI", "[Modem]\nComPort=0\n");
    screen_ = std::make_unique<TMainScreen>();
    // The unique_ptr owns the screen, so Qt must not delete it on close as well.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    screen_->show();
    // Processes events until the screen's first activation has finished, failing after 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen_->FirstActivation; }, 5000));
    send_ = appDir_ + "SEND/";
    fs::create_directories(send_);
  }
  void TearDown() override {
    // The screen is destroyed before the old tick source returns, the reverse of SetUp.
    screen_.reset();
    platform::SetTickSource(previousTicks_);
  }

  // Every row of the outgoing table, archived ones too, by FAXDOC.
  std::map<std::string, TRow> Rows() {
    std::map<std::string, TRow> rows;
    xbase::Table &t = screen_->FaxTable;
    // An empty query selects every row, and each row is then visited through its record number.
    t.Query("");
    for (int i = 0; i < t.QueryRecCount(); ++i) {
      t.GoToRecord(int(t.RecNoAt(i)));
      TOutgoingFaxRecord r = ReadOutgoingRecord(t);
      // Keyed by FAXDOC, so a second row with the same document would overwrite the first.
      rows[r.faxDoc] = {t.RecNo(), r};
    }
    return rows;
  }

  std::string appDir_;
  std::string send_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  platform::TScriptedMessageService messages_;
  platform::TMessageServiceScope scope_{messages_};
  std::unique_ptr<TMainScreen> screen_;
};

TEST_F(PickupTest, JobsBecomeRowsInNameOrderAndLoseTheirJobFiles) {
  WriteFile(send_ + "FAX00008.QFF", "qff8");
  // Each job file holds the phone, recipient and subject, one per line.
  WriteFile(send_ + "FAX00008.ZQD", "555 8888\r\nCarol\r\nSecond\r\n");
  WriteFile(send_ + "FAX00007.QFF", "qff7");
  WriteFile(send_ + "FAX00007.ZQD", "555 1234\r\nBob\r\nHello\r\n");
  WriteFile(send_ + "FAX00009.QFF", "qff9");
  // With only two lines the subject comes out empty, and the lower-case job file still pairs with
  // FAX00009.QFF.
  WriteFile(send_ + "fax00009.zqd", "1\nLower\n"); // LF ends, two lines, lower-case name
  EXPECT_TRUE(screen_->ProcessExtraPDFaxFiles());

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  const TOutgoingFaxRecord &seven = rows.at("FAX00007.QFF").record;
  EXPECT_EQ(seven.phone, "555 1234");
  EXPECT_EQ(seven.recipient, "Bob");
  EXPECT_EQ(seven.subject, "Hello");
  EXPECT_EQ(seven.faxCover, "");
  EXPECT_TRUE(seven.dateSent.IsEmpty());
  EXPECT_EQ(rows.at("FAX00008.QFF").record.recipient, "Carol");
  // FAX00007 was written after FAX00008 yet gets the lower record number, because jobs are taken
  // in name order.
  EXPECT_LT(rows.at("FAX00007.QFF").recNo, rows.at("FAX00008.QFF").recNo);
  EXPECT_EQ(rows.at("FAX00009.QFF").record.recipient, "Lower");
  EXPECT_EQ(rows.at("FAX00009.QFF").record.subject, "");
  for (const char *job : {"FAX00007.ZQD", "FAX00008.ZQD", "fax00009.zqd"})
    EXPECT_FALSE(fs::exists(send_ + job)) << job;
  for (const char *qff : {"FAX00007.QFF", "FAX00008.QFF", "FAX00009.QFF"})
    EXPECT_TRUE(fs::exists(send_ + qff)) << qff;

  // Nothing is left to pick up, so the second pass reports false and adds no rows.
  EXPECT_FALSE(screen_->ProcessExtraPDFaxFiles());
  EXPECT_EQ(Rows().size(), 3u);
}

// A QFF without a job file and a job file without a QFF are both left in place. FAX00003 already
// has an archived row, so its job file is removed and the table stays at one row, yet the pass
// still reports true.
TEST_F(PickupTest, LoneFilesWaitAndAnImportedFaxOnlyLosesItsJobFile) {
  WriteFile(send_ + "FAX00001.QFF", "lone qff");
  WriteFile(send_ + "FAX00002.ZQD", "1\r\n2\r\n3\r\n");
  WriteFile(send_ + "FAX00003.QFF", "qff");
  WriteFile(send_ + "FAX00003.ZQD", "9\r\nAgain\r\nx\r\n");
  TOutgoingFaxRecord earlier;
  earlier.faxDoc = "FAX00003.QFF";
  earlier.recipient = "First";
  earlier.archived = true; // hidden from the list, still the same fax
  screen_->FaxTable.Append();
  WriteOutgoingRecord(screen_->FaxTable, earlier);
  screen_->FaxTable.Post();

  EXPECT_TRUE(screen_->ProcessExtraPDFaxFiles());
  EXPECT_TRUE(fs::exists(send_ + "FAX00001.QFF"));
  EXPECT_TRUE(fs::exists(send_ + "FAX00002.ZQD"));
  EXPECT_FALSE(fs::exists(send_ + "FAX00003.ZQD"));
  EXPECT_EQ(screen_->FaxTable.RecCount(), 1);
}

TEST_F(PickupTest, TheLocationFileNamesTheOutgoingFolderAndTheRunningProgram) {
  screen_->WriteZNQPDINI();
  platform::TLocation location = platform::ReadLocationFile();
  EXPECT_EQ(location.OutPath, appDir_ + "SEND/");
  EXPECT_EQ(location.Executable, QCoreApplication::applicationFilePath().toStdString());
  // Masking with perms::all drops type bits, leaving exactly owner read and write (0600).
  EXPECT_EQ(fs::status(platform::LocationFilePath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::remove(platform::LocationFilePath());
  // A directory stands where QVPD.INI goes, so the write must throw an EIniFileException naming
  // the path and the system error.
  fs::create_directory(platform::GetWindowsDir() + "QVPD.INI");
  try {
    screen_->WriteZNQPDINI();
    FAIL() << "no error";
  } catch (const platform::EIniFileException &e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + platform::GetWindowsDir() + "QVPD.INI: Is a directory");
  }
}

} // namespace
