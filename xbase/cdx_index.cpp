// Index tags (building, finding, inserting and removing keys), reading and
// writing the .CDX file with its stamp, tag checksums and changes.
#include "xbase/cdx_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/byte_order.h"
#include "xbase/errors.h"
#include "xbase/file_locks.h"

namespace xbase {
namespace {

const char kMagic[8] = {'Q', 'V', 'C', 'D', 'X', 0x1A, 0, 0};
// Version 1 was one block rewritten whole on every change: it is read as stale.
// Version 2 did not say where each tag lies, so an open read the whole file: it is
// read once more that way and written anew.
constexpr std::uint32_t kFormatVersion = 3;
constexpr std::uint32_t kOldFormatVersion = 2;
constexpr std::uint32_t kFirstFormatVersion = 1;
constexpr std::uint32_t kChangeMark = 0x52435651; // "QVCR"
// A tag's place in the directory: offset, length, entries, checksum.
constexpr std::size_t kPlaceBytes = 8 + 8 + 4 + 8;
// The first read of an open; the directory of the previous layout, which does not
// say its length, must end within this.
constexpr std::size_t kHeadBytes = std::size_t(64) << 10;
constexpr std::size_t kOldDirectoryBytes = std::size_t(1) << 20;
// Copies and writes go through buffers of this size; tags are read in smaller
// pieces (more than the longest entry a key length can give), as memory touched for
// the first time costs more than the reads: below the allocator's own mapping size,
// each walk reuses the memory the one before it let go.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
constexpr std::size_t kTagChunkBytes = std::size_t(96) << 10;

std::uint32_t Fnv1a(const char *data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 16777619u;
  }
  return h;
}

class Writer {
public:
  void Bytes(const void *p, std::size_t n) { out.append(static_cast<const char *>(p), n); }
  void U8(unsigned v) { out += static_cast<char>(v & 0xFF); }
  void U16(unsigned v) {
    char b[2];
    platform::PutLE16(b, static_cast<std::uint16_t>(v));
    out.append(b, sizeof b);
  }
  void U32(std::uint32_t v) {
    char b[4];
    platform::PutLE32(b, v);
    out.append(b, sizeof b);
  }
  void I64(std::int64_t v) {
    char b[8];
    platform::PutLE64(b, static_cast<std::uint64_t>(v));
    out.append(b, sizeof b);
  }
  void Str16(const std::string &s) {
    U16(static_cast<unsigned>(s.size()));
    out += s;
  }
  std::string out;
};

class Reader {
public:
  Reader(const char *d, std::size_t n) : data(d), size(n) {}
  bool Has(std::size_t n) const { return pos <= size && n <= size - pos; }
  bool Bytes(void *p, std::size_t n) {
    if (!Has(n))
      return false;
    std::memcpy(p, data + pos, n);
    pos += n;
    return true;
  }
  bool Skip(std::size_t n) {
    if (!Has(n))
      return false;
    pos += n;
    return true;
  }
  bool U8(unsigned &v) {
    if (!Has(1))
      return false;
    v = static_cast<unsigned char>(data[pos++]);
    return true;
  }
  bool U16(unsigned &v) {
    if (!Has(2))
      return false;
    v = platform::GetLE16(data + pos);
    pos += 2;
    return true;
  }
  bool U32(std::uint32_t &v) {
    if (!Has(4))
      return false;
    v = platform::GetLE32(data + pos);
    pos += 4;
    return true;
  }
  bool I64(std::int64_t &v) {
    if (!Has(8))
      return false;
    v = static_cast<std::int64_t>(platform::GetLE64(data + pos));
    pos += 8;
    return true;
  }
  bool Str(std::string &s, std::size_t len) {
    if (!Has(len))
      return false;
    s.assign(data + pos, len);
    pos += len;
    return true;
  }
  const char *data;
  std::size_t size;
  std::size_t pos = 0;
};

} // namespace

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

void *BulkMap(std::size_t bytes) {
  const std::size_t size = MappedSize(bytes);
  void *raw =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    throw std::bad_alloc();
  // Keep the huge-page aligned part only.
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start)
    munmap(raw, aligned - start);
  if (std::uintptr_t tail = start + size + kHugePage - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void *>(aligned + size), tail);
  void *p = reinterpret_cast<void *>(aligned);
  // Where the kernel offers no huge pages the list is made present page by page.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void BulkUnmap(void *p, std::size_t bytes) { munmap(p, MappedSize(bytes)); }

Tag::Tag(TagDef def, const std::vector<FieldDef> &fields) : def_(std::move(def)) {
  key_ = Expression::Compile(def_.keyExpr, fields);
  if (key_.IsEmpty())
    throw EXBaseError("Tag " + def_.name + " has no key expression");
  cond_ = Expression::Compile(def_.forExpr, fields);
  if (cond_.Type() != vtLogical)
    throw EXBaseError("The condition of tag " + def_.name + " is not a logical expression");
}

