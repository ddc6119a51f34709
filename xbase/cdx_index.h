#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/dbf_file.h"
#include "xbase/expression.h"

namespace xbase {

struct TagDef {
  std::string name; // at most 10 characters, upper case
  std::string keyExpr;
  std::string forExpr;
  bool descending = false;
};

struct IndexEntry {
  std::string key;
  std::uint32_t recNo = 0;
};

// One index tag: its definition, compiled expressions and the entries of the records
// that pass its FOR condition, in tag order (ties by record number).
class Tag {
public:
  Tag(TagDef def, const std::vector<FieldDef> &fields);

  const TagDef &Def() const { return def_; }
  const std::vector<IndexEntry> &Entries() const { return entries_; }
  void SetEntries(std::vector<IndexEntry> entries) { entries_ = std::move(entries); }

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

  TagDef def_;
  Expression key_;
  Expression cond_;
  std::vector<IndexEntry> entries_;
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
  csCurrent,
};

struct CdxContent {
  CdxStatus status = csMissing;
  std::vector<TagDef> tags;
  std::vector<std::vector<IndexEntry>> entries; // filled when csCurrent
  // When csCurrent: the snapshot's size, where the next change record goes, and
  // the number of change records read.
  std::uint64_t snapshotBytes = 0;
  std::uint64_t end = 0;
  std::uint32_t changes = 0;
};

// Where one record now stands in one tag.
struct CdxChange {
  std::uint32_t tag = 0;
  std::uint32_t recNo = 0;
  bool present = false;
  std::string key;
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
