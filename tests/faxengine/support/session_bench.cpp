// The shared bench: the component window that records notices, the simulator,
// waiting on the fake clock, and the recorded notices read back.
#include "tests/faxengine/support/session_bench.h"

#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/simulator_setup.h"

namespace faxtest {

// The watchdog's description reads only the two atomics that the window procedure updates, since
// the ticker's thread calls it.
TSessionBench::TSessionBench() : captureDir(qvtest::ScratchDir() + "capture") {
  bench.DescribeEngine([this] {
    return "state " + std::to_string(lastState_) + " at its last notice (" +
           std::to_string(lastNoticeMs_) + " ms)";
  });
}

void TSessionBench::OpenWindow(faxengine::TFaxEngineData &engine, TReply reply,
                               std::function<uint8_t()> stateOf) {
  // Each notice is recorded first, with its message, wParam, the session's status code, the state,
  // the page bytes and the fake time, all read while the engine waits for the answer.
  window_ = platform::CreateMessageTarget(
      [this, &engine, reply = std::move(reply), stateOf = std::move(stateOf)](
          platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
        notices.push_back({m, w, engine.Session->StatusCode, stateOf(), engine.Session->PageBytes,
                           bench.NowMs()});
        // The last state and fake time are copied into atomics so the watchdog's thread can read
        // them without touching notices.
        lastState_ = notices.back().state;
        lastNoticeMs_ = notices.back().ms;
        // reply decides the answer before onNotice runs, so onNotice sees the notice already
        // recorded; what onNotice does cannot change the answer.
        platform::LRESULT answer = reply(m, w);
        if (onNotice)
          onNotice(m, w);
        return answer;
      });
  // From here on, the engine's notices go to this window.
  engine.Session->HandlerWindow = window_;
}

void TSessionBench::Close(faxengine::TFaxEngineData &engine) {
  {
    // No pass runs meanwhile, and none finds the record afterwards.
    serial::TQfxBaseDispatcher::TGateHold hold(*bench.port);
    // The triggers are stopped only when the session registered its procedure.
    if (engine.Session->ProcRegistered)
      faxengine::StopFaxTriggers(engine);
    // Clearing the engine slot under the gate means no later pass can find the record.
    bench.port->SetSlotData(nullptr, faxengine::kEngineSlot);
  }
  // The simulator link is dropped after the gate is released and before the window goes.
  link_.reset();
  platform::DestroyMessageTarget(window_);
}

void TSessionBench::UseSimulator(std::vector<std::string> args) {
  // The simulation starts from the bench's current fake time.
  sim = SetUpSimulation(std::move(args), captureDir, bench.NowMs());
  // On a null simulation this assertion leaves the function, so no link is made.
  ASSERT_NE(sim, nullptr);
  link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(bench.device->Fake(), *sim);
}

bool TSessionBench::WaitUntil(const std::function<bool()> &done, uint64_t fakeMs) {
  // The limit is in fake time from now: with the default 900000 the wait ends 15 fake minutes on;
  // it is true only when done held before then.
  return platform::WaitAndPump(done, bench.NowMs() + fakeMs) == platform::wrDone;
}

bool TSessionBench::Finished() const {
  for (const TSessionNotice &n : notices)
    if (n.msg == faxengine::qfwFaxFinish)
      return true;
  return false;
}

int TSessionBench::Finish() {
  // A missing finish is a test failure, and 1 is returned after the loop finds none.
  EXPECT_TRUE(WaitUntil([this] { return Finished(); })) << "no finish";
  for (const TSessionNotice &n : notices)
    if (n.msg == faxengine::qfwFaxFinish)
      return int16_t(n.wParam & 0xFFFF);
  return 1;
}

std::vector<int32_t> TSessionBench::Codes(platform::UINT msg) const {
  std::vector<int32_t> codes;
  for (const TSessionNotice &n : notices)
    if (n.msg == msg)
      codes.push_back(int32_t(n.wParam));
  return codes;
}

std::vector<int32_t> TSessionBench::StatusCodes() const {
  std::vector<int32_t> codes;
  for (const TSessionNotice &n : notices)
    if (n.msg == faxengine::qfwFaxStatus)
      codes.push_back(n.status);
  return codes;
}

// A notice that came at fake time 0 reads the same as no notice at all.
uint64_t TSessionBench::FirstMs(platform::UINT msg) const {
  for (const TSessionNotice &n : notices)
    if (n.msg == msg)
      return n.ms;
  return 0;
}

std::vector<platform::WPARAM> TSessionBench::StatusFlags() const {
  std::vector<platform::WPARAM> flags;
  for (const TSessionNotice &n : notices)
    if (n.msg == faxengine::qfwFaxStatus)
      flags.push_back(n.wParam);
  return flags;
}

} // namespace faxtest
