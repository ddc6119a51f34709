// The simulator in process on a serial::FakeDevice with the fake tick clock:
// what the program writes reaches the modem, the answers come back as input.
#include <gtest/gtest.h>

#include "platform/tick_source.h"
#include "serial/testsupport/fake_device.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/options.h"

namespace qvmodemsim {
namespace {

// Runs the simulator inside the test process on a serial::FakeDevice, with a fake tick clock
// installed so delays happen only when the test advances time. SetUp installs the clock and opens
// the device, and TearDown puts the previous clock back. Start parses a command line, sets up the
// Simulation at the clock's current time and joins it to the device through a FakeDeviceLink.
// Write and Read then act as the program's side of the port. Each test must call Start before any
// Write, since the link does not exist until then.
class FakeLinkTest : public testing::Test {
protected:
  void SetUp() override {
    previous_ = platform::SetTickSource(&clock_);
    ASSERT_EQ(device_.DeviceOpen(1, 4096, 4096), 0);
  }
  void TearDown() override { platform::SetTickSource(previous_); }

  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"qvmodemsim", "COM1"});
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    ASSERT_TRUE(sim_.Setup(options, clock_.NowMs(), error)) << error;
    link_ = std::make_unique<FakeDeviceLink>(device_, sim_);
  }
  void Write(const std::string &s) {
    ASSERT_EQ(device_.DeviceWrite(reinterpret_cast<const uint8_t *>(s.data()),
                                  static_cast<uint32_t>(s.size())),
              static_cast<int>(s.size()));
  }
  std::string Read() {
    uint8_t buf[512];
    int n = device_.DeviceRead(buf, sizeof buf);
    return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n > 0 ? n : 0));
  }

  platform::TFakeTickSource clock_;
  platform::TTickSource *previous_ = nullptr;
  serial::FakeDevice device_;
  Simulation sim_;
  std::unique_ptr<FakeDeviceLink> link_;
};

TEST_F(FakeLinkTest, AnswersAWriteAtOnceAndDelayedOnesAsTheClockMoves) {
  Start({"--fault", "slow=300"});
  Write("AT\r");
  EXPECT_EQ(Read(), "AT\r"); // the echo comes at once
  // With slow=300 the OK is due 300 ms after the command: at 299 ms nothing has arrived, and one
  // more millisecond releases it.
  clock_.AdvanceMs(299);
  EXPECT_EQ(Read(), "");
  clock_.AdvanceMs(1);
  EXPECT_EQ(Read(), "\r\nOK\r\n");
}

TEST_F(FakeLinkTest, DialsTheFarEndOnFakeTime) {
  Start({"--answer", "2"});
  Write("ATE0\r");
  EXPECT_EQ(Read(), "ATE0\r\r\nOK\r\n");
  Write("AT+FCLASS=2\rATD5550200\r"); // two lines in one write: the second waits its turn
  std::string got = Read();
  // Advances fake time in 50 ms steps, at most 100 of them (5 s in all), collecting output until
  // the +FDIS report has arrived.
  for (int i = 0; i < 100 && got.find("+FDIS") == std::string::npos; ++i) {
    clock_.AdvanceMs(50);
    got += Read();
  }
  EXPECT_EQ(got, "\r\nOK\r\n\r\n+FCON\r\n\r\n+FCSI:\"QV "
                 "MODEMSIM\"\r\n\r\n+FDIS:1,5,1,2,0,0,0,0\r\n\r\nOK\r\n");
}

} // namespace
} // namespace qvmodemsim
