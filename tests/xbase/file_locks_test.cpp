// Shared and exclusive opens and change locks between processes.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/xbase/support/tables.h"
#include "xbase/cdx_index.h"
#include "xbase/errors.h"
#include "xbase/file_locks.h"
#include "xbase/table.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace xbase;
using namespace xbtest;

namespace {

// Blocks until the other process writes one byte to the pipe.
void WaitByte(int fd) {
  char c;
  ASSERT_EQ(read(fd, &c, 1), 1);
}

// Runs in a forked child. _exit leaves without running the exit handlers and destructors copied
// from the test process.
void SendByte(int fd) {
  char c = 1;
  if (write(fd, &c, 1) != 1)
    _exit(9);
}

TEST(Locks, SharedHolderAppendsAndBlocksExclusiveUntilKilled) {
  std::string folder = NewFolder("lock");
  Environment env;
  Table parent(env);
  CreatePhoneBook(parent, folder);
  parent.Open(folder, "QVPB.DBF", false);
  parent.IndexTag("", "NAME", "NAME", 0, false, ".not. deleted()");

  // The child uses toParent to tell the parent that its row is posted.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the table through its own Environment, separate from the one copied from the
    // parent.
    Environment childEnv;
    Table t(childEnv);
    try {
      t.Open(folder, "QVPB.DBF", false);
      t.Append();
      t.FieldByName("NAME").SetAsString("From the child");
      t.FieldByName("PHONE").SetAsString("555");
      t.Post();
    } catch (...) {
      _exit(2);
    }
    SendByte(toParent[1]);
    // Keeps the child's shared open alive so the exclusive open below must fail.
    pause(); // holds the table open until killed
    _exit(0);
  }
  WaitByte(toParent[0]);

  // The parent's count still reflects the table as it was before the child's append, until Refresh
  // reads it again.
  EXPECT_EQ(parent.QueryRecCount(), 0);
  parent.Refresh();
  ASSERT_EQ(parent.QueryRecCount(), 1);
  EXPECT_EQ(parent.FieldByName("NAME").AsString(), "From the child");

  Table exclusive(env);
  try {
    exclusive.Open(folder, "QVPB.DBF", true);
    ADD_FAILURE() << "exclusive open succeeded while shared";
  } catch (const EXBaseError &e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }

  // SIGKILL ends the child without any Close. The exclusive open that follows expects the child's
  // share to be gone anyway.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The parent's own shared open would also block the exclusive one, so it is closed first.
  parent.Close();
  exclusive.Open(folder, "QVPB.DBF", true);
  EXPECT_EQ(exclusive.RecCount(), 1);
  // Open without arguments reopens the same table, and it must fail while the exclusive holder has
  // it.
  EXPECT_THROW(parent.Open(), EXBaseError) << "shared open while exclusive";
}

TEST(Locks, TwoSharedWritersLoseNoRow) {
  std::string folder = NewFolder("writers");
  Environment env;
  Table t(env);
  CreatePhoneBook(t, folder);
  t.Open(folder, "QVPB.DBF", false);
  t.IndexTag("", "NAME", "NAME", 0, false, ".not. deleted()");
  // The parent closes its open so that only the two children hold the table during the writes.
  t.Close();

  // This pipe is a starting gate. Each child blocks in read until every write end is closed, and
  // then read returns 0.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      // A child keeping its copy of the write end would never see end of file on the gate.
      close(go[1]);
      Environment childEnv;
      Table w(childEnv);
      try {
        w.Open(folder, "QVPB.DBF", false);
        char c;
        // Only end of file (0) starts the writes. A byte or an error makes the child exit with 4.
        if (read(go[0], &c, 1) != 0)
          _exit(4);
        for (int i = 0; i < 200; ++i) {
          w.Append();
          w.FieldByName("NAME").SetAsString("writer" + std::to_string(k) + " row " +
                                            std::to_string(i));
          w.FieldByName("PHONE").SetAsString(std::to_string(i));
          w.Post();
        }
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  // This is the last open write end, so closing it releases both waiting children together.
  close(go[1]); // both start together
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(go[0]);

  t.Open();
  EXPECT_EQ(t.RecCount(), 400);
  EXPECT_EQ(t.QueryRecCount(), 400);
  EXPECT_EQ(t.IndexOrd(), 1);
  std::set<std::string> names;
  std::string last;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string name = t.FieldByName("NAME").AsString();
    // Each name ends in the row number, which was also written to PHONE. A mismatch would mean one
    // row's fields ended up in another.
    EXPECT_EQ(name.substr(name.rfind(' ') + 1), t.FieldByName("PHONE").AsString());
    EXPECT_LE(last, name) << "index in step with the data";
    last = name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 400u);
  std::string d = ReadFile(folder + "QVPB.DBF");
  // The expected size is a 32-byte header, two 32-byte field descriptors, a 1-byte terminator, 400
  // records of 61 bytes and one final byte.
  EXPECT_EQ(d.size(), 32u + 2 * 32 + 1 + 400 * 61 + 1);
}

