// The compound index file (.CDX) of a table: tags of sorted keys, stamped with
// the table's state and rebuilt when stale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "xbase/dbf_file.h"
#include "xbase/expression.h"

namespace xbase {

// Memory for large file images (a table's rows, an index file): blocks of a
// megabyte or more are mapped on huge-page boundaries, asked for huge pages and
// made present in one go, and elements are not zeroed first. Touching tens of
// megabytes a small page at a time costs far more than reading them, above all
// under virtualisation.
void *BulkMap(std::size_t bytes);
void BulkUnmap(void *p, std::size_t bytes);

template <class T> struct BulkAllocator {
  using value_type = T;
  static constexpr std::size_t kBulkBytes = std::size_t(1) << 20;
  BulkAllocator() = default;
  template <class U> BulkAllocator(const BulkAllocator<U> &) {}
  T *allocate(std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes < kBulkBytes)
      return std::allocator<T>().allocate(n);
    return static_cast<T *>(BulkMap(bytes));
  }
  void deallocate(T *p, std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes < kBulkBytes)
      std::allocator<T>().deallocate(p, n);
    else
      BulkUnmap(p, bytes);
  }
  // Resizing leaves new elements as they come (the caller fills them).
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void *>(p)) U;
    else
      ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
  template <class U> bool operator==(const BulkAllocator<U> &) const { return true; }
};

using ByteImage = std::vector<char, BulkAllocator<char>>;

struct TagDef {
  std::string name;        // at most 10 characters, upper case
  std::string keyExpr;     // xBase expression giving each record's key
  std::string forExpr;     // condition a record must pass to be in the tag; empty: all
  bool descending = false; // keys in falling order
};

struct IndexEntry {
  std::string key;         // the record's key
  std::uint32_t recNo = 0; // the record, from 1
};
using IndexEntries = std::vector<IndexEntry, BulkAllocator<IndexEntry>>;

// Where one record now stands in one tag.
struct CdxChange {
  std::uint32_t tag = 0;   // index of the tag in the directory
  std::uint32_t recNo = 0; // the record, from 1
  bool present = false;    // the record is in the tag (else its FOR condition drops it)
  std::string key;         // its key when present
};

// An index file kept open for the tags not parsed yet. Its snapshot never changes
// in place (changes are appended, a new file is renamed over it), so what was
// checked stays valid.
struct CdxFile {
  int fd = -1; // the open index file
  explicit CdxFile(int f) : fd(f) {}
  ~CdxFile();
  CdxFile(const CdxFile &) = delete;
  CdxFile &operator=(const CdxFile &) = delete;
};

// Where a tag's entries lie in the index file (checked, not parsed yet), and the
// change records that apply to them.
struct CdxTagImage {
  std::shared_ptr<const CdxFile> file; // the file they lie in
  std::uint64_t offset = 0;            // where the tag's entries start
  std::uint64_t bytes = 0;             // their length in bytes
  std::uint32_t count = 0;             // number of entries
  std::vector<CdxChange> changes;      // change records for this tag, in file order
};

// One index tag: its definition, compiled expressions and the entries of the records
// that pass its FOR condition, in tag order (ties by record number). Entries read
// from a file are parsed when first used, so opening a table costs only the tags
// it shows.
class Tag {
public:
  Tag(TagDef def, const std::vector<FieldDef> &fields);

  const TagDef &Def() const { return def_; }
  const IndexEntries &Entries() const {
    Materialize();
    return entries_;
  }
  void SetEntries(IndexEntries entries) {
    pending_.reset();
    entries_ = std::move(entries);
  }
  void SetPending(std::unique_ptr<CdxTagImage> pending) {
    entries_.clear();
    pending_ = std::move(pending);
  }

  // Builds the entries from the records; progress goes to the gauge, ending at 100.
  void Build(const char *records, std::uint32_t count, int recLen,
             const std::function<void(int)> &gauge);
  void Remove(std::uint32_t recNo, const char *oldRecord);
  // False when the FOR condition leaves the record out; key gets the entry's key.
  bool Insert(std::uint32_t recNo, const char *record, std::string *key = nullptr);
  // Where the record stands in the entries, or -1 when the FOR condition leaves it out.
  long Find(std::uint32_t recNo, const char *record) const;

private:
  bool Before(const IndexEntry &a, const IndexEntry &b) const;
  void Materialize() const;

  TagDef def_;                                   // name, key, condition, order
  Expression key_;                               // the key expression, compiled
  Expression cond_;                              // the FOR condition, compiled
  mutable IndexEntries entries_;                 // the entries, once parsed or built
  mutable std::unique_ptr<CdxTagImage> pending_; // entries still in the file, not parsed
};

// The compound index file: magic, version, stamp of the table it was made from, tag
// directory, then each tag's sorted (key, record number) pairs and a checksum: the
// snapshot. Change records follow it, each written in place at the end of the file
// by one append or edit (a few pages, not the whole file): the table's new stamp and,
// per tag, where the changed record now stands (its key, or absent). A record that
// is cut short or damaged ends the file for the reader, so a killed writer leaves
// an index whose stamp no longer matches the table: stale, and rebuilt.
enum CdxStatus {
  csMissing,    // no file
  csUnreadable, // directory damaged: the file is worth nothing
  csStale,      // directory fine, entries missing, damaged, of the old layout or
                // made from other data
  csCurrent,    // usable as it stands
};

struct CdxContent {
  CdxStatus status = csMissing; // what the reader found
  std::vector<TagDef> tags;     // the tag directory
  // When csCurrent, each tag's entries (checked, parsed when the tag is first used).
  std::vector<std::unique_ptr<CdxTagImage>> entries;
  // When csCurrent:
  std::uint64_t snapshotBytes = 0; // the snapshot's size
  std::uint64_t end = 0;           // where the next change record goes
  std::uint32_t changes = 0;       // change records read
};

CdxContent ReadCdx(const std::string &path, const DbfState &expected);
// Written to a temporary file and renamed, so readers see the old or the new file.
// Returns the file's size.
std::uint64_t WriteCdx(const std::string &path, const DbfState &stamp,
                       const std::vector<Tag> &tags);
// Writes change record number sequence (1 for the first after the snapshot) at end,
// the end the caller last read or wrote, and returns the new end. Raises when the
// file cannot be written; the caller then writes the whole file.
std::uint64_t AppendCdx(const std::string &path, std::uint64_t end, std::uint32_t sequence,
                        const DbfState &stamp, const std::vector<CdxChange> &changes);

} // namespace xbase
