// One simulator run: the modem (or two joined by a virtual line), the far end,
// the line between them and their captures, driven by a runner's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/qvmodemsim/capture.h"
#include "tools/qvmodemsim/dce.h"
#include "tools/qvmodemsim/far_end.h"
#include "tools/qvmodemsim/line.h"
#include "tools/qvmodemsim/options.h"

namespace qvmodemsim {

class Simulation {
public:
  // Loads the scenario and pages and opens the captures; false with a message.
  bool Setup(const Options &options, uint64_t nowMs, std::string &error);

  Dce &A() { return *a_; }
  Dce *B() { return b_.get(); }
  FarEnd *Far() { return far_.get(); }

  // Delivers due line events and runs every party.
  void Pump(uint64_t nowMs);
  // The path (or the scenario) is done.
  bool Done() const;
  bool TimeLimitReached(uint64_t nowMs) const;
  std::string Summary(uint64_t nowMs) const; // one line
  int ExitCode(uint64_t nowMs) const;

private:
  Options options_;
  uint64_t startMs_ = 0;
  Line line_;
  Capture captureA_, captureB_;
  std::unique_ptr<Dce> a_, b_;
  std::unique_ptr<FarEnd> far_;
};

} // namespace qvmodemsim
