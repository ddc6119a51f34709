// Packing and unpacking QFF file and page headers, the station ID and DOS date
// fields, and the checked QFF file reader.
#include "faximage/qff_format.h"

#include "faximage/fax_errors.h"
#include "platform/byte_order.h"
#include "platform/io_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faximage {

const std::array<uint8_t, 6> qffSignature = {'Q', 'F', 'F', '1', '0', 0x1A};

namespace {

// Turns errno after a failed read into the platform I/O code, negated so callers can tell it apart
// from byte counts and format codes.
int ReadError() { return -platform::IoCodeFromErrno(errno, platform::IoDirection::Read); }

} // namespace

// The layout is: signature at 0, date/time at 6, ID length at 10, 20 ID bytes at 11, page count at
// 32, first page offset at 34. Bytes 38 to 63 stay zero.
std::array<uint8_t, qffFileHeaderSize> PackFileHeader(const TQffFileHeader &header) {
  std::array<uint8_t, qffFileHeaderSize> b{};
  std::memcpy(b.data(), header.Signature.data(), 6);
  platform::PutLE32(&b[6], header.DateTime);
  b[10] = header.StationIdLen;
  std::memcpy(&b[11], header.StationId.data(), qffStationIdMax);
  platform::PutLE16(&b[32], header.PageCount);
  platform::PutLE32(&b[34], header.FirstPageOffset);
  return b;
}

// Mirrors PackFileHeader and reads bytes 0 to 37 of b.
TQffFileHeader UnpackFileHeader(const uint8_t *b) {
  TQffFileHeader h;
  std::memcpy(h.Signature.data(), b, 6);
  h.DateTime = platform::GetLE32(&b[6]);
  h.StationIdLen = b[10];
  std::memcpy(h.StationId.data(), &b[11], qffStationIdMax);
  h.PageCount = platform::GetLE16(&b[32]);
  h.FirstPageOffset = platform::GetLE32(&b[34]);
  return h;
}

// The data length goes at 0 and the flags at 4; the other ten bytes are zero.
std::array<uint8_t, qffPageHeaderSize> PackPageHeader(const TQffPageHeader &header) {
  std::array<uint8_t, qffPageHeaderSize> b{};
  platform::PutLE32(&b[0], header.DataLength);
  platform::PutLE16(&b[4], header.Flags);
  return b;
}

TQffPageHeader UnpackPageHeader(const uint8_t *b) {
  return {platform::GetLE32(&b[0]), platform::GetLE16(&b[4])};
}

bool HasQffSignature(const TQffFileHeader &header) { return header.Signature == qffSignature; }

std::string StationIdOf(const TQffFileHeader &header) {
  int len = header.StationIdLen > qffStationIdMax ? qffStationIdMax : header.StationIdLen;
  return std::string(header.StationId.data(), size_t(len));
}

// When the ID is cut, id[len] is the first byte left out. If that is a UTF-8 continuation byte,
// the character straddles the cut and len steps back to its lead byte: a two-byte character at
// bytes 19 and 20 gives len 19.
void PutStationId(TQffFileHeader &header, const std::string &id) {
  size_t len = id.size();
  if (len > qffStationIdMax) {
    len = qffStationIdMax;
    // Step back over continuation bytes so no character is cut in half.
    while (len > 0 && (uint8_t(id[len]) & 0xC0) == 0x80)
      --len;
  }
  // Blanks fill the bytes past len, while StationIdLen records the real length.
  header.StationId.fill(' ');
  std::memcpy(header.StationId.data(), id.data(), len);
  header.StationIdLen = uint8_t(len);
}

