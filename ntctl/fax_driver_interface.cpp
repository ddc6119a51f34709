#include "ntctl/fax_driver_interface.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ntctl/driver_link.h"
#include "platform/message_service.h"

namespace ntctl {
namespace {

// Waiting connections beyond the one being served queue in the backlog.
constexpr int kBacklog = 16;

class TFd {
public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0)
      close(fd_);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

void LinkNote(const std::string &text) { std::fprintf(stderr, "qvntctl: %s\n", text.c_str()); }

// A peer may be this user, root or the print system (the backend runs as lp).
bool PeerAllowed(int connection) {
  ucred cred{};
  if (!PeerCredentials(connection, cred))
    return false;
  if (cred.uid == getuid() || cred.uid == 0)
    return true;
  long lp = PrintSystemUid();
  return lp >= 0 && cred.uid == static_cast<uid_t>(lp);
}

// 1: the connection has data, 0: silence for limitMs, -1: quit or failure.
int WaitReadable(int connection, int quitEvent, int limitMs) {
  pollfd fds[2] = {{quitEvent, POLLIN, 0}, {connection, POLLIN, 0}};
  int rc;
  do
    rc = poll(fds, 2, limitMs);
  while (rc < 0 && errno == EINTR);
  if (rc < 0 || (fds[0].revents & POLLIN))
    return -1;
  return rc == 0 ? 0 : 1;
}

} // namespace

TMonitorThread::~TMonitorThread() { WaitFor(); }

void TMonitorThread::Resume() {
  thread_ = std::thread([this] { Execute(); });
}

void TMonitorThread::WaitFor() {
  if (thread_.joinable())
    thread_.join();
}

void TMonitorThread::Execute() {
  try {
    for (;;) {
      pollfd fds[2] = {{QuitEvent, POLLIN, 0}, {PipeHandle, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (fds[0].revents & POLLIN)
        return;
      int connection = accept4(PipeHandle, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        continue; // the client went away before it was accepted
      Serve(connection);
    }
  } catch (const std::exception &e) {
    Owner->ReportFatal(e.what());
  } catch (...) {
    Owner->ReportFatal("Unknown error");
  }
}

void TMonitorThread::Serve(int connection) {
  TFd guard(connection);
  if (!PeerAllowed(connection))
    return; // closed unread
  int ready = WaitReadable(connection, QuitEvent, TQfxFaxDriverInterface::kSilenceLimitMs);
  if (ready == 0)
    LinkNote("a print job's connection stayed silent and was closed");
  if (ready <= 0)
    return;
  std::uint8_t buffer[kFaxDriverMessageSize];
  int extraFd = -1;
  long got = ReceiveDriverRecord(connection, buffer, &extraFd);
  if (extraFd >= 0)
    close(extraFd);
  if (got <= 0)
    return;
  if (got > static_cast<long>(kFaxDriverMessageSize)) {
    LinkNote("a record of " + std::to_string(got) + " bytes was refused");
    return;
  }
  TFaxDriverMessage message = DecodeDriverMessage(buffer, static_cast<std::size_t>(got));
  TQfxFaxDriverInterface &owner = *Owner;
  ucred peer{};
  if (PeerCredentials(connection, peer))
    owner.lastPeerUid_ = static_cast<long>(peer.uid);
  switch (message.Event) {
  case fdeNone:
    return;
  case fdeDocStart: {
    owner.docName_ = message.TextString();
    owner.HandOver(TQfxFaxDriverInterface::kMsgDocStart);
    std::string path = owner.FileName;
    TFd file(owner.OpenHandedOutFile(path));
    SendDriverRecord(connection, MakeDriverMessage(fdeFileName, path), file.get());
    return;
  }
  case fdeDocEnd: {
    std::string named = message.TextString();
    if (!named.empty()) {
      if (!owner.handedOut_.count(named)) {
        LinkNote("a document end for a file never handed out was ignored");
        return;
      }
      owner.FileName = named;
    }
    owner.HandOver(TQfxFaxDriverInterface::kMsgDocEnd);
    owner.handedOut_.erase(owner.FileName);
    return;
  }
  default: {
    // One bad record would otherwise end print-to-fax for the whole session.
    char text[64];
    std::snprintf(text, sizeof(text), "Unknown incoming event encountered:%d", message.Event);
    LinkNote(text);
    return;
  }
  }
}

TQfxFaxDriverInterface::TQfxFaxDriverInterface(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {
  thread_ = std::make_unique<TMonitorThread>(this);
  target_ =
      platform::CreateMessageTarget([this](platform::HWND, platform::UINT msg, platform::WPARAM,
                                           platform::LPARAM) { return WndProc(msg); });
  linkName_ = DriverLinkName(getuid());
  int pipe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  socklen_t length = 0;
  sockaddr_un address = DriverLinkAddress(linkName_, &length);
  if (pipe < 0 || bind(pipe, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(pipe, kBacklog) != 0) {
    int error = errno;
    if (pipe >= 0)
      close(pipe);
    platform::DestroyMessageTarget(target_);
    throw EFaxDriverInterface("Unable to create named pipe. Error:" + std::to_string(error));
  }
  int quit = eventfd(0, EFD_CLOEXEC);
  if (quit < 0) {
    close(pipe);
    platform::DestroyMessageTarget(target_);
    throw EFaxDriverInterface("Unable to create event");
  }
  thread_->PipeHandle = pipe;
  thread_->QuitEvent = quit;
  thread_->Resume();
}

TQfxFaxDriverInterface::~TQfxFaxDriverInterface() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = write(thread_->QuitEvent, &one, sizeof(one));
  // A hand-over still waiting fails at once, so the join below never waits on
  // this thread's own queue.
  platform::DestroyMessageTarget(target_);
  thread_->WaitFor();
  close(thread_->QuitEvent);
  close(thread_->PipeHandle);
}

void TQfxFaxDriverInterface::DoDocStart() {
  if (OnDocStart)
    OnDocStart(*this);
}

void TQfxFaxDriverInterface::DoDocEnd() {
  if (OnDocEnd)
    OnDocEnd(*this);
}

platform::LRESULT TQfxFaxDriverInterface::WndProc(platform::UINT msg) {
  try {
    if (msg == kMsgDocStart)
      DoDocStart();
    else if (msg == kMsgDocEnd)
      DoDocEnd();
  } catch (...) {
    handlerError_ = std::current_exception();
  }
  if (msg == kMsgFatal) {
    if (OnFatalError) {
      OnFatalError(fatalMessage_);
    } else {
      platform::ShowErrorMessage(fatalMessage_);
      platform::PostQuitMessage(1);
    }
  }
  return 0;
}

void TQfxFaxDriverInterface::HandOver(platform::UINT msg) {
  handlerError_ = nullptr;
  platform::LRESULT result = 0;
  if (!platform::SendMessageTimeout(target_, msg, 0, 0, platform::SMTO_NORMAL, platform::INFINITE,
                                    &result))
    throw EFaxDriverInterface("the link is closing");
  if (handlerError_) {
    std::exception_ptr error = handlerError_;
    handlerError_ = nullptr;
    std::rethrow_exception(error);
  }
}

int TQfxFaxDriverInterface::OpenHandedOutFile(std::string &path) {
  bool nameable = path.size() <= kMaxDriverText; // else the record cannot name it
  path = CutUtf8(path, kMaxDriverText);
  if (!nameable || path.empty() || path[0] != '/')
    return -1;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  struct stat st {};
  // A name is never handed out twice and a written fax never overwritten.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || handedOut_.count(path)) {
    close(fd);
    return -1;
  }
  handedOut_.insert(path);
  return fd;
}

void TQfxFaxDriverInterface::ReportFatal(const std::string &message) {
  fatalMessage_ = message;
  platform::PostMessage(target_, kMsgFatal, 0, 0);
}

} // namespace ntctl
