// Outside programs as started for us: what the child gets (its own process
// group, default signals, its folder, input and environment, its limits), a
// program that cannot run reported at the start, and the end of the whole
// group with the program, at the time-out, on request and with the caller.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/run_program.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace platform {
namespace {

// The value of a "Name:\tvalue" line of /proc/<pid>/status text.
std::string StatusField(const std::string &status, const std::string &name) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return {};
}

// A caller that ignores SIGPIPE and blocks SIGTERM (as a daemon may) must not
// hand either on: Ghostscript would then not die of a closed pipe or of a stop.
TEST(RunProgram, ChildRunsInItsOwnGroupWithDefaultSignals) {
  struct sigaction ignore {
  }, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &oldMask);

  TRunResult r = RunProgram({"sh", "-c", "exec cat /proc/self/stat /proc/self/status"});

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_TRUE(r.Started) << r.StartError;
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // "pid (comm) state ppid pgrp ..."
  std::istringstream stat(r.Stdout.substr(r.Stdout.find(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0;
  stat >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, std::stol(r.Stdout)) << "not the leader of its own group";
  unsigned long ignored = std::stoul(StatusField(r.Stdout, "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored";
  EXPECT_EQ(std::stoul(StatusField(r.Stdout, "SigBlk"), nullptr, 16), 0u);
}

TEST(RunProgram, ChildGetsItsFolderInputEnvironmentAndCpuLimit) {
  std::string folder = std::filesystem::canonical(qvtest::ScratchDir()).string();
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  TRunOptions options;
  options.WorkingFolder = folder;
  options.StdinFd = input[0];
  options.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "ONLY=this"};
  options.CpuLimitSeconds = 7;
  options.MemoryLimitBytes = 300 << 20;
  TChildProcess child;
  ASSERT_TRUE(child.Start(
      {"sh", "-c", "pwd; read line; echo \"$line\"; env | sort; ulimit -t; ulimit -v"}, options));
  close(input[0]);
  ASSERT_EQ(write(input[1], "typed\n", 6), 6);
  close(input[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(child.StdoutFd(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, std::size_t(got));
  TRunResult r = child.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  std::istringstream lines(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("PWD=", 0) != 0 && line.rfind("SHLVL=", 0) != 0 && line.rfind("_=", 0) != 0)
      got.push_back(line); // sh's own variables aside
  EXPECT_EQ(got, (std::vector<std::string>{folder, "typed", "ONLY=this", "PATH=/usr/bin:/bin", "7",
                                           std::to_string(300 << 10)}))
      << out;
}

TEST(RunProgram, ProgramThatCannotRunFailsAtTheStart) {
  std::string garbage = qvtest::ScratchDir() + "garbage";
  qvtest::WriteFile(garbage, std::string("\x7f"
                                         "ELF\x01\x02 not a program",
                                         20));
  chmod(garbage.c_str(), 0755);
  std::string file = qvtest::ScratchDir() + "file";
  qvtest::WriteFile(file, "");
  struct Case {
    std::string program;
    std::string error; // what StartError holds
    std::string folder = "";
  } cases[] = {
      {"qv-no-such-program", "qv-no-such-program: program not found"},
      {garbage, garbage + ": Exec format error"},
      {"sh", "sh: cannot work in " + file + "/sub: Not a directory", file + "/sub"},
  };
  for (const Case &c : cases) {
    TRunOptions options;
    options.WorkingFolder = c.folder;
    TChildProcess child;
    EXPECT_FALSE(child.Start({c.program}, options)) << c.program;
    TRunResult r = child.Wait();
    EXPECT_FALSE(r.Started) << c.program;
    EXPECT_EQ(r.StartError, c.error);
  }
}

using Clock = std::chrono::steady_clock;

// True once pid has ended (gone, or a zombie nobody reaped yet), waiting up
// to ms for it.
bool Ends(pid_t pid, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Read by hand: a process going away meanwhile fails the read.
    char buffer[1024];
    ssize_t got = -1;
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      got = read(fd, buffer, sizeof(buffer));
      close(fd);
    }
    std::string text = got > 0 ? std::string(buffer, std::size_t(got)) : std::string();
    std::size_t end = text.rfind(") ");
    if (end == std::string::npos || text.substr(end + 2, 1) == "Z")
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The first line the child writes, read from fd.
std::string FirstLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

// A background process keeps the program's error output open after the
// program has ended: it ends with the program, and Wait does not wait for it.
TEST(RunProgram, WhatTheProgramLeftRunningEndsWithIt) {
  auto start = Clock::now();
  TRunResult r = RunProgram({"sh", "-c", "sleep 30 >/dev/null & echo $!; exit 3"});
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_FALSE(r.TimedOut || r.Killed);
  ASSERT_FALSE(r.Stdout.empty());
  EXPECT_TRUE(Ends(std::stoi(r.Stdout), 5000)) << "the background sleep still runs";
}

// The whole group ends at the time-out and when the caller asks, from another
// thread, and the result says which.
TEST(RunProgram, GroupEndsAtTheTimeOutAndOnRequest) {
  struct Case {
    const char *name;
    int timeoutMs;
    bool kill;
  } cases[] = {{"time-out", 300, false}, {"request", 0, true}};
  for (const Case &c : cases) {
    TRunOptions options;
    options.TimeoutMs = c.timeoutMs;
    TChildProcess child;
    ASSERT_TRUE(child.Start({"sh", "-c", "sleep 30 & echo $!; wait"}, options));
    pid_t background = std::stoi(FirstLine(child.StdoutFd()));
    auto start = Clock::now();
    if (c.kill)
      std::thread([&child] { child.Kill(); }).join();
    TRunResult r = child.Wait();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(r.Signal, SIGKILL) << c.name;
    EXPECT_EQ(r.TimedOut, !c.kill) << c.name;
    EXPECT_EQ(r.Killed, c.kill) << c.name;
    EXPECT_TRUE(Ends(background, 5000)) << c.name;
  }
}

// A caller that ends, by SIGKILL as by SIGTERM, takes the program and what it
// started along within seconds.
TEST(RunProgram, ProgramEndsWithItsCallerHoweverTheCallerEnds) {
  for (int signal : {SIGKILL, SIGTERM}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t caller = fork();
    if (caller == 0) {
      close(ends[0]);
      TChildProcess child;
      if (!child.Start({"sh", "-c", "sleep 30 & echo $$ $!; wait"}, {}))
        _exit(1);
      std::string pids = FirstLine(child.StdoutFd()) + "\n";
      [[maybe_unused]] ssize_t w = write(ends[1], pids.data(), pids.size());
      for (;;)
        pause();
    }
    close(ends[1]);
    std::istringstream pids(FirstLine(ends[0]));
    close(ends[0]);
    pid_t program = 0, background = 0;
    pids >> program >> background;
    ASSERT_GT(program, 0) << strsignal(signal);
    ASSERT_GT(background, 0) << strsignal(signal);
    kill(caller, signal);
    int status = 0;
    waitpid(caller, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_TRUE(Ends(program, 5000)) << "after " << strsignal(signal);
    EXPECT_TRUE(Ends(background, 5000)) << "after " << strsignal(signal);
  }
}

} // namespace
} // namespace platform
