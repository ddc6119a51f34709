// Scratch folders and source-tree paths for tests.
#pragma once

#include <string>

namespace qvtest {

// Sets the C locale and the offscreen Qt platform for this process and the
// programs it starts, gives it a fresh folder under $QV_TEST_ROOT (default:
// test-tmp in the build folder) and points QV_APPDIR, QV_WINDIR and QV_PORTDIR
// into it, so no test ever touches a user's folders or another test's files.
void PrepareTestDirs();

// The process's own scratch folder, with a trailing '/'.
const std::string &ScratchDir();

// Removes the scratch folder (called after a passing run).
void RemoveTestDirs();

// Absolute path of a file in the source tree (tests read fixtures from there).
std::string SourcePath(const std::string &relative);

} // namespace qvtest
