// Creating a DBF file, opening it, reading its layout and records, writing
// records and counts, and replacing it whole through a temporary file.
#include "xbase/dbf_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/byte_order.h"
#include "xbase/errors.h"
#include "xbase/file_locks.h"

namespace xbase {
namespace {

// The only version byte BuildHeader writes and the only one ReadLayout accepts; any other first
// byte is refused with the byte shown in hex.
constexpr unsigned char kVersion = 0x03;
// The end mark goes in the byte right after the last counted record, as written by WriteTempTable
// and WriteCounts.
constexpr char kEndOfFile = 0x1A;
// Ends the run of 32-byte field descriptors; ReadLayout stops scanning descriptors at the first
// descriptor slot that starts with it.
constexpr char kHeaderEnd = 0x0D;

// Every failure in this file becomes an EXBaseError whose message starts with the table's path, so
// callers see which file failed.
[[noreturn]] void Fail(const std::string &path, const std::string &what) {
  throw EXBaseError(path + ": " + what);
}
[[noreturn]] void FailErrno(const std::string &path, const std::string &what) {
  Fail(path, what + ": " + std::strerror(errno));
}

// pwrite can write fewer bytes than asked, so the loop moves on by what was written until all of
// it is out; EINTR just retries. The explicit offset leaves the descriptor's file position
// untouched.
void WriteAll(int fd, const char *data, std::size_t size, off_t offset, const std::string &path) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      FailErrno(path, "cannot write");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
}

// pread returning 0 means the file ended before the wanted bytes, which is reported as a file
// shorter than its header says rather than looping forever.
void ReadAll(int fd, char *data, std::size_t size, off_t offset, const std::string &path) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      FailErrno(path, "cannot read");
    }
    if (n == 0)
      Fail(path, "the file is shorter than its header says");
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
}

// Stores today in header bytes 1 to 3: the year as its distance from 1900, then month and day;
// byte 0 (the version) is not touched.
void PutDate(char *header) {
  Date today = Today();
  header[1] = static_cast<char>(today.year - 1900);
  header[2] = static_cast<char>(today.month);
  header[3] = static_cast<char>(today.day);
}

// Lays out the header as 32 fixed bytes, 32 per field and one end byte, so two fields give 32 + 64
// + 1 = 97 bytes. The record length is 1 for the deletion flag plus every width. Names are at most
// 10 bytes after ValidateFields, so byte 10 of each zero-filled descriptor stays 0 and ends the
// name.
std::vector<char> BuildHeader(const std::vector<FieldDef> &fields, std::uint32_t count,
                              std::uint32_t counter) {
  std::size_t headerLen = 32 + 32 * fields.size() + 1;
  std::vector<char> h(headerLen, 0);
  h[0] = static_cast<char>(kVersion);
  PutDate(h.data());
  platform::PutLE32(&h[4], count);
  platform::PutLE16(&h[8], static_cast<std::uint16_t>(headerLen));
  int recLen = 1;
  for (const auto &f : fields)
    recLen += f.width;
  platform::PutLE16(&h[10], static_cast<std::uint16_t>(recLen));
  platform::PutLE32(&h[16], counter);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char *d = &h[32 + 32 * i];
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = static_cast<char>(fields[i].type);
    platform::PutLE32(d + 12, static_cast<std::uint32_t>(fields[i].offset));
    d[16] = static_cast<char>(fields[i].width);
    d[17] = static_cast<char>(fields[i].decimals);
  }
  h[headerLen - 1] = kHeaderEnd;
  return h;
}

// The temporary goes next to the target so a later rename stays within one file system:
// "data/T.DBF" gives "data/.T.DBF.XXXXXX", and mkostemp replaces the X's with a unique suffix.
std::string TempPathFor(const std::string &path, int &fd) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    FailErrno(path, "cannot create a temporary file");
  // Held until the file is closed: the temporary is in use, not left by a kill.
  TryLockOpen(fd, false);
  return temp;
}

