// Runs an outside program from an argument vector (never a shell), with its
// own environment, pipes, a bounded copy of its error output and limits on
// its processor time, memory and wall-clock time. A small launcher process
// of ours stands between the caller and the program: it ends the program's
// whole process group when the program ends, when the caller asks, at the
// time-out, and when the caller ends, however it ends.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform {

struct TRunOptions {
  // The whole environment of the child ("NAME=value"); nothing when absent
  // means the caller's own.
  std::optional<std::vector<std::string>> Environment;
  std::string WorkingFolder;       // empty: the caller's
  int StdinFd = -1;                // -1: /dev/null
  bool CaptureStdout = true;       // else stdout goes to /dev/null
  std::size_t StderrLimit = 16384; // bytes of stderr kept, the rest drained
  long CpuLimitSeconds = 0;        // RLIMIT_CPU of the child (SIGXCPU); 0: none
  long long MemoryLimitBytes = 0;  // RLIMIT_AS of the child (and of what it starts); 0: none
  int TimeoutMs = 0;               // wall-clock limit from the start; 0: none
};

struct TRunResult {
  bool Started = false;  // false: the program could not be run (StartError says why)
  int ExitCode = -1;     // when it exited
  int Signal = 0;        // the signal that ended it, else 0
  bool TimedOut = false; // ended at the time-out
  bool Killed = false;   // ended because the caller asked (Kill)
  double CpuSeconds = 0; // the processor time it took
  std::string Stdout;    // RunProgram only
  std::string Stderr;    // at most StderrLimit bytes
  std::string StartError;
};

// A started child: read StdoutFd() as it comes, then Wait.
class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;

  // Starts argv[0] (looked up in PATH when it holds no '/') in a process
  // group of its own, under the options' limits. False (with StartError)
  // when the program could not be run or a limit could not be set.
  bool Start(const std::vector<std::string> &argv, const TRunOptions &options);
  int StdoutFd() const { return stdout_; }
  // The program's process id (its group's too).
  pid_t Pid() const { return pid_; }
  // Waits for the end of the program, then ends what it left running in its
  // group, and gives the result.
  TRunResult Wait();
  // Ends the program's group at once; may be called from any thread until
  // Wait has returned.
  void Kill();

private:
  void Tell(char request);

  pid_t pid_ = -1;      // the program
  pid_t launcher_ = -1; // ours, between us and the program
  int stdout_ = -1;
  int report_ = -1;  // the launcher's records
  int control_ = -1; // a byte here asks the launcher to end the group
  std::mutex controlLock_;
  std::thread stderrReader_;
  std::string stderr_;
  std::string startError_;
};

// Runs argv to its end, collecting stdout and (bounded) stderr.
TRunResult RunProgram(const std::vector<std::string> &argv, const TRunOptions &options = {});

// The program's path when argv0 is found in PATH (or names a file), else empty.
std::string FindProgram(const std::string &argv0);

} // namespace platform
