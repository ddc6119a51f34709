// The program's small helpers: trims, class and rate names, fax file copies
// (onto itself, failures, a full disk), form centring, folders and unique names.
#include "app/app_utils.h"
#include "platform/folders.h"

#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace app;

namespace {

// Joins by plain concatenation, so the paths are right only when ScratchDir ends in a separator.
std::string Scratch(const std::string &name) { return qvtest::ScratchDir() + name; }

using qvtest::ReadFile;
using qvtest::WriteFile;

} // namespace

// Only spaces count as blanks: a tab or newline at an end stops the trim, so "\tab " loses just
// its trailing space and " \n" keeps its newline.
TEST(Trims, RemoveBlanksOnly) {
  struct Case {
    std::string in, leading, trailing, both;
  } cases[] = {
      {"  ab c  ", "ab c  ", "  ab c", "ab c"},
      {"    ", "", "", ""},
      {"", "", "", ""},
      {"\tab ", "\tab ", "\tab", "\tab"},
      {" ab\t", "ab\t", " ab\t", "ab\t"},
      {" \n", "\n", " \n", "\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TrimLeadingSpaces(c.in), c.leading) << '"' << c.in << '"';
    EXPECT_EQ(TrimTrailingSpaces(c.in), c.trailing) << '"' << c.in << '"';
    EXPECT_EQ(TrimSpaces(c.in), c.both) << '"' << c.in << '"';
  }
}

// Numbers 0 to 3 are named, and anything outside that range, negative too, gives "unknown".
TEST(FaxClassName, NamesTheSettingsNumbering) {
  std::pair<int, const char *> cases[] = {{0, "AutoDetect"}, {1, "Class 1"}, {2, "Class 2"},
                                          {3, "Class 2.0"},  {4, "unknown"}, {-1, "unknown"}};
  for (const auto &[number, name] : cases)
    EXPECT_EQ(FaxClassName(number), name) << number;
}

// The list positions are 0 to 5. Both fallbacks point at the same entry: an out-of-range position
// gives 9600, and an unlisted rate gives index 3, which is 9600's place.
TEST(RateLists, MapBothWaysWithNinetySixHundredAsFallback) {
  const int rates[] = {2400, 4800, 7200, 9600, 12000, 14400};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ListIndexToBps(i), rates[i]);
    EXPECT_EQ(BpsToListIndex(rates[i]), i);
  }
  for (int position : {-1, 6, 7})
    EXPECT_EQ(ListIndexToBps(position), 9600) << position;
  for (int bps : {0, 300, 19200, 33600})
    EXPECT_EQ(BpsToListIndex(bps), 3) << bps;
}

TEST(CopyFaxFile, CopiesContentAndReplacesAnExistingDestination) {
  // The bytes are i * 7 cut to a char, so they run through every value including zero, and the
  // copy must be byte-exact.
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 7);
  WriteFile(Scratch("a.QFF"), content);
  // The 500000-byte destination is longer than the source, so it must be truncated and not just
  // overwritten from the start.
  WriteFile(Scratch("b.QFF"), std::string(500000, 'x'));
  EXPECT_TRUE(CopyFaxFile(Scratch("a.QFF"), Scratch("b.QFF")));
  EXPECT_EQ(ReadFile(Scratch("b.QFF")), content);

  // An empty source still produces a zero-length destination.
  WriteFile(Scratch("empty.QFF"), "");
  EXPECT_TRUE(CopyFaxFile(Scratch("empty.QFF"), Scratch("empty-copy.QFF")));
  ASSERT_TRUE(fs::exists(Scratch("empty-copy.QFF")));
  EXPECT_EQ(fs::file_size(Scratch("empty-copy.QFF")), 0u);
}

TEST(CopyFaxFile, RefusesToCopyAFileOntoItself) {
  WriteFile(Scratch("self.QFF"), "page data");
  // A hard link and a symlink name the same file as the source, so a copy onto either is refused
  // like a copy onto the name itself. The source and every name must stay untouched.
  fs::create_hard_link(Scratch("self.QFF"), Scratch("link.QFF"));
  fs::create_symlink(Scratch("self.QFF"), Scratch("sym.QFF"));
  for (const char *other : {"self.QFF", "link.QFF", "sym.QFF"}) {
    EXPECT_FALSE(CopyFaxFile(Scratch("self.QFF"), Scratch(other))) << other;
    EXPECT_EQ(ReadFile(Scratch("self.QFF")), "page data") << other;
    EXPECT_TRUE(fs::exists(Scratch(other))) << other;
  }
}

TEST(CopyFaxFile, FailsWithoutLeavingADestination) {
  WriteFile(Scratch("src.QFF"), "data");
  fs::create_directory(Scratch("folder"));
  WriteFile(Scratch("plain"), "");
  struct Case {
    std::string source, destination;
    // System failures read as "path: " plus the system's error text. Checks made by the copy
    // itself read "not a regular file" or "it is the file to copy".
    std::string why; // the file at fault and the reason
  } cases[] = {
      {Scratch("missing.QFF"), Scratch("out1.QFF"),
       Scratch("missing.QFF") + ": No such file or directory"},
      {Scratch("folder"), Scratch("out2.QFF"), Scratch("folder") + ": not a regular file"},
      {Scratch("src.QFF"), Scratch("plain/out3.QFF"),
       Scratch("plain/out3.QFF") + ": Not a directory"},
      {Scratch("src.QFF"), Scratch("folder"), Scratch("folder") + ": Is a directory"},
      {Scratch("src.QFF"), Scratch("src.QFF"), Scratch("src.QFF") + ": it is the file to copy"},
  };
  for (const auto &c : cases) {
    std::string why;
    EXPECT_FALSE(CopyFaxFile(c.source, c.destination, &why)) << c.source << " -> " << c.destination;
    EXPECT_EQ(why, c.why);
  }
  // No failed case may create its destination, and a folder given as the destination must survive.
  EXPECT_FALSE(fs::exists(Scratch("out1.QFF")));
  EXPECT_FALSE(fs::exists(Scratch("out2.QFF")));
  EXPECT_TRUE(fs::is_directory(Scratch("folder")));
}

