// Signalling events on an eventfd, so a thread can wait on them and a device
// together.
#pragma once

#include <chrono>
#include <span>

namespace serial {

enum class EventReset { Auto, Manual };

// A signalling event on an eventfd, so it can be polled together with a device.
// Auto reset: a successful wait consumes the signal. Manual reset: it stays set
// until Reset. Several Set calls before a wait count as one.
class Event {
public:
  explicit Event(EventReset mode = EventReset::Auto, bool initiallySet = false);
  ~Event();
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  // False when the eventfd could not be created (the owner reports ecOutOfMemory).
  bool IsValid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  EventReset Mode() const { return mode_; }

  void Set();
  void Reset();
  // Signalled now? Never consumes.
  bool IsSet() const;
  // Waits up to timeoutMs (-1: no bound). True when signalled.
  bool Wait(int timeoutMs);
  // After a poll reported the fd readable: takes the signal of an auto-reset
  // event (false when another waiter was first); a manual one only reports it.
  bool Acknowledge();

private:
  int fd_ = -1;
  EventReset mode_;
};

// Milliseconds left of a wait of timeoutMs that began at start; -1 stays -1 (no bound).
int RemainingMs(int timeoutMs, std::chrono::steady_clock::time_point start);

// Waits for the first of the events to be signalled; returns its index, or -1
// when timeoutMs (-1: no bound) passed. An auto-reset event is consumed.
int WaitForAnyEvent(std::span<Event *const> events, int timeoutMs);

// The same, also ending when fd reports fdEvents or an error or hang-up
// (answer: events.size()). fd -1 is left out.
int WaitForEventsOrFd(std::span<Event *const> events, int fd, short fdEvents, int timeoutMs);

} // namespace serial
