// The dispatcher without threads: the port list, opens, line settings, flow,
// line errors, modem status, the rings, writes, slots and every kind of
// trigger.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "tests/common/test_dirs.h"
#include "tests/serial/dispatcher_fixture.h"

namespace serial {
namespace {

using test::TTestDispatcher;
using Kind = FakeCall::Kind;

// Runs the dispatcher with no threads against the fake device, with a fake tick source installed
// so its waits and timers read a time the test moves by hand. Each test calls the dispatcher
// thread's steps itself: Arrive for input, ProcessCommEvent for line and error events,
// CheckTimersAndStatus for timer and status triggers. It then checks dispatcher fields and the
// fake's recorded calls. Trigger procedures are free functions that record into globals and read
// or close through gDisp, which TriggerTest resets before each test. Covered are the port list,
// open failures, speed codes, line and flow settings, both rings, slots, trigger handles,
// deliveries, window handlers and the log.
class DispatcherTest : public testing::Test {
protected:
  // The fake time starts at 55000 ms and moves only through AdvanceMs or dispatcher waits. The
  // timer test shows one timer unit is 55 ms.
  platform::TFakeTickSource clock{55 * 1000};
  // Declared before d, so d is destroyed while the fake clock is still installed.
  platform::TScopedTickSource scoped{clock};
  TTestDispatcher d{false};

