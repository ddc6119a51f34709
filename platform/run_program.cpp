// Starting an outside program through our launcher, waiting for it, ending
// it, and finding it on the PATH.
//
// The launcher is a copy of this process made by _Fork that runs nothing but
// system calls (this process has threads, and a copy of it may take no lock).
// It starts the program by vfork in a group of its own, under its limits and
// with the death of the launcher as its own, then watches the program, the
// wall clock and the caller's end of a pipe, which closes when the caller
// ends however it ends. Whatever happens, it kills the group before it reaps
// the program, so the group's number is still the program's, and then
// reports the end: the caller never signals a group whose number may have
// gone to another. A process that left the group on purpose (a daemon a
// service script starts) is not the program's to end.
#include "platform/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {
namespace {

enum TRecordKind : int { rkStarted = 1, rkFailed, rkEnded };
enum TStep : int { stLauncher = 1, stFolder, stCpu, stMemory, stProgram };
enum TEndFlags : int { efTimedOut = 1, efKilled = 2 };

// What the launcher tells the caller: the program's pid, why it could not
// start, or how it ended (its wait status and the flags).
struct TRecord {
  int Kind = 0;
  int Value = 0;
  int Error = 0;
  int Flags = 0;
};

// Everything the launcher needs, made before the fork: it allocates nothing.
struct TLaunch {
  const char *Program = nullptr;
  char *const *Argv = nullptr;
  char *const *Envp = nullptr;
  const char *Folder = nullptr; // nullptr: the caller's
  int In = -1, Out = -1, Err = -1;
  int Report = -1;  // write end
  int Control = -1; // read end
  rlim_t Cpu = 0, Memory = 0;
  bool HasDeadline = false;
  timespec Deadline{};
};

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

void Send(int fd, const TRecord &record) {
  const char *at = reinterpret_cast<const char *>(&record);
  std::size_t left = sizeof(record);
  while (left > 0) {
    ssize_t done = write(fd, at, left);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return;
    at += done;
    left -= std::size_t(done);
  }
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

// Sets the limit, or the one in force when that is lower.
bool SetLimit(int resource, rlim_t value) {
  rlimit now{};
  if (getrlimit(resource, &now) != 0)
    return false;
  if (now.rlim_max != RLIM_INFINITY && now.rlim_max < value)
    value = now.rlim_max;
  rlimit wanted{value, value};
  return setrlimit(resource, &wanted) == 0;
}

// The vfork child: its descriptors, group, limits and folder, then the
// program. A failure goes to failures as the step and errno.
[[noreturn]] void ExecProgram(const TLaunch &l, int failures) {
  TRecord failed{rkFailed, stProgram, 0, 0};
  if (dup2(l.In, 0) < 0 || dup2(l.Out, 1) < 0 || dup2(l.Err, 2) < 0) {
    failed.Value = stLauncher;
  } else if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    failed.Value = stLauncher;
  } else if (l.Cpu > 0 && !SetLimit(RLIMIT_CPU, l.Cpu)) {
    failed.Value = stCpu;
  } else if (l.Memory > 0 && !SetLimit(RLIMIT_AS, l.Memory)) {
    failed.Value = stMemory;
  } else if (l.Folder && chdir(l.Folder) != 0) {
    failed.Value = stFolder;
  } else {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(l.Program, l.Argv, l.Envp);
  }
  failed.Error = errno;
  Send(failures, failed);
  _exit(127);
}

__attribute__((noinline)) pid_t StartProgram(const TLaunch &l, int failures) {
  pid_t pid = vfork();
  if (pid == 0)
    ExecProgram(l, failures);
  return pid;
}

// Keeps fd open past a close of everything else, at 16 or above.
int MoveHigh(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 16); }

// Closes every descriptor but the kept ones (at most 8).
void CloseAllBut(int *keep, int count) {
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j)
      std::swap(keep[j - 1], keep[j]);
  unsigned from = 0;
  for (int i = 0; i < count; ++i) {
    if (unsigned(keep[i]) > from)
      close_range(from, unsigned(keep[i]) - 1, 0);
    from = unsigned(keep[i]) + 1;
  }
  close_range(from, ~0U, 0);
}

long MsUntil(const timespec &deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long ms = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : ms;
}

