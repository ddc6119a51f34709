// Listening on the job's socket and offering the fax to peers of the job's
// user until one takes it or the time is up.
#include "printlink/link_offer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace printlink {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// A listening socket at path, set up under a hidden name first so a watching
// controller never meets a name nobody listens on yet.
int Listen(const std::string &path, const std::string &setup,
           const std::function<void(const std::string &)> &onSocket, std::string &error) {
  sockaddr_un address{};
  socklen_t length = 0;
  // The hidden name is the longer one: when it fits, path fits too.
  if (!LinkAddress(setup, address, length)) {
    error = "the print-to-fax folder's path is too long for a socket";
    return -1;
  }
  TFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.Get() < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  onSocket(setup);
  unlink(setup.c_str()); // left by a backend that was killed
  // Any local user may connect: the peer's uid is checked on every connection.
  bool ok = bind(listener.Get(), reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            chmod(setup.c_str(), 0666) == 0 && listen(listener.Get(), 64) == 0;
  if (ok) {
    onSocket(path);
    ok = rename(setup.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    error = "cannot listen in the print-to-fax folder: " + std::string(std::strerror(errno));
    unlink(setup.c_str());
    onSocket("");
    return -1;
  }
  return listener.Release();
}

} // namespace

TOfferOutcome OfferDocument(const TOffer &offer) {
  auto onSocket = [&offer](const std::string &path) {
    if (offer.OnSocket)
      offer.OnSocket(path);
  };
  if (std::string why = CheckLinkFolder(offer.Folder); !why.empty())
    return {orNoLink, why};
  std::string name = LinkSocketName();
  std::string path = offer.Folder + "/" + name;
  std::string error;
  TFd listener(Listen(path, offer.Folder + "/." + name, onSocket, error));
  if (listener.Get() < 0)
    return {orNoLink, error};

  auto deadline = Clock::now() + std::chrono::milliseconds(offer.ConnectWaitMs);
  TFd link;
  while (link.Get() < 0) {
    if (WaitReadable(listener.Get(), -1, MsLeft(deadline)) <= 0)
      break;
    TFd peer(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ucred cred{};
    if (peer.Get() >= 0 && PeerCredentials(peer.Get(), cred) && cred.uid == offer.User)
      link.Reset(peer.Release());
  }
  // From here nobody else can connect.
  unlink(path.c_str());
  onSocket("");
  listener.Reset();
  if (link.Get() < 0)
    return {orNoController, {}};

  if (!SendDriverRecord(link.Get(), MakeDriverMessage(fdeDocStart, offer.DocName), offer.Document))
    return {orNoAnswer, {}};
  // A controller that refuses the document at once may be gone before its
  // options arrive: its answer still counts.
  SendDriverRecord(link.Get(), MakeDriverMessage(fdeDocOptions, offer.Options));
  if (WaitReadable(link.Get(), -1, offer.AnswerWaitMs) <= 0)
    return {orNoAnswer, {}};
  std::uint8_t buffer[kFaxDriverMessageSize];
  int extra = -1;
  long got = ReceiveDriverRecord(link.Get(), buffer, &extra);
  if (extra >= 0)
    close(extra);
  if (got != long(kFaxDriverMessageSize))
    return {orNoAnswer, {}};
  TFaxDriverMessage answer = DecodeDriverMessage(buffer, kFaxDriverMessageSize);
  if (answer.Event == fdeFileName)
    return {orTaken, {}};
  if (answer.Event == fdeRefused)
    return {orRefused, answer.TextString()};
  return {orNoAnswer, {}};
}

} // namespace printlink
