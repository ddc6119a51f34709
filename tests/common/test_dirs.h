// Scratch folders and source-tree paths for tests.
#pragma once

#include <string>

namespace qvtest {

// Sets the C locale and the offscreen Qt platform for this process and the
// programs it starts, gives it a fresh folder under $QV_TEST_ROOT (default:
// test-tmp in the build folder) and points QV_APPDIR, QV_WINDIR, QV_PORTDIR and
// TMPDIR into it, so no test ever touches a user's folders.
void PrepareTestDirs();

// The current test's scratch folder, with a trailing '/': the process's own
// until the first test starts, then each test's (see FreshFoldersForEachTest).
const std::string &ScratchDir();

// Makes a new scratch folder under the process's folder, with its own APPDIR,
// WINDIR, PORTDIR and tmp and points the variables there. Gives the folder.
const std::string &UseFreshFolders();

// Installs a GoogleTest listener that calls UseFreshFolders at the start of
// every test, so tests run whole, shuffled or repeated find nothing another
// test left behind. Call after testing::InitGoogleTest and PrepareTestDirs.
void FreshFoldersForEachTest();

// Removes the scratch folder (called after a passing run).
void RemoveTestDirs();

// Absolute path of a file in the source tree (tests read fixtures from there).
std::string SourcePath(const std::string &relative);

} // namespace qvtest
