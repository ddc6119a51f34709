// The dispatcher's triggers: window and procedure handlers, timer, status and
// data-available triggers, and their delivery through the delivery gate.
#include "runtime/error_codes.h"
#include <algorithm>
#include <chrono>

#include "platform/byte_order.h"
#include "serial/dispatcher.h"

namespace serial {

namespace {

// Dispatch-log entry types and subtypes written here.
constexpr uint8_t ltTrigger = 2, ltTrigAlloc = 5, ltTrigDispose = 6, ltHandlerAdd = 7,
                  ltHandlerRemove = 8, ltTrigChange = 9;
constexpr uint8_t lsAvail = 5, lsTimer = 6, lsData = 7, lsStatus = 8, lsTimerTrig = 14,
                  lsStatusTrig = 15, lsAvailTrig = 16, lsWindow = 17, lsProcedure = 18;

// Line-error bits of an armed kind-2 trigger: argument bit -> LastError bit.
constexpr struct {
  // Each pair maps one bit of the argument given to ArmStatusTrigger to a LastError bit; e.g. an
  // argument of 5 arms 0x02|0x08 = 0x0A.
  uint16_t from, to;
} kLineStatusBits[] = {{1, 0x02}, {2, 0x04}, {4, 0x08}, {8, 0x10}};

// Walks from the back so that erasing an entry never shifts one that is still to be visited.
template <class List> void PurgeDeleted(List &list) {
  for (size_t i = list.size(); i-- > 0;)
    if (list[i]->Deleted)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

// A status trigger handle is an allocated multiple of 8 with its kind ORed in; clearing the low
// three bits gives the base, e.g. 16|3 gives 16.
int32_t StatusBase(int32_t handle) { return handle & ~7; }

} // namespace

// ---------------------------------------------------------------- handlers

int TQfxBaseDispatcher::AddWindowHandler(platform::HWND Window) {
  // Registering any handler turns delivery on at once, without consulting RefreshDeliveryFlag.
  std::lock_guard g(DataSection);
  auto rec = std::make_shared<TDispatchHandlerRecord>();
  rec->Window = Window;
  WindowHandlers.push_back(rec);
  DeliveryOn = true;
  AddLogEntry(ltHandlerAdd, lsWindow, static_cast<int32_t>(Window));
  return 0;
}

int TQfxBaseDispatcher::AddProcHandler(TTriggerHandlerProc Proc) {
  std::lock_guard g(DataSection);
  auto rec = std::make_shared<TDispatchHandlerRecord>();
  rec->Proc = Proc;
  ProcHandlers.push_back(rec);
  DeliveryOn = true;
  AddLogEntry(ltHandlerAdd, lsProcedure, 0);
  return 0;
}

// Shared by both Remove functions; found is the live record or null. While Dispatching() reports
// true, the record is only marked Deleted: a delivery walking its copies then skips it, and
// PurgeDeletedHandlers erases it later.
int TQfxBaseDispatcher::RemoveHandler(THandlerList &list,
                                      const std::shared_ptr<TDispatchHandlerRecord> &found,
                                      uint8_t subtype, int32_t data) {
  std::lock_guard g(DataSection);
  // A handler that is not registered is no error: the call returns 0 and only recomputes the
  // delivery flag.
  if (!found) {
    RefreshDeliveryFlag(0);
    return 0;
  }
  AddLogEntry(ltHandlerRemove, subtype, data);
  if (Dispatching()) {
    found->Deleted = true;
    RemovalsPending = true;
  } else {
    list.erase(std::find(list.begin(), list.end(), found));
    RefreshDeliveryFlag(0);
  }
  return 0;
}

int TQfxBaseDispatcher::RemoveWindowHandler(platform::HWND Window) {
  std::lock_guard g(DataSection);
  // Deleted records are passed over, so a second removal of the same window finds nothing.
  auto it = std::find_if(WindowHandlers.begin(), WindowHandlers.end(),
                         [&](const auto &h) { return h->Window == Window && !h->Deleted; });
  return RemoveHandler(WindowHandlers, it == WindowHandlers.end() ? nullptr : *it, lsWindow,
                       static_cast<int32_t>(Window));
}

int TQfxBaseDispatcher::RemoveProcHandler(TTriggerHandlerProc Proc) {
  std::lock_guard g(DataSection);
  auto it = std::find_if(ProcHandlers.begin(), ProcHandlers.end(),
                         [&](const auto &h) { return h->Proc == Proc && !h->Deleted; });
  return RemoveHandler(ProcHandlers, it == ProcHandlers.end() ? nullptr : *it, lsProcedure, 0);
}

void TQfxBaseDispatcher::RefreshDeliveryFlag(int Mode) {
  std::lock_guard g(DataSection);
  // One window alone is the port's own, which wants messages only while it has events.
  bool wanted = WindowHandlers.size() > 1 || !ProcHandlers.empty() || !MethodHandlers.empty();
  // Mode 0 recomputes from the lists, 1 records that the port's window wants messages and forces
  // delivery on, and 2 withdraws that wish; any other mode changes nothing. E.g. with one window
  // and no other handlers, mode 0 gives DeliveryOn = PortWindowWanted.
  switch (Mode) {
  case 0:
    DeliveryOn = wanted || PortWindowWanted;
    break;
  case 1:
    PortWindowWanted = true;
    DeliveryOn = true;
    break;
  case 2:
    PortWindowWanted = false;
    DeliveryOn = wanted;
    break;
  default:
    break;
  }
}

void TQfxBaseDispatcher::PurgeDeletedHandlers() {
  std::lock_guard g(DataSection);
  // Does nothing while a dispatch runs; the purge then waits for SwapDispatchBusy(..., false) or
  // the end of DeliverTrigger.
  if (!RemovalsPending || Dispatching())
    return;
  PurgeDeleted(MethodHandlers);
  PurgeDeleted(ProcHandlers);
  PurgeDeleted(WindowHandlers);
  RemovalsPending = false;
  RefreshDeliveryFlag(0);
}

void TQfxBaseDispatcher::SwapDispatchBusy(bool &Old, bool New) {
  {
    std::lock_guard g(DataSection);
    // Old receives the previous mark, so a caller can restore it after nested use.
    Old = busyMark_.exchange(New);
  }
  // Removals postponed by the busy mark happen when it ends.
  if (!New)
    PurgeDeletedHandlers();
}

// ---------------------------------------------------------------- triggers

void TQfxBaseDispatcher::ResetTriggers() {
  // The input ring is cleared under InputSection before DataSection is taken, so both locks are
  // never held together here.
  ResetInputRing();
  std::lock_guard g(DataSection);
  AvailThreshold = 0;
  TimerTriggers.clear();
  DataTriggers.clear();
  StatusTriggers.clear();
  // Restarting the counter at 1 makes the next allocated handle 8.
  TriggerCounter = 1;
  AvailScanIndex = 0;
  LastAvailIndex = 0;
}

void TQfxBaseDispatcher::ResetInputRing() {
  std::lock_guard in(InputSection);
  InHead = InTail = 0;
  PeekMode = false;
  PeekCount = 0;
}

bool TQfxBaseDispatcher::HandleInUse(int32_t handle) const {
  return std::any_of(TimerTriggers.begin(), TimerTriggers.end(),
                     [&](auto &t) { return t.Handle == handle; }) ||
         std::any_of(StatusTriggers.begin(), StatusTriggers.end(),
                     [&](auto &t) { return StatusBase(t.Handle) == handle; }) ||
         std::any_of(DataTriggers.begin(), DataTriggers.end(),
                     [&](auto &t) { return t.Handle == handle; });
}

// Handles are multiples of 8, leaving the low three bits zero for a status kind; counter 1 gives
// 8, 2 gives 16, and a handle already held is passed over. Once the counter reaches
// kTriggerCounterLimit, the lowest free multiple of 8 from 8 upward is used instead.
int32_t TQfxBaseDispatcher::AllocateHandle() {
  // Restored triggers keep their handles, so the counter skips those.
  while (TriggerCounter < kTriggerCounterLimit) {
    int32_t h = TriggerCounter++ * 8;
    if (!HandleInUse(h))
      return h;
  }
  int32_t h = 8;
  while (HandleInUse(h))
    h += 8;
  return h;
}

int TQfxBaseDispatcher::SetAvailThreshold(int32_t Count) {
  std::lock_guard g(DataSection);
  // Zero disables the data-available trigger, as CheckAvailTrigger tests.
  AvailThreshold = Count;
  AddLogEntry(ltTrigChange, lsAvailTrig, Count);
  return 0;
}

int32_t TQfxBaseDispatcher::NewTimerTrigger() {
  std::lock_guard g(DataSection);
  TTimerTrigger t;
  t.Handle = AllocateHandle();
  TimerTriggers.push_back(t);
  AddLogEntry(ltTrigAlloc, lsTimerTrig, t.Handle);
  return t.Handle;
}

int32_t TQfxBaseDispatcher::NewStatusTrigger(int32_t Kind) {
  // The kind is checked before any lock; an out-of-range kind returns ecBadArgument and allocates
  // nothing.
  if (Kind < 0 || Kind > sktOutSent)
    return runtime::errc::ecBadArgument;
  std::lock_guard g(DataSection);
  TStatusTrigger t;
  // The returned handle carries the kind, which DropTrigger later recovers as Handle & 7.
  t.Handle = AllocateHandle() | Kind;
  t.Kind = Kind;
  StatusTriggers.push_back(t);
  uint8_t kind = static_cast<uint8_t>(Kind);
  AddLogEntry(ltTrigAlloc, lsStatusTrig, t.Handle, &kind, 1);
  return t.Handle;
}

int TQfxBaseDispatcher::DropTrigger(int32_t Handle) {
  std::lock_guard g(DataSection);
  // The data-available trigger has a fixed handle and no list entry, so dropping it only clears
  // the threshold.
  if (Handle == kAvailTriggerHandle) {
    AvailThreshold = 0;
    return 0;
  }
  if (Handle < 2)
    return runtime::errc::ecBadTriggerHandle;
  // Lists are searched in the order timers, status, data; a status trigger must be named by its
  // full handle, kind bits included.
  auto timer = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                            [&](auto &t) { return t.Handle == Handle; });
  if (timer != TimerTriggers.end()) {
    TimerTriggers.erase(timer);
    AddLogEntry(ltTrigDispose, lsTimer, Handle);
    return 0;
  }
  auto status = std::find_if(StatusTriggers.begin(), StatusTriggers.end(),
                             [&](auto &t) { return t.Handle == Handle; });
  if (status != StatusTriggers.end()) {
    StatusTriggers.erase(status);
    uint8_t kind = static_cast<uint8_t>(Handle & 7);
    AddLogEntry(ltTrigDispose, lsStatusTrig, Handle, &kind, 1);
    return 0;
  }
  auto data = std::find_if(DataTriggers.begin(), DataTriggers.end(),
                           [&](auto &t) { return t.Handle == Handle; });
  if (data != DataTriggers.end()) {
    DataTriggers.erase(data);
    AddLogEntry(ltTrigDispose, lsData, Handle);
    return 0;
  }
  return runtime::errc::ecBadTriggerHandle;
}

int TQfxBaseDispatcher::ArmTimerTrigger(int32_t Handle, int32_t Ticks, bool Activate) {
  std::lock_guard g(DataSection);
  auto t = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                        [&](auto &r) { return r.Handle == Handle; });
  if (t == TimerTriggers.end())
    return runtime::errc::ecBadTriggerHandle;
  // Logged on every call, deactivation included, with the raw Ticks argument.
  AddLogEntry(ltTrigChange, lsTimerTrig, Handle, &Ticks, sizeof Ticks);
  if (Activate) {
    // A Ticks of 0 keeps the earlier period, so rearming with 0 restarts the same interval.
    if (Ticks != 0)
      t->Ticks = Ticks;
    runtime::TickTimerStart(t->Timer, t->Ticks);
  }
  // Deactivating only clears Active; the timer itself is left as it was.
  t->Active = Activate;
  return 0;
}

