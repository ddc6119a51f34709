// The test process's scratch folder and the environment that points the
// program's folders into it.
#include "tests/common/test_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {
namespace {
std::string processDir;
std::string current;
int folders = 0;

// Points the program's folders and the temporary folder into dir.
void PointFoldersInto(const std::string &dir) {
  for (const char *var : {"QV_APPDIR", "QV_WINDIR", "QV_PORTDIR"}) {
    std::string sub = dir + (var + 3) + "/"; // APPDIR, WINDIR, PORTDIR
    mkdir(sub.c_str(), 0700);
    setenv(var, sub.c_str(), 1);
  }
  // Temporary files too: gtest's TempDir, temp_directory_path and mkstemp users.
  std::string tmp = dir + "tmp/";
  mkdir(tmp.c_str(), 0700);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("TEST_TMPDIR", tmp.c_str(), 1);
  current = dir;
}
} // namespace

void PrepareTestDirs() {
  setenv("LC_ALL", "C", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_DEFAULT, 0);
  setenv("QV_BINARY_DIR", QV_BINARY_DIR_DEFAULT, 0);
  setenv("QV_TEST_ROOT", QV_BINARY_DIR_DEFAULT "/test-tmp", 0);
  const char *root = std::getenv("QV_TEST_ROOT");
  std::string base = root && *root ? root : std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(base);
  std::string templ = base + "/run-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw std::runtime_error("cannot create a test folder under " + base);
  processDir = templ + "/";
  // Others may pass through (not list) it, so a test that opens its own
  // folder to the print system (link_folder.cpp) reaches it in a test's folder.
  chmod(processDir.c_str(), 0711);
  PointFoldersInto(processDir);
}

const std::string &ScratchDir() { return current; }

const std::string &UseFreshFolders() {
  // Short names: socket paths in these folders must stay within 108 bytes.
  std::string dir = processDir + "t" + std::to_string(++folders) + "/";
  mkdir(dir.c_str(), 0700);
  PointFoldersInto(dir);
  return current;
}

void RemoveTestDirs() {
  if (!processDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(processDir, ec);
  }
}

std::string SourcePath(const std::string &relative) {
  const char *src = std::getenv("QV_SOURCE_DIR");
  return std::string(src && *src ? src : ".") + "/" + relative;
}

} // namespace qvtest
