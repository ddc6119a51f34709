// The engine behind one open serial port: device, input and output rings, line
// settings, triggers and their delivery, three worker threads, trace and log.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/component.h"
#include "platform/messages.h"
#include "serial/device.h"
#include "serial/event.h"
#include "serial/tick_timer.h"
#include "serial/trace_log.h"

namespace serial {

// Trigger messages; the high word of lParam is the port's PortHandle.
inline constexpr uint32_t qfwTriggerAvail = 0x7E01;
inline constexpr uint32_t qfwTriggerData = 0x7E02; // no data triggers exist, so never sent
inline constexpr uint32_t qfwTriggerTimer = 0x7E03;
inline constexpr uint32_t qfwTriggerStatus = 0x7E04;
// The device went away (a USB modem unplugged, a line hung up for good): told
// once; wParam is the system error.
inline constexpr uint32_t qfwTriggerPortLost = 0x7E05;

inline constexpr uint32_t kInRingSize = 8192;
inline constexpr int32_t kAvailTriggerHandle = 1;
// Handles come from the counter while it is below this, then from a search.
inline constexpr int32_t kTriggerCounterLimit = 4096;
// How long a delivery waits for a window handler.
inline constexpr uint32_t kWindowDeliveryTimeoutMs = 3000;
// The dispatcher thread looks at its timers at least this often.
inline constexpr int kDispatcherTickMs = 50;
// StartThreads waits this long for each thread to report in.
inline constexpr int kThreadStartTimeoutMs = 3000;

// "Keep the current value" arguments of ApplyLineSettings.
inline constexpr int32_t kKeepBaud = 0;
inline constexpr int kKeepParity = 5, kKeepDataBits = 9, kKeepStopBits = 3;

// HardwareFlowOn options.
inline constexpr uint32_t hwfUseDTR = 1, hwfUseRTS = 2, hwfRequireDSR = 4, hwfRequireCTS = 8;
// SoftwareFlowOn options.
inline constexpr uint32_t swfReceive = 1, swfTransmit = 2;

// Modem status bits of ModemStatus: deltas in the low nibble, lines in the high.
inline constexpr uint8_t msCTSDelta = 0x01, msDSRDelta = 0x02, msRingEnded = 0x04,
                         msDCDDelta = 0x08, msCTS = 0x10, msDSR = 0x20, msRI = 0x40, msDCD = 0x80;

enum TStatusTriggerKind : int32_t {
  sktNone = 0,
  sktModemStatus = 1,
  sktLineStatus = 2,
  sktOutBufFree = 3,
  sktOutBufUsed = 4,
  sktOutSent = 5,
};

// A protocol engine's trigger procedure.
using TTriggerHandlerProc = void (*)(uint32_t Msg, uint32_t wParam, int32_t lParam);

struct TTimerTrigger {
  int32_t Handle = 0;  // the trigger's handle, unique among the port's triggers
  TTickTimer Timer;    // start and expiry of the current run
  int32_t Ticks = 0;   // length of a run in 55 ms ticks
  bool Active = false; // armed: fires once when Timer expires
};

struct TStatusTrigger {
  int32_t Handle = 0;     // the trigger's handle
  int32_t Kind = sktNone; // what it watches (skt*)
  uint16_t Value = 0;     // modem-status mask, or the buffer level it waits for
  bool Active = false;    // armed
  bool Fired = false;     // fired in the current check, not yet delivered
};

// Match-string trigger; nothing in the system creates one.
struct TDataTrigger {
  int32_t Handle = 0; // the trigger's handle
};

// Triggers carried over a close and reopen by the port component.
struct TSavedTriggers {
  int32_t AvailThreshold = 0;           // bytes that fire the data-available trigger
  std::vector<TTimerTrigger> Timers;    // timer triggers, as they were
  std::vector<TDataTrigger> Datas;      // data triggers, as they were
  std::vector<TStatusTrigger> Statuses; // status triggers, as they were
};

// A registered handler. Shared with the delivery snapshot, so removal during a
// delivery only marks it.
struct TDispatchHandlerRecord {
  platform::HWND Window = 0;          // message target that gets the triggers, or 0
  TTriggerHandlerProc Proc = nullptr; // procedure that gets them, or null
  std::atomic<bool> Deleted = false;  // removed; dropped once no delivery runs
};
using THandlerList = std::vector<std::shared_ptr<TDispatchHandlerRecord>>;

// Speed of a device control block as a number: 0xFEFF and the 0xFF10..0xFF27
// index codes decode through the table, everything else is the number itself.
uint32_t SpeedAsNumber(uint32_t dcbSpeed);

class TQfxBaseDispatcher;

// A recursive lock whose waits can be bounded.
class TDeliveryGate {
public:
  bool TryLock();
  bool LockFor(int ms);
  void Lock() { LockFor(-1); }
  void Unlock();

private:
  std::mutex m_;               // guards owner_ and depth_
  std::condition_variable cv_; // wakes waiters when the gate is let go
  std::thread::id owner_;      // thread holding the gate; none when free
  int depth_ = 0;              // times the owner has entered it
};

// The process-wide list of open dispatchers, indexed by PortHandle.
extern std::vector<TQfxBaseDispatcher *> PortList;
extern std::recursive_mutex PortListLock;
// Called at program start: the port list and the error-text reader.
void InitDispatchers();
// The dispatcher at PortHandle (lParam >> 16 of a trigger message), or null.
// Callers hold PortListLock while they use it.
TQfxBaseDispatcher *DispatcherOf(int32_t portHandle);

class TQfxBaseDispatcher {
public:
  virtual ~TQfxBaseDispatcher();
  TQfxBaseDispatcher(const TQfxBaseDispatcher &) = delete;
  TQfxBaseDispatcher &operator=(const TQfxBaseDispatcher &) = delete;