int TQfxBaseDispatcher::ArmStatusTrigger(int32_t Handle, uint16_t Value, bool Activate) {
  std::lock_guard g(DataSection);
  auto t = std::find_if(StatusTriggers.begin(), StatusTriggers.end(),
                        [&](auto &r) { return r.Handle == Handle; });
  if (t == StatusTriggers.end())
    return runtime::errc::ecBadTriggerHandle;
  if (Activate) {
    switch (t->Kind) {
    // The mask goes to the high byte and the masked lines' present states to the low byte; e.g.
    // Value 0x30 with ModemStatus 0x10 stores 0x3010, and CheckStatusTriggers fires once bits 0x30
    // of ModemStatus differ from 0x10.
    case sktModemStatus: {
      // Watch the lines of the low byte; fire when any of them leaves its present state.
      uint8_t mask = static_cast<uint8_t>(Value & 0xFF);
      uint8_t expected = static_cast<uint8_t>(Value & ModemStatus);
      t->Value = static_cast<uint16_t>(mask << 8 | expected);
      break;
    }
    case sktLineStatus: {
      uint16_t bits = 0;
      for (const auto &b : kLineStatusBits)
        if (Value & b.from)
          bits |= b.to;
      t->Value = bits;
      break;
    }
    // The buffer kinds keep the byte count as given; every other kind leaves Value unchanged.
    case sktOutBufFree:
    case sktOutBufUsed:
      t->Value = Value;
      break;
    default:
      break;
    }
  }
  // Rearming does not clear Fired; only ClearFiredFlags does, and CheckStatusTriggers skips a
  // fired trigger.
  t->Active = Activate;
  if (Activate) {
    // Log payload: Value as little-endian 16 bits in bytes 0 and 1, then Active, then Fired.
    uint8_t extra[4] = {0, 0, static_cast<uint8_t>(t->Active), static_cast<uint8_t>(t->Fired)};
    platform::PutLE16(extra, static_cast<uint16_t>(t->Value));
    AddLogEntry(ltTrigChange, lsStatusTrig, Handle, extra, sizeof extra);
  }
  return 0;
}

