#include "tests/faxengine/support/receive_bench.h"

#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/simulator_setup.h"

namespace faxtest {

TReceiveBench::TReceiveBench() {
  dir = qvtest::ScratchDir();
  EXPECT_EQ(faxengine::NewFaxReceiver(rec, "QV RECEIVER", bench.port.get(), 0), 0);
  window_ = platform::CreateMessageTarget(
      [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
        notices.push_back({m, w, rec->Session->StatusCode});
        platform::LRESULT reply = 0;
        if (m == faxengine::qfwFaxAccept) {
          ++accepts;
          reply = accept ? 1 : 0;
        } else if (m == faxengine::qfwFaxName) {
          std::string name = dir + "recv" + std::to_string(files.size() + 1) + ".qff";
          files.push_back(name);
          faxengine::SetFaxFileName(*rec, name);
        }
        if (onNotice)
          onNotice(m, w);
        return reply;
      });
  rec->Session->HandlerWindow = window_;
}

TReceiveBench::~TReceiveBench() {
  // The session's triggers go before the port does.
  if (rec->Session->ProcRegistered)
    faxengine::StopFaxTriggers(*rec);
  bench.port->SetSlotData(nullptr, faxengine::kEngineSlot);
  link_.reset();
  platform::DestroyMessageTarget(window_);
  faxengine::FreeFaxReceiver(rec);
}

void TReceiveBench::UseSimulator(std::vector<std::string> args) {
  sim = SetUpSimulation(std::move(args), dir + "capture", bench.NowMs());
  ASSERT_NE(sim, nullptr);
  link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(bench.device->Fake(), *sim);
}

int TReceiveBench::Start(faxengine::TFaxClass faxClass) {
  rec->Session->FaxClass = faxClass;
  return faxengine::StartFaxSession(*rec, faxengine::PrepareFaxReceiver,
                                    faxengine::FaxReceiverProc);
}

bool TReceiveBench::WaitUntil(const std::function<bool()> &done, uint64_t fakeMs) {
  return platform::WaitAndPump(done, bench.NowMs() + fakeMs) == platform::wrDone;
}

bool TReceiveBench::Finished() const {
  for (const TReceiveNotice &n : notices)
    if (n.msg == faxengine::qfwFaxFinish)
      return true;
  return false;
}

int TReceiveBench::Finish() {
  EXPECT_TRUE(WaitUntil([this] { return Finished(); })) << "no finish";
  for (const TReceiveNotice &n : notices)
    if (n.msg == faxengine::qfwFaxFinish)
      return int16_t(n.wParam & 0xFFFF);
  return 1;
}

std::vector<int32_t> TReceiveBench::Codes(platform::UINT msg) const {
  std::vector<int32_t> codes;
  for (const TReceiveNotice &n : notices)
    if (n.msg == msg)
      codes.push_back(int32_t(n.wParam));
  return codes;
}

std::vector<int32_t> TReceiveBench::StatusCodes() const {
  std::vector<int32_t> codes;
  for (const TReceiveNotice &n : notices)
    if (n.msg == faxengine::qfwFaxStatus)
      codes.push_back(n.status);
  return codes;
}

std::vector<platform::WPARAM> TReceiveBench::StatusFlags() const {
  std::vector<platform::WPARAM> flags;
  for (const TReceiveNotice &n : notices)
    if (n.msg == faxengine::qfwFaxStatus)
      flags.push_back(n.wParam);
  return flags;
}

void CancelReceive(faxengine::TFaxReceiverData &rec) {
  serial::TQfxBaseDispatcher &d = *rec.Session->Dispatcher;
  serial::TQfxBaseDispatcher::TGateHold hold(d);
  faxengine::FaxReceiverProc(faxengine::qfwFaxCancel, 0, d.PortHandle << 16);
}

} // namespace faxtest
