// The dBASE table file (.DBF): header, field descriptors and fixed-width
// records, read and written in the FoxPro layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/values.h"

namespace xbase {

enum FieldType : char { ftChar = 'C', ftDate = 'D', ftNumeric = 'N', ftLogical = 'L' };

struct FieldDef {
  std::string name;        // at most 10 upper-case characters
  FieldType type = ftChar; // C, D, N or L
  int width = 0;           // bytes in the record
  int decimals = 0;        // digits after the point (numeric fields)
  int offset = 0;          // in the record, after the deletion flag byte
};

// What the 32-byte header says, and the file's identity at the time it was read.
struct DbfState {
  std::uint32_t recCount = 0;      // records the header counts
  std::uint32_t changeCounter = 0; // bumped by every change, so others see it
  std::int64_t size = 0;           // file size in bytes
  std::int64_t mtimeNs = 0;        // last modification, nanoseconds
  friend bool operator==(const DbfState &, const DbfState &) = default;
};

// Checks a field definition and fills in its offset; raises on a bad one.
void ValidateFields(std::vector<FieldDef> &fields);

// Writes a new table to a temporary file and moves it into place without replacing
// an existing one. False when another program created the file first.
bool CreateDbf(const std::string &path, std::vector<FieldDef> fields);

// An open DBF file: descriptor, layout, header access and record I/O. Locking and
// caching belong to the table.
class DbfFile {
public:
  DbfFile() = default;
  ~DbfFile();
  DbfFile(const DbfFile &) = delete;
  DbfFile &operator=(const DbfFile &) = delete;

  // Opens and takes the open lock; raises with "in use" when the lock conflicts, and
  // on a file that is not a version 0x03 table or whose header disagrees with itself.
  // A header that counts more records than the file holds whole (a cut last record)
  // or fewer (a record written but not counted) is mended to the whole ones, and
  // Mended() says what was found.
  void Open(const std::string &path, bool exclusive);
  // What the last Open found and mended; empty when the table was sound.
  const std::string &Mended() const { return mended_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string &Path() const { return path_; }
  const std::vector<FieldDef> &Fields() const { return fields_; }
  int RecordLength() const { return recLen_; }
  int HeaderLength() const { return headerLen_; }

  // Reads the header counters and the file's size and time again.
  DbfState ReadState() const;
  // Reads records first..first+count-1 (1-based) into out.
  void ReadRecords(std::uint32_t first, std::uint32_t count, std::vector<char> &out) const;
  void WriteRecord(std::uint32_t recNo, const char *data);
  // Writes the end-of-file mark after record count and stores the count and counter.
  void WriteCounts(std::uint32_t recCount, std::uint32_t changeCounter);
  void SyncData();
  // With the write lock held and state just read: counts the whole records written
  // after the header's count and mends the header to them (Mended() says so), so
  // an append never overwrites one. True when it did.
  bool CountUncounted(const DbfState &state);
  // Takes back an append that failed: the file ends after recCount records again.
  void CutBack(std::uint32_t recCount, std::uint32_t changeCounter) noexcept;
  // Replaces the open file by one holding the records that produce hands to its
  // sink, one at a time (pack). The new file is written through a buffer, synced and
  // locked before it is renamed over the old one; on any failure the old file stays.
  using RecordSink = std::function<void(const char *record)>;
  void ReplaceWith(const std::function<void(const RecordSink &)> &produce,
                   std::uint32_t changeCounter, bool exclusive);

private:
  // False, with nothing kept, when the header's count differs from the whole records
  // the file holds and mend is false; with mend the count is mended.
  bool ReadLayout(bool mend);
  // Whole records after the first count, up to whole, that start as records do.
  std::uint32_t UncountedRecords(std::uint32_t count, std::uint64_t whole) const;
  void MendCount(std::uint32_t counted, std::uint32_t whole, std::uint32_t changeCounter);

  int fd_ = -1;                  // the open file; -1 while closed
  std::string path_;             // the file's path as opened
  std::vector<FieldDef> fields_; // the field descriptors in file order
  int headerLen_ = 0;            // bytes before the first record
  int recLen_ = 0;               // bytes per record, deletion flag included
  std::string mended_;           // what Open found and mended, for the user
};

// Field codec: text read from a record (pad blanks dropped) and written into one.
std::string FieldText(const FieldDef &field, const char *record);
std::string_view FieldRaw(const FieldDef &field, const char *record);
Date FieldDate(const FieldDef &field, const char *record);
bool FieldBool(const FieldDef &field, const char *record);
double FieldNumber(const FieldDef &field, const char *record);

void StoreText(const FieldDef &field, char *record, std::string_view text);
void StoreDate(const FieldDef &field, char *record, const Date &date);
void StoreBool(const FieldDef &field, char *record, bool value);
void StoreNumber(const FieldDef &field, char *record, long long value);

} // namespace xbase