// A full disk: the copy must report it and remove what it wrote.
TEST(CopyFaxFile, ReportsAFullDiskAndRemovesThePartialCopy) {
  WriteFile(Scratch("big.QFF"), std::string(300000, 'p'));
  // The 100000-byte limit is below the 300000-byte source, so the copy cannot finish. The lambda
  // folds each way of going wrong into one code, which the message at 478 names.
  int result = qvtest::RunWithFileSizeLimit(100000, [] {
    std::string why;
    bool copied = CopyFaxFile(Scratch("big.QFF"), Scratch("partial.QFF"), &why);
    return copied                                               ? 1
           : fs::exists(Scratch("partial.QFF"))                 ? 2
           : why != Scratch("partial.QFF") + ": File too large" ? 3
                                                                : 0;
  });
  EXPECT_EQ(result, 0) << "1: reported success, 2: partial file left, 3: another reason";
}

TEST(CenterFormOrigin, CentresOverTheMainWindowOrTheScreen) {
  // Over the main window (x 100, width 800): the phone book lands at 100 + (800 - 400) / 2 = 300.
  // Main-screen forms, matched case-insensitively, or a maximized main window centre on the 1024 x
  // 768 screen instead, giving (1024 - 400) / 2 = 312.
  const platform::TRect main{100, 50, 900, 650}; // 800 x 600
  struct Case {
    const char *className;
    int width, height;
    bool mainMaximized;
    platform::TPoint origin;
  } cases[] = {
      {"TPhoneBook", 400, 300, false, {300, 200}},
      {"TMainScreen", 800, 600, false, {112, 84}}, // screen 1024 x 768
      {"tmainscreen", 800, 600, false, {112, 84}},
      {"TPhoneBook", 400, 300, true, {312, 234}},
      {"TPreferences", 1001, 703, false, {0, -1}}, // -201 / 2 and -103 / 2 truncate toward 0
      {"TBig", 1100, 900, true, {-38, -66}},
  };
  // The origins are not clamped, so a form larger than its area gets negative or zero coordinates.
  for (const auto &c : cases)
    EXPECT_EQ(platform::CenterFormOrigin(c.className, c.width, c.height, 1024, 768, c.mainMaximized,
                                         main),
              c.origin)
        << c.className << ' ' << c.width;
}

TEST(ProgramFolders, HangOffTheProgramFolder) {
  std::string appDir = platform::GetAppDir();
  // Each folder name is appended straight to GetAppDir.
  EXPECT_EQ(GetSendDir(), appDir + "SEND/");
  EXPECT_EQ(GetCoversDir(), appDir + "Covers/");
  EXPECT_EQ(GetIniFileName(), appDir + "QV.INI");
  CreateFaxDirs();
  EXPECT_TRUE(fs::is_directory(appDir + "SEND"));
  EXPECT_TRUE(fs::is_directory(appDir + "Receive"));
  // The permissions must be exactly owner read, write and execute, nothing for group or others.
  EXPECT_EQ(fs::status(appDir + "SEND").permissions(), fs::perms::owner_all);
}

TEST(ProgramFolders, CreateFaxDirsIgnoresFailures) {
  std::string appDir = platform::GetAppDir();
  // A plain file already holding the SEND name stays a file, and Receive is still created beside
  // it.
  WriteFile(appDir + "SEND", "a file where the folder belongs");
  CreateFaxDirs();
  EXPECT_TRUE(fs::is_regular_file(appDir + "SEND"));
  EXPECT_TRUE(fs::is_directory(appDir + "Receive"));
}

TEST(UniqueFileNames, ReserveTheFirstFreeNumberPerPrefix) {
  std::string send = GetSendDir();
  fs::create_directories(send);
  // Numbers have five digits and the first free one is taken, here 00002 after 00000 and 00001.
  // Creating the file reserves the name, so the next call gets 00003, while each prefix counts on
  // its own.
  WriteFile(send + "FAX00000.QFF", "");
  WriteFile(send + "FAX00001.QFF", "");
  std::string name = UniqueSendFileName("FAX");
  EXPECT_EQ(name, send + "FAX00002.QFF");
  EXPECT_TRUE(fs::exists(name)) << "the name is reserved by creating the file";
  EXPECT_EQ(UniqueSendFileName("FAX"), send + "FAX00003.QFF");
  EXPECT_EQ(UniqueSendFileName("COV"), send + "COV00000.QFF");
  EXPECT_EQ(UniqueAppFileName("Temp"), platform::GetAppDir() + "Temp00000.QFF");
  EXPECT_EQ(UniqueAppFileName("Temp"), platform::GetAppDir() + "Temp00001.QFF");
}
