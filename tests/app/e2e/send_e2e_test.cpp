// The fax program, unattended, sends an outgoing fax to SpanDSP's fax machine
// through the bridge's soft modem, in real time: busy lines are redialled,
// the far end gets the pages and the row says "Sent".
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using qvtest::ReadFile;

struct TCase {
  const char *name;
  int com;
  int busy;
  int attempts;
  bool sent;
  const char *counts; // the bridge's dials and busy answers
};

void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendToFarEnd : public testing::TestWithParam<TCase> {};

TEST_P(SendToFarEnd, QvSendsTheRowThroughTheBridge) {
  const TCase c = GetParam();
  const std::string dir = qvtest::ScratchDir();
  const std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  qvtest::Child bridge(
      {std::string(std::getenv("QV_BINARY_DIR")) + "/tools/spandsp_bridge/spandsp_bridge", link,
       "--receive", dir + "rx.tif", "--busy", std::to_string(c.busy), "--time-limit",
       c.sent ? "100" : "30"},
      dir + "bridge.out");
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "bridge.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qv.Setting("Modem", "ComPort", std::to_string(c.com - 1));
  qv.Setting("Modem", "FaxClass", "1");
  qv.Setting("Modem", "MaximumBPS", "14400");
  qv.Setting("User", "Fax", "555 0100");
  qv.Setting("User", "Name", "E2E Sender");
  qv.Setting("Dialing", "DialAttempts", std::to_string(c.attempts));
  qv.Setting("Dialing", "RetryWait", "3");
  std::vector<std::string> pages;
  for (const auto &p : qvmodemsim::BuiltInPages())
    pages.push_back(p.data);
  qv.SendFile("FAX00000.QFF", qvtest::QffOfPages(pages));
  app::TOutgoingFaxRecord row;
  row.subject = "Figures";
  row.recipient = "Far End";
  row.phone = "5550200";
  row.faxDoc = "FAX00000.QFF";
  qv.AddOutgoing(row);
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});

  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 120000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  // Its time limit ends a line that never connects.
  EXPECT_EQ(bridge.Wait(40000), c.sent ? 0 : 1);
  const std::string summary = ReadFile(dir + "bridge.out");
  EXPECT_NE(summary.find(c.counts), std::string::npos) << summary;
  const std::string lastSend = ReadFile(qv.AppDir + "Lastsend.log");
  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  if (c.sent) {
    EXPECT_NE(summary.find("result=OK pages=2 bitrate=14400 bad_rows=0 remote_id=\"555 0100"),
              std::string::npos)
        << summary;
    EXPECT_NE(qv.Log().find("Information\tThe fax was sent successfully"), std::string::npos)
        << qv.Log();
    EXPECT_EQ(rows[0].lastResult, "Sent");
    EXPECT_FALSE(rows[0].dateSent.IsEmpty());
    EXPECT_NE(lastSend.find("StartTransmit\r\nResult: OK\r\nFinish: "), std::string::npos)
        << lastSend;
  } else {
    EXPECT_NE(qv.Log().find("Fax Failure\tWe have received an error message"), std::string::npos)
        << qv.Log();
    EXPECT_EQ(rows[0].lastResult, "Called fax number was busy");
    EXPECT_TRUE(rows[0].dateSent.IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SendToFarEnd,
                         testing::Values(TCase{"RedialledTwice", 51, 2, 3, true, " dials=3 busy=2"},
                                         TCase{"BusyBeyondTheAttempts", 52, 3, 2, false,
                                               " dials=2 busy=2"}),
                         [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
