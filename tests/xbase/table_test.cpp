// The outgoing table through the table layer (tag orders, filters, editing,
// pack, index rebuilds) and the DBF file's layout and damage checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/file_limit_child.h"
#include "tests/xbase/support/tables.h"
#include "xbase/errors.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbtest;

namespace {

std::vector<std::string> Column(Table &t, const char *field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next())
    out.push_back(t.FieldByName(field).AsString());
  return out;
}

class OutgoingTable : public testing::Test {
protected:
  void SetUp() override {
    folder_ = NewFolder("out");
    CreateOutgoing(table_, folder_);
    table_.Open(folder_, "QVOUT.DBF", false);
    const OutRow rows[] = {
        {"beta", "20000101", "10:00"},
        {"Alpha", "", ""},
        {"gamma", "20000101", "09:30", true},
        {"DELTA", "19991231", "23:59"},
        {"epsilon", "", "", true},
    };
    for (const auto &r : rows)
      AppendOut(table_, r);
    CreateOutTags(table_);
  }

  Environment env_;
  Table table_{env_};
  std::string folder_;
};

TEST_F(OutgoingTable, TagOrders) {
  EXPECT_EQ(table_.TagArea("DATESENT"), 1);
  EXPECT_EQ(table_.TagArea("archived"), 5);
  EXPECT_EQ(table_.TagArea("DATEND"), 0);

  table_.SetOrder(table_.TagArea("DATESENT"));
  EXPECT_EQ(Column(table_, "SUBJECT"),
            (std::vector<std::string>{"beta", "gamma", "DELTA", "Alpha", "epsilon"}));
  table_.SetOrder(table_.TagArea("SUBJECT"));
  EXPECT_EQ(Column(table_, "SUBJECT"),
            (std::vector<std::string>{"Alpha", "beta", "DELTA", "epsilon", "gamma"}));
  table_.SetOrder(0);
  EXPECT_EQ(Column(table_, "SUBJECT"),
            (std::vector<std::string>{"beta", "Alpha", "gamma", "DELTA", "epsilon"}));

  // A changed key moves the row; the order survives close and open.
  table_.SetOrder(table_.TagArea("DATESENT"));
  table_.GoToRecord(2);
  table_.Edit();
  table_.FieldByName("DATESENT").SetAsDate({2001, 5, 6});
  table_.Post();
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(table_.CurrentRow(), 0);
  table_.Close();
  table_.Open();
  EXPECT_EQ(table_.IndexOrd(), 1);
  EXPECT_EQ(Column(table_, "SUBJECT")[0], "Alpha");
}

TEST_F(OutgoingTable, QueryAndDeletedSwitch) {
  table_.Query(".not. ARCHIVED");
  EXPECT_EQ(table_.QueryRecCount(), 3);
  EXPECT_EQ(Column(table_, "SUBJECT"), (std::vector<std::string>{"beta", "Alpha", "DELTA"}));

  table_.GoToRecord(1);
  table_.Delete();
  EXPECT_EQ(table_.QueryRecCount(), 2);
  EXPECT_EQ(table_.RecCount(), 5);
  EXPECT_EQ(table_.RecNo(), 2) << "the cursor moves to the row that took its place";

  // GoToRecord reaches a record the query hides.
  table_.GoToRecord(3);
  EXPECT_EQ(table_.FieldByName("SUBJECT").AsString(), "gamma");
  EXPECT_EQ(table_.CurrentRow(), -1);
  table_.Next();
  EXPECT_EQ(table_.FieldByName("SUBJECT").AsString(), "DELTA");

  // Tags leave deleted rows out (their FOR condition): look in record order.
  table_.SetOrder(0);
  env_.SetDeletedHidden(false);
  table_.Query("");
  EXPECT_EQ(table_.QueryRecCount(), 5);
  table_.GoToRecord(1);
  EXPECT_TRUE(table_.Deleted());
  EXPECT_TRUE(table_.EvalLogical("DELETED()"));
  table_.Next();
  EXPECT_FALSE(table_.Deleted());
  env_.SetDeletedHidden(true);
  table_.Refresh();
  EXPECT_EQ(table_.QueryRecCount(), 4);

  table_.Query("SUBJECT = 'nothing'");
  EXPECT_EQ(table_.QueryRecCount(), 0);
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.RecNo(), table_.RecCount() + 1);
  EXPECT_THROW(table_.Query("SUBJECT"), EXBaseError);
  EXPECT_EQ(table_.QueryExpression(), "SUBJECT = 'nothing'");
}