  // --- Life ---
  // Parity 0 none, 1 odd, 2 even, 3 mark, 4 space. DeviceName "COMn" or
  // "\\.\COMn"; ignored by the handle-taking variant.
  int Open(const char *DeviceName, int32_t Baud, int Parity, int DataBits, int StopBits,
           uint32_t InSize, uint32_t OutSize, bool DTR, bool RTS);
  void Close();

  // --- Line settings and control lines ---
  int ApplyLineSettings(int32_t Baud, int Parity, int DataBits, int StopBits);
  int SetBaudOnly(int32_t Baud) {
    return ApplyLineSettings(Baud, kKeepParity, kKeepDataBits, kKeepStopBits);
  }
  void GetLineSettings(int32_t &Baud, int &Parity, int &DataBits, int &StopBits);
  int SetDTR(bool On);
  int SetRTS(bool On);
  int SetDtrRts(bool DTR, bool RTS);
  uint8_t GetModemStatus(uint8_t ClearMask);
  bool CarrierPresent() { return (GetModemStatus(0xF7) & msDCD) != 0; }
  int GetLineError();
  bool CheckLineBreak();

  // --- Flow control ---
  int HardwareFlowOn(uint32_t BufferFull, uint32_t BufferResume, uint32_t Options);
  int SoftwareFlowOn(uint32_t BufferFull, uint32_t BufferResume, uint32_t Options);
  int SoftwareFlowOff();
  int SetFlowChars(char XOn, char XOff);
  void GetFlowOptions(uint32_t &HwOpts, uint32_t &SwOpts, char &XOn, char &XOff);
  void SetRS485Mode(bool On);

  // --- Input ---
  bool HasInput();
  uint32_t InBufferUsed();
  int PeekChar(uint8_t &C, int32_t N);
  int ReadChar(uint8_t &C);
  void FlushInput();

  // --- Output ---
  int WriteBlock(const void *Data, uint32_t Len);
  int WriteChar(char C) { return WriteBlock(&C, 1); }
  int WriteString(const std::string &S) {
    return WriteBlock(S.data(), static_cast<uint32_t>(S.size()));
  }
  uint32_t OutBufferUsed();
  uint32_t OutBufferFree() { return OutQue - OutBufferUsed(); }
  void FlushOutput();

