// The scripted device, the bench clock and the engine bench.
#include "tests/faxengine/support/engine_fixture.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "serial/tick_timer.h"
#include "tests/common/time_scale.h"

namespace faxtest {

using namespace std::chrono_literals;

void TScriptedDevice::SetResponder(TResponder responder) {
  std::lock_guard g(lock_);
  responder_ = std::move(responder);
}

std::vector<TLineEvent> TScriptedDevice::Events() {
  std::lock_guard g(lock_);
  return events_;
}

std::string TScriptedDevice::Written() {
  std::lock_guard g(lock_);
  std::string all;
  for (const TLineEvent &e : events_)
    all += e.bytes;
  return all;
}

void TScriptedDevice::ClearEvents() {
  std::lock_guard g(lock_);
  events_.clear();
  line_.clear();
}

int TScriptedDevice::DeviceOpen(int comNumber, uint32_t inSize, uint32_t outSize) {
  return fake_.DeviceOpen(comNumber, inSize, outSize);
}

int TScriptedDevice::DeviceEscape(int func) {
  {
    std::lock_guard g(lock_);
    if (func == serial::SETDTR || func == serial::CLRDTR)
      events_.push_back({platform::Ticks().NowMs(), func == serial::SETDTR ? "DTR1" : "DTR0", ""});
  }
  return fake_.DeviceEscape(func);
}

void TScriptedDevice::HoldWrites(bool hold) {
  fake_.HoldWrites(hold);
  std::lock_guard g(writing_);
}

int TScriptedDevice::DeviceWrite(const uint8_t *data, uint32_t len) {
  std::lock_guard writing(writing_);
  int taken = fake_.DeviceWrite(data, len);
  if (taken <= 0)
    return taken;
  std::vector<std::string> answers;
  {
    std::lock_guard g(lock_);
    std::string bytes(reinterpret_cast<const char *>(data), static_cast<size_t>(taken));
    events_.push_back({platform::Ticks().NowMs(), "W", bytes});
    for (char c : bytes) {
      if (c != '\r') {
        line_ += c;
        continue;
      }
      std::optional<std::string> answer = responder_ ? responder_(line_) : std::nullopt;
      line_.clear();
      if (answer)
        answers.push_back(*answer);
    }
  }
  for (const std::string &a : answers)
    fake_.InjectInput(a);
  return taken;
}

void TBenchClock::SleepMs(std::uint32_t ms) {
  serial::TQfxBaseDispatcher *d = port;
  auto until = std::chrono::steady_clock::now() + 2s;
  while (d && d->OutBufferUsed() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100us);
  fake.SleepMs(ms);
}

TEngineBench::TEngineBench() {
  scoped_ = std::make_unique<platform::TScopedTickSource>(clock);
  auto dev = std::make_unique<TScriptedDevice>();
  device = dev.get();
  port = std::make_unique<TEngineDispatcher>(std::move(dev));
  EXPECT_EQ(port->Open("COM1", 19200, 0, 8, 1, 4096, 32768, true, true), 0);
  clock.port = port.get();
  EXPECT_EQ(faxengine::NewFaxSession(fax, "QV TEST", port.get(), 0), 0);
  EXPECT_EQ(faxengine::NewFaxModem(fax), 0);
  device->ClearEvents(); // the lines raised by the open
  ticker_ = std::thread([this] { RunTicker(); });
}

TEngineBench::~TEngineBench() {
  stop_ = true;
  ticker_.join();
  clock.port = nullptr;
  port->Close();
  port.reset();
  faxengine::FreeFaxModem(fax);
  faxengine::FreeFaxSession(fax);
  scoped_.reset();
}

void TEngineBench::ScriptAnswers(std::vector<std::optional<std::string>> answers) {
  auto queue =
      std::make_shared<std::deque<std::optional<std::string>>>(answers.begin(), answers.end());
  Script([queue](const std::string &) -> std::optional<std::string> {
    if (queue->empty())
      return std::nullopt;
    auto a = queue->front();
    queue->pop_front();
    return a;
  });
}

namespace {

// Another thread of the process as seen at one moment: its scheduler state
// ('S': blocked in a wait) and the nanoseconds it has run so far.
struct TThreadLook {
  long tid;
  char state;
  uint64_t ranNs;
  std::string name;    // for the watchdog's report
  std::string waitsIn; // the kernel function it sleeps in, for the report
  bool operator==(const TThreadLook &o) const {
    return tid == o.tid && state == o.state && ranNs == o.ranNs;
  }
};

// Every thread of the process but the caller, by id.
std::vector<TThreadLook> LookAtThreads(bool named = false) {
  std::vector<TThreadLook> looks;
  const std::string self = std::to_string(gettid());
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string tid = entry.path().filename().string();
    if (tid == self)
      continue;
    TThreadLook look{std::stol(tid), '?', 0, {}, {}};
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold anything; the state follows its end.
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size())
      look.state = line[close + 2];
    std::ifstream sched(entry.path() / "schedstat");
    if (!(sched >> look.ranNs))
      look.state = '?';
    if (named) {
      std::ifstream comm(entry.path() / "comm"), wchan(entry.path() / "wchan");
      std::getline(comm, look.name);
      std::getline(wchan, look.waitsIn);
    }
    looks.push_back(look);
  }
  std::sort(looks.begin(), looks.end(),
            [](const TThreadLook &a, const TThreadLook &b) { return a.tid < b.tid; });
  return looks;
}

