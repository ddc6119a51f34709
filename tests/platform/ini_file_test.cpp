// INI files as users leave them: profile reading rules, writes that keep the
// rest, quoting, limits, other writers, failures and huge files.
#include "platform/exceptions.h"
#include "platform/ini_file.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's heap count (GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;
using platform::EIniFileException;
using platform::TIniFile;
using platform::TMemIniFile;

// Bytes the process holds: under AddressSanitizer its heap count (its shadow
// and quarantine swell the resident size), else the peak resident size.
std::size_t HeldBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // ru_maxrss is in kilobytes, hence the factor of 1024. Because it is a peak, it bounds
  // everything the process ever held.
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return std::size_t(use.ru_maxrss) * 1024;
#endif
}

// A settings file as users and older versions leave it: CR LF ends, comments,
// mixed case, a key the program does not know, a quoted value, duplicates.
const char *const kSample = "; QuorvaFAX settings\r\n"
                            "[User]\r\n"
                            "  Name = Ann Smith \r\n"
                            "Company=\"  Smith & Co  \"\r\n"
                            "Unknown=kept\r\n"
                            "name=shadowed\r\n"
                            "\r\n"
                            "[MODEM]\r\n"
                            "; init string below\r\n"
                            "InitString=ATZ\r\n"
                            "MaximumBPS=0x2580\r\n"
                            "junk line without equals\r\n"
                            "\r\n"
                            "[user]\r\n"
                            "Name=second section\r\n"
                            "Extra=only here\r\n";

class IniTest : public testing::Test {
protected:
  void SetUp() override {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = qvtest::ScratchDir() + info->name() + "/";
    fs::create_directories(dir_);
    path_ = dir_ + "QV.INI";
  }
  // An empty path means the fixture's QV.INI.
  void Put(const std::string &text, const std::string &path = "") {
    qvtest::WriteFile(path.empty() ? path_ : path, text);
  }
  std::string Get(const std::string &path = "") {
    return qvtest::ReadFile(path.empty() ? path_ : path);
  }
  // Rewrites emit LF line ends, as WritingOneKeyKeepsEverythingElse shows. Stripping every CR
  // turns a CR LF sample into the text expected after a write.
  static std::string Lf(std::string text) {
    std::string out;
    for (char c : text)
      if (c != '\r')
        out += c;
    return out;
  }

  std::string dir_;
  std::string path_;
};

// "NAME" in "user" matches "  Name = Ann Smith " trimmed, and the later "name=shadowed" loses.
// "Extra" exists only in the second [user] section, which is never searched. A line without '=' is
// no key at all.
TEST_F(IniTest, ReadsFollowProfileRules) {
  Put(kSample);
  TIniFile ini(path_);
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"user", "NAME", "Ann Smith"},         // case-insensitive, trimmed, first match wins
      {"User", "Company", "  Smith & Co  "}, // one pair of quotes removed, inside kept
      {"Modem", "initstring", "ATZ"},        // across a comment line
      {"User", "Extra", "default"},          // later duplicate section is shadowed
      {"User", "missing", "default"},        //
      {"Nowhere", "Name", "default"},        //
      {"Modem", "junk line without equals", "default"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
  // The hex 0x2580 is read as 9600.
  EXPECT_EQ(ini.ReadInteger("Modem", "MaximumBPS", 0), 9600);
}

// Only the matched line changes, and it keeps the file's key spelling "InitString", not the
// caller's. Comments, unknown keys and duplicates stay; only CRs go. 14 is the length of
// "InitString=ATZ".
TEST_F(IniTest, WritingOneKeyKeepsEverythingElse) {
  Put(kSample);
  TIniFile(path_).WriteString("modem", "INITSTRING", "AT&F");
  std::string expected = Lf(kSample);
  expected.replace(expected.find("InitString=ATZ"), 14, "InitString=AT&F");
  EXPECT_EQ(Get(), expected);
}