  // --- Other ---
  int SetSlotData(void *Data, int Slot);
  void *GetSlotData(int Slot);
  // The busy mark of the engine's and the port's own waiting loops.
  void SwapDispatchBusy(bool &Old, bool New);
  // A delivery is running or the busy mark is set.
  bool Dispatching() const { return delivering_ || busyMark_; }

  // --- Triggers and handlers ---
  int AddWindowHandler(platform::HWND Window);
  int RemoveWindowHandler(platform::HWND Window);
  int AddProcHandler(TTriggerHandlerProc Proc);
  int RemoveProcHandler(TTriggerHandlerProc Proc);
  virtual void RefreshDeliveryFlag(int Mode);
  int SetAvailThreshold(int32_t Count);
  int32_t NewTimerTrigger();
  int32_t NewStatusTrigger(int32_t Kind);
  int DropTrigger(int32_t Handle);
  int ArmTimerTrigger(int32_t Handle, int32_t Ticks, bool Activate);
  int ArmStatusTrigger(int32_t Handle, uint16_t Value, bool Activate);
  void SaveTriggers(TSavedTriggers &Saved);
  void RestoreTriggers(const TSavedTriggers &Saved);
  static void FreeSavedTriggers(TSavedTriggers &Saved);
  bool DeliverTrigger(uint32_t Msg, uint32_t wParam, int32_t Extra);
  bool CheckStatusTriggers();
  bool CheckTimerTriggers();
  bool CheckAvailTrigger();

  // The per-port delivery gate: every delivery holds it. A UI-thread entry
  // into the engine or the input ring holds it too; waiting for it pumps the
  // caller's messages. A handler of the running delivery passes at once.
  void EnterDeliveryGate();
  void LeaveDeliveryGate();
  class TGateHold {
  public:
    explicit TGateHold(TQfxBaseDispatcher &d) : d_(d) { d_.EnterDeliveryGate(); }
    ~TGateHold() { d_.LeaveDeliveryGate(); }
    TGateHold(const TGateHold &) = delete;
    TGateHold &operator=(const TGateHold &) = delete;

  private:
    TQfxBaseDispatcher &d_; // the dispatcher whose gate is held
  };

  // --- Threads and device slots ---
  virtual void FreeBuffers();
  virtual void StartThreads();
  virtual void StopThreads();
  virtual int DeviceOpen(const char *Name, uint32_t InSize, uint32_t OutSize) = 0;
  virtual int DeviceClose();
  int DevicePurge(bool Input);
  uint32_t DeviceGetErrors(ComStatus &Status);
  int DeviceWrite(const uint8_t *Data, uint32_t Len);
  virtual int YieldSlice() { return device_->YieldSlice(); }
  virtual void RaiseThreadPriority(uint8_t Boost);
  // The dispatcher thread's two steps.
  // fromDevice false: the SM56 read on a quiet 50 ms wait, with no event mask.
  void ProcessCommEvent(bool fromDevice = true);
  void CheckTimersAndStatus();
  // Fills the input ring from the device (the dispatcher thread on input).
  void FillInputRing();

  Device &Dev() { return *device_; }
  // "<device>: <system error>" once the device has failed in use, else "".
  std::string DeviceFaultText() const;
  // The device failed in use or went away: nothing more comes from it.
  bool PortLost() const { return device_ && device_->DeviceFault() != 0; }

  // Adds a dispatch-log entry when logging is on.
  void AddLogEntry(uint8_t Type, uint8_t Subtype, int32_t Data, const void *Extra = nullptr,
                   uint32_t ExtraLength = 0);