bool AllBlocked(const std::vector<TThreadLook> &looks) {
  return std::all_of(looks.begin(), looks.end(),
                     [](const TThreadLook &l) { return l.state == 'S'; });
}

} // namespace

bool OtherThreadsSettled() {
  std::vector<TThreadLook> first = LookAtThreads();
  return AllBlocked(first) && LookAtThreads() == first;
}

int32_t TEngineBench::Tick() { return serial::CurrentTick(); }

void TEngineBench::DescribeEngine(std::function<std::string()> describe) {
  std::lock_guard g(describeLock_);
  describe_ = std::move(describe);
}

std::string TEngineBench::StuckReport() {
  std::ostringstream out;
  out << "the fake clock stood still for " << kStuckLimit.count() * qvtest::kTimeScale
      << " s of real time at " << clock.NowMs() << " ms while " << clock.fake.Waiters()
      << " thread(s) waited on it\n"
      << "port: " << port->OutBufferUsed() << " bytes on their way out, "
      << device->Fake().PendingInput() << " arriving, " << port->InBufferUsed() << " unread\n";
  {
    std::lock_guard g(describeLock_);
    if (describe_)
      out << "engine: " << describe_() << "\n";
  }
  for (const TThreadLook &t : LookAtThreads(true))
    out << "thread " << t.tid << " " << t.name << ": " << t.state << " in " << t.waitsIn << "\n";
  return out.str();
}

void TEngineBench::RunTicker() {
  // Time moves only while some thread waits on the clock, nothing is on its
  // way through the port, and every other thread of the test is blocked and
  // stayed so across two looks: each waits on the clock or on an event with
  // nothing to do, and none is runnable or ran in between. A loaded machine
  // slows the clock down then; it never lets it run past the engine.
  // A fault that leaves the port busy for good would stop the clock and hang
  // the test: the watchdog fails it with a report instead, and lets the clock
  // run from then on so that every wait of the test ends soon.
  auto still = std::chrono::steady_clock::now();
  uint64_t lastMs = clock.NowMs();
  bool stuck = false;
  while (!stop_) {
    std::this_thread::sleep_for(1ms);
    const auto now = std::chrono::steady_clock::now();
    if (stuck) {
      clock.fake.AdvanceMs(1000);
      continue;
    }
    if (paused_ || clock.fake.Waiters() == 0 || clock.NowMs() != lastMs) {
      still = now;
      lastMs = clock.NowMs();
    } else if (now - still > kStuckLimit * qvtest::kTimeScale) {
      stuck = true;
      ADD_FAILURE() << StuckReport();
      continue;
    }
    if (paused_ || clock.fake.Waiters() == 0 || !Quiet())
      continue;
    if (OtherThreadsSettled() && Quiet())
      clock.fake.AdvanceMs(55);
  }
}

bool TEngineBench::Quiet() {
  return port->OutBufferUsed() == 0 && device->Fake().PendingInput() == 0 && !port->HasInput();
}

} // namespace faxtest
