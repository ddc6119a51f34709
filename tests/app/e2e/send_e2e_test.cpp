// The fax program, unattended, sends an outgoing fax to SpanDSP's fax machine
// through the bridge's soft modem, in real time: busy lines are redialled,
// the far end gets the cover and the body below our header line, and the row
// says "Sent"; a line that stays busy ends in "Fax Failure".
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "serial/port_resolver.h"
#include "tests/app/e2e/support/page_images.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::ReadFile;

std::string HourMinute(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// The bridge with SpanDSP's fax machine on COMcom, taking the pages into
// rx.tif; its first busy calls get BUSY.
qvtest::Child FarEnd(const std::string &dir, int com, int busy, int timeLimitS) {
  return qvtest::Child({qvtest::BuiltProgram("tools/spandsp_bridge/spandsp_bridge"),
                        serial::PortFolder() + "COM" + std::to_string(com), "--receive",
                        dir + "rx.tif", "--busy", std::to_string(busy), "--time-limit",
                        std::to_string(timeLimitS)},
                       dir + "bridge.out");
}

// Two busy lines, then the call: a text cover and a two-page body arrive
// as three pages, each with our lead-in and header above exactly its source.
TEST(SendToFarEnd, CoverAndBodyAfterTwoBusyLines) {
  const std::string dir = qvtest::ScratchDir() + "sent/";
  std::filesystem::create_directories(dir);
  qvtest::Child bridge = FarEnd(dir, 51, 2, 100);
  ASSERT_TRUE(qvtest::WaitForLink(serial::PortFolder() + "COM51")) << ReadFile(dir + "bridge.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, 51, "1");
  qv.Setting("Dialing", "DialAttempts", "3");
  std::string error;
  const std::string cover = qvtest::AddTextCover(qv, dir, error);
  ASSERT_FALSE(cover.empty()) << error;
  qvtest::AddBody(qv);
  qvtest::AddRow(qv, "FAX00000.QFF", "COV00000.QFF");
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});

  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 120000)) << qv.Log();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  EXPECT_EQ(bridge.Wait(40000), 0);
  const std::string summary = ReadFile(dir + "bridge.out");
  // The far end gives the 20-character identity as it came, blanks and all.
  EXPECT_TRUE(std::regex_search(
      summary, std::regex("result=OK pages=3 bitrate=14400 bad_rows=0 remote_id=\"555 0100 *\"")))
      << summary;
  EXPECT_NE(summary.find(" dials=3 busy=2"), std::string::npos) << summary;
  EXPECT_NE(qv.Log().find("Information\tThe fax was sent successfully"), std::string::npos)
      << qv.Log();

  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lastResult, "Sent");
  std::tm today{};
  localtime_r(&after, &today);
  EXPECT_EQ(rows[0].dateSent.Serial(),
            (today.tm_year + 1900) * 10000 + (today.tm_mon + 1) * 100 + today.tm_mday);
  EXPECT_TRUE(rows[0].timeSent == HourMinute(before) || rows[0].timeSent == HourMinute(after))
      << rows[0].timeSent;

  // Between the start line and the end line, each with a date and time.
  const std::string lastSend = ReadFile(qv.AppDir + "Lastsend.log");
  const size_t start = lastSend.find("\r\n"), finish = lastSend.rfind("\r\nFinish: ");
  ASSERT_TRUE(start != std::string::npos && finish != std::string::npos) << lastSend;
  EXPECT_EQ(lastSend.rfind("Start:", 0), 0u) << lastSend;
  EXPECT_GT(start, 6u) << lastSend;
  EXPECT_GT(lastSend.size(), finish + 12) << lastSend;
  EXPECT_EQ(lastSend.substr(start, finish - start),
            "\r\nOpening com port: COM51\r\nOpened com port OK\r\nChecking for modem\r\n"
            "Desired BPS: 14400\r\nNegotiate between pages: OFF\r\nFax#: 5550200\r\n"
            "Dial Prefix: \r\nDial Suffix: \r\nFax Class: Class 1\r\nStationID: 555 0100\r\n"
            "User INIT String: \r\nStartTransmit\r\nResult: OK");

  ASSERT_EQ(qvtest::TiffPageCount(dir + "rx.tif"), 3);
  const std::pair<std::string, int> sources[] = {
      {"COV00000.QFF", 1}, {"FAX00000.QFF", 1}, {"FAX00000.QFF", 2}};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("far-end page " + std::to_string(p + 1));
    qvtest::TPageImage got, source;
    ASSERT_TRUE(qvtest::ReadTiffPage(dir + "rx.tif", p, got, error)) << error;
    ASSERT_TRUE(qvtest::ReadQffPage(qv.AppDir + "SEND/" + sources[p].first, sources[p].second,
                                    source, error))
        << error;
    EXPECT_EQ(qvtest::LeadInHeaderThenPage(got, source), "");
  }
}

// Busy on both dials: "Fax Failure" with the busy text, which the row keeps;
// it was not sent.
TEST(SendToFarEnd, BusyBeyondTheAttempts) {
  const std::string dir = qvtest::ScratchDir() + "busy/";
  std::filesystem::create_directories(dir);
  qvtest::Child bridge = FarEnd(dir, 52, 3, 20);
  ASSERT_TRUE(qvtest::WaitForLink(serial::PortFolder() + "COM52")) << ReadFile(dir + "bridge.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, 52, "1");
  qv.Setting("Dialing", "DialAttempts", "2");
  qvtest::AddBody(qv);
  qvtest::AddRow(qv, "FAX00000.QFF", "");
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});

  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 120000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  // Its time limit ends a line that never connects.
  EXPECT_EQ(bridge.Wait(40000), 1);
  const std::string summary = ReadFile(dir + "bridge.out");
  EXPECT_NE(summary.find(" dials=2 busy=2"), std::string::npos) << summary;
  EXPECT_EQ(qvtest::FaxFailureText(qv.Log()), "Called fax number was busy") << qv.Log();
  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lastResult, "Called fax number was busy");
  EXPECT_TRUE(rows[0].dateSent.IsEmpty());
  EXPECT_EQ(rows[0].timeSent, "");
}

} // namespace
