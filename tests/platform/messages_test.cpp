// Messages across threads: send before post, answers while pumping, time-outs,
// hung owners, exceptions, destroyed targets and the quit flag.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/messages.h"

namespace platform {
namespace {

// Both ids sit above WM_USER, so they stay clear of system message numbers; tests tell them apart
// in pump results and recorded calls.
constexpr UINT kMsgA = WM_USER + 1;
constexpr UINT kMsgB = WM_USER + 2;

// The value PumpOneMessage is expected to return for one dispatched message: the message in the
// low bits and the handle's low 16 bits shifted into the upper half, so handle 3 with kMsgA
// (0x401) gives 0x30401.
std::int32_t PumpCode(HWND hwnd, UINT msg) {
  return static_cast<std::int32_t>(msg | (hwnd & 0xFFFF) << 16);
}

// A target owned by the creating thread that records what reached it.
struct Recorder {
  // One procedure call: the message, its wParam and the thread it ran on, so tests can check which
  // thread answered a send.
  struct Call {
    UINT msg;
    WPARAM wParam;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  // The default answer is twice wParam, so a send of 21 returns 42; tests replace it to nest
  // sends, throw or stall.
  std::function<LRESULT(UINT, WPARAM)> reply = [](UINT, WPARAM wParam) {
    return static_cast<LRESULT>(wParam * 2);
  };
  // Declared after mutex, calls and reply so all of them exist before the target can receive
  // anything; the target belongs to the thread that builds the Recorder.
  HWND hwnd = CreateMessageTarget([this](HWND, UINT msg, WPARAM wParam, LPARAM) {
    {
      std::lock_guard guard(mutex);
      calls.push_back({msg, wParam, std::this_thread::get_id()});
    }
    // reply runs outside the lock, so a reply that sends, throws or waits never holds the mutex
    // while Messages() reads.
    return reply(msg, wParam);
  });
  ~Recorder() { DestroyMessageTarget(hwnd); }

  // Copies the message ids under the lock, in the order the procedure received them.
  std::vector<UINT> Messages() {
    std::lock_guard guard(mutex);
    std::vector<UINT> result;
    for (auto &call : calls)
      result.push_back(call.msg);
    return result;
  }
};

class MessagesTest : public testing::Test {
protected:
  // The quit flag is cleared on both sides so a test that posts a quit cannot stop the next test's
  // pump; TearDown also removes any display hook a test installed.
  void SetUp() override { ClearQuitMessage(); }
  void TearDown() override {
    ClearQuitMessage();
    SetExceptionDisplayHook(nullptr);
  }
};

// The fake clock counts a sender blocked on its reply as a waiter, so a test
// can act once the message is really queued.
class FakeClockMessagesTest : public MessagesTest {
protected:
  TFakeTickSource clock;
  // Constructed after clock and destroyed before it, so Ticks() returns the fake for exactly the
  // test's lifetime and never refers to a destroyed clock.
  TScopedTickSource scoped{clock};
};

struct SendOutcome {
  // result starts at -1, so the checks for 0 after a failed send show that SendMessageTimeout
  // itself wrote that 0.
  bool ok = false;
  LRESULT result = -1;
};

// A send made on a worker thread. Finished() turns true before the worker
// wakes the waiters, so a WaitAndPump predicate on it cannot miss the wake.
struct PendingSend {
  // Shared with the worker's lambda, which holds its own copy, so the flag stays valid when the
  // PendingSend is moved or reassigned, as in the time-out-while-running test.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  std::future<SendOutcome> outcome;
  bool Finished() const { return *finished; }
  SendOutcome Get() { return outcome.get(); }
  // Waits in real time, not on the fake clock; true only if the send has returned within limit.
  bool FinishesWithin(std::chrono::milliseconds limit) {
    return outcome.wait_for(limit) == std::future_status::ready;
  }
};

// Runs SendMessageTimeout with lParam 0 on a std::async thread; a future from std::async blocks in
// its destructor, so dropping the PendingSend waits for the send to end.
PendingSend SendFromWorker(HWND hwnd, UINT msg, WPARAM wParam, UINT flags, UINT timeoutMs) {
  PendingSend send;
  send.outcome = std::async(std::launch::async, [=, finished = send.finished] {
    SendOutcome outcome;
    outcome.ok = SendMessageTimeout(hwnd, msg, wParam, 0, flags, timeoutMs, &outcome.result);
    *finished = true;
    WakeMessageWaiters();
    return outcome;
  });
  return send;
}

// A send queued after a post is dispatched first: WaitForWaiters(1) holds the test until the
// worker is blocked in its send, then the pump runs B, then A, then finds nothing and returns 0;
// 21 doubles to 42.
TEST_F(FakeClockMessagesTest, SentMessagesGoBeforePostedOnes) {
  Recorder target;
  ASSERT_TRUE(PostMessage(target.hwnd, kMsgA, 1, 0));
  auto send = SendFromWorker(target.hwnd, kMsgB, 21, SMTO_BLOCK, INFINITE);
  ASSERT_TRUE(clock.WaitForWaiters(1));

  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgB));
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgA));
  EXPECT_EQ(PumpOneMessage(), 0);
  SendOutcome outcome = send.Get();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.result, 42);
  EXPECT_EQ(target.Messages(), (std::vector<UINT>{kMsgB, kMsgA}));
}

