// Starting an outside program through our launcher, waiting for it, ending
// it, and finding it on the PATH.
//
// The launcher (child_launcher.cpp) is built static and embedded in this
// library; it runs from a sealed memory file, so no file on disk another
// could change is run, and it starts as cheaply as the program would (a copy
// of this process would cost every page it writes afterwards).
#include "platform/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_launcher.h"
#include "platform/resources.h"

extern char **environ;
extern const platform::detail::TResourceEntry qvres_qv_2Dlauncher;

namespace platform {
namespace {

using namespace launcher;

std::vector<char *> CStrings(std::vector<std::string> &strings) {
  std::vector<char *> result;
  for (auto &s : strings)
    result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

void CloseFd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// A whole record, or false at the end of the pipe.
bool Receive(int fd, TRecord &record) {
  char *at = reinterpret_cast<char *>(&record);
  std::size_t got = 0;
  while (got < sizeof(record)) {
    ssize_t n = read(fd, at + got, sizeof(record) - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += std::size_t(n);
  }
  return true;
}

// The launcher as a sealed memory file, made once; its path, or empty (and
// why).
std::string LauncherPath(std::string &error) {
  static std::string path, failure;
  static std::once_flag once;
  std::call_once(once, [] {
    const detail::TResourceEntry &launcher = qvres_qv_2Dlauncher;
    int fd = memfd_create("qv-launcher", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::size_t done = 0;
    while (fd >= 0 && done < launcher.Size) {
      ssize_t put = write(fd, launcher.Data + done, launcher.Size - done);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        break;
      done += std::size_t(put);
    }
    if (fd < 0 || done != launcher.Size ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
      failure = std::string("the launcher cannot be made: ") + std::strerror(errno);
      if (fd >= 0)
        close(fd);
      return;
    }
    // Above the descriptors the launcher is given (0 to 4), kept open for the
    // process's life.
    int kept = fcntl(fd, F_DUPFD_CLOEXEC, 5);
    close(fd);
    if (kept < 0) {
      failure = std::string("the launcher cannot be made: ") + std::strerror(errno);
      return;
    }
    path = "/proc/self/fd/" + std::to_string(kept);
  });
  error = failure;
  return path;
}

std::string StepText(const TRecord &failed, const std::string &name, const std::string &folder) {
  std::string why = std::strerror(failed.Error);
  switch (failed.Value) {
  case stFolder:
    return name + ": cannot work in " + folder + ": " + why;
  case stCpu:
    return name + ": cannot set the processor time limit: " + why;
  case stMemory:
    return name + ": cannot set the memory limit: " + why;
  case stProgram:
    return name + ": " + why;
  default:
    return name + ": cannot be started: " + why;
  }
}

} // namespace

std::string FindProgram(const std::string &argv0) {
  if (argv0.empty())
    return {};
  if (argv0.find('/') != std::string::npos)
    return access(argv0.c_str(), X_OK) == 0 ? argv0 : std::string();
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + argv0;
      if (access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

TChildProcess::~TChildProcess() {
  if (launcher_ > 0) {
    Kill();
    Wait();
  }
  CloseFd(stdout_);
}

bool TChildProcess::Start(const std::vector<std::string> &argv, const TRunOptions &options) {
  std::string program = argv.empty() ? std::string() : FindProgram(argv[0]);
  if (program.empty()) {
    startError_ = argv.empty() ? "no program" : argv[0] + ": program not found";
    return false;
  }
  std::string launcherError;
  std::string launcherPath = LauncherPath(launcherError);
  if (launcherPath.empty()) {
    startError_ = argv[0] + ": cannot be started: " + launcherError;
    return false;
  }
  std::vector<std::string> args = {"qv-launcher",
                                   std::to_string(std::max(0L, options.CpuLimitSeconds)),
                                   std::to_string(std::max(0LL, options.MemoryLimitBytes)),
                                   std::to_string(std::max(0, options.TimeoutMs)),
                                   options.WorkingFolder,
                                   program};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<std::string> env;
  if (options.Environment)
    env = *options.Environment;
  else
    for (char **e = environ; *e; ++e)
      env.emplace_back(*e);
  std::vector<char *> cargs = CStrings(args);
  std::vector<char *> cenv = CStrings(env);
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1}, control[2] = {-1, -1};
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  auto closeAll = [&] {
    for (int *fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1], &control[0],
                    &control[1], &devNull})
      CloseFd(*fd);
  };
  // The requests go on a socket: one to a launcher that has gone fails
  // without a SIGPIPE.
  if ((options.CaptureStdout && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0 || devNull < 0) {
    startError_ = argv[0] + ": cannot be started: " + std::strerror(errno);
    closeAll();
    return false;
  }
  // posix_spawn starts the launcher in this process's memory until it runs,
  // where fork would copy the page tables and leave every page this process
  // writes afterwards to be copied on its first write.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, options.StdinFd >= 0 ? options.StdinFd : devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, options.CaptureStdout ? out[1] : devNull, 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  posix_spawn_file_actions_adddup2(&actions, control[0], 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // Out of the caller's group: a signal to that group (a terminal's) ends the
  // caller, and the launcher then ends the program.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t launcher = -1;
  int spawnError =
      posix_spawn(&launcher, launcherPath.c_str(), &actions, &attr, cargs.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(report[1]);
  CloseFd(control[0]);
  CloseFd(devNull);
  if (spawnError != 0) {
    startError_ = argv[0] + ": cannot be started: " + std::strerror(spawnError);
    closeAll();
    return false;
  }
  TRecord first;
  if (!Receive(report[0], first) || first.Kind != rkStarted) {
    startError_ = first.Kind == rkFailed ? StepText(first, argv[0], options.WorkingFolder)
                                         : argv[0] + ": cannot be started: the launcher ended";
    while (waitpid(launcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    return false;
  }
  launcher_ = launcher;
  pid_ = first.Value;
  stdout_ = out[0];
  report_ = report[0];
  control_ = control[1];
  std::size_t limit = options.StderrLimit;
  int errFd = err[0];
  stderrReader_ = std::thread([this, errFd, limit] {
    char buffer[4096];
    for (;;) {
      ssize_t got = read(errFd, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      if (stderr_.size() < limit)
        stderr_.append(buffer, std::min<std::size_t>(std::size_t(got), limit - stderr_.size()));
    }
    close(errFd);
  });
  return true;
}

void TChildProcess::Kill() { Tell(kEndNow); }

void TChildProcess::Tell(char request) {
  std::lock_guard lock(controlLock_);
  // A launcher that has gone sent its end record already.
  if (control_ >= 0) {
    [[maybe_unused]] ssize_t sent = send(control_, &request, 1, MSG_NOSIGNAL);
  }
}

TRunResult TChildProcess::Wait() {
  TRunResult result;
  if (launcher_ <= 0) {
    result.StartError = startError_;
    return result;
  }
  result.Started = true;
  Tell(kWaiting);
  TRecord end;
  if (!Receive(report_, end) || end.Kind != rkEnded) {
    end = TRecord{}; // the launcher itself was killed
    end.Value = SIGKILL;
  }
  while (waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
  }
  launcher_ = -1;
  CloseFd(report_);
  {
    std::lock_guard lock(controlLock_);
    CloseFd(control_);
  }
  if (stderrReader_.joinable())
    stderrReader_.join();
  int status = end.Value;
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.Signal = WTERMSIG(status);
  result.TimedOut = (end.Flags & efTimedOut) != 0;
  result.Killed = (end.Flags & efKilled) != 0;
  result.CpuSeconds = double(end.CpuMs) / 1000;
  result.Stderr = stderr_;
  return result;
}

TRunResult RunProgram(const std::vector<std::string> &argv, const TRunOptions &options) {
  TChildProcess child;
  if (!child.Start(argv, options)) {
    TRunResult failed;
    failed.StartError = child.Wait().StartError;
    return failed;
  }
  std::string out;
  if (child.StdoutFd() >= 0) {
    char buffer[65536];
    for (;;) {
      ssize_t got = read(child.StdoutFd(), buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      out.append(buffer, std::size_t(got));
    }
  }
  TRunResult result = child.Wait();
  result.Stdout = std::move(out);
  return result;
}

} // namespace platform