// Writes a fresh temporary table: the header for fields, the records produce hands
// over (through a buffer), the end mark and the record count; returns its name.
std::string WriteTempTable(const std::string &path, const std::vector<FieldDef> &fields,
                           std::uint32_t changeCounter,
                           const std::function<void(const DbfFile::RecordSink &)> &produce,
                           int &fd) {
  // Fields must be validated first: the record length comes from the last field's offset, which
  // ValidateFields fills in.
  std::string temp = TempPathFor(path, fd);
  try {
    // The header first carries a count of 0; the real count is only known after produce finishes
    // and is put in at the end.
    std::vector<char> header = BuildHeader(fields, 0, changeCounter);
    const std::size_t recLen = static_cast<std::size_t>(fields.back().offset + fields.back().width);
    off_t at = static_cast<off_t>(header.size());
    std::uint32_t count = 0;
    if (produce) {
      // Records are gathered in memory and written about 1 MiB at a time. The reserve of one extra
      // record means an append that crosses the limit does not reallocate.
      constexpr std::size_t kBufferBytes = 1024 * 1024;
      std::vector<char> buffer;
      buffer.reserve(kBufferBytes + recLen);
      auto flush = [&] {
        WriteAll(fd, buffer.data(), buffer.size(), at, path);
        at += static_cast<off_t>(buffer.size());
        buffer.clear();
      };
      produce([&](const char *record) {
        buffer.insert(buffer.end(), record, record + recLen);
        ++count;
        if (buffer.size() >= kBufferBytes)
          flush();
      });
      // Writes what is left after produce returns; an empty buffer writes nothing.
      flush();
    }
    char eof = kEndOfFile;
    WriteAll(fd, &eof, 1, at, path);
    platform::PutLE32(&header[4], count);
    // The header goes last with the final count, and fsync follows, so the temporary is complete
    // on disk before any caller renames it into place.
    WriteAll(fd, header.data(), header.size(), 0, path);
    if (fsync(fd) != 0)
      FailErrno(path, "cannot write");
  } catch (...) {
    close(fd);
    fd = -1;
    unlink(temp.c_str());
    throw;
  }
  return temp;
}

} // namespace

// Checks each field and assigns offsets from 1, because byte 0 of a record is the deletion flag.
// Names are 1 to 10 characters: an upper-case letter first, then upper-case letters, digits or
// underscores.
void ValidateFields(std::vector<FieldDef> &fields) {
  if (fields.empty())
    throw EXBaseError("A table needs at least one field");
  int offset = 1;
  std::unordered_set<std::string> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FieldDef &f = fields[i];
    bool nameOk = !f.name.empty() && f.name.size() <= 10 && f.name[0] >= 'A' && f.name[0] <= 'Z';
    for (char c : f.name)
      nameOk = nameOk && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!nameOk)
      throw EXBaseError("Bad field name \"" + f.name + "\"");
    // The set catches a name repeated anywhere in the list, not only next to each other.
    if (!names.insert(f.name).second)
      throw EXBaseError("Duplicate field name \"" + f.name + "\"");
    bool sizeOk = false;
    switch (f.type) {
    case ftChar:
      sizeOk = f.width >= 1 && f.width <= 254 && f.decimals == 0;
      break;
    case ftDate:
      sizeOk = f.width == 8 && f.decimals == 0;
      break;
    case ftNumeric:
      // A numeric field must keep room for the point and one digit before it. Width 5 allows up to
      // 3 decimals, as in "9.999", and rejects 4.
      sizeOk = f.width >= 1 && f.width <= 20 && f.decimals >= 0 &&
               (f.decimals == 0 || f.decimals < f.width - 1);
      break;
    case ftLogical:
      sizeOk = f.width == 1 && f.decimals == 0;
      break;
    default:
      throw EXBaseError("Field \"" + f.name + "\" has an unsupported type");
    }
    if (!sizeOk)
      throw EXBaseError("Field \"" + f.name + "\" has a bad width or decimals");
    f.offset = offset;
    offset += f.width;
  }
  // At this point offset equals the record length, which the header stores in 16 bits.
  if (offset > 65535)
    throw EXBaseError("The record is too long");
}

// Fields are taken by value because ValidateFields writes the offsets into them.
bool CreateDbf(const std::string &path, std::vector<FieldDef> fields) {
  ValidateFields(fields);
  int fd = -1;
  std::string temp = WriteTempTable(path, fields, 0, nullptr, fd);
  close(fd);
  // RENAME_NOREPLACE makes the move fail with EEXIST instead of replacing a table another program
  // created first.
  int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  // Only EINVAL falls back to the hard link. The temporary is removed after the link whether or
  // not it worked, and errno is kept for the check below.
  if (rc != 0 && errno == EINVAL) {
    // File systems without RENAME_NOREPLACE: a hard link fails the same way on a clash.
    rc = link(temp.c_str(), path.c_str());
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
  }
  if (rc != 0) {
    int saved = errno;
    unlink(temp.c_str());
    // Only EEXIST counts as losing the race and returns false; every other error raises.
    if (saved == EEXIST)
      return false;
    errno = saved;
    FailErrno(path, "cannot create the table");
  }
  return true;
}

