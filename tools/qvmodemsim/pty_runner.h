// Runs a simulation in real time on raw pseudo-terminals: each modem's slave
// side is linked at its LINK path for the DTE to open.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/qvmodemsim/simulation.h"

namespace qvmodemsim {

class PtyRunner {
public:
  PtyRunner(Simulation &sim, std::vector<std::string> links)
      : sim_(sim), links_(std::move(links)) {}
  ~PtyRunner(); // removes the links it made
  PtyRunner(const PtyRunner &) = delete;
  PtyRunner &operator=(const PtyRunner &) = delete;

  // Makes the pty pairs and links; false with a message.
  bool Start(std::string &error);
  // Runs until done (then lets the DTE finish), the time limit or Stop; the exit code.
  int Run();
  void Stop() { stop_ = true; } // from a signal handler too

private:
  struct Port {
    int master = -1;
    uint64_t lastWriteMs = 0; // when output last went to the DTE
    int slaveHold = -1;       // keeps the master from seeing a hang-up between DTE opens
    std::string slavePath;
    std::string link;
    std::string out; // bytes the DTE has not taken yet
  };
  Simulation &sim_;
  std::vector<std::string> links_;
  std::vector<Port> ports_;
  std::atomic<bool> stop_{false};
};

uint64_t MonotonicMs();

} // namespace qvmodemsim
