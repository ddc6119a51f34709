// qvfax send to efax through two SpanDSP modems back to back, in real time,
// with the line going dead in page 2: once its modem says NO CARRIER, qvfax
// stops the page and reports the call failed with the one confirmed page,
// instead of streaming on and waiting out its page time-out.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using namespace faxtest;
using Clock = std::chrono::steady_clock;

// Seconds from the bridge's start at which the bridge gave DTE `modem` the
// text, from its byte log, however the writes split it; -1 when never.
double SecondsWhenModemSaid(const std::string &byteLog, char modem, const std::string &text) {
  std::istringstream lines(ReadFile(byteLog));
  std::string line, said;
  const std::string to = std::string(1, modem) + "<";
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string time, dir, hex;
    words >> time >> dir;
    if (dir != to)
      continue;
    while (words >> hex)
      said += char(std::stoi(hex, nullptr, 16));
    if (said.find(text) != std::string::npos)
      return std::stod(time);
  }
  return -1;
}

// A QFF page of the given rows of bars (about 40 bytes a row).
std::string PageOfRows(const std::string &path, int seed, int rows) {
  std::string dir = qvtest::ScratchDir();
  std::string pbm = path + ".pbm", one = path + ".one";
  WritePbm(pbm, seed, rows);
  EXPECT_EQ(RunTool({Tool("qfftool"), "encode", pbm, one}, dir + "enc.out"), 0)
      << ReadFile(dir + "enc.out");
  return ReadFile(one).substr(faximage::qffFirstPageOffset);
}

TEST(SendDroppedLine, TheResultComesSoonAfterTheModemsNoCarrier) {
  std::string dir = qvtest::ScratchDir();
  // Page 2 streams for about 30 s at 14400 bit/s: efax hangs the dead line up
  // some 20 s into it, while our modem still takes its data.
  std::string doc = dir + "doc.QFF";
  qvtest::WriteFile(
      doc, QffFileBytes(2, PageOfRows(dir + "p1", 0, 100) + PageOfRows(dir + "p2", 1, 1500)));
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM171";
  o.link2 = dir + "efax-modem";
  o.dropInPage = 2;
  o.timeLimitS = 170;
  o.byteLog = dir + "bridge.log";
  TBridgeRun bridge;
  std::string error;
  Clock::time_point bridgeBefore = Clock::now(); // no later than the log's time 0
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  qvtest::Child efax({"efax", "-d", o.link2, "-o1", "-l", "+1 555 0200", "-r", dir + "rx"},
                     dir + "efax.out");
  poll(nullptr, 0, 300); // efax sets its modem up before the call rings
  qvtest::Child qvfax({Tool("qvfax"), "send", "--port", "171", "--to", "5550200", doc, "--class",
                       "1", "--bps", "14400", "--attempts", "1", "--id", "QV SENDER"},
                      dir + "qvfax.out");
  int rc = qvfax.Wait(180000);
  Clock::time_point resultAt = Clock::now();
  efax.Wait(60000);
  spandspbridge::Result far = bridge.Wait();
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(far.droppedInPage, 2) << far.Summary();
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find("\" pages=1 "), std::string::npos) << out;
  EXPECT_EQ(out.find("result=0 "), std::string::npos) << out;
  double noCarrier = SecondsWhenModemSaid(o.byteLog, 'A', "NO CARRIER");
  ASSERT_GE(noCarrier, 0) << Tail(o.byteLog) << out;
  double afterIt = std::chrono::duration<double>(resultAt - bridgeBefore).count() - noCarrier;
  // Told at once, not at the page time-out of 60 s; room left for a busy machine.
  EXPECT_LT(afterIt, 15) << out << Tail(o.byteLog);
  EXPECT_NE(ReadFile(dir + "efax.out").find("received -> " + dir + "rx.001"), std::string::npos)
      << ReadFile(dir + "efax.out");
}

} // namespace
