// The SpanDSP bridge: its soft modem answering AT through the device and the
// dispatcher, stopping it, its command line, its result summary and its watch
// of the DTE's lock on the port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/device_linux.h"
#include "serial/dispatcher.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/spandsp_bridge/bridge.h"
#include "tools/spandsp_bridge/port_lock.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 5;

// The bridge's modem on COM5, running in this process.
class T31Test : public testing::Test {
protected:
  void SetUp() override {
    spandspbridge::Options options;
    options.link = PortFolder() + "COM" + std::to_string(kCom);
    options.timeLimitS = 20;
    bridge = std::make_unique<spandspbridge::Bridge>(options);
    std::string error;
    ASSERT_TRUE(bridge->Start(error)) << error;
    runner = std::thread([this] { result = bridge->Run(); });
  }
  void TearDown() override {
    if (bridge)
      bridge->Stop();
    if (runner.joinable())
      runner.join();
  }

  std::unique_ptr<spandspbridge::Bridge> bridge;
  std::thread runner;
  spandspbridge::Result result;
};

TEST_F(T31Test, AtIsAnsweredOkWithinOneSecondThroughTheDevice) {
  LinuxDevice device;
  ASSERT_EQ(device.DeviceOpen(kCom, 4096, 4096), 0);
  DCB dcb;
  ASSERT_EQ(device.DeviceGetState(dcb), 0);
  dcb.BaudRate = 19200;
  ASSERT_EQ(device.DeviceSetState(dcb), 0);
  ASSERT_EQ(device.DeviceSetMask(EV_RXCHAR), 0);
  Event stop(EventReset::Manual);

  const uint8_t at[] = {'A', 'T', '\r'};
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(device.DeviceWrite(at, sizeof at), 3);
  std::string got;
  while (got.find("OK\r\n") == std::string::npos && std::chrono::steady_clock::now() - start < 1s) {
    uint32_t events = 0;
    ASSERT_EQ(device.DeviceWaitEvent(events, stop, 100), 0);
    uint8_t buf[128];
    int n = device.DeviceRead(buf, sizeof buf);
    ASSERT_GE(n, 0);
    got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("\r\nOK\r\n"), std::string::npos) << got;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

using qvtest::ReadFile;

// The whole receive path: device thread, input ring, avail trigger, delivery to
// a message target of this (pumping) thread, and the dispatch log on the way.
TEST_F(T31Test, AtThroughTheDispatcherIsAnsweredOkWithinOneSecond) {
  TQfxWin32Dispatcher d(nullptr);
  ASSERT_EQ(d.Open("COM5", 19200, 0, 8, 1, 4096, 4096, true, true), 0);
  std::string got;
  int wrongPort = 0;
  platform::HWND own =
      platform::CreateMessageTarget([&](platform::HWND, uint32_t m, uint32_t, int32_t l) {
        if (m != qfwTriggerAvail)
          return 0;
        if (l >> 16 != d.PortHandle)
          ++wrongPort;
        uint8_t c;
        while (d.ReadChar(c) == 0)
          got += static_cast<char>(c);
        return 0;
      });
  d.AddWindowHandler(own);
  d.RefreshDeliveryFlag(1); // a lone window is the port's own: it asks for messages
  ASSERT_EQ(d.SetAvailThreshold(1), 0);

  struct Case {
    bool inHex;
    const char *writeRow;
  } cases[] = {
      {true, "Dispatch  WriteCom      00000003  AT[0D]\r\n"},
      {false, "Dispatch  WriteCom      00000003  AT[13]\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inHex ? "hex" : "decimal");
    got.clear();
    ASSERT_EQ(d.Log.InitLogging(65536), 0); // after Open, which resets the log
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(d.WriteBlock("AT\r", 3), 0);
    platform::WaitAndPump([&] { return got.find("OK\r\n") != std::string::npos; },
                          platform::Ticks().NowMs() + 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_NE(got.find("\r\nOK\r\n"), std::string::npos) << got;
    EXPECT_EQ(wrongPort, 0);

    std::string path = platform::GetAppDir() + "t31.log";
    ASSERT_EQ(d.Log.DumpLogging(path, c.inHex), 0);
    std::string dump = ReadFile(path);
    EXPECT_NE(dump.find(c.writeRow), std::string::npos) << dump;
    EXPECT_NE(dump.find("Dispatch  ReadCom"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Trigger   Avail"), std::string::npos) << dump;
  }
  d.Close();
  platform::DestroyMessageTarget(own);
}

TEST_F(T31Test, StopEndsTheRunAndRemovesTheLink) {
  std::string link = PortFolder() + "COM" + std::to_string(kCom);
  ASSERT_EQ(ResolvePortPath(kCom), link);
  bridge->Stop();
  runner.join();
  EXPECT_TRUE(result.stopped);
  EXPECT_NE(result.ExitCode(), 0);
  bridge.reset();
  EXPECT_EQ(ResolvePortPath(kCom), "/dev/ttyS4");
}

TEST(BridgeOptions, BadCommandLinesAreRefused) {
  struct Case {
    std::vector<const char *> args;
    bool ok;
  } cases[] = {
      {{"b", "/tmp/x"}, true},
      {{"b", "/tmp/x", "--b2b", "/tmp/y", "--speed", "2", "--delay", "0", "--modems", "V29,v17"},
       true},
      {{"b"}, false},
      {{"b", "/tmp/x", "/tmp/y"}, false},
      {{"b", "/tmp/x", "--speed", "0"}, false},
      {{"b", "/tmp/x", "--delay", "abc"}, false},
      {{"b", "/tmp/x", "--modems", "V34"}, false},
      {{"b", "/tmp/x", "--send", "f.tif", "--drop-in-page", "3"}, true},
      {{"b", "/tmp/x", "--drop-in-page", "0"}, false},
      {{"b", "/tmp/x", "--b2b", "/tmp/y", "--calls", "0", "--busy", "1", "--drop-in-page", "2"},
       true},
      {{"b", "/tmp/x", "--calls", "-1"}, false},
      {{"b", "/tmp/x", "--calls", "two"}, false},
      {{"b", "/tmp/x", "--time-limit"}, false},
      {{"b", "/tmp/x", "--colour", "red"}, false},
      {{"b", "/tmp/x", "--b2b", "/tmp/y", "--tcf-lead", "400", "--tcf-scatter", "2"}, true},
      {{"b", "/tmp/x", "--tcf-lead", "-1"}, false},
      {{"b", "/tmp/x", "--tcf-scatter", "x"}, false},
      {{"b", "-x"}, false},
      // Counts are whole numbers, the speed a plain decimal.
      {{"b", "/tmp/x", "--busy", "1.5"}, false},
      {{"b", "/tmp/x", "--delay", "1e2"}, false},
      {{"b", "/tmp/x", "--speed", "0x10"}, false},
      {{"b", "/tmp/x", "--speed", "0.5", "--no-fine"}, true},
  };
  for (auto &c : cases) {
    spandspbridge::Options options;
    std::string error;
    EXPECT_EQ(spandspbridge::ParseOptions(static_cast<int>(c.args.size()),
                                          const_cast<char **>(c.args.data()), options, error),
              c.ok)
        << c.args.size() << " " << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
}

// -h and --help ask for the usage wherever they stand, before anything is
// checked: the program prints it and exits 0 without running a line.
TEST(BridgeOptions, HelpPrintsTheUsage) {
  std::vector<std::vector<const char *>> lines = {
      {"b", "-h"}, {"b", "--help"}, {"b", "/tmp/x", "--speed", "0", "--help"}};
  for (auto &args : lines) {
    spandspbridge::Options options;
    std::string error;
    EXPECT_TRUE(spandspbridge::ParseOptions(static_cast<int>(args.size()),
                                            const_cast<char **>(args.data()), options, error))
        << error;
    EXPECT_TRUE(options.help) << args.back();
  }
  std::string bridge =
      std::string(std::getenv("QV_BINARY_DIR")) + "/tools/spandsp_bridge/spandsp_bridge";
  std::string out = qvtest::ScratchDir() + "help.out";
  for (const char *help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(qvtest::Child({bridge, help}, out).Wait(10000), 0);
    EXPECT_EQ(ReadFile(out), spandspbridge::Usage());
  }
}

// How a back-to-back run ends: by its calls, by a stop (the ordinary end with
// --calls 0, a failure otherwise) or by the time limit.
TEST(BridgeResult, BackToBackEndsAndSummary) {
  struct Case {
    int callsWanted, calls;
    bool connected, stopped, timedOut;
    int exitCode;
    const char *summary;
  } cases[] = {
      {1, 1, true, false, false, 0, "b2b: call connected, ended by hang-up calls=1 "},
      {0, 2, true, true, false, 0, "b2b: call connected, stopped calls=2 "},
      {2, 1, true, true, false, 1, "b2b: call connected, stopped calls=1 "},
      {0, 0, false, true, false, 1, "b2b: no call, stopped calls=0 "},
      {0, 1, true, false, true, 1, "b2b: call connected, time limit reached calls=1 "},
  };
  for (const Case &c : cases) {
    spandspbridge::Result r;
    r.b2b = true;
    r.callsWanted = c.callsWanted;
    r.calls = c.calls;
    r.connected = c.connected;
    r.stopped = c.stopped;
    r.timedOut = c.timedOut;
    EXPECT_EQ(r.ExitCode(), c.exitCode) << c.summary;
    EXPECT_EQ(r.Summary().rfind(c.summary, 0), 0u) << r.Summary();
  }
  // The counters' rate weighs each page by its time at the rate it was sent at.
  spandspbridge::Result r;
  r.b2b = true;
  r.dials = 3;
  r.busy = 1;
  r.droppedInPage = 2;
  r.pageBytes = 18000 + 9600;
  r.pageSeconds = 18.25;
  r.pageLineSeconds = 18000 * 8 / 14400.0 + 9600 * 8 / 9600.0;
  r.leadTcf = 2;
  r.scatteredTcf = 1;
  EXPECT_NE(r.Summary().find(" dials=3 busy=1 page_bytes=27600 page_seconds=18.250 page_bps=12267 "
                             "line dropped in page 2 lead_tcf=2 scattered_tcf=1"),
            std::string::npos)
      << r.Summary();
}

// The modem hangs up when the DTE's lock on its port goes. /proc/locks can
// leave out a lock held the whole time (it comes a page at a time while other
// locks come and go), so it only finds the holder: from then on the holder's
// own open file says whether the lock is still there, and only a lock really
// gone counts.
TEST(BridgeDteLock, OnlyALockReallyGoneCountsAsGone) {
  const std::string path = qvtest::ScratchDir() + "port";
  qvtest::WriteFile(path, "");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string id = spandspbridge::LockId(path);
  ASSERT_FALSE(id.empty());
  const std::string pid = std::to_string(getpid());
  const std::string held = "1: FLOCK  ADVISORY  WRITE " + pid + " " + id + " 0 EOF\n";
  // Lines that name no holder of this lock: a waiter, another file, a record lock.
  const std::string others = "2: -> FLOCK  ADVISORY  WRITE 99 " + id + " 0 EOF\n" +
                             "3: FLOCK  ADVISORY  WRITE 98 00:1a:3 0 EOF\n" +
                             "4: OFDLCK ADVISORY  WRITE -1 " + id + " 0 0\n";
  std::istringstream listed(others + held), heldOnly(held);
  EXPECT_EQ(spandspbridge::ListedFlockHolder(listed, id), pid);
  std::istringstream none(others);
  EXPECT_EQ(spandspbridge::ListedFlockHolder(none, id), "");

  spandspbridge::TFlockWatch watch;
  EXPECT_TRUE(watch.Held(id)) << "the real list";
  std::istringstream missed(others);
  EXPECT_TRUE(watch.Held(id, missed)) << "a list that left the held lock out";
  ASSERT_EQ(flock(fd, LOCK_UN), 0);
  std::istringstream gone(others);
  EXPECT_FALSE(watch.Held(id, gone));
  EXPECT_FALSE(watch.Held(id));
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(watch.Held(id, heldOnly));
  close(fd);
  std::istringstream closed(others);
  EXPECT_FALSE(watch.Held(id, closed)) << "the port closed";
}

} // namespace
} // namespace serial
