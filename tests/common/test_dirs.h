// Scratch folders and source-tree paths for tests.
#pragma once

#include <functional>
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
// WINDIR, PORTDIR and tmp, points the variables there and runs every reset
// registered with OnFreshFolders. Gives the folder.
const std::string &UseFreshFolders();

// Installs a GoogleTest listener that calls UseFreshFolders at the start of
// every test, so tests run whole, shuffled or repeated find nothing another
// test left behind. Call after testing::InitGoogleTest and PrepareTestDirs.
void FreshFoldersForEachTest();

// Registers what a test program must forget when the folders change (cached
// settings read from the old program folder, say).
void OnFreshFolders(std::function<void()> reset);

// Removes the scratch folder (called after a passing run).
void RemoveTestDirs();

// Absolute path of a file in the source tree (tests read fixtures from there).
std::string SourcePath(const std::string &relative);

} // namespace qvtest
