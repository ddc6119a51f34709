// Runs test code with a file size limit, in a forked child or in the test's own
// process, the way tests make a write fail while running as root.
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// Runs body in a forked child whose files may not grow past maxBytes, with
// SIGXFSZ ignored so writes past it fail with EFBIG (tests run as root, so
// folder modes cannot make a write fail). Gives the child's exit code (body's
// result), or -1 when it did not exit normally.
inline int RunWithFileSizeLimit(rlim_t maxBytes, const std::function<int()> &body) {
  pid_t child = fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{maxBytes, maxBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// The same in the test's own process, for code that needs it (its windows and
// message fakes): while the object lives files may not grow past maxBytes and
// such writes fail with EFBIG; the limit and the signal's handling come back after.
class TFileSizeLimitScope {
public:
  explicit TFileSizeLimitScope(rlim_t maxBytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit{maxBytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimitScope() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
  }
  TFileSizeLimitScope(const TFileSizeLimitScope &) = delete;
  TFileSizeLimitScope &operator=(const TFileSizeLimitScope &) = delete;

private:
  rlimit saved_{};
  sighandler_t savedSignal_ = SIG_DFL;
};

} // namespace qvtest