// On the owner's thread both sends run the procedure at once, even with a zero time-out and
// SMTO_ABORTIFHUNG; 5 and 6 double to 10 and 12.
TEST_F(FakeClockMessagesTest, OwnerSendsCallDirectly) {
  Recorder target;
  PostMessage(target.hwnd, kMsgA, 0, 0);
  // Not pumped for ten seconds: a direct call does not care.
  clock.AdvanceMs(10000);
  EXPECT_EQ(SendMessage(target.hwnd, kMsgB, 5, 0), 10);
  LRESULT result = 0;
  EXPECT_TRUE(
      SendMessageTimeout(target.hwnd, kMsgB, 6, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 0, &result));
  EXPECT_EQ(result, 12);
  ASSERT_EQ(target.calls.size(), 2u);
  EXPECT_EQ(target.calls[0].thread, std::this_thread::get_id());
  // The posted message is still waiting for the pump.
  EXPECT_EQ(target.calls[1].msg, kMsgB);
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgA));
}

TEST_F(MessagesTest, CrossThreadSendIsAnsweredByTheOwnerWhilePumping) {
  Recorder target;
  auto send = SendFromWorker(target.hwnd, kMsgA, 50, SMTO_BLOCK, 60000);
  // Pumping is what answers the send; wrDone comes back once the worker has set Finished, with 50
  // doubled to 100.
  EXPECT_EQ(WaitAndPump([&] { return send.Finished(); }, Ticks().NowMs() + 60000), wrDone);
  SendOutcome outcome = send.Get();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.result, 100);
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(target.calls[0].thread, std::this_thread::get_id());
}

TEST_F(MessagesTest, ThreadBlockedInASendAnswersSendsToItsOwnTargets) {
  // The worker sends to us; while we handle it we send back to the worker's
  // own target. The worker, still waiting for our answer, must answer that.
  std::promise<HWND> workerTarget;
  Recorder mine;
  std::thread::id answeredOn;
  std::atomic<bool> finished = false;
  auto worker = std::async(std::launch::async, [&] {
    HWND own = CreateMessageTarget([&](HWND, UINT, WPARAM wParam, LPARAM) {
      answeredOn = std::this_thread::get_id();
      return static_cast<LRESULT>(wParam + 1);
    });
    workerTarget.set_value(own);
    LRESULT result = 0;
    bool ok = SendMessageTimeout(mine.hwnd, kMsgA, 0, 0, SMTO_BLOCK, 60000, &result);
    DestroyMessageTarget(own);
    finished = true;
    WakeMessageWaiters();
    return std::make_pair(ok, result);
  });
  HWND theirs = workerTarget.get_future().get();
  // Set after the worker's target exists; the worker's send reaches mine only through the pump
  // below, so this reply is in place by then. 7 + 1 = 8, times 10, gives the 80 checked below.
  mine.reply = [&](UINT, WPARAM) { return SendMessage(theirs, kMsgB, 7, 0) * 10; };

  EXPECT_EQ(WaitAndPump([&] { return finished.load(); }, Ticks().NowMs() + 60000), wrDone);
  auto [ok, result] = worker.get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 80);
  // The nested send was answered on the worker thread while that thread was still blocked in its
  // own send.
  EXPECT_NE(answeredOn, std::this_thread::get_id());
}

