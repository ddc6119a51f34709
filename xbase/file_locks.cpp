// The open lock (tried at once) and the change lock (waited for), each on a byte
// of its own.
#include "xbase/file_locks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "xbase/errors.h"

namespace xbase {
namespace {

// Builds a lock on the single byte at the absolute offset byte; open-file-description locks
// require l_pid to be zero. Only the waiting form is retried after a signal interrupts it; the
// non-waiting form returns at once and leaves errno for the caller to read.
int SetLock(int fd, int cmd, short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  int rc;
  do {
    rc = fcntl(fd, cmd, &fl);
  } while (rc != 0 && errno == EINTR && cmd == F_OFD_SETLKW);
  return rc;
}

} // namespace

// A conflicting opener shows as EAGAIN or EACCES and gives false; any other failure is raised, so
// false always means someone else holds the byte.
bool TryLockOpen(int fd, bool exclusive) {
  if (SetLock(fd, F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, kOpenLockByte) == 0)
    return true;
  if (errno == EAGAIN || errno == EACCES)
    return false;
  throw EXBaseError(std::string("Cannot lock the table: ") + std::strerror(errno));
}

// Blocks until the lock is granted; since an interrupted wait is retried inside SetLock, any
// failure that reaches here is raised.
void LockWriteByte(int fd, bool exclusive) {
  if (SetLock(fd, F_OFD_SETLKW, exclusive ? F_WRLCK : F_RDLCK, kWriteLockByte) != 0)
    throw EXBaseError(std::string("Cannot lock the table: ") + std::strerror(errno));
}

// Releases whatever lock this open file description holds on byte; the result of the call is not
// looked at.
void UnlockByte(int fd, off_t byte) { SetLock(fd, F_OFD_SETLK, F_UNLCK, byte); }

namespace {

// Compares byte by byte with toupper in the current C locale, so only single-byte case folding
// counts.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// ".NAME.XXXXXX" as mkostemp makes it from one of names.
bool IsTemporaryOf(std::string_view entry, const std::vector<std::string> &names) {
  // Example: ".T.DBF.ab12CD" has size 13, a dot at index 6, suffix "ab12CD" and name "T.DBF" from
  // substr(1, 5); size 9 is the least that leaves one name character.
  if (entry.size() < 9 || entry[0] != '.' || entry[entry.size() - 7] != '.')
    return false;
  std::string_view suffix = entry.substr(entry.size() - 6);
  if (!std::all_of(suffix.begin(), suffix.end(),
                   [](unsigned char c) { return std::isalnum(c) != 0; }))
    return false;
  std::string_view name = entry.substr(1, entry.size() - 8);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string &n) { return SameIgnoringCase(n, name); });
}

} // namespace

int RemoveStaleTemporaries(const std::string &folder, const std::vector<std::string> &names,
                           std::time_t minAge) {
  // Returns 0 when the folder cannot be opened; the directory is closed on every return path.
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
  if (!dir)
    return 0;
  const int dirFd = dirfd(dir.get());
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (dirent *e = readdir(dir.get())) {
    if (!IsTemporaryOf(e->d_name, names))
      continue;
    // O_NOFOLLOW makes a symbolic link fail to open, so it is skipped; O_NONBLOCK keeps an open of
    // a FIFO with a matching name from blocking, and S_ISREG then rejects it.
    int fd = openat(dirFd, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    // Only our own regular files, and none a writer holds or touched lately.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= minAge && SetLock(fd, F_OFD_SETLK, F_WRLCK, kOpenLockByte) == 0 &&
        unlinkat(dirFd, e->d_name, 0) == 0)
      ++removed;
    // Closing the descriptor also drops the write lock taken just before the unlink.
    close(fd);
  }
  return removed;
}

} // namespace xbase
