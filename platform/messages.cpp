// Message targets, per-thread queues, sending and posting across threads,
// pumping and waiting, and the display of exceptions.
#include "platform/messages.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

struct Queue;

// A target holds its owner's queue alive through owner, so sends and posts can still reach a
// retired queue and see alive false.
struct Target {
  HWND hwnd;
  TWindowProc proc;
  std::shared_ptr<Queue> owner;
};

enum TSentState { ssPending, ssRunning, ssDone, ssFailed };

struct SentItem {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  // Keeps the sending thread's queue alive so the dispatching thread can notify it even after the
  // sender has ended.
  std::shared_ptr<Queue> sender;
  TSentState state = ssPending;
  LRESULT result = 0;
};

struct PostedItem {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// One thread's queue. Every field is guarded by the module lock.
struct Queue {
  // Woken by State::Notify, FailItem and finished sends; waits in WaitMessage and
  // SendMessageTimeout sleep on it.
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentItem>> sent;
  std::deque<PostedItem> posted;
  bool alive = true;
  bool quit = false;
  int quitCode = 0;
  // Set by WakeMessageWaiters and cleared at the end of each WaitMessage, so one call wakes each
  // waiter once.
  bool wakePending = false;
  int waitDepth = 0;            // inside our own waits
  bool foreignWaiting = false;  // idle in the outside loop
  std::uint64_t lastPumpMs = 0; // for the hung test
  TForeignLoop *foreign = nullptr;
};

// One lock for all queues and targets: traffic is a few hundred messages a
// second at most, and one lock keeps the send/withdraw/destroy races simple.
struct State {
  std::mutex mutex;
  std::unordered_map<HWND, std::shared_ptr<Target>> targets;
  std::vector<Queue *> queues;
  HWND lastHandle = 0;
  bool handlesExhausted = false;
  TExceptionDisplayHook hook;

  State() {
    // The tick source's listener notifies every queue, so waits against tick-source deadlines look
    // at the clock again when it fires.
    AddTimeListener([this] {
      std::lock_guard guard(mutex);
      for (Queue *q : queues)
        Notify(*q);
    });
  }

  static void Notify(Queue &q) {
    q.cv.notify_all();
    if (q.foreign)
      q.foreign->Wake();
  }
};

// Never destroyed: threads may still use it while the process exits.
State &S() {
  // Leaking the state keeps it valid for the thread_local QueueHolder destructors that call Retire
  // while threads and the process end.
  static State *state = new State;
  return *state;
}

void FailItem(SentItem &item) {
  item.state = ssFailed;
  item.sender->cv.notify_all();
}

// Ends a thread's queue: its targets go, waiting senders fail.
void Retire(const std::shared_ptr<Queue> &q) {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  q->alive = false;
  // Removing the thread's targets makes later posts and sends to them fail at once with no target
  // found.
  std::erase_if(s.targets, [&](const auto &entry) { return entry.second->owner == q; });
  for (auto &item : q->sent)
    FailItem(*item);
  q->sent.clear();
  q->posted.clear();
  // Cleared so Notify no longer calls Wake on a loop that may be gone with the thread.
  q->foreign = nullptr;
  std::erase(s.queues, q.get());
}

struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (queue)
      Retire(queue);
  }
};

const std::shared_ptr<Queue> &CurrentQueue() {
  // Each thread's holder retires its queue when the thread ends.
  thread_local QueueHolder holder;
  if (!holder.queue) {
    auto &s = S();
    auto q = std::make_shared<Queue>();
    q->lastPumpMs = Ticks().NowMs();
    std::lock_guard guard(s.mutex);
    s.queues.push_back(q.get());
    holder.queue = std::move(q);
  }
  return holder.queue;
}

// The caller must hold the module lock; the shared_ptr returned keeps the target alive while its
// procedure runs unlocked even if it is destroyed meanwhile.
std::shared_ptr<Target> FindTarget(HWND hwnd) {
  auto &targets = S().targets;
  auto it = targets.find(hwnd);
  return it == targets.end() ? nullptr : it->second;
}

