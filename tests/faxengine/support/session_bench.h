// What the send and receive benches share: the engine bench, a component
// window that records every notice of the session, the modem simulator in
// process as the modem, and the notices read back.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_session.h"
#include "platform/messages.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/simulation.h"

namespace faxtest {

// What the window saw of a notice. The engine's fields are read in the window
// procedure, while the engine waits for its answer (or after the finish is
// posted), so the test thread never reads them while the engine writes them.
struct TSessionNotice {
  platform::UINT msg;
  platform::WPARAM wParam;
  int32_t status;    // the session's status code at the notice
  uint8_t state;     // the engine's state
  int32_t pageBytes; // bytes of the current page so far
  uint64_t ms;       // fake time of the notice
};

class TSessionBench {
public:
  // The simulator as the modem (args as after its LINK on the command line).
  void UseSimulator(std::vector<std::string> args);
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000);
  // Reads the engine's record under the port's gate: the engine writes it on
  // the dispatcher thread. (Not in a wait's condition: leaving the gate wakes
  // the waiting thread again at once.)
  template <typename TRead> auto UnderGate(TRead read) {
    serial::TQfxBaseDispatcher::TGateHold hold(*bench.port);
    return read();
  }
  // The engine's state and page bytes at its last notice.
  uint8_t State() const { return notices.empty() ? 0 : notices.back().state; }
  int32_t PageBytes() const { return notices.empty() ? 0 : notices.back().pageBytes; }
  bool Finished() const;
  // Waits for qfwFaxFinish (bounded); its code, or 1 when none came.
  int Finish();

  // What the notices of one kind carried, in order.
  std::vector<int32_t> Codes(platform::UINT msg) const;
  std::vector<int32_t> StatusCodes() const;
  std::vector<platform::WPARAM> StatusFlags() const;
  // Fake time of the first notice msg; 0 when none came.
  uint64_t FirstMs(platform::UINT msg) const;
  std::string Written() {
    bench.clock.SleepMs(0);
    return bench.device->Written();
  }

  TEngineBench bench;
  std::vector<TSessionNotice> notices;
  std::unique_ptr<qvmodemsim::Simulation> sim;
  std::string captureDir; // the simulator's capture
  // Called on every notice (the UI thread), e.g. to cancel.
  std::function<void(platform::UINT, platform::WPARAM)> onNotice;

protected:
  using TReply = std::function<platform::LRESULT(platform::UINT, platform::WPARAM)>;

  TSessionBench();
  ~TSessionBench() { bench.DescribeEngine(nullptr); }
  // The record's component window: each notice is recorded, answered by
  // reply, then handed to onNotice.
  void OpenWindow(faxengine::TFaxEngineData &engine, TReply reply,
                  std::function<uint8_t()> stateOf);
  // Before the record is freed: its triggers go before the port does.
  void Close(faxengine::TFaxEngineData &engine);

private:
  platform::HWND window_ = 0;
  // The engine's state and the fake time at its last notice, for the watchdog.
  std::atomic<int> lastState_ = -1;
  std::atomic<uint64_t> lastNoticeMs_ = 0;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
};

} // namespace faxtest
