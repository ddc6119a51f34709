// The test harness itself: its variables reach every test, and temporary files
// stay in the test's scratch folder.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/common/test_dirs.h"

// The harness must hand every test the C locale, the offscreen platform and
// private folders; a lost variable would let tests touch a user's files.
TEST(TestEnvironment, HarnessVariablesArrive) {
  for (const char *var : {"QT_QPA_PLATFORM", "LC_ALL", "QV_TEST_ROOT", "QV_APPDIR", "QV_WINDIR",
                          "QV_PORTDIR", "QV_SOURCE_DIR", "QV_BINARY_DIR"})
    EXPECT_NE(std::getenv(var), nullptr) << var;
  EXPECT_STREQ(std::getenv("LC_ALL"), "C");
  std::string appDir = std::getenv("QV_APPDIR");
  EXPECT_EQ(appDir.rfind(std::getenv("QV_TEST_ROOT"), 0), 0u) << appDir;
}

// Temporary files of tests (gtest's, the standard library's, mkstemp through TMPDIR)
// land in the process's own scratch folder, never in the shared /tmp.
TEST(TestEnvironment, TemporaryFilesStayInTheScratchFolder) {
  const std::string &scratch = qvtest::ScratchDir();
  EXPECT_EQ(testing::TempDir().rfind(scratch, 0), 0u) << testing::TempDir();
  std::string temp = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(temp.rfind(scratch, 0), 0u) << temp;
  EXPECT_TRUE(std::filesystem::is_directory(temp));
}
