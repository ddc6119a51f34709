// The resource generator run as the build runs it, and the embedded files read
// back through FindResource.

#include "platform/resources.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/resgen/str0_writer.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// QV_BINARY_DIR / QV_SOURCE_DIR may not reach the test; the program's own path
// and this file's path give the trees.
fs::path BinaryDir() {
  // A set QV_BINARY_DIR wins; otherwise the binary tree is taken to be the directory two levels
  // above the one holding the running executable.
  if (const char *b = std::getenv("QV_BINARY_DIR"))
    return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

fs::path SourceDir() {
  if (const char *s = std::getenv("QV_SOURCE_DIR"))
    return s;
  // __FILE__ holds this source's path as compiled; cutting it at "tests/runtime/" leaves the tree
  // root with its trailing separator.
  std::string self = __FILE__;
  return self.substr(0, self.rfind("tests/runtime/"));
}

using qvtest::ReadFile;
using qvtest::WriteFile;

// status is the exit code, or -1 when the process did not exit normally; errors holds its standard
// error.
struct TGeneratorRun {
  int status;
  std::string errors;
};

// Runs qv_resgen with the arguments, standard error captured.
TGeneratorRun RunGenerator(std::vector<std::string> args) {
  fs::path tool = BinaryDir() / "tools/resgen/qv_resgen";
  fs::path errFile = fs::path(qvtest::ScratchDir()) / "resgen.err";
  // The tool path goes first, so it becomes argv[0] and also the path passed to execv.
  args.insert(args.begin(), tool.string());
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  // execv expects the argument array to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child sends its standard error to resgen.err, which is emptied on each run, so only this
    // run's messages are read back.
    int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit ends the child without running the parent's exit
    // handlers, and 127 marks the failed exec.
    _exit(127);
  }
  int status = 0;
  // The parent blocks until the child ends, so the error file is complete before it is read.
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile)};
}

} // namespace

TEST(ResourceGenerator, RefusesBadTablesWithAClearMessage) {
  struct Case {
    const char *tsv;
    const char *message;
  } cases[] = {
      {"1\ta\n3\tc\n2\tb\n", "bad.tsv:3: id 2 is not above the id before it (3)"},
      {"1\ta\n1\tb\n", "bad.tsv:2: id 1 repeats the id before it"},
      {"1\tok\n2\t\xC3\x28\n", "bad.tsv:2: invalid UTF-8"},
      {"1\t\xC0\xAF\n", "bad.tsv:1: invalid UTF-8"},       // overlong "/"
      {"1\t\xED\xA0\x80\n", "bad.tsv:1: invalid UTF-8"},   // encoded surrogate
      {"1\tcut \xE2\x82\n", "bad.tsv:1: truncated UTF-8"}, // sequence cut by the line end
      {"1\ta\\q\n", "bad.tsv:1: unknown escape \\q"},
      {"1\ta\\\n", "bad.tsv:1: backslash at the end"},
      {"1\ta\tb\n", "bad.tsv:1: a tab inside the text"},
      {"1\ta\r\n", "bad.tsv:1: carriage return"},
      {"1 text\n", "bad.tsv:1: expected id<TAB>text"},
      {"\n", "bad.tsv:1: expected id<TAB>text"},
      {"x\ttext\n", "bad.tsv:1: id \"x\" is not"},
      {"-1\ttext\n", "bad.tsv:1: id \"-1\" is not"},
      {"4294967296\ttext\n", "bad.tsv:1: id \"4294967296\" is not"},
  };
  fs::path dir = qvtest::ScratchDir();
  fs::path out = dir / "out.cpp";
  // Each refusal names file:line and a cause: ids not strictly rising, invalid or cut UTF-8, an
  // unknown or dangling escape, a tab or CR inside the text, a missing tab, or an id that is not a
  // number from 0 to 4294967295.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tsv);
    WriteFile(dir / "bad.tsv", c.tsv);
    TGeneratorRun r = RunGenerator({"table", (dir / "bad.tsv").string(), "QFX_TEST", out.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    // All cases share one output path, so no refused table may have created it.
    EXPECT_FALSE(fs::exists(out)) << "a refused table must leave no source behind";
  }
}

TEST(ResourceGenerator, WritesTablesFilesAndIndex) {
  fs::path dir = qvtest::ScratchDir();
  WriteFile(dir / "good.tsv", "0\tOK\n7\ta\\tb\\\\c\\nd\n4000000000\t\xF0\x9F\x93\xA0\n");
  TGeneratorRun table = RunGenerator(
      {"table", (dir / "good.tsv").string(), "QFX_TEST", (dir / "table.cpp").string()});
  EXPECT_EQ(table.status, 0) << table.errors;
  // The generated source contains the symbol that SymbolFor derives from the table name.
  EXPECT_NE(ReadFile(dir / "table.cpp").find(resgen::SymbolFor("QFX_TEST")), std::string::npos);

  WriteFile(dir / "blob.bin", std::string("\0\xFF\x01", 3));
  TGeneratorRun file = RunGenerator(
      {"file", (dir / "blob.bin").string(), "icons/blob.bin", (dir / "f.cpp").string()});
  EXPECT_EQ(file.status, 0) << file.errors;
  // The bytes 0, 255 and 1 appear as decimal numbers, followed by a 0 and the closing brace.
  EXPECT_NE(ReadFile(dir / "f.cpp").find("0,255,1,0}"), std::string::npos);

  TGeneratorRun missing =
      RunGenerator({"file", (dir / "none").string(), "x", (dir / "x.cpp").string()});
  // A missing input file makes the run fail with "cannot read".
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.errors.find("cannot read"), std::string::npos) << missing.errors;

  // Index mode takes the output path first and the resource names after it; naming "a" twice fails
  // the run.
  TGeneratorRun twice = RunGenerator({"index", (dir / "i.cpp").string(), "a", "b", "a"});
  EXPECT_NE(twice.status, 0);
  EXPECT_NE(twice.errors.find("two resources are named \"a\""), std::string::npos);
}