void TQfxBaseDispatcher::SaveTriggers(TSavedTriggers &Saved) {
  std::lock_guard g(DataSection);
  // Earlier contents of Saved are discarded; the trigger vectors are copied, so later changes to
  // the live lists leave the saved set alone.
  FreeSavedTriggers(Saved);
  Saved.AvailThreshold = AvailThreshold;
  Saved.Timers = TimerTriggers;
  Saved.Datas = DataTriggers;
  Saved.Statuses = StatusTriggers;
}

// Replaces the live lists wholesale: triggers made since SaveTriggers are lost, while the input
// ring and TriggerCounter are untouched.
void TQfxBaseDispatcher::RestoreTriggers(const TSavedTriggers &Saved) {
  std::lock_guard g(DataSection);
  AvailThreshold = Saved.AvailThreshold;
  TimerTriggers = Saved.Timers;
  DataTriggers = Saved.Datas;
  StatusTriggers = Saved.Statuses;
}

void TQfxBaseDispatcher::FreeSavedTriggers(TSavedTriggers &Saved) {
  Saved.Timers.clear();
  Saved.Datas.clear();
  Saved.Statuses.clear();
}

// ---------------------------------------------------------------- delivery

bool TDeliveryGate::TryLock() { return LockFor(0); }

// A re-entrant lock: its owning thread may take it again, raising depth_. ms < 0 waits without
// bound, 0 tests once, and a positive value gives up after that many milliseconds with false.
bool TDeliveryGate::LockFor(int ms) {
  std::unique_lock l(m_);
  auto self = std::this_thread::get_id();
  auto free = [&] { return depth_ == 0 || owner_ == self; };
  if (ms < 0)
    cv_.wait(l, free);
  else if (!cv_.wait_for(l, std::chrono::milliseconds(ms), free))
    return false;
  owner_ = self;
  ++depth_;
  return true;
}