bool Tag::Before(const IndexEntry &a, const IndexEntry &b) const {
  return Before(a.key, a.recNo, b.key, b.recNo);
}

bool Tag::Before(std::string_view aKey, std::uint32_t aRec, std::string_view bKey,
                 std::uint32_t bRec) const {
  int c = ComparePadded(aKey, bKey);
  if (c != 0)
    return def_.descending ? c > 0 : c < 0;
  return aRec < bRec;
}

void Tag::Build(const RecordStore &records, std::uint32_t count,
                const std::function<void(int)> &gauge) {
  IndexEntries entries;
  entries.reserve(count);
  int lastPct = -1;
  records.Scan(1, count, [&](std::uint32_t first, const char *chunk, std::uint32_t n) {
    const std::size_t recLen = records.RecordLength();
    for (std::uint32_t i = 0; i < n; ++i) {
      const char *rec = chunk + i * recLen;
      const std::uint32_t recNo = first + i;
      if (cond_.IsTrue(rec))
        entries.push_back({key_.Key(rec), recNo});
      if (gauge) {
        int pct = static_cast<int>((static_cast<std::uint64_t>(recNo - 1) * 90) / count);
        if (pct != lastPct) {
          gauge(pct);
          lastPct = pct;
        }
      }
    }
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [this](const IndexEntry &a, const IndexEntry &b) { return Before(a, b); });
  pending_.reset();
  entries_ = std::move(entries);
  if (gauge)
    gauge(100);
}

long Tag::Find(std::uint32_t recNo, const char *record) const {
  if (!cond_.IsTrue(record))
    return -1;
  Materialize();
  IndexEntry probe{key_.Key(record), recNo};
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), probe,
                       [this](const IndexEntry &a, const IndexEntry &b) { return Before(a, b); });
  if (it != entries_.end() && it->recNo == recNo)
    return it - entries_.begin();
  // The stored key may come from other data; fall back to a scan.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].recNo == recNo)
      return static_cast<long>(i);
  return -1;
}

void Tag::Remove(std::uint32_t recNo, const char *oldRecord) {
  if (pending_) {
    // Not parsed yet: noted, and applied with the file's own changes.
    pending_->changes.push_back({0, recNo, false, {}});
    return;
  }
  IndexEntry probe{key_.Key(oldRecord), recNo};
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), probe,
                       [this](const IndexEntry &a, const IndexEntry &b) { return Before(a, b); });
  if (it != entries_.end() && it->recNo == recNo) {
    entries_.erase(it);
    return;
  }
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [recNo](const IndexEntry &e) { return e.recNo == recNo; });
  if (found != entries_.end())
    entries_.erase(found);
}

bool Tag::Insert(std::uint32_t recNo, const char *record, std::string *key) {
  if (!cond_.IsTrue(record))
    return false;
  IndexEntry e{key_.Key(record), recNo};
  if (key)
    *key = e.key;
  if (pending_) {
    pending_->changes.push_back({0, recNo, true, e.key});
    return true;
  }
  auto it =
      std::upper_bound(entries_.begin(), entries_.end(), e,
                       [this](const IndexEntry &a, const IndexEntry &b) { return Before(a, b); });
  entries_.insert(it, std::move(e));
  return true;
}

namespace {

bool ReadStamp(Reader &r, DbfState &s) {
  return r.U32(s.recCount) && r.U32(s.changeCounter) && r.I64(s.size) && r.I64(s.mtimeNs);
}

void WriteStamp(Writer &w, const DbfState &s) {
  w.U32(s.recCount);
  w.U32(s.changeCounter);
  w.I64(s.size);
  w.I64(s.mtimeNs);
}

// One change record at r.pos: mark, sequence, payload length, payload (stamp,
// changes), checksum of all before it. False when it is not whole and sound.
bool ReadChange(Reader &r, std::uint32_t sequence, std::uint32_t tagCount, DbfState &stamp,
                std::vector<CdxChange> &out) {
  std::size_t start = r.pos;
  std::uint32_t mark = 0, seq = 0, length = 0, sum = 0;
  if (!r.U32(mark) || mark != kChangeMark || !r.U32(seq) || seq != sequence || !r.U32(length) ||
      !r.Has(std::size_t(length) + 4))
    return false;
  std::size_t payloadEnd = r.pos + length;
  Reader check(r.data, r.size);
  check.pos = payloadEnd;
  if (!check.U32(sum) || sum != Fnv1a(r.data + start, payloadEnd - start))
    return false;
  std::uint32_t count = 0;
  if (!ReadStamp(r, stamp) || !r.U32(count) || count > length)
    return false;
  std::vector<CdxChange> changes(count);
  for (auto &c : changes) {
    unsigned tag, present, keyLen = 0;
    if (!r.U16(tag) || tag >= tagCount || !r.U8(present) || present > 1 || !r.U32(c.recNo) ||
        c.recNo == 0)
      return false;
    c.tag = tag;
    c.present = present == 1;
    if (c.present && (!r.U16(keyLen) || !r.Str(c.key, keyLen)))
      return false;
  }
  if (r.pos != payloadEnd)
    return false;
  r.pos = payloadEnd + 4;
  for (auto &c : changes)
    out.push_back(std::move(c));
  return true;
}

} // namespace

