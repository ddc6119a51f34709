// The fax file a record shows (cover and body joined, missing or unsafe files)
// and its description lines.
#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/view_print.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "tests/app/viewwin/support.h"
#include "tests/faximage/support/fax_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace app;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {

// Each test gets the fax folders and day.month.year dates with dotted times; TearDown restores the
// formats that were set before, so later tests keep theirs.
struct ViewPrint : ::testing::Test {
  void SetUp() override {
    CreateFaxDirs();
    previous = platform::SetDateTimeFormats({"%d.%m.%Y", "%H:%M:%S", "%H.%M"});
  }
  void TearDown() override { platform::SetDateTimeFormats(previous); }
  platform::TDateTimeFormats previous;
};

TEST_F(ViewPrint, CoverAndBodyJoinIntoOneTemporaryFile) {
  // The cover marks byte 10 and the body's two pages mark bytes 20 and 21, so each of the three
  // source pages differs from the others.
  WriteFax(GetSendDir() + "COV00001.QFF", 10, 1);
  WriteFax(GetSendDir() + "FAX00001.QFF", 20, 2);
  std::string joined;
  {
    // The body is asked for in lower case, and the lookup still finds the upper-case file.
    TFaxFileToShow f = FindOutgoingFaxFile("fax00001.qff", "COV00001.QFF");
    ASSERT_FALSE(f.Path.empty());
    EXPECT_TRUE(f.Temporary);
    EXPECT_EQ(fs::path(f.Path).parent_path(), fs::path(platform::GetAppDir()).parent_path());
    joined = f.Path;
    struct Source {
      std::string file;
      uint32_t page;
    };
    Source sources[] = {{GetSendDir() + "COV00001.QFF", 1},
                        {GetSendDir() + "FAX00001.QFF", 1},
                        {GetSendDir() + "FAX00001.QFF", 2}};
    // Page 1 of the joined file must match the cover's only page, and pages 2 and 3 must match the
    // body's pages in order.
    for (uint32_t page = 1; page <= 3; ++page) {
      fxtest::Decoded d = fxtest::DecodeRows(f.Path, page);
      fxtest::Decoded s = fxtest::DecodeRows(sources[page - 1].file, sources[page - 1].page);
      ASSERT_EQ(d.rc, 0) << page;
      EXPECT_FALSE(d.rows.empty());
      EXPECT_TRUE(d.rows == s.rows) << "page " << page;
    }
    // Pages 2 and 3 must differ (marks 20 and 21), so repeating the body's first page would fail
    // here.
    EXPECT_FALSE(fxtest::DecodeRows(f.Path, 2).rows == fxtest::DecodeRows(f.Path, 3).rows);
    // Decoding page 4 must fail, so nothing is added after the body.
    EXPECT_NE(fxtest::DecodeRows(f.Path, 4).rc, 0) << "three pages only";
  }
  // Leaving the block ends f; its temporary file must be gone then, with no Temp file left in the
  // program folder.
  EXPECT_FALSE(fs::exists(joined));
  EXPECT_EQ(TempFiles(), 0);

  // With no cover, the body file itself is shown and nothing is copied.
  TFaxFileToShow bodyOnly = FindOutgoingFaxFile("FAX00001.QFF", "");
  EXPECT_EQ(bodyOnly.Path, GetSendDir() + "FAX00001.QFF");
  EXPECT_FALSE(bodyOnly.Temporary);
  TFaxFileToShow coverOnly = FindOutgoingFaxFile("", "COV00001.QFF");
  EXPECT_EQ(coverOnly.Path, GetSendDir() + "COV00001.QFF");
  // A body that is gone: no cover shown for the whole fax, and the lost file named.
  TFaxFileToShow lostBody = FindOutgoingFaxFile("FAX09999.QFF", "COV00001.QFF");
  EXPECT_EQ(lostBody.Path, "");
  EXPECT_EQ(lostBody.Problem, GetSendDir() + "FAX09999.QFF: File not found");
}

TEST_F(ViewPrint, MissingOrUnsafeFilesCountAsMissing) {
  WriteFax(GetSendDir() + "COV00002.QFF", 10, 1);
  // 300 'x' bytes lack a fax signature, so the whole fax counts as missing even though its cover
  // is valid.
  fxtest::WriteBytes(GetSendDir() + "FAX00002.QFF", std::vector<uint8_t>(300, 'x'));
  fs::copy_file(GetSendDir() + "COV00002.QFF", GetReceiveDir() + "REC00001.QFF",
                fs::copy_options::overwrite_existing);
  struct Case {
    const char *what;
    std::string path;
  };
  // Each case runs its lookup as the list is built; a name with a folder part such as "../QV.INI"
  // is refused, just as a missing file is.
  for (const Case &c :
       {Case{"deleted received file", FindReceivedFaxFile("REC00099.QFF").Path},
        Case{"not a bare name", FindReceivedFaxFile("../QV.INI").Path},
        Case{"empty name", FindReceivedFaxFile("").Path},
        Case{"body with a bad signature", FindOutgoingFaxFile("FAX00002.QFF", "COV00002.QFF").Path},
        Case{"neither", FindOutgoingFaxFile("", "").Path}})
    EXPECT_EQ(c.path, "") << c.what;
  // None of the failed lookups may leave a temporary file behind.
  EXPECT_EQ(TempFiles(), 0);
  EXPECT_EQ(FindReceivedFaxFile("rec00001.qff").Path, GetReceiveDir() + "REC00001.QFF");
}

TEST_F(ViewPrint, DescriptionLines) {
  TOutgoingFaxRecord out;
  out.recipient = "Ann Weber";
  // With dateSent left at its default, "not sent" takes the place of date and time.
  EXPECT_EQ(FaxDescription(out), "To: Ann Weber             Sent: not sent");
  out.dateSent = {2019, 3, 7};
  out.timeSent = "14:05";
  EXPECT_EQ(FaxDescription(out), "To: Ann Weber             Sent: 07.03.2019 at 14.05")
      << "an old date is shown, not \"not sent\"";
  out.timeSent = "25:99";
  EXPECT_EQ(FaxDescription(out), "To: Ann Weber             Sent: 07.03.2019 at ???");

  TReceivedFaxRecord in;
  // The sender's surrounding spaces are trimmed.
  in.from = "  OFFICE FAX   ";
  in.dateRec = {2024, 12, 31};
  in.timeRec = "09:30";
  EXPECT_EQ(FaxDescription(in), "From: OFFICE FAX             Received: 31.12.2024 at 09.30");
  in.timeRec = "9h30";
  EXPECT_EQ(FaxDescription(in), "From: OFFICE FAX             Received: 31.12.2024 at 9h30");
  // A date the clock cannot hold (a blank one, year 1) has no text.
  for (xbase::Date date : {xbase::Date{}, xbase::Date{1, 1, 1}, xbase::Date{9999, 12, 31}}) {
    in.dateRec = date;
    EXPECT_EQ(FaxDescription(in), "From: OFFICE FAX             Received: ") << date.year;
  }
}

} // namespace