void TDeliveryGate::Unlock() {
  std::lock_guard l(m_);
  // Each LockFor needs one Unlock; only the owner's last Unlock frees the gate and wakes all
  // waiters.
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    cv_.notify_all();
  }
}

// Tries once; otherwise pumps messages until TryLock succeeds, and if the pump ends some other way
// it falls back to a blocking Lock.
void TQfxBaseDispatcher::EnterDeliveryGate() {
  if (gate_.TryLock())
    return;
  // Pump while waiting: the running delivery may be sending to this thread.
  if (platform::WaitAndPump([this] { return gate_.TryLock(); }, platform::kNoDeadline) !=
      platform::wrDone)
    gate_.Lock();
}

void TQfxBaseDispatcher::LeaveDeliveryGate() {
  gate_.Unlock();
  // Once the gate is free, threads waiting in a message pump are woken so they can try again.
  platform::WakeMessageWaiters();
}

bool TQfxBaseDispatcher::DeliverTrigger(uint32_t Msg, uint32_t wParam, int32_t Extra) {
  // With delivery off, the trigger counts as delivered and no handler is called.
  if (!DeliveryOn)
    return true;
  // The gate: a UI-thread entry into the engine holds it; a close meanwhile ends the wait.
  while (!gate_.LockFor(kDispatcherTickMs))
    if (StopFlag || CloseRequested)
      return false;
  // The lists are copied under DataSection, so handlers may add or remove handlers during
  // delivery; a removal shows up as Deleted on the shared record and is skipped.
  THandlerList methods, procs, windows;
  int32_t lParam;
  {
    std::lock_guard g(DataSection);
    delivering_ = true;
    methods = MethodHandlers;
    procs = ProcHandlers;
    windows = WindowHandlers;
    // The port goes in the high 16 bits; e.g. PortHandle 3 and Extra 10 give 3*65536+10 = 196618.
    lParam = PortHandle * 65536 + Extra;
  }
  // For avail and data triggers the handlers read in peek mode: each reads from the same tail, and
  // the ring advances only after all of them have run.
  bool peek = Msg == qfwTriggerAvail || Msg == qfwTriggerData;
  {
    std::lock_guard in(InputSection);
    deliveryThread_ = std::this_thread::get_id();
    MaxConsumed = 0;
    PeekCount = 0;
    PeekMode = peek;
  }
  bool result = true;
  bool closed = false;
  // Stops the walk once a close is requested; otherwise keeps the most any handler peeked, e.g.
  // handlers peeking 5 and 12 bytes leave MaxConsumed at 12.
  auto afterHandler = [&] {
    if (CloseRequested) {
      closed = true;
      return false;
    }
    std::lock_guard in(InputSection);
    MaxConsumed = std::max(MaxConsumed, PeekCount);
    return true;
  };
  // Each handler's peek count starts again from zero.
  auto resetPeek = [&] {
    std::lock_guard in(InputSection);
    PeekCount = 0;
  };
  // Method handlers: none is ever registered, so their list is only walked.
  for (auto &h : methods) {
    resetPeek();
    (void)h;
    if (!afterHandler())
      break;
  }
  if (!closed) {
    for (auto &h : procs) {
      resetPeek();
      if (!h->Deleted && h->Proc)
        h->Proc(Msg, wParam, lParam);
      if (!afterHandler())
        break;
    }
  }
  // Windows are sent to only when one besides the port's own is registered or the port's window
  // asked for messages.
  if (!closed && (windows.size() > 1 || PortWindowWanted)) {
    for (auto &h : windows) {
      resetPeek();
      if (!h->Deleted)
        platform::SendMessageTimeout(h->Window, Msg, wParam, lParam, platform::SMTO_BLOCK,
                                     WindowTimeoutMs);
      if (!afterHandler())
        break;
    }
  }
  {
    std::lock_guard in(InputSection);
    if (PeekMode && !closed && !InBuffer.empty()) {
      // The tail advances by the most any handler consumed, wrapping at the ring size; after a
      // close the data stays unread.
      InTail = (InTail + MaxConsumed) % kInRingSize;
      if (MaxConsumed > 0)
        InRingFull = false;
      // An avail trigger reports failure unless the most any handler consumed equals the count it
      // announced.
      if (Msg == qfwTriggerAvail && MaxConsumed != wParam)
        result = false;
    }
    PeekMode = false;
    PeekCount = 0;
    deliveryThread_ = std::thread::id();
  }
  if (closed)
    result = false;
  {
    std::lock_guard g(DataSection);
    delivering_ = false;
  }
  // Purging runs after delivering_ is cleared and before the gate is released.
  PurgeDeletedHandlers();
  LeaveDeliveryGate();
  return result;
}