// z lands after x=1 but before the blank line that ends [A]. The new [C] is appended after a blank
// line, and booleans are written as 1 and 0. Listings use the file's spelling, while the lookup of
// "c" ignores case.
TEST_F(IniTest, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEnd) {
  Put("[A]\nx=1\n\n[B]\ny=2\n");
  TIniFile ini(path_);
  ini.WriteString("a", "z", "3");
  ini.WriteInteger("C", "n", -7);
  ini.WriteBool("C", "on", true);
  ini.WriteBool("C", "off", false);
  EXPECT_EQ(Get(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nn=-7\non=1\noff=0\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ini.ReadSection("c"), (std::vector<std::string>{"n", "on", "off"}));
  EXPECT_TRUE(ini.ReadBool("C", "on", false));
  EXPECT_FALSE(ini.ReadBool("C", "off", true));
}

// Decimal takes a sign and hex takes 0x in either case. Trailing text, an empty value or a bare 0x
// give the default. 2147483648 overflows and gives the default, while 0xFFFFFFFF wraps to -1 and
// 0x100000000 does not fit. Quotes are removed before parsing, so a space inside them fails but
// one outside is trimmed.
TEST_F(IniTest, IntegersAndBooleansParseLikeProfileCalls) {
  struct Case {
    const char *text;
    int expected; // default is 42
  } cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"12abc", 42},
      {"-5", -5},
      {"+8", 8},
      {"", 42},
      {"0x", 42},
      {"abc", 42},
      {"2147483647", 2147483647},
      {"2147483648", 42},
      {"-2147483648", -2147483647 - 1},
      {"0xFFFFFFFF", -1},
      {"0x100000000", 42},
      {"\" 17\"", 42},
      {"\"17\"", 17},
      {"1.5", 42},
      {" 9 ", 9},
  };
  for (const Case &c : cases) {
    Put(std::string("[N]\nv=") + c.text + "\n");
    EXPECT_EQ(TIniFile(path_).ReadInteger("N", "v", 42), c.expected) << c.text;
  }
  // Any nonzero integer is true and zero in any base is false. A value that is not an integer,
  // such as "yes", gives the default.
  struct BoolCase {
    const char *text;
    bool defaultValue, expected;
  } bools[] = {{"1", false, true},  {"0", true, false},    {"2", false, true},
               {"yes", true, true}, {"yes", false, false}, {"0x0", true, false}};
  for (const BoolCase &c : bools) {
    Put(std::string("[N]\nv=") + c.text + "\n");
    EXPECT_EQ(TIniFile(path_).ReadBool("N", "v", c.defaultValue), c.expected) << c.text;
  }
}

// Edge spaces, quotes, '=' and ';', an empty value, a lone quote and a tab are all written in a
// form that reads back unchanged.
TEST_F(IniTest, ValuesNeedingQuotesReadBackAsWritten) {
  TIniFile ini(path_);
  for (std::string value : {" padded ", "\"quoted\"", "'single'", "", "a=b;c", "\"", "tab\t"}) {
    ini.WriteString("S", "k", value);
    EXPECT_EQ(ini.ReadString("S", "k", "default"), value);
  }
}

// The read limit counts UTF-8 characters, not bytes, so 1100 two-byte letters read back as 2046
// bytes.
TEST_F(IniTest, LongValuesReadAsAtMost1023Characters) {
  std::string ascii(1100, 'a');
  std::string accents;
  for (int i = 0; i < 1100; ++i)
    accents += "\xC3\xA9"; // é
  TIniFile ini(path_);
  ini.WriteString("S", "ascii", ascii);
  ini.WriteString("S", "utf8", accents);
  EXPECT_EQ(ini.ReadString("S", "ascii", ""), ascii.substr(0, 1023));
  EXPECT_EQ(ini.ReadString("S", "utf8", ""), accents.substr(0, 2 * 1023));
  EXPECT_NE(Get().find(ascii), std::string::npos); // the file keeps the whole value
}

