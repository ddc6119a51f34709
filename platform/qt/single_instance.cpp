// The lock file and the local socket of a running copy, the private folder the
// socket lives in, and the call that brings the first copy forward.
#include "platform/qt/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// Longest socket path: sun_path less its terminating zero.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// A client gets this long to send its line before it is dropped.
constexpr int kClientLineTimeoutMs = 2000;
constexpr int kRetryPauseMs = 50;

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The same folder reached by another spelling (a symlink, a trailing '/')
// must give the same socket, since the lock file is the same file.
std::string CanonicalFolder(const std::string &folder) {
  char *real = realpath(folder.c_str(), nullptr);
  if (!real)
    return WithoutSlash(folder);
  std::string result = real;
  std::free(real);
  return result;
}

std::string FolderHash(const std::string &folder) {
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a
  for (unsigned char c : CanonicalFolder(folder)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string SocketName(const std::string &programName, const std::string &folder) {
  std::string name;
  for (unsigned char c : programName)
    name += static_cast<char>(std::tolower(c));
  return name + "-" + FolderHash(folder);
}

// The system's temporary folder, or /tmp.
std::string TempFolder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : WithoutSlash(temp.string());
}

// Our own folder in a place every user can write to: made by us, only ours,
// and not a link someone planted to steer our socket elsewhere.
std::string PrivateTempFolder(const std::string &temp) {
  std::string dir = temp + "/quorvafax-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return {};
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return {};
  return dir;
}

std::string RuntimeFolder() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
    return WithoutSlash(runtime);
  return {};
}

bool PeerIsThisUser(QLocalSocket *socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  int fd = static_cast<int>(socket->socketDescriptor());
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
         size == sizeof cred && cred.uid == geteuid();
}

} // namespace

std::string InstanceSocketFolder() {
  std::string runtime = RuntimeFolder();
  return runtime.empty() ? PrivateTempFolder(TempFolder()) : runtime;
}

std::string InstanceSocketPath(const std::string &programName, const std::string &folder) {
  // Appended, not "/" + ...: GCC 12's -Wrestrict misreads the inlined insert at -O3.
  std::string name(1, '/');
  name += SocketName(programName, folder);
  std::string runtime = RuntimeFolder();
  if (!runtime.empty() && runtime.size() + name.size() <= kMaxSocketPath)
    return runtime + name;
  // A temporary folder deeper than a socket address holds gives way to /tmp,
  // which always fits.
  std::string temp = TempFolder();
  std::string own = "/quorvafax-" + std::to_string(geteuid());
  if (temp.size() + own.size() + name.size() > kMaxSocketPath)
    temp = "/tmp";
  own = PrivateTempFolder(temp);
  if (!own.empty() && own.size() + name.size() <= kMaxSocketPath)
    return own + name;
  return {};
}

bool ActivateRunningInstance(const std::string &programName, const std::string &folder,
                             int retryMs) {
  std::string path = InstanceSocketPath(programName, folder);
  if (path.empty())
    return false;
  QElapsedTimer clock;
  clock.start();
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(QString::fromStdString(path));
    if (socket.waitForConnected(std::max<qint64>(0, retryMs - clock.elapsed())))
      break;
    socket.abort();
    if (clock.elapsed() >= retryMs)
      return false;
    QThread::msleep(kRetryPauseMs);
  }
  socket.write(QByteArray(ActivateLine) + '\n');
  bool sent = socket.waitForBytesWritten(kClientLineTimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kClientLineTimeoutMs);
  return sent;
}

TSingleInstance::TSingleInstance(std::string programName, std::string folder, QObject *parent)
    : QObject(parent), programName_(std::move(programName)), folder_(std::move(folder)) {
  lockPath_ = WithoutSlash(folder_) + "/" + programName_ + ".lock";
}

TSingleInstance::~TSingleInstance() {
  if (server_)
    server_->close();
  if (lockFd_ >= 0)
    close(lockFd_);
}

bool TSingleInstance::Acquire() {
  if (lockFd_ >= 0)
    return true;
  int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err != EWOULDBLOCK;
  }
  lockFd_ = fd;
  socketPath_ = InstanceSocketPath(programName_, folder_);
  if (socketPath_.empty())
    return true;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QString path = QString::fromStdString(socketPath_);
  // Holding the lock, whatever socket lies there is a dead copy's leftover.
  QLocalServer::removeServer(path);
  if (server_->listen(path)) {
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    // The program's end removes the socket file (closing the server does), even
    // when this object itself is never destroyed.
    if (QCoreApplication *app = QCoreApplication::instance())
      connect(app, &QCoreApplication::aboutToQuit, server_, &QLocalServer::close);
  }
  return true;
}

bool TSingleInstance::Listening() const { return server_ && server_->isListening(); }

void TSingleInstance::Accept() {
  while (QLocalSocket *client = server_->nextPendingConnection()) {
    if (!PeerIsThisUser(client)) {
      client->abort();
      client->deleteLater();
      continue;
    }
    Serve(client);
  }
}

void TSingleInstance::Serve(QLocalSocket *client) {
  auto *timer = new QTimer(client);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, client, [client] { client->abort(); });
  connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  connect(client, &QLocalSocket::readyRead, this, [this, client] {
    if (!client->canReadLine()) {
      // One short line is all a client may say.
      if (client->bytesAvailable() > 64)
        client->abort();
      return;
    }
    QByteArray line = client->readLine(65);
    client->disconnectFromServer();
    if (line == QByteArray(ActivateLine) + '\n')
      emit ActivateRequested();
  });
  timer->start(kClientLineTimeoutMs);
}

} // namespace platform
