// Outside programs as started for us: what the child gets (its own process
// group, default signals, its folder, input and environment, its CPU limit),
// and a program that cannot run reported at the start.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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
  TChildProcess child;
  // The child reads its input before it looks at its limit: the limit is in
  // place once Start has returned.
  ASSERT_TRUE(
      child.Start({"sh", "-c", "pwd; read line; echo \"$line\"; env | sort; ulimit -t"}, options));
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
  EXPECT_EQ(got,
            (std::vector<std::string>{folder, "typed", "ONLY=this", "PATH=/usr/bin:/bin", "7"}))
      << out;
}

TEST(RunProgram, ProgramThatCannotRunFailsAtTheStart) {
  std::string garbage = qvtest::ScratchDir() + "garbage";
  qvtest::WriteFile(garbage, std::string("\x7f"
                                         "ELF\x01\x02 not a program",
                                         20));
  chmod(garbage.c_str(), 0755);
  struct Case {
    std::string program;
    std::string error; // what StartError holds
  } cases[] = {
      {"qv-no-such-program", "qv-no-such-program: program not found"},
      {garbage, garbage + ": Exec format error"},
  };
  for (const Case &c : cases) {
    TChildProcess child;
    EXPECT_FALSE(child.Start({c.program}, {})) << c.program;
    TRunResult r = child.Wait();
    EXPECT_FALSE(r.Started) << c.program;
    EXPECT_EQ(r.StartError, c.error);
  }
}

} // namespace
} // namespace platform