CdxFile::~CdxFile() {
  if (fd >= 0)
    close(fd);
}

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

std::uint64_t Rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
std::uint64_t SumRound(std::uint64_t lane, std::uint64_t word) {
  return Rotl(lane + word * kP2, 31) * kP1;
}

} // namespace

void TagSum::Stripe(const char *p) { Stripes(p, 1); }

// The lanes are kept in locals: written back through this after every word, they
// could alias the bytes summed and would go through memory each time.
void TagSum::Stripes(const char *p, std::size_t n) {
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; n > 0; --n, p += sizeof held_) {
    a = SumRound(a, platform::GetLE64(p));
    b = SumRound(b, platform::GetLE64(p + 8));
    c = SumRound(c, platform::GetLE64(p + 16));
    d = SumRound(d, platform::GetLE64(p + 24));
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
}

void TagSum::Add(const char *data, std::size_t size) {
  total_ += size;
  if (heldBytes_ > 0) {
    const std::size_t take = std::min(size, sizeof held_ - heldBytes_);
    std::memcpy(held_ + heldBytes_, data, take);
    heldBytes_ += take;
    data += take;
    size -= take;
    if (heldBytes_ < sizeof held_)
      return;
    Stripe(held_);
    heldBytes_ = 0;
  }
  const std::size_t whole = size / sizeof held_;
  Stripes(data, whole);
  data += whole * sizeof held_;
  size -= whole * sizeof held_;
  std::memcpy(held_, data, size);
  heldBytes_ = size;
}

std::uint64_t TagSum::Value() const {
  std::uint64_t h =
      Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
  h += total_;
  std::size_t i = 0;
  for (; i + 8 <= heldBytes_; i += 8) {
    h ^= SumRound(0, platform::GetLE64(held_ + i));
    h = Rotl(h, 27) * kP1 + kP4;
  }
  for (; i < heldBytes_; ++i) {
    h ^= static_cast<unsigned char>(held_[i]) * kP5;
    h = Rotl(h, 11) * kP1;
  }
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

namespace {

bool ReadAt(int fd, char *out, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    ssize_t got = pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

EIndexDamaged Damaged(const std::string &tag) {
  return EIndexDamaged("The index of tag " + tag + " is damaged");
}

EIndexDamaged Unreadable(const std::string &tag) {
  return EIndexDamaged("The index of tag " + tag +
                       " can no longer be read: " + std::strerror(errno ? errno : EIO));
}

// Hands a tag's bytes as they lie in the file to piece, a megabyte at a time.
void ReadImage(const CdxTagImage &image, const std::string &tag,
               const std::function<void(const char *, std::size_t)> &piece) {
  std::vector<char> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(image.bytes, kChunkBytes)));
  for (std::uint64_t done = 0; done < image.bytes;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), image.bytes - done));
    if (!ReadAt(image.file->fd, chunk.data(), n, image.offset + done))
      throw Unreadable(tag);
    piece(chunk.data(), n);
    done += n;
  }
}

// Reads one tag's entries front to back a chunk at a time, checking each entry's
// layout as it goes and, at the end, that the bytes are those written. Any fault
// raises EIndexDamaged.
class TagReader {
public:
  TagReader(const CdxTagImage &image, const std::string &tag)
      : image_(image), tag_(tag), left_(image.count),
        size_(static_cast<std::size_t>(std::min<std::uint64_t>(image.bytes, kTagChunkBytes))),
        buf_(std::make_unique_for_overwrite<char[]>(size_)) {}

