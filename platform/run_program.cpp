// Starting, waiting for and killing an outside program, and finding it on the
// PATH.
#include "platform/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {
namespace {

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
  if (pid_ > 0) {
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
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  if (options.Environment)
    env = *options.Environment;
  else
    for (char **e = environ; *e; ++e)
      env.emplace_back(*e);
  std::vector<char *> cargs = CStrings(args);
  std::vector<char *> cenv = CStrings(env);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if ((options.CaptureStdout && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0) {
    startError_ = std::string("pipe: ") + std::strerror(errno);
    CloseFd(out[0]);
    CloseFd(out[1]);
    return false;
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  // posix_spawn starts the child in this process's memory until it runs the
  // program, where fork would copy the page tables and leave every page this
  // process writes afterwards to be copied on its first write.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, options.StdinFd >= 0 ? options.StdinFd : devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, options.CaptureStdout ? out[1] : devNull, 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.WorkingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int spawnError = posix_spawn(&pid, program.c_str(), &actions, &attr, cargs.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  CloseFd(devNull);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (spawnError != 0) {
    CloseFd(out[0]);
    CloseFd(err[0]);
    startError_ = argv[0] + ": " + std::strerror(spawnError);
    return false;
  }
  // Set once the child runs; the limit bounds its CPU time from its start all the same.
  if (options.CpuLimitSeconds > 0) {
    rlimit cpu{rlim_t(options.CpuLimitSeconds), rlim_t(options.CpuLimitSeconds)};
    prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
  }
  pid_ = pid;
  stdout_ = out[0];
  timeoutMs_ = options.TimeoutMs;
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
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

void TChildProcess::Kill() {
  if (pid_ > 0)
    kill(-pid_, SIGKILL);
}

bool TChildProcess::CheckTimeout() {
  if (!timedOut_ && timeoutMs_ > 0 && pid_ > 0 && std::chrono::steady_clock::now() >= deadline_) {
    timedOut_ = true;
    Kill();
  }
  return timedOut_;
}

TRunResult TChildProcess::Wait() {
  TRunResult result;
  if (pid_ <= 0) {
    result.StartError = startError_;
    return result;
  }
  result.Started = true;
  int status = 0;
  for (;;) {
    bool watch = timeoutMs_ > 0 && !timedOut_;
    pid_t done = waitpid(pid_, &status, watch ? WNOHANG : 0);
    if (done == pid_)
      break;
    if (done < 0 && errno != EINTR)
      break;
    if (watch && !CheckTimeout())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.TimedOut = timedOut_;
  // Whatever the group left behind dies with it, so the stderr pipe closes.
  kill(-pid_, SIGKILL);
  if (stderrReader_.joinable())
    stderrReader_.join();
  pid_ = -1;
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.Signal = WTERMSIG(status);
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
      pollfd wait{child.StdoutFd(), POLLIN, 0};
      if (poll(&wait, 1, 50) == 0) {
        child.CheckTimeout();
        continue;
      }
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
