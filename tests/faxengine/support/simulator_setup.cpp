// Setting up the simulator on a fake device from its arguments.
#include "tests/faxengine/support/simulator_setup.h"

#include <gtest/gtest.h>

#include "tools/qvmodemsim/options.h"

namespace faxtest {

std::unique_ptr<qvmodemsim::Simulation>
SetUpSimulation(std::vector<std::string> args, const std::string &captureDir, uint64_t nowMs) {
  // The program name, port and capture option go in front of the caller's args, so {"--x"} is
  // parsed as qvmodemsim COM1 --capture captureDir --x.
  args.insert(args.begin(), {"qvmodemsim", "COM1", "--capture", captureDir});
  std::vector<char *> argv;
  // argv points into args' own strings, which stay alive until parsing is done.
  for (auto &a : args)
    argv.push_back(a.data());
  qvmodemsim::Options options;
  std::string error;
  // A parse or setup failure is reported with its error text as a test failure, and null is
  // returned.
  if (!qvmodemsim::ParseOptions(int(argv.size()), argv.data(), options, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto sim = std::make_unique<qvmodemsim::Simulation>();
  if (!sim->Setup(options, nowMs, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return sim;
}

} // namespace faxtest
