// Making the pseudo-terminals and their links, and the real-time loop that
// feeds the simulation until it is done and quiet.
#include "tools/qvmodemsim/pty_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/testsupport/pty_pair.h"
#include "tools/common/line_timing.h"

namespace qvmodemsim {

namespace {
// After the path is done the DTE gets time to hang up and reset the modem:
// the run ends once it has been quiet this long, or at the grace.
constexpr uint64_t kDteQuietMs = 1500;
constexpr uint64_t kGraceMs = 10000;
} // namespace

uint64_t MonotonicMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

PtyRunner::~PtyRunner() {
  for (Port &p : ports_) {
    if (!p.link.empty()) {
      char target[512];
      ssize_t n = readlink(p.link.c_str(), target, sizeof target - 1);
      if (n > 0 && p.slavePath == std::string(target, static_cast<size_t>(n)))
        unlink(p.link.c_str());
    }
    if (p.slaveHold >= 0)
      close(p.slaveHold);
    if (p.master >= 0)
      close(p.master);
  }
}

bool PtyRunner::Start(std::string &error) {
  for (const std::string &link : links_) {
    Port p;
    int rc = serial::OpenRawPty(p.master, p.slavePath);
    if (rc < 0) {
      error = std::string("pty: ") + std::strerror(-rc);
      return false;
    }
    p.slaveHold = open(p.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a link";
        close(p.master);
        if (p.slaveHold >= 0)
          close(p.slaveHold);
        return false;
      }
      unlink(link.c_str());
    }
    if (symlink(p.slavePath.c_str(), link.c_str()) < 0) {
      error = "link " + link + ": " + std::strerror(errno);
      close(p.master);
      if (p.slaveHold >= 0)
        close(p.slaveHold);
      return false;
    }
    p.link = link;
    ports_.push_back(std::move(p));
  }
  return true;
}

int PtyRunner::Run() {
  // The modems' timing is the line's: a loaded machine must not stretch it.
  qvtools::RaiseLineThreadPriority();
  std::vector<Dce *> dces{&sim_.A()};
  if (sim_.B())
    dces.push_back(sim_.B());
  uint64_t doneAt = 0;
  for (;;) {
    uint64_t now = MonotonicMs();
    pollfd fds[2];
    for (size_t i = 0; i < ports_.size(); ++i) {
      fds[i] = {ports_[i].master, 0, 0};
      if (dces[i]->InputRoom(now) > 0)
        fds[i].events |= POLLIN;
      if (!ports_[i].out.empty())
        fds[i].events |= POLLOUT;
    }
    poll(fds, static_cast<nfds_t>(ports_.size()), 5);
    now = MonotonicMs();
    for (size_t i = 0; i < ports_.size(); ++i) {
      size_t room = dces[i]->InputRoom(now);
      if (room > 0 && (fds[i].revents & POLLIN)) {
        char buf[4096];
        ssize_t n = read(ports_[i].master, buf, std::min(room, sizeof buf));
        if (n > 0)
          dces[i]->FromDte(std::string_view(buf, static_cast<size_t>(n)), now);
      }
    }
    sim_.Pump(now);
    for (size_t i = 0; i < ports_.size(); ++i) {
      Port &p = ports_[i];
      p.out += dces[i]->TakeOutput(now);
      while (!p.out.empty()) {
        ssize_t n = write(p.master, p.out.data(), p.out.size());
        if (n <= 0)
          break; // full: the DTE is not reading (back-pressure)
        p.out.erase(0, static_cast<size_t>(n));
        p.lastWriteMs = now;
      }
    }
    if (stop_)
      break;
    if (sim_.Done()) {
      if (!doneAt)
        doneAt = now;
      bool quiet = true;
      for (size_t i = 0; i < ports_.size(); ++i)
        // The DTE gets time to read the last answer: closing the master
        // hangs the line up and drops what the DTE has not read.
        quiet = quiet && ports_[i].out.empty() && !dces[i]->OutputPending() &&
                now - dces[i]->LastDteInputMs() >= kDteQuietMs &&
                now - ports_[i].lastWriteMs >= kDteQuietMs;
      if (quiet || now - doneAt >= kGraceMs)
        break;
    } else if (sim_.TimeLimitReached(now)) {
      break;
    }
  }
  uint64_t now = MonotonicMs();
  std::printf("%s\n", sim_.Summary(now).c_str());
  std::fflush(stdout);
  return sim_.ExitCode(now);
}

} // namespace qvmodemsim
