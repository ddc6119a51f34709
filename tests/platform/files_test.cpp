// Bare names, case-insensitive lookup, unique names across processes, atomic
// writes and their failures, and streams.
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder per test.
class FilesTest : public testing::Test {
protected:
  // Each test gets a folder named after itself inside the scratch folder. The trailing slash lets
  // the helpers and the tests join bare names straight onto it, and create_directories does not
  // fail when the folder already exists.
  void SetUp() override {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = qvtest::ScratchDir() + info->name() + "/";
    fs::create_directories(dir_);
  }
  // An empty default text makes an empty file, which is all the lookup and numbering tests need;
  // only the contents tests pass text.
  void Put(const std::string &name, const std::string &text = "") {
    qvtest::WriteFile(dir_ + name, text);
  }
  std::string Get(const std::string &name) { return qvtest::ReadFile(dir_ + name); }
  // Sorting makes comparisons against expected vectors independent of directory_iterator, whose
  // order is unspecified.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
// bits, so results compare directly with 0600 or 0644. A failed stat records a test failure and
// returns 0 from the zeroed struct.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each bad name goes through both the predicate and the throwing check, so the two must agree. The
// s suffix keeps the embedded NUL in "a\0b" instead of ending the string at "a".
TEST(BareName, RefusesAnythingThatLeavesTheFolder) {
  using namespace std::string_literals;
  for (std::string bad : {"../x"s, "a/b"s, ""s, "."s, ".."s, "/abs"s, "dir/"s, "a\0b"s}) {
    EXPECT_FALSE(platform::IsBareName(bad)) << bad;
    EXPECT_THROW(platform::CheckBareName(bad), platform::EBadFileName) << bad;
  }
  // The cases show that dots are refused only as the whole name. A backslash, a space or a
  // non-ASCII byte is an ordinary character.
  for (std::string good : {"FAX00001.QFF", "..x", ".hidden", "a b", "a\\b", "x..", "é.txt"})
    EXPECT_TRUE(platform::IsBareName(good)) << good;
  // The loop above already checks that the throw happens, so this block only pins the message
  // text.
  try {
    platform::CheckBareName("../x");
  } catch (const platform::EBadFileName &e) {
    EXPECT_EQ(e.Message(), "Invalid file name \"../x\"");
  }
}

// Four names differ only in case. "Fax.txt" has an exact match, so that match wins. "fAX.txt" has
// none, so the first in byte order among FAX.TXT, Fax.txt and fax.txt is taken, and uppercase
// bytes sort before lowercase ones.
TEST_F(FilesTest, LookupFindsOtherCaseExactFirstElseFirstInByteOrder) {
  Put("FAX00001.qff");
  Put("fax.txt");
  Put("Fax.txt");
  Put("FAX.TXT");
  EXPECT_EQ(platform::FindFileNoCase(dir_, "FAX00001.QFF"), dir_ + "FAX00001.qff");
  EXPECT_EQ(platform::FindFileNoCase(dir_, "Fax.txt"), dir_ + "Fax.txt");
  EXPECT_EQ(platform::FindFileNoCase(dir_, "fAX.txt"), dir_ + "FAX.TXT");
  // A missing name and a missing folder both give nullopt, not an exception.
  EXPECT_EQ(platform::FindFileNoCase(dir_, "missing.txt"), std::nullopt);
  EXPECT_EQ(platform::FindFileNoCase(dir_ + "nofolder/", "fax.txt"), std::nullopt);
  // Resolve hands back the existing spelling when there is one, else the name as asked for, joined
  // to the folder.
  EXPECT_EQ(platform::ResolveFileNoCase(dir_, "fax00001.QFF"), dir_ + "FAX00001.qff");
  EXPECT_EQ(platform::ResolveFileNoCase(dir_, "New.QFF"), dir_ + "New.QFF");
  // Even a lookup refuses a name that leaves the folder.
  EXPECT_THROW(platform::FindFileNoCase(dir_, "../FAX.TXT"), platform::EBadFileName);
}

// Numbers are five digits and taken names count whatever their case. 00000 is taken as
// fax00000.qff, so the first call gets 00001. 00002 is taken, so the next gets 00003. COV00001
// does not block the Temp prefix, which starts at 00000.
TEST_F(FilesTest, UniqueNameTakesFirstFreeNumberIgnoringCase) {
  Put("fax00000.qff");
  Put("FAX00002.QFF", "stored fax");
  Put("COV00001.QFF");
  std::string first = platform::CreateUniqueFile(dir_, "FAX", ".QFF");
  EXPECT_EQ(first, dir_ + "FAX00001.QFF");
  EXPECT_EQ(ModeOf(first), 0600u);
  EXPECT_EQ(fs::file_size(first), 0u);
  EXPECT_EQ(platform::CreateUniqueFile(dir_, "FAX", ".QFF"), dir_ + "FAX00003.QFF");
  EXPECT_EQ(platform::CreateUniqueFile(dir_, "Temp", ".QFF"), dir_ + "Temp00000.QFF");
  // The stored fax is untouched, so a taken name is skipped without being opened for writing.
  EXPECT_EQ(Get("FAX00002.QFF"), "stored fax");
}

// The prefix and the suffix are checked like bare names. A missing folder reports the first
// candidate path with the system's error text and error code 2.
TEST_F(FilesTest, UniqueNameErrors) {
  EXPECT_THROW(platform::CreateUniqueFile(dir_, "../FAX", ".QFF"), platform::EBadFileName);
  EXPECT_THROW(platform::CreateUniqueFile(dir_, "FAX", ".QFF/x"), platform::EBadFileName);
  try {
    platform::CreateUniqueFile(dir_ + "missing/", "FAX", ".QFF");
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.Message(),
              "Unable to create " + dir_ + "missing/FAX00000.QFF: No such file or directory");
    EXPECT_EQ(e.ErrorCode, 2);
  }
}