TEST(ResourceGenerator, ParsesEscapesAndNonBmpText) {
  // The last row, "9999\t", has no line end and empty text, and is still parsed as a row.
  auto rows = resgen::ParseStringTsv("0\tOK\n7\ta\\tb\\\\c\\nd\n9\t\xF0\x9F\x93\xA0\n9999\t", "t");
  ASSERT_EQ(rows.size(), 4u);
  // The escapes become a tab, a single backslash and a newline.
  EXPECT_EQ(rows[1].Text, "a\tb\\c\nd");
  // A character outside the BMP becomes a surrogate pair in UTF-16.
  EXPECT_EQ(resgen::Utf8ToUtf16(rows[2].Text), std::u16string(u"\U0001F4E0"));
  EXPECT_EQ(rows[3].Id, 9999u);
  EXPECT_EQ(rows[3].Text, "");
}

TEST(ResourceGenerator, SymbolsNeverCollide) {
  std::set<std::string> symbols;
  // Names that differ only in punctuation, in case, or by a sequence like "_2E" must map to
  // distinct symbols; insert's second member is false on a repeat.
  for (const char *name : {"a.b", "a_b", "a_2Eb", "a/b", "A.b", "a.b.c", "a-b"})
    EXPECT_TRUE(symbols.insert(resgen::SymbolFor(name)).second) << name;
}

// Every file the build embeds as it is comes back byte for byte.
TEST(EmbeddedFiles, ReadBackAsTheyAre) {
  fs::path root = SourceDir() / "resources";
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file())
      continue;
    std::string rel = fs::relative(entry.path(), root).generic_string();
    std::string base = entry.path().filename().string();
    // Skipped: the strings/ sources, which are checked as string tables elsewhere, plus build
    // files, READMEs, hidden files, Markdown and Python files.
    if (rel.starts_with("strings/") || base == "CMakeLists.txt" || base.starts_with("README") ||
        base.starts_with(".") || base.ends_with(".md") || base.ends_with(".py"))
      continue;
    // A resource is looked up by its path relative to resources/, with '/' separators.
    auto data = platform::FindResource(rel);
    ASSERT_TRUE(data) << rel;
    std::string expected = ReadFile(entry.path());
    // The sizes are compared first, so memcmp never reads past the shorter buffer.
    ASSERT_EQ(data->size(), expected.size()) << rel;
    EXPECT_EQ(std::memcmp(data->data(), expected.data(), expected.size()), 0) << rel;
  }
}
