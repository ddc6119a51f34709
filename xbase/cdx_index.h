// The compound index file (.CDX) of a table: tags of sorted keys, stamped with
// the table's state and rebuilt when stale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/dbf_file.h"
#include "xbase/errors.h"
#include "xbase/expression.h"
#include "xbase/record_store.h"

namespace xbase {

// Memory for large lists (a tag's entries, a table's visible rows and flags).
// Lists of kBulkBytes or more are mapped on huge-page boundaries and asked for
// huge pages, so they are made present a huge page at a time as they are used
// rather than a small page at a time, which costs far more than reading them
// (tens of microseconds a page under virtualisation on a busy machine). Smaller
// lists come from the heap: a huge page would be mostly empty. Nothing is made
// present before it is used, and elements are not zeroed first.
void *BulkMap(std::size_t bytes);
void BulkUnmap(void *p, std::size_t bytes);

template <class T> struct BulkAllocator {
  using value_type = T;
  // Two huge pages: a list mapped whole huge pages holds at most a third it does
  // not use.
  static constexpr std::size_t kBulkBytes = std::size_t(4) << 20;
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

template <class T> using BulkVector = std::vector<T, BulkAllocator<T>>;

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

// Entries of a tag next to each other in its order, valid during a walk's call.
struct TagRun {
  const std::uint32_t *recNos;  // the records
  const std::string_view *keys; // their keys; null when not asked for
  std::size_t size;             // entries in the run
};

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

// A tag's entries in the index file that do not read back as written (their
// checksum or layout is off, or the file can no longer be read): the tags are
// built again from the rows.
class EIndexDamaged : public EXBaseError {
public:
  using EXBaseError::EXBaseError;
};

// Where a tag's entries lie in the index file (not parsed yet), and the change
// records that apply to them. Each read of the entries checks them against the
// tag's checksum, so a tag is read once before it is used, and never before.
struct CdxTagImage {
  std::shared_ptr<const CdxFile> file; // the file they lie in
  std::uint64_t offset = 0;            // where the tag's entries start
  std::uint64_t bytes = 0;             // their length in bytes
  std::uint32_t count = 0;             // number of entries
  std::uint32_t maxRecNo = 0;          // records the snapshot's table held
  std::uint64_t sum = 0;               // checksum of the entries' bytes
  // The sum is the tag's own; a file of the previous layout was checked whole
  // when it was read instead.
  bool summed = true;
  bool checked = false;           // read once and found as written
  std::vector<CdxChange> changes; // change records for this tag, in file order
};

// One index tag: its definition, compiled expressions and the entries of the records
// that pass its FOR condition, in tag order (ties by record number). Entries read
// from a file are parsed when first used, so opening a table costs only the tags
// it shows. Reading entries from the file raises EIndexDamaged when they are not
// as written.
class Tag {
public:
  Tag(TagDef def, const std::vector<FieldDef> &fields);

  const TagDef &Def() const { return def_; }
  const Expression &KeyExpression() const { return key_; }
  const Expression &Condition() const { return cond_; }
  const IndexEntries &Entries() const {
    Materialize();
    return entries_;
  }
  void SetEntries(IndexEntries entries) {
    pending_.reset();
    entries_ = std::move(entries);
  }
  // Lets go of the parsed entries (their memory too): they are read from the file
  // again when wanted.
  void SetPending(std::unique_ptr<CdxTagImage> pending) {
    entries_ = IndexEntries();
    pending_ = std::move(pending);
  }
  // The entries as they lie in a file, when they are not parsed yet and nothing
  // changed them since; else null.
  const CdxTagImage *UnchangedImage() const {
    return pending_ && pending_->changes.empty() ? pending_.get() : nullptr;
  }

  // The record numbers, or the entries, in tag order. A tag not parsed yet is read
  // through a buffer and stays unparsed: listing the rows in an order or writing the
  // tag to a new file does not hold its keys. The entries of a damaged tag may have
  // been visited before EIndexDamaged is raised at its end: the caller drops them.
  template <class Visit> void ForEachRecNo(const Visit &visit) const {
    WalkRuns(false, [&visit](const TagRun &run) {
      for (std::size_t i = 0; i < run.size; ++i)
        visit(run.recNos[i]);
    });
  }
  // visit(key, recNo); the key is valid during the call only.
  template <class Visit> void ForEachKey(const Visit &visit) const {
    WalkRuns(true, [&visit](const TagRun &run) {
      for (std::size_t i = 0; i < run.size; ++i)
        visit(run.keys[i], run.recNos[i]);
    });
  }
  // The same a run of entries at a time: one call per run, not per entry.
  void WalkRuns(bool keys, const std::function<void(const TagRun &)> &emit) const;
  bool Parsed() const { return !pending_; }
  // Reads the entries still in the file once, when not read yet, to check them.
  void Check() const;
  // Builds the entries from records 1 to count, read front to back; progress goes
  // to the gauge, ending at 100.
  void Build(const RecordStore &records, std::uint32_t count,
             const std::function<void(int)> &gauge);
  void Remove(std::uint32_t recNo, const char *oldRecord);
  // False when the FOR condition leaves the record out; key gets the entry's key.
  bool Insert(std::uint32_t recNo, const char *record, std::string *key = nullptr);
  // Where the record stands in the entries, or -1 when the FOR condition leaves it out.
  long Find(std::uint32_t recNo, const char *record) const;

private:
  bool Before(const IndexEntry &a, const IndexEntry &b) const;
  bool Before(std::string_view aKey, std::uint32_t aRec, std::string_view bKey,
              std::uint32_t bRec) const;
  void Materialize() const;

  TagDef def_;                                   // name, key, condition, order
  Expression key_;                               // the key expression, compiled
  Expression cond_;                              // the FOR condition, compiled
  mutable IndexEntries entries_;                 // the entries, once parsed or built
  mutable std::unique_ptr<CdxTagImage> pending_; // entries still in the file, not parsed
};

// The compound index file: magic, version, stamp of the table it was made from, tag
// directory (each tag's definition, where its entries lie, their number and
// checksum; where the snapshot ends; the directory's own checksum), then each tag's
// sorted (key, record number) pairs: the snapshot. An open reads the directory
// alone, and each tag when it is used. Change records follow the snapshot, each written in place at
// the end of the file by one append or edit (a few pages, not the whole file): the table's new
// stamp and, per tag, where the changed record now stands (its key, or absent). A record that is
// cut short or damaged ends the file for the reader, so a killed writer leaves an index whose stamp
// no longer matches the table: stale, and rebuilt.
enum CdxStatus {
  csMissing,    // no file
  csUnreadable, // directory damaged: the file is worth nothing
  csStale,      // directory fine, entries missing, of the first layout or made
                // from other data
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
  bool oldLayout = false;          // of the previous layout: to be written anew
};

CdxContent ReadCdx(const std::string &path, const DbfState &expected);

// The checksum of a tag's entries, taken as their bytes go by in pieces of any
// size: four lanes of 8-byte words, each word multiplied in and rotated, so every
// bit counts and a tag of tens of megabytes is summed in a few milliseconds.
class TagSum {
public:
  void Add(const char *data, std::size_t size);
  std::uint64_t Value() const;

private:
  void Stripe(const char *p);
  void Stripes(const char *p, std::size_t n);

  std::uint64_t lanes_[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0,
                             0x61C8864E7A143579ull}; // the running lanes
  char held_[32] = {};                               // bytes short of a whole stripe
  std::size_t heldBytes_ = 0;                        // how many of them
  std::uint64_t total_ = 0;                          // bytes added
};

// What a new index file holds: its size and where each tag's entries lie in it.
struct CdxWritten {
  std::uint64_t size = 0;
  std::vector<std::unique_ptr<CdxTagImage>> tags; // in directory order
};

// Writes a new index file front to back through a buffer, each tag's checksum kept
// as it goes: room for the directory first, then each tag's entries in directory
// order, so a tag can be let go once it is written. Finish fills in the directory
// and renames the file into place, so readers see the old or the new file; a
// writer dropped unfinished removes what it wrote.
class CdxWriter {
public:
  CdxWriter(const std::string &path, const DbfState &stamp, const std::vector<TagDef> &tags);
  ~CdxWriter();
  CdxWriter(const CdxWriter &) = delete;
  CdxWriter &operator=(const CdxWriter &) = delete;

  // The next tag of the directory: copied from the file it lies in when it is not
  // parsed and unchanged (raising EIndexDamaged when the bytes copied are not as
  // written), else written from its entries.
  void AddTag(const Tag &tag);
  void AddEntries(const IndexEntries &entries);
  CdxWritten Finish();

private:
  void Put(const void *data, std::size_t size);
  void PutEntry(std::string_view key, std::uint32_t recNo);
  void Flush();
  void BeginTag();
  void EndTag();

  std::string path_;                               // the index file
  std::string temp_;                               // the file being written
  int fd_ = -1;                                    // open on temp_
  std::vector<char> buffer_;                       // bytes not written yet
  std::uint64_t written_ = 0;                      // bytes written before buffer_
  std::string directory_;                          // the directory, places still blank
  std::vector<std::size_t> places_;                // where each tag's place goes in it
  std::size_t expected_ = 0;                       // tags in the directory
  std::uint32_t maxRecNo_ = 0;                     // records of the table written for
  std::vector<std::unique_ptr<CdxTagImage>> tags_; // where each tag written lies
  bool inTag_ = false;                             // the bytes put belong to a tag
  TagSum sum_;                                     // of the tag being written
};

// The whole file from tags as they stand (see CdxWriter).
CdxWritten WriteCdx(const std::string &path, const DbfState &stamp, const std::vector<Tag> &tags);
// Writes change record number sequence (1 for the first after the snapshot) at end,
// the end the caller last read or wrote, and returns the new end. Raises when the
// file cannot be written; the caller then writes the whole file.
std::uint64_t AppendCdx(const std::string &path, std::uint64_t end, std::uint32_t sequence,
                        const DbfState &stamp, const std::vector<CdxChange> &changes);

} // namespace xbase
