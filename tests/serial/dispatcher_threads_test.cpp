// The dispatcher with its threads running: input without events, output of a
// wrapped ring, purges, closes from a trigger, destruction, and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/exceptions.h"
#include "platform/global_flags.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "tests/serial/dispatcher_fixture.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using test::TTestDispatcher;

// Calls of the trigger procedure, waited for by the test thread.
struct TSeen {
  std::mutex m;
  std::condition_variable cv;
  // Proc appends each message number it receives here, in order. SetUp clears it, so WaitFor
  // counts only the current test's deliveries.
  std::vector<uint32_t> msgs;
  // Proc sets this after gDisp->Close() returns and before it records the message, so once WaitFor
  // sees the message the time is already stored.
  std::chrono::steady_clock::time_point closeReturned{};
  // Returns true as soon as at least n messages are recorded, or false once the limit passes. The
  // predicate also covers notifications that came before the wait started.
  bool WaitFor(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock l(m);
    return cv.wait_for(l, limit, [&] { return msgs.size() >= n; });
  }
} gSeen;
// Must point at a live dispatcher whenever gCloseInProc is true, because Proc dereferences it
// then.
TQfxBaseDispatcher *gDisp = nullptr;
// Atomic because Proc reads it on the dispatcher's thread while the test thread sets it.
std::atomic<bool> gCloseInProc = false;

// This is the trigger procedure the tests register. With gCloseInProc set, it closes the
// dispatcher from inside its own delivery and stamps when that close returned. It then records the
// message and wakes any waiter.
void Proc(uint32_t msg, uint32_t, int32_t) {
  if (gCloseInProc) {
    gDisp->Close();
    gSeen.closeReturned = std::chrono::steady_clock::now();
  }
  std::lock_guard l(gSeen.m);
  gSeen.msgs.push_back(msg);
  gSeen.cv.notify_all();
}

class ThreadsTest : public testing::Test {
protected:
  // gSeen and gCloseInProc are globals that outlive each test, so every test starts by clearing
  // them.
  void SetUp() override {
    std::lock_guard l(gSeen.m);
    gSeen.msgs.clear();
    gCloseInProc = false;
  }
  // The SM56 test sets this global flag, and a failed assertion there could leave it on for the
  // tests that follow.
  void TearDown() override { platform::GlobalUseMotorolaSM56Fix = false; }
};

// Forwards to a FakeDevice but never reports received data, as some modems' drivers do.
class TNoRxEventDevice : public Device {
public:
  FakeDevice fake;
  int DeviceOpen(int n, uint32_t i, uint32_t o) override { return fake.DeviceOpen(n, i, o); }
  int DeviceOpenFd(int fd) override { return fake.DeviceOpenFd(fd); }
  int DeviceClose() override { return fake.DeviceClose(); }
  bool IsOpen() const override { return fake.IsOpen(); }
  int DeviceSetup(uint32_t i, uint32_t o) override { return fake.DeviceSetup(i, o); }
  int DeviceGetState(DCB &dcb) override { return fake.DeviceGetState(dcb); }
  int DeviceSetState(const DCB &dcb) override { return fake.DeviceSetState(dcb); }
  int DeviceEscape(int f) override { return fake.DeviceEscape(f); }
  uint32_t DeviceGetModemStatus() override { return fake.DeviceGetModemStatus(); }
  uint32_t DeviceGetErrors(ComStatus &s) override { return fake.DeviceGetErrors(s); }
  int DevicePurge(bool input) override { return fake.DevicePurge(input); }
  int DeviceRead(uint8_t *b, uint32_t n) override { return fake.DeviceRead(b, n); }
  int DeviceReadFailed(int c) override { return fake.DeviceReadFailed(c); }
  int DeviceWrite(const uint8_t *d, uint32_t n) override { return fake.DeviceWrite(d, n); }
  int DeviceWaitWritable(std::span<Event *const> w, int t) override {
    return fake.DeviceWaitWritable(w, t);
  }
  int DeviceDrain(int t) override { return fake.DeviceDrain(t); }
  // Removing EV_RXCHAR means the fake never signals received characters. Injected input then
  // reaches the dispatcher only if it reads without waiting for an event.
  int DeviceSetMask(uint32_t m) override { return fake.DeviceSetMask(m & ~EV_RXCHAR); }
  int DeviceWaitEvent(uint32_t &e, Event &stop, int t, bool) override {
    return fake.DeviceWaitEvent(e, stop, t, false);
  }
  int YieldSlice() override { return fake.YieldSlice(); }
};