bool TQfxBaseDispatcher::CheckStatusTriggers() {
  // Output counts first: nothing else is taken while DataSection is held.
  uint32_t used = OutBufferUsed();
  // E.g. OutQue 4096 with 1000 bytes used gives 3096 free, so a free-space trigger set to 2048
  // fires.
  uint32_t freeBytes = OutQue - used;
  int32_t handle = 0;
  int32_t extra = 0;
  {
    std::lock_guard g(DataSection);
    auto it = StatusTriggers.begin();
    // Each call takes only the first active, unfired trigger whose condition holds; extra carries
    // a byte count only for the buffer kinds and is zeroed after each trigger that does not hold.
    for (; it != StatusTriggers.end(); ++it) {
      if (!it->Active || it->Fired)
        continue;
      bool holds = false;
      switch (it->Kind) {
      case sktModemStatus:
        holds = ((it->Value & 0xFF) ^ ModemStatus) & (it->Value >> 8);
        break;
      case sktLineStatus:
        holds = (it->Value & LastError) != 0;
        break;
      case sktOutBufFree:
        holds = freeBytes >= it->Value;
        extra = static_cast<int32_t>(freeBytes);
        break;
      case sktOutBufUsed:
        holds = used <= it->Value;
        extra = static_cast<int32_t>(used);
        break;
      case sktOutSent:
        // Testing an out-sent trigger clears OutputSent, so one send satisfies at most one check.
        holds = OutputSent.exchange(false);
        break;
      default:
        break;
      }
      if (holds)
        break;
      extra = 0;
    }
    if (it == StatusTriggers.end())
      return false;
    // The trigger is disarmed and marked fired; StatusFired lets ClearFiredFlags skip its loop
    // when nothing fired.
    it->Active = false;
    it->Fired = true;
    StatusFired = true;
    handle = it->Handle;
    AddLogEntry(ltTrigger, lsStatus, handle);
  }
  // The handle goes as wParam, so handlers see the kind in its low bits.
  return DeliverTrigger(qfwTriggerStatus, static_cast<uint32_t>(handle), extra);
}

