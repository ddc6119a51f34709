// Render folders: made private and locked, emptied and removed by their
// controller, or at a later start when their controller was killed.
#include "ntctl/render_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ntctl {
namespace {

constexpr std::string_view kPrefix = "qvntctl-";

// "qvntctl-XXXXXX" as mkdtemp makes it.
bool IsRenderFolderName(std::string_view name) {
  return name.size() == kPrefix.size() + 6 && name.starts_with(kPrefix) &&
         std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// How deep the folders the programs make (their caches) may go.
constexpr int kMaxDepth = 16;

// Removes what the folder open at fd holds, its folders too (the programs
// keep caches in their home, which is this folder), following no link, then
// the folder itself, by its name in parentFd.
bool RemoveFolder(int parentFd, const char *name, int fd, int depth = 0) {
  int listFd = dup(fd);
  DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0)
      close(listFd);
    return false;
  }
  while (dirent *e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    if (unlinkat(fd, e->d_name, 0) == 0 || errno != EISDIR || depth >= kMaxDepth)
      continue;
    int sub = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      RemoveFolder(fd, e->d_name, sub, depth + 1);
      close(sub);
    }
  }
  closedir(dir);
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

} // namespace

TRenderFolder::TRenderFolder(const std::string &parent) {
  std::string path = parent + "/" + std::string(kPrefix) + "XXXXXX";
  if (!mkdtemp(path.data())) {
    error_ = "cannot make a temporary folder in " + parent + ": " + std::strerror(errno);
    return;
  }
  // Held from here on: a start of another session's controller leaves it be.
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 || flock(fd_, LOCK_SH) != 0) {
    error_ = "cannot hold the temporary folder " + path + ": " + std::strerror(errno);
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
    rmdir(path.c_str());
    return;
  }
  path_ = path + "/";
}

TRenderFolder::~TRenderFolder() {
  if (fd_ < 0)
    return;
  std::string path = path_.substr(0, path_.size() - 1);
  std::size_t slash = path.rfind('/');
  int parentFd = open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd >= 0) {
    RemoveFolder(parentFd, path.c_str() + slash + 1, fd_);
    close(parentFd);
  }
  close(fd_);
}

int RemoveStaleRenderFolders(const std::string &parent, std::time_t minAge) {
  DIR *dir = opendir(parent.c_str());
  if (!dir)
    return 0;
  const int parentFd = dirfd(dir);
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (dirent *e = readdir(dir)) {
    if (!IsRenderFolderName(e->d_name))
      continue;
    // Looked at before it is opened: another user's entry is never opened.
    struct stat st {};
    if (fstatat(parentFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    int fd = openat(parentFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        opened.st_uid == geteuid() && now - opened.st_mtime >= minAge &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && RemoveFolder(parentFd, e->d_name, fd))
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

} // namespace ntctl
