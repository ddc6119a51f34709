// A user stops a fax that is going out: the fax program sends a 20-page fax
// to SpanDSP's fax machine through the bridge, in real time, its windows on a
// private X server; once page 2 is on the line Cancel is clicked on the status
// window with xdotool. The session ends soon after with the cancel text,
// the call ends at the far end too, and the row keeps what happened.
#include <gtest/gtest.h>

#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/app/e2e/support/x_display.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::ReadFile;
using Clock = std::chrono::steady_clock;

// How often the sender asked its modem to send a page or a training check
// ("AT+FTM=" and a rate) in the bridge's log, whose DTE lines read
// "<seconds> <modem>> <hex bytes>".
int DteTransmitCount(const std::string &log) {
  std::istringstream lines(log);
  std::string stream;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string time, who;
    if (!(words >> time >> who) || who.empty() || who.back() != '>')
      continue;
    for (std::string hex; words >> hex;)
      stream += char(std::stoi(hex, nullptr, 16));
  }
  const std::string command = "AT+FTM=";
  int n = 0;
  for (size_t at = stream.find(command); at != std::string::npos; at = stream.find(command, at + 1))
    n += at + command.size() < stream.size() &&
         std::isdigit(static_cast<unsigned char>(stream[at + command.size()]));
  return n;
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= end)
      return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

// 20 pages of text, converted by qfftool, as SEND/FAX00000.QFF.
bool AddTwentyPages(qvtest::TQvProgram &qv, const std::string &dir, std::string &error) {
  std::ofstream text(dir + "twenty.txt", std::ios::binary);
  for (int page = 1; page <= 20; ++page) {
    if (page > 1)
      text << '\f';
    for (int line = 1; line <= 12; ++line)
      text << "Page " << page << " line " << line
           << ": the quick brown fox jumps over the lazy dog 0123456789\n";
  }
  text.close();
  qvtest::Child convert({qvtest::BuiltProgram("tools/qfftool"), "convert", "--type", "text",
                         dir + "twenty.txt", qv.AppDir + "SEND/FAX00000.QFF"},
                        dir + "convert.out");
  if (convert.Wait(60000) != 0) {
    error = ReadFile(dir + "convert.out");
    return false;
  }
  return true;
}

TEST(SendCancel, CancelClickedOnTheStatusWindowInPageTwoEndsTheSession) {
  const std::string dir = qvtest::ScratchDir() + "cancel/";
  std::filesystem::create_directories(dir);
  qvtest::TXDisplay x(dir);
  ASSERT_TRUE(x.Ok()) << x.Error();
  qvtest::Child bridge({qvtest::BuiltProgram("tools/spandsp_bridge/spandsp_bridge"),
                        serial::PortFolder() + "COM54", "--receive", dir + "rx.tif", "--log",
                        dir + "bridge.log", "--time-limit", "150"},
                       dir + "bridge.out");
  ASSERT_TRUE(qvtest::WaitForLink(serial::PortFolder() + "COM54")) << ReadFile(dir + "bridge.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, 54, "1");
  std::string error;
  ASSERT_TRUE(AddTwentyPages(qv, dir, error)) << error;
  qvtest::AddRow(qv, "FAX00000.QFF", "");
  qv.Env = x.Env();
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
  ASSERT_TRUE(qv.Start());

  // The training check, page 1, then page 2.
  ASSERT_TRUE(WaitFor([&] { return DteTransmitCount(ReadFile(dir + "bridge.log")) >= 3; }, 120000))
      << qv.Log() << ReadFile(dir + "bridge.out");
  poll(nullptr, 0, 500);
  const std::string status = x.FindWindow("Fax Status", 10000);
  ASSERT_FALSE(status.empty()) << "no status window";
  if (const char *shots = std::getenv("QV_FORM_SHOTS"))
    x.Screenshot(std::string(shots) + "/cancel-status-window.png", error);
  // The Cancel button, centred below the panels of the 529 x 295 window.
  const auto clicked = Clock::now();
  ASSERT_TRUE(x.Click(status, 264, 269, error)) << error;
  // A safety net: the cancel's own time (up to some 5 s by design: the page
  // end's answer, the escape's guard times, a DTR drop) is pinned on the fake
  // clock by the send session's tests. Ignored, the cancel would wait for the
  // page time-out of 60 s or the end of the 20 pages.
  constexpr int kCancelNetMs = 30000;
  ASSERT_TRUE(qv.WaitForLog("Fax Failure\t", kCancelNetMs)) << qv.Log();
  const auto ended = Clock::now();
  EXPECT_LE(ended - clicked, std::chrono::milliseconds(kCancelNetMs));
  std::printf("session ended %lld ms after the click\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(ended - clicked).count()));
  EXPECT_EQ(qvtest::FaxFailureText(qv.Log()), "Cancel requested") << qv.Log();

  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 30000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  // The far end sees the call end: the bridge ends by itself, with fewer
  // pages than were sent.
  const bool farEndHungUp = bridge.Ended(60000);
  std::printf(
      "far end ended %lld ms after the session\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count()));
  if (!farEndHungUp)
    bridge.Stop(10000);
  const std::string summary = ReadFile(dir + "bridge.out");
  EXPECT_TRUE(farEndHungUp) << summary;
  EXPECT_EQ(summary.find("pages=20"), std::string::npos) << summary;
  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lastResult, "Cancel requested");
  EXPECT_TRUE(rows[0].dateSent.IsEmpty());
}

} // namespace
