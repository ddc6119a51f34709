// Events (auto and manual reset, waits on several) and the fake device's
// input, errors, held writes and recorded line state.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "serial/event.h"
#include "serial/testsupport/fake_device.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

// Checks two building blocks on their own: Event and the FakeDevice. An auto-reset event is
// cleared by one successful wait. A manual event stays set until Reset. WaitForAnyEvent returns
// the index of the first signalled event in array order, or -1 after the full timeout. The
// FakeDeviceTest fixture opens the fake and enables the event kinds the cases expect. Each test
// then drives the fake's injection and hold hooks and checks what DeviceWaitEvent,
// DeviceGetErrors, DeviceWrite and the call record report.
TEST(Event, AutoResetIsConsumedByOneWaitManualStays) {
  Event autoEvent(EventReset::Auto);
  Event manual(EventReset::Manual);
  ASSERT_TRUE(autoEvent.IsValid() && manual.IsValid());
  EXPECT_FALSE(autoEvent.Wait(0));

  autoEvent.Set();
  autoEvent.Set(); // two sets before a wait count once
  EXPECT_TRUE(autoEvent.IsSet());
  EXPECT_TRUE(autoEvent.Wait(0));
  // The one Wait above consumed the signal, so this 10 ms wait times out: the second Set added
  // nothing.
  EXPECT_FALSE(autoEvent.Wait(10));

  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  Event initially(EventReset::Auto, true);
  EXPECT_TRUE(initially.Wait(0));
  // Created already set, the auto event is cleared by the Wait just above it, so IsSet is false
  // afterwards.
  EXPECT_FALSE(initially.IsSet());
}

TEST(Event, WaitForAnyGivesTheSignalledOneAndTimesOut) {
  Event a, b(EventReset::Manual);
  Event *both[] = {&a, &b};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAnyEvent(both, 30), -1);
  // -1 comes back only after at least the whole 30 ms has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    b.Set();
  });
  // The setter signals b after about 20 ms, well inside the 2000 ms limit, so the wait returns b's
  // index, 1.
  EXPECT_EQ(WaitForAnyEvent(both, 2000), 1);
  setter.join();
  // Waiting on a manual event leaves it set.
  EXPECT_TRUE(b.IsSet());
  a.Set();
  // a is auto-reset, so this wait consumes it; the next wait skips a and finds b, which is manual
  // and still set.
  EXPECT_EQ(WaitForAnyEvent(both, 0), 0); // the first signalled in order
  EXPECT_EQ(WaitForAnyEvent(both, 0), 1);
}

TEST(Event, AutoResetWakesExactlyOneOfTwoWaiters) {
  Event e;
  int woken = 0;
  std::mutex m;
  auto waiter = [&] {
    if (e.Wait(300)) {
      std::lock_guard<std::mutex> g(m);
      ++woken;
    }
  };
  std::thread t1(waiter), t2(waiter);
  // The pause gives both threads time to block in Wait before the single Set.
  std::this_thread::sleep_for(30ms);
  e.Set();
  t1.join();
  t2.join();
  // Exactly one thread got the signal; the other ran out its 300 ms and did not count.
  EXPECT_EQ(woken, 1);
}

class FakeDeviceTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(fake.DeviceOpen(3, 4096, 4096), 0);
    fake.DeviceSetMask(EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RINGTE | EV_ERR |
                       EV_BREAK);
  }
  uint32_t WaitEvents(bool watchInput = true) {
    uint32_t events = 0;
    // The stop event is manual and never set here, so each wait ends on an event or after 200 ms,
    // and then returns 0 bits.
    EXPECT_EQ(fake.DeviceWaitEvent(events, stop, 200, watchInput), 0);
    return events;
  }
  FakeDevice fake;
  Event stop{EventReset::Manual};
};

TEST_F(FakeDeviceTest, InjectedInputLinesAndErrorsRaiseTheirEvents) {
  struct Case {
    const char *what;
    std::function<void()> act;
    uint32_t events;
  } cases[] = {
      {"input", [&] { fake.InjectInput("AT\r"); }, EV_RXCHAR},
      {"cts down", [&] { fake.SetModemLine(MS_CTS_ON, false); }, EV_CTS},
      {"dcd up", [&] { fake.SetModemLine(MS_RLSD_ON, true); }, EV_RLSD},
      {"ring on", [&] { fake.SetModemLine(MS_RING_ON, true); }, EV_RING},
      {"ring off", [&] { fake.SetModemLine(MS_RING_ON, false); }, EV_RINGTE},
      {"parity", [&] { fake.InjectLineError(CE_RXPARITY); }, EV_ERR},
      {"break", [&] { fake.InjectLineError(CE_BREAK); }, EV_BREAK},
  };
  for (auto &c : cases) {
    c.act();
    // The previous wait took the earlier bits, so each wait reports only the bit of the action
    // just before it.
    EXPECT_EQ(WaitEvents(), c.events) << c.what;
  }
  EXPECT_EQ(WaitEvents(), 0u); // nothing left: the wait times out
  // CTS was dropped, RLSD raised and RING raised then dropped, which leaves DSR and RLSD.
  EXPECT_EQ(fake.DeviceGetModemStatus(), MS_DSR_ON | MS_RLSD_ON);

  ComStatus status;
  // Both injected errors are OR'd together, and cbInQue counts the three unread bytes of "AT\r".
  // The second call returns 0, so reading the errors clears them.
  EXPECT_EQ(fake.DeviceGetErrors(status), CE_RXPARITY | CE_BREAK);
  EXPECT_EQ(status.cbInQue, 3u);
  EXPECT_EQ(fake.DeviceGetErrors(status), 0u);

  uint8_t buf[8];
  EXPECT_EQ(fake.DeviceRead(buf, 2), 2);
  EXPECT_EQ(fake.DevicePurge(true), 0);
  // Two of the three bytes were read; the purge drops the third, so the read gets nothing.
  EXPECT_EQ(fake.DeviceRead(buf, 8), 0);
}

