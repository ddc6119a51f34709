// The modem simulator in process as the modem of a fake device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvmodemsim/simulation.h"

namespace faxtest {

// A simulation set up from args as they follow the link on its command line,
// capturing into captureDir; null (with a test failure) on bad arguments.
std::unique_ptr<qvmodemsim::Simulation>
SetUpSimulation(std::vector<std::string> args, const std::string &captureDir, uint64_t nowMs);

} // namespace faxtest
