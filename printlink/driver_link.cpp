// The link folder and its checks, the print system's user, socket names and
// addresses, peer credentials, and records sent with a file descriptor.
#include "printlink/driver_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace printlink {
namespace {

constexpr std::string_view kSocketPrefix = "fax-";

} // namespace

// Gives true only on reaching the end of input. A read error, a write error or a refusal by
// mayWrite gives false. mayWrite is asked after each read and before writing, with total already
// counting that chunk, so a refused chunk never reaches to.
bool CopyAll(int from, int to, const std::function<bool(long long, long long)> &mayWrite) {
  char buffer[65536];
  long long total = 0;
  for (;;) {
    ssize_t got = read(from, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got == 0;
    total += got;
    if (mayWrite && !mayWrite(total, got))
      return false;
    // Writes may be partial, so this loops until the whole chunk is out, retrying on EINTR.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, std::size_t(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return false;
      done += put;
    }
  }
}

// kCopyBytesPerSecond / 1000 is 20,000 bytes per millisecond, so a 100,000,000-byte document waits
// 5000 + 5000 = 10,000 ms. Negative sizes count as zero.
int AnswerWaitMs(long long bytes) {
  return kAnswerWaitMs + int(std::max(0LL, bytes) / (kCopyBytesPerSecond / 1000));
}

std::string LinkFolder() {
  const char *folder = std::getenv("QV_FAX_LINK_DIR");
  std::string path = (folder && *folder) ? folder : kLinkFolder;
  // Trailing slashes are dropped but a lone "/" is kept, so "/spool//" becomes "/spool".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

long PrintSystemUid() {
  passwd entry{};
  passwd *found = nullptr;
  char buffer[4096];
  // A failed lookup, a missing entry or an entry too large for the buffer all give -1, and
  // IsPrintSystemUid then accepts root alone.
  if (getpwnam_r("lp", &entry, buffer, sizeof(buffer), &found) != 0 || !found)
    return -1;
  return static_cast<long>(found->pw_uid);
}

bool IsPrintSystemUid(uid_t uid) {
  if (uid == 0)
    return true;
  long lp = PrintSystemUid();
  return lp >= 0 && uid == static_cast<uid_t>(lp);
}

std::string CheckLinkFolder(const std::string &folder) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
  if (lstat(folder.c_str(), &st) != 0)
    return "the print-to-fax folder " + folder + " is missing (" + std::strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode))
    return "the print-to-fax folder " + folder + " is not a folder";
  if (!IsPrintSystemUid(st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "the print-to-fax folder " + folder + " may be written by others than the print system";
  return {};
}

std::string LinkSocketName() {
  std::uint8_t bytes[8] = {};
  std::size_t got = 0;
  // Retries after EINTR and short reads. Any other error leaves fewer than 8 bytes and triggers
  // the clock-and-pid fallback.
  while (got < sizeof(bytes)) {
    ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0 && errno != EINTR)
      break;
    got += n > 0 ? std::size_t(n) : 0;
  }
  if (got < sizeof(bytes)) { // no kernel randomness: still unique, and naming nobody
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint64_t mixed = std::uint64_t(now) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(getpid());
    std::memcpy(bytes, &mixed, sizeof(bytes));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name(kSocketPrefix);
  // Each byte becomes two lowercase hex digits, high nibble first, giving 16 digits after the
  // prefix.
  for (std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

// Needs at least one character after the prefix. A hidden setup name starts with '.', so it never
// matches.
bool IsLinkSocketName(const std::string &name) {
  return name.size() > kSocketPrefix.size() &&
         name.compare(0, kSocketPrefix.size(), kSocketPrefix) == 0;
}

bool LinkAddress(const std::string &path, sockaddr_un &address, socklen_t &length) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must leave room for a terminating zero, which the zeroed address already holds, and
  // length counts that zero.
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool PeerCredentials(int fd, ucred &cred) {
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred);
}

bool SendDriverRecord(int socketFd, const TFaxDriverMessage &message, int fd) {
  auto bytes = EncodeDriverMessage(message);
  iovec io{bytes.data(), bytes.size()};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr *c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  ssize_t sent;
  // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, and MSG_DONTWAIT makes a full socket
  // fail instead of blocking. Success means all 257 bytes went in one call.
  do
    sent = sendmsg(socketFd, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

long ReceiveDriverRecord(int socketFd, std::uint8_t (&buffer)[kFaxDriverMessageSize], int *fd) {
  *fd = -1;
  iovec io{buffer, kFaxDriverMessageSize};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  // Has room for four descriptors. The first one found is kept and the others are closed, so none
  // stays open unnoticed.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  ssize_t got;
  // MSG_TRUNC makes the result the record's full size even when it was longer than the buffer.
  // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec.
  do
    got = recvmsg(socketFd, &header, MSG_TRUNC | MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
      continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (*fd < 0)
        *fd = received;
      else
        close(received);
    }
  }
  return static_cast<long>(got);
}

int WaitReadable(int fd, int quitFd, int limitMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a wait interrupted by a signal resumes with only the time left.
  auto deadline = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {quitFd, POLLIN, 0}};
    int wait = -1;
    if (limitMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? int(left.count()) : 0;
    }
    int rc = poll(fds, quitFd >= 0 ? 2 : 1, wait);
    if (rc < 0 && errno == EINTR)
      continue;
    // The quit descriptor is checked before fd, so quitting wins when both are ready. Any event on
    // it, a hang-up included, counts.
    if (rc < 0 || (quitFd >= 0 && fds[1].revents != 0))
      return -1;
    if (rc == 0)
      return 0;
    return 1; // readable, or hung up: the read says which
  }
}

} // namespace printlink
