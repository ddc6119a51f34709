// The dispatcher's three worker threads (device reads, trigger delivery,
// output) with their events, start, stop and the rings freed once they end.
#include <algorithm>
#include <new>

#include <pthread.h>

#include "platform/exceptions.h"
#include "platform/global_flags.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"

namespace serial {

namespace {

constexpr uint32_t kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RINGTE;
constexpr uint32_t kAllEvents =
    EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING | EV_RINGTE;

std::unique_ptr<Event> MakeEvent(EventReset mode) {
  auto e = std::make_unique<Event>(mode);
  if (!e->IsValid())
    throw std::bad_alloc();
  return e;
}

} // namespace

void TQfxBaseDispatcher::CreateEvents() {
  // Kept until the dispatcher goes: a purge or a late signal never meets a closed event.
  if (commEvent_)
    return;
  commEvent_ = MakeEvent(EventReset::Auto);
  readyEvent_ = MakeEvent(EventReset::Auto);
  startedEvent_ = MakeEvent(EventReset::Auto);
  outputPendingEvent_ = MakeEvent(EventReset::Auto);
  flushEvent_ = MakeEvent(EventReset::Auto);
  stopEvent_ = MakeEvent(EventReset::Manual);
  wakeEvent_ = MakeEvent(EventReset::Auto);
}

void TQfxBaseDispatcher::FreeBuffers() {
  {
    std::lock_guard s(stopLock_);
    StopThreads();
  }
  ReleaseRings();
}

void TQfxBaseDispatcher::FreeBuffersOnDispatcherThread() {
  // Whoever is stopping the threads already frees the rings once they have ended.
  std::unique_lock s(stopLock_, std::try_to_lock);
  if (!s.owns_lock())
    return;
  StopThreads();
  s.unlock();
  ReleaseRings();
}

void TQfxBaseDispatcher::ReleaseRings() {
  std::scoped_lock g(InputSection, OutputSection);
  OutBuffer.clear();
  OutBuffer.shrink_to_fit();
  InBuffer.clear();
  InBuffer.shrink_to_fit();
}

void TQfxBaseDispatcher::StartThreads() {
  {
    std::lock_guard g(DataSection);
    if (ThreadsRunning)
      throw platform::Exception("Dispatcher already started");
    ThreadsRunning = true;
    StopFlag = false;
  }
  CreateEvents();
  stopEvent_->Reset();
  if (timeListener_ < 0)
    timeListener_ = platform::AddTimeListener([this] { wakeEvent_->Set(); });
  threadAlive_[tkCom] = true;
  ComThread = std::thread(&TQfxBaseDispatcher::RunThread, this, tkCom);
  startedEvent_->Wait(kThreadStartTimeoutMs);
  threadAlive_[tkDisp] = true;
  DispThread = std::thread(&TQfxBaseDispatcher::RunThread, this, tkDisp);
  startedEvent_->Wait(kThreadStartTimeoutMs);
  threadAlive_[tkOut] = true;
  OutThread = std::thread(&TQfxBaseDispatcher::RunThread, this, tkOut);
  startedEvent_->Wait(kThreadStartTimeoutMs);
}

void TQfxBaseDispatcher::StopThreads() {
  bool running;
  {
    std::lock_guard g(DataSection);
    running = ThreadsRunning;
    if (running)
      StopFlag = true;
  }
  const auto self = std::this_thread::get_id();
  // The lock is not held here: the dispatcher thread takes it to deliver.
  auto waitGone = [&](TThreadKind kind) {
    while (threadAlive_[kind])
      if (platform::WaitAndPump([&] { return !threadAlive_[kind]; }, platform::kNoDeadline) !=
          platform::wrDone)
        break;
  };
  if (running) {
    stopEvent_->Set();
    if (threadAlive_[tkOut] && OutThread.get_id() != self) {
      flushEvent_->Set();
      waitGone(tkOut);
    }
    if (threadAlive_[tkCom] && ComThread.get_id() != self) {
      readyEvent_->Set();
      startedEvent_->Reset();
      waitGone(tkCom);
    }
    if (DispThread.get_id() != self)
      waitGone(tkDisp);
  }
  for (std::thread *t : {&OutThread, &ComThread, &DispThread})
    if (t->joinable() && t->get_id() != self)
      t->join();
  if (timeListener_ >= 0) {
    platform::RemoveTimeListener(timeListener_);
    timeListener_ = -1;
  }
}

void TQfxBaseDispatcher::ThreadGone(TThreadKind kind) {
  threadAlive_[kind] = false;
  if (kind == tkDisp && FreeOnDispExit) {
    FreeBuffersOnDispatcherThread();
    FreeOnDispExit = false;
  }
  if (--ThreadCount == 0)
    ThreadsRunning = false;
  platform::WakeMessageWaiters();
}

void TQfxBaseDispatcher::RunThread(TThreadKind kind) {
  // Named for a look at a stuck program (top -H, gdb, a test's watchdog).
  static const char *const kNames[] = {"qfx-com", "qfx-disp", "qfx-out"};
  pthread_setname_np(pthread_self(), kNames[kind]);
  ++ThreadCount;
  // A body that throws still counts itself out, or StopThreads would wait for ever.
  struct TGone {
    TQfxBaseDispatcher &d;
    TThreadKind kind;
    ~TGone() { d.ThreadGone(kind); }
  } gone{*this, kind};
  try {
    switch (kind) {
    case tkCom:
      ComThreadBody();
      break;
    case tkDisp:
      DispThreadBody();
      break;
    case tkOut:
      OutThreadBody();
      break;
    }
  } catch (...) {
    startedEvent_->Set();
    platform::ShowException(std::current_exception());
  }
}

void TQfxBaseDispatcher::ComThreadBody() {
  uint32_t mask = kAllEvents;
  // A device without the ring-end event goes on without it.
  if (device_->DeviceSetMask(mask) < 0) {
    mask &= ~EV_RINGTE;
    device_->DeviceSetMask(mask);
  }
  startedEvent_->Set();
  while (!StopFlag) {
    bool room;
    {
      std::lock_guard in(InputSection);
      room = !InRingFull;
    }
    // A full ring must not make waiting input end every wait.
    uint32_t events = 0;
    int r = device_->DeviceWaitEvent(events, *stopEvent_, room ? -1 : kDispatcherTickMs, room);
    if (r < 0 || StopFlag)
      break;
    if (events == 0)
      continue;
    if (events & (EV_RING | EV_RINGTE))
      RingSeen = true;
    CommEventMask = events;
    commEvent_->Set();
    readyEvent_->Wait(-1);
  }
  startedEvent_->Set();
}

void TQfxBaseDispatcher::DispThreadBody() {
  startedEvent_->Set();
  do {
    Event *wake[] = {commEvent_.get(), wakeEvent_.get()};
    int i = WaitForAnyEvent(wake, kDispatcherTickMs);
    if (StopFlag)
      return;
    if (i == 0) {
      ProcessCommEvent(true);
    } else if (i < 0 && platform::GlobalUseMotorolaSM56Fix) {
      ProcessCommEvent(false);
    }
    CheckTimersAndStatus();
    CheckPortLost();
  } while (!StopFlag && !CloseRequested);
  startedEvent_->Set();
  // Only a close deferred during a delivery leaves the buffers to this thread.
  FreeOnDispExit = CloseRequested.load();
}

void TQfxBaseDispatcher::OutThreadBody() {
  startedEvent_->Set();
  do {
    Event *wake[] = {outputPendingEvent_.get(), flushEvent_.get()};
    int i = WaitForAnyEvent(wake, -1);
    if (i == 0) {
      if (StopFlag)
        return;
      SendOutput();
    } else if (i == 1) {
      startedEvent_->Set();
    }
  } while (!StopFlag && !CloseRequested);
}

void TQfxBaseDispatcher::SendOutput() {
  for (;;) {
    uint32_t tail, count, generation;
    {
      std::lock_guard g(OutputSection);
      if (OutBuffer.empty() || (!OutFull && OutHead == OutTail))
        return;
      if (OutTail < OutHead) {
        count = OutHead - OutTail;
      } else if (OutHead != 0) {
        // Wrapped: make the data contiguous so it goes out in one write.
        std::rotate(OutBuffer.begin(), OutBuffer.begin() + OutTail, OutBuffer.end());
        uint32_t head = OutHead + OutQue - OutTail;
        count = head;
        OutHead = head % OutQue;
        OutTail = 0;
      } else {
        count = OutQue - OutTail;
      }
      tail = OutTail;
      generation = purgeGeneration_;
    }
    int written = device_->DeviceWrite(&OutBuffer[tail], count);
    if (written < 0)
      wakeEvent_->Set(); // the dispatcher thread looks at the device's fault at once
    if (written == 0) {
      Event *wake[] = {flushEvent_.get()};
      if (device_->DeviceWaitWritable(wake, -1) == 0) {
        startedEvent_->Set();
        return;
      }
      continue;
    }
    std::lock_guard g(OutputSection);
    if (generation != purgeGeneration_)
      continue; // purged meanwhile: the indexes start afresh
    // A failed write drops the bytes it tried to send.
    OutTail += written > 0 ? static_cast<uint32_t>(written) : count;
    if (OutTail >= OutQue)
      OutTail = 0;
    if (OutTail == OutHead)
      OutHead = OutTail = 0;
    OutFull = false;
  }
}

int TQfxBaseDispatcher::DevicePurge(bool Input) {
  if (Input)
    return device_->DevicePurge(true);
  if (threadAlive_[tkOut] && OutThread.get_id() != std::this_thread::get_id()) {
    flushEvent_->Set();
    // The output thread acknowledges; a thread that has ended cannot.
    while (!startedEvent_->Wait(kDispatcherTickMs))
      if (!threadAlive_[tkOut])
        break;
  }
  std::lock_guard g(OutputSection);
  OutFull = false;
  OutHead = OutTail = 0;
  ++purgeGeneration_;
  return device_->DevicePurge(false);
}

void TQfxBaseDispatcher::RaiseThreadPriority(uint8_t Boost) {
  // Thread priorities have no effect here; the value is kept for the port.
  PriorityBoost = Boost;
}

void TQfxBaseDispatcher::StatusTriggerLoop() {
  while (!CloseRequested && CheckStatusTriggers()) {
  }
}

void TQfxBaseDispatcher::ProcessCommEvent(bool fromDevice) {
  uint32_t mask = fromDevice ? CommEventMask.load() : 0;
  if (mask & kModemEvents) {
    {
      std::lock_guard g(DataSection);
      uint8_t old = ModemStatus;
      GetModemStatus(0xFF);
      ModemStatus |= static_cast<uint8_t>(((old ^ ModemStatus) >> 4) & 0x0F);
    }
    if (!Dispatching()) {
      StatusTriggerLoop();
      ClearFiredFlags();
    }
  }
  if (!CloseRequested && (mask & (EV_BREAK | EV_ERR))) {
    RefreshStatus(false);
    if (!Dispatching()) {
      StatusTriggerLoop();
      ClearFiredFlags();
    }
  }
  if (!CloseRequested && ((mask & EV_RXCHAR) || platform::GlobalUseMotorolaSM56Fix)) {
    FillInputRing();
    if (!Dispatching()) {
      StatusTriggerLoop();
      while (!CloseRequested && CheckAvailTrigger()) {
      }
    }
    ClearFiredFlags();
  }
  if (fromDevice && readyEvent_)
    readyEvent_->Set();
}

void TQfxBaseDispatcher::CheckPortLost() {
  if (portLostTold_ || CloseRequested || !PortLost())
    return;
  if (!portLostSeen_) {
    portLostSeen_ = true;
    AddLogEntry(dltTrigger, dlsLineStatus, device_->DeviceFault());
    // A UI thread waiting for an answer stops at once.
    platform::WakeMessageWaiters();
  }
  // A wait marked busy ends by itself; the handlers hear of it afterwards.
  if (Dispatching())
    return;
  portLostTold_ = true;
  DeliverTrigger(qfwTriggerPortLost, static_cast<uint32_t>(device_->DeviceFault()), 0);
}

void TQfxBaseDispatcher::CheckTimersAndStatus() {
  if (CloseRequested || Dispatching())
    return;
  {
    std::lock_guard g(DataSection);
    StatusFired = false;
  }
  while (!CloseRequested && (CheckStatusTriggers() || CheckTimerTriggers())) {
  }
  ClearFiredFlags();
}

} // namespace serial
