// qvmodemsim: a scripted Class 1/2/2.0 fax modem on a pseudo-terminal.
#include <csignal>
#include <cstdio>

#include "tools/qvmodemsim/options.h"
#include "tools/qvmodemsim/pty_runner.h"
#include "tools/qvmodemsim/simulation.h"

namespace {

// Set only while Run is executing, so a signal that arrives before the ports exist or after Run
// returns does nothing.
qvmodemsim::PtyRunner *running = nullptr;

// Only sets the runner's atomic stop flag; Run checks it after each pass of its loop, prints the
// summary and returns normally.
void OnSignal(int) {
  if (running)
    running->Stop();
}

} // namespace

int main(int argc, char **argv) {
  qvmodemsim::Options options;
  std::string error;
  if (!qvmodemsim::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qvmodemsim: %s\n%s", error.c_str(), qvmodemsim::Usage().c_str());
    // Exit code 2 means bad usage or failed setup; after a run the code comes from the simulation
    // instead.
    return 2;
  }
  qvmodemsim::Simulation sim;
  if (!sim.Setup(options, qvmodemsim::MonotonicMs(), error)) {
    std::fprintf(stderr, "qvmodemsim: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> links{options.link};
  if (!options.link2.empty())
    links.push_back(options.link2);
  qvmodemsim::PtyRunner runner(sim, links);
  if (!runner.Start(error)) {
    std::fprintf(stderr, "qvmodemsim: %s\n", error.c_str());
    return 2;
  }
  running = &runner;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // With SIGPIPE ignored, a write that fails because the other side has gone returns an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  int rc = runner.Run();
  running = nullptr;
  return rc;
}
