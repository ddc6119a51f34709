/*
 * Names, addresses and checks the per-user driver link socket, and sends or receives one
 * fixed-size driver message record over it, optionally with one file descriptor attached through
 * SCM_RIGHTS. DriverLinkName supplies the name that DriverLinkAddress turns into a socket address;
 * SendDriverRecord and ReceiveDriverRecord are the two ends of one record exchange.
 */
#include "ntctl/driver_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace ntctl {

// The base comes from QV_DRIVER_LINK when it is set and non-empty, else kDriverLinkBase; base "x"
// with uid 1000 gives "x.1000".
std::string DriverLinkName(uid_t uid) {
  const char *base = std::getenv("QV_DRIVER_LINK");
  std::string name = (base && *base) ? base : kDriverLinkBase;
  return name + "." + std::to_string(uid);
}

sockaddr_un DriverLinkAddress(const std::string &name, socklen_t *length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero, making this an abstract-namespace address; the name goes after it,
  // truncated to fit, and the length covers only the bytes used, with no terminator.
  std::size_t n = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), n);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return address;
}

bool PeerCredentials(int fd, ucred &cred) {
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred);
}

long PrintSystemUid() {
  passwd entry{};
  passwd *found = nullptr;
  char buffer[4096];
  // Returns -1 when the lookup fails or there is no "lp" user.
  if (getpwnam_r("lp", &entry, buffer, sizeof(buffer), &found) != 0 || !found)
    return -1;
  return static_cast<long>(found->pw_uid);
}

bool SendDriverRecord(int socketFd, const TFaxDriverMessage &message, int fd) {
  auto bytes = EncodeDriverMessage(message);
  iovec io{bytes.data(), bytes.size()};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  // The control block is attached only for a real descriptor, so fd -1 sends a plain record.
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
  do
    sent = sendmsg(socketFd, &header, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  // Only a complete send counts; a short send is failure.
  return sent == static_cast<ssize_t>(bytes.size());
}

long ReceiveDriverRecord(int socketFd, std::uint8_t (&buffer)[kFaxDriverMessageSize], int *fd) {
  *fd = -1;
  iovec io{buffer, kFaxDriverMessageSize};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  ssize_t got;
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
      // Only the first descriptor received is kept; extras are closed so they do not leak.
      if (*fd < 0)
        *fd = received;
      else
        close(received);
    }
  }
  return static_cast<long>(got);
}

} // namespace ntctl
