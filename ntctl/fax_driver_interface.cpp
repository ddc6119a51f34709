// The link monitor thread that stores offered documents, the rendering
// thread, and the component that checks, saves and hands each fax to the
// user-interface thread, and finishes what an earlier controller left.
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

#include "app/print_to_fax_job.h"
#include "ntctl/controller.h"
#include "ntctl/render_document.h"
#include "ntctl/render_folder.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "printlink/driver_link.h"
#include "printlink/fax_queue.h"

namespace ntctl {
namespace {

using printlink::TFd;

void LinkNote(const std::string &text) { std::fprintf(stderr, "qvntctl: %s\n", text.c_str()); }

// A document refused anyway needs its options only read, not waited for.
constexpr int kRefusalOptionsWaitMs = 1000;

// Where a job file waits, beside its fax, until it is moved into place: a
// name qv does not import.
std::string StagedJobFile(const std::string &faxPath) {
  std::string job = app::JobFileNameOf(faxPath);
  std::size_t slash = job.rfind('/');
  return job.substr(0, slash + 1) + "." + job.substr(slash + 1) + ".queued";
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
  const int optionsWaitMs = reason.empty() ? printlink::kAnswerWaitMs : kRefusalOptionsWaitMs;
  // Read before any answer: a record left unread when we close would reset
  // the connection before the backend reads our answer. The backend sends it
  // right after the document, but a starved backend may be late: a document
  // to take waits for it as long as the backend waits for our answer, and
  // without it is left unanswered (the backend holds the job) rather than
  // rendered on paper and resolution it did not ask for.
  std::optional<std::string> options = ReceiveOptions(link.Get(), optionsWaitMs);
  std::optional<printlink::TDocTicket> ticket =
      options ? printlink::DecodeDocTicket(*options) : std::nullopt;
  if (reason.empty() && options && !ticket)
    reason = "the document's options could not be read";
  if (!reason.empty()) {
    printlink::SendDriverRecord(link.Get(),
                                printlink::MakeDriverMessage(printlink::fdeRefused, reason));
    return true;
  }
  if (!options) {
    LinkNote("a document came without its options and was left to the print system");
    return true;
  }
  Owner->lastPeerUid_ = static_cast<long>(peer.uid);
  Store(link.Get(), document.Get(), message.TextString(), *ticket);
  return true;
}

void TMonitorThread::Store(int link, int document, const std::string &name,
                           const printlink::TDocTicket &ticket) {
  TPrintedQueue &queue = *Owner->queue_;
  auto taken = [link] {
    return printlink::SendDriverRecord(link,
                                       printlink::MakeDriverMessage(printlink::fdeFileName, ""));
  };
  // An earlier offer of this job went unanswered: it may be here already.
  if (ticket.Retry && queue.Knows(ticket.JobKey)) {
    taken();
    return;
  }
  std::string limit, error;
  std::optional<TPrintedEntry> entry = queue.Add(document, name, ticket, limit, error);
  if (!limit.empty()) {
    printlink::SendDriverRecord(link, printlink::MakeDriverMessage(printlink::fdeRefused, limit));
    return;
  }
  if (!entry) {
    LinkNote(error + "; the document was left to the print system");
    return;
  }
  // A backend that gave up meanwhile holds the job and offers it again later:
  // with a key it is recognised then, without one it is stored again then.
  if (!taken() && ticket.JobKey.empty()) {
    queue.Remove(*entry);
    return;
  }
  Owner->EnqueuePrinted(*entry);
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
  try {
    queue_ = std::make_unique<TPrintedQueue>(platform::GetAppDir() + kPrintedFolder);
  } catch (const std::exception &e) {
    throw EFaxDriverInterface(std::string("The print-to-fax controller cannot serve: ") + e.what() +
                              ".");
  }
  for (TPrintedEntry &entry : queue_->Entries())
    printed_.push_back(std::move(entry));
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
  Stop();
  renderer_.join();
  platform::DestroyMessageTarget(target_);
  close(thread_->QuitEvent);
  close(thread_->WatchHandle);
  for (TDocument &document : pending_)
    close(document.Fd);
}

void TQfxFaxDriverInterface::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A program the rendering runs now is ended here; one it starts later
    // ends itself.
    if (renderHelper_)
      renderHelper_->Kill();
  }
  printedReady_.notify_all();
}

bool TQfxFaxDriverInterface::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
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

void TQfxFaxDriverInterface::EnqueuePrinted(TPrintedEntry entry) {
  {
    std::lock_guard lock(mutex_);
    printed_.push_back(std::move(entry));
  }
  printedReady_.notify_one();
}

