// The link monitor thread that takes offered documents, the rendering thread,
// and the component that checks, saves and hands each fax to the
// user-interface thread.
#include "ntctl/fax_driver_interface.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ntctl/render_folder.h"
#include "platform/files.h"
#include "platform/message_service.h"
#include "printdriver/render_document.h"
#include "printlink/driver_link.h"
#include "printlink/fax_queue.h"

namespace ntctl {
namespace {

using printlink::TFd;

void LinkNote(const std::string &text) { std::fprintf(stderr, "qvntctl: %s\n", text.c_str()); }

// A document refused anyway needs its options only read, not waited for.
constexpr int kRefusalOptionsWaitMs = 1000;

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
      Scan();
      pollfd fds[2] = {{QuitEvent, POLLIN, 0}, {WatchHandle, POLLIN, 0}};
      int rc = poll(fds, 2, TQfxFaxDriverInterface::kRescanMs);
      if (rc < 0 && errno != EINTR)
        return;
      if (fds[0].revents & POLLIN)
        return;
      if (fds[1].revents & POLLIN) {
        // Which names changed does not matter: the scan looks at them all.
        alignas(inotify_event) char events[4096];
        [[maybe_unused]] ssize_t got = read(WatchHandle, events, sizeof(events));
      }
    }
  } catch (const std::exception &e) {
    Owner->ReportFatal(e.what());
  } catch (...) {
    Owner->ReportFatal("Unknown error");
  }
}

void TMonitorThread::Scan() {
  const std::string &folder = Owner->LinkFolder();
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return;
  std::set<std::string> present;
  std::vector<std::string> fresh;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!printlink::IsLinkSocketName(name))
      continue;
    struct stat st {};
    // Only the print system can make entries here; anything else is not ours to use.
    if (lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        !printlink::IsPrintSystemUid(st.st_uid))
      continue;
    present.insert(name);
    std::pair<ino_t, long long> identity{
        st.st_ino, static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    auto tried = tried_.find(name);
    if (tried != tried_.end() && tried->second == identity)
      continue; // served, or dead, already
    tried_[name] = identity;
    fresh.push_back(name);
  }
  closedir(dir);
  std::erase_if(tried_, [&](const auto &entry) { return !present.count(entry.first); });
  for (const std::string &name : fresh)
    if (!Take(folder + "/" + name))
      tried_.erase(name); // looked at again by the next scan
}

std::optional<std::string> TMonitorThread::ReceiveOptions(int link, int waitMs) {
  std::optional<std::string> options;
  std::uint8_t buffer[printlink::kFaxDriverMessageSize];
  int extra = -1;
  if (printlink::WaitReadable(link, QuitEvent, waitMs) > 0 &&
      printlink::ReceiveDriverRecord(link, buffer, &extra) ==
          long(printlink::kFaxDriverMessageSize)) {
    printlink::TFaxDriverMessage next =
        printlink::DecodeDriverMessage(buffer, printlink::kFaxDriverMessageSize);
    if (next.Event == printlink::fdeDocOptions)
      options = next.TextString();
  }
  if (extra >= 0)
    close(extra);
  return options;
}

