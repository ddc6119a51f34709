// A send session on the engine bench: a sender record on the bench's port, a
// component window that hands out faxes and records every notice, and
// optionally the modem simulator in process as the modem and far end.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_sender_states.h"
#include "platform/messages.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/simulation.h"

namespace faxtest {

// A page of a QFF file as stored: raw coded bytes, or length-prefixed lines.
struct TPage {
  uint16_t flags;
  std::string data;
};

// The bytes of a QFF file holding pages.
std::string QffBytes(const std::vector<TPage> &pages);

struct TFaxNotice {
  platform::UINT msg;
  platform::WPARAM wParam;
};

// One fax the component hands out on qfwFaxNext.
struct TFaxEntry {
  std::string phone;
  std::string faxFile;
  std::string coverFile;
};

class TSendBench {
public:
  TSendBench();
  ~TSendBench();

  // The simulator as the modem (args as after its LINK on the command line).
  void UseSimulator(std::vector<std::string> args);
  // Starts the session and pumps until qfwFaxFinish (bounded); the finish code.
  int Run(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes);
  // Starts the session and returns at once (Finish waits for its end).
  int Start(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes);
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000);
  int Finish();

  // What the notices of one kind carried, in order.
  std::vector<int32_t> Codes(platform::UINT msg) const;
  std::vector<platform::WPARAM> StatusFlags() const;
  std::string Written() {
    bench.clock.SleepMs(0);
    return bench.device->Written();
  }
  // The frames the DTE wrote (bytes from 0xFF to DLE ETX), un-doubled.
  std::vector<std::string> FramesWritten();

  TEngineBench bench;
  faxengine::TFaxSenderData *fax = nullptr;
  std::vector<TFaxNotice> notices;
  std::deque<TFaxEntry> queue;
  std::vector<int> nextReplies; // SetNextFax results
  std::unique_ptr<qvmodemsim::Simulation> sim;
  std::string captureDir;
  // Called on every notice (the UI thread), e.g. to cancel.
  std::function<void(platform::UINT, platform::WPARAM)> onNotice;

private:
  platform::HWND window_ = 0;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
};

// Cancels the session from the UI thread, as the component does.
void CancelSession(faxengine::TFaxSenderData &fax);

} // namespace faxtest
