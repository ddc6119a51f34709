// Index tags (building, finding, inserting and removing keys), reading and
// writing the .CDX file with its stamp and changes, and its checksum thread.
#include "xbase/cdx_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <sched.h>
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
// Version 1 was one block rewritten whole on every change; it is read as stale.
constexpr std::uint32_t kFormatVersion = 2;
constexpr std::uint32_t kOldFormatVersion = 1;
constexpr std::uint32_t kChangeMark = 0x52435651; // "QVCR"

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
  madvise(p, size, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  // Kernels without it fault the pages in as they are used.
  madvise(p, size, MADV_POPULATE_WRITE);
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
  int c = ComparePadded(a.key, b.key);
  if (c != 0)
    return def_.descending ? c > 0 : c < 0;
  return a.recNo < b.recNo;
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

// Reads a file front to back through one reused buffer, so checking a large
// index touches little memory.
class FileScanner {
public:
  FileScanner(int fd, std::uint64_t pos, std::uint64_t limit)
      : fd_(fd), pos_(pos), limit_(limit),
        buf_(static_cast<std::size_t>(std::min<std::uint64_t>(limit - pos + 16, 1 << 20))) {}
  std::uint64_t Pos() const { return pos_ + off_; }
  bool U16(unsigned &v) {
    if (!Fill(2))
      return false;
    v = platform::GetLE16(buf_.data() + off_);
    off_ += 2;
    return true;
  }
  bool U32(std::uint32_t &v) {
    if (!Fill(4))
      return false;
    Reader r(buf_.data() + off_, 4);
    r.U32(v);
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
  bool Str(std::string &s, std::size_t n) {
    if (!Fill(n))
      return false;
    s.assign(buf_.data() + off_, n);
    off_ += n;
    return true;
  }
  bool Skip(std::size_t n) {
    if (n <= len_ - off_) {
      off_ += n;
      return true;
    }
    std::uint64_t target = Pos() + n;
    if (target > limit_)
      return false;
    pos_ = target;
    off_ = len_ = 0;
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

// Index snapshots from this size on are checked on a thread of their own.
constexpr std::uint64_t kBackgroundCheckBytes = std::uint64_t(1) << 20;

// FNV-1a of the file's bytes from to to, continuing from the hash of a prefix held.
// False when they cannot be read or stop is set meanwhile.
bool FileFnv(int fd, std::uint64_t from, std::uint64_t to, std::uint32_t &h,
             const std::atomic<bool> *stop) {
  std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, 1 << 20)));
  while (from < to) {
    if (stop && stop->load())
      return false;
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

CdxCheck::CdxCheck(std::shared_ptr<const CdxFile> file, std::uint64_t end, std::uint32_t expected)
    : file_(std::move(file)), end_(end), expected_(expected) {
  thread_ = std::thread([this] {
    // Only on a processor nothing else wants: the open it runs beside comes first.
    sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    std::uint32_t hash = 2166136261u;
    if (FileFnv(file_->fd, 0, end_, hash, &stop_))
      state_.store(hash == expected_ ? ckSound : ckDamaged);
    else if (!stop_.load())
      state_.store(ckDamaged); // no longer readable: as good as damaged
  });
}

CdxCheck::~CdxCheck() {
  stop_.store(true);
  if (thread_.joinable())
    thread_.join();
}

bool CdxCheck::Wait() {
  if (thread_.joinable()) {
    // On a busy machine the thread may not have run yet: the caller hashes instead.
    if (!Done())
      stop_.store(true);
    thread_.join();
    if (!Done()) {
      std::uint32_t hash = 2166136261u;
      const bool read = FileFnv(file_->fd, 0, end_, hash, nullptr);
      state_.store(read && hash == expected_ ? ckSound : ckDamaged);
    }
  }
  return state_.load() == ckSound;
}

void Tag::ForEachRecNo(const std::function<void(std::uint32_t)> &visit) const {
  Walk([&visit](const IndexEntry &e) { visit(e.recNo); }, false);
}

void Tag::ForEachEntry(const std::function<void(const IndexEntry &)> &visit) const {
  Walk(visit, true);
}

// The entries in order; with keys false, those read from the file carry no key.
void Tag::Walk(const std::function<void(const IndexEntry &)> &visit, bool keys) const {
  if (!pending_) {
    for (const auto &e : entries_)
      visit(e);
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
  FileScanner scan(pending_->file->fd, pending_->offset, pending_->offset + pending_->bytes);
  IndexEntry e;
  for (std::uint32_t i = 0; i < pending_->count; ++i) {
    unsigned keyLen = 0;
    // Checked when the file was read: lengths and record numbers are sound.
    bool read = scan.U16(keyLen) &&
                (keys || added.size() > next ? scan.Str(e.key, keyLen) : scan.Skip(keyLen)) &&
                scan.U32(e.recNo);
    if (!read)
      throw EXBaseError("The index of tag " + def_.name +
                        " can no longer be read: " + std::strerror(errno ? errno : EIO));
    if (last.count(e.recNo))
      continue;
    while (next < added.size() && Before(added[next], e))
      visit(added[next++]);
    visit(e);
  }
  while (next < added.size())
    visit(added[next++]);
}

void Tag::Materialize() const {
  if (!pending_)
    return;
  IndexEntries entries;
  entries.reserve(pending_->count + pending_->changes.size());
  Walk([&entries](const IndexEntry &e) { entries.push_back(e); }, true);
  pending_.reset();
  entries_ = std::move(entries);
}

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
  // The header and directory come first; a directory past the first megabyte (long
  // expressions) is read whole.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 1 << 20)), '\0');
  if (!ReadAt(fd, head.data(), head.size(), 0))
    return result;
  const char *data = head.data();
  const std::size_t dataSize = head.size();
  result.status = csUnreadable;
  if (head.size() < fileSize && fileSize < (std::uint64_t(1) << 31)) {
    // Cheap check first: a directory that ends inside the first block.
    Reader probe(data, dataSize);
    char m[8];
    std::uint32_t v, tc = 0;
    std::int64_t i64;
    bool fits = probe.Bytes(m, 8) && probe.U32(v) && probe.U32(v) && probe.U32(v) &&
                probe.I64(i64) && probe.I64(i64) && probe.U32(tc) && tc <= 1000;
    for (std::uint32_t t = 0; fits && t < tc; ++t) {
      unsigned n, k, f, d;
      fits = probe.U8(n) && probe.Skip(n) && probe.U16(k) && probe.Skip(k) && probe.U16(f) &&
             probe.Skip(f) && probe.U8(d) && probe.Skip(4);
    }
    if (!fits) {
      head.resize(static_cast<std::size_t>(fileSize));
      if (!ReadAt(fd, head.data(), head.size(), 0))
        return result;
      data = head.data();
    }
  }
  Reader r(data, head.size());
  char magic[8];
  std::uint32_t version = 0, count = 0, counter = 0, tagCount = 0, dirSum = 0;
  std::int64_t size = 0, mtime = 0;
  if (!r.Bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !r.U32(version) ||
      (version != kFormatVersion && version != kOldFormatVersion) || !r.U32(count) ||
      !r.U32(counter) || !r.I64(size) || !r.I64(mtime) || !r.U32(tagCount) || tagCount > 1000)
    return result;
  std::vector<TagDef> tags;
  for (std::uint32_t i = 0; i < tagCount; ++i) {
    TagDef t;
    unsigned nameLen, keyLen, forLen, desc;
    if (!r.U8(nameLen) || nameLen == 0 || nameLen > 10 || !r.Str(t.name, nameLen) ||
        !r.U16(keyLen) || !r.Str(t.keyExpr, keyLen) || !r.U16(forLen) ||
        !r.Str(t.forExpr, forLen) || !r.U8(desc) || desc > 1)
      return result;
    t.descending = desc == 1;
    tags.push_back(std::move(t));
  }
  std::size_t dirEnd = r.pos;
  if (!r.U32(dirSum) || dirSum != Fnv1a(data, dirEnd))
    return result;
  result.tags = std::move(tags);
  result.status = csStale;

  // The old layout keeps its tags; their entries are built again.
  if (version != kFormatVersion)
    return result;

  // The snapshot: entries of every tag, then the checksum of all before it. The
  // entries are checked here, streamed from the file, and parsed when their tag is
  // used.
  DbfState stamp{count, counter, size, mtime};
  std::vector<std::unique_ptr<CdxTagImage>> all;
  FileScanner scan(fd, r.pos, fileSize);
  for (std::uint32_t t = 0; t < tagCount; ++t) {
    auto tag = std::make_unique<CdxTagImage>();
    if (!scan.U32(tag->count) || tag->count > count)
      return result;
    tag->file = file;
    tag->offset = scan.Pos();
    if (!scan.SkipEntries(tag->count, count))
      return result;
    tag->bytes = scan.Pos() - tag->offset;
    all.push_back(std::move(tag));
  }
  const std::uint64_t snapshotEnd = scan.Pos();
  std::uint32_t snapshotSum = 0, hash = 2166136261u;
  if (!scan.U32(snapshotSum))
    return result;
  // Hashing runs at a few cycles a byte: a large snapshot is checked beside the
  // work of the open instead of before it.
  std::unique_ptr<CdxCheck> check;
  if (snapshotEnd >= kBackgroundCheckBytes)
    check = std::make_unique<CdxCheck>(file, snapshotEnd, snapshotSum);
  else if (!FileFnv(fd, 0, snapshotEnd, hash, nullptr) || hash != snapshotSum)
    return result;

  // The change records, read whole (they stay small: the file is written anew
  // when they outgrow half the snapshot).
  const std::uint64_t recordsStart = snapshotEnd + 4;
  std::string records(static_cast<std::size_t>(fileSize - recordsStart), '\0');
  if (!ReadAt(fd, records.data(), records.size(), recordsStart))
    return result;
  r = Reader(records.data(), records.size());
  std::uint64_t end = recordsStart;

  // The change records that are whole; the last one's stamp is the file's.
  std::vector<CdxChange> changes;
  std::uint32_t sequence = 0;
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
  result.check = std::move(check);
  result.status = csCurrent;
  return result;
}

namespace {

// A write of the index file that failed, with the reason.
EXBaseError WriteError(const std::string &path, int err) {
  return EXBaseError(path + ": cannot write the index: " + std::strerror(err));
}

constexpr std::size_t kWriteBufferBytes = std::size_t(1) << 20;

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
  buffer_.reserve(kWriteBufferBytes);
  Writer w;
  w.Bytes(kMagic, 8);
  w.U32(kFormatVersion);
  WriteStamp(w, stamp);
  w.U32(static_cast<std::uint32_t>(tags.size()));
  for (const auto &t : tags) {
    w.U8(static_cast<unsigned>(t.name.size()));
    w.out += t.name;
    w.Str16(t.keyExpr);
    w.Str16(t.forExpr);
    w.U8(t.descending ? 1 : 0);
  }
  Put(w.out.data(), w.out.size());
  PutU32(hash_);
}

CdxWriter::~CdxWriter() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

void CdxWriter::Put(const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  std::uint32_t h = hash_;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  hash_ = h;
  buffer_.insert(buffer_.end(), p, p + size);
  if (buffer_.size() >= kWriteBufferBytes)
    Flush();
}

void CdxWriter::PutU32(std::uint32_t value) {
  char b[4];
  platform::PutLE32(b, value);
  Put(b, sizeof b);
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

void CdxWriter::BeginTag(std::uint32_t count) {
  if (tags_.size() >= expected_)
    throw EXBaseError(path_ + ": more tags written than the directory holds");
  PutU32(count);
  auto image = std::make_unique<CdxTagImage>();
  image->offset = written_ + buffer_.size();
  image->count = count;
  tags_.push_back(std::move(image));
}

void CdxWriter::EndTag() { tags_.back()->bytes = written_ + buffer_.size() - tags_.back()->offset; }

void CdxWriter::AddEntries(const IndexEntries &entries) {
  BeginTag(static_cast<std::uint32_t>(entries.size()));
  for (const auto &e : entries)
    PutEntry(e);
  EndTag();
}

void CdxWriter::PutEntry(const IndexEntry &e) {
  char len[2];
  platform::PutLE16(len, static_cast<std::uint16_t>(e.key.size()));
  Put(len, sizeof len);
  Put(e.key.data(), e.key.size());
  PutU32(e.recNo);
}

void CdxWriter::AddTag(const Tag &tag) {
  const CdxTagImage *image = tag.UnchangedImage();
  if (!image && tag.Parsed()) {
    AddEntries(tag.Entries());
    return;
  }
  if (!image) {
    // In the old file with changes: merged on the way, never held whole. The
    // count comes first in the file, so a first pass counts.
    std::uint32_t count = 0;
    tag.ForEachRecNo([&count](std::uint32_t) { ++count; });
    BeginTag(count);
    tag.ForEachEntry([this](const IndexEntry &e) { PutEntry(e); });
    EndTag();
    return;
  }
  // The bytes as they lie in the old file: nothing to parse or sort again.
  BeginTag(image->count);
  std::vector<char> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(image->bytes, kWriteBufferBytes)));
  for (std::uint64_t done = 0; done < image->bytes;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), image->bytes - done));
    if (!ReadAt(image->file->fd, chunk.data(), n, image->offset + done))
      throw EXBaseError("The index of tag " + tag.Def().name +
                        " can no longer be read: " + std::strerror(errno ? errno : EIO));
    Put(chunk.data(), n);
    done += n;
  }
  EndTag();
}

CdxWritten CdxWriter::Finish() {
  if (tags_.size() != expected_)
    throw EXBaseError(path_ + ": fewer tags written than the directory holds");
  PutU32(hash_);
  Flush();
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