// Opening with the filter in place lists what Open then Query lists; a filter that
// does not compile raises and leaves the table open, unfiltered.
TEST_F(OutgoingTable, OpenWithAFilter) {
  table_.Close();
  table_.OpenFiltered(".not. archived");
  EXPECT_EQ(table_.QueryExpression(), ".not. archived");
  EXPECT_EQ(Column(table_, "SUBJECT"), (std::vector<std::string>{"beta", "Alpha", "DELTA"}));
  table_.Close();
  EXPECT_THROW(table_.OpenFiltered("SUBJECT +"), EXBaseError);
  ASSERT_TRUE(table_.Active());
  EXPECT_EQ(table_.QueryExpression(), "");
  EXPECT_EQ(table_.QueryRecCount(), 5);
}

// A filter on ARCHIVED, or none, is answered from a tag kept for the live rows
// instead of from the rows: it must list what reading the rows lists, deleted rows
// hidden whether archived or not, after changes by another table on the file, by a
// program that leaves the index stale, with deleted rows shown, and when the only
// tag on ARCHIVED keeps deleted rows too.
TEST_F(OutgoingTable, ArchiveFiltersListWhatTheRowsGive) {
  struct ModelRow {
    std::string subject;
    bool archived;
    bool deleted;
  };
  std::vector<ModelRow> model = {{"beta", false, false},
                                 {"Alpha", false, false},
                                 {"gamma", true, false},
                                 {"DELTA", false, false},
                                 {"epsilon", true, false}};
  const struct {
    const char *text;
    bool (*passes)(bool archived, bool deleted);
  } queries[] = {
      {".not. archived", [](bool a, bool) { return !a; }},
      {"ARCHIVED", [](bool a, bool) { return a; }},
      {"!(.NOT. Archived)", [](bool a, bool) { return a; }},
      {"", [](bool, bool) { return true; }},
      {".not. deleted()", [](bool, bool d) { return !d; }},
      {"archived .and. .not. deleted()", [](bool a, bool d) { return a && !d; }},
  };
  auto expected = [&](bool (*passes)(bool, bool)) {
    std::vector<std::string> rows;
    for (const auto &r : model)
      if ((!env_.DeletedHidden() || !r.deleted) && passes(r.archived, r.deleted))
        rows.push_back(r.subject);
    return rows;
  };
  auto check = [&](const std::string &stage) {
    for (const auto &q : queries) {
      table_.Close();
      table_.OpenFiltered(q.text);
      EXPECT_EQ(Column(table_, "SUBJECT"), expected(q.passes)) << stage << ", opened: " << q.text;
    }
    for (const auto &q : queries) {
      table_.Query(q.text);
      EXPECT_EQ(Column(table_, "SUBJECT"), expected(q.passes)) << stage << ", query: " << q.text;
    }
  };
  table_.SetOrder(0); // every record is then listed by its own answer
  table_.GoToRecord(1);
  table_.Delete();
  model[0].deleted = true;
  table_.GoToRecord(3);
  table_.Delete();
  model[2].deleted = true;
  check("deleted here");

  // Another table on the file archives, unarchives, deletes and appends.
  table_.Query(".not. archived");
  Environment otherEnv;
  Table other{otherEnv};
  other.Open(folder_, "QVOUT.DBF", false);
  auto setArchived = [&](int recNo, bool archived) {
    other.GoToRecord(recNo);
    other.Edit();
    other.FieldByName("ARCHIVED").SetAsBoolean(archived);
    other.Post();
    model[static_cast<std::size_t>(recNo - 1)].archived = archived;
  };
  setArchived(2, true);
  setArchived(5, false);
  other.GoToRecord(4);
  other.Delete();
  model[3].deleted = true;
  AppendOut(other, {"zeta", "", "", true});
  AppendOut(other, {"eta", "", "", false});
  model.push_back({"zeta", true, false});
  model.push_back({"eta", false, false});
  other.Close();
  table_.Refresh();
  EXPECT_EQ(Column(table_, "SUBJECT"), expected(queries[0].passes)) << "refreshed";
  check("changed by another table");

  // Rows written behind the index's back leave it stale: the tags are built again.
  WriteOutgoingRows(folder_, {{"theta", "", "", true, true}, {"iota", "", "", false, false}});
  model.push_back({"theta", true, true});
  model.push_back({"iota", false, false});
  table_.Refresh();
  check("written by another program");

  table_.Query("");
  env_.SetDeletedHidden(false);
  table_.Refresh();
  EXPECT_EQ(Column(table_, "SUBJECT"), expected(queries[3].passes)) << "switched in place";
  check("deleted rows shown");
  env_.SetDeletedHidden(true);

  table_.IndexTag("", "ARCHIVED", "ARCHIVED", 0, false, "");
  table_.SetOrder(0);
  check("ARCHIVED tag with deleted rows");
}

