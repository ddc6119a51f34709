// The port component against SpanDSP's Class 1 modem through the bridge.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "runtime/tick_timer.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "tests/common/file_io.h"
#include "tools/spandsp_bridge/bridge.h"

namespace serial {
namespace {

constexpr int kCom = 5;

// SpanDSP's Class 1 modem answers through the port component on COM5.
TEST(ComPortT31, TheModemAnswersOkToAtAndTheLogShowsBothSides) {
  // The bridge's link takes the COM5 path, so the port component opens the modem there. Run blocks
  // on its own thread until Stop.
  spandspbridge::Options options;
  options.link = PortFolder() + "COM" + std::to_string(kCom);
  options.timeLimitS = 20;
  spandspbridge::Bridge bridge(options);
  std::string error;
  ASSERT_TRUE(bridge.Start(error)) << error;
  std::thread runner([&] { bridge.Run(); });

  {
    TQfxComPort port;
    port.SetComNumber(kCom);
    port.SetLogging(tlOn);
    port.SetLogHex(true);
    port.SetOpen(true);
    port.SendText("AT\r");
    EXPECT_TRUE(port.WaitForText("OK", 182, true, false));
    port.SetOpen(false);
  }
  bridge.Stop();
  runner.join();

  // Logging and hex were turned on before opening, so QFX.LOG holds both directions. WriteCom and
  // ReadCom lines are gathered separately.
  std::string log = qvtest::ReadFile(platform::GetAppDir() + "QFX.LOG");
  std::string written, read;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WriteCom") != std::string::npos)
      written += line;
    if (line.find("ReadCom") != std::string::npos)
      read += line;
  }
  // With hex logging, the carriage return of "AT\r" appears as [0D].
  EXPECT_NE(written.find("AT[0D]"), std::string::npos) << log;
  EXPECT_NE(read.find("OK"), std::string::npos) << log;
}

} // namespace
} // namespace serial
