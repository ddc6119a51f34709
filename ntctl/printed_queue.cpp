// The printed documents' folder: entries stored and synced, their records
// rewritten whole, finished jobs remembered for a while.
#include "ntctl/printed_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "printlink/fax_queue.h"

namespace ntctl {
namespace {

using platform::TFd;

constexpr const char *kDocExtension = ".doc";
constexpr const char *kJobExtension = ".job";
constexpr const char *kDonePrefix = "done-";
// Ids are exactly ten decimal digits, zero-padded by Add, so sorting names sorts ids numerically.
constexpr std::size_t kIdDigits = 10;

// Sorting gives Entries its oldest-first order, since "0000000009" sorts before "0000000010"; the
// list includes "." and "..", and a folder that cannot be opened yields an empty list.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsId(std::string_view text) {
  return text.size() == kIdDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<id>" + extension, or empty.
std::string IdOf(const std::string &name, const std::string &extension) {
  // For example, "0000000042.job" with ".job" gives "0000000042", while "42.job" or
  // "00000000x2.job" give empty.
  if (name.size() != kIdDigits + extension.size() ||
      name.compare(kIdDigits, std::string::npos, extension) != 0)
    return {};
  std::string id = name.substr(0, kIdDigits);
  return IsId(id) ? id : std::string();
}

// The fields are separated by newlines with Name last, because ParseRecord splits only at the
// first three newlines, so only Name may itself contain newlines.
std::string RecordText(const TPrintedEntry &entry) {
  return printlink::EncodeDocTicket(entry.Ticket) + "\n" + entry.Fax + "\n" +
         (entry.Answered ? "1" : "0") + "\n" + entry.Name;
}

// For example, "T\nF\n1\nN" gives first 1, second 3 and third 5. A record with fewer than three
// newlines is rejected.
std::optional<TPrintedEntry> ParseRecord(const std::string &id, const std::string &text) {
  std::size_t first = text.find('\n');
  std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  std::size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
  if (third == std::string::npos)
    return std::nullopt;
  std::optional<printlink::TDocTicket> ticket =
      printlink::DecodeDocTicket(std::string_view(text).substr(0, first));
  std::string answered = text.substr(second + 1, third - second - 1);
  if (!ticket || (answered != "0" && answered != "1"))
    return std::nullopt;
  TPrintedEntry entry;
  entry.Id = id;
  entry.Ticket = *ticket;
  entry.Fax = text.substr(first + 1, second - first - 1);
  entry.Answered = answered == "1";
  entry.Name = text.substr(third + 1);
  return entry;
}

// With O_NOFOLLOW a symbolic link fails to open. An unopenable file, or a read error, yields
// whatever was read so far, possibly empty, and ParseRecord then rejects a short text.
std::string ReadAll(const std::string &path) {
  TFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  char buffer[4096];
  for (ssize_t got; fd.Get() >= 0 && (got = read(fd.Get(), buffer, sizeof(buffer))) > 0;)
    text.append(buffer, std::size_t(got));
  return text;
}

} // namespace

void SyncFolder(const std::string &folder) {
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0)
    fsync(dir.Get());
}

TPrintedQueue::TPrintedQueue(std::string folder) : folder_(std::move(folder)) {
  // The trailing '/' lets every path below be built as folder_ + name.
  if (folder_.empty() || folder_.back() != '/')
    folder_ += '/';
  auto refuse = [this](const std::string &why) {
    throw platform::Exception("the folder of printed documents " + folder_ + " " + why);
  };
  // A failure here is not reported directly: the lstat, ownership and mode checks below throw with
  // the reason.
  try {
    platform::ForceFolder(folder_);
  } catch (const std::exception &) {
    // The checks below say what is wrong with it.
  }
  struct stat st {};
  if (lstat(folder_.c_str(), &st) != 0)
    refuse(std::string("cannot be made: ") + std::strerror(errno));
  // lstat does not follow a symbolic link, so a link to someone else's folder is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    refuse("is not a folder of this user's own");
  if ((st.st_mode & 077) != 0 && chmod(folder_.c_str(), 0700) != 0)
    refuse(std::string("cannot be made private: ") + std::strerror(errno));
  // An exclusive, non-blocking flock on the folder, held for this object's life, makes a second
  // controller fail at once with EWOULDBLOCK.
  lock_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close can change it.
    int error = errno;
    if (lock_ >= 0)
      close(lock_);
    lock_ = -1;
    refuse(error == EWOULDBLOCK ? "is in use by another print-to-fax controller"
                                : std::string("cannot be read: ") + std::strerror(error));
  }
  std::time_t now = std::time(nullptr);
  // Start-up cleanup: each document without a record is deleted, and each dot-named leftover is
  // deleted. Each done- marker older than kDoneRecordSeconds by its modification time is also
  // deleted.
  for (const std::string &name : Names(folder_)) {
    std::string path = folder_ + name;
    std::string id = IdOf(name, kDocExtension);
    struct stat entry {};
    if (!id.empty()) {
      // A document whose record was never written was never answered for.
      if (lstat((folder_ + id + kJobExtension).c_str(), &entry) != 0)
        unlink(path.c_str());
      // next_ moves past every document id seen, even a deleted one, so numbers are not reused:
      // "0000000007.doc" makes next_ at least 8.
      next_ = std::max(next_, std::stoull(id) + 1);
    } else if (name.size() > 1 && name[0] == '.' && name != "..") {
      unlink(path.c_str()); // a copy or record cut short
    } else if (name.rfind(kDonePrefix, 0) == 0 && lstat(path.c_str(), &entry) == 0 &&
               now - entry.st_mtime > kDoneRecordSeconds) {
      unlink(path.c_str());
    }
  }
}

