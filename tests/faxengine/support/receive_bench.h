// A receive session on the engine bench: a receiver record on the bench's
// port, a component window that accepts (or refuses) calls, names the files
// and records every notice, and optionally the modem simulator in process as
// the modem with a far end that calls and sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "platform/messages.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/simulation.h"

namespace faxtest {

struct TReceiveNotice {
  platform::UINT msg;
  platform::WPARAM wParam;
  int32_t status; // the session's status code at the notice
};

class TReceiveBench {
public:
  TReceiveBench();
  ~TReceiveBench();

  // The simulator as the modem (args as after its LINK on the command line).
  void UseSimulator(std::vector<std::string> args);
  int Start(faxengine::TFaxClass faxClass);
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000);
  // Waits for qfwFaxFinish (bounded); its code, or 1 when none came.
  int Finish();
  bool Finished() const;

  std::vector<int32_t> Codes(platform::UINT msg) const;
  std::vector<int32_t> StatusCodes() const;
  std::vector<platform::WPARAM> StatusFlags() const;
  std::string Written() {
    bench.clock.SleepMs(0);
    return bench.device->Written();
  }

  TEngineBench bench;
  faxengine::TFaxReceiverData *rec = nullptr;
  std::vector<TReceiveNotice> notices;
  std::vector<std::string> files; // names handed out, in order
  bool accept = true;
  int accepts = 0; // accept questions asked
  std::unique_ptr<qvmodemsim::Simulation> sim;
  std::string dir;
  // Called on every notice (the UI thread), e.g. to cancel.
  std::function<void(platform::UINT, platform::WPARAM)> onNotice;

private:
  platform::HWND window_ = 0;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
};

// Cancels the session from the UI thread, as the component does.
void CancelReceive(faxengine::TFaxReceiverData &rec);

} // namespace faxtest