bool IsHung(const Queue &q) {
  if (q.waitDepth > 0 || q.foreignWaiting)
    return false;
  // A clock swapped in tests may stand behind the last pump.
  std::uint64_t now = Ticks().NowMs();
  // Checking now > lastPumpMs first keeps the unsigned subtraction from wrapping when the clock
  // stands behind.
  return now > q.lastPumpMs && now - q.lastPumpMs >= kHungThreadMs;
}

bool HasWork(const Queue &q) {
  return q.quit || q.wakePending || !q.sent.empty() || !q.posted.empty();
}

std::int32_t PumpResult(HWND hwnd, UINT msg) {
  // hwnd 3 with WM_USER (0x400) gives 0x00030400; only the low 16 bits of each take part, and a
  // handle with bit 15 set gives a negative result.
  return static_cast<std::int32_t>((msg & 0xFFFFu) | ((hwnd & 0xFFFFu) << 16));
}

LRESULT CallProc(const Target &target, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    // An exception from the procedure goes to ShowException and the call yields 0, so a send still
    // completes and the pump keeps running.
    return target.proc(target.hwnd, msg, wParam, lParam);
  } catch (...) {
    ShowException(std::current_exception());
    return 0;
  }
}

// Runs the first sent item of q (lock held on entry and on return). False
// when its target has gone and nothing ran.
bool DispatchSent(Queue &q, std::unique_lock<std::mutex> &lock, std::int32_t *code) {
  auto item = q.sent.front();
  q.sent.pop_front();
  auto target = FindTarget(item->hwnd);
  if (!target) {
    FailItem(*item);
    return false;
  }
  item->state = ssRunning;
  // The lock is released while the procedure runs so it can send, post or create targets; the item
  // is already out of the queue, so a timed-out sender cannot withdraw it.
  lock.unlock();
  LRESULT result = CallProc(*target, item->msg, item->wParam, item->lParam);
  lock.lock();
  item->result = result;
  item->state = ssDone;
  item->sender->cv.notify_all();
  *code = PumpResult(item->hwnd, item->msg);
  return true;
}

// True when a message was dispatched (its pump result in *code), false when
// nothing was queued (*code 0) or the quit flag stopped it (*code WM_QUIT).
bool DispatchOne(std::int32_t *code) {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::unique_lock lock(s.mutex);
  // Stamped on every pump, even an empty one, so a thread that keeps pumping is never counted as
  // hung.
  q->lastPumpMs = Ticks().NowMs();
  for (;;) {
    if (q->quit) {
      *code = WM_QUIT;
      return false;
    }
    if (!q->sent.empty()) {
      if (DispatchSent(*q, lock, code))
        return true;
      // The item whose target vanished has been failed; go on with the next one instead of
      // reporting it.
      continue;
    }
    if (q->posted.empty()) {
      *code = 0;
      return false;
    }
    PostedItem item = q->posted.front();
    q->posted.pop_front();
    auto target = FindTarget(item.hwnd);
    // Posted messages for destroyed targets are dropped without a trace.
    if (!target)
      continue;
    lock.unlock();
    CallProc(*target, item.msg, item.wParam, item.lParam);
    *code = PumpResult(item.hwnd, item.msg);
    return true;
  }
}

// Called by the sender itself with the lock held, so no notification is needed.
void WithdrawSent(Queue &owner, const std::shared_ptr<SentItem> &item) {
  std::erase(owner.sent, item);
  item->state = ssFailed;
}

} // namespace

HWND CreateMessageTarget(TWindowProc proc) {
  if (!proc)
    return 0;
  auto &s = S();
  const auto &q = CurrentQueue();
  std::lock_guard guard(s.mutex);
  if (s.handlesExhausted)
    return 0;
  HWND hwnd = ++s.lastHandle;
  // Handles run from 1 to UINT32_MAX; once the last is given out, the flag stops ++lastHandle from
  // wrapping to 0 and reusing handles.
  if (hwnd == UINT32_MAX)
    s.handlesExhausted = true;
  s.targets.emplace(hwnd, std::make_shared<Target>(Target{hwnd, std::move(proc), q}));
  return hwnd;
}

