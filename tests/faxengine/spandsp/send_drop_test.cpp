// qvfax send with the line going dead in page 2, in real time: to efax
// through two SpanDSP modems back to back, where once its modem says NO
// CARRIER (efax hung up) qvfax ends the call, in page data or in the
// post-page exchange, and reports it failed with the one confirmed page,
// instead of waiting out a time-out; and to SpanDSP's fax machine, whose
// line stays silent, where the unanswered post-page messages end in DCN.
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
// text (or with `way` '>', the DTE gave it to the modem) from fromS on, from
// its byte log, however the writes split it; -1 when never.
double SecondsWhenModemSaid(const std::string &byteLog, char modem, const std::string &text,
                            char way = '<', double fromS = 0) {
  std::istringstream lines(ReadFile(byteLog));
  std::string line, said;
  const std::string to = std::string(1, modem) + way;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string time, dir, hex;
    words >> time >> dir;
    if (dir != to || std::stod(time) < fromS)
      continue;
    while (words >> hex)
      said += char(std::stoi(hex, nullptr, 16));
    if (said.find(text) != std::string::npos)
      return std::stod(time);
  }
  return -1;
}

struct TDrop {
  const char *name;
  int com;
  int page2Rows;
  double withinS;     // the result after our modem's NO CARRIER
  const char *result; // how the result line begins
};

void PrintTo(const TDrop &d, std::ostream *os) { *os << d.name; }

class SendDroppedLine : public testing::TestWithParam<TDrop> {};

TEST_P(SendDroppedLine, TheResultComesSoonAfterTheModemsNoCarrier) {
  const TDrop d = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::string doc = dir + "doc.QFF";
  qvtest::WriteFile(doc, QffFileBytes(2, PageOfRows(dir + "p1", 0, 100) +
                                             PageOfRows(dir + "p2", 1, d.page2Rows)));
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM" + std::to_string(d.com);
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
  qvtest::Child qvfax({Tool("qvfax"), "send", "--port", std::to_string(d.com), "--to", "5550200",
                       doc, "--class", "1", "--bps", "14400", "--attempts", "1", "--id",
                       "QV SENDER"},
                      dir + "qvfax.out");
  int rc = qvfax.Wait(180000);
  Clock::time_point resultAt = Clock::now();
  efax.Wait(60000);
  spandspbridge::Result far = bridge.Wait();
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(far.droppedInPage, 2) << far.Summary();
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find("\" pages=1 "), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("result=") + d.result), std::string::npos) << out;
  double noCarrier = SecondsWhenModemSaid(o.byteLog, 'A', "NO CARRIER");
  ASSERT_GE(noCarrier, 0) << Tail(o.byteLog) << out;
  double afterIt = std::chrono::duration<double>(resultAt - bridgeBefore).count() - noCarrier;
  EXPECT_LT(afterIt, d.withinS) << out << Tail(o.byteLog);
  EXPECT_NE(ReadFile(dir + "efax.out").find("received -> " + dir + "rx.001"), std::string::npos)
      << ReadFile(dir + "efax.out");
}

// efax hangs the dead line up some 20 s after its modem lost the carrier.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendDroppedLine,
    testing::Values(
        // Page 2 streams for about 30 s at 14400 bit/s: the hang-up comes while
        // our modem still takes its data. Told at once, not at the page
        // time-out of 60 s; room left for a busy machine.
        TDrop{"InPageData", 171, 1500, 15, "-8069 \"Fax failed in mid-session"},
        // Page 2 ends a few seconds after the drop: the hang-up comes while the
        // post-page message goes out again and again. Told at once, not at the
        // answer's time-out of 10 s.
        TDrop{"AfterThePage", 172, 300, 6,
              "-8069 \"Fax failed in mid-session: the modem lost the line (NO CARRIER)\""}),
    [](const testing::TestParamInfo<TDrop> &i) { return i.param.name; });

// The line goes dead in page 2 of a call to SpanDSP's fax machine and stays
// so (the far end never hangs up): the post-page message goes unanswered five
// times, then DCN goes before the hang-up, within 30 s of the first post-page
// message, and the result names the cause.
TEST(SendSilentLine, FiveUnansweredPostPageMessagesGiveDcn) {
  std::string dir = qvtest::ScratchDir();
  std::string doc = dir + "doc.QFF";
  qvtest::WriteFile(
      doc, QffFileBytes(2, PageOfRows(dir + "p1", 0, 100) + PageOfRows(dir + "p2", 1, 300)));
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM173";
  o.rxTiff = dir + "rx.tif";
  o.dropInPage = 2;
  o.timeLimitS = 170;
  o.byteLog = dir + "bridge.log";
  TBridgeRun bridge;
  std::string error;
  Clock::time_point bridgeBefore = Clock::now(); // no later than the log's time 0
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  qvtest::Child qvfax({Tool("qvfax"), "send", "--port", "173", "--to", "5550200", doc, "--class",
                       "1", "--bps", "14400", "--attempts", "1", "--id", "QV SENDER"},
                      dir + "qvfax.out");
  int rc = qvfax.Wait(180000);
  Clock::time_point resultAt = Clock::now();
  spandspbridge::Result far = bridge.Wait();
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(far.droppedInPage, 2) << far.Summary();
  EXPECT_NE(rc, 0) << out;
  EXPECT_NE(out.find("result=-6006 \"Fatal time out: no answer to EOP\" pages=1 "),
            std::string::npos)
      << out;
  EXPECT_EQ(FramesFromDte(o.byteLog, 'A', 0x2F), 5) << Tail(o.byteLog);
  EXPECT_EQ(FramesFromDte(o.byteLog, 'A', 0xFB), 1) << Tail(o.byteLog);
  double firstEop = SecondsWhenModemSaid(o.byteLog, 'A', "\xFF\x13\x2F\x10\x03", '>');
  double dcn = SecondsWhenModemSaid(o.byteLog, 'A', "\xFF\x13\xFB\x10\x03", '>');
  double hangup = SecondsWhenModemSaid(o.byteLog, 'A', "ATH", '>', firstEop);
  ASSERT_GE(firstEop, 0) << Tail(o.byteLog);
  EXPECT_GT(dcn, firstEop) << Tail(o.byteLog);
  EXPECT_GT(hangup, dcn) << Tail(o.byteLog);
  // Five rounds of the post-page message and T.30's T4 (3 s), then DCN: about
  // 25 s on the line; the result follows the hang-up at once.
  EXPECT_LT(hangup - firstEop, 30) << Tail(o.byteLog);
  double result = std::chrono::duration<double>(resultAt - bridgeBefore).count();
  EXPECT_LT(result - hangup, 5) << out;
}

} // namespace
