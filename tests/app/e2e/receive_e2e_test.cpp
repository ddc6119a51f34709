// Two fax programs, unattended, each with its own folders, fax each other
// through the bridge's two modems back to back, in real time: a busy line and
// a redial, a line that dies in the second page (the receiver keeps the page
// that arrived, listed as incomplete), then the whole fax; both print on
// receipt, and a Send in receive mode is refused.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/received_pages.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using qvtest::ReadFile;

constexpr const char *kSenderFax = "555 0100";

// Waits (bounded, real time) until the program's answers log holds count
// lines starting with prefix.
bool WaitForLines(const qvtest::TQvProgram &qv, const std::string &prefix, int count,
                  int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::istringstream log(qv.Log());
    int found = 0;
    for (std::string line; std::getline(log, line);)
      found += line.rfind(prefix, 0) == 0;
    if (found >= count)
      return true;
    poll(nullptr, 0, 100);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

using TRows = std::vector<std::map<std::string, std::string>>;

// A table as dbfdump reads it while the program has it open: one map of field
// to value a row.
std::string DbfDump(const std::string &file) {
  int rc = -1;
  return qvtest::RunAndRead({"dbfdump", "-m", file}, rc);
}

TRows DbfRows(const std::string &file) {
  std::string dump = DbfDump(file);
  TRows rows;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) {
      if (!rows.empty() && !rows.back().empty())
        rows.emplace_back();
      continue;
    }
    if (rows.empty())
      rows.emplace_back();
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    if (value == "(NULL)") // an empty field
      value.clear();
    rows.back()[line.substr(0, colon)] = value;
  }
  if (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

// A date field of a table's first row, as its 8 bytes stand in the file
// (the shapelib dbfdump leaves dates out).
std::string DateField(const std::string &file, const std::string &name) {
  const std::string d = ReadFile(file);
  if (d.size() < 32)
    return "?";
  const size_t header = uint8_t(d[8]) | uint8_t(d[9]) << 8;
  size_t offset = 1; // the deletion mark
  for (size_t at = 32; at + 32 <= header && d[at] != '\r'; at += 32) {
    if (d.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0)
      return d.size() >= header + offset + 8 ? d.substr(header + offset, 8) : "?";
    offset += uint8_t(d[at + 16]);
  }
  return "?";
}

// Today as a dBASE date field holds it.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now));
  return text;
}

// The end of the bridge's byte log, for a failure's message.
std::string LogTail(const std::string &path) {
  std::string text = ReadFile(path);
  return path + ":\n" + text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
}

// The PDFs printed into a folder, by name.
std::vector<std::string> Pdfs(const std::string &folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".pdf")
      files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

