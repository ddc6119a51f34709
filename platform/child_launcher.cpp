// qv-launcher: the small program between a caller of ours and a program it
// runs (platform::TChildProcess). Built static and carried inside the
// caller, which starts it from memory.
//
//   qv-launcher <cpu s> <memory bytes> <time-out ms> <folder> <program> <argv0> [args...]
//
// The program gets descriptors 0 to 2 and the environment as they came, a
// process group of its own, its limits (0: none), the folder (empty: this
// one), and the launcher's death as its own. Descriptor 3 takes the records
// for the caller (run_program.cpp). On descriptor 4 the caller says it waits
// (kWaiting) or asks for the end (kEndNow); its end of file means the caller
// has gone, however it went. Once the program has ended and the caller
// waits, at once on the caller's asking or going, at the time-out or on
// SIGTERM, SIGINT, SIGHUP or SIGQUIT, the launcher kills the program's group
// before it reaps the program, so the group's number is still the
// program's, and then reports how the program ended.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_launcher.h"

namespace {

using namespace platform::launcher;

constexpr int kReport = 3, kControl = 4;

void Send(const TRecord &record) {
  const char *at = reinterpret_cast<const char *>(&record);
  std::size_t left = sizeof(record);
  while (left > 0) {
    ssize_t done = write(kReport, at, left);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return;
    at += done;
    left -= std::size_t(done);
  }
}

// Sets the limit (soft, and hard some way above), or the one in force where
// that is lower.
bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (getrlimit(resource, &now) != 0)
    return false;
  if (now.rlim_max != RLIM_INFINITY)
    hard = std::min(hard, now.rlim_max);
  rlimit wanted{std::min(soft, hard), hard};
  return setrlimit(resource, &wanted) == 0;
}

// Past the processor time limit the program gets SIGXCPU, which ends it and
// names the cause; one that ignores it is killed this much later.
constexpr rlim_t kCpuGraceSeconds = 5;

struct TProgram {
  rlim_t Cpu = 0, Memory = 0;
  const char *Folder = nullptr;
  const char *Path = nullptr;
  char **Argv = nullptr;
};

// The vfork child: group, limits and folder, then the program. A failure
// goes to failures as the step and errno.
[[noreturn]] void ExecProgram(const TProgram &p, int failures) {
  TRecord failed{rkFailed, stProgram, 0, 0, 0};
  if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    failed.Value = stLauncher;
  } else if (p.Cpu > 0 && !SetLimit(RLIMIT_CPU, p.Cpu, p.Cpu + kCpuGraceSeconds)) {
    failed.Value = stCpu;
  } else if (p.Memory > 0 && !SetLimit(RLIMIT_AS, p.Memory, p.Memory)) {
    failed.Value = stMemory;
  } else if (p.Folder && chdir(p.Folder) != 0) {
    failed.Value = stFolder;
  } else {
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(p.Path, p.Argv, environ);
  }
  failed.Error = errno;
  [[maybe_unused]] ssize_t w = write(failures, &failed, sizeof(failed));
  _exit(127);
}

__attribute__((noinline)) pid_t StartProgram(const TProgram &p, int failures) {
  pid_t pid = vfork();
  if (pid == 0)
    ExecProgram(p, failures);
  return pid;
}

long MsUntil(const timespec &deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long ms = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return std::max(ms, 0L);
}

// True once the program has ended (not reaped: its group keeps its number).
bool Ended(pid_t program) {
  siginfo_t info{};
  return waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 7)
    return 127;
  TProgram program;
  program.Cpu = rlim_t(std::max(0LL, std::atoll(argv[1])));
  program.Memory = rlim_t(std::max(0LL, std::atoll(argv[2])));
  const long timeoutMs = std::max(0L, std::atol(argv[3]));
  program.Folder = argv[4][0] ? argv[4] : nullptr;
  program.Path = argv[5];
  program.Argv = argv + 6;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += (timeoutMs % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }

  // The caller's ends are the launcher's alone.
  fcntl(kReport, F_SETFD, FD_CLOEXEC);
  fcntl(kControl, F_SETFD, FD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  int stopped = signalfd(-1, &stops, SFD_CLOEXEC);

  int failures[2];
  if (pipe2(failures, O_CLOEXEC) != 0) {
    Send(TRecord{rkFailed, stLauncher, errno, 0, 0});
    return 0;
  }
  pid_t pid = StartProgram(program, failures[1]);
  int startError = errno;
  close(failures[1]);
  // The program's output ends with the program and what it started.
  for (int fd = 0; fd <= 2; ++fd)
    close(fd);
  if (pid < 0) {
    Send(TRecord{rkFailed, stLauncher, startError, 0, 0});
    return 0;
  }
  TRecord failed;
  if (read(failures[0], &failed, sizeof(failed)) == ssize_t(sizeof(failed))) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Send(failed);
    return 0;
  }
  close(failures[0]);
  Send(TRecord{rkStarted, int(pid), 0, 0, 0});

  // The group ends once the program has ended and the caller waits for it
  // (it has read what it wanted of the output), or at once when asked to,
  // when the caller has gone or at the time-out.
  int flags = 0;
  bool waited = false, ended = false;
  int watch = int(syscall(SYS_pidfd_open, pid, 0));
  while (!(waited && ended)) {
    pollfd fds[3] = {{kControl, POLLIN, 0}, {stopped, POLLIN, 0}, {ended ? -1 : watch, POLLIN, 0}};
    // Without a pidfd (an old kernel) the program is looked at now and then.
    long wait = watch >= 0 || ended ? -1 : 50;
    if (timeoutMs > 0) {
      long left = MsUntil(deadline);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    int ready = poll(fds, 3, int(std::min(wait, 86400000L)));
    if (ready < 0 && errno != EINTR)
      break;
    if (fds[0].revents) {
      char asked = 0;
      if (read(kControl, &asked, 1) != 1 || asked == kEndNow) {
        flags |= efKilled;
        break;
      }
      waited = true;
    }
    if (fds[1].revents) {
      flags |= efKilled;
      break;
    }
    ended = ended || fds[2].revents || (watch < 0 && Ended(pid));
    if (timeoutMs > 0 && MsUntil(deadline) == 0) {
      if (!Ended(pid))
        flags |= efTimedOut;
      break;
    }
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  long long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  Send(TRecord{rkEnded, status, 0, flags, cpuMs});
  return 0;
}