TEST_F(ThreadsTest, Sm56FixReadsInputThatCameWithoutAnEvent) {
  // With the fix, the input must be delivered; without it, nothing may arrive. The shorter limit
  // for the second case is enough to show the absence.
  for (bool fix : {true, false}) {
    platform::GlobalUseMotorolaSM56Fix = fix;
    auto dev = std::make_unique<TNoRxEventDevice>();
    FakeDevice &fake = dev->fake;
    TTestDispatcher d(true, std::move(dev));
    ASSERT_EQ(d.OpenDefault(), 0);
    d.AddProcHandler(Proc);
    // A threshold of 1 makes a single received byte enough to raise the avail trigger.
    d.SetAvailThreshold(1);
    {
      std::lock_guard l(gSeen.m);
      gSeen.msgs.clear();
    }
    auto start = std::chrono::steady_clock::now();
    fake.InjectInput("OK");
    bool seen = gSeen.WaitFor(1, fix ? 2000ms : 300ms);
    EXPECT_EQ(seen, fix);
    if (fix) {
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                500ms); // 50 ms cadence, with room for a loaded machine
    }
    d.Close();
  }
}

TEST_F(ThreadsTest, WrappedFullRingGoesOutInOneWrite) {
  TTestDispatcher d(false);
  ASSERT_EQ(d.OpenDefault(100), 0);
  // A 100-byte ring with head and tail at 40 makes the block wrap. Its first 60 bytes land at
  // positions 40 to 99 and the last 40 at 0 to 39.
  d.OutHead = d.OutTail = 40;
  std::string block;
  // The pattern repeats every 64 characters, so swapped halves would fail the byte comparison
  // below.
  for (int i = 0; i < 100; ++i)
    block += static_cast<char>('0' + i % 64);
  ASSERT_EQ(d.WriteString(block), 0);
  // After 100 bytes, head meets tail again at 40, so only OutFull tells a full ring from an empty
  // one.
  ASSERT_TRUE(d.OutFull);
  d.EnableThreads();
  d.StartThreads();
  // Polls for up to 200 × 5 ms = 1 s for the ring to drain.
  for (int i = 0; i < 200 && d.OutBufferUsed() > 0; ++i)
    std::this_thread::sleep_for(5ms);
  auto writes = d.Fake().Calls(FakeCall::Kind::Write);
  // A single write of all 100 bytes in their original order means the output path joined both
  // halves of the ring before writing.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].arg, 100);
  EXPECT_EQ(std::string(writes[0].data.begin(), writes[0].data.end()), block);
  EXPECT_FALSE(d.OutFull);
}

// While writes are held, the bytes stay in the ring. FlushOutput must drop them, so only the later
// "AT\r" reaches the device.
TEST_F(ThreadsTest, HeldWritesWaitThenGoOutAndPurgeIsAcknowledged) {
  TTestDispatcher d(true);
  ASSERT_EQ(d.OpenDefault(), 0);
  d.Fake().HoldWrites(true);
  ASSERT_EQ(d.WriteString("ATZ\r"), 0);
  // Gives the output thread time to try, and be held on, its write.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(d.OutBufferUsed(), 4u);
  d.FlushOutput();
  EXPECT_EQ(d.OutBufferUsed(), 0u);
  d.Fake().HoldWrites(false);
  ASSERT_EQ(d.WriteString("AT\r"), 0);
  for (int i = 0; i < 200 && d.Fake().Written().size() < 3; ++i)
    std::this_thread::sleep_for(5ms);
  auto written = d.Fake().Written();
  EXPECT_EQ(std::string(written.begin(), written.end()), "AT\r");
}

