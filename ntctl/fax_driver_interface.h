// The controller's end of the printer-driver link. A thread of its own
// watches the link folder for the print jobs' sockets, checks that the print
// system serves them, stores each document offered to this user in the user's
// folder of printed documents and answers once it is on disk, so a backend
// never waits on a rendering or a dialog and no document dies with the
// controller. A second thread renders the documents into faxes, as this user
// and one after the other, so a heavy document costs only its owner. The
// document's two events then run on the user-interface thread, one document
// after the other; a document leaves the folder once its events are done, and
// a start goes on with whatever an earlier controller left there.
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

#include "ntctl/printed_queue.h"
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
  // Stores the document of a checked offer and answers it.
  void Store(int link, int document, const std::string &name, const printlink::TDocTicket &ticket);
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

  // Where the documents taken wait until they are faxes: this folder of the
  // program folder.
  static constexpr const char *kPrintedFolder = "Printed/";

  // Watches printlink::LinkFolder(); throws EFaxDriverInterface saying why
  // the link cannot be served. Must be built on the user-interface thread.
  // The documents an earlier controller left are rendered first.
  explicit TQfxFaxDriverInterface(platform::TComponent *owner = nullptr);
  ~TQfxFaxDriverInterface() override;

  // Where the next document is saved; the OnDocStart handler sets it.
  std::string FileName = kDefaultFileName;
  const std::string &DocName() const { return docName_; }
  TNotifyEvent OnDocStart;
  // Runs once the document is saved at FileName. A document whose OnDocEnd
  // was cut short by Stop is asked for again at the next start, with the fax
  // it was saved as.
  TNotifyEvent OnDocEnd;

  // For OnDocEnd: writes the job file of the fax at FileName so that it
  // appears once, even when the controller ends meanwhile; false, after an
  // information box, when it could not be written.
  bool WriteJobFile(const std::string &phone, const std::string &recipient,
                    const std::string &subject);

  // Ends the rendering and the handling of documents at once, keeping every
  // document taken for the next start (as when the session ends); an open
  // OnDocEnd should return without acting.
  void Stop();
  bool Stopping() const;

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

  // How far an entry got before this controller met it.
  enum TStage {
    stRender,  // to be rendered and saved (at Entry.Fax when it is named already)
    stAsk,     // saved as Entry.Fax: its OnDocEnd is due
    stPublish, // answered: its staged job file goes in place
    stDropped, // its fax was cancelled: nothing is left to do
  };
  struct TDocument {
    TPrintedEntry Entry;
    TStage Stage = stRender;
    int Fd = -1;       // the rendered fax, read-only, owned
    std::string Error; // why it could not be rendered (Fd is then -1)
  };

  platform::LRESULT WndProc(platform::UINT msg);
  // Link thread: queues a stored document for the rendering thread.
  void EnqueuePrinted(TPrintedEntry entry);
  // Rendering thread: renders each queued document until the destructor.
  void RenderLoop();
  TDocument Render(const TPrintedEntry &entry);
  // Rendering thread: why a fax of size bytes is not saved, or empty.
  std::string CheckDocument(long long size);
  // Rendering thread: queues a rendered document for the user-interface thread.
  void Enqueue(TDocument document);
  // User-interface thread: every queued document through its events.
  void RunDocuments();
  void Handle(TDocument &document);
  // Copies the document into FileName; empty, or why it was not saved.
  std::string SaveDocument(int fd);
  // Moves the staged job file of the answered fax into place.
  bool PublishJobFile(const std::string &faxPath);
  void ReportFatal(const std::string &message);

  std::atomic<long> lastPeerUid_ = -1;
  std::string folder_;
  std::string docName_;
  std::unique_ptr<TPrintedQueue> queue_;
  std::optional<TPrintedEntry> current_; // the document whose OnDocEnd runs
  std::unique_ptr<TMonitorThread> thread_;
  platform::HWND target_ = 0;
  mutable std::mutex mutex_; // guards the queues, running_, renderHelper_, check_ and fatalMessage_
  std::deque<TPrintedEntry> printed_; // stored, not yet rendered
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