bool TMonitorThread::Take(const std::string &path) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!printlink::LinkAddress(path, address, length))
    return true;
  TFd link(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (link.Get() < 0)
    return false;
  if (connect(link.Get(), reinterpret_cast<sockaddr *>(&address), length) != 0)
    return errno != EAGAIN; // a full backlog (others connecting) clears; a refusal is a
                            // backend that has gone
  ucred peer{};
  if (!printlink::PeerCredentials(link.Get(), peer) || !printlink::IsPrintSystemUid(peer.uid)) {
    LinkNote("a print job's socket not served by the print system was left alone");
    return true;
  }
  if (printlink::WaitReadable(link.Get(), QuitEvent, printlink::kAnswerWaitMs) <= 0)
    return true;
  std::uint8_t buffer[printlink::kFaxDriverMessageSize];
  int received = -1;
  long got = printlink::ReceiveDriverRecord(link.Get(), buffer, &received);
  TFd document(received);
  if (got <= 0)
    return true;
  if (got != long(printlink::kFaxDriverMessageSize)) {
    LinkNote("a record of " + std::to_string(got) + " bytes was refused");
    return true;
  }
  printlink::TFaxDriverMessage message =
      printlink::DecodeDriverMessage(buffer, printlink::kFaxDriverMessageSize);
  if (message.Event == printlink::fdeNone)
    return true;
  if (message.Event != printlink::fdeDocStart) {
    // One bad record would otherwise end print-to-fax for the whole session.
    char text[64];
    std::snprintf(text, sizeof(text), "Unknown incoming event encountered:%d", message.Event);
    LinkNote(text);
    return true;
  }
  struct stat st {};
  std::string reason;
  if (document.Get() < 0 || fstat(document.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    reason = "the document came without its file";
  else if (st.st_size > printlink::MaxFaxBytes())
    reason = "the document takes more than " + printlink::SizeText(printlink::MaxFaxBytes());
  // Read before any answer: a record left unread when we close would reset
  // the connection before the backend reads our answer. The backend sends it
  // right after the document, but a starved backend may be late: a document
  // to take waits for it as long as the backend waits for our answer, and
  // without it is left unanswered (the backend holds the job) rather than
  // rendered on paper and resolution it did not ask for.
  std::optional<std::string> options =
      ReceiveOptions(link.Get(), reason.empty() ? printlink::kAnswerWaitMs : kRefusalOptionsWaitMs);
  if (!reason.empty()) {
    printlink::SendDriverRecord(link.Get(),
                                printlink::MakeDriverMessage(printlink::fdeRefused, reason));
    return true;
  }
  if (!options) {
    LinkNote("a document came without its options and was left to the print system");
    return true;
  }
  // A backend that gave up meanwhile holds the job and offers it again later.
  if (!printlink::SendDriverRecord(link.Get(),
                                   printlink::MakeDriverMessage(printlink::fdeFileName, "")))
    return true;
  Owner->lastPeerUid_ = static_cast<long>(peer.uid);
  Owner->EnqueuePrinted({message.TextString(), document.Release(), *options});
  return true;
}

TQfxFaxDriverInterface::TQfxFaxDriverInterface(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {
  folder_ = printlink::LinkFolder();
  if (std::string why = printlink::CheckLinkFolder(folder_); !why.empty())
    throw EFaxDriverInterface("The print-to-fax controller cannot serve: " + why +
                              ". Run qvntinst as administrator to install the fax printer.");
  TFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch.Get() < 0 ||
      inotify_add_watch(watch.Get(), folder_.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    throw EFaxDriverInterface("Unable to watch the print-to-fax folder " + folder_ + ": " +
                              std::strerror(errno));
  TFd quit(eventfd(0, EFD_CLOEXEC));
  if (quit.Get() < 0)
    throw EFaxDriverInterface("Unable to create event");
  // What a killed controller of ours was rendering; nobody else's.
  RemoveStaleRenderFolders(platform::TemporaryFolder());
  thread_ = std::make_unique<TMonitorThread>(this);
  target_ =
      platform::CreateMessageTarget([this](platform::HWND, platform::UINT msg, platform::WPARAM,
                                           platform::LPARAM) { return WndProc(msg); });
  thread_->WatchHandle = watch.Release();
  thread_->QuitEvent = quit.Release();
  renderer_ = std::thread([this] { RenderLoop(); });
  thread_->Resume();
}

TQfxFaxDriverInterface::~TQfxFaxDriverInterface() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = write(thread_->QuitEvent, &one, sizeof(one));
  thread_->WaitFor();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A program the rendering runs now is ended here; one it starts later
    // ends itself.
    if (renderHelper_)
      renderHelper_->Kill();
  }
  printedReady_.notify_all();
  renderer_.join();
  for (TPrinted &printed : printed_)
    close(printed.Fd);
  platform::DestroyMessageTarget(target_);
  close(thread_->QuitEvent);
  close(thread_->WatchHandle);
  for (TDocument &document : pending_)
    close(document.Fd);
}

void TQfxFaxDriverInterface::DoDocStart() {
  if (OnDocStart)
    OnDocStart(*this);
}

void TQfxFaxDriverInterface::DoDocEnd() {
  if (OnDocEnd)
    OnDocEnd(*this);
}

std::size_t TQfxFaxDriverInterface::PendingDocuments() const {
  std::lock_guard lock(mutex_);
  return printed_.size() + (rendering_ ? 1 : 0) + pending_.size() + (running_ ? 1 : 0);
}

void TQfxFaxDriverInterface::EnqueuePrinted(TPrinted printed) {
  {
    std::lock_guard lock(mutex_);
    printed_.push_back(std::move(printed));
  }
  printedReady_.notify_one();
}

void TQfxFaxDriverInterface::RenderLoop() {
  for (;;) {
    TPrinted printed;
    {
      std::unique_lock lock(mutex_);
      printedReady_.wait(lock, [this] { return stopping_ || !printed_.empty(); });
      if (stopping_)
        return;
      printed = std::move(printed_.front());
      printed_.pop_front();
      rendering_ = true;
    }
    TDocument document = Render(printed);
    bool stopped;
    {
      std::lock_guard lock(mutex_);
      rendering_ = false;
      stopped = stopping_;
    }
    if (stopped) {
      if (document.Fd >= 0)
        close(document.Fd);
      return;
    }
    Enqueue(std::move(document));
  }
}

TQfxFaxDriverInterface::TDocument TQfxFaxDriverInterface::Render(TPrinted &printed) {
  TDocument result{printed.Name, -1, {}};
  TFd source(printed.Fd);
  printed.Fd = -1;
  // A private folder: the helpers' files have names others could guess.
  TRenderFolder folder(platform::TemporaryFolder());
  if (!folder.Ok()) {
    result.Error = folder.Error();
    return result;
  }
  std::string documentPath = folder.Path() + "document";
  std::string qffPath = folder.Path() + "fax.QFF";
  TFd copy(open(documentPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  std::string limit;
  bool copied =
      copy.Get() >= 0 && lseek(source.Get(), 0, SEEK_SET) == 0 &&
      printlink::CopyWithinCaps(source.Get(), copy.Get(), "where the document is rendered", limit);
  int copyError = errno;
  source.Reset();
  copy.Reset();
  TFd qff(copied ? open(qffPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1);
  if (!copied || qff.Get() < 0) {
    result.Error = !limit.empty() ? limit
                                  : "cannot make a temporary file in " + folder.Path() + ": " +
                                        std::strerror(copied ? errno : copyError);
    return result;
  }
  qff.Reset();
  printdriver::TRenderOptions options = printdriver::OptionsFromJob(printed.Options, "");
  options.MaxBytes = printlink::MaxFaxBytes();
  options.MinFreeBytes = printlink::MinFreeBytes();
  options.Folder = folder.Path();
  printdriver::TRenderResult rendered = printdriver::RenderDocument(
      documentPath, options, qffPath, [this](platform::TChildProcess *helper) {
        std::lock_guard lock(mutex_);
        renderHelper_ = helper;
        if (helper && stopping_)
          helper->Kill();
      });
  if (!rendered.Ok) {
    result.Error = rendered.Error;
    return result;
  }
  // Open past the folder's removal.
  TFd fax(open(qffPath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fax.Get() < 0 || fstat(fax.Get(), &st) != 0) {
    result.Error = std::string("cannot read the rendered fax: ") + std::strerror(errno);
    return result;
  }
  result.Error = CheckDocument(static_cast<long long>(st.st_size));
  if (result.Error.empty())
    result.Fd = fax.Release();
  return result;
}

void TQfxFaxDriverInterface::SetDocumentCheck(std::function<std::string(long long)> check) {
  std::lock_guard lock(mutex_);
  check_ = std::move(check);
}

std::string TQfxFaxDriverInterface::CheckDocument(long long size) {
  if (size > printlink::MaxFaxBytes())
    return "the fax would take more than " + printlink::SizeText(printlink::MaxFaxBytes());
  std::function<std::string(long long)> check;
  {
    std::lock_guard lock(mutex_);
    check = check_;
  }
  return check ? check(size) : std::string();
}

void TQfxFaxDriverInterface::Enqueue(TDocument document) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(document));
  }
  platform::PostMessage(target_, kMsgDocument, 0, 0);
}

platform::LRESULT TQfxFaxDriverInterface::WndProc(platform::UINT msg) {
  if (msg == kMsgDocument) {
    RunDocuments();
  } else if (msg == kMsgFatal) {
    std::string message;
    {
      std::lock_guard lock(mutex_);
      message = fatalMessage_;
    }
    if (OnFatalError) {
      OnFatalError(message);
    } else {
      platform::ShowErrorMessage(message);
      platform::PostQuitMessage(1);
    }
  }
  return 0;
}

void TQfxFaxDriverInterface::RunDocuments() {
  {
    std::lock_guard lock(mutex_);
    // A dialog's loop runs this again: the document being handled goes first.
    if (running_)
      return;
    running_ = true;
  }
  for (;;) {
    TDocument document;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        running_ = false;
        return;
      }
      document = std::move(pending_.front());
      pending_.pop_front();
    }
    Handle(document);
  }
}

void TQfxFaxDriverInterface::Handle(TDocument &document) {
  TFd fd(document.Fd);
  docName_ = document.Name;
  if (!document.Error.empty()) {
    platform::ShowErrorMessage("The printed document \"" + docName_ +
                               "\" could not be saved as a fax: " + document.Error);
    return;
  }
  try {
    DoDocStart();
    std::string error = SaveDocument(fd.Get());
    fd.Reset();
    if (!error.empty()) {
      platform::ShowErrorMessage("The printed document \"" + docName_ +
                                 "\" could not be saved as a fax: " + error);
      return;
    }
    DoDocEnd();
  } catch (const std::exception &e) {
    ReportFatal(e.what());
  } catch (...) {
    ReportFatal("Unknown error");
  }
}

std::string TQfxFaxDriverInterface::SaveDocument(int fd) {
  const std::string path = FileName;
  if (path.empty() || path[0] != '/')
    return "no outgoing folder to save it in";
  struct stat source {};
  if (fstat(fd, &source) != 0)
    return std::strerror(errno);
  long long size = source.st_size;
  if (size > printlink::MaxFaxBytes())
    return "it takes more than " + printlink::SizeText(printlink::MaxFaxBytes());
  TFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.Get() < 0)
    return "cannot write " + path + ": " + std::strerror(errno);
  struct stat target {};
  // A written fax is never overwritten.
  if (fstat(out.Get(), &target) != 0 || !S_ISREG(target.st_mode) || target.st_size != 0)
    return path + " already holds a fax";
  std::string error;
  struct statvfs disk {};
  if (fstatvfs(out.Get(), &disk) == 0)
    error = printlink::FreeSpaceShortfall(disk, size, printlink::MinFreeBytes(),
                                          "in the outgoing folder");
  if (error.empty() &&
      (lseek(fd, 0, SEEK_SET) != 0 || !printlink::CopyAll(fd, out.Get()) || fsync(out.Get()) != 0))
    error = "cannot write " + path + ": " + std::strerror(errno);
  if (!error.empty())
    unlink(path.c_str()); // the name was reserved for this document, empty
  return error;
}

void TQfxFaxDriverInterface::ReportFatal(const std::string &message) {
  {
    std::lock_guard lock(mutex_);
    fatalMessage_ = message;
  }
  platform::PostMessage(target_, kMsgFatal, 0, 0);
}

} // namespace ntctl