TEST_F(OutgoingTable, FieldsAndEditing) {
  table_.GoToRecord(4);
  EXPECT_EQ(table_.FieldByName("datesent").AsDate(), (Date{1999, 12, 31}));
  EXPECT_EQ(table_.FieldByName("DATESENT").AsString(), "12/31/1999");
  EXPECT_EQ(table_.Fields(0).AsString(), "DELTA");
  EXPECT_THROW(table_.FieldByName("NOPE"), EXBaseError);
  EXPECT_THROW(table_.FieldByName("SUBJECT").SetAsString("x"), EXBaseError) << "not editing";

  // Text is cut at a character boundary to the field width.
  table_.Edit();
  table_.FieldByName("TIMESENT").SetAsString("12:3é");
  table_.Cancel();
  table_.Edit();
  table_.FieldByName("CODES").SetAsString(std::string(24, 'x') + "é");
  table_.Next(); // moving posts
  table_.GoToRecord(4);
  EXPECT_EQ(table_.FieldByName("CODES").AsString(), std::string(24, 'x'));
  EXPECT_EQ(table_.FieldByName("TIMESENT").AsString(), "23:59");

  table_.AddCalcField("ISARCHIVED", 3, [](const RowView &r) {
    return r.AsBoolean("ARCHIVED") ? std::string("Yes") : std::string("No ");
  });
  EXPECT_EQ(table_.FieldByName("ISARCHIVED").AsString(), "No ");
  table_.GoToRecord(3);
  EXPECT_EQ(table_.FieldByName("ISARCHIVED").AsString(), "Yes");
}

TEST_F(OutgoingTable, PackRemovesDeletedRows) {
  table_.GoToRecord(2);
  table_.Delete();
  table_.GoToRecord(4);
  table_.Delete();
  EXPECT_THROW(table_.Pack(), EXBaseError) << "shared open";
  table_.Close();
  table_.SetExclusive(true);
  table_.Open();
  std::vector<int> gauge;
  table_.SetGaugeHook([&](int pct) { gauge.push_back(pct); });
  table_.Pack();
  EXPECT_EQ(table_.RecCount(), 3);
  EXPECT_EQ(table_.IndexOrd(), 5) << "the last tag made stays the order";
  EXPECT_EQ(gauge.back(), 100);
  table_.SetOrder(0);
  std::vector<int> recNos;
  for (table_.First(); !table_.Eof(); table_.Next())
    recNos.push_back(table_.RecNo());
  EXPECT_EQ(recNos, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Column(table_, "SUBJECT"), (std::vector<std::string>{"beta", "gamma", "epsilon"}));
  table_.SetOrder(table_.TagArea("SUBJECT"));
  EXPECT_EQ(Column(table_, "SUBJECT"), (std::vector<std::string>{"beta", "epsilon", "gamma"}));
  table_.Close();
  EXPECT_EQ(ReadFile(folder_ + "QVOUT.DBF").size(), 32u + 11 * 32 + 1 + 3 * 324 + 1);
}