  // The next entries, at most max of them: their record numbers, and their keys
  // when keys is not null, valid until the next call. 0 after the last. Only the
  // entries whole in the buffer are taken, so the buffer is filled before the first
  // and each entry is checked against the bytes left once.
  std::size_t NextRun(std::uint32_t *recNos, std::string_view *keys, std::size_t max) {
    if (left_ == 0)
      return 0;
    if (!Fill(2) || !Fill(6 + platform::GetLE16(buf_.get() + off_)))
      throw Damaged(tag_);
    const char *p = buf_.get() + off_;
    const char *const end = buf_.get() + len_;
    const std::size_t limit = std::min<std::size_t>(max, left_);
    const std::uint32_t maxRecNo = image_.maxRecNo;
    std::size_t n = 0;
    // Entries of one key length, as a tag's are in practice: each one's place is
    // known without reading the one before it, so the loads need not wait on each
    // other. The first of another length ends this and is read as any other.
    const std::size_t sameLen = platform::GetLE16(p);
    const std::size_t stride = 6 + sameLen;
    const std::size_t fit = std::min(limit, static_cast<std::size_t>(end - p) / stride);
    bool outOfRange = false;
    for (; n < fit; ++n) {
      const char *e = p + n * stride;
      if (platform::GetLE16(e) != sameLen)
        break;
      const std::uint32_t recNo = platform::GetLE32(e + 2 + sameLen);
      // 0 wraps round to the largest number.
      outOfRange |= recNo - 1 >= maxRecNo;
      if (keys)
        keys[n] = std::string_view(e + 2, sameLen);
      recNos[n] = recNo;
    }
    if (outOfRange)
      throw Damaged(tag_);
    p += n * stride;
    while (n < limit && end - p >= 6) {
      const std::size_t keyLen = platform::GetLE16(p);
      if (static_cast<std::size_t>(end - p) < 6 + keyLen)
        break;
      const std::uint32_t recNo = platform::GetLE32(p + 2 + keyLen);
      if (recNo - 1 >= maxRecNo)
        throw Damaged(tag_);
      if (keys)
        keys[n] = std::string_view(p + 2, keyLen);
      recNos[n++] = recNo;
      p += 6 + keyLen;
    }
    off_ = static_cast<std::size_t>(p - buf_.get());
    left_ -= static_cast<std::uint32_t>(n);
    return n;
  }

  // Every entry read, no byte left over, and the bytes as written.
  void Finish() {
    if (left_ != 0 || off_ != len_ || read_ != image_.bytes ||
        (summing_ && sum_.Value() != image_.sum))
      throw Damaged(tag_);
  }

private:
  bool Fill(std::size_t n) {
    if (len_ - off_ >= n)
      return true;
    std::memmove(buf_.get(), buf_.get() + off_, len_ - off_);
    len_ -= off_;
    off_ = 0;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_ - len_, image_.bytes - read_));
    if (want > 0) {
      if (!ReadAt(image_.file->fd, buf_.get() + len_, want, image_.offset + read_))
        throw Unreadable(tag_);
      if (summing_)
        sum_.Add(buf_.get() + len_, want);
      len_ += want;
      read_ += want;
    }
    return len_ >= n;
  }

  const CdxTagImage &image_;    // the entries read
  const std::string &tag_;      // the tag's name, for messages
  std::uint32_t left_;          // entries not read yet
  std::size_t size_;            // room in buf_
  std::unique_ptr<char[]> buf_; // bytes read, not all parsed yet
  std::size_t off_ = 0;         // the first byte of buf_ not parsed
  std::size_t len_ = 0;         // bytes in buf_
  std::uint64_t read_ = 0;      // bytes read from the file
  // Bytes found as written once stay so (the snapshot never changes in place): a
  // tag is summed on its first read only.
  const bool summing_ = image_.summed && !image_.checked;
  TagSum sum_; // of the bytes read
};

// Passes a file's entries of the previous layout front to back through one buffer,
// checking their layout.
class FileScanner {
public:
  FileScanner(int fd, std::uint64_t pos, std::uint64_t limit)
      : fd_(fd), pos_(pos), limit_(limit),
        buf_(static_cast<std::size_t>(std::min<std::uint64_t>(limit - pos + 16, kChunkBytes))) {}
  std::uint64_t Pos() const { return pos_ + off_; }
  bool U32(std::uint32_t &v) {
    if (!Fill(4))
      return false;
    v = platform::GetLE32(buf_.data() + off_);
    off_ += 4;
    return true;
  }
  // Passes n index entries (key length, key, record number), each record number
  // from 1 to maxRecNo; false when one breaks that or the file ends first.
  bool SkipEntries(std::uint32_t n, std::uint32_t maxRecNo) {
    while (n > 0) {
      // The next entry whole in the buffer, then as many as follow it there.
      if (!Fill(2) || !Fill(6 + platform::GetLE16(buf_.data() + off_)))
        return false;
      const char *p = buf_.data() + off_;
      const char *end = buf_.data() + len_;
      while (n > 0 && end - p >= 6) {
        const std::size_t keyLen = platform::GetLE16(p);
        if (static_cast<std::size_t>(end - p) < 6 + keyLen)
          break;
        const std::uint32_t recNo = platform::GetLE32(p + 2 + keyLen);
        if (recNo == 0 || recNo > maxRecNo)
          return false;
        p += 6 + keyLen;
        --n;
      }
      off_ = static_cast<std::size_t>(p - buf_.data());
    }
    return true;
  }

private:
  bool Fill(std::size_t n) {
    if (len_ - off_ >= n)
      return true;
    std::memmove(buf_.data(), buf_.data() + off_, len_ - off_);
    pos_ += off_;
    len_ -= off_;
    off_ = 0;
    std::uint64_t want = std::min<std::uint64_t>(buf_.size() - len_, limit_ - (pos_ + len_));
    if (want > 0 && !ReadAt(fd_, buf_.data() + len_, static_cast<std::size_t>(want), pos_ + len_))
      return false;
    len_ += static_cast<std::size_t>(want);
    return len_ >= n;
  }
  int fd_;
  std::uint64_t pos_, limit_;
  std::vector<char> buf_;
  std::size_t off_ = 0, len_ = 0;
};