// Every number from 00000 to 99999 is created, with the case alternating per number, so the search
// has to ignore case for both spellings. The 16-byte buffer holds "T99999.Q" and its NUL.
TEST_F(FilesTest, AllNumbersTakenFailsWithoutHandingBackAFile) {
  for (int i = 0; i < 100000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 ? "t%05d.q" : "T%05d.Q", i);
    int fd = open((dir_ + name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Giving one taken file real contents shows that the failing search neither truncates nor
  // removes an existing file.
  Put("T00000.Q", "only copy");
  try {
    platform::CreateUniqueFile(dir_, "T", ".Q");
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    // The message names the pattern with NNNNN in place of the digits, not any single candidate.
    EXPECT_EQ(e.Message(), "No free file name for TNNNNN.Q in " + dir_);
  }
  EXPECT_EQ(Get("T00000.Q"), "only copy");
}

// All eight children block on the start pipe and are released together, so their calls to
// CreateUniqueFile race. Each child sends one line to the results pipe, and the parent reads until
// every copy of its write end is closed.
TEST_F(FilesTest, EightProcessesGetEightDifferentNames) {
  constexpr int kProcesses = 8;
  int start[2], results[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child must close its own copy of the start write end. Otherwise that copy keeps the pipe
      // open and its read never sees end of file.
      close(start[1]);
      char c;
      (void)!read(start[0], &c, 1); // wait until all children exist
      std::string line;
      try {
        line = platform::CreateUniqueFile(dir_, "FAX", ".QFF");
      } catch (...) {
        line = "error";
      }
      line += "\n";
      (void)!write(results[1], line.data(), line.size());
      // _exit ends the child without running atexit handlers or the test framework's shutdown in
      // the forked copy.
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]); // releases every child at once
  // The parent drops its write end so the read loop below ends once every child has exited.
  close(results[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(results[0], buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<size_t>(n));
  close(results[0]);
  std::set<std::string> names;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);)
    names.insert(line);
  // The set collapses duplicate lines, so a size of eight means eight distinct names. The folder
  // count shows that no child left an extra file.
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses)) << all;
  EXPECT_EQ(names.count("error"), 0u);
  EXPECT_EQ(Names().size(), static_cast<size_t>(kProcesses));
}

// The default mode gives 0600. An explicit 0644 on the second write changes the mode of the
// existing file. A single entry afterwards shows that no temporary file remains.
TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  std::string path = dir_ + "QV.INI";
  platform::WriteFileAtomic(path, "first");
  EXPECT_EQ(ModeOf(path), 0600u);
  platform::WriteFileAtomic(path, "second\n", 0644);
  EXPECT_EQ(Get("QV.INI"), "second\n");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"QV.INI"});
}

