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
  void Insert(std::uint32_t recNo, const char *record);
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
// directory, then each tag's sorted (key, record number) pairs, and a checksum.
enum CdxStatus {
  csMissing,    // no file
  csUnreadable, // directory damaged: the file is worth nothing
  csStale,      // directory fine, entries missing, damaged or made from other data
  csCurrent,
};

struct CdxContent {
  CdxStatus status = csMissing;
  std::vector<TagDef> tags;
  std::vector<std::vector<IndexEntry>> entries; // filled when csCurrent
};

CdxContent ReadCdx(const std::string &path, const DbfState &expected);
// Written to a temporary file and renamed, so readers see the old or the new file.
void WriteCdx(const std::string &path, const DbfState &stamp, const std::vector<Tag> &tags);

} // namespace xbase
