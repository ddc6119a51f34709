// Whole programs run by the process benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace benchutil {

// Runs a program (searched on PATH) to its end, its output into the file out
// (discarded when empty) and its errors discarded; its exit status, or -1 when
// it could not start or did not exit.
inline int Run(const std::vector<std::string> &argv, const std::string &out = "") {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A case that runs the program once per iteration, in real time.
inline void RegisterRun(const std::string &name, const std::vector<std::string> &argv) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [argv](benchmark::State &state) {
                                 for (auto _ : state)
                                   if (Run(argv) != 0)
                                     state.SkipWithError("the program failed");
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

} // namespace benchutil
