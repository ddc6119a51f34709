// Fake time and scripted modems on pseudo-terminals for the modem tests.
#pragma once

#include "platform/tick_source.h"
#include "serial/testsupport/pty_pair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qvtest {

using namespace std::chrono_literals;

inline constexpr std::uint64_t kTickMs = 55;

// Fake time as the caller sees it: it knows the deadline of the wait the
// caller is in and counts the waits that ran out, so whoever moves time on
// can end exactly the wait it means to and no other.
class CallerClock : public platform::TTickSource {
public:
  std::uint64_t NowMs() override { return fake_.NowMs(); }
  void SleepMs(std::uint32_t ms) override { fake_.SleepMs(ms); }
  std::chrono::system_clock::time_point WallNow() override { return fake_.WallNow(); }
  bool WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                 std::uint64_t deadlineMs, const std::function<bool()> &pred) override {
    deadline_ = deadlineMs;
    bool result = fake_.WaitUntil(cv, lock, deadlineMs, pred);
    deadline_ = platform::kNoDeadline;
    if (!result && fake_.NowMs() >= deadlineMs)
      ++timeOuts_;
    return result;
  }

  // Moves time to the end of the caller's current wait; false when it is not waiting.
  bool EndWait() {
    std::uint64_t deadline = deadline_;
    std::uint64_t now = fake_.NowMs();
    if (fake_.Waiters() == 0 || deadline == platform::kNoDeadline || now >= deadline)
      return false;
    fake_.AdvanceMs(deadline - now);
    return true;
  }
  int TimeOuts() const { return timeOuts_; }
  std::int64_t Tick() { return static_cast<std::int64_t>(fake_.NowMs() / kTickMs); }

private:
  platform::TFakeTickSource fake_;
  std::atomic<std::uint64_t> deadline_ = platform::kNoDeadline;
  std::atomic<int> timeOuts_ = 0;
};

// A modem on the far end of a pseudo-terminal that answers each command line
// from a script (no answer: silence). It ends the caller's wait in virtual
// time when nothing will come: after a silent command or an answer without
// "OK", and, with settle, the wait before the first command. Waits the script
// does not expect still end after two real seconds, so a wrong caller fails
// instead of hanging. A modem whose port is opened and closed by the code
// under test is armed by the port's open hook and released by its close hook,
// so it never touches the waits of another port.
class ScriptedModem {
public:
  ScriptedModem(serial::PtyPort &pty, CallerClock &clock,
                std::vector<std::optional<std::string>> answers, bool settle, bool engaged = true)
      : pty_(pty), clock_(clock), answers_(answers.begin(), answers.end()), toEnd_(settle ? 1 : 0),
        engaged_(engaged), thread_([this] { Run(); }) {}
  ~ScriptedModem() {
    stop_ = true;
    thread_.join();
  }

  // The port was just opened: end the caller's next settleWaits waits.
  void Arm(int settleWaits) {
    timeOutsSeen_ = clock_.TimeOuts();
    toEnd_ = settleWaits;
    lastInput_ = std::chrono::steady_clock::now().time_since_epoch().count();
    engaged_ = true;
  }
  // The port was closed: leave every later wait alone.
  void Release() {
    engaged_ = false;
    toEnd_ = 0;
  }

  // Every byte the modem got before the marker, once the marker has come.
  std::string ReceivedUpTo(char marker) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return received_.find(marker) != std::string::npos; });
    return received_.substr(0, received_.find(marker));
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

private:
  void Answer(const std::string &bytes) {
    std::lock_guard lock(mutex_);
    received_ += bytes;
    changed_.notify_all();
    for (char c : bytes) {
      if (c != '\r')
        continue;
      std::optional<std::string> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      toEnd_ = !answer || answer->find("OK") == std::string::npos ? 1 : 0;
      timeOutsSeen_ = clock_.TimeOuts();
      if (answer)
        pty_.Send(*answer);
    }
  }

  void Run() {
    using Clock = std::chrono::steady_clock;
    lastInput_ = Clock::now().time_since_epoch().count();
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      char buf[256];
      ssize_t n = poll(&p, 1, 5) > 0 ? read(pty_.Master(), buf, sizeof buf) : 0;
      if (n > 0) {
        lastInput_ = Clock::now().time_since_epoch().count();
        Answer(std::string(buf, n));
        continue;
      }
      if (p.revents & POLLHUP)
        std::this_thread::sleep_for(5ms); // nobody has the port open
      int seen = clock_.TimeOuts();
      if (seen != timeOutsSeen_) {
        // The waits it was armed for are over, one per time-out.
        toEnd_ = std::max(0, toEnd_ - (seen - timeOutsSeen_));
        timeOutsSeen_ = seen;
      }
      auto idle = Clock::now() - Clock::time_point(Clock::duration(lastInput_.load()));
      if (engaged_ && (toEnd_ > 0 || idle > 2s))
        clock_.EndWait();
    }
  }

  serial::PtyPort &pty_;
  CallerClock &clock_;
  std::deque<std::optional<std::string>> answers_;
  std::atomic<int> toEnd_;
  std::atomic<bool> engaged_;
  std::atomic<int> timeOutsSeen_ = 0;
  std::atomic<std::chrono::steady_clock::rep> lastInput_ = 0;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::thread thread_;
};

inline const std::optional<std::string> kSilent = std::nullopt;

} // namespace qvtest
