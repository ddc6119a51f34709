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
std::string scratch;
}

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
  scratch = templ + "/";
  for (const char *var : {"QV_APPDIR", "QV_WINDIR", "QV_PORTDIR"}) {
    std::string name = var + 3; // APPDIR, WINDIR, PORTDIR
    std::string dir = scratch + name + "/";
    mkdir(dir.c_str(), 0700);
    setenv(var, dir.c_str(), 1);
  }
  // Temporary files too: gtest's TempDir, temp_directory_path and mkstemp users.
  std::string tmp = scratch + "tmp/";
  mkdir(tmp.c_str(), 0700);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("TEST_TMPDIR", tmp.c_str(), 1);
}

const std::string &ScratchDir() { return scratch; }

void RemoveTestDirs() {
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
}

std::string SourcePath(const std::string &relative) {
  const char *src = std::getenv("QV_SOURCE_DIR");
  return std::string(src && *src ? src : ".") + "/" + relative;
}

} // namespace qvtest