DbfFile::~DbfFile() { Close(); }

// Close runs first, so a second Open on the same object drops the earlier file. A lock conflict
// raises "in use" after closing the new descriptor.
void DbfFile::Open(const std::string &path, bool exclusive) {
  Close();
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    FailErrno(path, "cannot open the table");
  if (!TryLockOpen(fd, exclusive)) {
    close(fd);
    Fail(path, "the table is in use");
  }
  fd_ = fd;
  path_ = path;
  // Cleared so Mended() only reports what this Open found.
  mended_.clear();
  try {
    bool whole;
    {
      // The first pass only reads. A count that disagrees with the file is left alone there, and
      // the layout is read again under a guard taken with true, because the file may have changed
      // between the two guards.
      WriteLockGuard guard(fd_, false);
      whole = ReadLayout(false);
    }
    // Writers add a record and count it under the write lock, so there a count past
    // the file's end (a cut copy, a full disk) or short of its whole records (a crash
    // between the two writes) is damage, never a write under way.
    if (!whole) {
      WriteLockGuard guard(fd_, true);
      ReadLayout(true);
    }
  } catch (...) {
    Close();
    throw;
  }
}

// Only the descriptor and fields are dropped; path_ and mended_ stay readable. Calling it twice
// does nothing more.
void DbfFile::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  fields_.clear();
}

// The smallest valid header is 65 bytes: 32 fixed bytes, one 32-byte descriptor and the end mark.
// Descriptors are read until the end-mark byte, which must fall inside the header length.
bool DbfFile::ReadLayout(bool mend) {
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    FailErrno(path_, "cannot read");
  if (st.st_size < 32)
    Fail(path_, "not a dBASE table (file too short)");
  char head[32];
  ReadAll(fd_, head, 32, 0, path_);
  if (static_cast<unsigned char>(head[0]) != kVersion) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(head[0]));
    Fail(path_, std::string("not a supported dBASE table (version ") + buf + ")");
  }
  std::uint32_t count = platform::GetLE32(&head[4]);
  int headerLen = static_cast<int>(platform::GetLE16(&head[8]));
  int recLen = static_cast<int>(platform::GetLE16(&head[10]));
  if (headerLen < 65 || headerLen > st.st_size)
    Fail(path_, "the header length is wrong");
  std::vector<char> h(static_cast<std::size_t>(headerLen));
  ReadAll(fd_, h.data(), h.size(), 0, path_);
  std::vector<FieldDef> fields;
  std::vector<std::uint32_t> storedOffsets;
  std::size_t pos = 32;
  while (pos < h.size() && h[pos] != kHeaderEnd) {
    if (pos + 32 > h.size())
      Fail(path_, "the field descriptors run past the header");
    const char *d = &h[pos];
    FieldDef f;
    // A name fills at most 11 bytes; strnlen stops at the first zero byte, or takes all 11 when
    // there is none.
    f.name.assign(d, strnlen(d, 11));
    f.type = static_cast<FieldType>(d[11]);
    f.width = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    storedOffsets.push_back(platform::GetLE32(d + 12));
    fields.push_back(f);
    pos += 32;
  }
  // Once for all descriptors: a header can hold thousands of them.
  try {
    if (!fields.empty())
      ValidateFields(fields);
  } catch (const EXBaseError &e) {
    Fail(path_, e.Message());
  }
  // A stored offset of 0 is accepted; any other value must equal the offset computed from the
  // widths.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (storedOffsets[i] != 0 && storedOffsets[i] != static_cast<std::uint32_t>(fields[i].offset))
      Fail(path_, "field \"" + fields[i].name + "\" has a wrong offset");
  if (pos >= h.size())
    Fail(path_, "the header has no end mark");
  if (fields.empty())
    Fail(path_, "the table has no fields");
  // With fields_ and the lengths stored first, UncountedRecords can use them.
  if (fields.back().offset + fields.back().width != recLen)
    Fail(path_, "the record length disagrees with the fields");
  // The whole records the file holds past the header. For example, header 97, record 11 and size
  // 131 give room 34 and 3 whole records; the end-mark byte is left over.
  const std::uint64_t room = static_cast<std::uint64_t>(st.st_size) - headerLen;
  const std::uint64_t whole = room / static_cast<std::uint64_t>(recLen);
  fields_ = std::move(fields);
  headerLen_ = headerLen;
  recLen_ = recLen;
  // A count above the whole records is clamped down to them. Otherwise records that look real past
  // the count are added, so a count of 5 with 3 whole records gives 3, and a mismatch either way
  // calls for mending.
  const std::uint32_t records =
      count > whole ? static_cast<std::uint32_t>(whole) : count + UncountedRecords(count, whole);
  if (records == count)
    return true;
  if (!mend) {
    // Without mend nothing of the layout is kept, so the caller must read again.
    fields_.clear();
    return false;
  }
  MendCount(count, records, platform::GetLE32(&head[16]));
  return true;
}