  // --- Fields ---
  platform::TComponent *Owner = nullptr;  // the port component that opened it
  int32_t PortHandle = -1;                // index in PortList; -1 while not listed
  int32_t ComHandle = -1;                 // the open port's number; -1 while closed
  std::atomic<uint32_t> LastError = 0;    // line error bits gathered since last read
  uint32_t InQue = 0;                     // input ring size asked for at open
  uint32_t OutQue = 0;                    // output ring size in bytes
  uint8_t ModemStatus = 0;                // ms* bits: line deltas low, line states high
  ComStatus ComStatusRec;                 // the device's last status report
  DCB DCBRec;                             // line settings as last applied
  int32_t Baud = 0;                       // bits per second as last set
  bool DTRState = false, DTRAuto = false; // DTR raised; DTR driven by flow control
  bool RTSState = false, RTSAuto = false; // RTS raised; RTS driven by flow control
  bool RS485Mode = false;                 // RTS raised only while sending
  uint16_t BaseAddress = 0;               // I/O address of a UART; always 0 here

  bool PortWindowWanted = false;              // the port's own window wants triggers
  std::atomic<bool> DeliveryOn = false;       // some handler wants triggers delivered
  THandlerList WindowHandlers;                // message targets that get triggers
  THandlerList ProcHandlers;                  // procedures that get triggers
  THandlerList MethodHandlers;                // nothing registers one
  std::vector<TTimerTrigger> TimerTriggers;   // the port's timer triggers
  std::vector<TDataTrigger> DataTriggers;     // the port's data triggers (none made)
  std::vector<TStatusTrigger> StatusTriggers; // the port's status triggers
  uint32_t AvailScanIndex = 0;                // input ring head seen by the last available check
  int32_t AvailThreshold = 0;                 // bytes that fire the data-available trigger; 0 off
  bool StatusFired = false;                   // a status trigger fired and awaits delivery
  bool PeekMode = false;                      // reads of the running delivery only peek
  uint32_t PeekCount = 0;                     // bytes peeked by the running delivery's handler
  uint32_t MaxConsumed = 0;                   // most bytes any handler of the delivery took
  bool InRingFull = false;     // head caught up with tail: the ring is full, not empty
  uint32_t LastAvailIndex = 0; // ring head at the last data-available delivery

  std::atomic<bool> StopFlag = false; // asks the worker threads to end
  uint8_t PriorityBoost = 0;          // priority raise asked for the threads

  std::recursive_mutex DataSection;   // guards triggers, handlers and the log
  std::recursive_mutex OutputSection; // guards the output ring
  std::recursive_mutex InputSection;  // guards the input ring

  // Trace and dispatch log (InitTracing, DumpLogging, AddUserText ...), under DataSection.
  TTraceLog Log{DataSection};

  std::atomic<uint32_t> CommEventMask = 0;   // device events the last wait reported
  std::atomic<bool> RingSeen = false;        // a ring arrived since the last status read
  std::vector<uint8_t> OutBuffer;            // the output ring
  uint32_t OutHead = 0;                      // where the next written byte goes
  uint32_t OutTail = 0;                      // the next byte to send
  bool OutFull = false;                      // head caught up with tail: full, not empty
  std::vector<uint8_t> InBuffer;             // the input ring (kInRingSize bytes)
  uint32_t InHead = 0;                       // where the next received byte goes
  uint32_t InTail = 0;                       // the next byte to read
  std::atomic<bool> RemovalsPending = false; // handlers marked Deleted await removal
  std::atomic<bool> CloseRequested = false;  // Close came during a delivery; free after it
  std::atomic<bool> OutputSent = false;      // the output ring ran empty (sktOutSent)
  int32_t TriggerCounter = 1;                // next handle number (handles are it times 8)
  std::atomic<bool> ThreadsRunning = false;  // the worker threads are up
  std::atomic<bool> FreeOnDispExit = false;  // the dispatcher thread frees the rings as it ends
  std::atomic<int32_t> ThreadCount = 0;      // worker threads still running
  std::array<void *, 3> SlotData{};          // callers' data kept with the port (SetSlotData)