  void SetUp() override { ASSERT_EQ(d.OpenDefault(), 0); }
};

// Trigger procedures are plain functions: they record into this.
struct TProcRecord {
  // One record per procedure call, holding the message and both parameters as passed.
  uint32_t msg, wParam;
  int32_t lParam;
};
// The dispatcher the procedures read from and close. TriggerTest points it at d, and a test using
// its own dispatcher repoints it.
TQfxBaseDispatcher *gDisp = nullptr;
std::vector<TProcRecord> gCallsA, gCallsB;
// How many bytes ProcA and ProcB read on each call; return codes are ignored, so reads past the
// end simply fail.
int gReadA = 0, gReadB = 0;
bool gCloseInA = false, gRemoveAInA = false;

void ReadSome(int n) {
  uint8_t c;
  for (int i = 0; i < n; ++i)
    gDisp->ReadChar(c);
}
void ProcB(uint32_t m, uint32_t w, int32_t l) {
  gCallsB.push_back({m, w, l});
  ReadSome(gReadB);
}
// Order matters: record, then read, then remove itself, then close. This lets a test see the reads
// land before a Close ends the delivery.
void ProcA(uint32_t m, uint32_t w, int32_t l) {
  gCallsA.push_back({m, w, l});
  ReadSome(gReadA);
  if (gRemoveAInA)
    gDisp->RemoveProcHandler(ProcA);
  if (gCloseInA)
    gDisp->Close();
}

class TriggerTest : public DispatcherTest {
protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    gDisp = &d;
    // The globals outlive each test, so records and flags from the last test are cleared here.
    gCallsA.clear();
    gCallsB.clear();
    gReadA = gReadB = 0;
    gCloseInA = gRemoveAInA = false;
  }
};

TEST(PortListTest, FreedEntriesAreReusedAndTrailingOnesTrimmed) {
  InitDispatchers();
  auto a = std::make_unique<TTestDispatcher>(false);
  auto b = std::make_unique<TTestDispatcher>(false);
  auto c = std::make_unique<TTestDispatcher>(false);
  EXPECT_EQ(a->PortHandle, 0);
  EXPECT_EQ(b->PortHandle, 1);
  a.reset();
  // The slot freed by a is reused, so a2 gets handle 0 while b keeps 1.
  auto a2 = std::make_unique<TTestDispatcher>(false);
  EXPECT_EQ(a2->PortHandle, 0);
  EXPECT_EQ(DispatcherOf(1), b.get());
  c.reset();
  b.reset();
  // Freeing c and b trims them from the end, leaving only a2's entry; freeing a2 then empties the
  // list.
  EXPECT_EQ(PortList.size(), 1u);
  a2.reset();
  EXPECT_TRUE(PortList.empty());
  TTestDispatcher again(false);
  EXPECT_EQ(again.PortHandle, 0);
}

TEST(OpenTest, FailuresReturnTheCodeAndCleanUp) {
  struct Case {
    const char *name;
    int deviceFailure, expected;
  };
  // Device failures pass through unchanged. "LPT1" and a null name fail with -2 before the device
  // matters. A name in the "\\\\.\\com3" form opens.
  for (Case c : {Case{"COM1", -5, -5}, Case{"COM1", -2008, -2008}, Case{"LPT1", 0, -2},
                 Case{nullptr, 0, -2}, Case{"\\\\.\\com3", 0, 0}}) {
    TTestDispatcher d(false);
    d.Fake().FailOpenWith(c.deviceFailure);
    EXPECT_EQ(d.Open(c.name, 19200, 0, 8, 1, 4096, 4096, true, true), c.expected)
        << (c.name ? c.name : "null");
    // A failed open leaves no input buffer, ComHandle at -1 and the device closed.
    if (c.expected != 0) {
      EXPECT_TRUE(d.InBuffer.empty());
      EXPECT_EQ(d.ComHandle, -1);
      EXPECT_FALSE(d.Fake().IsOpen());
    }
  }
}

TEST(OpenTest, HandleVariantNeedsAHandle) {
  TQfxTAPI32Dispatcher none(nullptr, 0, std::make_unique<FakeDevice>());
  // Built with handle 0, this dispatcher refuses Open with -2007.
  EXPECT_EQ(none.Open(nullptr, 19200, 0, 8, 1, 4096, 4096, true, true), -2007);
}

TEST(SpeedTest, IndexCodesDecode) {
  struct Case {
    uint32_t code, speed;
  };
  for (Case c : {Case{0xFEFF, 115200}, Case{0xFF10, 110}, Case{0xFF18, 19200}, Case{0xFF19, 65305},
                 Case{0xFF27, 256000}, Case{9600, 9600}})
    EXPECT_EQ(SpeedAsNumber(c.code), c.speed) << std::hex << c.code;
}

TEST_F(DispatcherTest, ApplyLineSettingsKeepsAndChangesValues) {
  struct Case {
    int32_t baud;
    int parity, dataBits, stopBits;
    uint32_t speed;
    uint8_t parityCode, size, stopCode;
  };
  // Open set 19200 8N1.
  for (Case c : {Case{19200, 5, 9, 3, 19200, NOPARITY, 8, ONESTOPBIT},
                 Case{9600, 5, 9, 3, 9600, NOPARITY, 8, ONESTOPBIT},
                 Case{0, 2, 7, 3, 9600, EVENPARITY, 7, ONESTOPBIT},
                 Case{0, 5, 9, 2, 9600, EVENPARITY, 7, TWOSTOPBITS},
                 Case{0, 5, 9, 0, 9600, EVENPARITY, 7, ONESTOPBIT},
                 Case{0, 5, 5, 2, 9600, EVENPARITY, 5, ONE5STOPBITS},
                 Case{0xFF18, 0, 8, 1, 0xFF18, NOPARITY, 8, ONESTOPBIT}}) {
    // Rows apply in turn, each on top of the last. Out-of-range parity 5, data bits 9 and stop
    // bits 3 keep the current value, and baud 0 keeps the rate. Stop bits 0 gives one stop bit,
    // and stop bits 2 with 5 data bits gives ONE5STOPBITS. The code 0xFF18 reaches the DCB as it
    // is.
    EXPECT_EQ(d.ApplyLineSettings(c.baud, c.parity, c.dataBits, c.stopBits), 0);
    DCB s = d.Fake().State();
    EXPECT_EQ(s.BaudRate, c.speed);
    EXPECT_EQ(s.Parity, c.parityCode);
    EXPECT_EQ(s.ByteSize, c.size);
    EXPECT_EQ(s.StopBits, c.stopCode);
  }
  int32_t baud;
  int parity, dataBits, stopBits;
  d.GetLineSettings(baud, parity, dataBits, stopBits);
  // After the last row, 0xFF18 is reported back as 19200 and stop bits as 1.
  EXPECT_EQ(baud, 19200);
  EXPECT_EQ(stopBits, 1);
}

TEST_F(DispatcherTest, UnchangedSettingsNeitherTouchTheDeviceNorWait) {
  d.Fake().ClearCalls();
  uint64_t before = clock.NowMs();
  EXPECT_EQ(d.ApplyLineSettings(19200, 0, 8, 1), 0);
  // The values match what Open set, so no SetState reaches the fake and no fake time passes.
  EXPECT_EQ(clock.NowMs(), before);
  EXPECT_TRUE(d.Fake().Calls(Kind::SetState).empty());
  // A change waits about 18 character times: 10 bits at 19200 is about 10 ms.
  EXPECT_EQ(d.SetBaudOnly(2400), 0);
  // The settle wait runs on the fake clock, so it shows up as at least 9 ms of fake time.
  EXPECT_GE(clock.NowMs() - before, 9u);
  EXPECT_EQ(d.Baud, 2400);
}

TEST_F(DispatcherTest, FlowLimitsAndHandshakeLines) {
  EXPECT_EQ(d.HardwareFlowOn(3000, 4000, hwfUseDTR), -1002);
  // Pairs 3000/4000 and 5000/100 are refused with -1002 for both flow kinds; 3000/1000 is accepted
  // below.
  EXPECT_EQ(d.HardwareFlowOn(5000, 100, hwfUseDTR), -1002); // above InQue
  EXPECT_EQ(d.SoftwareFlowOn(3000, 4000, swfReceive), -1002);
  ASSERT_EQ(d.HardwareFlowOn(3000, 1000, hwfUseDTR | hwfRequireCTS), 0);
  d.Fake().ClearCalls();
  // With DTR under hardware flow, SetDTR returns 1 and sends no Escape to the device.
  EXPECT_EQ(d.SetDTR(false), 1);
  EXPECT_TRUE(d.Fake().Calls(Kind::Escape).empty());
  EXPECT_EQ(d.SetDtrRts(false, false), 1);
  ASSERT_EQ(d.SoftwareFlowOn(3000, 1000, swfReceive | swfTransmit), 0);
  uint32_t hw, sw;
  char xon, xoff;
  d.GetFlowOptions(hw, sw, xon, xoff);
  EXPECT_EQ(hw, hwfUseDTR | hwfRequireCTS);
  EXPECT_EQ(sw, swfReceive | swfTransmit);
  // Without explicit characters, XON and XOFF come back as 17 and 19.
  EXPECT_EQ(xon, 17);
  EXPECT_EQ(xoff, 19);
  // The first limit is counted from the top of the 4096-byte input queue: 4096 - 3000 = 1096.
  EXPECT_EQ(d.Fake().State().XoffLim, 4096 - 3000);
  ASSERT_EQ(d.SoftwareFlowOff(), 0);
  d.GetFlowOptions(hw, sw, xon, xoff);
  EXPECT_EQ(sw, 0u);
}

TEST_F(DispatcherTest, LineErrorsComeOutInOrderAndBreakStays) {
  d.LastError = 0x18;
  // 0x18 has bits 0x08 and 0x10. The lower bit comes out first, as code 4, and leaves 0x10.
  EXPECT_EQ(d.GetLineError(), 4);
  EXPECT_EQ(d.LastError, 0x10u);
  EXPECT_EQ(d.GetLineError(), 9);
  // Bit 0x10, reported as 9, is not removed by GetLineError; the first CheckLineBreak clears it,
  // then GetLineError finds nothing.
  EXPECT_TRUE(d.CheckLineBreak());
  EXPECT_FALSE(d.CheckLineBreak());
  EXPECT_EQ(d.GetLineError(), 0);
  // Errors the device reports accumulate instead of replacing each other.
  d.Fake().InjectLineError(CE_RXPARITY);
  d.CommEventMask = EV_ERR;
  d.ProcessCommEvent();
  d.Fake().InjectLineError(CE_FRAME);
  d.WriteString("x");
  // The write step also collects the device's pending error, OR'd into what ProcessCommEvent
  // stored.
  EXPECT_EQ(d.LastError, uint32_t{CE_RXPARITY | CE_FRAME});
}

TEST_F(DispatcherTest, ModemStatusDeltasAndCarrier) {
  d.GetModemStatus(0xF0);
  d.Fake().SetModemLine(MS_RLSD_ON, true);
  d.CommEventMask = EV_RLSD;
  d.ProcessCommEvent();
  EXPECT_EQ(d.ModemStatus & (msDCD | msDCDDelta), msDCD | msDCDDelta);
  EXPECT_TRUE(d.CarrierPresent());
  // CarrierPresent clears the DCD delta that the RLSD event set.
  EXPECT_EQ(d.ModemStatus & msDCDDelta, 0);
}

TEST_F(DispatcherTest, InputRingPeeksReadsAndWraps) {
  uint8_t c = 0;
  EXPECT_EQ(d.ReadChar(c), -3007);
  d.Arrive("ab");
  // Peek positions start at 1: 0 is refused with -1002, and 3 is past the two bytes, so it gives
  // -3007. Peeking does not consume.
  EXPECT_EQ(d.PeekChar(c, 3), -3007);
  EXPECT_EQ(d.PeekChar(c, 0), -1002);
  ASSERT_EQ(d.PeekChar(c, 2), 0);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(d.InBufferUsed(), 2u);
  d.FlushInput();
  EXPECT_FALSE(d.HasInput());

  // Fill to just before the end, then wrap across it; then exactly full.
  d.Arrive(std::string(8000, 'x'));
  for (int i = 0; i < 8000; ++i)
    ASSERT_EQ(d.ReadChar(c), 0);
  std::string wrapped;
  for (int i = 0; i < 300; ++i)
    wrapped += static_cast<char>('A' + i % 26);
  d.Arrive(wrapped);
  // The 300 bytes ran past the ring's end, so the write position now sits below the read position.
  EXPECT_LT(d.InHead, d.InTail);
  std::string back;
  while (d.ReadChar(c) == 0)
    back += static_cast<char>(c);
  EXPECT_EQ(back, wrapped);

  d.Arrive(std::string(kInRingSize + 10, 'y'));
  EXPECT_TRUE(d.InRingFull);
  EXPECT_EQ(d.InBufferUsed(), kInRingSize);
  // The ring takes exactly kInRingSize bytes and sets InRingFull; the other 10 stay pending in the
  // device.
  EXPECT_EQ(d.Fake().PendingInput(), 10u);
  ASSERT_EQ(d.ReadChar(c), 0);
  EXPECT_FALSE(d.InRingFull);
  d.Arrive("");
  // One read frees a place, so an empty arrival pulls one pending byte and the ring is full again.
  EXPECT_EQ(d.InBufferUsed(), kInRingSize);
}

TEST_F(DispatcherTest, WriteBlockIsAllOrNothing) {
  TTestDispatcher small(false);
  ASSERT_EQ(small.OpenDefault(100), 0);
  // With 100 bytes of output, 41 bytes after 60 do not fit the 40 free, so nothing is written.
  // Exactly 40 fills the buffer and sets OutFull.
  EXPECT_EQ(small.WriteBlock("", 0), 0);
  ASSERT_EQ(small.WriteBlock(std::string(60, 'a').data(), 60), 0);
  EXPECT_FALSE(small.OutFull);
  EXPECT_EQ(small.WriteBlock(std::string(41, 'b').data(), 41), -3006);
  EXPECT_EQ(small.OutBufferUsed(), 60u);
  ASSERT_EQ(small.WriteBlock(std::string(40, 'b').data(), 40), 0);
  EXPECT_TRUE(small.OutFull);
  EXPECT_EQ(small.OutBufferFree(), 0u);
  EXPECT_EQ(small.WriteChar('c'), -3006);
  small.FlushOutput();
  EXPECT_EQ(small.OutBufferUsed(), 0u);
}

TEST_F(DispatcherTest, TwoWritersNeverOverfill) {
  TTestDispatcher small(false);
  ASSERT_EQ(small.OpenDefault(1000), 0);
  std::atomic<int> accepted = 0;
  auto writer = [&](char fill) {
    std::string block(7, fill);
    for (int i = 0; i < 200; ++i)
      if (small.WriteBlock(block.data(), 7) == 0)
        ++accepted;
  };
  std::thread t1(writer, 'a'), t2(writer, 'b');
  t1.join();
  t2.join();
  // 142 blocks of 7 fill 994 of the 1000 bytes; a 143rd would need 1001. Each block must sit whole
  // and unmixed, so writers never interleave.
  EXPECT_EQ(accepted * 7, 994);
  EXPECT_EQ(small.OutBufferUsed(), 994u);
  for (int i = 0; i < 994; i += 7)
    EXPECT_EQ(std::string(small.OutBuffer.begin() + i, small.OutBuffer.begin() + i + 7),
              std::string(7, small.OutBuffer[i]));
}

TEST_F(DispatcherTest, SlotsOneToThree) {
  int x;
  // Only slots 1 to 3 exist: 0 and 4 are refused with -1002, and reading slot 4 gives null.
  EXPECT_EQ(d.SetSlotData(&x, 2), 0);
  EXPECT_EQ(d.GetSlotData(2), &x);
  EXPECT_EQ(d.SetSlotData(&x, 0), -1002);
  EXPECT_EQ(d.SetSlotData(&x, 4), -1002);
  EXPECT_EQ(d.GetSlotData(4), nullptr);
}

TEST_F(TriggerTest, HandlesCountUpThenReuseTheSmallestFree) {
  // Handles are multiples of 8 with the kind in the low three bits. The status handle 28 is 24
  // plus its kind, and kind 6 is refused.
  EXPECT_EQ(d.NewTimerTrigger(), 8);
  EXPECT_EQ(d.NewTimerTrigger(), 16);
  int32_t status = d.NewStatusTrigger(sktOutBufUsed);
  EXPECT_EQ(status, 28);
  EXPECT_EQ(d.NewStatusTrigger(6), -1002);
  // Unknown handles and handles armed as the wrong kind give -5003. Handle 1 stands for the avail
  // threshold, so dropping it resets AvailThreshold to 0.
  EXPECT_EQ(d.DropTrigger(0), -5003);
  EXPECT_EQ(d.DropTrigger(40), -5003);
  EXPECT_EQ(d.ArmTimerTrigger(status, 1, true), -5003);
  EXPECT_EQ(d.ArmStatusTrigger(8, 1, true), -5003);
  d.SetAvailThreshold(5);
  EXPECT_EQ(d.DropTrigger(1), 0);
  EXPECT_EQ(d.AvailThreshold, 0);

  d.AddProcHandler(ProcA);
  ASSERT_EQ(d.ArmStatusTrigger(status, 4096, true), 0);
  d.CheckTimersAndStatus();
  ASSERT_EQ(gCallsA.size(), 1u);
  EXPECT_EQ(gCallsA[0].msg, qfwTriggerStatus);
  EXPECT_EQ(gCallsA[0].wParam, 28u);
  // lParam carries the port handle in the high half and the current used count, here 0, in the low
  // half.
  EXPECT_EQ(gCallsA[0].lParam, d.PortHandle * 65536 + 0);

  // Past the counter's range the smallest free multiple of 8 is taken.
  d.TriggerCounter = kTriggerCounterLimit - 1;
  // 32760 is 4095 × 8. Afterwards the smallest free multiple is taken: 16 once it is dropped, then
  // 32, since 8 and 24 are still in use.
  EXPECT_EQ(d.NewTimerTrigger(), 32760);
  ASSERT_EQ(d.DropTrigger(16), 0);
  EXPECT_EQ(d.NewStatusTrigger(sktOutSent), 16 | 5);
  EXPECT_EQ(d.NewTimerTrigger(), 32);
}

TEST_F(TriggerTest, RestoredHandlesAreNotHandedOutAgain) {
  int32_t t = d.NewTimerTrigger();
  ASSERT_EQ(d.ArmTimerTrigger(t, 18, true), 0);
  d.SetAvailThreshold(2);
  TSavedTriggers saved;
  d.SaveTriggers(saved);
  d.Close();
  ASSERT_EQ(d.OpenDefault(), 0);
  // Close dropped the avail threshold; RestoreTriggers brings back both it and timer t.
  EXPECT_EQ(d.AvailThreshold, 0);
  d.RestoreTriggers(saved);
  EXPECT_EQ(d.AvailThreshold, 2);
  EXPECT_EQ(d.ArmTimerTrigger(t, 0, true), 0);
  // The restored t, which is 8, stays reserved, so the next timer gets 16.
  EXPECT_EQ(d.NewTimerTrigger(), 16);
  TQfxBaseDispatcher::FreeSavedTriggers(saved);
  EXPECT_TRUE(saved.Timers.empty());
}

TEST_F(TriggerTest, TimerRearmedWithZeroKeepsItsDuration) {
  d.AddProcHandler(ProcA);
  int32_t t = d.NewTimerTrigger();
  ASSERT_EQ(d.ArmTimerTrigger(t, 10, true), 0);
  // Ten units of 55 ms: after 9 units nothing fires, and after 11 units the timer fires once.
  clock.AdvanceMs(9 * 55);
  d.CheckTimersAndStatus();
  EXPECT_TRUE(gCallsA.empty());
  clock.AdvanceMs(2 * 55);
  d.CheckTimersAndStatus();
  ASSERT_EQ(gCallsA.size(), 1u);
  EXPECT_EQ(gCallsA[0].msg, qfwTriggerTimer);
  EXPECT_EQ(gCallsA[0].wParam, static_cast<uint32_t>(t));
  d.CheckTimersAndStatus();
  EXPECT_EQ(gCallsA.size(), 1u); // fired triggers wait to be armed again
  // Arming with 0 reuses the earlier 10 units, so the same 9-then-11 timing fires again.
  ASSERT_EQ(d.ArmTimerTrigger(t, 0, true), 0);
  clock.AdvanceMs(9 * 55);
  d.CheckTimersAndStatus();
  EXPECT_EQ(gCallsA.size(), 1u);
  clock.AdvanceMs(2 * 55);
  d.CheckTimersAndStatus();
  EXPECT_EQ(gCallsA.size(), 2u);
}

TEST_F(TriggerTest, AvailOffersNewBytesAndUnreadOnesAgainWithTheNext) {
  d.AddProcHandler(ProcA);
  d.SetAvailThreshold(1);
  gReadA = 2;
  d.Arrive("abc");
  ASSERT_EQ(gCallsA.size(), 1u);
  EXPECT_EQ(gCallsA[0].msg, qfwTriggerAvail);
  // wParam counts the 3 new bytes. ProcA reads 2 of them, leaving "c" in the ring.
  EXPECT_EQ(gCallsA[0].wParam, 3u);
  EXPECT_EQ(d.InBufferUsed(), 1u);
  d.CheckTimersAndStatus();
  d.Arrive("");
  // With no new bytes, nothing is offered again.
  EXPECT_EQ(gCallsA.size(), 1u);
  gReadA = 0;
  d.Arrive("d");
  ASSERT_EQ(gCallsA.size(), 2u);
  // The next offer counts the unread "c" plus the new "d", so 2.
  EXPECT_EQ(gCallsA[1].wParam, 2u);
  uint8_t c;
  ASSERT_EQ(d.PeekChar(c, 1), 0);
  EXPECT_EQ(c, 'c');
}

TEST_F(TriggerTest, HandlersPeekTheSameBytesAndInputAdvancesByTheMost) {
  d.AddProcHandler(ProcA);
  d.AddProcHandler(ProcB);
  d.SetAvailThreshold(1);
  gReadA = 2;
  gReadB = 5;
  d.Arrive("12345");
  ASSERT_EQ(gCallsB.size(), 1u);
  EXPECT_EQ(gCallsB[0].wParam, 5u);
  // Both handlers see the same five bytes; input advances by the larger read, ProcB's 5, which
  // empties the ring.
  EXPECT_FALSE(d.HasInput());
  uint8_t c;
  // Reads outside a delivery take bytes at once.
  gReadA = gReadB = 0;
  d.Arrive("67");
  // The procedures read nothing, so both bytes stay. With threshold 0 no offer is made and
  // ReadChar takes "6" directly.
  EXPECT_EQ(d.InBufferUsed(), 2u);
  d.FlushInput();
  d.SetAvailThreshold(0);
  d.Arrive("67");
  ASSERT_EQ(d.ReadChar(c), 0);
  EXPECT_EQ(c, '6');
}

TEST_F(TriggerTest, OutputFreeLevelFiresOnceUntilRearmed) {
  TTestDispatcher small(false);
  ASSERT_EQ(small.OpenDefault(300), 0);
  gDisp = &small;
  small.AddProcHandler(ProcA);
  int32_t h = small.NewStatusTrigger(sktOutBufFree);
  ASSERT_EQ(small.WriteBlock(std::string(250, 'z').data(), 250), 0);
  ASSERT_EQ(small.ArmStatusTrigger(h, 100, true), 0);
  small.CheckTimersAndStatus();
  // 250 of 300 bytes are used, so only 50 are free, below the level of 100, and nothing fires.
  EXPECT_TRUE(gCallsA.empty());
  small.FlushOutput();
  small.CheckTimersAndStatus();
  small.CheckTimersAndStatus();
  // After the flush, 300 bytes are free. The trigger fires once, and a second check does not fire
  // it again until it is armed anew.
  ASSERT_EQ(gCallsA.size(), 1u);
  EXPECT_EQ(gCallsA[0].wParam, static_cast<uint32_t>(h));
  EXPECT_EQ(gCallsA[0].lParam, small.PortHandle * 65536 + 300);
  ASSERT_EQ(small.ArmStatusTrigger(h, 100, true), 0);
  small.CheckTimersAndStatus();
  EXPECT_EQ(gCallsA.size(), 2u);
}

TEST_F(TriggerTest, StatusKindsFireOnTheirConditions) {
  d.AddProcHandler(ProcA);
  int32_t lines = d.NewStatusTrigger(sktModemStatus);
  int32_t errors = d.NewStatusTrigger(sktLineStatus);
  int32_t sent = d.NewStatusTrigger(sktOutSent);
  ASSERT_EQ(d.ArmStatusTrigger(lines, msDCD, true), 0);
  ASSERT_EQ(d.ArmStatusTrigger(errors, 2, true), 0); // parity
  ASSERT_EQ(d.ArmStatusTrigger(sent, 0, true), 0);
  // Cleared so the sent trigger waits for the write below.
  d.OutputSent = false;
  d.CheckTimersAndStatus();
  EXPECT_TRUE(gCallsA.empty());
  d.Fake().InjectLineError(CE_FRAME);
  d.CommEventMask = EV_ERR;
  d.ProcessCommEvent();
  // The level 2 matches parity but not a framing error, so the frame error fires nothing.
  EXPECT_TRUE(gCallsA.empty());
  d.Fake().InjectLineError(CE_RXPARITY);
  d.ProcessCommEvent();
  d.WriteChar('x');
  d.Fake().SetModemLine(MS_RLSD_ON, true);
  d.CommEventMask = EV_RLSD;
  d.ProcessCommEvent();
  d.CheckTimersAndStatus();
  std::vector<uint32_t> fired;
  for (auto &c : gCallsA)
    fired.push_back(c.wParam);
  // Triggers fire in the order errors, lines, sent.
  EXPECT_EQ(fired,
            (std::vector<uint32_t>{static_cast<uint32_t>(errors), static_cast<uint32_t>(lines),
                                   static_cast<uint32_t>(sent)}));
}

TEST_F(TriggerTest, RemovalInsideItsOwnCallWaitsForTheDeliveryEnd) {
  d.AddProcHandler(ProcA);
  d.AddProcHandler(ProcB);
  d.SetAvailThreshold(1);
  gRemoveAInA = true;
  d.Arrive("a");
  EXPECT_EQ(gCallsB.size(), 1u);
  // ProcB still ran in the same delivery. ProcA's removal takes effect only when the delivery
  // ends, so the next arrival reaches ProcB alone.
  EXPECT_EQ(d.ProcHandlers.size(), 1u);
  gRemoveAInA = false;
  d.Arrive("b");
  EXPECT_EQ(gCallsA.size(), 1u);
  EXPECT_EQ(gCallsB.size(), 2u);
}

TEST_F(TriggerTest, CloseInsideADeliveryStopsIt) {
  d.AddProcHandler(ProcA);
  d.AddProcHandler(ProcB);
  d.SetAvailThreshold(1);
  gReadA = 1;
  gCloseInA = true;
  d.Arrive("ab");
  EXPECT_EQ(gCallsA.size(), 1u);
  // Close inside ProcA ends the delivery before ProcB and leaves no delivery running.
  EXPECT_TRUE(gCallsB.empty());
  EXPECT_TRUE(d.CloseRequested);
  EXPECT_FALSE(d.Dispatching());
  EXPECT_EQ(d.InTail, 0u); // consumed input is not removed
  EXPECT_FALSE(d.InBuffer.empty());
}

TEST_F(TriggerTest, BusyMarkSurvivesADeliveryAndDefersRemovals) {
  d.AddProcHandler(ProcA);
  d.AddProcHandler(ProcB);
  d.SetAvailThreshold(1);
  bool old = true;
  // The old busy value comes back through the first argument.
  d.SwapDispatchBusy(old, true);
  EXPECT_FALSE(old);
  // A direct DeliverTrigger still runs while busy.
  EXPECT_TRUE(d.DeliverTrigger(qfwTriggerTimer, 8, 0));
  EXPECT_TRUE(d.Dispatching());
  d.Arrive("a");
  EXPECT_EQ(gCallsA.size(), 1u); // only the direct delivery: checks stop while busy
  d.RemoveProcHandler(ProcA);
  // While busy, removal is deferred; clearing the mark applies it.
  EXPECT_EQ(d.ProcHandlers.size(), 2u);
  d.SwapDispatchBusy(old, false);
  EXPECT_TRUE(old);
  EXPECT_EQ(d.ProcHandlers.size(), 1u);
}

TEST_F(TriggerTest, WindowsGetMessagesOnlyWhenWanted) {
  std::vector<uint32_t> got;
  platform::HWND own =
      platform::CreateMessageTarget([&](platform::HWND, uint32_t m, uint32_t, int32_t) {
        got.push_back(m);
        return 0;
      });
  d.AddWindowHandler(own);
  // Flag argument 0 turns delivery off, so windows get nothing; 1 turns it on, and 2 turns it off
  // again.
  d.RefreshDeliveryFlag(0);
  EXPECT_FALSE(d.DeliveryOn);
  d.SetAvailThreshold(1);
  d.Arrive("a");
  EXPECT_TRUE(got.empty());
  d.RefreshDeliveryFlag(1);
  d.Arrive("b");
  EXPECT_EQ(got, std::vector<uint32_t>{qfwTriggerAvail});
  d.RefreshDeliveryFlag(2);
  EXPECT_FALSE(d.DeliveryOn);
  d.RemoveWindowHandler(own);
  platform::DestroyMessageTarget(own);
}

TEST_F(TriggerTest, SilentWindowDelaysByTheTimeOutThenTheNextGetsIt) {
  // Real time is needed here because the window wait runs on the clock.
  platform::TRealTickSource realClock;
  platform::TScopedTickSource real(realClock);
  // Atomic because the owner thread writes it while this thread polls it.
  std::atomic<platform::HWND> silent = 0;
  std::atomic<bool> done = false;
  // The owner thread only sleeps after creating its target.
  std::thread owner([&] {
    silent = platform::CreateMessageTarget(
        [](platform::HWND, uint32_t, uint32_t, int32_t) { return 0; });
    while (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  while (silent == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int answered = 0;
  platform::HWND own =
      platform::CreateMessageTarget([&](platform::HWND, uint32_t, uint32_t, int32_t) {
        ++answered;
        return 0;
      });
  d.WindowTimeoutMs = 150;
  d.AddWindowHandler(silent);
  d.AddWindowHandler(own);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(d.DeliverTrigger(qfwTriggerTimer, 8, 0));
  auto took = std::chrono::steady_clock::now() - start;
  // The silent window costs about WindowTimeoutMs, 150 ms, then the own window still gets its one
  // message.
  EXPECT_GE(took, std::chrono::milliseconds(140));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(answered, 1);
  done = true;
  owner.join();
  platform::DestroyMessageTarget(own);
}

TEST_F(TriggerTest, LogEntriesOfRegistrationsAllocationsAndFirings) {
  ASSERT_EQ(d.Log.InitLogging(100000), 0);
  d.AddProcHandler(ProcA);
  int32_t t = d.NewTimerTrigger();
  int32_t s = d.NewStatusTrigger(sktOutBufUsed);
  d.ArmTimerTrigger(t, 18, true);
  d.ArmStatusTrigger(s, 10, false);
  d.ArmStatusTrigger(s, 10, true);
  d.SetAvailThreshold(1);
  d.Arrive("A");
  d.WriteChar('B');
  d.DropTrigger(s);
  d.DropTrigger(t);
  d.RemoveProcHandler(ProcA);
  // TrDatChg rows show the arm values in brackets, and the avail row shows the threshold. The
  // drops are logged as TrigDisp and the handler removal as TrgHdDsp.
  std::string file = qvtest::ScratchDir() + "dispatch.log";
  ASSERT_EQ(d.Log.DumpLogging(file, false), 0);
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::vector<std::string> got;
  for (int i = 0; std::getline(in, line); ++i)
    if (i >= 5) // the header lines
      got.push_back(line.substr(10));
  auto hex = [](int32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
    return std::string(b);
  };
  auto row = [&](const char *type, const char *sub, int32_t data, const std::string &extra = "") {
    char b[64];
    std::snprintf(b, sizeof b, "%-8s  %-12s  ", type, sub);
    return b + hex(data) + "  " + extra;
  };
  std::vector<std::string> want = {row("TrgHdAlc", "Procedure", 0),
                                   row("TrigAllc", "Timer", t),
                                   row("TrigAllc", "Status", s, "(Output buffer used)"),
                                   row("TrDatChg", "Timer", t, "[18][0][0][0]"),
                                   row("TrDatChg", "Status", s, "[10][0][1][0]"),
                                   row("TrDatChg", "Avail", 1),
                                   row("Dispatch", "ReadCom", 1, "A"),
                                   row("Trigger", "Status", s),
                                   row("Trigger", "Avail", 1),
                                   row("Dispatch", "WriteCom", 1, "B"),
                                   row("TrigDisp", "Status", s, "(Output buffer used)"),
                                   row("TrigDisp", "Timer", t),
                                   row("TrgHdDsp", "Procedure", 0)};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::string g = got[i];
    // Rows with no extra text end in padding, and the file may carry CR, so trailing spaces and CR
    // are trimmed on both sides.
    while (!g.empty() && (g.back() == '\r' || g.back() == ' '))
      g.pop_back();
    std::string w = want[i];
    while (!w.empty() && w.back() == ' ')
      w.pop_back();
    EXPECT_EQ(g, w) << i;
  }
}

} // namespace
} // namespace serial
