// The listener that gives every test fresh folders of its own.
#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"

namespace qvtest {
namespace {

class TFreshFolders : public testing::EmptyTestEventListener {
  // Runs before the fixture is made, so its constructor and SetUp see the new folders.
  void OnTestStart(const testing::TestInfo &) override { UseFreshFolders(); }
};

} // namespace

void FreshFoldersForEachTest() {
  testing::UnitTest::GetInstance()->listeners().Append(new TFreshFolders);
}

} // namespace qvtest
