// Tables of many rows: rows read from the file when wanted, tags built and
// written one at a time, each tag read and checked when first used, pack
// streamed into the new file. Every order is compared with the test's own sort
// of the rows it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "tests/xbase/support/tables.h"
#include "xbase/cdx_index.h"
#include "xbase/errors.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbtest;

namespace {

// More rows than one scan read holds, more blocks than the row cache keeps, and an
// index of several megabytes (each tag read in several pieces).
constexpr int kRows = 20000;

std::vector<BulkOutRow> MakeRows(int count, unsigned seed) {
  std::mt19937 rng(seed);
  const char *words[] = {"alpha", "Beta", "GAMMA", "delta", "Epsilon", "zeta"};
  std::vector<BulkOutRow> rows;
  for (int i = 0; i < count; ++i) {
    BulkOutRow r;
    r.subject = std::string(words[rng() % 6]) + " " + std::to_string(rng() % 500);
    if (rng() % 8 != 0) {
      // One draw after another: the order of a call's arguments is unspecified.
      int part[5];
      const int range[5] = {40, 12, 28, 24, 60};
      for (int k = 0; k < 5; ++k)
        part[k] = static_cast<int>(rng() % static_cast<unsigned>(range[k]));
      char date[40], time[32];
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + part[0], 1 + part[1], 1 + part[2]);
      std::snprintf(time, sizeof time, "%02d:%02d", part[3], part[4]);
      r.dateSent = date;
      r.timeSent = time;
    }
    r.archived = rng() % 5 == 0;
    r.deleted = rng() % 11 == 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string SubjectKey(const BulkOutRow &r) {
  std::string s = r.subject;
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Padded(s, 50);
}

std::string DateKey(const BulkOutRow &r) { return Padded(r.dateSent, 8) + Padded(r.timeSent, 5); }

bool Live(const BulkOutRow &r) { return !r.deleted; }
bool LiveNotArchived(const BulkOutRow &r) { return !r.deleted && !r.archived; }

// Record numbers of the rows shown, by key (ties by record number).
std::vector<std::uint32_t> Expected(const std::vector<BulkOutRow> &rows,
                                    const std::function<std::string(const BulkOutRow &)> &key,
                                    bool descending,
                                    const std::function<bool(const BulkOutRow &)> &shown) {
  std::vector<std::pair<std::string, std::uint32_t>> keyed;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (shown(rows[i]))
      keyed.emplace_back(key(rows[i]), static_cast<std::uint32_t>(i + 1));
  std::sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
    if (a.first != b.first)
      return descending ? a.first > b.first : a.first < b.first;
    return a.second < b.second;
  });
  std::vector<std::uint32_t> out;
  for (const auto &k : keyed)
    out.push_back(k.second);
  return out;
}

// What a grid shows: each visible row's record number.
std::vector<std::uint32_t> Listed(const Table &t) {
  std::vector<std::uint32_t> out;
  for (int row = 0; row < t.QueryRecCount(); ++row)
    out.push_back(t.Row(row).RecNo());
  return out;
}