// Whole records after the counted ones: each starts with a deletion flag, where
// the end mark, the zeros of a block never written or a foreign byte end them.
std::uint32_t DbfFile::UncountedRecords(std::uint32_t count, std::uint64_t whole) const {
  // Counts are 32-bit, so no more than UINT32_MAX records are looked at. Reads go in blocks of
  // about 1 MiB, with at least one record per block.
  const std::uint64_t limit = std::min<std::uint64_t>(whole, UINT32_MAX);
  if (limit <= count)
    return 0;
  constexpr std::uint64_t kBlockBytes = 1 << 20;
  const std::uint64_t perBlock = std::max<std::uint64_t>(1, kBlockBytes / recLen_);
  std::vector<char> block;
  std::uint64_t found = 0;
  for (std::uint64_t at = count; at < limit;) {
    const std::uint64_t n = std::min(perBlock, limit - at);
    block.resize(static_cast<std::size_t>(n) * recLen_);
    ReadAll(fd_, block.data(), block.size(), headerLen_ + static_cast<off_t>(at) * recLen_, path_);
    // found grows with i, so at the first record whose flag is neither ' ' nor '*' it equals the
    // number of good records before it. For count 3 and whole 5, with record 4 flagged ' ' and
    // record 5 starting with 0, it returns 1.
    for (std::uint64_t i = 0; i < n; ++i, ++found) {
      const char flag = block[static_cast<std::size_t>(i) * recLen_];
      if (flag != ' ' && flag != '*')
        return static_cast<std::uint32_t>(found);
    }
    at += n;
  }
  return static_cast<std::uint32_t>(found);
}

// Counts the whole records, as dBASE tools do: the end mark goes after the last
// of them, the bytes of a cut record after it go, and others see the change. Bytes
// a record long or more after them are no record but are left where they are.
void DbfFile::MendCount(std::uint32_t counted, std::uint32_t whole, std::uint32_t changeCounter) {
  // end is the byte right after the last whole record. A leftover shorter than a record is a cut
  // record or just the end mark: WriteCounts first puts the end mark at end, then the truncate to
  // end + 1 drops the rest.
  const off_t end = headerLen_ + static_cast<off_t>(whole) * recLen_;
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    FailErrno(path_, "cannot read");
  const off_t rest = st.st_size - end;
  const off_t cut = rest < recLen_ ? rest : 0;
  // The change counter goes up by one, so anything comparing DbfState sees the file changed.
  WriteCounts(whole, changeCounter + 1);
  if (rest < recLen_ && ftruncate(fd_, end + 1) != 0)
    FailErrno(path_, "cannot mend the table");
  SyncData();
  mended_ = "its header counted " + std::to_string(counted) + " records, the file holds " +
            std::to_string(whole) + " whole ones";
  // Above 1 because one leftover byte can be the end mark alone, which is no cut record.
  if (cut > 1)
    mended_ += " and " + std::to_string(cut) + " bytes of a cut one";
  mended_ += "; the header now counts the " + std::to_string(whole);
}

bool DbfFile::CountUncounted(const DbfState &state) {
  // Uses the size held in state, not a fresh stat, so the mend matches the state the caller
  // checked.
  const std::uint64_t whole =
      (static_cast<std::uint64_t>(state.size) - headerLen_) / static_cast<std::uint64_t>(recLen_);
  if (whole <= state.recCount)
    return false;
  const std::uint32_t found = UncountedRecords(state.recCount, whole);
  if (found == 0)
    return false;
  MendCount(state.recCount, state.recCount + found, state.changeCounter);
  return true;
}

