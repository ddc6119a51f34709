// Raw pseudo-terminal pairs with a COMn link to the slave, and sending to and
// receiving from the master side.
#include "serial/testsupport/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "serial/port_resolver.h"

namespace serial {

int OpenRawPty(int &master, std::string &slavePath) {
  // master is set to -1 first, so every failure leaves it marking no descriptor.
  master = -1;
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -errno;
  char name[128];
  // grantpt and unlockpt must both succeed before the slave can be opened; errno is saved before
  // close can change it.
  if (grantpt(fd) < 0 || unlockpt(fd) < 0 || ptsname_r(fd, name, sizeof name) != 0) {
    int err = errno;
    close(fd);
    return -err;
  }
  // Termios set through the master belongs to the slave: raw from the start,
  // so nothing is echoed or translated before the port is opened.
  termios t;
  // If reading or setting the terminal fails, that is ignored and the pair keeps its default
  // settings.
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  master = fd;
  slavePath = name;
  return 0;
}

PtyPort::PtyPort(int comNumber) {
  int rc = OpenRawPty(master_, slavePath_);
  if (rc < 0) {
    error_ = std::string("pty: ") + std::strerror(-rc);
    return;
  }
  std::string folder = PortFolder();
  // An error here is ignored, since the folder may already exist; a real failure shows up at
  // symlink.
  mkdir(folder.c_str(), 0755);
  linkPath_ = folder + "COM" + std::to_string(comNumber);
  // Removing any old entry first lets a stale COMn link be replaced.
  unlink(linkPath_.c_str());
  if (symlink(slavePath_.c_str(), linkPath_.c_str()) < 0) {
    error_ = "link " + linkPath_ + ": " + std::strerror(errno);
    // Without the link the master is closed, so Ok() reports false.
    close(master_);
    master_ = -1;
    linkPath_.clear();
  }
}

PtyPort::~PtyPort() {
  CloseMaster();
  if (!linkPath_.empty())
    unlink(linkPath_.c_str());
}

void PtyPort::CloseMaster() {
  if (master_ >= 0)
    close(master_);
  // A second call finds master_ at -1 and closes nothing.
  master_ = -1;
}

bool PtyPort::Send(const std::string &bytes, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN comes from the non-blocking master when the slave's buffer is full and leads to a
    // wait for room; any other error fails.
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd p{master_, POLLOUT, 0};
    // poll's own result is not needed: the loop retries the write and rechecks the deadline.
    poll(&p, 1, static_cast<int>(left.count()));
  }
  return true;
}

std::string PtyPort::Receive(size_t want, int timeoutMs) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{master_, POLLIN, 0};
    // Nothing readable in time loops back, where the deadline check ends the loop.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buf[512];
    // Reads no more than is still wanted, so bytes beyond want stay queued for the next call.
    ssize_t n = read(master_, buf, std::min(sizeof buf, want - out.size()));
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      break; // EIO: no slave open
  }
  return out;
}

} // namespace serial