// FNV-1a of the file's bytes from to to; false when they cannot be read.
bool FileFnv(int fd, std::uint64_t from, std::uint64_t to, std::uint32_t &h) {
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kChunkBytes)));
  h = 2166136261u;
  while (from < to) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - from));
    if (!ReadAt(fd, buf.data(), n, from))
      return false;
    for (std::size_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(buf[i]);
      h *= 16777619u;
    }
    from += n;
  }
  return true;
}

} // namespace

namespace {
// Entries handed to a walk's visitor at a time: their record numbers and keys stay
// in the first level cache.
constexpr std::size_t kRunEntries = 1024;
} // namespace

// The entries in order, handed to emit a run at a time; with keys false, the keys
// of those read from the file are not wanted.
void Tag::WalkRuns(bool keys, const std::function<void(const TagRun &)> &emit) const {
  std::uint32_t recNos[kRunEntries];
  std::string_view keyRoom[kRunEntries];
  std::string_view *const keyOut = keys ? keyRoom : nullptr;
  std::size_t n = 0;
  auto flush = [&] {
    if (n > 0)
      emit(TagRun{recNos, keyOut, n});
    n = 0;
  };
  auto add = [&](std::string_view key, std::uint32_t recNo) {
    if (keyOut)
      keyOut[n] = key;
    recNos[n++] = recNo;
    if (n == kRunEntries)
      flush();
  };
  if (!pending_) {
    for (const auto &e : entries_)
      add(e.key, e.recNo);
    flush();
    return;
  }
  TagReader in(*pending_, def_.name);
  if (pending_->changes.empty()) {
    // Each run straight from the reader's buffer.
    while ((n = in.NextRun(recNos, keyOut, kRunEntries)) > 0)
      emit(TagRun{recNos, keyOut, n});
    in.Finish();
    pending_->checked = true;
    return;
  }
  // The snapshot's entries merged with the changes: a changed record leaves its
  // old place and stands where its last change says.
  std::unordered_map<std::uint32_t, const CdxChange *> last;
  for (const auto &c : pending_->changes)
    last[c.recNo] = &c;
  std::vector<IndexEntry> added;
  for (const auto &[recNo, c] : last)
    if (c->present)
      added.push_back({c->key, recNo});
  std::sort(added.begin(), added.end(),
            [this](const IndexEntry &a, const IndexEntry &b) { return Before(a, b); });
  std::size_t next = 0;
  std::uint32_t readRecNos[kRunEntries];
  std::string_view readKeys[kRunEntries];
  while (const std::size_t got = in.NextRun(readRecNos, readKeys, kRunEntries)) {
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint32_t recNo = readRecNos[i];
      if (last.count(recNo))
        continue;
      while (next < added.size() &&
             Before(added[next].key, added[next].recNo, readKeys[i], recNo)) {
        add(added[next].key, added[next].recNo);
        ++next;
      }
      add(readKeys[i], recNo);
    }
    // The keys read lie in the reader's buffer, valid until its next run.
    flush();
  }
  in.Finish();
  pending_->checked = true;
  for (; next < added.size(); ++next)
    add(added[next].key, added[next].recNo);
  flush();
}

void Tag::Materialize() const {
  if (!pending_)
    return;
  IndexEntries entries;
  entries.reserve(pending_->count + pending_->changes.size());
  ForEachKey([&entries](std::string_view key, std::uint32_t recNo) {
    entries.push_back({std::string(key), recNo});
  });
  pending_.reset();
  entries_ = std::move(entries);
}

void Tag::Check() const {
  if (!pending_ || pending_->checked || !pending_->summed)
    return;
  TagSum sum;
  ReadImage(*pending_, def_.name, [&sum](const char *p, std::size_t n) { sum.Add(p, n); });
  if (sum.Value() != pending_->sum)
    throw Damaged(def_.name);
  pending_->checked = true;
}