// True once the program has ended (not reaped: its group keeps its number).
bool Ended(pid_t program) {
  siginfo_t info{};
  return waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

[[noreturn]] void RunLauncher(TLaunch l) {
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP)
      signal(s, SIG_DFL);
  int keep[5] = {l.In = MoveHigh(l.In), l.Out = MoveHigh(l.Out), l.Err = MoveHigh(l.Err),
                 l.Report = MoveHigh(l.Report), l.Control = MoveHigh(l.Control)};
  for (int fd : keep)
    if (fd < 0)
      _exit(127);
  CloseAllBut(keep, 5);

  // Above 2, where the program's descriptors go.
  int failures[2];
  if (pipe2(failures, O_CLOEXEC) != 0) {
    Send(l.Report, TRecord{rkFailed, stLauncher, errno, 0});
    _exit(0);
  }
  for (int &fd : failures) {
    int low = fd;
    fd = MoveHigh(low);
    close(low);
  }
  pid_t program = StartProgram(l, failures[1]);
  int startError = errno;
  close(failures[1]);
  close(l.In);
  close(l.Out);
  close(l.Err);
  if (program < 0) {
    Send(l.Report, TRecord{rkFailed, stLauncher, startError, 0});
    _exit(0);
  }
  TRecord failed;
  if (Receive(failures[0], failed)) {
    while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
    }
    Send(l.Report, failed);
    _exit(0);
  }
  close(failures[0]);
  Send(l.Report, TRecord{rkStarted, int(program), 0, 0});

  int flags = 0;
  int watch = int(syscall(SYS_pidfd_open, program, 0));
  for (;;) {
    pollfd fds[2] = {{l.Control, POLLIN, 0}, {watch, POLLIN, 0}};
    // Without a pidfd (an old kernel) the program is looked at now and then.
    long wait = watch >= 0 ? -1 : 50;
    if (l.HasDeadline) {
      long left = MsUntil(l.Deadline);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    int ready = poll(fds, watch >= 0 ? 2 : 1, int(std::min(wait, 86400000L)));
    if (ready < 0 && errno != EINTR)
      break;
    if (fds[0].revents) {
      // A byte: the caller asks; the end of the pipe: the caller is gone.
      flags |= efKilled;
      break;
    }
    if (fds[1].revents || (watch < 0 && Ended(program)))
      break;
    if (l.HasDeadline && MsUntil(l.Deadline) == 0) {
      if (!Ended(program))
        flags |= efTimedOut;
      break;
    }
  }
  // Killed before it is reaped: until then the group's number is the program's.
  kill(-program, SIGKILL);
  kill(program, SIGKILL);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  Send(l.Report, TRecord{rkEnded, status, 0, flags});
  _exit(0);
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
  std::vector<std::string> args = argv;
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
  if ((options.CaptureStdout && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0 || devNull < 0) {
    startError_ = argv[0] + ": cannot be started: " + std::strerror(errno);
    closeAll();
    return false;
  }
  TLaunch launch;
  launch.Program = program.c_str();
  launch.Argv = cargs.data();
  launch.Envp = cenv.data();
  launch.Folder = options.WorkingFolder.empty() ? nullptr : options.WorkingFolder.c_str();
  launch.In = options.StdinFd >= 0 ? options.StdinFd : devNull;
  launch.Out = options.CaptureStdout ? out[1] : devNull;
  launch.Err = err[1];
  launch.Report = report[1];
  launch.Control = control[0];
  launch.Cpu = rlim_t(std::max(0L, options.CpuLimitSeconds));
  launch.Memory = rlim_t(std::max(0LL, options.MemoryLimitBytes));
  if (options.TimeoutMs > 0) {
    launch.HasDeadline = true;
    clock_gettime(CLOCK_MONOTONIC, &launch.Deadline);
    launch.Deadline.tv_sec += options.TimeoutMs / 1000;
    launch.Deadline.tv_nsec += long(options.TimeoutMs % 1000) * 1000000;
    if (launch.Deadline.tv_nsec >= 1000000000) {
      launch.Deadline.tv_sec += 1;
      launch.Deadline.tv_nsec -= 1000000000;
    }
  }
  // No handler of ours may run in the launcher before it sets them back.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t launcher = _Fork();
  if (launcher == 0)
    RunLauncher(launch);
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(report[1]);
  CloseFd(control[0]);
  CloseFd(devNull);
  if (launcher < 0) {
    startError_ = argv[0] + ": cannot be started: " + std::strerror(forkError);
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

void TChildProcess::Kill() {
  std::lock_guard lock(controlLock_);
  if (control_ >= 0) {
    char stop = 'k';
    [[maybe_unused]] ssize_t w = write(control_, &stop, 1);
  }
}

TRunResult TChildProcess::Wait() {
  TRunResult result;
  if (launcher_ <= 0) {
    result.StartError = startError_;
    return result;
  }
  result.Started = true;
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