// An index build killed half-way leaves its temporary; the start removes it, while
// one a live build is writing stays, and so does every file that is not the
// temporary of a named file.
TEST(Locks, StaleTemporariesGoAndLiveOnesStay) {
  std::string folder = NewFolder("temps");
  const std::vector<std::string> names = {"QVOUT.CDX", "QVOUT.DBF"};
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(toParent[0]);
    // The writer creates its temporary, named ".QVOUT.CDX." plus a suffix, and the child then
    // pauses so the build stays live.
    CdxWriter writer(folder + "QVOUT.CDX", DbfState{}, {});
    SendByte(toParent[1]);
    pause();
    _exit(0);
  }
  close(toParent[1]);
  WaitByte(toParent[0]);
  close(toParent[0]);
  auto temporaries = [&] {
    std::set<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(".QVOUT.CDX.", 0) == 0)
        found.insert(e.path().filename().string());
    return found;
  };
  const std::set<std::string> building = temporaries();
  ASSERT_EQ(building.size(), 1u);
  // An age of 0 still spares the temporary of a running build. The return value counts the files
  // removed.
  EXPECT_EQ(RemoveStaleTemporaries(folder, names, 0), 0) << "a live build keeps its file";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(temporaries(), building) << "the kill leaves it behind";

  // The expected results show the rule. A temporary is removed only if it starts with a dot and
  // one of the names (in any case), followed by a dot and exactly six letters or digits. "abc",
  // "abcdefg" and "ab-cd1" fail this, as do a missing leading dot and an unlisted name.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".qvout.dbf.a1B2c3", true},   {".QVOUT.DBF.", false},       {".QVOUT.DBF.abc", false},
      {".QVOUT.DBF.ab-cd1", false},  {".QVREC.DBF.abcdef", false}, {"QVOUT.DBF.abcdef", false},
      {".QVOUT.DBF.abcdefg", false}, {"QVOUT.DBF", false},
  };
  for (const auto &c : cases)
    WriteFile(folder + c.name, "x");
  // A directory and a symlink carry the temporary prefix but must survive.
  std::filesystem::create_directory(folder + ".QVOUT.CDX.folder");
  std::filesystem::create_symlink(folder + "QVOUT.DBF", folder + ".QVOUT.DBF.linked");
  // A fresh one may belong to a writer that has not locked it yet.
  EXPECT_EQ(RemoveStaleTemporaries(folder, names, 60), 0);
  // Two go: the killed writer's CDX temporary and ".qvout.dbf.a1B2c3".
  EXPECT_EQ(RemoveStaleTemporaries(folder, names, 0), 2);
  EXPECT_TRUE(temporaries() == std::set<std::string>{".QVOUT.CDX.folder"});
  for (const auto &c : cases)
    EXPECT_EQ(std::filesystem::exists(folder + c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_symlink(folder + ".QVOUT.DBF.linked"));
}

} // namespace