// Runs in a child whose files may grow only to limit bytes (SIGXFSZ ignored, so the
// write fails instead of killing it); returns the child's exit code.
int PackUnderFileLimit(const std::string &folder, rlim_t limit) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    Environment env;
    Table t(env);
    try {
      t.Open(folder, "QVOUT.DBF", true);
      t.Pack();
    } catch (const EXBaseError &) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutgoingTable, PackThatCannotWriteLeavesTheTable) {
  table_.GoToRecord(1);
  table_.Delete();
  table_.Close();
  std::string before = ReadFile(folder_ + "QVOUT.DBF");
  EXPECT_EQ(PackUnderFileLimit(folder_, 600), 3);
  EXPECT_EQ(ReadFile(folder_ + "QVOUT.DBF"), before);
  table_.Open();
  EXPECT_EQ(table_.RecCount(), 5);
  std::size_t files = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(folder_))
    ++files;
  EXPECT_EQ(files, 2u) << "no temporary file left behind";
}

// The index follows the data whatever happened to it while the table was closed.
TEST_F(OutgoingTable, StaleOrDamagedIndexIsRebuilt) {
  table_.Close();
  std::string cdx = folder_ + "QVOUT.CDX";
  std::string good = ReadFile(cdx);

  struct Damage {
    const char *what;
    std::function<void()> apply;
    bool tagsSurvive;
  };
  std::string dbf = folder_ + "QVOUT.DBF";
  const Damage damages[] = {
      {"rows appended behind the index",
       [&] {
         std::string d = ReadFile(dbf);
         std::string row = d.substr(d.size() - 1 - 324, 324); // "epsilon"
         row.replace(1, 7, "aardvrk");
         row.replace(51, 8, "20300101");
         row[324 - 1] = 'F';
         d.insert(d.size() - 1, row);
         d[4] = 6;
         WriteFile(dbf, d);
       },
       true},
      {"a truncated index", [&] { WriteFile(cdx, good.substr(0, good.size() / 2)); }, true},
      {"an index cut inside its directory", [&] { WriteFile(cdx, good.substr(0, 40)); }, false},
      {"an index of garbage", [&] { WriteFile(cdx, std::string(5000, '\x5a')); }, false},
  };
  for (const auto &d : damages) {
    SCOPED_TRACE(d.what);
    d.apply();
    table_.Open();
    if (!d.tagsSurvive) {
      EXPECT_FALSE(std::filesystem::exists(cdx));
      EXPECT_EQ(table_.TagArea("SUBJECT"), 0);
      CreateOutTags(table_);
    }
    table_.SetOrder(table_.TagArea("SUBJECT"));
    auto subjects = Column(table_, "SUBJECT");
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(table_.RecCount()));
    EXPECT_TRUE(std::is_sorted(
        subjects.begin(), subjects.end(),
        [](const std::string &a, const std::string &b) { return Upper(a) < Upper(b); }));
    table_.SetOrder(table_.TagArea("DATESENT"));
    EXPECT_EQ(Column(table_, "SUBJECT")[0], "aardvrk");
    table_.Close();
    good = ReadFile(cdx);
  }
}

// An index whose stamp matches but whose tag names a field this table lacks (written
// for another layout, or crafted) is rebuilt like a stale one instead of failing open.
TEST_F(OutgoingTable, CurrentIndexWithATagThatDoesNotCompileIsRebuilt) {
  table_.Close();
  std::string cdx = folder_ + "QVOUT.CDX";
  {
    DbfFile dbf;
    dbf.Open(folder_ + "QVOUT.DBF", false);
    std::vector<FieldDef> fields = dbf.Fields();
    fields.push_back({"GHOST", ftChar, 10, 0, 0});
    ValidateFields(fields);
    std::vector<Tag> tags;
    tags.emplace_back(TagDef{"SUBJECT", "UPPER(SUBJECT)", "", false}, dbf.Fields());
    tags.emplace_back(TagDef{"GHOST", "UPPER(GHOST)", "", false}, fields);
    WriteCdx(cdx, dbf.ReadState(), tags);
    ASSERT_EQ(ReadCdx(cdx, dbf.ReadState()).status, csCurrent);
  }
  ASSERT_NO_THROW(table_.Open());
  EXPECT_EQ(table_.TagArea("GHOST"), 0);
  CreateOutTags(table_);
  table_.SetOrder(table_.TagArea("SUBJECT"));
  EXPECT_EQ(Column(table_, "SUBJECT"),
            (std::vector<std::string>{"Alpha", "beta", "DELTA", "epsilon", "gamma"}));
  table_.Close();
  ASSERT_NO_THROW(table_.Open());
  EXPECT_EQ(table_.TagArea("DATESENT"), 1);
}

