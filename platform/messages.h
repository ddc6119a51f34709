// Window messages between threads, in place of hidden windows and their
// message queues.
//
// A message target (the stand-in for a hidden window) is a 32-bit handle with a
// window procedure. It belongs to the thread that created it: its procedure
// only ever runs on that thread, when the thread pumps its queue, or directly
// when the owner itself sends to it. Every thread gets its queue on first use.
// All functions here are thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/tick_source.h"

namespace platform {

using HWND = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

// Message numbers with a fixed meaning.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// SendMessageTimeout flags.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Time-out meaning "wait for ever".
inline constexpr UINT INFINITE = 0xFFFFFFFF;

// A thread that has neither pumped its queue nor waited for messages for this
// long counts as hung for SMTO_ABORTIFHUNG.
inline constexpr std::uint32_t kHungThreadMs = 5000;

using TWindowProc = std::function<LRESULT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)>;

// Creates a target owned by the calling thread. Handles are never 0 and never
// reused within the process; 0 means none could be made (handles ran out or
// proc is empty).
HWND CreateMessageTarget(TWindowProc proc);

// Removes a target (from any thread). Its queued posted messages are dropped
// and senders still waiting on it fail at once; a call already running
// finishes. False when hwnd names no target.
bool DestroyMessageTarget(HWND hwnd);

bool IsMessageTarget(HWND hwnd);

// Queues a message for the target's owner thread and returns at once. False
// when hwnd names no target.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the target's procedure on its owner thread and gives its result:
// directly when the caller owns the target, else through the owner's queue,
// waiting as long as it takes. 0 when hwnd names no target.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// SendMessage with a time-out in tick-source milliseconds (INFINITE: none).
// True with *result set when the procedure ran; false (and *result 0) when
// hwnd names no target, the owner thread ended, the time-out passed, or
// SMTO_ABORTIFHUNG is given and the owner has not pumped or waited for
// messages for kHungThreadMs. A call that has not started when the time runs
// out is withdrawn and never runs; one that has started runs to its end and
// its result is dropped. While it waits, the caller still answers messages
// sent to its own targets by other threads, so two threads sending to each
// other cannot deadlock; that holds with SMTO_BLOCK too.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                        UINT timeoutMs, LRESULT *result = nullptr);

// Sets the calling thread's quit flag. The flag stays set (pumping does not
// remove it) until ClearQuitMessage; while it is set the thread's pump
// dispatches nothing and reports WM_QUIT.
void PostQuitMessage(int exitCode);
// True when the calling thread's quit flag is set; the exit code goes to *exitCode.
bool QuitMessagePending(int *exitCode = nullptr);
void ClearQuitMessage();

// Dispatches one message of the calling thread's queue, sent messages before
// posted ones, and in a Qt thread also processes the pending Qt events.
// Returns 0 when nothing was queued, WM_QUIT (18) without dispatching
// anything while the quit flag is set, otherwise msg | (hwnd & 0xFFFF) << 16
// of the message dispatched.
std::int32_t PumpOneMessage();

// PumpOneMessage without the Qt events (the Qt bridge drains with it).
std::int32_t DispatchOneMessage();

// Blocks the calling thread until its queue holds a message, its quit flag is
// set, WakeMessageWaiters was called since its last wait, or the tick source
// reaches deadlineMs (kNoDeadline: never). False only when the deadline
// passed with nothing to do. Never spins.
bool WaitMessage(std::uint64_t deadlineMs);

enum TWaitResult { wrDone, wrQuit, wrTimeout };

// Pumps the calling thread's messages until done() holds (wrDone), the quit
// flag is set (wrQuit) or the tick source reaches deadlineMs (wrTimeout),
// sleeping while there is nothing to do. done() runs on the calling thread
// between messages; another thread that changes what it tests calls
// WakeMessageWaiters.
TWaitResult WaitAndPump(const std::function<bool()> &done, std::uint64_t deadlineMs);

// Makes every thread blocked in WaitMessage or WaitAndPump look again.
void WakeMessageWaiters();

// Tells whether the calling thread is idle in an outside event loop (the Qt
// bridge reports Qt's own sleeps), so it does not count as hung.
void MarkThreadWaiting(bool waiting);

// Where exceptions thrown by window procedures go. Runs on the thread that
// dispatched the message; the default prints the message to standard error.
using TExceptionDisplayHook = std::function<void(std::exception_ptr)>;
// Installs hook (empty: the default) and returns the previous one.
TExceptionDisplayHook SetExceptionDisplayHook(TExceptionDisplayHook hook);
void ShowException(std::exception_ptr error);
// The message of an exception: what() for standard exceptions.
std::string ExceptionMessage(std::exception_ptr error);

// An outside event loop (Qt's) that shares a thread with its message queue.
class TForeignLoop {
public:
  virtual ~TForeignLoop() = default;
  // Any thread, called with the queue lock held: work arrived for the owner
  // thread. Must return quickly and must not call back into this module.
  virtual void Wake() = 0;
  // Owner thread: handle the loop's pending events without blocking.
  virtual void ProcessPending() = 0;
  // Owner thread: block in the loop until Wake is called, an event of its own
  // is handled or the tick source reaches deadlineMs.
  virtual void WaitForEvents(std::uint64_t deadlineMs) = 0;
  // Owner thread: PostQuitMessage was called on it.
  virtual void QuitRequested(int exitCode) = 0;
};

// Attaches loop to the calling thread's queue (nullptr detaches).
void SetThreadForeignLoop(TForeignLoop *loop);

} // namespace platform