TEST_F(ThreadsTest, CloseFromATriggerProcedureReturnsAtOnceAndTheThreadFreesTheBuffers) {
  TTestDispatcher d(true);
  // Set before gCloseInProc, since Proc dereferences it once that flag is on.
  gDisp = &d;
  ASSERT_EQ(d.OpenDefault(), 0);
  d.AddProcHandler(Proc);
  d.SetAvailThreshold(1);
  gCloseInProc = true;
  auto start = std::chrono::steady_clock::now();
  d.Fake().InjectInput("RING\r");
  ASSERT_TRUE(gSeen.WaitFor(1, 2000ms));
  // Close called from within Proc must return well before the delivery ends. The threads stop
  // afterwards, as checked below.
  EXPECT_LT(gSeen.closeReturned - start, 1000ms);
  EXPECT_TRUE(d.CloseRequested);
  // Polls for up to 400 × 5 ms = 2 s.
  for (int i = 0; i < 400 && d.ThreadsRunning; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(d.ThreadsRunning);
  // Reads InBuffer under the lock that guards it.
  std::lock_guard in(d.InputSection);
  EXPECT_TRUE(d.InBuffer.empty());
}

std::atomic<bool> gSlowProcEntered = false;
// The 100 ms sleep keeps a delivery in progress while the dispatcher is destroyed.
void SlowProc(uint32_t, uint32_t, int32_t) {
  gSlowProcEntered = true;
  std::this_thread::sleep_for(100ms);
}

TEST_F(ThreadsTest, DestroyedWhileAProcedureRunsStopsEveryThread) {
  // The close defers to the running delivery; the destructor must still end
  // the threads it can no longer leave to the dispatcher thread.
  auto d = std::make_unique<TTestDispatcher>(true);
  ASSERT_EQ(d->OpenDefault(), 0);
  d->AddProcHandler(SlowProc);
  d->SetAvailThreshold(1);
  gSlowProcEntered = false;
  d->Fake().InjectInput("RING\r");
  for (int i = 0; i < 400 && !gSlowProcEntered; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(gSlowProcEntered);
  std::atomic<bool> gone = false;
  // The destruction runs on its own thread so that a hang shows up as a failure instead of
  // blocking the test.
  std::thread destroyer([&] {
    d.reset();
    gone = true;
  });
  // Waits for up to 600 × 5 ms = 3 s.
  for (int i = 0; i < 600 && !gone; ++i)
    std::this_thread::sleep_for(5ms);
  if (!gone) {
    destroyer.detach(); // stuck joining a thread nobody stopped
    FAIL() << "the destructor did not return";
  }
  destroyer.join();
}

TEST_F(ThreadsTest, SecondStartRaises) {
  TTestDispatcher d(true);
  ASSERT_EQ(d.OpenDefault(), 0);
  // The constructor's true already started the threads, so this second start must throw.
  try {
    d.StartThreads();
    FAIL() << "no exception";
  } catch (const platform::Exception &e) {
    EXPECT_STREQ(e.what(), "Dispatcher already started");
  }
}

TEST_F(ThreadsTest, MinuteTimerFiresInMillisecondsOnTheFakeClock) {
  // The fake clock starts at 55000 ms, so the 60 s deadline falls at 115000 ms. The first advance
  // reaches 114000 ms, short of it, and the second reaches 115200 ms, past it.
  platform::TFakeTickSource clock{55 * 1000};
  platform::TScopedTickSource scoped{clock};
  TTestDispatcher d(true);
  ASSERT_EQ(d.OpenDefault(), 0);
  d.AddProcHandler(Proc);
  int32_t t = d.NewTimerTrigger();
  ASSERT_EQ(d.ArmTimerTrigger(t, runtime::SecsToTicks(60), true), 0);
  auto start = std::chrono::steady_clock::now();
  clock.AdvanceMs(59 * 1000);
  EXPECT_FALSE(gSeen.WaitFor(1, 60ms));
  clock.AdvanceMs(1200);
  ASSERT_TRUE(gSeen.WaitFor(1, 2000ms));
  EXPECT_EQ(gSeen.msgs[0], qfwTriggerTimer);
  // Finishing in under a second of real time shows the timer follows the fake tick source, not the
  // wall clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST_F(ThreadsTest, AvailReachesAWindowOfThePumpingThreadAndTheGateStillOpens) {
  TTestDispatcher d(true);
  ASSERT_EQ(d.OpenDefault(), 0);
  int got = 0;
  uint32_t offered = 0;
  platform::HWND own =
      platform::CreateMessageTarget([&](platform::HWND, uint32_t m, uint32_t w, int32_t) {
        if (m == qfwTriggerAvail) {
          ++got;
          offered = w;
        }
        return 0;
      });
  d.AddWindowHandler(own);
  d.RefreshDeliveryFlag(1);
  d.SetAvailThreshold(1);
  d.Fake().InjectInput("OK\r\n");
  // The delivery holds the gate while it sends here; waiting for the gate pumps.
  { TQfxBaseDispatcher::TGateHold hold(d); }
  // Pumps this thread's messages until the window has seen the trigger, or for 2 s.
  platform::WaitAndPump([&] { return got > 0; }, platform::Ticks().NowMs() + 2000);
  EXPECT_EQ(got, 1);
  // The wParam carries the 4 bytes of "OK\r\n" waiting in the input.
  EXPECT_EQ(offered, 4u);
  d.Close();
  platform::DestroyMessageTarget(own);
}

} // namespace
} // namespace serial