// A file written anew has another identity (an inode alone may be reused at once).
std::pair<ino_t, std::int64_t> Identity(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Appends, edits of the subject and deletes, the same on a table and on the
// test's own copy of the rows.
struct Change {
  enum Kind { chAppend, chEdit, chDelete } kind;
  std::uint32_t recNo = 0; // edited or deleted record
  BulkOutRow row;          // appended row, or the edited subject
};

std::vector<Change> SomeChanges(const std::vector<BulkOutRow> &rows, unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<BulkOutRow> model = rows;
  std::vector<Change> changes;
  while (static_cast<int>(changes.size()) < count) {
    Change c{static_cast<Change::Kind>(rng() % 3), 0, {}};
    if (c.kind == Change::chAppend) {
      c.row = MakeRows(1, static_cast<unsigned>(rng()))[0];
      c.row.deleted = false;
      model.push_back(c.row);
    } else {
      c.recNo = 1 + static_cast<std::uint32_t>(rng() % model.size());
      if (model[c.recNo - 1].deleted)
        continue;
      if (c.kind == Change::chEdit) {
        c.row.subject = "Edited " + std::to_string(rng() % 1000);
        model[c.recNo - 1].subject = c.row.subject;
      } else {
        model[c.recNo - 1].deleted = true;
      }
    }
    changes.push_back(c);
  }
  return changes;
}

void ApplyToRows(std::vector<BulkOutRow> &rows, const std::vector<Change> &changes) {
  for (const Change &c : changes) {
    if (c.kind == Change::chAppend)
      rows.push_back(c.row);
    else if (c.kind == Change::chEdit)
      rows[c.recNo - 1].subject = c.row.subject;
    else
      rows[c.recNo - 1].deleted = true;
  }
}

void ApplyToTable(Table &t, const std::vector<Change> &changes) {
  for (const Change &c : changes) {
    if (c.kind == Change::chAppend) {
      t.Append();
      t.FieldByName("SUBJECT").SetAsString(c.row.subject);
      t.FieldByName("DATESENT").SetAsString(c.row.dateSent);
      t.FieldByName("TIMESENT").SetAsString(c.row.timeSent);
      t.FieldByName("ARCHIVED").SetAsBoolean(c.row.archived);
      t.Post();
      continue;
    }
    t.GoToRecord(static_cast<int>(c.recNo));
    if (c.kind == Change::chEdit) {
      t.Edit();
      t.FieldByName("SUBJECT").SetAsString(c.row.subject);
      t.Post();
    } else {
      t.Delete();
    }
  }
}

class LargeTable : public testing::Test {
protected:
  void SetUp() override {
    folder_ = NewFolder("large");
    rows_ = MakeRows(kRows, 7);
    Table maker(env_);
    CreateOutgoing(maker, folder_);
    WriteOutgoingRows(folder_, rows_);
    maker.Open(folder_, "QVOUT.DBF", true);
    CreateOutTags(maker);
  }

  // Both orders the main window offers, under the archive filter, as the test's
  // own sort gives them, and every row's subject as written.
  void ExpectListsAsWritten(Table &t) {
    t.Query(".not. archived");
    t.SetOrder(t.TagArea("SUBJECT"));
    EXPECT_EQ(Listed(t), Expected(rows_, SubjectKey, false, LiveNotArchived));
    t.SetOrder(t.TagArea("DATESENT"));
    auto listed = Listed(t);
    EXPECT_EQ(listed, Expected(rows_, DateKey, true, LiveNotArchived));
    int wrong = 0;
    for (int row = 0; row < t.QueryRecCount(); ++row)
      wrong +=
          t.Row(row).Text("SUBJECT") != rows_[listed[static_cast<std::size_t>(row)] - 1].subject;
    EXPECT_EQ(wrong, 0) << "rows whose text is not the record's";
  }

  Environment env_;
  std::string folder_;
  std::vector<BulkOutRow> rows_;
};

// Tags built from rows read front to back, written tag by tag, then read back from
// the file without being parsed, list every row once in the right place.
TEST_F(LargeTable, TagOrdersMatchAnIndependentSortBeforeAndAfterAReopen) {
  Table t(env_);
  t.Open(folder_, "QVOUT.DBF", true);
  ExpectListsAsWritten(t);
  t.SettleIndexCheck();
  EXPECT_EQ(Listed(t), Expected(rows_, DateKey, true, LiveNotArchived)) << "the index is sound";
  t.Close();

  Table filtered(env_);
  filtered.SetDatabaseName(folder_);
  filtered.SetTableName("QVOUT.DBF");
  filtered.OpenFiltered(".not. archived");
  EXPECT_EQ(filtered.QueryRecCount(),
            static_cast<int>(Expected(rows_, DateKey, true, LiveNotArchived).size()));
  ExpectListsAsWritten(filtered);
}

// Another program appends, edits and deletes while a grid shows the table: the rows
// already listed keep their places until the grid is refreshed, and then the list
// is exactly the new data, in order.
TEST_F(LargeTable, RowsChangedByAnotherProgramAreListedInOrderAfterARefresh) {
  Table t(env_);
  t.Open(folder_, "QVOUT.DBF", false);
  t.Query(".not. archived");
  t.SetOrder(t.TagArea("SUBJECT"));
  const auto before = Listed(t);
  for (int row = 0; row < t.QueryRecCount(); row += 7)
    (void)t.Row(row).Text("SUBJECT");
  const std::uint64_t version = t.RowsVersion();
  const std::vector<Change> changes = SomeChanges(rows_, 3, 150);

  pid_t pid = fork();
  if (pid == 0) {
    try {
      Environment env;
      Table w(env);
      w.Open(folder_, "QVOUT.DBF", false);
      ApplyToTable(w, changes);
      w.Close();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(Listed(t), before) << "nothing moves until the grid is refreshed";
  for (int row = 0; row < t.QueryRecCount(); ++row)
    ASSERT_NO_THROW((void)t.Row(row).Text("SUBJECT"));

  t.Refresh();
  ApplyToRows(rows_, changes);
  EXPECT_NE(t.RowsVersion(), version);
  EXPECT_EQ(t.RecCount(), static_cast<int>(rows_.size()));
  auto listed = Listed(t);
  EXPECT_EQ(listed, Expected(rows_, SubjectKey, false, LiveNotArchived));
  int wrong = 0;
  for (int row = 0; row < t.QueryRecCount(); ++row)
    wrong += t.Row(row).Text("SUBJECT") != rows_[listed[static_cast<std::size_t>(row)] - 1].subject;
  EXPECT_EQ(wrong, 0);
}

// Changes made while tags are still unparsed in the file reach a new file written
// by merging them on the way.
TEST_F(LargeTable, ChangesToUnparsedTagsSurviveTheIndexBeingWrittenAgain) {
  Table t(env_);
  t.Open(folder_, "QVOUT.DBF", true);
  t.SetOrder(t.TagArea("DATESENT"));
  const std::vector<Change> changes = SomeChanges(rows_, 5, 60);
  ApplyToTable(t, changes);
  ApplyToRows(rows_, changes);
  t.IndexTag("", "NOTES", "UPPER(NOTES)", 0, false, ".not. deleted()");
  t.Close();
  const auto written = Identity(folder_ + "QVOUT.CDX");

  Table reader(env_);
  reader.Open(folder_, "QVOUT.DBF", true);
  reader.SettleIndexCheck();
  EXPECT_EQ(Identity(folder_ + "QVOUT.CDX"), written) << "read as written, not rebuilt";
  EXPECT_EQ(reader.TagArea("NOTES"), 6);
  ExpectListsAsWritten(reader);
  reader.Query("");
  reader.SetOrder(reader.TagArea("RECIPIENT"));
  EXPECT_EQ(Listed(reader),
            Expected(
                rows_, [](const BulkOutRow &) { return std::string(); }, false, Live));
}

// A key byte changed in the file (the layout still sound): found by the tag's
// checksum when the index is checked after the open, or when the file is written
// anew (copying the tag), and the tags are built again from the rows.
TEST_F(LargeTable, DamagedIndexFoundAfterTheOpenIsBuiltAgain) {
  const std::string cdx = folder_ + "QVOUT.CDX";
  const std::string good = ReadFile(cdx);
  ASSERT_GT(good.size(), std::size_t(1) << 20);
  std::string bad = good;
  const std::size_t at = bad.find("GAMMA ", 200);
  ASSERT_NE(at, std::string::npos);
  bad[at] = 'A'; // "AAMMA": sorts among the alphas now

  for (bool writeFirst : {false, true}) {
    SCOPED_TRACE(writeFirst ? "index written before the verdict" : "verdict waited for");
    WriteFile(cdx, bad);
    Table t(env_);
    t.Open(folder_, "QVOUT.DBF", true);
    EXPECT_EQ(t.TagArea("ARCHIVED"), 5);
    if (writeFirst)
      t.IndexTag("", "NOTES", "UPPER(NOTES)", 0, false, ".not. deleted()");
    t.SettleIndexCheck();
    EXPECT_EQ(ReadFile(cdx).find("AAMMA "), std::string::npos) << "the damage is gone";
    ExpectListsAsWritten(t);
    t.Close();

    const auto rebuilt = Identity(cdx);
    Table again(env_);
    again.Open(folder_, "QVOUT.DBF", true);
    again.SettleIndexCheck();
    EXPECT_EQ(Identity(cdx), rebuilt) << "the new file checks sound";
    ExpectListsAsWritten(again);
  }
}

// Each tag is read from the file when a list first needs it, and checked then: a
// damaged tag no list uses leaves the file alone, and the first list in its order
// finds the damage and lists the rows built again.
TEST_F(LargeTable, DamagedTagIsFoundWhenFirstUsedAndNotBefore) {
  const std::string cdx = folder_ + "QVOUT.CDX";
  std::string bad = ReadFile(cdx);
  const std::size_t at = bad.find("GAMMA ", 200); // a key of the SUBJECT tag
  ASSERT_NE(at, std::string::npos);
  bad[at] = 'A';
  WriteFile(cdx, bad);
  const auto damaged = Identity(cdx);

  Table t(env_);
  t.Open(folder_, "QVOUT.DBF", true);
  t.Query(".not. archived");
  t.SetOrder(t.TagArea("DATESENT"));
  EXPECT_EQ(Listed(t), Expected(rows_, DateKey, true, LiveNotArchived));
  EXPECT_EQ(Identity(cdx), damaged) << "the SUBJECT tag was not read";

  t.SetOrder(t.TagArea("SUBJECT"));
  EXPECT_EQ(Listed(t), Expected(rows_, SubjectKey, false, LiveNotArchived));
  EXPECT_EQ(ReadFile(cdx).find("AAMMA "), std::string::npos) << "the tags were built again";
  ExpectListsAsWritten(t);
}

// The archive filter answered at the open from a damaged ARCHIVED tag (one live row
// said to be archived) is answered again from the tags built again: the damage is
// found by the checksum at the end of that first read.
TEST_F(LargeTable, FilterFromADamagedTagIsAnsweredAgainAfterTheRebuild) {
  const std::string cdx = folder_ + "QVOUT.CDX";
  std::string bad = ReadFile(cdx);
  ASSERT_GT(bad.size(), std::size_t(1) << 20);
  // The first entry of the ARCHIVED tag: key length 1, key "F".
  const std::size_t at = bad.find(std::string{'\x01', '\0', 'F'});
  ASSERT_NE(at, std::string::npos);
  bad[at + 2] = 'T';
  WriteFile(cdx, bad);

  Table t(env_);
  t.SetDatabaseName(folder_);
  t.SetTableName("QVOUT.DBF");
  t.SetExclusive(true);
  t.OpenFiltered(".not. archived");
  t.SettleIndexCheck();
  EXPECT_NE(ReadFile(cdx), bad) << "the index was written anew";
  ExpectListsAsWritten(t);
}

// A table opened in one tag's order under a filter that another tag answers reads
// both tags at once: the rows are those of the query, in the order's place, also
// when the tag answering the filter turns out damaged (rebuilt, then listed again).
TEST_F(LargeTable, OpenedInAnOrderUnderAFilterListsTheQueriedRowsInOrder) {
  const std::string cdx = folder_ + "QVOUT.CDX";
  const std::string good = ReadFile(cdx);
  // The first entry of the ARCHIVED tag: key length 1, key "F".
  const std::size_t archivedKey = good.find(std::string{'\x01', '\0', 'F'}) + 2;
  ASSERT_NE(archivedKey, std::string::npos + 2);
  auto archived = [](const BulkOutRow &r) { return !r.deleted && r.archived; };
  struct Case {
    const char *order;
    const char *query;
    bool damaged;
  } cases[] = {
      {"DATESENT", ".not. archived", false},
      {"SUBJECT", "archived", false},
      {"DATESENT", "", false},
      {"DATESENT", ".not. archived", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.order) + " / " + c.query + (c.damaged ? " / damaged" : ""));
    std::string bytes = good;
    if (c.damaged)
      bytes[archivedKey] = 'T';
    WriteFile(cdx, bytes);
    Table t(env_);
    t.SetDatabaseName(folder_);
    t.SetTableName("QVOUT.DBF");
    t.SetExclusive(true);
    t.SetOrderTag(c.order);
    t.OpenFiltered(c.query);
    const bool byDate = std::string(c.order) == "DATESENT";
    const std::function<bool(const BulkOutRow &)> shown =
        std::string(c.query).empty()         ? Live
        : std::string(c.query) == "archived" ? std::function<bool(const BulkOutRow &)>(archived)
                                             : LiveNotArchived;
    EXPECT_EQ(Listed(t), Expected(rows_, byDate ? DateKey : SubjectKey, byDate, shown));
    t.SettleIndexCheck();
  }
}

// A tag whose keys differ in length (the subjects trimmed) is read from the file
// as it lies: each length change, wherever it falls in the pieces read, leaves the
// order whole, and an entry damaged in it (a record number out of range, a key
// length that no longer fits) is found and the tag built again.
TEST_F(LargeTable, TagOfKeysOfDifferentLengthsListsInOrderAndDamageIsRebuilt) {
  {
    Table maker(env_);
    maker.Open(folder_, "QVOUT.DBF", true);
    maker.IndexTag("", "TRIMMED", "TRIM(SUBJECT)", 0, false, ".not. deleted()");
  }
  const std::string cdx = folder_ + "QVOUT.CDX";
  const std::string good = ReadFile(cdx);
  // An entry of the TRIMMED tag: key length, then the subject as written (the
  // other tags hold it padded or in upper case).
  const std::string subject = rows_[0].subject;
  std::string entry(2, '\0');
  entry[0] = static_cast<char>(subject.size());
  const std::size_t at = good.find(entry + subject);
  ASSERT_NE(at, std::string::npos);
  const std::size_t recNoAt = at + 2 + subject.size();
  auto trimmed = [](const BulkOutRow &r) { return Padded(r.subject, 50); };
  const struct {
    const char *name;
    bool intact;
    std::function<void(std::string &)> damage;
  } cases[] = {
      {"intact", true, [](std::string &) {}},
      {"record 0", false, [&](std::string &b) { b.replace(recNoAt, 4, 4, '\0'); }},
      {"record past the end", false, [&](std::string &b) { b.replace(recNoAt, 4, 4, '\xFF'); }},
      {"key length", false, [&](std::string &b) { b[at] = static_cast<char>(subject.size() - 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    WriteFile(cdx, bytes);
    const auto written = Identity(cdx);
    Table t(env_);
    t.SetDatabaseName(folder_);
    t.SetTableName("QVOUT.DBF");
    t.SetExclusive(true);
    t.SetOrderTag("TRIMMED");
    t.OpenFiltered(".not. archived");
    EXPECT_EQ(Listed(t), Expected(rows_, trimmed, false, LiveNotArchived));
    t.Query("");
    EXPECT_EQ(Listed(t), Expected(rows_, trimmed, false, Live));
    t.SettleIndexCheck();
    EXPECT_TRUE(ReadFile(cdx) == good) << "the tags were built again as they were";
    EXPECT_EQ(Identity(cdx) == written, c.intact) << "the file was written anew";
  }
}

// Where a tag's entries lie in an index file, from its directory: offset, length,
// and the place of its checksum.
struct TagPlace {
  std::size_t offset = 0, bytes = 0, sumAt = 0;
};
TagPlace PlaceOfTag(const std::string &cdx, const std::string &name, std::size_t &dirSumAt) {
  auto u16 = [&](std::size_t at) { return platform::GetLE16(cdx.data() + at); };
  std::size_t at = 8 + 4 + 4 + 24;
  const std::uint32_t tags = platform::GetLE32(cdx.data() + at);
  at += 4;
  TagPlace found;
  for (std::uint32_t i = 0; i < tags; ++i) {
    const std::string tag = cdx.substr(at + 1, static_cast<unsigned char>(cdx[at]));
    at += 1 + tag.size();
    at += 2 + u16(at);
    at += 2 + u16(at);
    at += 1;
    if (tag == name)
      found = {static_cast<std::size_t>(platform::GetLE64(cdx.data() + at)),
               static_cast<std::size_t>(platform::GetLE64(cdx.data() + at + 8)), at + 20};
    at += 28;
  }
  dirSumAt = at + 8;
  return found;
}

// An index whose order tag holds one record twice (and so misses another), its sums
// made right so it reads as written: the record is listed once, where the tag first
// has it, at the first listing (the filter read beside it) and when listed again.
TEST_F(LargeTable, RecordTheOrderTagHoldsTwiceIsListedOnceWhereItFirstStands) {
  const std::string cdx = folder_ + "QVOUT.CDX";
  std::string bytes = ReadFile(cdx);
  std::size_t dirSumAt = 0;
  const TagPlace place = PlaceOfTag(bytes, "DATESENT", dirSumAt);
  const std::vector<std::uint32_t> entries = Expected(rows_, DateKey, true, Live);
  ASSERT_EQ(place.bytes, entries.size() * (6 + 13));
  ASSERT_EQ(platform::GetLE32(bytes.data() + place.offset + 2 + 13), entries[0]);
  // Entry 300 names the record of entry 100.
  const std::size_t first = 100, again = 300;
  platform::PutLE32(bytes.data() + place.offset + again * 19 + 2 + 13, entries[first]);
  TagSum sum;
  sum.Add(bytes.data() + place.offset, place.bytes);
  platform::PutLE64(bytes.data() + place.sumAt, sum.Value());
  PutU32(bytes, dirSumAt, Fnv(bytes, dirSumAt));
  WriteFile(cdx, bytes);

  std::vector<std::uint32_t> held = entries;
  held[again] = entries[first];
  auto listOnce = [&](bool notArchived) {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(rows_.size() + 1);
    for (std::uint32_t recNo : held) {
      if (seen[recNo] || (notArchived && rows_[recNo - 1].archived))
        continue;
      seen[recNo] = true;
      out.push_back(recNo);
    }
    return out;
  };
  Table t(env_);
  t.SetDatabaseName(folder_);
  t.SetTableName("QVOUT.DBF");
  t.SetExclusive(true);
  t.SetOrderTag("DATESENT");
  t.OpenFiltered(".not. archived");
  EXPECT_EQ(Listed(t), listOnce(true));
  t.Query("");
  EXPECT_EQ(Listed(t), listOnce(false));
  t.SettleIndexCheck();
  EXPECT_EQ(ReadFile(cdx), bytes) << "the index reads as written";
}

// Pack copies the rows it keeps from the old file into the new one a block at a
// time: every kept row once, in record order, readable by an independent reader.
TEST_F(LargeTable, PackKeepsEveryLiveRowInOrder) {
  Table t(env_);
  t.Open(folder_, "QVOUT.DBF", true);
  t.Pack();
  std::vector<BulkOutRow> kept;
  for (const auto &r : rows_)
    if (!r.deleted)
      kept.push_back(r);
  ASSERT_EQ(t.RecCount(), static_cast<int>(kept.size()));
  t.SetOrder(0);
  int wrong = 0;
  for (int row = 0; row < t.QueryRecCount(); ++row)
    wrong += t.Row(row).RecNo() != static_cast<std::uint32_t>(row + 1) ||
             t.Row(row).Text("SUBJECT") != kept[static_cast<std::size_t>(row)].subject;
  EXPECT_EQ(wrong, 0);
  rows_ = kept;
  ExpectListsAsWritten(t);
  t.Close();

  // A title line, then one line per record starting with its subject.
  std::string out = folder_ + "dump.txt";
  ASSERT_EQ(RunProgram({"dbfdump", "-r", folder_ + "QVOUT.DBF"}, out), 0) << ReadFile(out);
  std::istringstream dump(ReadFile(out));
  std::vector<std::string> subjects;
  for (std::string line; std::getline(dump, line);)
    subjects.push_back(TrimRight(line.substr(0, 50)));
  ASSERT_EQ(subjects.size(), kept.size() + 1);
  wrong = 0;
  for (std::size_t i = 0; i < kept.size(); ++i)
    wrong += subjects[i + 1] != kept[i].subject;
  EXPECT_EQ(wrong, 0) << "rows an independent reader finds out of place";
}

} // namespace
