// The index file's change records: appends and edits update it in place, a reader
// replays them to what a rebuild makes, and damage is rebuilt; the first layout is
// rebuilt, the second read and written anew.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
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

void AddPerson(Table &t, const std::string &name, const std::string &phone) {
  t.Append();
  t.FieldByName("NAME").SetAsString(name);
  t.FieldByName("PHONE").SetAsString(phone);
  t.Post();
}

// NAME in the order of a tag, with the record numbers.
std::vector<std::pair<std::string, int>> InOrder(Table &t, const char *tag) {
  t.SetOrder(t.TagArea(tag));
  std::vector<std::pair<std::string, int>> out;
  for (t.First(); !t.Eof(); t.Next())
    out.emplace_back(t.FieldByName("NAME").AsString(), t.RecNo());
  return out;
}

void CreateTags(Table &t) {
  t.IndexTag("", "NAME", "UPPER(NAME)", 0, false, ".not. deleted()");
  t.IndexTag("", "PHONE", "PHONE", 0, true, "");
}

ino_t Inode(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

class IndexFile : public testing::Test {
protected:
  void SetUp() override {
    folder_ = NewFolder("cdx");
    CreatePhoneBook(table_, folder_);
    table_.Open(folder_, "QVPB.DBF", false);
    for (int i = 0; i < 30; ++i)
      AddPerson(table_, "Person " + std::to_string((i * 17) % 30), std::to_string(1000 + i));
    CreateTags(table_);
    cdx_ = folder_ + "QVPB.CDX";
  }

  // What a rebuild from the data makes, in a second table on a copy.
  std::vector<std::pair<std::string, int>> Rebuilt(const char *tag) {
    std::string copy = NewFolder("rebuilt");
    WriteFile(copy + "QVPB.DBF", ReadFile(folder_ + "QVPB.DBF"));
    Environment env;
    Table t(env);
    t.Open(copy, "QVPB.DBF", false);
    CreateTags(t);
    return InOrder(t, tag);
  }

  Environment env_;
  Table table_{env_};
  std::string folder_, cdx_;
};

// Appends, edits that move a row and deletes go into the file in place; another
// table opening it afterwards sees the order a rebuild makes.
TEST_F(IndexFile, ChangesAreWrittenInPlaceAndReadBackAsARebuildWouldMakeThem) {
  ino_t before = Inode(cdx_);
  std::mt19937 rng(3);
  for (int i = 0; i < 60; ++i) {
    int what = static_cast<int>(rng() % 3);
    if (what == 0 || table_.RecCount() == 0) {
      AddPerson(table_, "Added " + std::to_string(rng() % 50), std::to_string(rng() % 100));
    } else {
      table_.GoToRecord(1 + static_cast<int>(rng() % static_cast<unsigned>(table_.RecCount())));
      if (what == 1) {
        table_.Edit();
        table_.FieldByName("NAME").SetAsString("Edited " + std::to_string(rng() % 50));
        table_.Post();
      } else if (!table_.Deleted()) {
        table_.Delete();
      }
    }
  }
  EXPECT_EQ(Inode(cdx_), before) << "changes were appended, not a new file";
  auto nameOrder = InOrder(table_, "NAME");
  auto phoneOrder = InOrder(table_, "PHONE");
  EXPECT_EQ(nameOrder, Rebuilt("NAME"));
  EXPECT_EQ(phoneOrder, Rebuilt("PHONE"));

  Environment env;
  Table reader(env);
  reader.Open(folder_, "QVPB.DBF", false);
  EXPECT_EQ(InOrder(reader, "NAME"), nameOrder);
  EXPECT_EQ(InOrder(reader, "PHONE"), phoneOrder);
  EXPECT_EQ(Inode(cdx_), before) << "a current file is read as it is";
  reader.Close();

  // Changes made while a tag is not parsed yet (only NAME is used) reach it too.
  Environment lateEnv;
  Table late(lateEnv);
  late.Open(folder_, "QVPB.DBF", false);
  late.SetOrder(late.TagArea("NAME"));
  late.GoToRecord(2);
  late.Edit();
  late.FieldByName("PHONE").SetAsString("0");
  late.Post();
  late.GoToRecord(3);
  if (!late.Deleted())
    late.Delete();
  AddPerson(late, "Latecomer", "99999");
  EXPECT_EQ(InOrder(late, "PHONE"), Rebuilt("PHONE"));
  EXPECT_EQ(InOrder(late, "NAME"), Rebuilt("NAME"));
}

// A change record cut short or damaged makes the index stale, and it is rebuilt;
// garbage past the last whole record is not read. No row is lost either way.
TEST_F(IndexFile, DamagedChangeRecordsMakeTheIndexStale) {
  for (int i = 0; i < 3; ++i)
    AddPerson(table_, "Late " + std::to_string(i), "7");
  table_.Close();
  const std::string good = ReadFile(cdx_);
  const std::pair<const char *, std::string> cases[] = {
      {"last record cut short", good.substr(0, good.size() - 5)},
      {"a byte of the last record changed", good.substr(0, good.size() - 9) +
                                                char(good[good.size() - 9] ^ 0x40) +
                                                good.substr(good.size() - 8)},
      {"garbage after the records", good + std::string(40, '\x51')},
  };
  for (const auto &[what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(cdx_, bytes);
    table_.Open();
    EXPECT_EQ(table_.TagArea("PHONE"), 2);
    EXPECT_EQ(InOrder(table_, "NAME"), Rebuilt("NAME"));
    EXPECT_EQ(table_.QueryRecCount(), 33);
    table_.Close();
  }
}

// The same index in the layout of version 2, which did not say where each tag lies:
// the directory without places, each tag's entry count before its entries, a
// checksum of the whole snapshot, then the change records as they were. The
// first tag loses its last drop entries.
std::string PreviousLayout(const std::string &d, std::uint32_t version, unsigned drop = 0) {
  // magic 8, version 4, directory length 4, stamp 24, tag count 4, then the tags.
  std::string out = d.substr(0, 8) + std::string(4, '\0') + d.substr(16, 28);
  PutU32(out, 8, version);
  const std::uint32_t tagCount = platform::GetLE32(&d[40]);
  std::size_t pos = 44;
  std::string entries;
  for (std::uint32_t tag = 0; tag < tagCount; ++tag) {
    const std::size_t defStart = pos;
    pos += 1 + static_cast<unsigned char>(d[pos]);
    for (int text = 0; text < 2; ++text)
      pos += 2 + platform::GetLE16(&d[pos]);
    pos += 1;
    out += d.substr(defStart, pos - defStart);
    const auto offset = static_cast<std::size_t>(platform::GetLE64(&d[pos]));
    auto bytes = static_cast<std::size_t>(platform::GetLE64(&d[pos + 8]));
    std::uint32_t count = platform::GetLE32(&d[pos + 16]);
    pos += 28;
    if (tag == 0 && drop > 0) {
      std::size_t keep = 0;
      for (std::uint32_t i = 0; i + drop < count; ++i)
        keep += 6 + platform::GetLE16(&d[offset + keep]);
      bytes = keep;
      count -= drop;
    }
    std::string n(4, '\0');
    PutU32(n, 0, count);
    entries += n + d.substr(offset, bytes);
  }
  const auto snapshotEnd = static_cast<std::size_t>(platform::GetLE64(&d[pos]));
  out += std::string(4, '\0');
  PutU32(out, out.size() - 4, Fnv(out, out.size() - 4));
  out += entries + std::string(4, '\0');
  PutU32(out, out.size() - 4, Fnv(out, out.size() - 4));
  return out + d.substr(snapshotEnd);
}

// The first layout (version 1, one block) keeps its tags and is rebuilt once.
TEST_F(IndexFile, FirstLayoutIsRebuiltOnceWithItsTags) {
  table_.Close();
  WriteFile(cdx_, PreviousLayout(ReadFile(cdx_), 1));
  ino_t old = Inode(cdx_);

  table_.Open();
  EXPECT_EQ(table_.TagArea("NAME"), 1);
  EXPECT_EQ(table_.TagArea("PHONE"), 2);
  EXPECT_EQ(InOrder(table_, "NAME"), Rebuilt("NAME"));
  table_.Close();
  std::string now = ReadFile(cdx_);
  EXPECT_EQ(now[8], 3) << "written in the current layout";
  EXPECT_NE(Inode(cdx_), old);
  ino_t rebuilt = Inode(cdx_);
  table_.Open();
  table_.Close();
  EXPECT_EQ(Inode(cdx_), rebuilt) << "rebuilt once, then read as current";
}

// An index of version 2 is read as it stands, change records too, and written
// once in the current layout: its entries come from the file, not from the rows
// (the one record its NAME tag lacks stays out).
TEST_F(IndexFile, PreviousLayoutIsReadAndWrittenOnceInTheCurrentOne) {
  for (int i = 0; i < 3; ++i)
    AddPerson(table_, "Late " + std::to_string(i), "7");
  const auto nameOrder = InOrder(table_, "NAME");
  const auto phoneOrder = InOrder(table_, "PHONE");
  table_.Close();
  const std::string current = ReadFile(cdx_);
  ASSERT_EQ(current[8], 3);
  // Entries of the snapshot sorted last by name: the late ones are in change records.
  ASSERT_EQ(nameOrder.back().first, "Person 9");

  // The rows shown are those of the NAME tag (kept for the rows not deleted).
  auto phoneShort = phoneOrder;
  std::erase(phoneShort, nameOrder.back());
  struct Case {
    const char *what;
    std::string file;
    std::vector<std::pair<std::string, int>> name, phone;
  };
  const Case cases[] = {
      {"as written", PreviousLayout(current, 2), nameOrder, phoneOrder},
      {"its NAME tag one short",
       PreviousLayout(current, 2, 1),
       {nameOrder.begin(), nameOrder.end() - 1},
       phoneShort},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(cdx_, c.file);
    table_.Open();
    EXPECT_EQ(InOrder(table_, "NAME"), c.name);
    EXPECT_EQ(InOrder(table_, "PHONE"), c.phone);
    table_.Close();
    EXPECT_EQ(ReadFile(cdx_)[8], 3) << "written in the current layout";
    const ino_t converted = Inode(cdx_);
    table_.Open();
    EXPECT_EQ(InOrder(table_, "NAME"), c.name);
    table_.Close();
    EXPECT_EQ(Inode(cdx_), converted) << "then read as current";
  }

  // A damaged snapshot of that layout is no more use than any other.
  std::string bad = PreviousLayout(current, 2);
  bad[bad.find("PERSON 1")] = 'Q';
  WriteFile(cdx_, bad);
  table_.Open();
  EXPECT_EQ(InOrder(table_, "NAME"), Rebuilt("NAME"));
}

// A writer killed at any moment of its appends leaves a table that opens with
// every row whole and an index in step with the data.
TEST_F(IndexFile, KilledDuringAppendsLeavesAConsistentTable) {
  table_.Close();
  std::mt19937 rng(11);
  int expectedAtLeast = 30;
  for (int round = 0; round < 6; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      Environment env;
      Table w(env);
      try {
        w.Open(folder_, "QVPB.DBF", false);
        for (int i = 0;; ++i)
          AddPerson(w, "Killed " + std::to_string(round) + " row " + std::to_string(i),
                    std::to_string(i));
      } catch (...) {
        _exit(3);
      }
    }
    usleep(2000 + rng() % 20000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ran until killed";

    table_.Open();
    ASSERT_GE(table_.RecCount(), expectedAtLeast);
    expectedAtLeast = table_.RecCount();
    auto order = InOrder(table_, "NAME");
    EXPECT_EQ(static_cast<int>(order.size()), table_.RecCount());
    EXPECT_EQ(order, Rebuilt("NAME"));
    for (table_.First(); !table_.Eof(); table_.Next()) {
      std::string name = table_.FieldByName("NAME").AsString();
      if (name.rfind("Killed", 0) == 0) {
        EXPECT_EQ(name.substr(name.rfind(' ') + 1), table_.FieldByName("PHONE").AsString());
      }
    }
    table_.Close();
  }
}

// The tag checksum is stored in every index file: its value must not move, however
// the bytes are handed to it. The values come from a separate implementation of the
// sum (four multiply-rotate lanes over 32-byte stripes, then the tail and the
// length folded in).
TEST(TagChecksum, ValueIsFixedWhateverThePiecesTheBytesComeIn) {
  const struct {
    std::size_t bytes;
    std::uint64_t sum;
  } cases[] = {{0, 0x9090306c6e91ed59ull},
               {5, 0xb1f1c35a6b1aabfbull},
               {32, 0x4b872b68b7e1a9b6ull},
               {1003, 0x7eeadb9ff5022831ull}};
  for (const auto &c : cases) {
    std::string data(c.bytes, '\0');
    for (std::size_t i = 0; i < c.bytes; ++i)
      data[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(32), std::size_t(33),
                              std::size_t(100), std::size_t(4096)}) {
      TagSum sum;
      for (std::size_t at = 0; at < data.size(); at += piece)
        sum.Add(data.data() + at, std::min(piece, data.size() - at));
      EXPECT_EQ(sum.Value(), c.sum) << c.bytes << " bytes in pieces of " << piece;
    }
  }
}

} // namespace
