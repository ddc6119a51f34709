// efax sending and receiving pages through the SpanDSP bridge, back to back
// and with a call dropped mid-page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::Child;

using qvtest::ReadFile;

class EfaxTest : public testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::ScratchDir();
    bridge = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/spandsp_bridge/spandsp_bridge";
    link = dir + "modemA";
    link2 = dir + "modemB";
    page = dir + "page.tif";
    std::ofstream(dir + "page.txt") << "QuorvaFAX test page\n";
    Child efix({"efix", "-i", "text", "-o", "tiffg3", "-n", page, dir + "page.txt"},
               dir + "efix.out");
    ASSERT_EQ(efix.Wait(10000), 0) << ReadFile(dir + "efix.out");
  }
  // Starts the bridge and waits (bounded) for its link to appear.
  std::unique_ptr<Child> StartBridge(std::vector<std::string> args) {
    args.insert(args.begin(), {bridge, link});
    auto child = std::make_unique<Child>(args, dir + "bridge.out");
    for (int i = 0; i < 100 && access(link.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    EXPECT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "bridge.out");
    return child;
  }
  std::string dir, bridge, link, link2, page;
};

constexpr int kSessionMs = 60000;

TEST_F(EfaxTest, EfaxSendsAPageToTheFarEnd) {
  std::string rx = dir + "far-rx.tif";
  auto b = StartBridge({"--receive", rx, "--time-limit", "55"});
  Child efax({"efax", "-d", link, "-o1", "-l", "+1 555 0100", "-t", "5550200", page},
             dir + "efax.out");
  EXPECT_EQ(efax.Wait(kSessionMs), 0) << ReadFile(dir + "efax.out");
  EXPECT_EQ(b->Wait(15000), 0) << ReadFile(dir + "bridge.out");
  std::string summary = ReadFile(dir + "bridge.out");
  EXPECT_NE(summary.find("result=OK pages=1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" bad_rows=0 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("remote_id=\"+1 555 0100\""), std::string::npos) << summary;
  EXPECT_EQ(access(link.c_str(), F_OK), -1); // link removed
}

TEST_F(EfaxTest, EfaxReceivesAPageFromTheFarEnd) {
  auto b = StartBridge({"--send", page, "--time-limit", "55", "--ring-interval", "2"});
  Child efax({"efax", "-d", link, "-o1", "-l", "+1 555 0100", "-r", dir + "rx"}, dir + "efax.out");
  EXPECT_EQ(efax.Wait(kSessionMs), 0) << ReadFile(dir + "efax.out");
  EXPECT_EQ(b->Wait(15000), 0) << ReadFile(dir + "bridge.out");
  std::string log = ReadFile(dir + "efax.out");
  EXPECT_NE(log.find("received -> " + dir + "rx.001"), std::string::npos) << log;
  EXPECT_NE(log.find(", 0 errors"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_NE(ReadFile(dir + "bridge.out").find("result=OK pages=1 "), std::string::npos);
}

TEST_F(EfaxTest, BackToBackCarriesEfaxToEfax) {
  auto b = StartBridge({"--b2b", link2, "--delay", "100", "--time-limit", "55"});
  Child receiver({"efax", "-d", link2, "-o1", "-l", "+1 555 0200", "-r", dir + "b2b"},
                 dir + "efax-rx.out");
  poll(nullptr, 0, 300);
  Child sender({"efax", "-d", link, "-o1", "-l", "+1 555 0100", "-t", "5550200", page},
               dir + "efax-tx.out");
  EXPECT_EQ(sender.Wait(kSessionMs), 0) << ReadFile(dir + "efax-tx.out");
  EXPECT_EQ(receiver.Wait(15000), 0) << ReadFile(dir + "efax-rx.out");
  EXPECT_EQ(b->Wait(15000), 0) << ReadFile(dir + "bridge.out");
  std::string log = ReadFile(dir + "efax-rx.out");
  EXPECT_NE(log.find("received -> " + dir + "b2b.001"), std::string::npos) << log;
  EXPECT_NE(log.find(", 0 errors"), std::string::npos) << log;
  EXPECT_NE(ReadFile(dir + "bridge.out").find("call connected, ended by hang-up"),
            std::string::npos);
}

// The page bytes efax reports in its log ("sent 20+2287 lines, 9275+0 bytes").
std::vector<long> EfaxPageBytes(const std::string &log) {
  std::vector<long> bytes;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(" lines, ");
    if (line.find(" sent ") != std::string::npos && at != std::string::npos)
      bytes.push_back(std::stol(line.substr(at + 8)));
  }
  return bytes;
}

// Two calls on one run (--calls 2) after a busy dial: the line dies one second
// into the first call's second page, the second call is clean, and the run
// ends by itself after it. The counters take the page streams only, not the
// training checks, and find efax's own byte counts at its 14400 bit/s.
TEST_F(EfaxTest, BackToBackDropsTheFirstCallInPageTwoAndCountsThePages) {
  auto b = StartBridge({"--b2b", link2, "--calls", "2", "--drop-in-page", "2", "--busy", "1",
                        "--time-limit", "150"});
  std::string sends;
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    std::string tag = std::to_string(call);
    Child receiver({"efax", "-d", link2, "-o1", "-l", "+1 555 0200", "-r", dir + "rx" + tag},
                   dir + "efax-rx" + tag + ".out");
    poll(nullptr, 0, 300);
    if (call == 1) {
      Child busy({"efax", "-d", link, "-o1", "-t", "5550200", page}, dir + "efax-busy.out");
      EXPECT_NE(busy.Wait(kSessionMs), 0) << ReadFile(dir + "efax-busy.out");
    }
    std::vector<std::string> args = {"efax",        "-d", link,      "-o1", "-l",
                                     "+1 555 0100", "-t", "5550200", page};
    if (call == 1)
      args.push_back(page);
    Child sender(args, dir + "efax-tx" + tag + ".out");
    int sent = sender.Wait(kSessionMs);
    receiver.Wait(30000);
    sends += ReadFile(dir + "efax-tx" + tag + ".out");
    std::string received = ReadFile(dir + "efax-rx" + tag + ".out");
    EXPECT_EQ(sent == 0, call == 2) << sends;
    EXPECT_NE(received.find("received -> " + dir + "rx" + tag + ".001"), std::string::npos)
        << received;
    EXPECT_EQ(received.find("received -> " + dir + "rx" + tag + ".002"), std::string::npos)
        << received;
  }
  EXPECT_EQ(b->Wait(15000), 0) << ReadFile(dir + "bridge.out");
  std::string summary = ReadFile(dir + "bridge.out");
  EXPECT_NE(summary.find("ended by hang-up calls=2 dials=3 busy=1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" page_bps=14400 line dropped in page 2"), std::string::npos) << summary;
  std::vector<long> pages = EfaxPageBytes(sends);
  ASSERT_EQ(pages.size(), 3u) << sends;
  long efaxBytes = pages[0] + pages[1] + pages[2];
  long bytes = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("page_bytes="),
                        "page_bytes=%ld page_seconds=%lf", &bytes, &seconds),
            2)
      << summary;
  EXPECT_NEAR(bytes, efaxBytes, 3 * 16) << summary << sends;
  // On the line at 14400 bit/s, plus each page's training and the OK. The bridge
  // times pages on the wall clock, and a small loaded machine stalls it for
  // seconds; the bound still catches pacing far off the line's speed.
  double lineSeconds = bytes * 8 / 14400.0;
  EXPECT_GT(seconds, lineSeconds) << summary;
  EXPECT_LT(seconds, lineSeconds * 1.5 + 3 * 2.0) << summary;
}

} // namespace