  // Time-out of a delivery to a window; tests shorten it.
  uint32_t WindowTimeoutMs = kWindowDeliveryTimeoutMs;

protected:
  TQfxBaseDispatcher(platform::TComponent *owner, std::unique_ptr<Device> device);
  // Closes the port and ends the threads. The most derived class calls it in its
  // destructor: the threads make virtual calls until they have ended.
  void EndBeforeDestruction();

  std::unique_ptr<Device> device_; // the device layer the port runs on

private:
  enum TThreadKind { tkCom, tkDisp, tkOut };
  void ThreadGone(TThreadKind kind);
  void FreeBuffersOnDispatcherThread();
  void ReleaseRings();
  void ComThreadBody();
  void DispThreadBody();
  void OutThreadBody();
  void RunThread(TThreadKind kind);
  void SendOutput();
  void CreateEvents();
  void CloseEvents();
  uint32_t InUnread() const;
  // Peek mode applies only to reads on the thread running the delivery.
  bool InPeekMode() const;
  uint32_t OutUsedLocked() const;
  void RefreshStatus(bool replaceErrors);
  int ApplyDCB();
  int SetControlLine(bool automatic, bool &state, int setFunc, int clearFunc, bool on);
  int RemoveHandler(THandlerList &list, const std::shared_ptr<TDispatchHandlerRecord> &found,
                    uint8_t subtype, int32_t data);
  void ResetTriggers();
  void ResetInputRing();
  int32_t AllocateHandle();
  bool HandleInUse(int32_t handle) const;
  void PurgeDeletedHandlers();
  void StatusTriggerLoop();
  // The dispatcher thread: wakes the waits and tells the handlers once.
  void CheckPortLost();
  void ClearFiredFlags();
  void TraceBytes(char kind, const uint8_t *data, uint32_t len);

  std::atomic<bool> delivering_ = false;          // a trigger delivery is running
  std::atomic<bool> busyMark_ = false;            // the busy mark of SwapDispatchBusy
  bool portLostSeen_ = false;                     // the waits were woken for the lost device
  bool portLostTold_ = false;                     // qfwTriggerPortLost went to the handlers
  std::atomic<std::thread::id> deliveryThread_{}; // thread running the current delivery

  TDeliveryGate gate_;           // the per-port delivery gate (EnterDeliveryGate)
  std::mutex stopLock_;          // serialises stopping and joining the threads
  std::mutex statusLock_;        // guards ComStatusRec between the threads
  uint32_t purgeGeneration_ = 0; // counts output purges, so a write in flight knows

  // Wake-ups of the worker threads: device events, readiness, thread start and
  // acknowledgements, pending output, output purge, stop, and clock changes.
  std::unique_ptr<Event> commEvent_, readyEvent_, startedEvent_, outputPendingEvent_, flushEvent_,
      stopEvent_, wakeEvent_;
  std::thread ComThread, DispThread, OutThread;    // device, dispatcher and output threads
  std::array<std::atomic<bool>, 3> threadAlive_{}; // per thread kind: still running
  int timeListener_ = -1; // the tick source listener that wakes the dispatcher; -1 none
};

// A port opened by name on the Linux device layer (or on a given device). Despite
// "Win32" in its name it is the Linux terminal dispatcher; the name is kept.
class TQfxWin32Dispatcher : public TQfxBaseDispatcher {
public:
  explicit TQfxWin32Dispatcher(platform::TComponent *owner,
                               std::unique_ptr<Device> device = nullptr);
  ~TQfxWin32Dispatcher() override;
  int DeviceOpen(const char *Name, uint32_t InSize, uint32_t OutSize) override;
};

// A port on a device handle handed over by a telephony layer.
class TQfxTAPI32Dispatcher : public TQfxWin32Dispatcher {
public:
  TQfxTAPI32Dispatcher(platform::TComponent *owner, int32_t handle,
                       std::unique_ptr<Device> device = nullptr);
  ~TQfxTAPI32Dispatcher() override;
  int DeviceOpen(const char *Name, uint32_t InSize, uint32_t OutSize) override;

private:
  int32_t tapiHandle_ = 0; // the handed-over device handle; 0 none
};

} // namespace serial
