// Runs an outside program from an argument vector (never a shell), with its
// own environment, pipes, a bounded copy of its error output and a time-out
// that kills its whole process group.
#pragma once

#include <chrono>
#include <functional>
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
  long CpuLimitSeconds = 0;        // RLIMIT_CPU of the child; 0: none
  int TimeoutMs = 0;               // wall-clock limit for Wait; 0: none
};

struct TRunResult {
  bool Started = false;  // false: the program could not be run (StartError says why)
  int ExitCode = -1;     // when it exited
  int Signal = 0;        // the signal that ended it, else 0
  bool TimedOut = false; // killed by the time-out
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

  // Starts argv[0] (looked up in PATH when it holds no '/') in a new process
  // group. False (with StartError) when the program could not be run.
  bool Start(const std::vector<std::string> &argv, const TRunOptions &options);
  int StdoutFd() const { return stdout_; }
  pid_t Pid() const { return pid_; }
  // Waits for the end (killing the group at the time-out) and gives the result.
  TRunResult Wait();
  // Kills the whole process group at once.
  void Kill();
  // Kills the group when the time-out has passed; true when it did (now or before).
  bool CheckTimeout();

private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int timeoutMs_ = 0;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread stderrReader_;
  std::string stderr_;
  std::string startError_;
};

// Runs argv to its end, collecting stdout and (bounded) stderr.
TRunResult RunProgram(const std::vector<std::string> &argv, const TRunOptions &options = {});

// The program's path when argv0 is found in PATH (or names a file), else empty.
std::string FindProgram(const std::string &argv0);

} // namespace platform