// Deleting a key or section that does not exist does nothing. EraseSection drops both user
// sections. Each takes its lines up to the next header, so the blank line after the first one goes
// too, while the blank line before the second header belongs to [MODEM] and stays.
TEST_F(IniTest, DeleteKeyAndEraseSection) {
  Put(kSample);
  TIniFile ini(path_);
  ini.DeleteKey("USER", "name");
  EXPECT_EQ(ini.ReadString("User", "Name", "gone"), "gone"); // the shadowed copy goes too
  EXPECT_EQ(ini.ReadString("User", "Unknown", ""), "kept");
  ini.DeleteKey("User", "nothing");
  ini.DeleteKey("Nothing", "x");
  EXPECT_TRUE(ini.SectionExists("uSeR"));
  ini.EraseSection("user");
  EXPECT_FALSE(ini.SectionExists("User"));
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"MODEM"});
  EXPECT_EQ(Get(), "; QuorvaFAX settings\n[MODEM]\n; init string below\nInitString=ATZ\n"
                   "MaximumBPS=0x2580\njunk line without equals\n\n");
}

// Duplicates appear once in their first spelling, and keys that exist only in the shadowed section
// are not listed. The second Put comes after the object was made, and SectionExists still sees it.
TEST_F(IniTest, SectionsAndKeysAreListedOnceInFileOrder) {
  Put(kSample);
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"User", "MODEM"}));
  EXPECT_EQ(ini.ReadSection("user"), (std::vector<std::string>{"Name", "Company", "Unknown"}));
  EXPECT_TRUE(ini.ReadSection("missing").empty());
  Put("[Empty]\n");
  EXPECT_TRUE(ini.SectionExists("empty"));
}

// Rewriting turns an existing 0644 file into 0600.
TEST_F(IniTest, WrittenFileHasMode0600) {
  Put("[A]\nx=1\n");
  chmod(path_.c_str(), 0644);
  TIniFile(path_).WriteString("A", "x", "2");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A bare name is looked for in QV_WINDIR ignoring case. The write goes back into the existing
// spelling rather than making a new file.
TEST_F(IniTest, BareNameMeansWindowsFolderAndLookupIgnoresCase) {
  std::string winDir = std::getenv("QV_WINDIR");
  Put("[Location]\nQVOutPath=/old/\n", winDir + "qvpd.ini");
  TIniFile ini("QVPD.INI");
  EXPECT_EQ(ini.FileName(), winDir + "qvpd.ini");
  EXPECT_EQ(ini.ReadString("Location", "QVOutPath", ""), "/old/");
  ini.WriteString("Location", "QVExecutable", "/usr/bin/qv");
  EXPECT_EQ(Get(winDir + "qvpd.ini"), "[Location]\nQVOutPath=/old/\nQVExecutable=/usr/bin/qv\n");
  EXPECT_FALSE(fs::exists(winDir + "QVPD.INI")); // no second spelling made
}

// TIniFile sees an outside change on its next call. TMemIniFile loaded that change when it was
// constructed and writes its own edits on top of it only at UpdateFile.
TEST_F(IniTest, EachCallSeesOtherWritersAndBatchWritesOnce) {
  TIniFile ini(path_);
  ini.WriteString("S", "k", "one");
  Put("[S]\nk=changed elsewhere\n");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "changed elsewhere");

  TMemIniFile batch(path_);
  batch.WriteString("S", "k", "two");
  batch.WriteInteger("S", "n", 5);
  EXPECT_EQ(Get(), "[S]\nk=changed elsewhere\n"); // nothing written before UpdateFile
  batch.UpdateFile();
  EXPECT_EQ(Get(), "[S]\nk=two\nn=5\n");
}

