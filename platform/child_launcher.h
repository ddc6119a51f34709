// What the launcher (child_launcher.cpp) and its caller (run_program.cpp)
// say to each other: the records on descriptor 3, the requests on 4.
#pragma once

namespace platform::launcher {

enum TRecordKind : int { rkStarted = 1, rkFailed, rkEnded };
// The step a start failed at.
enum TStep : int { stLauncher = 1, stFolder, stCpu, stMemory, stProgram };
enum TEndFlags : int { efTimedOut = 1, efKilled = 2 };
// What the caller writes to the launcher.
inline constexpr char kWaiting = 'w', kEndNow = 'k';

// The program's pid (rkStarted); the step and errno (rkFailed); the wait
// status, the flags and the processor time (rkEnded).
struct TRecord {
  int Kind = 0;
  int Value = 0;
  int Error = 0;
  int Flags = 0;
  long long CpuMs = 0;
};

} // namespace platform::launcher
