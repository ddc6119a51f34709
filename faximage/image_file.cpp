// Opening, seeking and buffered reading of an image input file.
#include "faximage/image_file.h"

#include "platform/io_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faximage {

int TImageInFile::Open(const std::string &name) {
  // Closing first lets one object be reopened on another file.
  Close();
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -platform::IoCodeFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat fails, st stays zeroed, so the result is the EINVAL code rather than fstat's own
    // error.
    int code = -platform::IoCodeFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    return code;
  }
  fd_ = fd;
  // The size is taken once at open and not refreshed.
  size_ = uint64_t(st.st_size);
  filePos_ = 0;
  buffer_.assign(kBufferSize, 0);
  count_ = pos_ = 0;
  return 0;
}

void TImageInFile::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  count_ = pos_ = 0;
}

int TImageInFile::Seek(uint64_t position) {
  if (fd_ < 0)
    return -platform::IoCodeFromErrno(EBADF);
  if (::lseek(fd_, off_t(position), SEEK_SET) < 0)
    return -platform::IoCodeFromErrno(errno);
  filePos_ = position;
  // Buffered bytes are dropped, so Position then equals the requested position.
  count_ = pos_ = 0;
  return 0;
}

int TImageInFile::Refill() {
  long long n = ReadSome(buffer_.data(), kBufferSize);
  if (n < 0)
    return int(n);
  count_ = size_t(n);
  pos_ = 0;
  // A read of zero bytes means end of file; count_ becomes 0, so the next read tries again.
  return n == 0 ? ecDeviceReadError : 0;
}

long long TImageInFile::ReadSome(void *dest, size_t count) {
  if (fd_ < 0)
    return -platform::IoCodeFromErrno(EBADF);
  ssize_t n;
  do
    n = ::read(fd_, dest, count);
  while (n < 0 && errno == EINTR);
  if (n < 0)
    return -platform::IoCodeFromErrno(errno, platform::IoDirection::Read);
  // filePos_ counts bytes taken from the descriptor, including buffered ones not yet consumed.
  // Position subtracts those: after one 8192-byte refill and 100 bytes read, it is 100.
  filePos_ += uint64_t(n);
  return n;
}

int TImageInFile::ReadByte(uint8_t &b) {
  if (pos_ >= count_)
    if (int rc = Refill())
      return rc;
  b = buffer_[pos_++];
  return 0;
}

int TImageInFile::Read(void *dest, size_t count) {
  auto *out = static_cast<uint8_t *>(dest);
  while (count > 0) {
    if (pos_ >= count_)
      if (int rc = Refill())
        return rc;
    size_t n = std::min(count, count_ - pos_);
    std::memcpy(out, &buffer_[pos_], n);
    pos_ += n;
    out += n;
    count -= n;
  }
  return 0;
}

} // namespace faximage