namespace {

// The directory as read: tag definitions and, in the current layout, where each
// tag lies.
struct Directory {
  std::uint32_t version = 0;
  DbfState stamp;
  std::vector<TagDef> tags;
  std::vector<CdxTagImage> places; // current layout only
  std::uint64_t snapshotEnd = 0;   // current layout only
  std::size_t end = 0;             // its length, checksum included
};

// Parses the directory at the start of data; false when it is not whole and sound.
bool ParseDirectory(const char *data, std::size_t size, Directory &dir) {
  Reader r(data, size);
  char magic[8];
  std::uint32_t tagCount = 0, dirSum = 0;
  if (!r.Bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !r.U32(dir.version) ||
      dir.version < kFirstFormatVersion || dir.version > kFormatVersion)
    return false;
  const bool current = dir.version == kFormatVersion;
  std::uint32_t length = 0;
  if (current && (!r.U32(length) || length > size))
    return false;
  if (!ReadStamp(r, dir.stamp) || !r.U32(tagCount) || tagCount > 1000)
    return false;
  for (std::uint32_t i = 0; i < tagCount; ++i) {
    TagDef t;
    unsigned nameLen, keyLen, forLen, desc;
    if (!r.U8(nameLen) || nameLen == 0 || nameLen > 10 || !r.Str(t.name, nameLen) ||
        !r.U16(keyLen) || !r.Str(t.keyExpr, keyLen) || !r.U16(forLen) ||
        !r.Str(t.forExpr, forLen) || !r.U8(desc) || desc > 1)
      return false;
    t.descending = desc == 1;
    dir.tags.push_back(std::move(t));
    if (!current)
      continue;
    CdxTagImage place;
    std::int64_t offset, bytes, sum;
    if (!r.I64(offset) || !r.I64(bytes) || !r.U32(place.count) || !r.I64(sum))
      return false;
    place.offset = static_cast<std::uint64_t>(offset);
    place.bytes = static_cast<std::uint64_t>(bytes);
    place.sum = static_cast<std::uint64_t>(sum);
    dir.places.push_back(std::move(place));
  }
  std::int64_t snapshotEnd = 0;
  if (current && !r.I64(snapshotEnd))
    return false;
  dir.snapshotEnd = static_cast<std::uint64_t>(snapshotEnd);
  const std::size_t sumAt = r.pos;
  if (!r.U32(dirSum) || dirSum != Fnv1a(data, sumAt) || (current && r.pos != length))
    return false;
  dir.end = r.pos;
  return true;
}

// Each tag's place as the directory gives it: one after the other from the
// directory's end, each entry at least 6 bytes and at most a whole key more, no
// more entries than records. False when the places are not sound.
bool PlacesSound(const Directory &dir) {
  std::uint64_t next = dir.end;
  for (const auto &p : dir.places) {
    const std::uint64_t count = p.count;
    if (p.offset != next || count > dir.stamp.recCount || p.bytes < 6 * count ||
        p.bytes > (6 + 0xFFFFull) * count)
      return false;
    next = p.offset + p.bytes;
  }
  return dir.snapshotEnd == next;
}

// The tags of a file of the previous layout (each a count, then its entries) and
// the checksum of all before it, read and checked whole. Where the snapshot ends,
// or 0 when it is not sound.
std::uint64_t ReadOldSnapshot(const std::shared_ptr<const CdxFile> &file, std::uint64_t fileSize,
                              const Directory &dir,
                              std::vector<std::unique_ptr<CdxTagImage>> &all) {
  const std::uint32_t count = dir.stamp.recCount;
  FileScanner scan(file->fd, dir.end, fileSize);
  for (std::size_t t = 0; t < dir.tags.size(); ++t) {
    auto tag = std::make_unique<CdxTagImage>();
    if (!scan.U32(tag->count) || tag->count > count)
      return 0;
    tag->file = file;
    tag->offset = scan.Pos();
    if (!scan.SkipEntries(tag->count, count))
      return 0;
    tag->bytes = scan.Pos() - tag->offset;
    tag->maxRecNo = count;
    tag->summed = false;
    tag->checked = true;
    all.push_back(std::move(tag));
  }
  const std::uint64_t snapshotEnd = scan.Pos();
  std::uint32_t stored = 0, hash = 0;
  if (!scan.U32(stored) || !FileFnv(file->fd, 0, snapshotEnd, hash) || hash != stored)
    return 0;
  return snapshotEnd + 4;
}

} // namespace

