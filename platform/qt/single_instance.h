// One running copy per program and program folder: a lock file and a local
// socket that tells the first copy to come forward.
#pragma once

#include <QObject>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace platform {

// One running copy per program and program folder. The first copy holds an
// exclusive flock on <folder>/<program>.lock for its whole life (the kernel
// drops it when the process ends, however it ends) and serves a local socket;
// a later copy fails the lock, sends "activate" over the socket and ends.
// Keyed on the fixed program name ("QV", "QVNTCTL") rather than the binary's
// name, so a renamed or differently spelt binary still finds the first copy.

// The per-user folder that holds the sockets: $XDG_RUNTIME_DIR when it is an
// absolute path, else quorvafax-<uid> in the system's temporary folder
// (created mode 0700; refused when it is a symlink, not a folder or owned by
// another user). Empty when no safe folder exists.
std::string InstanceSocketFolder();

// Socket path of program for folder: "<socket folder>/<program lower-cased>-
// <16 hex digits of a hash of the canonical folder>". When $XDG_RUNTIME_DIR
// is too long for a socket address quorvafax-<uid> in the temporary folder is
// tried, then /tmp/quorvafax-<uid>, which always fits. Empty when no safe folder
// exists.
std::string InstanceSocketPath(const std::string &programName, const std::string &folder);

// The one line the protocol knows.
inline constexpr const char *ActivateLine = "activate";

// Connects to the running copy of program for folder and sends "activate".
// While there is nothing to connect to yet (the first copy still starting)
// it tries again until retryMs have passed. True when the line was handed
// over; the server does not answer.
bool ActivateRunningInstance(const std::string &programName, const std::string &folder,
                             int retryMs = 2000);

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  TSingleInstance(std::string programName, std::string folder, QObject *parent = nullptr);
  ~TSingleInstance() override;

  // Takes the lock without waiting. True when this is the first copy: the
  // lock is then held until the process ends and the socket is served (needs
  // the application object). False when another copy holds the lock. A lock
  // file that cannot be opened also gives true: the program then runs
  // unguarded rather than not at all.
  bool Acquire();

  bool HoldsLock() const { return lockFd_ >= 0; }
  bool Listening() const;
  const std::string &SocketPath() const { return socketPath_; }
  const std::string &LockPath() const { return lockPath_; }

signals:
  // An "activate" line from a process of this user.
  void ActivateRequested();

private:
  void Accept();
  void Serve(QLocalSocket *client);

  std::string programName_;
  std::string folder_;
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  QLocalServer *server_ = nullptr;
};

} // namespace platform
