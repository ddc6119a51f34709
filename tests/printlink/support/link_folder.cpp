// Checking that other users reach a folder, and making the link folder and
// socket folders for a test.
#include "tests/printlink/support/link_folder.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/test_dirs.h"

namespace linktest {
namespace {

namespace fs = std::filesystem;

// True when others may pass through every folder from path up to the root.
bool OthersReach(std::string path) {
  while (!path.empty() && path != "/") {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
      return false;
    path = fs::path(path).parent_path().string();
  }
  return true;
}

} // namespace

std::string ReachableFolder(const std::string &name, std::size_t maxLength) {
  std::string scratch = qvtest::ScratchDir();
  chmod(scratch.c_str(), 0711);
  std::string path = scratch + name;
  if (path.size() > maxLength || !OthersReach(scratch.substr(0, scratch.size() - 1))) {
    std::string templ = "/tmp/qvtest-" + name + "-XXXXXX";
    if (!mkdtemp(templ.data()))
      return {};
    path = templ;
  } else {
    fs::create_directories(path);
  }
  chmod(path.c_str(), 0755);
  return path;
}

TLinkFolder::TLinkFolder() {
  passwd *lp = getpwnam("lp");
  if (getuid() != 0 || !lp)
    return;
  std::string path = ReachableFolder("link");
  if (path.empty() || chown(path.c_str(), lp->pw_uid, lp->pw_gid) != 0)
    return;
  path_ = path;
  setenv("QV_FAX_LINK_DIR", path_.c_str(), 1);
}

TLinkFolder::~TLinkFolder() {
  if (path_.empty())
    return;
  unsetenv("QV_FAX_LINK_DIR");
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

} // namespace linktest