CdxContent ReadCdx(const std::string &path, const DbfState &expected) {
  CdxContent result;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.status = errno == ENOENT ? csMissing : csUnreadable;
    return result;
  }
  auto file = std::make_shared<CdxFile>(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0)
    return result;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  result.status = csUnreadable;
  // The directory comes first and says its length; that of the previous layout
  // does not, and is looked for in the first megabyte.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)), '\0');
  if (!ReadAt(fd, head.data(), head.size(), 0) || head.size() < 16)
    return result;
  std::uint64_t dirBytes = std::min<std::uint64_t>(fileSize, kOldDirectoryBytes);
  if (platform::GetLE32(head.data() + 8) == kFormatVersion)
    dirBytes = platform::GetLE32(head.data() + 12);
  if (dirBytes > head.size() && dirBytes <= fileSize) {
    head.resize(static_cast<std::size_t>(dirBytes));
    if (!ReadAt(fd, head.data(), head.size(), 0))
      return result;
  }
  Directory dir;
  if (!ParseDirectory(head.data(), head.size(), dir))
    return result;
  result.tags = dir.tags;
  result.status = csStale;

  // The first layout keeps its tags; their entries are built again.
  if (dir.version == kFirstFormatVersion)
    return result;

  // The snapshot: each tag's entries, checked when the tag is read.
  std::vector<std::unique_ptr<CdxTagImage>> all;
  std::uint64_t recordsStart = 0;
  if (dir.version == kOldFormatVersion) {
    recordsStart = ReadOldSnapshot(file, fileSize, dir, all);
    if (recordsStart == 0)
      return result;
    result.oldLayout = true;
  } else {
    if (!PlacesSound(dir) || dir.snapshotEnd > fileSize)
      return result;
    for (auto &p : dir.places) {
      auto tag = std::make_unique<CdxTagImage>(std::move(p));
      tag->file = file;
      tag->maxRecNo = dir.stamp.recCount;
      all.push_back(std::move(tag));
    }
    recordsStart = dir.snapshotEnd;
  }

  // The change records, read whole (they stay small: the file is written anew
  // when they outgrow half the snapshot).
  std::string records(static_cast<std::size_t>(fileSize - recordsStart), '\0');
  if (!ReadAt(fd, records.data(), records.size(), recordsStart))
    return result;
  Reader r(records.data(), records.size());
  std::uint64_t end = recordsStart;

  // The change records that are whole; the last one's stamp is the file's.
  DbfState stamp = dir.stamp;
  std::vector<CdxChange> changes;
  std::uint32_t sequence = 0;
  const auto tagCount = static_cast<std::uint32_t>(dir.tags.size());
  for (;;) {
    DbfState next;
    std::size_t changeStart = r.pos;
    if (!ReadChange(r, sequence + 1, tagCount, next, changes)) {
      r.pos = changeStart;
      break;
    }
    ++sequence;
    stamp = next;
    end = recordsStart + r.pos;
  }
  if (!(stamp == expected))
    return result;
  for (auto &c : changes) {
    if (c.recNo > stamp.recCount)
      return result;
    all[c.tag]->changes.push_back(std::move(c));
  }
  result.entries = std::move(all);
  result.snapshotBytes = recordsStart;
  result.end = end;
  result.changes = sequence;
  result.status = csCurrent;
  return result;
}

namespace {

// A write of the index file that failed, with the reason.
EXBaseError WriteError(const std::string &path, int err) {
  return EXBaseError(path + ": cannot write the index: " + std::strerror(err));
}

} // namespace

CdxWriter::CdxWriter(const std::string &path, const DbfState &stamp,
                     const std::vector<TagDef> &tags)
    : path_(path), expected_(tags.size()) {
  auto slash = path.rfind('/');
  temp_ = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0)
    throw WriteError(path_, errno);
  // Held until the file is closed: the temporary is in use, not left by a kill.
  TryLockOpen(fd_, false);
  buffer_.reserve(kChunkBytes);
  maxRecNo_ = stamp.recCount;
  // Each tag's place and the snapshot's end are filled in by Finish.
  Writer w;
  w.Bytes(kMagic, 8);
  w.U32(kFormatVersion);
  w.U32(0);
  WriteStamp(w, stamp);
  w.U32(static_cast<std::uint32_t>(tags.size()));
  for (const auto &t : tags) {
    w.U8(static_cast<unsigned>(t.name.size()));
    w.out += t.name;
    w.Str16(t.keyExpr);
    w.Str16(t.forExpr);
    w.U8(t.descending ? 1 : 0);
    places_.push_back(w.out.size());
    w.out.append(kPlaceBytes, '\0');
  }
  w.out.append(8 + 4, '\0');
  directory_ = std::move(w.out);
  platform::PutLE32(directory_.data() + 12, static_cast<std::uint32_t>(directory_.size()));
  Put(directory_.data(), directory_.size());
}

CdxWriter::~CdxWriter() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

void CdxWriter::Put(const void *data, std::size_t size) {
  const auto *p = static_cast<const char *>(data);
  if (inTag_)
    sum_.Add(p, size);
  buffer_.insert(buffer_.end(), p, p + size);
  if (buffer_.size() >= kChunkBytes)
    Flush();
}

