// Runs test code in a forked child with a file size limit, the way tests make a
// write fail while running as root.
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

} // namespace qvtest
