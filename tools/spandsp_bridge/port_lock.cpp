// Finding the DTE's flock on a port: its holder in /proc/locks once, then the
// holder's own open file.
#include "tools/spandsp_bridge/port_lock.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace spandspbridge {

namespace {

// The holder in one lock line ("1: FLOCK  ADVISORY  WRITE 42 fe:00:1234 0 EOF"),
// empty when the line is not a flock on lockId. A waiter's line ("1: -> FLOCK
// ...") holds nothing.
std::string FlockHolder(const std::string &line, const std::string &lockId) {
  std::istringstream words(line);
  std::string n, kind, how, mode, pid, id;
  if (words >> n >> kind >> how >> mode >> pid >> id && kind == "FLOCK" && id == lockId)
    return pid;
  return {};
}

// Whether an fdinfo file shows a flock on lockId held through it: its lines
// "lock:\t<a /proc/locks line>" are the locks taken through that open file.
bool ShowsFlock(const std::string &fdinfo, const std::string &lockId) {
  std::ifstream info(fdinfo);
  for (std::string line; std::getline(info, line);)
    if (line.rfind("lock:", 0) == 0 && !FlockHolder(line.substr(5), lockId).empty())
      return true;
  return false;
}

} // namespace

std::string LockId(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return {};
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return id;
}

std::string ListedFlockHolder(std::istream &locks, const std::string &lockId) {
  for (std::string line; std::getline(locks, line);)
    if (std::string pid = FlockHolder(line, lockId); !pid.empty())
      return pid;
  return {};
}

std::string FlockHoldingFile(const std::string &pid, const std::string &lockId) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc/" + pid + "/fdinfo", ec))
    if (ShowsFlock(e.path().string(), lockId))
      return e.path().string();
  return {};
}

bool TFlockWatch::HolderStillHolds(const std::string &lockId) {
  if (!holding_.empty() && ShowsFlock(holding_, lockId))
    return true;
  holding_.clear();
  return false;
}

bool TFlockWatch::Find(const std::string &lockId, std::istream &locks) {
  const std::string pid = ListedFlockHolder(locks, lockId);
  if (pid.empty())
    return false;
  // A holder that cannot be looked into (another pid namespace) is looked for
  // in the list again next time.
  holding_ = FlockHoldingFile(pid, lockId);
  return true;
}

bool TFlockWatch::Held(const std::string &lockId, std::istream &locks) {
  return HolderStillHolds(lockId) || Find(lockId, locks);
}

bool TFlockWatch::Held(const std::string &lockId) {
  if (HolderStillHolds(lockId))
    return true;
  std::ifstream locks("/proc/locks");
  return Find(lockId, locks);
}

} // namespace spandspbridge
