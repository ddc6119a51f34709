// The program's tables on first start, a lost index, open failures, and long
// received faxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/fax_tables.h"
#include "platform/folders.h"
#include "xbase/errors.h"

using namespace app;

namespace {

// Names of the table's index tags in the order Tags() yields them, so a test can compare both the
// set and its order.
std::vector<std::string> TagNames(const xbase::Table &t) {
  std::vector<std::string> names;
  for (const auto &d : t.Tags())
    names.push_back(d.name);
  return names;
}

// Builds an outgoing row with only subject, send date, time and document set. A default Date is
// how these tests write a fax that was never sent.
TOutgoingFaxRecord Outgoing(const char *subject, xbase::Date sent, const char *time,
                            const char *doc = "") {
  TOutgoingFaxRecord r;
  r.subject = subject;
  r.dateSent = sent;
  r.timeSent = time;
  r.faxDoc = doc;
  return r;
}

// A received row whose fields are all fixed except the page count, so a test can vary the pages
// alone.
TReceivedFaxRecord Received(int pages) {
  TReceivedFaxRecord r;
  r.dateRec = {2024, 1, 2};
  r.timeRec = "10:11";
  r.from = "+1 555";
  r.pages = pages;
  r.faxFile = "FAX00002.QFF";
  return r;
}

// Each test opens its tables through env_ in the folder GetAppDir() gives, so file checks join
// dir_ with the bare table file name.
class FaxTables : public testing::Test {
protected:
  void SetUp() override {
    dir_ = platform::GetAppDir(); // empty: the test's own
  }
  std::string dir_;
  xbase::Environment env_;
};

// On a first start each open creates its .DBF and .CDX. TagArea gives 0 for a tag that is not
// there and 1 for the first tag, so these checks show DATEND was not made and DATESENT leads. The
// outgoing table keeps the filter it was given, the received one gets its own fixed filter, and
// the phone book opens ordered by NAME.
TEST_F(FaxTables, FirstStartCreatesTablesAndTagsWithoutDatend) {
  xbase::Table out(env_), rec(env_), book(env_);
  ASSERT_TRUE(OpenFaxDBF(out, ".not. archived"));
  ASSERT_TRUE(OpenRecFaxDBF(rec));
  ASSERT_TRUE(OpenPhoneDBF(book, false));
  for (const char *f : {"QVOUT.DBF", "QVOUT.CDX", "QVREC.DBF", "QVREC.CDX", "QVPB.DBF", "QVPB.CDX"})
    EXPECT_TRUE(std::filesystem::exists(dir_ + f)) << f;
  EXPECT_EQ(TagNames(out),
            (std::vector<std::string>{"DATESENT", "SUBJECT", "RECIPIENT", "CODES", "ARCHIVED"}));
  EXPECT_EQ(TagNames(rec), (std::vector<std::string>{"DATETIME", "FROM", "ARCHIVED"}));
  EXPECT_EQ(out.TagArea("DATEND"), 0);
  EXPECT_EQ(rec.TagArea("DATEND"), 0);
  EXPECT_EQ(out.TagArea("DATESENT"), 1);
  EXPECT_EQ(out.QueryExpression(), ".not. archived");
  EXPECT_EQ(rec.QueryExpression(), ".not. deleted()");
  EXPECT_EQ(book.IndexOrd(), book.TagArea("NAME"));
  EXPECT_EQ(out.FieldByName("PHONE").DisplayLabel(), "Fax#");
  EXPECT_EQ(rec.FieldByName("DATEREC").DisplayLabel(), "Date Rec'd");
  EXPECT_EQ(book.FieldByName("NAME").DisplayWidth(), 31);
  EXPECT_EQ(book.FieldByName("PHONE").DisplayLabel(), "Fax #");
  EXPECT_EQ(out.FieldCount(), 11);
  EXPECT_EQ(rec.FieldCount(), 7);
}

// Removing QVOUT.CDX after three rows are stored forces the next open to build the index again
// from the rows, without DATEND.
TEST_F(FaxTables, DeletedIndexIsCreatedAgainOnOpen) {
  xbase::Table out(env_);
  ASSERT_TRUE(OpenFaxDBF(out, ""));
  out.Append();
  WriteOutgoingRecord(out, Outgoing("never sent", {}, "", "FAX00001.QFF"));
  out.Post();
  out.Append();
  WriteOutgoingRecord(out, Outgoing("sent", {2001, 2, 3}, "10:00"));
  out.Post();
  out.Append();
  WriteOutgoingRecord(out, Outgoing("sent later", {2001, 2, 3}, "11:00"));
  out.Post();
  out.Close();
  std::filesystem::remove(dir_ + "QVOUT.CDX");

  ASSERT_TRUE(OpenFaxDBF(out, ".not. ARCHIVED"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "QVOUT.CDX"));
  EXPECT_EQ(out.TagArea("DATEND"), 0);
  out.SetOrder(out.TagArea("DATESENT"));
  std::vector<std::string> subjects;
  for (out.First(); !out.Eof(); out.Next())
    subjects.push_back(ReadOutgoingRecord(out).subject);
  // In DATESENT order the newest comes first. Both sent rows share a date, so 11:00 goes before
  // 10:00, and the row without a date ends the list.
  EXPECT_EQ(subjects, (std::vector<std::string>{"sent later", "sent", "never sent"}));
  // Last() lands on the unsent row, whose document name came back intact through the rebuilt
  // index.
  out.Last();
  EXPECT_EQ(ReadOutgoingRecord(out).faxDoc, "FAX00001.QFF");
}

// Every list of rows the table tells its grids of, subjects in row order.
class ListRecorder : public xbase::TableObserver {
public:
  // Snapshots the SUBJECT of every row the filter lets through (QueryRecCount counts those) each
  // time the row list changes, so a test sees every list a grid would have been told of.
  void TableDataChanged(xbase::Table &table) override {
    std::vector<std::string> subjects;
    for (int row = 0; row < table.QueryRecCount(); ++row)
      subjects.push_back(table.Row(row).Text("SUBJECT"));
    lists.push_back(subjects);
  }
  // Cursor moves carry no new list and are ignored.
  void TableCursorMoved(xbase::Table &) override {}
  std::vector<std::vector<std::string>> lists;
};

// The main window's open: in date order from the first list its grid is told of,
// and choosing that order again leaves the list as it is (a grid reset of a long
// list costs more than the listing).
TEST_F(FaxTables, MainWindowOpenListsTheRowsOnceInDateOrder) {
  xbase::Table out(env_);
  ASSERT_TRUE(OpenFaxDBF(out, ""));
  // Rows go in out of date order, and one is archived so the ".not. archived" filter has a row to
  // drop.
  for (const auto &[subject, day, archived] :
       {std::tuple{"second", 2, false}, std::tuple{"archived", 4, true},
        std::tuple{"first", 1, false}, std::tuple{"third", 3, false}}) {
    TOutgoingFaxRecord r = Outgoing(subject, {2001, 2, day}, "10:00");
    r.archived = archived;
    out.Append();
    WriteOutgoingRecord(out, r);
    out.Post();
  }
  out.Close();

  xbase::Table again(env_);
  ListRecorder recorder;
  again.AddObserver(&recorder);
  // The third argument opens the table already in DATESENT order. RowsVersion taken here must not
  // move when the same order is chosen again, which would mean a second listing.
  ASSERT_TRUE(OpenFaxDBF(again, ".not. archived", "DATESENT"));
  const std::uint64_t listed = again.RowsVersion();
  again.SetOrder(again.TagArea("DATESENT"));
  again.First();
  EXPECT_EQ(again.RowsVersion(), listed);
  const std::vector<std::string> byDate{"third", "second", "first"};
  ASSERT_FALSE(recorder.lists.empty());
  // Every list the observer saw, not just the last, is in date order and lacks the archived row.
  for (const auto &list : recorder.lists)
    EXPECT_EQ(list, byDate);
  // After First() the cursor is on the newest row.
  EXPECT_EQ(ReadOutgoingRecord(again).subject, "third");
  again.RemoveObserver(&recorder);
}

TEST_F(FaxTables, OpenFailuresGiveFalse) {
  xbase::Table out(env_);
  // A folder in place of the .DBF makes the open fail. Then a file of plain text, which is no
  // table, fails too and leaves the table closed.
  std::filesystem::create_directory(dir_ + "QVOUT.DBF"); // not a file
  EXPECT_FALSE(OpenFaxDBF(out, ""));
  std::filesystem::remove(dir_ + "QVOUT.DBF");
  { std::ofstream(dir_ + "QVOUT.DBF") << "not a table at all, but long enough to have a header"; }
  EXPECT_FALSE(OpenFaxDBF(out, ""));
  EXPECT_FALSE(out.Active());

  // The phone book held exclusively elsewhere cannot be opened shared.
  xbase::Table holder(env_), book(env_);
  // Opened with true the phone book blocks a shared open until the holder closes it.
  ASSERT_TRUE(OpenPhoneDBF(holder, true));
  EXPECT_FALSE(OpenPhoneDBF(book, false));
  holder.Close();
  EXPECT_TRUE(OpenPhoneDBF(book, false));
  // A bad archive filter still leaves the table open.
  xbase::Table rec(env_);
  // With QVOUT.DBF gone the open creates the table anew, and a filter that names no field does not
  // make it fail.
  std::filesystem::remove(dir_ + "QVOUT.DBF");
  EXPECT_TRUE(OpenFaxDBF(rec, "NOSUCHFIELD"));
  EXPECT_TRUE(rec.Active());
}

TEST_F(FaxTables, ReceivedRecordsKeepLongFaxes) {
  xbase::Table rec(env_);
  ASSERT_TRUE(OpenRecFaxDBF(rec));
  // Pages 100 and 250 come back as 99, yet every row is still stored, as RecCount of 4 shows.
  for (int pages : {1, 99, 100, 250}) {
    rec.Append();
    WriteReceivedRecord(rec, Received(pages));
    rec.Post();
  }
  // Order 0 is record order, so the pages read back in append order.
  rec.SetOrder(0);
  std::vector<int> pages;
  for (rec.First(); !rec.Eof(); rec.Next())
    pages.push_back(ReadReceivedRecord(rec).pages);
  EXPECT_EQ(pages, (std::vector<int>{1, 99, 99, 99}));
  EXPECT_EQ(rec.RecCount(), 4);
}

} // namespace
