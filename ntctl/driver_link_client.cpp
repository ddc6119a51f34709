/*
 * Connects to a per-user controller over an abstract SOCK_SEQPACKET socket and sends it one driver
 * record per connection. Connect retries until a deadline and rejects a server whose credentials
 * show another uid. DocStart sends the document's name and takes back a path plus an attached
 * descriptor. DocEnd sends the path and blocks until the controller closes its end.
 */
#include "ntctl/driver_link_client.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "ntctl/driver_link.h"

namespace ntctl {

TDriverLinkClient::TDriverLinkClient(std::string name, uid_t serverUid, int waitMs, int retryMs)
    : name_(std::move(name)), serverUid_(serverUid), waitMs_(waitMs), retryMs_(retryMs) {}

// Each failed attempt closes its socket and makes a new one, retrying every retryMs until waitMs
// has passed; the uid check then runs before any record is sent.
TLinkStatus TDriverLinkClient::Connect(int &fd) {
  socklen_t length = 0;
  sockaddr_un address = DriverLinkAddress(name_, &length);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  for (;;) {
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return lsBroken;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
      break;
    close(fd);
    fd = -1;
    if (std::chrono::steady_clock::now() >= deadline)
      return lsNoServer;
    std::this_thread::sleep_for(std::chrono::milliseconds(retryMs_));
  }
  ucred cred{};
  if (!PeerCredentials(fd, cred) || cred.uid != serverUid_) {
    close(fd);
    fd = -1;
    return lsOtherUser;
  }
  return lsOk;
}

TLinkStatus TDriverLinkClient::DocStart(const std::string &docName, std::string &path, int &fd) {
  fd = -1;
  int link = -1;
  if (TLinkStatus status = Connect(link); status != lsOk)
    return status;
  TLinkStatus status = lsBroken;
  std::uint8_t buffer[kFaxDriverMessageSize];
  int received = -1;
  if (SendDriverRecord(link, MakeDriverMessage(fdeDocStart, docName))) {
    long got = ReceiveDriverRecord(link, buffer, &received);
    TFaxDriverMessage answer = DecodeDriverMessage(buffer, got > 0 ? std::size_t(got) : 0);
    // Only a full-size fdeFileName answer counts; a short, cut or empty reply leaves lsBroken.
    if (got == long(kFaxDriverMessageSize) && answer.Event == fdeFileName) {
      path = answer.TextString();
      status = received >= 0 ? lsOk : lsRefused;
    }
  }
  close(link);
  if (status == lsOk)
    fd = received;
  else if (received >= 0)
    close(received);
  return status;
}

TLinkStatus TDriverLinkClient::DocEnd(const std::string &path) {
  int link = -1;
  if (TLinkStatus status = Connect(link); status != lsOk)
    return status;
  TLinkStatus status = lsBroken;
  if (SendDriverRecord(link, MakeDriverMessage(fdeDocEnd, path))) {
    // The controller closes the connection once its dialog is answered.
    char byte;
    ssize_t got;
    // Reads until end of connection or a non-EINTR error; either way the status becomes lsOk.
    do
      got = recv(link, &byte, 1, 0);
    while (got > 0 || (got < 0 && errno == EINTR));
    status = lsOk;
  }
  close(link);
  return status;
}

} // namespace ntctl