void TQfxFaxDriverInterface::RenderLoop() {
  for (;;) {
    TPrintedEntry entry;
    {
      std::unique_lock lock(mutex_);
      printedReady_.wait(lock, [this] { return stopping_ || !printed_.empty(); });
      if (stopping_)
        return;
      entry = std::move(printed_.front());
      printed_.pop_front();
      rendering_ = true;
    }
    TDocument document = Render(entry);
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

TQfxFaxDriverInterface::TDocument TQfxFaxDriverInterface::Render(const TPrintedEntry &entry) {
  TDocument result{entry, stRender, -1, {}};
  struct stat saved {};
  if (entry.Answered)
    result.Stage = stPublish;
  else if (!entry.Fax.empty() && lstat(entry.Fax.c_str(), &saved) != 0)
    result.Stage = stDropped;
  else if (!entry.Fax.empty() && S_ISREG(saved.st_mode) && saved.st_size > 0)
    result.Stage = stAsk;
  if (result.Stage != stRender)
    return result;
  // A private folder: the helpers' files have names others could guess.
  TRenderFolder folder(platform::TemporaryFolder());
  if (!folder.Ok()) {
    result.Error = folder.Error();
    return result;
  }
  std::string qffPath = folder.Path() + "fax.QFF";
  TFd qff(open(qffPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (qff.Get() < 0) {
    result.Error = "cannot make a temporary file in " + folder.Path() + ": " + std::strerror(errno);
    return result;
  }
  qff.Reset();
  TRenderOptions options = RenderOptionsOf(entry.Ticket);
  options.MaxBytes = printlink::MaxFaxBytes();
  options.MinFreeBytes = printlink::MinFreeBytes();
  options.Folder = folder.Path();
  TRenderResult rendered = RenderDocument(queue_->DocumentPath(entry), options, qffPath,
                                          [this](platform::TChildProcess *helper) {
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
      // Stopped: what is left waits for the next start.
      if (pending_.empty() || stopping_) {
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
  TPrintedEntry &entry = document.Entry;
  docName_ = entry.Name;
  auto tell = [this](const std::string &why) {
    platform::ShowErrorMessage("The printed document \"" + docName_ +
                               "\" could not be saved as a fax: " + why);
  };
  if (document.Stage == stPublish)
    PublishJobFile(entry.Fax);
  else if (!document.Error.empty())
    tell(document.Error);
  if (document.Stage == stDropped || document.Stage == stPublish || !document.Error.empty()) {
    queue_->Remove(entry);
    return;
  }
  try {
    if (document.Stage == stRender) {
      if (entry.Fax.empty()) {
        DoDocStart();
        // From here a start saves it under the name this start handed out.
        if (!FileName.empty() && FileName[0] == '/') {
          entry.Fax = FileName;
          if (!queue_->Update(entry))
            LinkNote("the name of the fax of \"" + docName_ + "\" could not be noted");
        }
      } else {
        FileName = entry.Fax;
      }
      std::string error = SaveDocument(fd.Get());
      fd.Reset();
      if (!error.empty()) {
        tell(error);
        queue_->Remove(entry);
        return;
      }
    } else {
      FileName = entry.Fax;
    }
    current_ = entry;
    DoDocEnd();
    current_.reset();
    if (!Stopping())
      queue_->Remove(entry);
  } catch (const std::exception &e) {
    current_.reset();
    ReportFatal(e.what());
  } catch (...) {
    current_.reset();
    ReportFatal("Unknown error");
  }
}

bool TQfxFaxDriverInterface::WriteJobFile(const std::string &phone, const std::string &recipient,
                                          const std::string &subject) {
  std::string job = app::JobFileNameOf(FileName);
  if (!current_ || current_->Fax != FileName)
    return ntctl::WriteJobFile(job, phone, recipient, subject);
  // Staged first and noted as answered: a start that finds the note moves a
  // staged file into place and never asks again, so the job appears once.
  if (!ntctl::WriteJobFile(job, phone, recipient, subject, StagedJobFile(FileName)))
    return false;
  current_->Answered = true;
  queue_->Update(*current_);
  return PublishJobFile(FileName);
}

bool TQfxFaxDriverInterface::PublishJobFile(const std::string &faxPath) {
  std::string job = app::JobFileNameOf(faxPath);
  if (rename(StagedJobFile(faxPath).c_str(), job.c_str()) != 0) {
    if (errno == ENOENT)
      return true; // moved already
    platform::InfoBox("Unable to write to " + job);
    return false;
  }
  SyncFolder(platform::DirOf(job));
  return true;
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
  struct stat target {};
  if (lstat(path.c_str(), &target) == 0) {
    // A written fax is never overwritten.
    if (!S_ISREG(target.st_mode) || target.st_size != 0)
      return path + " already holds a fax";
  } else if (errno != ENOENT) {
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  // Written beside it and moved in whole: a start finds the fax complete or
  // its name still empty.
  std::string temp =
      platform::JoinPath(platform::DirOf(path), "." + path.substr(path.rfind('/') + 1) + ".XXXXXX");
  TFd out(platform::CreateTempFile(temp, 0600));
  if (out.Get() < 0)
    return "cannot write " + path + ": " + std::strerror(errno);
  std::string error;
  struct statvfs disk {};
  if (fstatvfs(out.Get(), &disk) == 0)
    error = printlink::FreeSpaceShortfall(disk, size, printlink::MinFreeBytes(),
                                          "in the outgoing folder");
  if (error.empty() && (lseek(fd, 0, SEEK_SET) != 0 || !printlink::CopyAll(fd, out.Get()) ||
                        fsync(out.Get()) != 0 || rename(temp.c_str(), path.c_str()) != 0))
    error = "cannot write " + path + ": " + std::strerror(errno);
  out.Reset();
  if (!error.empty()) {
    unlink(temp.c_str());
    unlink(path.c_str()); // the name was reserved for this document, empty
    return error;
  }
  SyncFolder(platform::DirOf(path));
  return {};
}

void TQfxFaxDriverInterface::ReportFatal(const std::string &message) {
  {
    std::lock_guard lock(mutex_);
    fatalMessage_ = message;
  }
  platform::PostMessage(target_, kMsgFatal, 0, 0);
}

} // namespace ntctl
