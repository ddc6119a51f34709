// SpanDSP's T.31 modem: its classes and Class 1 speeds, through the engine and
// through the qvfax probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "serial/dispatcher.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/running_bridge.h"

namespace {

// Kept in step with the "COM6" that the engine opens below, so the bridge and the engine share one
// pseudo-terminal; the probe gets the same number through --port.
constexpr int kCom = 6;

using qvtest::ReadFile;

// SpanDSP's T.31 modem on COM6 of this process's port folder.
class T31Test : public testing::Test {
protected:
  // Each test gets its own bridge, started with all three modem families; a failed start ends the
  // test before it touches the port.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bridge.Start(kCom, faxtest::kV27ter | faxtest::kV29 | faxtest::kV17, 30, error))
        << error;
  }

  faxtest::TRunningBridge bridge;
};

// The class query runs without and then with a reset, and both must answer the same way.
TEST_F(T31Test, ClassesAndClass1SpeedsOfTheSoftModem) {
  serial::InitDispatchers();
  serial::TQfxWin32Dispatcher port(nullptr);
  ASSERT_EQ(port.Open("COM6", 19200, 0, 8, 1, 8192, 8192, true, true), 0);
  faxengine::TFaxEngineData fax;
  ASSERT_EQ(faxengine::NewFaxSession(fax, "QV TEST", &port, 0), 0);
  ASSERT_EQ(faxengine::NewFaxModem(fax), 0);

  for (bool reset : {false, true}) {
    // The flags start opposite to the answer wanted, so each one is shown to be written by the
    // query rather than left as it was.
    bool c1 = false, c2 = true, c20 = true;
    EXPECT_TRUE(faxengine::QueryModemClasses(fax, reset, c1, c2, c20)) << reset;
    EXPECT_TRUE(c1);
    EXPECT_FALSE(c2);
    EXPECT_FALSE(c20);
  }
  // Transmit and receive speed queries must both land on the same speed index, with the same two
  // V.17 entries marked.
  for (bool transmit : {true, false}) {
    EXPECT_TRUE(faxengine::QueryClass1Speeds(fax, transmit)) << transmit;
    EXPECT_EQ(fax.Modem->SpeedIndex, 6);
    EXPECT_TRUE(fax.Modem->LocalV17[3]);
    EXPECT_TRUE(fax.Modem->LocalV17[4]);
  }
  // Class detection must settle on Class 1 and leave the port no longer dispatching.
  EXPECT_EQ(faxengine::SetFaxClassDetect(fax, faxengine::fcDetect), faxengine::fcClass1);
  EXPECT_FALSE(port.Dispatching());
  faxengine::FreeFaxModem(fax);
  faxengine::FreeFaxSession(fax);
  port.Close();
}

TEST_F(T31Test, QvfaxProbePrintsTheSame) {
  std::string qvfax = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvfax";
  std::string out = qvtest::ScratchDir() + "probe.out";
  for (std::vector<std::string> args :
       {std::vector<std::string>{qvfax, "probe", "--port", std::to_string(kCom)},
        {qvfax, "probe", "--reset", "--port", std::to_string(kCom)}}) {
    qvtest::Child probe(args, out);
    EXPECT_EQ(probe.Wait(20000), 0) << ReadFile(out);
    EXPECT_EQ(ReadFile(out), "classes=1 class1_bps=14400\n");
  }
}

// Usage faults exit with 2, and a port that cannot be opened exits with 1; each expected text is
// matched as a substring, so the COM250 case checks only the prefix before the system's error
// text.
TEST(QvfaxProbe, BadUsageAndMissingPorts) {
  std::string qvfax = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvfax";
  std::string out = qvtest::ScratchDir() + "probe.out";
  struct {
    std::vector<std::string> args;
    int exit;
    const char *text;
  } cases[] = {
      {{}, 2, "usage: qvfax probe --port N [--reset]\n"},
      {{"fax"}, 2, "usage: qvfax probe"},
      {{"probe"}, 2, "--port is required"},
      {{"probe", "--port"}, 2, "--port needs a value"},
      {{"probe", "--port", "0"}, 2, "--port takes a number from 1 to 255"},
      {{"probe", "--port", "3x"}, 2, "--port takes a number"},
      {{"probe", "--port", "3", "--speed"}, 2, "unknown argument \"--speed\""},
      {{"probe", "--port", "250"}, 1, "qvfax probe: COM250: "},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    // The cases list only the arguments, so the tool's path goes in front of each one.
    args.insert(args.begin(), qvfax);
    qvtest::Child probe(args, out);
    EXPECT_EQ(probe.Wait(10000), c.exit) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find(c.text), std::string::npos) << ReadFile(out);
  }
}

} // namespace
