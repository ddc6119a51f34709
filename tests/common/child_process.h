// Programs run by tests: Child with its output in a file and every wait
// bounded; RunAndRead for a short run whose output the test reads.
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// In a forked child: becomes args[0] (searched on PATH), or ends with 127.
[[noreturn]] inline void Exec(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Starts args[0] (searched on PATH) with its standard output and error in
// outFile; waits are bounded by a pidfd poll. A child still running when the
// object goes is killed.
class Child {
public:
  Child(const std::vector<std::string> &args, const std::string &outFile) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      Exec(args);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0)
      close(pidfd_);
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Exit code (128 + signal when killed), or -1 when it did not end in time (then it is killed).
  int Wait(int timeoutMs) {
    pollfd p{pidfd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = 1000;
      return -1;
    }
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

  // True once it has ended, waiting up to timeoutMs; else it keeps running.
  bool Ended(int timeoutMs) {
    if (status_ >= 0)
      return true;
    pollfd p{pidfd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
      return false;
    Wait(0);
    return true;
  }

  // Asks it to end (SIGTERM), so it can tidy up, then waits as Wait does.
  int Stop(int timeoutMs) {
    if (status_ >= 0)
      return status_;
    kill(pid_, SIGTERM);
    return Wait(timeoutMs);
  }

private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
};

// Runs args[0] (searched on PATH) to its end and gives what it wrote to the
// pipe: its standard output, unless stdoutFile takes it, and its standard
// error, unless dropErrors sends that to /dev/null. exitCode gets its exit
// status, or -1 when it did not exit normally or could not be started.
inline std::string RunAndRead(const std::vector<std::string> &args, int &exitCode,
                              const std::string &stdoutFile = "", bool dropErrors = false) {
  exitCode = -1;
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    int out =
        stdoutFile.empty() ? fds[1] : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(dropErrors ? open("/dev/null", O_WRONLY) : fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    Exec(args);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    exitCode = WEXITSTATUS(status);
  return text;
}

} // namespace qvtest
