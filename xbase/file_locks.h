// Shared and exclusive opens and change locks between processes, with
// open-file-description locks.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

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

// Removes the temporary files ".NAME.XXXXXX" in folder that writers of the files
// names (matched ignoring case) left behind when they were killed: a writer holds a
// lock on its temporary until it is renamed or removed, so one without the lock and
// unchanged for minAge seconds is stale. Returns the number removed.
int RemoveStaleTemporaries(const std::string &folder, const std::vector<std::string> &names,
                           std::time_t minAge = 60);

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