// A header counting more records than the file holds whole (a copy cut short, a
// count written past the records) is mended as dBASE tools do: every whole record
// stays and is listed in every order, the cut one's bytes go, and the note says
// what was found once; the next open finds a sound table.
TEST_F(OutgoingTable, ACountPastTheWholeRecordsIsMendedKeepingThem) {
  table_.Close();
  const std::string path = folder_ + "QVOUT.DBF", good = ReadFile(path);
  const std::size_t headerLen = 32 + 11 * 32 + 1;
  const std::size_t recLen =
      static_cast<unsigned char>(good[10]) + 256u * static_cast<unsigned char>(good[11]);
  ASSERT_EQ(good.size(), headerLen + 5 * recLen + 1);
  const std::uint32_t counter = static_cast<unsigned char>(good[16]);
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    std::size_t whole;
    std::string note;
  };
  const Case cases[] = {
      {"last record cut", [&](std::string &d) { d.resize(d.size() - 40); }, 4,
       "its header counted 5 records, the file holds 4 whole ones and " +
           std::to_string(recLen - 39) + " bytes of a cut one;"},
      {"cut at a record's end", [&](std::string &d) { d.resize(d.size() - 1 - recLen); }, 4,
       "its header counted 5 records, the file holds 4 whole ones;"},
      {"count past the end", [](std::string &d) { d[4] = 9; }, 5,
       "its header counted 9 records, the file holds 5 whole ones;"},
      {"count far past the end", [](std::string &d) { d[7] = 1; }, 5,
       "its header counted 16777221 records, the file holds 5 whole ones;"},
  };
  const std::vector<std::string> all = {"Alpha", "beta", "DELTA", "epsilon", "gamma"};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = good;
    c.damage(d);
    WriteFile(path, d);
    ASSERT_NO_THROW(table_.Open());
    EXPECT_EQ(table_.MendedAtOpen().rfind(c.note, 0), 0u) << table_.MendedAtOpen();
    EXPECT_EQ(table_.RecCount(), static_cast<int>(c.whole));
    // The index was made for five rows: it is made again from the whole ones.
    table_.SetOrder(table_.TagArea("SUBJECT"));
    std::vector<std::string> kept;
    for (const auto &s : all)
      if (c.whole == 5 || s != "epsilon")
        kept.push_back(s);
    EXPECT_EQ(Column(table_, "SUBJECT"), kept);
    table_.Close();
    std::string mended = ReadFile(path);
    ASSERT_EQ(mended.size(), headerLen + c.whole * recLen + 1);
    EXPECT_EQ(mended.substr(headerLen, c.whole * recLen), good.substr(headerLen, c.whole * recLen));
    EXPECT_EQ(mended.back(), 0x1A);
    EXPECT_EQ(static_cast<unsigned char>(mended[4]), c.whole);
    EXPECT_EQ(mended.substr(5, 3), std::string(3, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(mended[16]), counter + 1) << "others see the change";
    ASSERT_NO_THROW(table_.Open());
    EXPECT_EQ(table_.MendedAtOpen(), "");
    EXPECT_EQ(table_.RecCount(), static_cast<int>(c.whole));
    table_.Close();
  }
}