TEST_F(FakeClockMessagesTest, TimedOutSendIsWithdrawnAndNeverRuns) {
  Recorder target;
  auto send = SendFromWorker(target.hwnd, kMsgA, 1, SMTO_BLOCK, 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // One millisecond short of the 1000 ms time-out the send must still be blocked; the 20 ms check
  // is real time.
  clock.AdvanceMs(999);
  EXPECT_FALSE(send.FinishesWithin(std::chrono::milliseconds(20)));
  // Reaching 1000 ms withdraws the request: the send fails with result 0 and the pump finds
  // nothing to run.
  clock.AdvanceMs(1);
  SendOutcome outcome = send.Get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(PumpOneMessage(), 0);
  EXPECT_TRUE(target.calls.empty());
}

TEST_F(FakeClockMessagesTest, SendTimingOutWhileRunningGivesNoResult) {
  Recorder target;
  PendingSend send;
  // reply captures send by reference and waits on the future assigned below, so the procedure
  // returns 99 only after the sender has given up.
  target.reply = [&](UINT, WPARAM) {
    // The procedure outlasts the sender's time-out.
    clock.AdvanceMs(2000);
    send.outcome.wait();
    return 99;
  };
  send = SendFromWorker(target.hwnd, kMsgA, 1, SMTO_BLOCK, 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // The pump still dispatches the message; the send fails with 0 rather than 99 because its
  // time-out passed while the procedure ran.
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgA));
  SendOutcome outcome = send.Get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.result, 0);
}

TEST_F(FakeClockMessagesTest, AbortIfHungFailsAtOnceAfterFiveSecondsWithoutPumping) {
  Recorder target;
  // Pumping once marks the owner's last pump at the current fake time; 5000 ms later the owner
  // counts as hung.
  EXPECT_EQ(PumpOneMessage(), 0);
  clock.AdvanceMs(5000);
  std::uint64_t before = clock.NowMs();
  auto hung = SendFromWorker(target.hwnd, kMsgA, 1, SMTO_BLOCK | SMTO_ABORTIFHUNG, 1000);
  // Nobody moves the clock or pumps: only an immediate failure ends the wait.
  ASSERT_TRUE(hung.FinishesWithin(std::chrono::seconds(10)));
  EXPECT_FALSE(hung.Get().ok);
  // An unchanged fake clock shows the failure came from the hung check, not from the 1000 ms
  // time-out.
  EXPECT_EQ(clock.NowMs(), before);

  // Without the flag the same send waits for the pump.
  auto patient = SendFromWorker(target.hwnd, kMsgA, 2, SMTO_BLOCK, 1000);
  EXPECT_EQ(WaitAndPump([&] { return patient.Finished(); }, kNoDeadline), wrDone);
  EXPECT_TRUE(patient.Get().ok);
  // Only the patient send reached the procedure; the hung one never ran.
  EXPECT_EQ(target.calls.size(), 1u);
}

TEST_F(FakeClockMessagesTest, AbortIfHungSparesOwnersThatPumpOrWait) {
  Recorder target;
  EXPECT_EQ(PumpOneMessage(), 0);
  // 4999 ms after the last pump is still short of hung, so this send waits and is answered by the
  // pump below.
  clock.AdvanceMs(4999);
  auto fresh = SendFromWorker(target.hwnd, kMsgA, 1, SMTO_BLOCK | SMTO_ABORTIFHUNG, 1000);
  EXPECT_EQ(WaitAndPump([&] { return fresh.Finished(); }, kNoDeadline), wrDone);
  EXPECT_TRUE(fresh.Get().ok);

  // An owner idle in its wait for messages is not hung, however long it waits.
  std::atomic<bool> stop = false;
  std::promise<HWND> made;
  std::thread owner([&] {
    Recorder waiting;
    made.set_value(waiting.hwnd);
    WaitAndPump([&] { return stop.load(); }, kNoDeadline);
  });
  HWND idle = made.get_future().get();
  // Makes sure the owner is asleep in WaitAndPump before a minute of fake time passes.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.AdvanceMs(60000);
  auto toIdle = SendFromWorker(idle, kMsgA, 4, SMTO_BLOCK | SMTO_ABORTIFHUNG, 1000);
  SendOutcome outcome = toIdle.Get();
  EXPECT_TRUE(outcome.ok);
  // 4 doubled: the idle owner answers although 60 s of fake time have passed since it last pumped.
  EXPECT_EQ(outcome.result, 8);
  // stop is set before the wake so the owner's recheck sees it; the owner's Recorder is destroyed
  // on that thread as its lambda returns.
  stop = true;
  WakeMessageWaiters();
  owner.join();
}

// Procedure exceptions go to the display hook and do not escape the pump: an Exception gives its
// text, a thrown int gives "Unknown exception", and a direct send that throws reports and returns
// 0.
TEST_F(MessagesTest, ThrowingProcedureReachesTheDisplayHook) {
  std::vector<std::string> shown;
  SetExceptionDisplayHook(
      [&](std::exception_ptr error) { shown.push_back(ExceptionMessage(error)); });
  Recorder target;
  target.reply = [](UINT msg, WPARAM) -> LRESULT {
    if (msg == kMsgA)
      throw Exception("Port is gone");
    throw 42;
  };
  PostMessage(target.hwnd, kMsgA, 0, 0);
  PostMessage(target.hwnd, kMsgB, 0, 0);
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgA));
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgB));
  EXPECT_EQ(SendMessage(target.hwnd, kMsgA, 0, 0), 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"Port is gone", "Unknown exception", "Port is gone"}));
}

