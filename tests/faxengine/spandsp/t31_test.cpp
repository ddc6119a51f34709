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

constexpr int kCom = 6;

using qvtest::ReadFile;

// SpanDSP's T.31 modem on COM6 of this process's port folder.
class T31Test : public testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bridge.Start(kCom, faxtest::kV27ter | faxtest::kV29 | faxtest::kV17, 30, error))
        << error;
  }

  faxtest::TRunningBridge bridge;
};

TEST_F(T31Test, ClassesAndClass1SpeedsOfTheSoftModem) {
  serial::InitDispatchers();
  serial::TQfxWin32Dispatcher port(nullptr);
  ASSERT_EQ(port.Open("COM6", 19200, 0, 8, 1, 8192, 8192, true, true), 0);
  faxengine::TFaxEngineData fax;
  ASSERT_EQ(faxengine::NewFaxSession(fax, "QV TEST", &port, 0), 0);
  ASSERT_EQ(faxengine::NewFaxModem(fax), 0);

  for (bool reset : {false, true}) {
    bool c1 = false, c2 = true, c20 = true;
    EXPECT_TRUE(faxengine::QueryModemClasses(fax, reset, c1, c2, c20)) << reset;
    EXPECT_TRUE(c1);
    EXPECT_FALSE(c2);
    EXPECT_FALSE(c20);
  }
  for (bool transmit : {true, false}) {
    EXPECT_TRUE(faxengine::QueryClass1Speeds(fax, transmit)) << transmit;
    EXPECT_EQ(fax.Modem->SpeedIndex, 6);
    EXPECT_TRUE(fax.Modem->LocalV17[3]);
    EXPECT_TRUE(fax.Modem->LocalV17[4]);
  }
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
    args.insert(args.begin(), qvfax);
    qvtest::Child probe(args, out);
    EXPECT_EQ(probe.Wait(10000), c.exit) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find(c.text), std::string::npos) << ReadFile(out);
  }
}

// send and receive read their words through one parser: what each takes
// beyond the shared options, and which fault it names first.
TEST(QvfaxSendReceive, BadUsageAndMissingPorts) {
  std::string qvfax = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvfax";
  std::string out = qvtest::ScratchDir() + "usage.out";
  std::string dir = qvtest::ScratchDir();
  struct {
    std::vector<std::string> args;
    int exit;
    const char *text;
  } cases[] = {
      {{"send"}, 2, "qvfax send: --port is required\nusage: qvfax probe"},
      {{"send", "--port", "3"}, 2, "--to is required"},
      {{"send", "--port", "3", "--to", "5"}, 2, "a fax file or --cover is required"},
      {{"send", "--port", "0", "--bogus"}, 2, "--port takes a number from 1 to 255"},
      {{"send", "--port", "3", "--to", "5", "--bogus"}, 2, "unknown argument \"--bogus\""},
      {{"send", "--port", "3", "--to", "5", "a.qff", "--dial-wait"},
       2,
       "--dial-wait needs a value"},
      {{"send", "--bps", "1200"}, 2, "--bps takes 2400, 4800"},
      {{"send", "--class", "3"}, 2, "--class takes 1, 2, 2.0 or detect"},
      {{"send", "--id", "\"x\""}, 2, "--id takes at most 20"},
      {{"send", "--attempts", "1001"}, 2, "--attempts takes a number from 0 (no limit) to 1000"},
      {{"send", "--retry-wait", "65536"}, 2, "--retry-wait takes seconds"},
      {{"send", "--time-limit", "0"}, 2, "--time-limit takes seconds"},
      {{"send", "--port", "250", "--to", "5", "--cover", dir + "none.txt"},
       1,
       "qvfax send: COM250: "},
      {{"receive", "--port", "3"}, 2, "qvfax receive: --dir is required"},
      {{"receive", "--dir", dir}, 2, "--port is required"},
      {{"receive", "--port", "3", "--dir", dir, "stray.qff"}, 2, "unknown argument \"stray.qff\""},
      {{"receive", "--port", "3", "--to", "5"}, 2, "unknown argument \"--to\""},
      {{"receive", "--pulse"}, 2, "unknown argument \"--pulse\""},
      {{"receive", "--port", "3", "--rings"}, 2, "--rings needs a value"},
      {{"receive", "--rings", "0"}, 2, "--rings takes a number from 1 to 99"},
      {{"receive", "--name-mode", "3"}, 2, "--name-mode takes 1 or 2"},
      {{"receive", "--time-limit", "86401"}, 2, "--time-limit takes seconds"},
      {{"receive", "--bps", "14401"}, 2, "--bps takes 2400, 4800"},
      {{"receive", "--port", "250", "--dir", dir, "--exit-on-error", "--one-fax"},
       1,
       "qvfax receive: COM250: "},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), qvfax);
    qvtest::Child run(args, out);
    EXPECT_EQ(run.Wait(10000), c.exit) << args[1] << " " << ReadFile(out);
    EXPECT_NE(ReadFile(out).find(c.text), std::string::npos) << ReadFile(out);
  }
}

} // namespace