void DbfFile::CutBack(std::uint32_t recCount, std::uint32_t changeCounter) noexcept {
  // Truncates to exactly recCount records; WriteCounts then puts the end mark back after them. If
  // the truncate fails nothing else is done, since the method may not throw.
  if (ftruncate(fd_, headerLen_ + static_cast<off_t>(recCount) * recLen_) != 0)
    return;
  try {
    WriteCounts(recCount, changeCounter);
  } catch (const EXBaseError &) {
    // Without the end mark the file still holds recCount records; a header left
    // counting more is mended by the next open.
  }
}

// Reads the header from disk each time, so counts written by another process are seen. The time
// folds seconds and nanoseconds into one value for DbfState equality.
DbfState DbfFile::ReadState() const {
  char head[32];
  ReadAll(fd_, head, 32, 0, path_);
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    FailErrno(path_, "cannot read");
  DbfState s;
  s.recCount = platform::GetLE32(&head[4]);
  s.changeCounter = platform::GetLE32(&head[16]);
  s.size = st.st_size;
  s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Requires the header's count of records to fit in the file. With header 97 and record 11, a
  // count of 3 needs at least 130 bytes.
  if (static_cast<std::uint64_t>(headerLen_) + static_cast<std::uint64_t>(s.recCount) * recLen_ >
      static_cast<std::uint64_t>(s.size))
    Fail(path_, "the file is shorter than its header says");
  return s;
}

// Record numbers start at 1: record n begins at headerLen_ + (n - 1) * recLen_, so with header 97
// and length 11, record 2 starts at 108. A count of 0 empties out and reads nothing.
void DbfFile::ReadRecords(std::uint32_t first, std::uint32_t count, std::vector<char> &out) const {
  out.resize(static_cast<std::size_t>(count) * recLen_);
  if (count > 0)
    ReadAll(fd_, out.data(), out.size(), headerLen_ + static_cast<off_t>(first - 1) * recLen_,
            path_);
}

// data must hold a full record, deletion flag included; recNo is 1-based as in ReadRecords.
void DbfFile::WriteRecord(std::uint32_t recNo, const char *data) {
  WriteAll(fd_, data, static_cast<std::size_t>(recLen_),
           headerLen_ + static_cast<off_t>(recNo - 1) * recLen_, path_);
}

// The end mark is written before the header. Bytes 0 to 3 are read back so the version byte
// survives PutDate, then bytes 0 to 7 go out in one write. Bytes 8 to 15, the lengths, are never
// rewritten, and the counter goes separately to 16.
void DbfFile::WriteCounts(std::uint32_t recCount, std::uint32_t changeCounter) {
  char eof = kEndOfFile;
  WriteAll(fd_, &eof, 1, headerLen_ + static_cast<off_t>(recCount) * recLen_, path_);
  char head[20];
  ReadAll(fd_, head, 4, 0, path_);
  PutDate(head);
  platform::PutLE32(&head[4], recCount);
  WriteAll(fd_, head, 8, 0, path_);
  platform::PutLE32(&head[16], changeCounter);
  WriteAll(fd_, &head[16], 4, 16, path_);
}

void DbfFile::SyncData() {
  if (fdatasync(fd_) != 0)
    FailErrno(path_, "cannot write");
}

// The new file is built from the current fields_ and locked on its own descriptor before the
// rename. On failure it is removed and the old descriptor stays in use.
void DbfFile::ReplaceWith(const std::function<void(const RecordSink &)> &produce,
                          std::uint32_t changeCounter, bool exclusive) {
  int fd = -1;
  std::string temp = WriteTempTable(path_, fields_, changeCounter, produce, fd);
  if (!TryLockOpen(fd, exclusive) || rename(temp.c_str(), path_.c_str()) != 0) {
    int saved = errno;
    close(fd);
    unlink(temp.c_str());
    errno = saved;
    FailErrno(path_, "cannot replace the table");
  }
  // The old descriptor is closed and the new one adopted. The header length is recomputed because
  // the rebuilt header is exactly the built size, which can differ from the old file's.
  close(fd_);
  fd_ = fd;
  headerLen_ = static_cast<int>(32 + 32 * fields_.size() + 1);
}

// A view into the record's bytes, not a copy; it is only valid while record is.
std::string_view FieldRaw(const FieldDef &field, const char *record) {
  return {record + field.offset, static_cast<std::size_t>(field.width)};
}

