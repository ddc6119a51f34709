// The backend's records of failed controllers and unanswered offers, one small
// file each.
#include "printdriver/link_state.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"
#include "printlink/driver_message.h"

namespace printdriver {
namespace {

constexpr const char *kJobPrefix = "job-";

// A real folder of ours that nobody else may read: the records name users.
bool PrivateFolder(const std::string &folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 && (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
    return false;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

} // namespace

TLinkState::TLinkState(const std::string &linkFolder) {
  std::string folder = linkFolder + "/.backend";
  if (PrivateFolder(folder))
    folder_ = folder;
}

std::string TLinkState::UserFile(uid_t user) const {
  return folder_ + "/user-" + std::to_string(user);
}

bool TLinkState::HoldsUser(uid_t user, std::time_t now) const {
  if (folder_.empty())
    return false;
  struct stat st {};
  if (lstat(UserFile(user).c_str(), &st) != 0)
    return false;
  // A time further off than any hold (the clock went back) holds nobody.
  return now < st.st_mtime && st.st_mtime - now <= kSilentHoldSeconds;
}

void TLinkState::HoldUser(uid_t user, std::time_t until) {
  if (folder_.empty())
    return;
  std::string path = UserFile(user);
  platform::TFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0)
    return;
  timespec times[2] = {{until, 0}, {until, 0}};
  futimens(file.Get(), times);
}

void TLinkState::UserServed(uid_t user) {
  if (!folder_.empty())
    unlink(UserFile(user).c_str());
}

bool TLinkState::OfferStarts(const std::string &jobKey) {
  if (folder_.empty() || !printlink::IsJobKey(jobKey))
    return false;
  // Jobs cancelled while held never settle: their records go in time.
  if (DIR *dir = opendir(folder_.c_str())) {
    std::time_t now = std::time(nullptr);
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      struct stat st {};
      if (name.rfind(kJobPrefix, 0) == 0 && lstat((folder_ + "/" + name).c_str(), &st) == 0 &&
          now - st.st_mtime > kOfferRecordSeconds)
        unlink((folder_ + "/" + name).c_str());
    }
    closedir(dir);
  }
  std::string path = folder_ + "/" + kJobPrefix + jobKey;
  platform::TFd record(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (record.Get() >= 0) {
    fsync(record.Get());
    return false;
  }
  return errno == EEXIST;
}

void TLinkState::OfferSettled(const std::string &jobKey) {
  if (!folder_.empty() && printlink::IsJobKey(jobKey))
    unlink((folder_ + "/" + kJobPrefix + jobKey).c_str());
}

} // namespace printdriver
