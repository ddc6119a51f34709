// The controller's end of the printer-driver link. A thread of its own
// watches the link folder for the print jobs' sockets, checks that the print
// system serves them, takes each document offered to this user and answers at
// once, so a backend never waits on a rendering or a dialog. A second thread
// renders the documents into faxes, as this user and one after the other, so
// a heavy document costs only its owner. The document's two events then run
// on the user-interface thread, one document after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "serial/base_component.h"

namespace platform {
class TChildProcess;
}

namespace ntctl {

class EFaxDriverInterface : public platform::Exception {
public:
  using Exception::Exception;
};

class TQfxFaxDriverInterface;
using TNotifyEvent = std::function<void(TQfxFaxDriverInterface &sender)>;

// Watches the link folder and takes the documents offered in it.
class TMonitorThread {
public:
  explicit TMonitorThread(TQfxFaxDriverInterface *owner) : Owner(owner) {}
  ~TMonitorThread();
  TMonitorThread(const TMonitorThread &) = delete;
  TMonitorThread &operator=(const TMonitorThread &) = delete;

  void Resume();
  void WaitFor();
  void Execute();

  TQfxFaxDriverInterface *Owner; // not owned
  int WatchHandle = -1;          // inotify on the link folder
  int QuitEvent = -1;            // eventfd: set once, by the destructor

private:
  void Scan();
  // Takes the document offered at path; false when the socket is to be
  // tried again.
  bool Take(const std::string &path);
  // The fdeDocOptions record that follows the document, waited for at most
  // waitMs; none when it did not come.
  std::optional<std::string> ReceiveOptions(int link, int waitMs);
  // Sockets met already, by name: their inode and change time (a new socket
  // under an old name may reuse the inode).
  std::map<std::string, std::pair<ino_t, long long>> tried_;
  std::thread thread_;
};

class TQfxFaxDriverInterface : public serial::TQfxBaseComponent {
public:
  static constexpr const char *kDefaultFileName = "C:\\DEFAULT.QFF";
  // The folder is looked at this often besides its change notices.
  static constexpr int kRescanMs = 1000;

  // Watches printlink::LinkFolder(); throws EFaxDriverInterface saying why
  // the link cannot be served. Must be built on the user-interface thread.
  explicit TQfxFaxDriverInterface(platform::TComponent *owner = nullptr);
  ~TQfxFaxDriverInterface() override;

  // Where the next document is saved; the OnDocStart handler sets it.
  std::string FileName = kDefaultFileName;
  const std::string &DocName() const { return docName_; }
  TNotifyEvent OnDocStart;
  // Runs once the document is saved at FileName.
  TNotifyEvent OnDocEnd;

  virtual void DoDocStart();
  virtual void DoDocEnd();

  // check runs on the rendering thread once a document is rendered into a
  // fax of size bytes, after the size cap: why it cannot be saved, or empty.
  // The text is shown to the user.
  void SetDocumentCheck(std::function<std::string(long long size)> check);

  // Where an error the link cannot handle goes (a handler's error). Runs on
  // the user-interface thread; the default shows the text as the
  // application's error display and quits with 1.
  std::function<void(const std::string &message)> OnFatalError;

  const std::string &LinkFolder() const { return folder_; }
  // The uid of the last peer whose document was taken (-1: none yet).
  long LastPeerUid() const { return lastPeerUid_.load(); }
  // Documents taken whose rendering or events have not finished yet.
  std::size_t PendingDocuments() const;

private:
  friend class TMonitorThread;
  enum : platform::UINT { kMsgDocument = platform::WM_USER + 1, kMsgFatal };

  struct TDocument {
    std::string Name;
    int Fd = -1;       // read-only, owned
    std::string Error; // why it could not be rendered (Fd is then -1)
  };
  struct TPrinted {
    std::string Name;
    int Fd = -1; // the printed document, read-only, owned
    std::string Options;
  };

  platform::LRESULT WndProc(platform::UINT msg);
  // Link thread: queues a taken document for the rendering thread.
  void EnqueuePrinted(TPrinted printed);
  // Rendering thread: renders each queued document until the destructor.
  void RenderLoop();
  TDocument Render(TPrinted &printed);
  // Rendering thread: why a fax of size bytes is not saved, or empty.
  std::string CheckDocument(long long size);
  // Rendering thread: queues a rendered document for the user-interface thread.
  void Enqueue(TDocument document);
  // User-interface thread: every queued document through its events.
  void RunDocuments();
  void Handle(TDocument &document);
  // Copies the document into FileName; empty, or why it was not saved.
  std::string SaveDocument(int fd);
  void ReportFatal(const std::string &message);

  std::atomic<long> lastPeerUid_ = -1;
  std::string folder_;
  std::string docName_;
  std::unique_ptr<TMonitorThread> thread_;
  platform::HWND target_ = 0;
  mutable std::mutex mutex_; // guards the queues, running_, renderHelper_, check_ and fatalMessage_
  std::deque<TPrinted> printed_; // taken, not yet rendered
  bool rendering_ = false;
  bool stopping_ = false;
  std::condition_variable printedReady_;
  platform::TChildProcess *renderHelper_ = nullptr; // the program the rendering runs now
  std::thread renderer_;
  std::deque<TDocument> pending_;
  bool running_ = false; // RunDocuments is active (nested loops must not start another)
  std::function<std::string(long long size)> check_;
  std::string fatalMessage_;
};

} // namespace ntctl
