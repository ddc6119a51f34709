// The controller's end of the printer-driver link: a per-user SOCK_SEQPACKET
// socket served by a thread of its own, whose two events run on the
// user-interface thread while the server thread waits.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "ntctl/driver_message.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "serial/base_component.h"

namespace ntctl {

class EFaxDriverInterface : public platform::Exception {
public:
  using Exception::Exception;
};

class TQfxFaxDriverInterface;
using TNotifyEvent = std::function<void(TQfxFaxDriverInterface &sender)>;

// Serves the link's socket; one connection at a time, one record each.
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
  int PipeHandle = -1;           // the listening socket
  int QuitEvent = -1;            // eventfd: set once, by the destructor

private:
  void Serve(int connection);
  std::thread thread_;
};

class TQfxFaxDriverInterface : public serial::TQfxBaseComponent {
public:
  static constexpr const char *kDefaultFileName = "C:\\DEFAULT.QFF";
  // A connection that sends nothing for this long is dropped.
  static constexpr int kSilenceLimitMs = 30000;

  // Listens on DriverLinkName(getuid()); throws EFaxDriverInterface with the
  // texts of the failed step. Must be built on the user-interface thread.
  explicit TQfxFaxDriverInterface(platform::TComponent *owner = nullptr);
  ~TQfxFaxDriverInterface() override;

  std::string FileName = kDefaultFileName; // handed out at the next document start
  const std::string &DocName() const { return docName_; }
  TNotifyEvent OnDocStart;
  TNotifyEvent OnDocEnd;

  virtual void DoDocStart();
  virtual void DoDocEnd();

  // Where an error the server thread cannot handle goes (a handler's error
  // raised again there). Runs on the user-interface thread; the default
  // shows the text as the application's error display and quits with 1.
  std::function<void(const std::string &message)> OnFatalError;

  // The link's socket name.
  const std::string &LinkName() const { return linkName_; }
  // The uid of the last peer whose record was served (-1: none yet).
  long LastPeerUid() const { return lastPeerUid_.load(); }

private:
  friend class TMonitorThread;
  enum : platform::UINT { kMsgDocStart = platform::WM_USER + 1, kMsgDocEnd, kMsgFatal };

  platform::LRESULT WndProc(platform::UINT msg);
  // Server thread: runs the event on the user-interface thread; rethrows its error.
  void HandOver(platform::UINT msg);
  // Server thread: the answer's descriptor for FileName, or -1 (refused).
  int OpenHandedOutFile(std::string &path);
  void ReportFatal(const std::string &message);

  std::atomic<long> lastPeerUid_ = -1;
  std::string docName_;
  std::string linkName_;
  std::set<std::string> handedOut_; // names given to a backend whose document has not ended
  std::unique_ptr<TMonitorThread> thread_;
  platform::HWND target_ = 0;
  std::exception_ptr handlerError_;
  std::string fatalMessage_;
};

} // namespace ntctl
