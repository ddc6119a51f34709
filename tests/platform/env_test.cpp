#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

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