TPrintedQueue::~TPrintedQueue() {
  if (lock_ >= 0)
    close(lock_);
}

// Only .job names are read, and records that fail to parse are skipped, so a document without a
// valid record is not listed.
std::vector<TPrintedEntry> TPrintedQueue::Entries() const {
  std::vector<TPrintedEntry> entries;
  for (const std::string &name : Names(folder_)) {
    std::string id = IdOf(name, kJobExtension);
    if (id.empty())
      continue;
    if (std::optional<TPrintedEntry> entry = ParseRecord(id, ReadAll(folder_ + name)))
      entries.push_back(*entry);
  }
  return entries;
}

// A key that fails IsJobKey returns false before it is used to build a done- path.
bool TPrintedQueue::Knows(const std::string &key) const {
  if (!printlink::IsJobKey(key))
    return false;
  struct stat st {};
  if (lstat((folder_ + kDonePrefix + key).c_str(), &st) == 0)
    return true;
  std::vector<TPrintedEntry> entries = Entries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const TPrintedEntry &e) { return e.Ticket.JobKey == key; });
}

std::optional<TPrintedEntry> TPrintedQueue::Add(int documentFd, const std::string &name,
                                                const printlink::TDocTicket &ticket,
                                                std::string &limit, std::string &error) {
  TPrintedEntry entry;
  {
    // Only the counter needs the mutex; the file work after it relies on each id being unique.
    std::lock_guard lock(mutex_);
    char id[kIdDigits + 1];
    std::snprintf(id, sizeof(id), "%010llu", next_++);
    entry.Id = id;
  }
  entry.Name = name;
  entry.Ticket = ticket;
  // The copy is written under a dot name and renamed into place, so an interrupted copy leaves
  // only a dot file, which the constructor deletes.
  std::string temp = folder_ + "." + entry.Id + kDocExtension;
  std::string path = DocumentPath(entry);
  TFd copy(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The chain stops at the first failing step: seek to the start, copy within limits, fsync, then
  // rename. fsync comes before rename so the final name never shows an unsynced document.
  bool stored = copy.Get() >= 0 && lseek(documentFd, 0, SEEK_SET) == 0 &&
                printlink::CopyWithinLimits(documentFd, copy.Get(),
                                            "for the user's printed documents", limit) &&
                fsync(copy.Get()) == 0 && rename(temp.c_str(), path.c_str()) == 0;
  // When CopyWithinLimits filled limit, error stays empty; otherwise errno comes from whichever
  // step failed.
  if (!stored && limit.empty())
    error = "cannot store the document in " + folder_ + ": " + std::strerror(errno);
  copy.Reset();
  // The record is written only once the document is in place, and the constructor deletes a
  // document whose record never appeared.
  if (stored && !Update(entry)) {
    error = "cannot store the document's record in " + folder_ + ": " + std::strerror(errno);
    stored = false;
  }
  // On any failure both the dot copy and the renamed document are unlinked.
  if (!stored) {
    unlink(temp.c_str());
    unlink(path.c_str());
    return std::nullopt;
  }
  return entry;
}

std::string TPrintedQueue::DocumentPath(const TPrintedEntry &entry) const {
  return folder_ + entry.Id + kDocExtension;
}

// Any exception from WriteFileAtomic becomes false.
bool TPrintedQueue::Update(const TPrintedEntry &entry) {
  try {
    platform::WriteFileAtomic(folder_ + entry.Id + kJobExtension, RecordText(entry), 0600);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

void TPrintedQueue::Remove(const TPrintedEntry &entry) {
  // The empty done- marker is synced before the record goes, so Knows still recognises the key if
  // the removal is cut short. The marker's modification time is the age the constructor compares
  // with kDoneRecordSeconds.
  if (printlink::IsJobKey(entry.Ticket.JobKey)) {
    TFd done(open((folder_ + kDonePrefix + entry.Ticket.JobKey).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (done.Get() >= 0)
      fsync(done.Get());
  }
  // The record goes before the document, so a cut-short removal leaves a document without a
  // record, which the next start deletes.
  unlink((folder_ + entry.Id + kJobExtension).c_str());
  unlink(DocumentPath(entry).c_str());
  SyncFolder(folder_);
}

} // namespace ntctl
