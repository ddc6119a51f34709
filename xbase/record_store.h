// A table's records read from its file when they are wanted: a small cache of
// blocks for the rows a window shows, and front-to-back scans in large reads for
// filters, index builds and pack, so a table of any size is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "xbase/dbf_file.h"

namespace xbase {

class RecordStore {
public:
  using Block = std::vector<char>;

  // One record: a pointer into the block that holds it (or into a buffer of the
  // table's), kept valid for as long as the reference lives.
  class Ref {
  public:
    Ref() = default;
    explicit Ref(const char *data) : data_(data) {}
    const char *Data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    friend class RecordStore;
    std::shared_ptr<const Block> block_; // keeps the block while the record is used
    const char *data_ = nullptr;         // the record, deletion flag first
  };

  // Records handed to a scan: count records of the file's length, the first of
  // them record number first.
  using ChunkFunction =
      std::function<void(std::uint32_t first, const char *records, std::uint32_t count)>;

  // Reads from file (which must outlive the store, and may be reopened or replaced
  // in place) holding count records. With lockedReads, each read takes the table's
  // shared change lock unless the table holds the lock itself (see HoldLock), so a
  // record written by another program is never read half old and half new.
  void Attach(const DbfFile *file, bool lockedReads);
  // The file changed under us: every cached block is forgotten.
  void Reset(std::uint32_t count);
  std::uint32_t Count() const { return count_; }
  std::size_t RecordLength() const { return static_cast<std::size_t>(file_->RecordLength()); }
  // The table holds the change lock (nested calls count); reads take none meanwhile.
  void HoldLock(bool held) { lockHeld_ += held ? 1 : -1; }
  bool LockHeld() const { return lockHeld_ > 0; }

  // Raises EXBaseError when the record cannot be read.
  Ref Get(std::uint32_t recNo) const;
  // The table wrote this record itself (recNo may be Count() + 1 for an append).
  void Stored(std::uint32_t recNo, const char *record);
  // Records first to last (1-based, inclusive) in file order, a megabyte or so at a
  // time; the cache is left as it is.
  void Scan(std::uint32_t first, std::uint32_t last, const ChunkFunction &chunk) const;

private:
  void ReadAt(char *out, std::size_t bytes, std::uint32_t firstRec) const;
  std::uint32_t BlockRecords() const;

  const DbfFile *file_ = nullptr; // the open table file
  bool lockedReads_ = false;      // other programs may write while we read
  int lockHeld_ = 0;              // the table holds the change lock
  std::uint32_t count_ = 0;       // records in the file as last synced

  // Cached blocks by number, the most recently used at the front of the list.
  using Lru = std::list<std::uint32_t>;
  struct Cached {
    std::shared_ptr<const Block> block;
    Lru::iterator use;
  };
  mutable std::unordered_map<std::uint32_t, Cached> cache_;
  mutable Lru lru_;
};

} // namespace xbase
