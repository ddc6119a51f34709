// The dispatcher's open and close, line settings and flow control, the input
// and output rings, slot data, and the dispatch log and trace entries.
#include "serial/dispatcher.h"
#include "serial/error_codes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/tick_source.h"
#include "serial/device_linux.h"
#include "serial/string_resource.h"

namespace serial {

namespace {

// Maps the DCB speed codes that SpeedAsNumber knows to their numeric speeds.
constexpr struct {
  uint32_t code;
  uint32_t speed;
} kSpeedCodes[] = {
    {0xFEFF, 115200}, {0xFF10, 110},   {0xFF11, 300},    {0xFF12, 600},    {0xFF13, 1200},
    {0xFF14, 2400},   {0xFF15, 4800},  {0xFF16, 9600},   {0xFF17, 14400},  {0xFF18, 19200},
    {0xFF1B, 38400},  {0xFF1F, 56000}, {0xFF23, 128000}, {0xFF27, 256000},
};

// The line-error bits the dispatcher keeps.
constexpr uint32_t kLineErrorBits = 0x1F;

// Drain before a line-setting change: at most this many sleeps of 2 ms.
constexpr int kDrainSleeps = 5000;
constexpr int kDrainSleepMs = 2;

// "COMn" or "\\.\COMn", any letter case; 0 when the name is neither.
int ComNumberOf(const char *name) {
  // Null gives 0. The device prefix is stripped first, and then only digits may follow COM. "COM"
  // alone gives 0. The check on n > 99999 allows up to six digits, so "COM123456" gives 123456 and
  // "COM1234567" gives 0.
  if (!name)
    return 0;
  std::string s(name);
  if (s.rfind("\\\\.\\", 0) == 0)
    s.erase(0, 4);
  if (s.size() < 4 || std::toupper(static_cast<unsigned char>(s[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(s[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(s[2])) != 'M')
    return 0;
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || n > 99999)
      return 0;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

} // namespace

// A code in the table gives its speed, and any other value comes back unchanged, so a plain speed
// like 57600 passes through.
uint32_t SpeedAsNumber(uint32_t dcbSpeed) {
  for (const auto &c : kSpeedCodes)
    if (c.code == dcbSpeed)
      return c.speed;
  return dcbSpeed;
}

// The index of an entry is its port handle. nullptr entries are free slots that the next
// dispatcher reuses.
std::vector<TQfxBaseDispatcher *> PortList;
std::recursive_mutex PortListLock;

void InitDispatchers() {
  std::lock_guard g(PortListLock);
  PortList.clear();
  ErrorStrings();
}

// Out-of-range handles and freed slots both give nullptr.
TQfxBaseDispatcher *DispatcherOf(int32_t portHandle) {
  std::lock_guard g(PortListLock);
  if (portHandle < 0 || static_cast<size_t>(portHandle) >= PortList.size())
    return nullptr;
  return PortList[portHandle];
}

TQfxBaseDispatcher::TQfxBaseDispatcher(platform::TComponent *owner, std::unique_ptr<Device> device)
    : device_(std::move(device)) {
  Owner = owner;
  ComHandle = -1;
  {
    std::lock_guard g(PortListLock);
    // The first free slot is taken, so handles are reused: with entries A, null, C, the new
    // dispatcher gets handle 1.
    auto nil = std::find(PortList.begin(), PortList.end(), nullptr);
    if (nil != PortList.end()) {
      *nil = this;
      PortHandle = static_cast<int32_t>(nil - PortList.begin());
    } else {
      PortList.push_back(this);
      PortHandle = static_cast<int32_t>(PortList.size() - 1);
    }
  }
  TriggerCounter = 1;
}

TQfxBaseDispatcher::~TQfxBaseDispatcher() {
  EndBeforeDestruction();
  {
    std::lock_guard g(PortListLock);
    if (PortHandle >= 0 && static_cast<size_t>(PortHandle) < PortList.size() &&
        PortList[PortHandle] == this)
      PortList[PortHandle] = nullptr;
    // Trailing free slots are trimmed so the table shrinks; a free slot in the middle stays for
    // reuse.
    while (!PortList.empty() && PortList.back() == nullptr)
      PortList.pop_back();
  }
}

void TQfxBaseDispatcher::EndBeforeDestruction() {
  if (!CloseRequested)
    Close();
  // A close deferred to a running delivery (now or before) leaves the threads
  // to the dispatcher thread, which cannot stop them while this holds stopLock_.
  if (CloseRequested)
    FreeBuffers();
  // A close from a trigger procedure leaves the dispatcher thread to end itself.
  std::unique_lock s(stopLock_);
  // A thread cannot join itself, so the thread running this shutdown detaches itself while the
  // others are joined.
  for (std::thread *t : {&ComThread, &DispThread, &OutThread}) {
    if (!t->joinable())
      continue;
    if (t->get_id() == std::this_thread::get_id())
      t->detach();
    else
      t->join();
  }
  // The time listener is removed only after the threads have ended.
  if (timeListener_ >= 0) {
    platform::RemoveTimeListener(timeListener_);
    timeListener_ = -1;
  }
}

int TQfxBaseDispatcher::Open(const char *DeviceName, int32_t baud, int Parity, int DataBits,
                             int StopBits, uint32_t InSize, uint32_t OutSize, bool DTR, bool RTS) {
  // Open resets the flags, creates events and opens the device. It then sets up the rings, reads
  // the device state, sets DTR and RTS, and forces the binary-mode DCB fields. After that it reads
  // the modem status, applies the line settings and starts the threads. Any failure or bad_alloc
  // goes to Close, which releases what was made so far.
  RingSeen = false;
  delivering_ = false;
  busyMark_ = false;
  portLostSeen_ = portLostTold_ = false;
  RemovalsPending = false;
  int code = 0;
  try {
    CreateEvents();
    int r = DeviceOpen(DeviceName, InSize, OutSize);
    if (r < 0) {
      code = r;
    } else if ((r = device_->DeviceSetup(InSize, OutSize)) < 0) {
      code = r;
    } else {
      {
        std::scoped_lock g(InputSection, OutputSection);
        // The input ring always has kInRingSize bytes whatever InSize is; the output ring has
        // OutSize bytes.
        InBuffer.assign(kInRingSize, 0);
        OutBuffer.assign(OutSize, 0);
        OutHead = OutTail = 0;
        OutFull = false;
      }
      // InQue keeps the requested input size, which the flow-control limits are measured against.
      InQue = InSize;
      OutQue = OutSize;
      LastError = 0;
      OutputSent = false;
      CloseRequested = false;
      InRingFull = false;
      RS485Mode = false;
      BaseAddress = 0;
      {
        std::lock_guard g(DataSection);
        device_->DeviceGetState(DCBRec);
      }
      SetDTR(DTR);
      SetRTS(RTS);
      ResetTriggers();
      {
        std::lock_guard g(DataSection);
        DCB wanted = DCBRec;
        wanted.fBinary = true;
        wanted.fTXContinueOnXoff = true;
        wanted.fParity = false;
        wanted.fDsrSensitivity = false;
        wanted.fNull = false;
        // Applied now: the line-settings step below rereads the device state.
        if (!(wanted == DCBRec)) {
          DCBRec = wanted;
          device_->DeviceSetState(DCBRec);
        }
      }
      ModemStatus = 0;
      // A clear mask of 0xF0 keeps the line bits and clears the four low change flags, so the port
      // opens with no pending changes.
      GetModemStatus(0xF0);
      // ApplyDCB replaces this value with the device's speed whenever the line settings change.
      Baud = 115200;
      code = ApplyLineSettings(baud, Parity, DataBits, StopBits);
      if (code == 0) {
        RefreshStatus(false);
        Log.Reset();
        StartThreads();
        return 0;
      }
    }
  } catch (const std::bad_alloc &) {
    code = errc::ecOutOfMemory;
  }
  Close();
  return code;
}

void TQfxBaseDispatcher::Close() {
  // ComHandle at zero or above means a device is open. Both directions are flushed before the
  // device is closed. During a delivery, CloseRequested defers freeing the buffers.
  if (ComHandle >= 0) {
    FlushOutput();
    FlushInput();
    DeviceClose();
  }
  if (Dispatching())
    CloseRequested = true;
  else
    FreeBuffers();
}

int TQfxBaseDispatcher::DeviceClose() {
  // The threads are told to stop before the device closes. StopFlag is set, stopEvent_ and
  // readyEvent_ are set to release waiting threads, and startedEvent_ is reset. If the device
  // close fails, ComHandle is kept and -1 is returned.
  if (ThreadsRunning) {
    StopFlag = true;
    if (stopEvent_)
      stopEvent_->Set();
    if (readyEvent_)
      readyEvent_->Set();
    if (startedEvent_)
      startedEvent_->Reset();
  }
  int r = device_->DeviceClose();
  if (r < 0)
    return -1;
  ComHandle = -1;
  return 0;
}

// ---------------------------------------------------------------- settings

int TQfxBaseDispatcher::ApplyLineSettings(int32_t baud, int Parity, int DataBits, int StopBits) {
  uint32_t newSpeed;
  uint8_t newParity, newSize, newStop;
  {
    std::lock_guard g(DataSection);
    device_->DeviceGetState(DCBRec);
    // Stop bits of 0 become 1 and anything above 2 becomes 2. Every kKeep value keeps the current
    // setting. 5 data bits always force 1.5 stop bits, so DataBits 5 with StopBits 2 gives
    // ONE5STOPBITS. When nothing changes, the call returns 0 without draining.
    if (StopBits != kKeepStopBits) {
      if (StopBits == 0)
        StopBits = 1;
      else if (StopBits > 2)
        StopBits = 2;
    }
    newSpeed = baud == kKeepBaud ? DCBRec.BaudRate : static_cast<uint32_t>(baud);
    newParity = Parity == kKeepParity ? DCBRec.Parity : static_cast<uint8_t>(Parity);
    newSize = DataBits == kKeepDataBits ? DCBRec.ByteSize : static_cast<uint8_t>(DataBits);
    newStop = DCBRec.StopBits;
    if (StopBits != kKeepStopBits)
      newStop = StopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    if (newSize == 5)
      newStop = ONE5STOPBITS;
    if (newSpeed == DCBRec.BaudRate && newParity == DCBRec.Parity && newSize == DCBRec.ByteSize &&
        newStop == DCBRec.StopBits)
      return 0;
  }
  // Up to 5000 sleeps of 2 ms wait for the ring to empty, and the device gets what is left of
  // those 10 s to drain its own queue. After 300 sleeps, for example, it gets 9400 ms.
  int sleeps = 0;
  for (; sleeps < kDrainSleeps && OutBufferUsed() > 0; ++sleeps)
    platform::Ticks().SleepMs(kDrainSleepMs);
  // Bytes already handed to the device must leave it before the speed changes.
  device_->DeviceDrain((kDrainSleeps - sleeps) * kDrainSleepMs);
  uint32_t charBits, speed;
  {
    std::lock_guard g(DataSection);
    device_->DeviceGetState(DCBRec);
    // The frame length is the data bits plus start and stop, plus one for parity and one more when
    // stop bits are not one, so 8N1 gives 10.
    charBits = DCBRec.ByteSize + 2u + (DCBRec.Parity != NOPARITY ? 1u : 0u) +
               (DCBRec.StopBits != ONESTOPBIT ? 1u : 0u);
    speed = SpeedAsNumber(DCBRec.BaudRate);
  }
  if (speed > 0) {
    // The pause covers 18 characters: the bit time in 100 ns units times the frame bits times 18,
    // rounded up to whole ms. At 9600 8N1 that is 1041*10*18 = 187380, or 19 ms. A result under 1
    // ms is doubled: at 256000 8N1, 7020 becomes 14040, or 2 ms.
    uint64_t t = static_cast<uint64_t>(10000000u / speed) * charBits * 18u; // 100 ns units
    if (t < 10000)
      t *= 2;
    platform::Ticks().SleepMs(static_cast<uint32_t>((t + 9999) / 10000));
  }
  std::lock_guard g(DataSection);
  // The state is read again after the pause, and only the four line fields are replaced, so other
  // settings changed meanwhile are kept.
  device_->DeviceGetState(DCBRec);
  DCBRec.BaudRate = newSpeed;
  DCBRec.Parity = newParity;
  DCBRec.ByteSize = newSize;
  DCBRec.StopBits = newStop;
  return ApplyDCB();
}

// After setting the device, the DTR and RTS states are asserted again, except RTS in RS-485 mode.
// Only DeviceSetState's result is returned.
int TQfxBaseDispatcher::ApplyDCB() {
  std::lock_guard g(DataSection);
  int r = device_->DeviceSetState(DCBRec);
  Baud = static_cast<int32_t>(SpeedAsNumber(DCBRec.BaudRate));
  SetDTR(DTRState);
  if (!RS485Mode)
    SetRTS(RTSState);
  return r;
}

void TQfxBaseDispatcher::GetLineSettings(int32_t &baud, int &Parity, int &DataBits, int &StopBits) {
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  baud = static_cast<int32_t>(SpeedAsNumber(DCBRec.BaudRate));
  Parity = DCBRec.Parity;
  DataBits = DCBRec.ByteSize;
  // 1.5 stop bits read as 2.
  StopBits = DCBRec.StopBits == ONESTOPBIT ? 1 : 2;
}

int TQfxBaseDispatcher::SetControlLine(bool automatic, bool &state, int setFunc, int clearFunc,
                                       bool on) {
  std::lock_guard g(DataSection);
  // A line under automatic control belongs to the handshake: 1 is returned and neither the device
  // nor the state is touched. Otherwise the state is recorded even if the escape failed, and a
  // device failure becomes bad-argument.
  if (automatic)
    return 1;
  int r = device_->DeviceEscape(on ? setFunc : clearFunc);
  state = on;
  return r < 0 ? errc::ecBadArgument : 0;
}

int TQfxBaseDispatcher::SetDTR(bool On) {
  return SetControlLine(DTRAuto, DTRState, SETDTR, CLRDTR, On);
}

int TQfxBaseDispatcher::SetRTS(bool On) {
  return SetControlLine(RTSAuto, RTSState, SETRTS, CLRRTS, On);
}

int TQfxBaseDispatcher::SetDtrRts(bool DTR, bool RTS) {
  // A DTR failure or automatic DTR (result 1) returns before RTS is touched.
  int r = SetDTR(DTR);
  if (r != 0)
    return r;
  return SetRTS(RTS);
}

uint8_t TQfxBaseDispatcher::GetModemStatus(uint8_t ClearMask) {
  std::lock_guard g(DataSection);
  // The high nibble holds the current lines from the device. The low nibble holds change flags
  // kept across calls, and RingSeen is folded into msRingEnded once. The value is returned before
  // ClearMask is applied; ClearMask names the bits to keep.
  uint8_t lines = static_cast<uint8_t>(device_->DeviceGetModemStatus() & 0xF0);
  ModemStatus = static_cast<uint8_t>((ModemStatus & 0x0F) | lines);
  if (RingSeen.exchange(false))
    ModemStatus |= msRingEnded;
  uint8_t result = ModemStatus;
  ModemStatus &= ClearMask;
  return result;
}

int TQfxBaseDispatcher::GetLineError() {
  static constexpr struct {
    uint32_t bit;
    int result;
  } kOrder[] = {{0x01, 1}, {0x02, 2}, {0x04, 3}, {0x08, 4}, {0x10, 9}};
  std::lock_guard g(DataSection);
  uint32_t e = LastError;
  for (const auto &o : kOrder) {
    if (e & o.bit) {
      LastError &= ~0x0Fu;
      return o.result;
    }
  }
  return 0;
}

bool TQfxBaseDispatcher::CheckLineBreak() {
  std::lock_guard g(DataSection);
  // Clears only the 0x10 bit and reports whether it was set.
  return (LastError.fetch_and(~0x10u) & 0x10) != 0;
}

// ---------------------------------------------------------------- flow

int TQfxBaseDispatcher::HardwareFlowOn(uint32_t BufferFull, uint32_t BufferResume,
                                       uint32_t Options) {
  // The call needs BufferResume <= BufferFull <= InQue. XoffLim is the space left at the full
  // mark, so InQue 4096 with BufferFull 3072 gives 1024.
  if (BufferResume > BufferFull || BufferFull > InQue)
    return errc::ecBadArgument;
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  // All hardware-flow fields are cleared and then rebuilt from Options. A line not under automatic
  // control stays enabled if it was on.
  DCBRec.fOutxCtsFlow = false;
  DCBRec.fOutxDsrFlow = false;
  DCBRec.fDtrControl = DTR_CONTROL_DISABLE;
  DCBRec.fRtsControl = RTS_CONTROL_DISABLE;
  DTRAuto = RTSAuto = false;
  if (Options & hwfUseDTR) {
    DCBRec.fDtrControl = DTR_CONTROL_HANDSHAKE;
    DTRAuto = true;
  } else if (DTRState) {
    DCBRec.fDtrControl = DTR_CONTROL_ENABLE;
  }
  if (Options & hwfUseRTS) {
    DCBRec.fRtsControl = RTS_CONTROL_HANDSHAKE;
    RTSAuto = true;
  } else if (RTSState) {
    DCBRec.fRtsControl = RTS_CONTROL_ENABLE;
  }
  // RS-485 mode forces RTS toggle over any RTS option.
  if (RS485Mode) {
    DCBRec.fRtsControl = RTS_CONTROL_TOGGLE;
    RTSAuto = true;
  }
  DCBRec.XoffLim = static_cast<uint16_t>(InQue - BufferFull);
  DCBRec.XonLim = static_cast<uint16_t>(BufferResume);
  if (Options & hwfRequireDSR)
    DCBRec.fOutxDsrFlow = true;
  if (Options & hwfRequireCTS)
    DCBRec.fOutxCtsFlow = true;
  return ApplyDCB();
}

int TQfxBaseDispatcher::SoftwareFlowOn(uint32_t BufferFull, uint32_t BufferResume,
                                       uint32_t Options) {
  if (BufferResume > BufferFull || BufferFull > InQue)
    return errc::ecBadArgument;
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  if (Options & swfTransmit) {
    DCBRec.fInX = true;
    DCBRec.XoffLim = static_cast<uint16_t>(InQue - BufferFull);
    DCBRec.XonLim = static_cast<uint16_t>(BufferResume);
    // 17 and 19 are the ASCII DC1 and DC3 characters, the usual XON and XOFF.
    DCBRec.XonChar = 17;
    DCBRec.XoffChar = 19;
  }
  if (Options & swfReceive) {
    DCBRec.fOutX = true;
    DCBRec.XonChar = 17;
    DCBRec.XoffChar = 19;
  }
  return ApplyDCB();
}

int TQfxBaseDispatcher::SoftwareFlowOff() {
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  // Both directions are switched off; the characters and limits stay as they were.
  DCBRec.fOutX = false;
  DCBRec.fInX = false;
  return ApplyDCB();
}

int TQfxBaseDispatcher::SetFlowChars(char XOn, char XOff) {
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  DCBRec.XonChar = XOn;
  DCBRec.XoffChar = XOff;
  return ApplyDCB();
}

void TQfxBaseDispatcher::GetFlowOptions(uint32_t &HwOpts, uint32_t &SwOpts, char &XOn, char &XOff) {
  std::lock_guard g(DataSection);
  device_->DeviceGetState(DCBRec);
  // RTS toggle is not reported as hwfUseRTS.
  HwOpts = (DCBRec.fDtrControl == DTR_CONTROL_HANDSHAKE ? hwfUseDTR : 0u) |
           (DCBRec.fRtsControl == RTS_CONTROL_HANDSHAKE ? hwfUseRTS : 0u) |
           (DCBRec.fOutxDsrFlow ? hwfRequireDSR : 0u) | (DCBRec.fOutxCtsFlow ? hwfRequireCTS : 0u);
  SwOpts = (DCBRec.fOutX ? swfReceive : 0u) | (DCBRec.fInX ? swfTransmit : 0u);
  XOn = DCBRec.XonChar;
  XOff = DCBRec.XoffChar;
}

void TQfxBaseDispatcher::SetRS485Mode(bool On) {
  std::lock_guard g(DataSection);
  // Takes effect at the next HardwareFlowOn, which then forces RTS toggle, and makes ApplyDCB
  // leave RTS alone.
  RS485Mode = On;
}

// ---------------------------------------------------------------- input ring

uint32_t TQfxBaseDispatcher::InUnread() const {
  // Equal head and tail can mean empty or full, and InRingFull tells them apart. Otherwise the
  // count wraps, so a head 5 behind the tail gives kInRingSize - 5.
  if (InHead == InTail)
    return InRingFull ? kInRingSize : 0;
  return (InHead + kInRingSize - InTail) % kInRingSize;
}

bool TQfxBaseDispatcher::InPeekMode() const {
  // Peek mode applies only on the delivery thread; every other thread consumes normally.
  return PeekMode && deliveryThread_.load() == std::this_thread::get_id();
}

bool TQfxBaseDispatcher::HasInput() {
  std::lock_guard g(InputSection);
  if (InPeekMode())
    return (InTail + PeekCount) % kInRingSize != InHead || (InRingFull && PeekCount < kInRingSize);
  return InHead != InTail || InRingFull;
}

uint32_t TQfxBaseDispatcher::InBufferUsed() {
  std::lock_guard g(InputSection);
  uint32_t n = InUnread();
  // Bytes the delivery thread has already peeked do not count as unread for it.
  if (InPeekMode())
    n -= std::min(n, PeekCount);
  return n;
}

int TQfxBaseDispatcher::PeekChar(uint8_t &C, int32_t N) {
  if (N < 1)
    return errc::ecBadArgument;
  std::lock_guard g(InputSection);
  if (InBuffer.empty() || InUnread() < static_cast<uint32_t>(N))
    return errc::ecBufferIsEmpty;
  // N counts from 1 at the tail, and nothing is consumed.
  C = InBuffer[(InTail + static_cast<uint32_t>(N) - 1) % kInRingSize];
  return 0;
}

int TQfxBaseDispatcher::ReadChar(uint8_t &C) {
  std::lock_guard g(InputSection);
  int r;
  if (InPeekMode()) {
    // Peek mode moves PeekCount instead of the tail, so the bytes stay in the ring; the step is
    // undone when no byte is there.
    ++PeekCount;
    r = PeekChar(C, static_cast<int32_t>(PeekCount));
    if (r != 0)
      --PeekCount;
  } else {
    r = PeekChar(C, 1);
    if (r == 0) {
      InTail = (InTail + 1) % kInRingSize;
      InRingFull = false;
    }
  }
  if (r == 0)
    TraceBytes('R', &C, 1);
  return r;
}

void TQfxBaseDispatcher::FlushInput() {
  std::lock_guard g(InputSection);
  DevicePurge(true);
  if (InPeekMode()) {
    // In peek mode the tail stays and PeekCount jumps to the end of the unread bytes. MaxConsumed
    // keeps the largest PeekCount reached.
    PeekCount = InUnread();
    MaxConsumed = std::max(MaxConsumed, PeekCount);
  } else {
    InTail = InHead;
    PeekCount = 0;
  }
  InRingFull = false;
}

void TQfxBaseDispatcher::FillInputRing() {
  std::lock_guard g(InputSection);
  if (InRingFull || InBuffer.empty())
    return;
  RefreshStatus(false);
  uint32_t waiting;
  {
    std::lock_guard s(statusLock_);
    waiting = ComStatusRec.cbInQue;
  }
  if (waiting == 0)
    return;
  bool empty = InHead == InTail;
  // Only what the driver reports waiting is read, limited to the free space, in at most two reads:
  // up to the ring's end or the tail, then from index 0. With the head 10 bytes before the end and
  // 30 waiting, the first read takes 10 and the second takes 20.
  uint32_t firstLen = (empty || InTail <= InHead) ? kInRingSize - InHead : InTail - InHead;
  uint32_t totalFree = kInRingSize - InUnread();
  uint32_t want = std::min(waiting, totalFree);
  auto readPart = [&](uint32_t len) {
    int r = device_->DeviceRead(&InBuffer[InHead], len);
    // A failed read counts as zero bytes, which also stops the second read.
    if (r < 0) {
      device_->DeviceReadFailed(-1);
      r = 0;
    }
    uint32_t count = static_cast<uint32_t>(r);
    AddLogEntry(1, 1, static_cast<int32_t>(count), &InBuffer[InHead], count);
    InHead = (InHead + count) % kInRingSize;
    // The ring is full only when bytes were read and the head has reached the tail.
    if (count > 0)
      InRingFull = InHead == InTail;
    return count;
  };
  uint32_t first = readPart(std::min(want, firstLen));
  if (want > firstLen && first == firstLen)
    readPart(want - firstLen);
  // A UI thread waiting for text sleeps on its message queue.
  platform::WakeMessageWaiters();
}

// ---------------------------------------------------------------- output ring

uint32_t TQfxBaseDispatcher::OutUsedLocked() const {
  // OutFull tells a full ring from an empty one when head and tail are equal.
  if (OutFull)
    return OutQue;
  if (OutHead == OutTail)
    return 0;
  return (OutHead + OutQue - OutTail) % OutQue;
}

uint32_t TQfxBaseDispatcher::DeviceGetErrors(ComStatus &Status) {
  uint32_t bits = device_->DeviceGetErrors(Status);
  std::lock_guard g(OutputSection);
  // The output count is the ring's bytes, not the driver's queue.
  Status.cbOutQue = OutUsedLocked();
  return bits;
}

void TQfxBaseDispatcher::RefreshStatus(bool) {
  ComStatus st;
  uint32_t bits = DeviceGetErrors(st);
  // Errors accumulate: the device reports each one only once.
  LastError |= bits & kLineErrorBits;
  std::lock_guard g(statusLock_);
  ComStatusRec = st;
}

uint32_t TQfxBaseDispatcher::OutBufferUsed() {
  std::lock_guard g(OutputSection);
  RefreshStatus(false);
  return OutUsedLocked();
}

int TQfxBaseDispatcher::DeviceWrite(const uint8_t *Data, uint32_t Len) {
  std::lock_guard g(OutputSection);
  if (OutBuffer.empty() || Len == 0)
    return 0;
  // Copies with a wrap at OutQue and wakes the output thread. There is no space check here,
  // because WriteBlock checks first. With OutQue 100, head 90 and Len 20, ten bytes go at 90 and
  // ten at 0, and the head ends at 10.
  uint32_t first = std::min(Len, OutQue - OutHead);
  std::memcpy(&OutBuffer[OutHead], Data, first);
  if (Len > first)
    std::memcpy(&OutBuffer[0], Data + first, Len - first);
  OutHead = (OutHead + Len) % OutQue;
  OutFull = OutHead == OutTail;
  outputPendingEvent_->Set();
  return static_cast<int>(Len);
}

int TQfxBaseDispatcher::WriteBlock(const void *Data, uint32_t Len) {
  if (Len == 0)
    return 0;
  auto *bytes = static_cast<const uint8_t *>(Data);
  {
    // The free-space check and the copy under one hold: two writers never overfill.
    std::lock_guard g(OutputSection);
    if (OutBuffer.empty())
      return errc::ecPutBlockFail;
    RefreshStatus(true);
    // The write is all or nothing: when the block does not fit in the free space, nothing is
    // copied and ecOutputBufferTooSmall is returned.
    uint32_t freeBytes = OutQue - OutUsedLocked();
    if (Len > freeBytes)
      return errc::ecOutputBufferTooSmall;
    if (DeviceWrite(bytes, Len) <= 0) {
      RefreshStatus(true);
      return errc::ecPutBlockFail;
    }
  }
  // Logging and tracing happen after OutputSection is released.
  OutputSent = true;
  AddLogEntry(1, 2, static_cast<int32_t>(Len), bytes, Len);
  TraceBytes('T', bytes, Len);
  return 0;
}

void TQfxBaseDispatcher::FlushOutput() { DevicePurge(false); }

// ---------------------------------------------------------------- other

std::string TQfxBaseDispatcher::DeviceFaultText() const {
  const int err = device_ ? device_->DeviceFault() : 0;
  if (err == 0)
    return {};
  // The message is the port name, or "the port" when there is none, followed by the text for the
  // first kept fault.
  std::string name = device_->DeviceName();
  return (name.empty() ? std::string("the port") : name) + ": " + std::strerror(err);
}

int TQfxBaseDispatcher::SetSlotData(void *Data, int Slot) {
  // Slots 1 to 3 map to SlotData[0] through SlotData[2]; any other slot is refused.
  if (Slot < 1 || Slot > 3)
    return errc::ecBadArgument;
  std::lock_guard g(DataSection);
  SlotData[Slot - 1] = Data;
  return 0;
}

void *TQfxBaseDispatcher::GetSlotData(int Slot) {
  if (Slot < 1 || Slot > 3)
    return nullptr;
  std::lock_guard g(DataSection);
  return SlotData[Slot - 1];
}

void TQfxBaseDispatcher::AddLogEntry(uint8_t Type, uint8_t Subtype, int32_t Data, const void *Extra,
                                     uint32_t ExtraLength) {
  std::lock_guard g(DataSection);
  if (Log.LogActive)
    Log.AddLogEntry(Type, Subtype, static_cast<uint32_t>(Data), Extra, ExtraLength);
}

void TQfxBaseDispatcher::TraceBytes(char kind, const uint8_t *data, uint32_t len) {
  std::lock_guard g(DataSection);
  if (!Log.TracingOn)
    return;
  // Adds one trace entry per byte, tagged 'R' for bytes read and 'T' for bytes sent.
  for (uint32_t i = 0; i < len; ++i)
    Log.AddTraceEntry(kind, data[i]);
}

// ---------------------------------------------------------------- variants

TQfxWin32Dispatcher::TQfxWin32Dispatcher(platform::TComponent *owner,
                                         std::unique_ptr<Device> device)
    : TQfxBaseDispatcher(owner, device ? std::move(device) : std::make_unique<LinuxDevice>()) {}

// Ends the threads and the listener while this class is still the object's type; the base
// destructor repeats the call.
TQfxWin32Dispatcher::~TQfxWin32Dispatcher() { EndBeforeDestruction(); }

int TQfxWin32Dispatcher::DeviceOpen(const char *Name, uint32_t InSize, uint32_t OutSize) {
  int n = ComNumberOf(Name);
  if (n < 1)
    return errc::ecFileNotFound;
  int r = device_->DeviceOpen(n, InSize, OutSize);
  if (r < 0)
    return r;
  // The COM number becomes ComHandle and the return value, which is positive on success.
  ComHandle = n;
  return ComHandle;
}

TQfxTAPI32Dispatcher::TQfxTAPI32Dispatcher(platform::TComponent *owner, int32_t handle,
                                           std::unique_ptr<Device> device)
    : TQfxWin32Dispatcher(owner, std::move(device)) {
  tapiHandle_ = handle;
}

TQfxTAPI32Dispatcher::~TQfxTAPI32Dispatcher() { EndBeforeDestruction(); }

int TQfxTAPI32Dispatcher::DeviceOpen(const char *, uint32_t, uint32_t) {
  // The name and sizes are ignored, and the handle given to the constructor is taken over; a
  // handle of 0 means not open.
  if (tapiHandle_ == 0)
    return errc::ecCommNotOpen;
  int r = device_->DeviceOpenFd(tapiHandle_);
  if (r < 0)
    return r;
  ComHandle = tapiHandle_;
  return ComHandle;
}

} // namespace serial
