// Runs a piece of a test as another user, for ports refused by access rights.
#pragma once

#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// Runs body in a child process as the user nobody, with the port folder
// (QV_PORTDIR) a folder that user can read, holding a link COMn -> device
// for every entry of links (an empty device: a link to nothing). Gives body's
// text; exitCode gets the child's exit status (2: the user could not be
// changed). Needs root.
inline std::string RunAsNobodyWithPorts(const std::map<int, std::string> &links,
                                        const std::function<std::string()> &body, int &exitCode) {
  constexpr int kNobody = 65534;
  // The other user must reach the port links, not the devices behind them.
  char shared[] = "/tmp/qv-ports-XXXXXX";
  exitCode = -1;
  if (!mkdtemp(shared))
    return "";
  chmod(shared, 0755);
  for (const auto &[n, device] : links)
    std::filesystem::create_symlink(device.empty() ? std::string(shared) + "/none" : device,
                                    std::string(shared) + "/COM" + std::to_string(n));
  int out[2];
  if (pipe(out) != 0)
    return "";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    setenv("QV_PORTDIR", shared, 1);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(2);
    std::string text = body();
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buf[1024];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(shared);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

} // namespace qvtest
