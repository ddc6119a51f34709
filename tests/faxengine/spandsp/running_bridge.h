// SpanDSP's T.31 modem as COMn of the test's port folder, run on a thread of the test.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "serial/port_resolver.h"
#include "tools/spandsp_bridge/bridge.h"

namespace faxtest {

// The far end's modems (SpanDSP's T30_SUPPORT_V27TER, V29, V17).
inline constexpr int kV27ter = 0x01, kV29 = 0x02, kV17 = 0x04;

class TRunningBridge {
public:
  ~TRunningBridge() { Stop(); }

  // False with a message when the bridge cannot start.
  bool Start(int com, int modems, int timeLimitS, std::string &error) {
    spandspbridge::Options options;
    options.link = serial::PortFolder() + "COM" + std::to_string(com);
    options.timeLimitS = timeLimitS;
    options.modems = modems;
    bridge_ = std::make_unique<spandspbridge::Bridge>(options);
    if (!bridge_->Start(error))
      return false;
    runner_ = std::thread([this] { bridge_->Run(); });
    return true;
  }
  void Stop() {
    if (bridge_)
      bridge_->Stop();
    if (runner_.joinable())
      runner_.join();
  }

private:
  std::unique_ptr<spandspbridge::Bridge> bridge_;
  std::thread runner_;
};

} // namespace faxtest
