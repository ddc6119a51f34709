// Setting up a run from the options, pumping it, and its end, exit code and
// summary.
#include "tools/qvmodemsim/simulation.h"

#include <cstdio>
#include <sstream>

#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/scenario.h"

namespace qvmodemsim {

// There are three layouts: two modems on one line (--line), one modem with a scripted far end
// (--answer or --call), or a modem alone with no line.
bool Simulation::Setup(const Options &options, uint64_t nowMs, std::string &error) {
  options_ = options;
  startMs_ = nowMs;
  DceConfig config;
  config.classes = options.classes;
  config.ringIntervalS = options.ringIntervalS;
  config.faults = options.faults;
  if (!options.scenarioFile.empty() &&
      LoadScenario(options.scenarioFile, config.scenario, error) < 0)
    return false;
  if (!options.captureDir.empty()) {
    if (!captureA_.Open(options.captureDir, error))
      return false;
    captureA_.SetStart(nowMs);
    config.capture = &captureA_;
  }
  if (!options.link2.empty()) {
    // The second modem has the same settings but no scenario. It gets its own capture under the
    // capture directory.
    DceConfig second = config;
    second.name = "B";
    second.scenario.clear();
    second.capture = nullptr;
    if (!options.captureDir.empty()) {
      if (!captureB_.Open(captureA_.Dir() + "line2", error))
        return false;
      captureB_.SetStart(nowMs);
      second.capture = &captureB_;
    }
    a_ = std::make_unique<Dce>(config, &line_, nowMs);
    b_ = std::make_unique<Dce>(second, &line_, nowMs);
    line_.Join(a_.get(), b_.get());
    return true;
  }
  // A modem alone gets no line to send to.
  a_ = std::make_unique<Dce>(config, options.mode == FarMode::fmNone ? nullptr : &line_, nowMs);
  if (options.mode != FarMode::fmNone) {
    FarEndConfig fc;
    fc.calls = options.mode == FarMode::fmCall;
    fc.id = options.id;
    fc.eomAfter = options.eomAfter;
    // The far end holds a pointer to the modem's faults, so it sees them as they stand in the
    // modem while the run goes on.
    fc.faults = &a_->FaultsInForce();
    // Width code 0 limits the far end to 215 mm pages.
    if (options.faults.narrow)
      fc.caps.wd = 0;
    if (fc.calls) {
      // The far end needs pages only when it calls.
      if (options.sendFile.empty())
        fc.pages = BuiltInPages();
      else if (LoadQffPages(options.sendFile, fc.pages, error) < 0)
        return false;
    }
    far_ = std::make_unique<FarEnd>(fc, &line_);
    line_.Join(a_.get(), far_.get());
  }
  return true;
}

void Simulation::Pump(uint64_t nowMs) {
  // Events delivered in one round can make a party send more that is already due. The loop repeats
  // until a round delivers nothing and nothing is due by nowMs, with at most 100 rounds per call.
  for (int i = 0; i < 100; ++i) {
    bool any = line_.Deliver(nowMs);
    if (far_)
      far_->Run(nowMs);
    a_->Run(nowMs);
    if (b_)
      b_->Run(nowMs);
    if (!any && line_.NextDue() > nowMs)
      break;
  }
}

bool Simulation::Done() const {
  bool scenario = a_->ScenarioDone();
  // With a far end, a run is done only when the far end has finished, the scenario is done, and
  // the DTE used the class given to --answer or --call.
  if (far_) // the far end's path, run in the class it was set up for
    return far_->Done() && scenario &&
           options_.farClass == FaxClassName(static_cast<FaxClass>(a_->Stats().faxClass));
  if (b_) {
    const Dce &caller = a_->Stats().completed ? *a_ : *b_;
    const Dce &callee = &caller == a_.get() ? *b_ : *a_;
    // Both modems must have completed their calls.
    return caller.Stats().completed && callee.Stats().completed && scenario;
  }
  // A modem alone is done only when it has a scenario and the scenario is done.
  return a_->HasScenario() && scenario;
}

bool Simulation::TimeLimitReached(uint64_t nowMs) const {
  return nowMs - startMs_ >= static_cast<uint64_t>(options_.timeLimitS) * 1000;
}

int Simulation::ExitCode(uint64_t nowMs) const {
  (void)nowMs;
  if (Done())
    return 0;
  // A plain modem with nothing to play has no path to finish.
  bool idle = !far_ && !b_ && !a_->HasScenario();
  return idle ? 0 : 1;
}

std::string Simulation::Summary(uint64_t nowMs) const {
  std::ostringstream s;
  bool idle = !far_ && !b_ && !a_->HasScenario();
  // OK when done, IDLE for a modem alone with nothing to play, otherwise FAILED.
  s << "qvmodemsim: result=" << (Done() ? "OK" : idle ? "IDLE" : "FAILED");
  const CallStats &sa = a_->Stats();
  if (far_) {
    s << " mode=" << (options_.mode == FarMode::fmCall ? "call" : "answer")
      << " class=" << FaxClassName(a_->Class()) << " pages=" << far_->Pages()
      << " bps=" << far_->Bps() << " remote_id=\"" << far_->RemoteId() << "\"";
    if (!far_->Failure().empty())
      s << " failure=\"" << far_->Failure() << "\"";
  } else if (b_) {
    const CallStats &sb = b_->Stats();
    s << " mode=line class_a=" << FaxClassName(a_->Class())
      << " class_b=" << FaxClassName(b_->Class())
      << " pages=" << (sa.pagesReceived + sb.pagesReceived) << " bps=" << std::max(sa.bps, sb.bps)
      << " id_a=\"" << sb.remoteId << "\" id_b=\"" << sa.remoteId << "\"";
  } else {
    s << " mode=alone class=" << FaxClassName(a_->Class()) << " pages=" << sa.pagesReceived;
  }
  if (a_->HasScenario())
    s << " scenario=" << (a_->ScenarioDone() ? "done" : "open");
  char t[32];
  std::snprintf(t, sizeof t, " elapsed=%.1fs", static_cast<double>(nowMs - startMs_) / 1000.0);
  s << t;
  // timed_out is reported only for an unfinished, non-idle run that has reached the time limit.
  if (!Done() && TimeLimitReached(nowMs) && !idle)
    s << " timed_out=1";
  return s.str();
}

} // namespace qvmodemsim
