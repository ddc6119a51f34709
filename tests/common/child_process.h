// A program run by a test with its output in a file; every wait is bounded.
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
      std::vector<char *> argv;
      for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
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

private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
};

} // namespace qvtest
