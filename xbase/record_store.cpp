// The record cache's blocks, fetching one record, and the large-read scans.
#include "xbase/record_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "xbase/errors.h"
#include "xbase/file_locks.h"

namespace xbase {
namespace {

// A block holds the records of about a page of the file: a screenful of rows in an
// index order lies in a few dozen blocks, and a miss costs one small read and one
// page of memory touched for the first time (which costs more than the read).
constexpr std::size_t kBlockBytes = 4 * 1024;
// Blocks kept: 4 MiB whatever the table's size.
constexpr std::size_t kCachedBlocks = 1024;
// A scan reads this much at a time.
constexpr std::size_t kScanBytes = 1024 * 1024;

} // namespace

void RecordStore::Attach(const DbfFile *file, bool lockedReads) {
  file_ = file;
  lockedReads_ = lockedReads;
  lockHeld_ = 0;
  Reset(0);
}

void RecordStore::Reset(std::uint32_t count) {
  count_ = count;
  cache_.clear();
  lru_.clear();
}

std::uint32_t RecordStore::BlockRecords() const {
  const auto recLen = static_cast<std::size_t>(file_->RecordLength());
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / recLen));
}

void RecordStore::ReadAt(char *out, std::size_t bytes, std::uint32_t firstRec) const {
  const bool lock = lockedReads_ && lockHeld_ == 0;
  if (lock)
    LockWriteByte(file_->Fd(), false);
  std::size_t got = 0;
  const off_t at = file_->HeaderLength() + static_cast<off_t>(firstRec - 1) * file_->RecordLength();
  int err = 0;
  while (got < bytes) {
    ssize_t n = pread(file_->Fd(), out + got, bytes - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (lock)
    UnlockByte(file_->Fd(), kWriteLockByte);
  if (got < bytes)
    throw EXBaseError(file_->Path() + (err ? std::string(": cannot read: ") + std::strerror(err)
                                           : ": the file is shorter than its header says"));
}

RecordStore::Ref RecordStore::Get(std::uint32_t recNo) const {
  if (recNo == 0 || recNo > count_)
    throw EXBaseError(file_->Path() + ": record " + std::to_string(recNo) + " does not exist");
  const std::uint32_t per = BlockRecords();
  const std::uint32_t number = (recNo - 1) / per;
  const std::size_t recLen = static_cast<std::size_t>(file_->RecordLength());
  Ref ref;
  auto it = cache_.find(number);
  if (it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second.use);
    ref.block_ = it->second.block;
  } else {
    const std::uint32_t first = number * per + 1;
    const std::uint32_t n = std::min(per, count_ - first + 1);
    auto block = std::make_shared<Block>(n * recLen);
    ReadAt(block->data(), block->size(), first);
    if (cache_.size() >= kCachedBlocks) {
      cache_.erase(lru_.back());
      lru_.pop_back();
    }
    lru_.push_front(number);
    cache_[number] = {block, lru_.begin()};
    ref.block_ = std::move(block);
  }
  ref.data_ = ref.block_->data() + ((recNo - 1) % per) * recLen;
  return ref;
}

void RecordStore::Stored(std::uint32_t recNo, const char *record) {
  const std::uint32_t per = BlockRecords();
  const std::uint32_t number = (recNo - 1) / per;
  const std::size_t recLen = static_cast<std::size_t>(file_->RecordLength());
  count_ = std::max(count_, recNo);
  auto it = cache_.find(number);
  if (it == cache_.end())
    return;
  const std::size_t at = ((recNo - 1) % per) * recLen;
  if (at > it->second.block->size()) {
    // Not the record after the block's last one: read again when wanted.
    lru_.erase(it->second.use);
    cache_.erase(it);
    return;
  }
  // A new block for the change: references to the old one keep what they read.
  auto block = std::make_shared<Block>(*it->second.block);
  if (at + recLen > block->size())
    block->resize(at + recLen);
  std::memcpy(block->data() + at, record, recLen);
  it->second.block = std::move(block);
}

void RecordStore::Scan(std::uint32_t first, std::uint32_t last, const ChunkFunction &chunk) const {
  if (first == 0 || last < first)
    return;
  if (last > count_)
    throw EXBaseError(file_->Path() + ": record " + std::to_string(last) + " does not exist");
  const std::size_t recLen = static_cast<std::size_t>(file_->RecordLength());
  const auto per = static_cast<std::uint32_t>(std::max<std::size_t>(1, kScanBytes / recLen));
  std::vector<char> buffer(std::min<std::size_t>(per, last - first + 1) * recLen);
  for (std::uint32_t at = first; at <= last;) {
    const std::uint32_t n = std::min(per, last - at + 1);
    ReadAt(buffer.data(), n * recLen, at);
    chunk(at, buffer.data(), n);
    at += n;
  }
}

} // namespace xbase
