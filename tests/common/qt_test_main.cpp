// The main of the Qt test programs: scratch folders, then one offscreen
// QApplication for all tests.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"

// Qt tests run headless: one QApplication for the whole process.
int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  qvtest::PrepareTestDirs();
  qvtest::FreshFoldersForEachTest();
  QApplication app(argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0)
    qvtest::RemoveTestDirs();
  return rc;
}