// Destroys a target while a post and an INFINITE send to it are pending: the send fails, the
// handle stops working, and only the other target's post is left.
TEST_F(FakeClockMessagesTest, DestroyedTargetDropsItsMessagesAndFailsItsSenders) {
  Recorder other;
  auto target = std::make_unique<Recorder>();
  HWND hwnd = target->hwnd;
  PostMessage(hwnd, kMsgA, 0, 0);
  PostMessage(other.hwnd, kMsgB, 0, 0);
  auto send = SendFromWorker(hwnd, kMsgA, 1, SMTO_BLOCK, INFINITE);
  // Ensures the send is queued before the target goes.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  target.reset();

  EXPECT_FALSE(send.Get().ok);
  EXPECT_FALSE(IsMessageTarget(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, kMsgA, 0, 0));
  // A send to a dead handle returns 0 without calling anything.
  EXPECT_EQ(SendMessage(hwnd, kMsgA, 1, 0), 0);
  EXPECT_EQ(PumpOneMessage(), PumpCode(other.hwnd, kMsgB));
  EXPECT_EQ(PumpOneMessage(), 0);
  // Handles are not reused.
  Recorder next;
  EXPECT_NE(next.hwnd, hwnd);
  EXPECT_NE(next.hwnd, 0u);
}

// A target created on a thread that has ended no longer exists, so the send to it fails instead of
// being answered.
TEST_F(MessagesTest, TargetsEndWithTheirThread) {
  HWND hwnd = 0;
  std::thread([&] {
    hwnd = CreateMessageTarget([](HWND, UINT, WPARAM, LPARAM) { return 1; });
  }).join();
  EXPECT_NE(hwnd, 0u);
  EXPECT_FALSE(IsMessageTarget(hwnd));
  EXPECT_FALSE(SendMessageTimeout(hwnd, kMsgA, 0, 0, SMTO_BLOCK, 1000));
}

TEST_F(FakeClockMessagesTest, QuitFlagStopsThePumpAndStays) {
  // Auto-advance lets WaitAndPump's 1000 ms deadline pass without real waiting if the quit flag
  // did not end the wait first.
  clock.SetAutoAdvance(true);
  Recorder target;
  PostMessage(target.hwnd, kMsgA, 0, 0);
  PostQuitMessage(7);
  // While the quit flag is set, each pump returns 18 without dispatching the posted kMsgA, and
  // WaitAndPump returns wrQuit.
  EXPECT_EQ(PumpOneMessage(), 18);
  EXPECT_EQ(PumpOneMessage(), 18);
  EXPECT_EQ(WaitAndPump([] { return false; }, Ticks().NowMs() + 1000), wrQuit);
  EXPECT_TRUE(target.calls.empty());
  int code = 0;
  // The flag keeps the code given to PostQuitMessage until ClearQuitMessage, after which the held
  // post is dispatched.
  EXPECT_TRUE(QuitMessagePending(&code));
  EXPECT_EQ(code, 7);

  ClearQuitMessage();
  EXPECT_EQ(PumpOneMessage(), PumpCode(target.hwnd, kMsgA));
}

TEST_F(FakeClockMessagesTest, WaitAndPumpSleepsUntilItsDeadline) {
  clock.SetAutoAdvance(true);
  // With auto-advance the fake clock jumps to the deadline, so a 60 s wait ends in under a second
  // of real time with NowMs exactly at the deadline.
  std::uint64_t deadline = clock.NowMs() + 60000;
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitAndPump([] { return false; }, deadline), wrTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
  EXPECT_EQ(clock.NowMs(), deadline);
}

// WaitAndPump must wake both for the posted message, which it dispatches, and for the later
// WakeMessageWaiters after flag is set; the predicate needs both.
TEST_F(MessagesTest, WaitAndPumpWakesForPostedMessagesAndWakeCalls) {
  Recorder target;
  auto realStart = std::chrono::steady_clock::now();
  std::atomic<bool> flag = false;
  std::thread poster([&] {
    PostMessage(target.hwnd, kMsgA, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flag = true;
    WakeMessageWaiters();
  });
  // Both arrive long before the 60 s deadline.
  EXPECT_EQ(WaitAndPump([&] { return flag && !target.calls.empty(); }, Ticks().NowMs() + 60000),
            wrDone);
  poster.join();
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
}

} // namespace
} // namespace platform
