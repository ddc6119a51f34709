// spandsp_bridge: runs one bridge from the command line until it ends or a
// signal stops it, and prints its summary.
#include <csignal>
#include <cstdio>

#include "tools/spandsp_bridge/bridge.h"

namespace {

spandspbridge::Bridge *running = nullptr;

void OnSignal(int) {
  if (running)
    running->Stop();
}

} // namespace

int main(int argc, char **argv) {
  spandspbridge::Options options;
  std::string error;
  if (!spandspbridge::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "spandsp_bridge: %s\n%s", error.c_str(), spandspbridge::Usage().c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", spandspbridge::Usage().c_str());
    return 0;
  }
  spandspbridge::Bridge bridge(options);
  if (!bridge.Start(error)) {
    std::fprintf(stderr, "spandsp_bridge: %s\n", error.c_str());
    return 2;
  }
  running = &bridge;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  spandspbridge::Result result = bridge.Run();
  running = nullptr;
  std::printf("%s\n", result.Summary().c_str());
  std::fflush(stdout);
  return result.ExitCode();
}
