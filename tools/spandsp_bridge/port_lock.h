// The flock a DTE takes on its port, seen from the modem's side: while the DTE
// holds it the port is open, and the lock going means the DTE closed the port
// (which drops DTR).
#pragma once

#include <istream>
#include <string>

namespace spandspbridge {

// The file's identity as the kernel's lock lists write it ("fe:00:1234"), empty
// when the file cannot be looked at.
std::string LockId(const std::string &path);

// The process a lock list (text as /proc/locks gives it) names as holding a
// flock on lockId; empty when none is listed.
std::string ListedFlockHolder(std::istream &locks, const std::string &lockId);

// The open file (its fdinfo path) through which process pid holds a flock on
// lockId; empty when it holds none.
std::string FlockHoldingFile(const std::string &pid, const std::string &lockId);

// Whether a flock on lockId is held, looked at on every tick of a call.
// /proc/locks is only read to find the holder: each read stops every file
// lock on the machine while it runs, and it comes a page at a time from a list
// that changes between reads, so it can leave out a lock held the whole time.
// Once found, the holder's own open file says exactly whether it still holds
// the lock; only when it no longer does is the list read again.
class TFlockWatch {
public:
  bool Held(const std::string &lockId, std::istream &locks);
  bool Held(const std::string &lockId); // reads /proc/locks only to find the holder
  void Forget() { holding_.clear(); }

private:
  bool HolderStillHolds(const std::string &lockId);
  bool Find(const std::string &lockId, std::istream &locks);
  std::string holding_; // the holder's fdinfo path, empty while none is known
};

} // namespace spandspbridge