void TQfxBaseDispatcher::ClearFiredFlags() {
  std::lock_guard g(DataSection);
  if (!StatusFired)
    return;
  for (auto &t : StatusTriggers)
    t.Fired = false;
  StatusFired = false;
}

// Timer triggers are one-shot: the first active, expired one is disarmed and delivered, and the
// others wait for later calls.
bool TQfxBaseDispatcher::CheckTimerTriggers() {
  int32_t handle = 0;
  {
    std::lock_guard g(DataSection);
    auto it = std::find_if(TimerTriggers.begin(), TimerTriggers.end(), [](const TTimerTrigger &t) {
      return t.Active && runtime::TickTimerExpired(t.Timer);
    });
    if (it == TimerTriggers.end())
      return false;
    it->Active = false;
    handle = it->Handle;
    AddLogEntry(ltTrigger, lsTimer, handle);
  }
  return DeliverTrigger(qfwTriggerTimer, static_cast<uint32_t>(handle), 0);
}

bool TQfxBaseDispatcher::CheckAvailTrigger() {
  uint32_t head, n;
  {
    // Head and unread count are read under InputSection and compared afterwards under DataSection,
    // so the two locks are never held together.
    std::lock_guard in(InputSection);
    head = InHead;
    n = InUnread();
  }
  {
    std::lock_guard g(DataSection);
    AvailScanIndex = head;
    // Fires only when a threshold is set, the head has moved since the last avail delivery, and
    // enough bytes wait; e.g. threshold 10 with 12 unread bytes delivers wParam 12.
    if (AvailThreshold == 0 || AvailScanIndex == LastAvailIndex ||
        n < static_cast<uint32_t>(AvailThreshold))
      return false;
    AddLogEntry(ltTrigger, lsAvail, static_cast<int32_t>(n));
  }
  bool result = DeliverTrigger(qfwTriggerAvail, n, 0);
  std::lock_guard g(DataSection);
  // The head is recorded whatever the result, so the same data does not fire again until more
  // arrives.
  LastAvailIndex = AvailScanIndex;
  return result;
}

} // namespace serial
