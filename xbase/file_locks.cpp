// The open lock (tried at once) and the change lock (waited for), each on a byte
// of its own.
#include "xbase/file_locks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "xbase/errors.h"

namespace xbase {
namespace {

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

bool TryLockOpen(int fd, bool exclusive) {
  if (SetLock(fd, F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, kOpenLockByte) == 0)
    return true;
  if (errno == EAGAIN || errno == EACCES)
    return false;
  throw EXBaseError(std::string("Cannot lock the table: ") + std::strerror(errno));
}

void LockWriteByte(int fd, bool exclusive) {
  if (SetLock(fd, F_OFD_SETLKW, exclusive ? F_WRLCK : F_RDLCK, kWriteLockByte) != 0)
    throw EXBaseError(std::string("Cannot lock the table: ") + std::strerror(errno));
}

void UnlockByte(int fd, off_t byte) { SetLock(fd, F_OFD_SETLK, F_UNLCK, byte); }

} // namespace xbase