uint32_t DosDateTime(const std::tm &t) {
  int year = t.tm_year + 1900;
  if (year < 1980 || year > 2099)
    return 0;
  // In DOS packing, the hour sits in bits 11 to 15, the minute in bits 5 to 10, and the seconds,
  // halved, in bits 0 to 4, so 45 s is stored as 22.
  uint32_t time = uint32_t(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
  // The date holds years since 1980 in bits 9 to 15, the month 1 to 12 in bits 5 to 8 (tm_mon
  // counts from 0) and the day in bits 0 to 4; it forms the high 16 bits.
  uint32_t date = uint32_t((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
  return date << 16 | time;
}

uint32_t DosDateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct rather than shared static storage.
  localtime_r(&now, &local);
  return DosDateTime(local);
}

QffReadFile::~QffReadFile() {
  if (fd_ >= 0)
    close(fd_);
}

int QffReadFile::Open(const std::string &fileName) {
  // An empty name fails with ecFileNotFound without touching the file system.
  if (fileName.empty())
    return ecFileNotFound;
  fd_ = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ < 0 ? ReadError() : 0;
}

// Reads at the file's own position (pread), so a seek costs no call.
long long QffReadFile::ReadFile(uint8_t *dest, size_t count) {
  // Reads at pos_ without moving it. Interrupted calls are retried, and the end of the file stops
  // the loop with a short count rather than an error.
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd_, dest + done, count - done, off_t(pos_ + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return ReadError();
    if (n == 0)
      break;
    done += size_t(n);
  }
  return (long long)done;
}

namespace {
constexpr size_t aheadBytes = 65536;
}

long long QffReadFile::ReadSome(void *dest, size_t count) {
  auto *out = static_cast<uint8_t *>(dest);
  const bool held = pos_ >= aheadAt_ && pos_ < aheadAt_ + aheadLen_;
  // A small read outside the read-ahead window refills the window from pos_ with up to 64 KiB;
  // reads of 64 KiB or more outside it bypass the window.
  if (!held && count < aheadBytes) {
    if (!ahead_)
      ahead_.reset(new uint8_t[aheadBytes]);
    long long got = ReadFile(ahead_.get(), aheadBytes);
    if (got < 0)
      return got;
    aheadAt_ = pos_;
    aheadLen_ = size_t(got);
  }
  size_t done = 0;
  // For example, with the window at 0 holding 65536 bytes, pos_ at 65530 and count 16, six bytes
  // come from the window and the other ten from the direct read below.
  if (pos_ >= aheadAt_ && pos_ < aheadAt_ + aheadLen_) {
    done = std::min<size_t>(count, size_t(aheadAt_ + aheadLen_ - pos_));
    std::memcpy(out, ahead_.get() + (pos_ - aheadAt_), done);
    pos_ += done;
  }
  if (done < count) {
    // ReadFile reads at pos_, which has already moved past the copied part.
    long long got = ReadFile(out + done, count - done);
    if (got < 0)
      return got;
    done += size_t(got);
    pos_ += uint64_t(got);
  }
  return (long long)done;
}

int QffReadFile::ReadExact(void *dest, size_t count) {
  long long n = ReadSome(dest, count);
  if (n < 0)
    return int(n);
  // A short count means the file ended first.
  return size_t(n) == count ? 0 : ecReadPastEof;
}

int QffReadFile::Seek(uint64_t position) {
  // Keeps 2^32 below INT64_MAX so that pos_ plus a read's offset stays within a signed 64-bit file
  // offset; only pos_ changes and the file is not touched.
  if (position > uint64_t(INT64_MAX) - (uint64_t(1) << 32))
    return -platform::IoCodeFromErrno(EINVAL);
  pos_ = position;
  return 0;
}

uint64_t QffReadFile::BytesLeft() const {
  struct stat st {};
  // Measured by fstat on every call; a position past the end gives 0.
  if (fstat(fd_, &st) != 0 || uint64_t(st.st_size) < pos_)
    return 0;
  return uint64_t(st.st_size) - pos_;
}

int QffReadFile::ReadHeader(TQffFileHeader &header) {
  uint8_t b[qffFileHeaderSize];
  if (int rc = ReadExact(b, sizeof b))
    return rc;
  header = UnpackFileHeader(b);
  // Reads at the current position, which is 0 right after Open.
  return HasQffSignature(header) ? 0 : ecNotQffFile;
}

int QffReadFile::FindPage(const TQffFileHeader &header, int pageNumber,
                          TQffPageHeader &pageHeader) {
  // Page 0 is accepted: it returns with pageHeader untouched and no read made.
  if (pageNumber < 0 || pageNumber > header.PageCount)
    return ecNotQffFile;
  // Each page header gives its data length, which leads to the next header. After the loop the
  // position is just past the header of page pageNumber, at its data.
  uint64_t pos = header.FirstPageOffset;
  for (int page = 1; page <= pageNumber; ++page) {
    if (int rc = Seek(pos))
      return rc;
    uint8_t b[qffPageHeaderSize];
    if (int rc = ReadExact(b, sizeof b))
      return rc;
    pageHeader = UnpackPageHeader(b);
    pos += qffPageHeaderSize + uint64_t(pageHeader.DataLength);
  }
  return 0;
}

bool IsQffFile(const std::string &fileName) {
  QffReadFile file;
  std::array<uint8_t, 6> signature{};
  // Only the six signature bytes are checked.
  return file.Open(fileName) == 0 && file.ReadExact(signature.data(), 6) == 0 &&
         signature == qffSignature;
}

// Each of these functions opens its own file, which QffReadFile's destructor closes on return.
int ReadQffHeader(const std::string &fileName, TQffFileHeader &header) {
  QffReadFile file;
  if (int rc = file.Open(fileName))
    return rc;
  return file.ReadHeader(header);
}

int ReadQffPageHeader(const std::string &fileName, int pageNumber, TQffPageHeader &pageHeader) {
  QffReadFile file;
  TQffFileHeader header;
  if (int rc = file.Open(fileName))
    return rc;
  if (int rc = file.ReadHeader(header))
    return rc;
  return file.FindPage(header, pageNumber, pageHeader);
}

} // namespace faximage