// With kUmaskMode the cases fit 0666 with the umask bits cleared: 022 gives 0644 and 027 gives
// 0640. An explicit mode ignores the umask, so 0644 under 077 stays 0644.
TEST_F(FilesTest, AtomicWriteModeIsExactUnlessTheUmaskIsAskedFor) {
  struct Case {
    mode_t umask;
    mode_t mode;
    mode_t want;
  } cases[] = {{022, platform::kUmaskMode, 0644},
               {077, platform::kUmaskMode, 0600},
               {027, platform::kUmaskMode, 0640},
               {077, 0644, 0644},
               {022, 0600, 0600},
               {000, 0600, 0600}};
  for (const Case &c : cases) {
    const mode_t saved = umask(c.umask);
    // std::to_string gives decimal digits, so the umask 022 appears as "18" in the name. The name
    // only has to keep the cases apart.
    std::string path = dir_ + "F" + std::to_string(c.umask) + "-" + std::to_string(c.mode);
    // The second write must set the mode itself rather than inherit it from a file already there.
    platform::WriteFileAtomic(path, "x"); // an earlier file's mode does not carry over
    platform::WriteFileAtomic(path, "data", c.mode);
    // The umask is put back before the checks, so a failing expectation cannot leave it changed
    // for later tests.
    umask(saved);
    EXPECT_EQ(ModeOf(path), c.want) << std::oct << c.umask << " " << c.mode;
    EXPECT_EQ(Get(path.substr(dir_.size())), "data");
  }
  EXPECT_EQ(Names().size(), std::size(cases)); // no temporary file left behind
}

// Holds the file size limit down for the scope, with SIGXFSZ ignored so a
// write past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
  // Only the soft limit is lowered. Lowering it below the hard limit is always allowed, and so is
  // raising it back to the saved value in the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit is restored first, then the signal handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit saved_{};
  void (*oldHandler_)(int);
};

// The limit lives inside the try, so unwinding restores it before the handler runs. Writing 4096
// bytes against a 16-byte limit fails with EFBIG, reported with code 101.
TEST_F(FilesTest, FailedAtomicWriteKeepsOldFile) {
  Put("QVOUT.DBF", "old content");
  std::string path = dir_ + "QVOUT.DBF";
  try {
    FileSizeLimit limit(16);
    platform::WriteFileAtomic(path, std::string(4096, 'n'));
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path + ": File too large");
    EXPECT_EQ(e.ErrorCode, 101);
  }
  // The old contents and a lone entry show that the failed write replaced nothing and left no
  // temporary file behind.
  EXPECT_EQ(Get("QVOUT.DBF"), "old content");
  EXPECT_EQ(Names(), std::vector<std::string>{"QVOUT.DBF"});

  // When the parent path is a regular file, the write fails with ENOTDIR, reported with code 3.
  Put("plain", "x");
  try {
    platform::WriteFileAtomic(dir_ + "plain/QV.INI", "data");
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + dir_ + "plain/QV.INI: Not a directory");
    EXPECT_EQ(e.ErrorCode, 3);
  }
}

// The same checks run on a file stream and a memory stream through the base pointer. A read
// returns the bytes actually read, which is zero at or past the end. Seeking past the end is
// allowed, but a negative position throws.
TEST_F(FilesTest, StreamsReadFromTheirPositionAndReportSize) {
  Put("data.bin", std::string("0123456789", 10));
  platform::TFileStream file(dir_ + "data.bin");
  platform::TMemoryStream memory("0123456789");
  for (platform::TStream *s :
       {static_cast<platform::TStream *>(&file), static_cast<platform::TStream *>(&memory)}) {
    char buf[16] = {};
    EXPECT_EQ(s->Size(), 10);
    EXPECT_EQ(s->Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s->Position(), 4);
    s->SetPosition(8);
    EXPECT_EQ(s->Read(buf, sizeof buf), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(s->Read(buf, sizeof buf), 0u);
    s->SetPosition(50);
    EXPECT_EQ(s->Read(buf, sizeof buf), 0u);
    EXPECT_THROW(s->SetPosition(-1), platform::EInOutError);
  }
  // An open failure uses a different message form from write errors: the path is quoted and
  // followed by a period.
  try {
    platform::TFileStream missing(dir_ + "missing.txt");
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.Message(),
              "Cannot open file \"" + dir_ + "missing.txt\". No such file or directory");
    EXPECT_EQ(e.ErrorCode, 2);
  }
}

} // namespace
