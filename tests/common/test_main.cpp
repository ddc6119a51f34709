// The main of the plain test programs: scratch folders set up first and removed
// after a passing run.
#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  qvtest::PrepareTestDirs();
  qvtest::FreshFoldersForEachTest();
  int rc = RUN_ALL_TESTS();
  if (rc == 0)
    qvtest::RemoveTestDirs();
  return rc;
}
