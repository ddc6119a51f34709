// errno to the run-time file error code of a read, a write or another call.
#include "platform/io_errors.h"

#include <cerrno>

namespace platform {

int IoCodeFromErrno(int err, IoDirection direction) {
  switch (err) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
    return 2; // File not found
  case ENOTDIR:
  case ELOOP:
  case ENAMETOOLONG:
    return 3; // Path not found
  case EMFILE:
  case ENFILE:
    return 4; // Too many open files
  case EACCES:
  case EPERM:
  case EISDIR:
    return 5; // File access denied
  case EBADF:
    return 6; // Invalid file handle
  case ENOMEM:
    return 8; // Insufficient memory
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return 101; // Disk is full
  case EROFS:
    return 150; // Disk is write-protected
  case EIO:
    return direction == IoDirection::Read ? 161 : direction == IoDirection::Write ? 160 : 154;
  default:
    return 162; // General failure
  }
}

} // namespace platform
