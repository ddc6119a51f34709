// Shared and exclusive opens and change locks between processes, with
// open-file-description locks.
#pragma once

#include <sys/types.h>

namespace xbase {

// Open-file-description locks on bytes far past any data, so they never collide with
// readers that lock records themselves. The open byte holds a read lock per shared
// opener and a write lock for an exclusive one; the write byte serialises changes.
constexpr off_t kOpenLockByte = 0x7FFFFFFF00000000LL;
constexpr off_t kWriteLockByte = kOpenLockByte + 1;

// Takes the open lock without waiting; false when another opener conflicts.
bool TryLockOpen(int fd, bool exclusive);
// Waits for the write lock (exclusive) or a read lock on the write byte.
void LockWriteByte(int fd, bool exclusive);
void UnlockByte(int fd, off_t byte);

// Holds the write byte for one change.
class WriteLockGuard {
public:
  WriteLockGuard(int fd, bool exclusive = true) : fd_(fd) { LockWriteByte(fd_, exclusive); }
  ~WriteLockGuard() { UnlockByte(fd_, kWriteLockByte); }
  WriteLockGuard(const WriteLockGuard &) = delete;
  WriteLockGuard &operator=(const WriteLockGuard &) = delete;

private:
  int fd_; // the table file whose write byte is held
};

} // namespace xbase