// The byte order mark survives the rewrite while the CR LF ends become LF.
TEST_F(IniTest, ByteOrderMarkIsKept) {
  Put("\xEF\xBB\xBF[A]\r\nx=1\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
  ini.WriteString("A", "y", "2");
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[A]\nx=1\ny=2\n");
}

// A parent that is a regular file gives ENOTDIR on write, and reading there quietly gives the
// default. A folder standing at the file's path gives EISDIR and is left in place.
TEST_F(IniTest, FailedWriteRaisesWithFullPathAndChangesNothing) {
  Put("x", dir_ + "plain");
  std::string below = dir_ + "plain/QV.INI";
  try {
    TIniFile(below).WriteString("A", "x", "1");
    FAIL() << "no exception";
  } catch (const EIniFileException &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + below + ": Not a directory");
  }
  EXPECT_EQ(TIniFile(below).ReadString("A", "x", "default"), "default");

  fs::create_directory(path_); // a folder where the file should be: unreadable
  try {
    TIniFile(path_).WriteString("A", "x", "1");
    FAIL() << "no exception";
  } catch (const EIniFileException &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path_ + ": Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(path_));
}

// Every case is refused before anything is written. Refused are keys with '=', empty keys, keys
// with a leading space or a leading ';' or '[', sections with ']', empty sections, sections with a
// leading space, and values containing LF, NUL or CR.
TEST_F(IniTest, NamesAndValuesThatWouldNotReadBackAreRefused) {
  Put("[A]\nx=1\n");
  TIniFile ini(path_);
  struct Case {
    std::string section, key, value;
  } cases[] = {
      {"A", "a=b", "v"},
      {"A", "", "v"},
      {"A", " x", "v"},
      {"A", ";x", "v"},
      {"A", "[x", "v"},
      {"A]", "x", "v"},
      {"", "x", "v"},
      {" A", "x", "v"},
      {"A", "x", "line\nbreak"},
      {"A", "x", std::string("nul\0", 4)},
      {"A", "x", "cr\r"},
  };
  for (const Case &c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException)
        << c.section << "/" << c.key << "/" << c.value;
  EXPECT_EQ(Get(), "[A]\nx=1\n");
}

// A value on a CR CR LF line reads the same before and after an unrelated rewrite.
TEST_F(IniTest, CrCrLfLinesReadTheSameAfterARewrite) {
  // Reads drop all CRs before the LF and trim the value. The rewrite writes every line with a
  // single LF but keeps the space before the CRs in "C=x ", which still reads as "x".
  Put("[S]\r\nA=value\r\r\nB=1\r\n[T]\r\nC=x \r\r\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "A", ""), "value");
  EXPECT_EQ(ini.ReadString("T", "C", ""), "x");
  ini.WriteString("S", "B", "2");
  EXPECT_EQ(ini.ReadString("S", "A", ""), "value");
  EXPECT_EQ(ini.ReadString("T", "C", ""), "x");
  EXPECT_EQ(Get(), "[S]\nA=value\nB=2\n[T]\nC=x \n");
}

// A settings file above the limit is refused by name, reads and writes alike, and
// is left as it was; one just below loads in bounded memory.
TEST_F(IniTest, HugeFilesAreRefusedOrHeldCompactly) {
  {
    std::ofstream f(path_, std::ios::binary);
    f << "[S]\nA=1\n";
    // Writing one byte after seeking past the end makes the file exactly kMaxIniFileSize plus one
    // bytes, and the gap reads as zero bytes.
    f.seekp(platform::kMaxIniFileSize);
    f << "\n";
  }
  TIniFile ini(path_);
  for (auto op : {std::function<void()>([&] { ini.ReadString("S", "A", ""); }),
                  std::function<void()>([&] { ini.WriteString("S", "A", "2"); })}) {
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EIniFileException &e) {
      EXPECT_NE(std::string(e.what()).find(path_ + " is larger than 16 MB"), std::string::npos)
          << e.what();
    }
  }
  // The unchanged size shows that the refused write left the file as it was.
  EXPECT_EQ(fs::file_size(path_), static_cast<std::uintmax_t>(platform::kMaxIniFileSize) + 1);

  // Four million empty lines: a line store of one string each took over 128 MB.
  Put("[S]\n" + std::string(std::size_t(4) << 20, '\n') + "A=7\n");
  // The load runs in a child whose exit code carries the result: 1 for a wrong value, 2 for more
  // than 64 MB held. Four million newlines means 4 << 20 empty lines before A.
  pid_t child = fork();
  if (child == 0) {
    platform::TMemIniFile mem(path_);
    int a = mem.ReadInteger("S", "A", 0);
    mem.WriteInteger("S", "B", 8);
    mem.UpdateFile();
    _exit(a != 7 ? 1 : HeldBytes() > (std::size_t(64) << 20) ? 2 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong value, 2: more than 64 MB held";
  // The parent then confirms that the child's UpdateFile wrote B despite the huge body.
  EXPECT_EQ(TIniFile(path_).ReadInteger("S", "B", 0), 8);
}

} // namespace