// Char fields lose only trailing blanks, numeric ones blanks on both sides; dates go through
// DateToText and logical fields become "T" or "F".
std::string FieldText(const FieldDef &field, const char *record) {
  std::string_view raw = FieldRaw(field, record);
  switch (field.type) {
  case ftDate:
    return TrimRight(DateToText(DateFromDtos(raw)));
  case ftLogical:
    return FieldBool(field, record) ? "T" : "F";
  case ftNumeric:
    return TrimBoth(raw);
  default:
    return TrimRight(raw);
  }
}

Date FieldDate(const FieldDef &field, const char *record) {
  return DateFromDtos(FieldRaw(field, record));
}

// Only T, t, Y or y read as true; a blank or any other byte reads false.
bool FieldBool(const FieldDef &field, const char *record) {
  char c = record[field.offset];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// A blank field reads as 0, and so does text that strtod turns into infinity or NaN.
double FieldNumber(const FieldDef &field, const char *record) {
  std::string text = TrimBoth(FieldRaw(field, record));
  if (text.empty())
    return 0;
  char *end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  return std::isfinite(v) ? v : 0;
}

void StoreText(const FieldDef &field, char *record, std::string_view text) {
  switch (field.type) {
  case ftDate: {
    std::string t = TrimBoth(text);
    // Eight characters without a slash are read as a DTOS date (YYYYMMDD), anything else through
    // DateFromCtod. Blank text stores an empty date; other text that gives an empty date is
    // refused.
    Date d = t.size() == 8 && t.find('/') == std::string::npos ? DateFromDtos(t) : DateFromCtod(t);
    if (!t.empty() && d.IsEmpty())
      throw EXBaseError("\"" + t + "\" is not a valid date for field " + field.name);
    StoreDate(field, record, d);
    return;
  }
  case ftLogical: {
    std::string t = Upper(TrimBoth(text));
    // Any text not among these true words, blank included, stores false.
    StoreBool(field, record, t == "T" || t == "Y" || t == "TRUE" || t == "YES" || t == ".T.");
    return;
  }
  case ftNumeric: {
    std::string t = TrimBoth(text);
    if (t.empty()) {
      std::memset(record + field.offset, ' ', static_cast<std::size_t>(field.width));
      return;
    }
    char *end = nullptr;
    errno = 0;
    // Only base-10 integers are accepted: "12.5" stops at the point and is refused as not a
    // number, and out-of-range text gives ERANGE.
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end != 0)
      throw EXBaseError("\"" + t + "\" is not a number for field " + field.name);
    if (errno == ERANGE)
      throw EXBaseError("The value " + t + " is too wide for field " + field.name);
    StoreNumber(field, record, v);
    return;
  }
  default: {
    // Text is cut to the field's width in bytes by Utf8Cut, and the rest of the field is padded
    // with blanks.
    std::string_view cut = Utf8Cut(text, static_cast<std::size_t>(field.width));
    std::memset(record + field.offset, ' ', static_cast<std::size_t>(field.width));
    std::memcpy(record + field.offset, cut.data(), cut.size());
  }
  }
}

void StoreDate(const FieldDef &field, char *record, const Date &date) {
  if (field.type != ftDate)
    throw EXBaseError("Field " + field.name + " is not a date field");
  std::string s = DateToDtos(date);
  std::memcpy(record + field.offset, s.data(), 8);
}

void StoreBool(const FieldDef &field, char *record, bool value) {
  if (field.type != ftLogical)
    throw EXBaseError("Field " + field.name + " is not a logical field");
  record[field.offset] = value ? 'T' : 'F';
}

void StoreNumber(const FieldDef &field, char *record, long long value) {
  if (field.type != ftNumeric)
    throw EXBaseError("Field " + field.name + " is not a numeric field");
  char buf[64];
  // Right-aligned to the width: width 6, decimals 2 and value 12 give " 12.00". A result longer
  // than the width raises, so width 3 and value 1234 give 4 characters and are refused rather than
  // cut.
  int n = field.decimals > 0 ? std::snprintf(buf, sizeof buf, "%*.*f", field.width, field.decimals,
                                             static_cast<double>(value))
                             : std::snprintf(buf, sizeof buf, "%*lld", field.width, value);
  if (n > field.width)
    throw EXBaseError("The value " + std::to_string(value) + " is too wide for field " +
                      field.name);
  std::memcpy(record + field.offset, buf, static_cast<std::size_t>(field.width));
}

} // namespace xbase