int PdfPages(const std::string &pdf) {
  int rc = -1;
  std::string info = qvtest::RunAndRead({"pdfinfo", pdf}, rc);
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

TEST(ReceiveE2e, TwoProgramsFaxEachOtherWithABusyLineAndADroppedLine) {
  const std::string dir = qvtest::ScratchDir();
  // Each program has its own port folder, both with a COM1.
  std::filesystem::create_directories(dir + "portA");
  std::filesystem::create_directories(dir + "portB");
  spandspbridge::Options o;
  o.link = dir + "portA/COM1";
  o.link2 = dir + "portB/COM1";
  o.calls = 0;
  o.busy = 1;
  o.dropInPage = 2;
  o.ringIntervalS = faxtest::kRingIntervalS;
  o.timeLimitS = 450; // a safety net: a loaded machine runs the two calls slower
  o.byteLog = dir + "bridge.log";
  faxtest::TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(o, error)) << error;

  // The receiving program: Class 1 at 14400, printing on receipt.
  qvtest::TQvProgram rx(dir + "rx/");
  rx.PortDir = dir + "portB/";
  rx.Env["QV_PRINT_TO_PDF"] = dir + "pdf/";
  rx.Setting("Modem", "ComPort", "0");
  rx.Setting("Modem", "FaxClass", "1");
  rx.Setting("Modem", "MaximumBPS", "14400");
  rx.Setting("User", "Fax", "555 0200");
  rx.Setting("Receive", "PrintOnReceipt", "1");
  // A row of its own, for the Send it must refuse in receive mode.
  rx.SendFile("FAX00000.QFF", qvtest::QffOfPages({qvmodemsim::BuiltInPages()[0].data}));
  app::TOutgoingFaxRecord own;
  own.recipient = "Elsewhere";
  own.phone = "5550300";
  own.faxDoc = "FAX00000.QFF";
  rx.AddOutgoing(own);
  rx.Steps({"command\tReceiveButton"});
  ASSERT_TRUE(rx.Start());
  ASSERT_TRUE(rx.WaitForLog("done\tReceiveButton", 30000)) << rx.Log();

  // The sending program: a text cover and a two-page body.
  qvtest::TQvProgram tx(dir + "tx/");
  tx.PortDir = dir + "portA/";
  tx.Setting("Modem", "ComPort", "0");
  tx.Setting("Modem", "FaxClass", "1");
  tx.Setting("Modem", "MaximumBPS", "14400");
  tx.Setting("User", "Fax", kSenderFax);
  tx.Setting("User", "Name", "E2E Sender");
  tx.Setting("Dialing", "DialAttempts", "2");
  tx.Setting("Dialing", "RetryWait", "3");
  std::vector<std::string> body;
  for (const auto &p : qvmodemsim::BuiltInPages())
    body.push_back(p.data);
  tx.SendFile("FAX00000.QFF", qvtest::QffOfPages(body));
  qvtest::WriteFile(dir + "cover.txt",
                    "To: E2E Receiver\nFrom: E2E Sender\n\nThree pages follow.\n");
  ASSERT_EQ(qvtest::Child({std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qfftool", "convert",
                           "--type", "text", dir + "cover.txt", tx.AppDir + "SEND/CVR00000.QFF"},
                          dir + "cover.out")
                .Wait(60000),
            0)
      << ReadFile(dir + "cover.out");
  app::TOutgoingFaxRecord row;
  row.subject = "Figures";
  row.recipient = "E2E Receiver";
  row.phone = "5550200";
  row.faxDoc = "FAX00000.QFF";
  row.faxCover = "CVR00000.QFF";
  tx.AddOutgoing(row);
  ASSERT_TRUE(tx.Start());

  // First Send: busy, the redial connects, the line dies in page 2.
  tx.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
  ASSERT_TRUE(WaitForLines(tx, "done\tSendButton", 1, 300000))
      << tx.Log() << rx.Log() << LogTail(dir + "bridge.log");
  ASSERT_TRUE(WaitForLines(rx, "Failed To Receive Incoming Fax\t", 1, 60000)) << rx.Log();
  TRows sent = DbfRows(tx.AppDir + "QVOUT.DBF");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(tx.Log().find("Fax Failure\tWe have received an error message"), std::string::npos)
      << tx.Log();
  EXPECT_FALSE(sent[0]["LASTRESULT"].empty());
  EXPECT_NE(tx.Log().find(sent[0]["LASTRESULT"]), std::string::npos) << sent[0]["LASTRESULT"];
  EXPECT_EQ(DateField(tx.AppDir + "QVOUT.DBF", "DATESENT"), "        ");
  EXPECT_NE(rx.Log().find("1 page received before the error was kept in the Incoming Faxes list."),
            std::string::npos)
      << rx.Log();
  TRows rows = DbfRows(rx.AppDir + "QVREC.DBF");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["FROM"], kSenderFax);
  EXPECT_EQ(rows[0]["PAGES"], "1");
  EXPECT_EQ(rows[0]["NOTES"], "Incomplete: 1 page received");
  const std::string cover = tx.AppDir + "SEND/CVR00000.QFF";
  const std::string bodyFile = tx.AppDir + "SEND/FAX00000.QFF";
  std::string first = rx.AppDir + "Receive/" + rows[0]["FAXFILE"];
  EXPECT_EQ(qvtest::QffPageCount(first), 1);
  EXPECT_EQ(qvtest::ReceivedPageProblem(first, 1, cover, 1, dir), "");

  // Second Send: the whole fax.
  tx.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
  ASSERT_TRUE(WaitForLines(tx, "done\tSendButton", 2, 300000))
      << tx.Log() << rx.Log() << LogTail(dir + "bridge.log");
  sent = DbfRows(tx.AppDir + "QVOUT.DBF");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["LASTRESULT"], "Sent");
  EXPECT_EQ(DateField(tx.AppDir + "QVOUT.DBF", "DATESENT"), Today());
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((DbfRows(rx.AppDir + "QVREC.DBF").size() < 2 || Pdfs(dir + "pdf/").size() < 2) &&
         std::chrono::steady_clock::now() < end)
    poll(nullptr, 0, 200);
  rows = DbfRows(rx.AppDir + "QVREC.DBF");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["FROM"], kSenderFax);
  EXPECT_EQ(rows[1]["PAGES"], "3");
  EXPECT_EQ(rows[1]["NOTES"], "");
  std::string whole = rx.AppDir + "Receive/" + rows[1]["FAXFILE"];
  EXPECT_EQ(qvtest::QffPageCount(whole), 3);
  EXPECT_EQ(qvtest::ReceivedPageProblem(whole, 1, cover, 1, dir), "");
  EXPECT_EQ(qvtest::ReceivedPageProblem(whole, 2, bodyFile, 1, dir), "");
  EXPECT_EQ(qvtest::ReceivedPageProblem(whole, 3, bodyFile, 2, dir), "");
  std::vector<std::string> pdfs = Pdfs(dir + "pdf/");
  ASSERT_EQ(pdfs.size(), 2u);
  EXPECT_EQ(PdfPages(pdfs[0]), 1);
  EXPECT_EQ(PdfPages(pdfs[1]), 3);

  // Send in receive mode is refused before any port is touched; then Stop.
  rx.Steps({"command\tSendButton\tphone=5550300", "command\tReceiveButton"});
  ASSERT_TRUE(WaitForLines(rx, "done\tReceiveButton", 2, 30000)) << rx.Log();
  EXPECT_NE(rx.Log().find("You are in Fax Receive mode. You cannot send"), std::string::npos)
      << rx.Log();
  EXPECT_NE(access((rx.AppDir + "Lastsend.log").c_str(), F_OK), 0);
  const std::string lastRec = ReadFile(rx.AppDir + "Lastrec.log");
  size_t firstCall = lastRec.find("Receiving a fax\r\n");
  ASSERT_NE(firstCall, std::string::npos) << lastRec;
  size_t failed = lastRec.find("Receive Failed with error: ", firstCall);
  // The ID as the engine gave it, with the blanks that fill it to 20.
  size_t kept = lastRec.find("Kept incomplete fax   From: " + std::string(kSenderFax), failed);
  kept = lastRec.find("\t  Pages: 1\r\n", kept);
  size_t secondCall = lastRec.find("Receiving a fax\r\n", kept);
  size_t ok = lastRec.find("Received OK   From: " + std::string(kSenderFax), secondCall);
  ok = lastRec.find("\t  Pages: 3\r\n", ok);
  size_t stopped = lastRec.find("Stopped receive mode\r\nFinish: ", ok);
  EXPECT_TRUE(failed != std::string::npos && kept != std::string::npos &&
              secondCall != std::string::npos && ok != std::string::npos &&
              stopped != std::string::npos)
      << lastRec;

  EXPECT_EQ(tx.Stop(), 0) << tx.Log();
  EXPECT_EQ(rx.Stop(), 0) << rx.Log();
  bridge.bridge->Stop();
  spandspbridge::Result line = bridge.Wait();
  const std::string summary = line.Summary();
  EXPECT_EQ(line.ExitCode(), 0) << summary;
  EXPECT_NE(summary.find(" calls=2 dials=3 busy=1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("line dropped in page 2"), std::string::npos) << summary;
}

} // namespace
