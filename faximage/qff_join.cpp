// Reading a QFF file's pages with every offset checked, appending them to
// another file, and joining a cover and a body into one fax.
#include "faximage/qff_join.h"

#include "faximage/fax_errors.h"
#include "faximage/fax_unpacker_component.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/io_errors.h"
#include "serial/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace faximage {
namespace {

int ReadError() { return -platform::IoCodeFromErrno(errno, platform::IoDirection::Read); }
int WriteError() { return -platform::IoCodeFromErrno(errno, platform::IoDirection::Write); }

// Reads exactly count bytes at position: 0, ecReadPastEof, or the read error.
int ReadAt(int fd, void *dest, size_t count, uint64_t position) {
  size_t done = 0;
  while (done < count) {
    ssize_t n =
        pread(fd, static_cast<uint8_t *>(dest) + done, count - done, off_t(position + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return ReadError();
    if (n == 0)
      return ecReadPastEof;
    done += size_t(n);
  }
  return 0;
}

// write may take only part of the buffer; the rest is retried until all of it is written, and
// interrupted calls are repeated.
int WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return WriteError();
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// The device and inode identify the file whatever name or link reaches it.
bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TQffPageSource::~TQffPageSource() {
  if (fd_ >= 0)
    close(fd_);
}

int TQffPageSource::Open(const std::string &fileName) {
  // A second Open drops the previous file and any damage text.
  if (fd_ >= 0)
    close(fd_);
  damage_.clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO or device, which the S_ISREG check then
  // refuses.
  fd_ = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0)
    return ReadError();
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    return ReadError();
  if (!S_ISREG(st.st_mode))
    return ecNotQffFile;
  const uint64_t size = uint64_t(st.st_size);
  uint8_t bytes[qffFileHeaderSize];
  if (int rc = ReadAt(fd_, bytes, sizeof bytes, 0))
    return rc == ecReadPastEof ? ecNotQffFile : rc;
  header_ = UnpackFileHeader(bytes);
  if (!HasQffSignature(header_))
    return ecNotQffFile;
  if (header_.FirstPageOffset < qffFirstPageOffset) {
    damage_ = "its first page starts inside the file header";
    return ecNotQffFile;
  }
  // Records the 1-based page and what went past the end, and yields ecNotQffFile.
  const auto broken = [&](int page, const char *what) {
    damage_ = "page " + std::to_string(page + 1) + " of " + std::to_string(header_.PageCount) +
              " " + what + " past the end of the file";
    return ecNotQffFile;
  };
  uint64_t pos = header_.FirstPageOffset;
  for (int page = 0; page < header_.PageCount; ++page) {
    // Written as pos > size - 16 so that pos + 16 cannot overflow. With size 100 and pos 90, 90 >
    // 84, so the page "starts" past the end.
    if (size < qffPageHeaderSize || pos > size - qffPageHeaderSize)
      return broken(page, "starts");
    uint8_t b[qffPageHeaderSize];
    if (int rc = ReadAt(fd_, b, sizeof b, pos))
      return rc == ecReadPastEof ? broken(page, "starts") : rc;
    pos += qffPageHeaderSize;
    const uint64_t length = UnpackPageHeader(b).DataLength;
    // pos is at most size here, so size - pos cannot wrap; a length of 20 with 10 bytes left
    // "runs" past the end.
    if (length > size - pos)
      return broken(page, "runs");
    pos += length;
  }
  // Any bytes after the last page's data are left outside End.
  end_ = pos;
  return 0;
}

int TQffPageSource::AppendTo(int outFd, uint64_t from) const {
  // Copies in 64 KiB chunks at outFd's current position. Each chunk is read with ReadAt, so a file
  // shortened since Open gives ecReadPastEof.
  std::vector<uint8_t> buffer(65536);
  for (uint64_t pos = from; pos < end_;) {
    size_t chunk = size_t(std::min<uint64_t>(buffer.size(), end_ - pos));
    if (int rc = ReadAt(fd_, buffer.data(), chunk, pos))
      return rc;
    if (int rc = WriteAll(outFd, buffer.data(), chunk))
      return rc;
    pos += chunk;
  }
  return 0;
}

bool JoinQffFiles(const std::string &Dest, const std::string &Cover, const std::string &Body,
                  std::string *Why) {
  // Fills Why when it is given and returns false, so each failure is a single return.
  const auto refuse = [Why](const std::string &file, const std::string &reason) {
    if (Why)
      *Why = file + ": " + reason;
    return false;
  };
  const auto sourceProblem = [&](const std::string &file, const TQffPageSource &source, int rc) {
    // Damage text, when present, names the broken page; otherwise the error code's text is used.
    return refuse(file, source.Damage().empty() ? serial::ErrorCodeText(rc) : source.Damage());
  };
  struct stat coverStat {
  }, bodyStat{}, destStat{};
  // Both sources are stat-ed first so their identities can be compared with Dest's.
  if (stat(Cover.c_str(), &coverStat) != 0)
    return refuse(Cover, std::strerror(errno));
  if (stat(Body.c_str(), &bodyStat) != 0)
    return refuse(Body, std::strerror(errno));
  // Creating Dest truncates it: it must not be a source under any name.
  if (Dest == Cover || Dest == Body ||
      (stat(Dest.c_str(), &destStat) == 0 &&
       (SameFile(destStat, coverStat) || SameFile(destStat, bodyStat))))
    return refuse(Dest, serial::ErrorCodeText(ecOutputIsInput));

  TQffPageSource cover;
  // The cover is checked before Dest is created, so a bad cover leaves any existing Dest
  // untouched.
  if (int rc = cover.Open(Cover))
    return sourceProblem(Cover, cover, rc);

  int out = open(Dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    throw platform::EInOutError("Cannot create file \"" + Dest + "\". " + std::strerror(err),
                                platform::IoCodeFromErrno(err, platform::IoDirection::Write));
  }
  // A failed copy or write leaves its errno: the reason given for Dest.
  auto fail = [&](bool removeDest, const std::string &file, const std::string &reason) {
    close(out);
    if (removeDest)
      unlink(Dest.c_str());
    return refuse(file, reason);
  };
  // The cover is copied whole, header included; only its page count is patched at the end.
  if (cover.AppendTo(out, 0) != 0)
    return fail(true, Dest, std::strerror(errno));

  TQffPageSource body;
  if (int rc = body.Open(Body)) {
    close(out);
    return sourceProblem(Body, body, rc);
  }
  // The counts are summed as unsigned, so a total above 65535 shows up before it would be cut to
  // 16 bits.
  const unsigned total = unsigned(cover.Header().PageCount) + body.Header().PageCount;
  if (total > 0xFFFF)
    return fail(false, Dest, serial::ErrorCodeText(ecDocumentTooLarge));
  // Only the body's pages, from FirstPage on, are copied; its file header is dropped.
  if (body.AppendTo(out, body.FirstPage()) != 0)
    return fail(true, Dest, std::strerror(errno));

  // Dest keeps the cover's header byte for byte; only the page count changes.
  uint8_t count[2];
  platform::PutLE16(count, uint16_t(total));
  // Offset 32 is the page count field of the file header, as PackFileHeader lays it out.
  if (lseek(out, 32, SEEK_SET) < 0 || WriteAll(out, count, sizeof count) != 0)
    return fail(true, Dest, std::strerror(errno));
  // A failed close can report a write error, so it is checked and Dest is removed.
  if (close(out) != 0) {
    const int err = errno;
    unlink(Dest.c_str());
    return refuse(Dest, std::strerror(err));
  }
  return true;
}

bool SameFaxResolution(const std::string &FileA, const std::string &FileB) {
  // One unpacker is pointed at each file in turn, and the first result is kept before it switches.
  TQfxFaxUnpacker unpacker;
  unpacker.SetInFileName(FileA);
  TFaxResolution a = unpacker.FaxResolution();
  unpacker.SetInFileName(FileB);
  return a == unpacker.FaxResolution();
}

} // namespace faximage
