// SpanDSP's T.31 modem as COMn of the test's port folder, run on a thread of the test.
#pragma once

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/spandsp_bridge/bridge.h"

namespace faxtest {

// The far end's modems (SpanDSP's T30_SUPPORT_V27TER, V29, V17).
inline constexpr int kV27ter = 0x01, kV29 = 0x02, kV17 = 0x04;
// Time between the rings of a calling far end: room for the modem set-up between two.
inline constexpr int kRingIntervalS = 4;

// A one-page fax TIFF made by efix in the scratch folder; empty when efix failed.
inline std::string TestPageTiff() {
  std::string dir = qvtest::ScratchDir();
  std::ofstream(dir + "page.txt") << "QuorvaFAX test page\n";
  qvtest::Child efix(
      {"efix", "-i", "text", "-o", "tiffg3", "-n", dir + "page.tif", dir + "page.txt"},
      dir + "efix.out");
  return efix.Wait(10000) == 0 ? dir + "page.tif" : "";
}

// Final frames with this control field and FIF length that the DTE of modem
// ('A' or 'B') wrote, from the bridge's byte log, however the writes split them.
inline int FramesFromDte(const std::string &byteLog, char modem, uint8_t fcf, size_t fifBytes = 0) {
  std::istringstream lines(qvtest::ReadFile(byteLog));
  std::string line, sent;
  const std::string from = std::string(1, modem) + ">";
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string time, dir, hex;
    words >> time >> dir;
    if (dir == from)
      while (words >> hex)
        sent += char(std::stoi(hex, nullptr, 16));
  }
  const std::string head = {'\xFF', '\x13', char(fcf)};
  int n = 0;
  for (size_t at = sent.find(head); at != std::string::npos; at = sent.find(head, at + 1))
    n += at + head.size() + fifBytes + 2 <= sent.size() &&
         sent.compare(at + head.size() + fifBytes, 2, "\x10\x03") == 0;
  return n;
}

class TRunningBridge {
public:
  ~TRunningBridge() { Stop(); }

  // False with a message when the bridge cannot start.
  // With sendTiff the far end rings and sends that file; else it answers.
  bool Start(int com, int modems, int timeLimitS, std::string &error,
             const std::string &sendTiff = "") {
    spandspbridge::Options options;
    options.txTiff = sendTiff;
    options.ringIntervalS = kRingIntervalS;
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

// Any bridge on a thread, keeping its result.
class TBridgeRun {
public:
  ~TBridgeRun() {
    if (bridge)
      bridge->Stop();
    if (runner.joinable())
      runner.join();
  }
  bool Start(const spandspbridge::Options &o, std::string &error) {
    bridge = std::make_unique<spandspbridge::Bridge>(o);
    if (!bridge->Start(error))
      return false;
    runner = std::thread([this] {
      result = bridge->Run();
      done = true;
    });
    return true;
  }
  spandspbridge::Result Wait() {
    if (runner.joinable())
      runner.join();
    return result;
  }
  std::unique_ptr<spandspbridge::Bridge> bridge;
  std::thread runner;
  spandspbridge::Result result;
  std::atomic<bool> done{false}; // Run has returned
};

} // namespace faxtest
