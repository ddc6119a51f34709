// Runs a simulation in process on a serial::FakeDevice: what the program
// writes reaches the modem through the device's write observer, the modem's
// answers come back by InjectInput, and time is the tick source's (a
// platform::TFakeTickSource in tests: every advance runs the modem).
#pragma once

#include <mutex>
#include <string>

#include "serial/testsupport/fake_device.h"
#include "tools/qvmodemsim/simulation.h"

namespace qvmodemsim {

class FakeDeviceLink {
public:
  FakeDeviceLink(serial::FakeDevice &device, Simulation &sim);
  ~FakeDeviceLink();
  FakeDeviceLink(const FakeDeviceLink &) = delete;
  FakeDeviceLink &operator=(const FakeDeviceLink &) = delete;

  // Feeds waiting DTE bytes, runs the simulation and injects its output.
  void Pump();

private:
  serial::FakeDevice &device_;
  Simulation &sim_;
  std::recursive_mutex lock_;
  std::string pending_; // written by the program, not yet taken by the modem
  int listener_ = -1;
};

} // namespace qvmodemsim
