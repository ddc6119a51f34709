// Creating, writing, seeking and closing the buffered output file, and
// removing it after a failure.
#include "faximage/buffered_out_file.h"

#include "faximage/fax_errors.h"
#include "platform/io_errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faximage {
namespace {

int WriteCode(int err) { return -platform::IoCodeFromErrno(err, platform::IoDirection::Write); }

// Writes everything or fails; a write that makes no progress counts as a full disk.
int WriteAll(int fd, const uint8_t *data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return WriteCode(errno);
    if (n == 0)
      return ecDiskFull;
    data += n;
    count -= size_t(n);
  }
  return 0;
}

int Fail(OutFilePtr &f, int code) {
  DiscardOutFile(f);
  return code;
}

} // namespace

int CreateOutFile(OutFilePtr &f, const std::string &name) {
  f.reset();
  auto file = std::make_unique<TBufferedOutFile>();
  file->Fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->Fd < 0)
    return WriteCode(errno);
  struct stat st {};
  if (fstat(file->Fd, &st) == 0 && S_ISREG(st.st_mode)) {
    file->Device = st.st_dev;
    file->Inode = st.st_ino;
  }
  file->Name = name;
  f = std::move(file);
  return 0;
}

int FlushOutFile(OutFilePtr &f) {
  if (!f)
    return ecInvalidHandle;
  if (f->BufCount == 0)
    return 0;
  int rc = WriteAll(f->Fd, f->Buffer.data(), f->BufCount);
  if (rc)
    return Fail(f, rc);
  f->BufCount = 0;
  return 0;
}

int WriteOutFile(OutFilePtr &f, const void *data, size_t count) {
  if (!f)
    return ecInvalidHandle;
  if (count == 0) // data may then be null
    return 0;
  auto *src = static_cast<const uint8_t *>(data);
  if (f->BufCount + count < size_t(outBufferSize)) {
    std::memcpy(f->Buffer.data() + f->BufCount, src, count);
    f->BufCount = uint16_t(f->BufCount + count);
    return 0;
  }
  if (f->BufCount > 0) {
    size_t top = outBufferSize - f->BufCount;
    std::memcpy(f->Buffer.data() + f->BufCount, src, top);
    f->BufCount = outBufferSize;
    src += top;
    count -= top;
    if (int rc = FlushOutFile(f))
      return rc;
  }
  size_t direct = count - count % outBufferSize;
  if (direct > 0) {
    if (int rc = WriteAll(f->Fd, src, direct))
      return Fail(f, rc);
    src += direct;
    count -= direct;
  }
  std::memcpy(f->Buffer.data(), src, count);
  f->BufCount = uint16_t(count);
  return 0;
}

int SeekOutFile(OutFilePtr &f, uint64_t position) {
  if (int rc = FlushOutFile(f))
    return rc;
  if (position > uint64_t(INT64_MAX) || lseek(f->Fd, off_t(position), SEEK_SET) < 0)
    return Fail(f, -platform::IoCodeFromErrno(errno == 0 ? EINVAL : errno));
  return 0;
}

uint64_t OutFilePos(const OutFilePtr &f) {
  if (!f)
    return 0;
  off_t pos = lseek(f->Fd, 0, SEEK_CUR);
  return (pos < 0 ? 0 : uint64_t(pos)) + f->BufCount;
}

int CloseOutFile(OutFilePtr &f) {
  if (int rc = FlushOutFile(f))
    return rc;
  int fd = f->Fd;
  f->Fd = -1;
  if (close(fd) != 0) {
    int rc = WriteCode(errno);
    f->Fd = -2; // closed: only the name is left to remove
    return Fail(f, rc);
  }
  f.reset();
  return 0;
}

void DiscardOutFile(OutFilePtr &f) {
  if (!f)
    return;
  // Only the regular file we created or truncated goes; never a device or a file
  // someone put in its place meanwhile.
  struct stat st {};
  bool ours = f->Inode != 0 && lstat(f->Name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_dev == f->Device && st.st_ino == f->Inode;
  if (f->Fd >= 0)
    close(f->Fd);
  if (ours)
    unlink(f->Name.c_str());
  f.reset();
}

} // namespace faximage