// Records written after the header's count (a writer that died between writing a
// record and counting it, or before the end mark) are counted as found, listed in
// every order, kept when the next row is added and read by dbfdump; a part record
// after them is none, and neither are bytes that do not start as a record does.
TEST_F(OutgoingTable, RecordsPastTheCountAreKeptAndNeverOverwritten) {
  table_.Close();
  const std::string path = folder_ + "QVOUT.DBF", good = ReadFile(path);
  const std::size_t headerLen = 32 + 11 * 32 + 1;
  const std::size_t recLen = (good.size() - 1 - headerLen) / 5;
  ASSERT_EQ(good.size(), headerLen + 5 * recLen + 1);
  const std::string records = good.substr(headerLen, 5 * recLen);
  const std::string head = good.substr(0, headerLen);
  const auto withCount = [&](int count, const std::string &rest) {
    std::string d = head + rest;
    d[4] = static_cast<char>(count);
    return d;
  };
  struct Case {
    const char *what;
    std::string file;
    std::size_t rows;
    std::string note; // empty: the table is sound as it stands
    std::size_t keptBytes;
  };
  const std::size_t sound = headerLen + 5 * recLen + 1;
  const std::string part = " Cut short" + std::string(30, ' ');
  const Case cases[] = {
      {"count one short", withCount(4, records + "\x1a"), 5,
       "its header counted 4 records, the file holds 5 whole ones; the header now counts the 5",
       sound},
      {"died before the end mark", withCount(4, records), 5,
       "its header counted 4 records, the file holds 5 whole ones;", sound},
      {"none counted", withCount(0, records + "\x1a"), 5,
       "its header counted 0 records, the file holds 5 whole ones;", sound},
      {"part record after the uncounted ones", withCount(3, records + part), 5,
       "its header counted 3 records, the file holds 5 whole ones and 40 bytes of a cut one;",
       sound},
      {"a block of zeros ends them",
       withCount(3, records.substr(0, 4 * recLen) + std::string(recLen + 7, '\0')), 4,
       "its header counted 3 records, the file holds 4 whole ones;", headerLen + 5 * recLen + 7},
      {"end mark then a stray block", withCount(5, records + "\x1a" + std::string(recLen, 'x')), 5,
       "", headerLen + 6 * recLen + 1},
  };
  const std::vector<std::string> all = {"Alpha", "beta", "DELTA", "epsilon", "gamma"};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The index was made for other rows: it is made again from those found.
    WriteFile(path, c.file);
    ASSERT_NO_THROW(table_.Open());
    EXPECT_EQ(table_.MendedAtOpen().rfind(c.note, 0), 0u) << table_.MendedAtOpen();
    EXPECT_EQ(c.note.empty(), table_.MendedAtOpen().empty()) << table_.MendedAtOpen();
    ASSERT_EQ(table_.RecCount(), static_cast<int>(c.rows));
    EXPECT_EQ(ReadFile(path).size(), c.keptBytes);
    std::vector<std::string> listed = all;
    if (c.rows == 4)
      listed.erase(listed.begin() + 3);
    table_.SetOrder(table_.TagArea("SUBJECT"));
    EXPECT_EQ(Column(table_, "SUBJECT"), listed);
    AppendOut(table_, {"Zeta", "20240301", "08:00"});
    table_.Close();

    ASSERT_NO_THROW(table_.Open());
    EXPECT_EQ(table_.MendedAtOpen(), "");
    EXPECT_EQ(table_.RecCount(), static_cast<int>(c.rows + 1));
    table_.SetOrder(table_.TagArea("SUBJECT"));
    listed.push_back("Zeta");
    EXPECT_EQ(Column(table_, "SUBJECT"), listed);
    table_.SetOrder(table_.TagArea("DATESENT"));
    EXPECT_EQ(Column(table_, "SUBJECT").front(), "Zeta") << "the newest send first";
    table_.Close();
    const std::string mended = ReadFile(path);
    EXPECT_EQ(mended.substr(headerLen, c.rows * recLen), records.substr(0, c.rows * recLen));

    const std::string out = folder_ + "dump.txt";
    ASSERT_EQ(RunProgram({"dbfdump", "-r", "-m", path}, out), 0) << ReadFile(out);
    const std::string dump = ReadFile(out);
    for (const auto &s : listed)
      EXPECT_NE(dump.find("SUBJECT: " + s + " "), std::string::npos) << s << "\n" << dump;
    EXPECT_NE(dump.find("Record: " + std::to_string(c.rows) + "\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Record: " + std::to_string(c.rows + 1) + "\n"), std::string::npos)
        << "dbfdump counts from 0: " << dump;
  }
}

