// What the send and receive benches share: the engine bench, a component
// window that records every notice of the session, the modem simulator in
// process as the modem, and the notices read back.
#pragma once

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

struct TSessionNotice {
  platform::UINT msg;
  platform::WPARAM wParam;
  int32_t status; // the session's status code at the notice
};

class TSessionBench {
public:
  // The simulator as the modem (args as after its LINK on the command line).
  void UseSimulator(std::vector<std::string> args);
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000);
  bool Finished() const;
  // Waits for qfwFaxFinish (bounded); its code, or 1 when none came.
  int Finish();

  // What the notices of one kind carried, in order.
  std::vector<int32_t> Codes(platform::UINT msg) const;
  std::vector<int32_t> StatusCodes() const;
  std::vector<platform::WPARAM> StatusFlags() const;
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
  ~TSessionBench() = default;
  // The record's component window: each notice is recorded, answered by
  // reply, then handed to onNotice.
  void OpenWindow(faxengine::TFaxEngineData &engine, TReply reply);
  // Before the record is freed: its triggers go before the port does.
  void Close(faxengine::TFaxEngineData &engine);

private:
  platform::HWND window_ = 0;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
};

} // namespace faxtest