bool DestroyMessageTarget(HWND hwnd) {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  auto target = FindTarget(hwnd);
  if (!target)
    return false;
  s.targets.erase(hwnd);
  // The owner may be another thread; only still-queued work is removed, and a send already running
  // finishes on it.
  Queue &owner = *target->owner;
  std::erase_if(owner.posted, [&](const PostedItem &item) { return item.hwnd == hwnd; });
  std::erase_if(owner.sent, [&](const std::shared_ptr<SentItem> &item) {
    if (item->hwnd != hwnd)
      return false;
    FailItem(*item);
    return true;
  });
  return true;
}

bool IsMessageTarget(HWND hwnd) {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  return FindTarget(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  auto target = FindTarget(hwnd);
  if (!target || !target->owner->alive)
    return false;
  target->owner->posted.push_back(PostedItem{hwnd, msg, wParam, lParam});
  State::Notify(*target->owner);
  return true;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  SendMessageTimeout(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                        UINT timeoutMs, LRESULT *result) {
  LRESULT ignored;
  LRESULT &out = result ? *result : ignored;
  out = 0;
  auto &s = S();
  const auto &self = CurrentQueue();
  std::unique_lock lock(s.mutex);
  auto target = FindTarget(hwnd);
  if (!target || !target->owner->alive)
    return false;
  // Sending to one's own target calls the procedure at once, ignoring the flags and the time-out.
  if (target->owner == self) {
    lock.unlock();
    out = CallProc(*target, msg, wParam, lParam);
    return true;
  }
  Queue &owner = *target->owner;
  if ((flags & SMTO_ABORTIFHUNG) && IsHung(owner))
    return false;

  auto item = std::make_shared<SentItem>(SentItem{hwnd, msg, wParam, lParam, self});
  owner.sent.push_back(item);
  State::Notify(owner);

  // The deadline is computed in 64 bits, so adding a large timeoutMs cannot overflow.
  std::uint64_t deadline = timeoutMs == INFINITE ? kNoDeadline : Ticks().NowMs() + timeoutMs;
  // While waitDepth is above 0, IsHung reports this thread as not hung to other senders.
  ++self->waitDepth;
  for (;;) {
    // The wait also ends when a send to this thread arrives, so two threads sending to each other
    // keep answering.
    bool settled = Ticks().WaitUntil(self->cv, lock, deadline, [&] {
      return item->state == ssDone || item->state == ssFailed || !self->sent.empty();
    });
    if (item->state == ssDone || item->state == ssFailed)
      break;
    // With the item unfinished, a settled wait means a send to this thread is queued; running it
    // stamps lastPumpMs as a pump would.
    if (settled) {
      // Answer a send made to us meanwhile; the other side may be waiting on us.
      self->lastPumpMs = Ticks().NowMs();
      std::int32_t code;
      DispatchSent(*self, lock, &code);
      continue;
    }
    // A running item is left to finish; its result is dropped because only ssDone is returned.
    if (item->state == ssPending)
      WithdrawSent(owner, item);
    break;
  }
  --self->waitDepth;
  if (item->state != ssDone)
    return false;
  out = item->result;
  return true;
}

void PostQuitMessage(int exitCode) {
  auto &s = S();
  const auto &q = CurrentQueue();
  TForeignLoop *foreign;
  {
    std::lock_guard guard(s.mutex);
    q->quit = true;
    q->quitCode = exitCode;
    q->cv.notify_all();
    // QuitRequested is called after the lock is released, so it may call back into this module
    // without deadlocking.
    foreign = q->foreign;
  }
  // Only this thread changes its own foreign loop, so it cannot go away here.
  if (foreign)
    foreign->QuitRequested(exitCode);
}

bool QuitMessagePending(int *exitCode) {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::lock_guard guard(s.mutex);
  if (q->quit && exitCode)
    *exitCode = q->quitCode;
  return q->quit;
}

void ClearQuitMessage() {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::lock_guard guard(s.mutex);
  q->quit = false;
  q->quitCode = 0;
}

std::int32_t DispatchOneMessage() {
  std::int32_t code;
  DispatchOne(&code);
  return code;
}

std::int32_t PumpOneMessage() {
  std::int32_t code;
  // While the quit flag is set the foreign loop's events are not processed either.
  if (!DispatchOne(&code) && code == WM_QUIT)
    return code;
  if (TForeignLoop *foreign = CurrentQueue()->foreign)
    foreign->ProcessPending();
  return code;
}

bool WaitMessage(std::uint64_t deadlineMs) {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::unique_lock lock(s.mutex);
  auto hasWork = [&] { return HasWork(*q); };
  bool woken;
  ++q->waitDepth;
  // With work already queued or no foreign loop the thread sleeps on its condition variable;
  // otherwise it sleeps in the foreign loop, which Notify wakes through Wake.
  if (hasWork() || !q->foreign) {
    woken = Ticks().WaitUntil(q->cv, lock, deadlineMs, hasWork);
  } else {
    TForeignLoop *foreign = q->foreign;
    lock.unlock();
    foreign->WaitForEvents(deadlineMs);
    lock.lock();
    // After a foreign wait the result is false only when nothing is queued and the deadline has
    // passed.
    woken = hasWork() || Ticks().NowMs() < deadlineMs;
  }
  --q->waitDepth;
  q->wakePending = false;
  q->lastPumpMs = Ticks().NowMs();
  return woken;
}

TWaitResult WaitAndPump(const std::function<bool()> &done, std::uint64_t deadlineMs) {
  for (;;) {
    if (done())
      return wrDone;
    std::int32_t code = PumpOneMessage();
    if (QuitMessagePending())
      return wrQuit;
    // A dispatched message means more may follow, so the loop pumps again without sleeping.
    if (code != 0)
      continue;
    // Pumping may have run what done() waits for.
    if (done())
      return wrDone;
    if (!WaitMessage(deadlineMs))
      return done() ? wrDone : wrTimeout;
  }
}

void WakeMessageWaiters() {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  for (Queue *q : s.queues) {
    q->wakePending = true;
    State::Notify(*q);
  }
}

void MarkThreadWaiting(bool waiting) {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::lock_guard guard(s.mutex);
  q->foreignWaiting = waiting;
  // Both entering and leaving the outside loop's wait restart the hung clock.
  q->lastPumpMs = Ticks().NowMs();
}

TExceptionDisplayHook SetExceptionDisplayHook(TExceptionDisplayHook hook) {
  auto &s = S();
  std::lock_guard guard(s.mutex);
  // After the swap, hook holds the previous one, which is returned.
  std::swap(s.hook, hook);
  return hook;
}

void ShowException(std::exception_ptr error) {
  auto &s = S();
  TExceptionDisplayHook hook;
  {
    std::lock_guard guard(s.mutex);
    // The hook is copied under the lock and run outside it, so it may call into this module, even
    // SetExceptionDisplayHook, without deadlocking.
    hook = s.hook;
  }
  try {
    if (hook) {
      hook(error);
      return;
    }
  } catch (...) {
    // A failing display must not take the pump down; fall back to stderr.
  }
  std::cerr << ExceptionMessage(error) << std::endl;
}

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    if (error)
      std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
  }
  // A null error and exceptions not derived from std::exception both give this text.
  return "Unknown exception";
}

void SetThreadForeignLoop(TForeignLoop *loop) {
  auto &s = S();
  const auto &q = CurrentQueue();
  std::lock_guard guard(s.mutex);
  // The queue does not own loop; Wake is called through it from other threads until it is detached
  // or the thread ends.
  q->foreign = loop;
}

} // namespace platform
