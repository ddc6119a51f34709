// Events on an eventfd: set, reset, wait, and waits on several events or on
// events and a file descriptor together.
#include "serial/event.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace serial {

// E.g. a 500 ms wait with 120 ms spent has 380 left; after 620 ms it has 0, so the next poll only
// checks.
int RemainingMs(int timeoutMs, std::chrono::steady_clock::time_point start) {
  if (timeoutMs < 0)
    return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

Event::Event(EventReset mode, bool initiallySet) : mode_(mode) {
  // Non-blocking, so reading an unset event fails with EAGAIN instead of blocking; if creation
  // fails, fd_ stays negative and Set and Reset do nothing.
  fd_ = eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Event::~Event() {
  if (fd_ >= 0)
    close(fd_);
}

void Event::Set() {
  if (fd_ < 0)
    return;
  uint64_t one = 1;
  // EAGAIN only when the counter is at its maximum, which is still "set".
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Event::Reset() {
  if (fd_ < 0)
    return;
  uint64_t value;
  // One read empties the counter; on an already unset event, EAGAIN ends the loop.
  while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool Event::IsSet() const {
  if (fd_ < 0)
    return false;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool Event::Acknowledge() {
  if (fd_ < 0)
    return false;
  if (mode_ == EventReset::Manual)
    return IsSet();
  uint64_t value;
  for (;;) {
    // The read takes the whole counter, so several Sets are consumed by one wait.
    if (read(fd_, &value, sizeof value) == sizeof value)
      return true;
    if (errno != EINTR)
      return false;
  }
}

bool Event::Wait(int timeoutMs) {
  Event *self = this;
  return WaitForAnyEvent(std::span<Event *const>(&self, 1), timeoutMs) == 0;
}

int WaitForAnyEvent(std::span<Event *const> events, int timeoutMs) {
  return WaitForEventsOrFd(events, -1, 0, timeoutMs);
}

int WaitForEventsOrFd(std::span<Event *const> events, int fd, short fdEvents, int timeoutMs) {
  std::vector<pollfd> fds(events.size());
  for (size_t i = 0; i < events.size(); ++i)
    fds[i] = pollfd{events[i]->Fd(), POLLIN, 0};
  // The fd, or -1, which poll ignores, goes last, so a ready event is reported before it.
  fds.push_back(pollfd{fd, fdEvents, 0});
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The time left is recomputed on each pass, so a retry after EINTR or a lost auto-reset signal
    // never lengthens the total wait.
    int left = RemainingMs(timeoutMs, start);
    int n = poll(fds.data(), fds.size(), left);
    if (n < 0 && errno != EINTR)
      return -1;
    for (size_t i = 0; n > 0 && i < events.size(); ++i)
      if ((fds[i].revents & POLLIN) && events[i]->Acknowledge())
        return static_cast<int>(i);
    if (n > 0 && fds.back().revents)
      return static_cast<int>(events.size());
    // Another waiter took an auto-reset signal first: wait on with the time left.
    if (left == 0)
      return -1;
  }
}

} // namespace serial
