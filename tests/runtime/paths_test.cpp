// Path parts with drive letters, backslashes and slashes, extensions, long
// names and file existence.
#include "runtime/paths.h"
#include "tests/common/test_dirs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using runtime::kDosPathSeparators;

// Each row gives a path, the expected directory, name and extension parts, and the path with a
// trailing separator added.
struct PathCase {
  const char *path;
  const char *dir, *name, *ext, *slashed;
};

// Runs each part function on every row with the given separator set; PathAddSlash and
// PathAddSlashStr must give the same result.
void CheckTable(std::string_view separators, const PathCase *begin, const PathCase *end) {
  for (const PathCase *c = begin; c != end; ++c) {
    // Tags any failure with the row's path.
    SCOPED_TRACE(c->path);
    EXPECT_EQ(runtime::PathDirPart(c->path, separators), c->dir);
    EXPECT_EQ(runtime::PathNamePart(c->path, separators), c->name);
    EXPECT_EQ(runtime::PathExtPart(c->path, separators), c->ext);
    EXPECT_EQ(runtime::PathAddSlash(c->path, separators), c->slashed);
    EXPECT_EQ(runtime::PathAddSlashStr(c->path, separators), c->slashed);
  }
}

TEST(Paths, DriveAndBackslashRules) {
  // Under DOS rules the drive colon and a leading backslash stay in the directory part ("C:\\",
  // "\\"); a trailing separator gives an empty name; an empty path or a bare drive gets no
  // separator added; '/' is plain text here, so "a/b.c" is all name.
  const PathCase cases[] = {
      // path            dir         name      ext     with slash
      {"C:\\FAX\\A.QFF", "C:\\FAX", "A.QFF", "QFF", "C:\\FAX\\A.QFF\\"},
      {"C:\\A.QFF", "C:\\", "A.QFF", "QFF", "C:\\A.QFF\\"},
      {"C:A.QFF", "C:", "A.QFF", "QFF", "C:A.QFF\\"},
      {"A.QFF", "", "A.QFF", "QFF", "A.QFF\\"},
      {"", "", "", "", ""},
      {"C:", "C:", "", "", "C:"},
      {"C:\\DIR", "C:\\", "DIR", "", "C:\\DIR\\"},
      {"C:\\DIR\\", "C:\\DIR", "", "", "C:\\DIR\\"},
      {"\\A.QFF", "\\", "A.QFF", "QFF", "\\A.QFF\\"},
      {"C:\\FAX.D\\NAME", "C:\\FAX.D", "NAME", "", "C:\\FAX.D\\NAME\\"},
      {"page.html", "", "page.html", "htm", "page.html\\"},
      {"x.", "", "x.", "", "x.\\"},
      {"a/b.c", "", "a/b.c", "c", "a/b.c\\"},
  };
  // "page.html" shows the extension cut to three characters, and "x." shows that a bare dot gives
  // an empty extension.
  CheckTable(kDosPathSeparators, std::begin(cases), std::end(cases));
}

TEST(Paths, SlashRules) {
  // With only '/' as separator, the root "/" stays as the directory, a drive prefix is just part
  // of the name, and "tiff" is still cut to "tif".
  const PathCase cases[] = {
      {"/home/u/SEND/FAX00001.QFF", "/home/u/SEND", "FAX00001.QFF", "QFF",
       "/home/u/SEND/FAX00001.QFF/"},
      {"/a", "/", "a", "", "/a/"},
      {"/", "/", "", "", "/"},
      {"rel/x.txt", "rel", "x.txt", "txt", "rel/x.txt/"},
      {"plain", "", "plain", "", "plain/"},
      {"/tmp/", "/tmp", "", "", "/tmp/"},
      {"/a.b/c", "/a.b", "c", "", "/a.b/c/"},
      {"C:\\x.tiff", "", "C:\\x.tiff", "tif", "C:\\x.tiff/"}, // no separator here
      {"C:", "", "C:", "", "C:/"},
      {"", "", "", "", ""},
  };
  CheckTable(runtime::kPathSeparators, std::begin(cases), std::end(cases));
}

TEST(Paths, ForceAndDefaultExtension) {
  // forced replaces whatever follows the last dot of the name part, and defaulted adds the
  // extension only when the name has no dot; dots in directory names are ignored.
  struct Case {
    const char *path, *separators, *forced, *defaulted;
  } cases[] = {
      {"C:\\FAX\\A.TXT", ":\\", "C:\\FAX\\A.QFF", "C:\\FAX\\A.TXT"},
      {"C:\\FAX.D\\A", ":\\", "C:\\FAX.D\\A.QFF", "C:\\FAX.D\\A.QFF"},
      {"C:A", ":\\", "C:A.QFF", "C:A.QFF"},
      {"/x/y.txt", "/", "/x/y.QFF", "/x/y.txt"},
      {"/x.d/y", "/", "/x.d/y.QFF", "/x.d/y.QFF"},
      {"a.b.c", "/", "a.b.QFF", "a.b.c"},
      {"name.", "/", "name.QFF", "name."},
      {"", "/", ".QFF", ".QFF"},
  };
  // "name." counts as having an extension for PathDefaultExt, although PathExtPart gives it an
  // empty one; an empty path becomes ".QFF".
  for (const Case &c : cases) {
    EXPECT_EQ(runtime::PathForceExt(c.path, "QFF", c.separators), c.forced) << c.path;
    EXPECT_EQ(runtime::PathDefaultExt(c.path, "QFF", c.separators), c.defaulted) << c.path;
  }
}

TEST(Paths, NamePartKeepsAtMost255Characters) {
  std::string longName(300, 'n');
  // 300 'n' characters are cut to 255.
  EXPECT_EQ(runtime::PathNamePart("/d/" + longName), longName.substr(0, 255));
  std::string accents;
  for (int i = 0; i < 300; ++i)
    accents += "\xC3\xA9";
  // The limit counts characters rather than bytes: 255 two-byte characters are 510 bytes.
  EXPECT_EQ(runtime::PathNamePart("/d/" + accents), accents.substr(0, 510)); // whole characters
  // The three-character extension limit also counts characters, so the four two-byte characters
  // keep three, or six bytes.
  EXPECT_EQ(runtime::PathExtPart("a.\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), "\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(Paths, FileExistsOnlyForNonFolders) {
  std::string dir = qvtest::ScratchDir();
  std::ofstream(dir + "A.QFF") << "x";
  std::filesystem::create_directory(dir + "SEND");
  EXPECT_TRUE(runtime::PathFileExists(dir + "A.QFF"));
  // A folder exists on disk but is not reported as a file.
  EXPECT_FALSE(runtime::PathFileExists(dir + "SEND"));
  EXPECT_FALSE(runtime::PathFileExists(dir + "missing.QFF"));
  // An empty path is reported as no file.
  EXPECT_FALSE(runtime::PathFileExists(""));
}

} // namespace
