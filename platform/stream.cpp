// The file and memory streams.
#include "platform/stream.h"

#include "platform/exceptions.h"
#include "platform/io_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Both streams' SetPosition use this check; only the lower bound is tested, and no upper bound is
// set here.
void CheckPosition(std::int64_t position) {
  if (position < 0)
    throw EInOutError("Stream position " + std::to_string(position) + " is negative",
                      IoCodeFromErrno(EINVAL));
}

} // namespace

TFileStream::TFileStream(const std::string &path) : path_(path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // errno is saved before the message is built, since the string work may change it.
    int err = errno;
    throw EInOutError("Cannot open file \"" + path + "\". " + std::strerror(err),
                      IoCodeFromErrno(err, IoDirection::Read), err);
  }
}

TFileStream::~TFileStream() { close(fd_); }

std::size_t TFileStream::Read(void *buffer, std::size_t count) {
  std::size_t done = 0;
  auto *out = static_cast<char *>(buffer);
  // The loop runs because pread may give fewer bytes than asked; a return of 0 is the end of the
  // file, so a short total means the end was reached.
  while (done < count) {
    // pread reads at position_ without moving the descriptor's own offset, so position_ alone is
    // the stream position and SetPosition needs no lseek.
    ssize_t n = pread(fd_, out + done, count - done, position_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      int err = errno;
      throw EInOutError("Read error on \"" + path_ + "\". " + std::strerror(err),
                        IoCodeFromErrno(err, IoDirection::Read), err);
    }
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
    position_ += n;
  }
  return done;
}

std::int64_t TFileStream::Size() const {
  // The size comes from fstat on each call, so it follows the file if the file grows while open.
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    throw EInOutError("Cannot get the size of \"" + path_ + "\"", IoCodeFromErrno(errno));
  return st.st_size;
}

void TFileStream::SetPosition(std::int64_t position) {
  CheckPosition(position);
  position_ = position;
}

std::size_t TMemoryStream::Read(void *buffer, std::size_t count) {
  auto size = static_cast<std::int64_t>(data_.size());
  // A position at or past the end, which SetPosition allows, reads nothing.
  if (position_ >= size)
    return 0;
  // With 10 bytes, position 7 and count 5: n = min(5, 3) = 3, and the position becomes 10.
  auto n = std::min<std::size_t>(count, static_cast<std::size_t>(size - position_));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::SetPosition(std::int64_t position) {
  CheckPosition(position);
  position_ = position;
}

} // namespace platform