// Two programs open a table with an uncounted record at once: one of them mends
// the header, under the lock, and both see every record.
TEST_F(OutgoingTable, TwoProgramsOpeningAtOnceMendOnce) {
  table_.Close();
  const std::string path = folder_ + "QVOUT.DBF";
  std::string d = ReadFile(path);
  d[4] = 3;
  WriteFile(path, d);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      Environment env;
      Table t(env);
      try {
        t.Open(folder_, "QVOUT.DBF", false);
        _exit(t.RecCount() != 5 ? 1 : t.MendedAtOpen().empty() ? 20 : 10);
      } catch (const EXBaseError &) {
        _exit(2);
      }
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{10, 20})) << "10: mended, 20: saw it mended";
  const std::string mended = ReadFile(path);
  EXPECT_EQ(mended[4], 5);
  EXPECT_EQ(mended[16], static_cast<char>(d[16] + 1)) << "the counter moved once";
}

// A record another program wrote but did not count while this one has the table
// open is counted before this one adds its row after it.
TEST_F(OutgoingTable, AnAppendGoesAfterARecordLeftUncounted) {
  table_.SetOrder(table_.TagArea("SUBJECT"));
  const std::string path = folder_ + "QVOUT.DBF";
  const std::string d = ReadFile(path);
  const std::size_t headerLen = 32 + 11 * 32 + 1, recLen = (d.size() - 1 - headerLen) / 5;
  std::string orphan(recLen, ' ');
  orphan.replace(1, 6, "Orphan");
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(headerLen + 5 * recLen));
    f.write(orphan.data(), static_cast<std::streamsize>(orphan.size()));
  }
  AppendOut(table_, {"Zeta", "", ""});
  EXPECT_EQ(table_.RecCount(), 7);
  EXPECT_EQ(
      Column(table_, "SUBJECT"),
      (std::vector<std::string>{"Alpha", "beta", "DELTA", "epsilon", "gamma", "Orphan", "Zeta"}));
  table_.Close();
  table_.Open();
  EXPECT_EQ(table_.MendedAtOpen(), "");
  EXPECT_EQ(table_.RecCount(), 7);
}