TEST_F(FakeDeviceTest, InputIsNotAnEventWhileTheRingIsFull) {
  fake.InjectInput("x");
  // With watchInput false, the pending byte raises no EV_RXCHAR. The same byte is reported on the
  // next wait that passes true.
  EXPECT_EQ(WaitEvents(false), 0u);
  EXPECT_EQ(WaitEvents(true), EV_RXCHAR);
}

TEST_F(FakeDeviceTest, HeldWritesTakeNothingUntilReleased) {
  Event flush;
  Event *wake[] = {&flush};
  const uint8_t data[] = {'A', 'T', '\r'};
  fake.HoldWrites(true);
  // DeviceWaitWritable returns -1 on timeout, the index of a signalled wake event, or
  // kDeviceWritable. While writes are held, only the wake event can end the wait.
  EXPECT_EQ(fake.DeviceWaitWritable(wake, 20), -1);
  EXPECT_EQ(fake.DeviceWrite(data, 3), 0);
  flush.Set();
  EXPECT_EQ(fake.DeviceWaitWritable(wake, 20), 0);

  fake.HoldWrites(false);
  EXPECT_EQ(fake.DeviceWaitWritable(wake, 20), kDeviceWritable);
  EXPECT_EQ(fake.DeviceWrite(data, 3), 3);
  EXPECT_EQ(fake.Written(), std::vector<uint8_t>(data, data + 3));
  auto writes = fake.Calls(FakeCall::Kind::Write);
  ASSERT_EQ(writes.size(), 2u);
  // The held write is still recorded, with 0 bytes taken.
  EXPECT_EQ(writes[0].arg, 0);
  EXPECT_EQ(writes[1].arg, 3);
}

TEST_F(FakeDeviceTest, RecordsLineStateWithEachCall) {
  fake.ClearCalls();
  fake.DeviceEscape(SETDTR);
  fake.DeviceEscape(SETRTS);
  fake.DeviceEscape(CLRDTR);
  fake.DeviceEscape(SETBREAK);
  fake.DevicePurge(false);
  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 5u);
  // Each record holds the line state as it stood after that call: after SETDTR alone, DTR is up
  // and RTS is down.
  EXPECT_TRUE(calls[0].dtr && !calls[0].rts);
  EXPECT_TRUE(calls[1].dtr && calls[1].rts);
  EXPECT_TRUE(!calls[2].dtr && calls[2].rts);
  EXPECT_TRUE(calls[3].brk);
  EXPECT_EQ(calls[4].kind, FakeCall::Kind::Purge);
  EXPECT_EQ(calls[4].arg, 0);
  // An unknown escape code is refused with -1002.
  EXPECT_EQ(fake.DeviceEscape(99), -1002);

  DCB dcb;
  dcb.BaudRate = 19200;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  EXPECT_EQ(fake.DeviceSetState(dcb), 0);
  // DTR_CONTROL_DISABLE in the applied DCB drops DTR.
  EXPECT_FALSE(fake.Dtr());
  EXPECT_EQ(fake.State().BaudRate, 19200u);
  EXPECT_EQ(fake.Calls(FakeCall::Kind::SetState).back().dcb, dcb);
}

TEST(FakeDevice, OpenFailureAndTakenFd) {
  FakeDevice fake;
  fake.FailOpenWith(-2008);
  EXPECT_EQ(fake.DeviceOpen(1, 4096, 4096), -2008);
  EXPECT_FALSE(fake.IsOpen());
  // Fd 0 is refused with -2007, a code separate from the injected open failure. Fd 7 opens once
  // the injected failure is cleared with 0.
  EXPECT_EQ(fake.DeviceOpenFd(0), -2007);
  fake.FailOpenWith(0);
  EXPECT_EQ(fake.DeviceOpenFd(7), 0);
  EXPECT_TRUE(fake.IsOpen());
}

} // namespace
} // namespace serial
