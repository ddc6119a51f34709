// The user's own folder of printed documents the controller has taken and not
// yet made faxes of. A document is on disk here (written and synced) before
// the controller answers its backend, and stays until its fax is done, so a
// controller that is killed or logged out loses none: the next start goes on
// where it stopped. Each entry is two files, "<n>.doc" (the document) and
// "<n>.job" (what is known of it); a finished job with a key leaves
// "done-<key>", so a second offer of the same job is recognised.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printlink/driver_message.h"

namespace ntctl {

// Syncs folder's entries to disk (a folder that refuses is left as it is).
void SyncFolder(const std::string &folder);

// How long a finished job is remembered.
inline constexpr std::time_t kDoneRecordSeconds = 30 * 24 * 3600;

struct TPrintedEntry {
  std::string Id;   // "<n>", ten digits: the order taken
  std::string Name; // the document's name
  printlink::TDocTicket Ticket;
  std::string Fax;       // the QFF it becomes, once named (reserved there)
  bool Answered = false; // its job file is written, or staged beside the QFF
};

class TPrintedQueue {
public:
  // folder (with its final '/') made mode 0700 when missing and held locked
  // against a second controller; what an interrupted Add left is removed.
  // Throws platform::Exception saying why it cannot be used.
  explicit TPrintedQueue(std::string folder);
  ~TPrintedQueue();
  TPrintedQueue(const TPrintedQueue &) = delete;
  TPrintedQueue &operator=(const TPrintedQueue &) = delete;

  const std::string &Folder() const { return folder_; }

  // The entries, oldest first.
  std::vector<TPrintedEntry> Entries() const;
  // True when a job with key is queued or was finished here.
  bool Knows(const std::string &key) const;

  // Copies the document at documentFd into a new entry and syncs it. Nothing,
  // with why in limit (past the size cap or the free-space margin) or error
  // (anything else), when it could not be stored.
  std::optional<TPrintedEntry> Add(int documentFd, const std::string &name,
                                   const printlink::TDocTicket &ticket, std::string &limit,
                                   std::string &error);
  std::string DocumentPath(const TPrintedEntry &entry) const;
  // Writes what is known of entry, whole or not at all; false on failure.
  bool Update(const TPrintedEntry &entry);
  // The entry is done: its key is remembered and its files go.
  void Remove(const TPrintedEntry &entry);

private:
  std::string folder_;
  int lock_ = -1;
  mutable std::mutex mutex_; // guards next_
  unsigned long long next_ = 1;
};

} // namespace ntctl