void CdxWriter::Flush() {
  const char *p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = pwrite(fd_, p, left, static_cast<off_t>(written_));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw WriteError(path_, n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  buffer_.clear();
}

void CdxWriter::BeginTag() {
  if (tags_.size() >= expected_)
    throw EXBaseError(path_ + ": more tags written than the directory holds");
  auto image = std::make_unique<CdxTagImage>();
  image->offset = written_ + buffer_.size();
  image->maxRecNo = maxRecNo_;
  tags_.push_back(std::move(image));
  sum_ = TagSum();
  inTag_ = true;
}

void CdxWriter::EndTag() {
  CdxTagImage &image = *tags_.back();
  image.bytes = written_ + buffer_.size() - image.offset;
  image.sum = sum_.Value();
  image.checked = true;
  inTag_ = false;
}

void CdxWriter::AddEntries(const IndexEntries &entries) {
  BeginTag();
  for (const auto &e : entries)
    PutEntry(e.key, e.recNo);
  EndTag();
}

void CdxWriter::PutEntry(std::string_view key, std::uint32_t recNo) {
  char len[2], number[4];
  platform::PutLE16(len, static_cast<std::uint16_t>(key.size()));
  platform::PutLE32(number, recNo);
  Put(len, sizeof len);
  Put(key.data(), key.size());
  Put(number, sizeof number);
  ++tags_.back()->count;
}

void CdxWriter::AddTag(const Tag &tag) {
  const CdxTagImage *image = tag.UnchangedImage();
  if (!image && tag.Parsed()) {
    AddEntries(tag.Entries());
    return;
  }
  BeginTag();
  if (!image) {
    // In the old file with changes: merged on the way, never held whole.
    tag.ForEachKey([this](std::string_view key, std::uint32_t recNo) { PutEntry(key, recNo); });
    EndTag();
    return;
  }
  // The bytes as they lie in the old file: nothing to parse or sort again. The
  // new checksum, taken on the way, must be the old one.
  ReadImage(*image, tag.Def().name, [this](const char *p, std::size_t n) { Put(p, n); });
  tags_.back()->count = image->count;
  EndTag();
  if (image->summed && tags_.back()->sum != image->sum)
    throw Damaged(tag.Def().name);
}

CdxWritten CdxWriter::Finish() {
  if (tags_.size() != expected_)
    throw EXBaseError(path_ + ": fewer tags written than the directory holds");
  Flush();
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    char *place = directory_.data() + places_[i];
    platform::PutLE64(place, tags_[i]->offset);
    platform::PutLE64(place + 8, tags_[i]->bytes);
    platform::PutLE32(place + 16, tags_[i]->count);
    platform::PutLE64(place + 20, tags_[i]->sum);
  }
  const std::size_t sumAt = directory_.size() - 4;
  platform::PutLE64(directory_.data() + sumAt - 8, written_);
  platform::PutLE32(directory_.data() + sumAt, Fnv1a(directory_.data(), sumAt));
  for (std::size_t done = 0; done < directory_.size();) {
    ssize_t n =
        pwrite(fd_, directory_.data() + done, directory_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw WriteError(path_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0)
    throw WriteError(path_, errno);
  // The file stays open for the tags that are read from it later.
  auto file = std::make_shared<CdxFile>(fd_);
  fd_ = -1;
  CdxWritten result;
  result.size = written_;
  for (auto &t : tags_)
    t->file = file;
  result.tags = std::move(tags_);
  return result;
}

CdxWritten WriteCdx(const std::string &path, const DbfState &stamp, const std::vector<Tag> &tags) {
  std::vector<TagDef> defs;
  for (const auto &t : tags)
    defs.push_back(t.Def());
  CdxWriter writer(path, stamp, defs);
  for (const auto &t : tags)
    writer.AddTag(t);
  return writer.Finish();
}

std::uint64_t AppendCdx(const std::string &path, std::uint64_t end, std::uint32_t sequence,
                        const DbfState &stamp, const std::vector<CdxChange> &changes) {
  Writer payload;
  WriteStamp(payload, stamp);
  payload.U32(static_cast<std::uint32_t>(changes.size()));
  for (const auto &c : changes) {
    payload.U16(c.tag);
    payload.U8(c.present ? 1 : 0);
    payload.U32(c.recNo);
    if (c.present)
      payload.Str16(c.key);
  }
  Writer w;
  w.U32(kChangeMark);
  w.U32(sequence);
  w.U32(static_cast<std::uint32_t>(payload.out.size()));
  w.out += payload.out;
  w.U32(Fnv1a(w.out.data(), w.out.size()));

  auto fail = [&path](int err) {
    return EXBaseError(path + ": cannot write the index: " + std::strerror(err));
  };
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    throw fail(errno);
  struct stat st {};
  // The file must still be the one the caller read: at least as long as its end.
  if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < end) {
    int saved = errno;
    close(fd);
    throw fail(saved ? saved : ESTALE);
  }
  const char *p = w.out.data();
  std::size_t left = w.out.size();
  auto at = static_cast<off_t>(end);
  while (left > 0) {
    ssize_t n = pwrite(fd, p, left, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int saved = n < 0 ? errno : EIO;
      close(fd);
      throw fail(saved);
    }
    p += n;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // What a killed writer left past the end is of no use to anyone.
  if (static_cast<std::uint64_t>(st.st_size) > static_cast<std::uint64_t>(at) &&
      ftruncate(fd, at) != 0) {
    int saved = errno;
    close(fd);
    throw fail(saved);
  }
  close(fd);
  return static_cast<std::uint64_t>(at);
}

} // namespace xbase