// An append that cannot be written whole (the file may not grow by its end mark)
// leaves no record behind that a later open would count as found.
TEST_F(OutgoingTable, AFailedAppendLeavesNoRecordBehind) {
  table_.Close();
  const std::string path = folder_ + "QVOUT.DBF", before = ReadFile(path);
  const std::size_t headerLen = 32 + 11 * 32 + 1, recLen = (before.size() - 1 - headerLen) / 5;
  const int rc = qvtest::RunWithFileSizeLimit(headerLen + 6 * recLen, [&] {
    Environment env;
    Table t(env);
    t.Open(folder_, "QVOUT.DBF", false);
    try {
      AppendOut(t, {"Lost", "", ""});
    } catch (const EXBaseError &e) {
      return std::string(e.what()).find("File too large") != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  ASSERT_EQ(rc, 0) << "1: the append did not fail, 2: another error";
  table_.Open();
  EXPECT_EQ(table_.MendedAtOpen(), "");
  EXPECT_EQ(table_.RecCount(), 5);
  const std::string after = ReadFile(path);
  EXPECT_EQ(after.substr(4, 4), before.substr(4, 4));
  EXPECT_EQ(after.substr(20), before.substr(20)) << "the same records and end mark";
}

TEST(DbfFile, LayoutOfANewTable) {
  std::string folder = NewFolder("layout");
  Environment env;
  Table t(env);
  t.CreateNew(folder + "T.DBF", 2, 4);
  t.CreateField("NAME", "C", 10, 0);
  t.CreateField("WHEN", "D", 8, 0);
  t.CreateField("PAGES", "N", 2, 0);
  t.CreateField("FLAG", "L", 1, 0);
  EXPECT_TRUE(t.CreateExec());
  t.Open(folder, "t.dbf", false);
  t.Append();
  t.FieldByName("NAME").SetAsString("Zoë");
  t.FieldByName("WHEN").SetAsDate({2024, 2, 29});
  t.FieldByName("PAGES").SetAsInteger(7);
  t.FieldByName("FLAG").SetAsBoolean(true);
  t.Post();
  t.Append();
  t.Post();
  EXPECT_THROW(t.FieldByName("PAGES").SetAsInteger(100), EXBaseError) << "not editing";
  t.Edit();
  EXPECT_THROW(t.FieldByName("PAGES").SetAsInteger(100), EXBaseError) << "too wide";
  t.Cancel();
  t.Close();

  std::string d = ReadFile(folder + "T.DBF");
  ASSERT_EQ(d.size(), 32u + 4 * 32 + 1 + 2 * 22 + 1);
  EXPECT_EQ(d[0], 0x03);
  EXPECT_EQ(d[4], 2);                      // record count
  EXPECT_EQ(d[8], static_cast<char>(161)); // header length
  EXPECT_EQ(d[10], 22);                    // record length
  EXPECT_EQ(d[28], 0);                     // no structural index flag
  EXPECT_EQ(d[29], 0);                     // code page
  EXPECT_EQ(d.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(d[32 + 11], 'C');
  EXPECT_EQ(d[64 + 12], 11); // offset of WHEN in the record
  EXPECT_EQ(d[96 + 16], 2);  // width of PAGES
  EXPECT_EQ(d[160], 0x0D);
  EXPECT_EQ(d.substr(161, 22), " Zoë      20240229 7T");
  EXPECT_EQ(d.substr(183, 22), "                     F");
  EXPECT_EQ(d.back(), 0x1A);

  // A second creation does not replace the first file.
  t.CreateNew(folder + "T.DBF", 2, 1);
  t.CreateField("OTHER", "C", 5, 0);
  EXPECT_TRUE(t.CreateExec());
  EXPECT_EQ(ReadFile(folder + "T.DBF"), d);
}

TEST(DbfFile, BadDefinitionsAreRefused) {
  Environment env;
  Table t(env);
  EXPECT_THROW(t.CreateNew("/x/T.DBF", 3, 1), EXBaseError);
  t.CreateNew(NewFolder("bad") + "T.DBF", 2, 1);
  EXPECT_THROW(t.CreateField("NAME", "M", 10, 0), EXBaseError);
  EXPECT_THROW(t.CreateField("TOOLONGNAME", "C", 10, 0), EXBaseError);
  EXPECT_THROW(t.CreateField("WHEN", "D", 9, 0), EXBaseError);
  EXPECT_THROW(t.CreateExec(), EXBaseError) << "no field defined yet";
}

TEST(DbfFile, DamagedFilesRaiseAndStayUntouched) {
  std::string folder = NewFolder("damaged");
  Environment env;
  Table t(env);
  CreatePhoneBook(t, folder);
  t.Open(folder, "QVPB.DBF", false);
  t.Append();
  t.FieldByName("NAME").SetAsString("Ann");
  t.Post();
  t.Close();
  const std::string good = ReadFile(folder + "QVPB.DBF");
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    const char *message;
  };
  const Case cases[] = {
      {"FoxPro with memo", [](std::string &d) { d[0] = static_cast<char>(0xF5); }, "version 0xF5"},
      {"visual FoxPro", [](std::string &d) { d[0] = 0x30; }, "version 0x30"},
      {"too short", [](std::string &d) { d.resize(20); }, "too short"},
      {"cut in the header", [](std::string &d) { d.resize(90); }, "header length is wrong"},
      {"record length", [](std::string &d) { d[10] = 70; }, "record length"},
      {"no end mark", [](std::string &d) { d[96] = 'X'; }, "field descriptors run past"},
      {"field type", [](std::string &d) { d[32 + 11] = 'M'; }, "unsupported type"},
      {"field offset", [](std::string &d) { d[64 + 12] = 3; }, "wrong offset"},
  };
  for (const auto &c : cases) {
    std::string d = good;
    c.damage(d);
    WriteFile(folder + "QVPB.DBF", d);
    try {
      t.Open();
      ADD_FAILURE() << c.what << " opened";
      t.Close();
    } catch (const EXBaseError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("QVPB.DBF"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(ReadFile(folder + "QVPB.DBF"), d) << c.what;
  }
  WriteFile(folder + "QVPB.DBF", good);
  t.Open();
  EXPECT_EQ(t.RecCount(), 1);
}

} // namespace
