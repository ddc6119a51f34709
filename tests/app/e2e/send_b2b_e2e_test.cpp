// The fax program, unattended, sends to qvfax receive through two SpanDSP
// soft modems back to back, in real time: a refusing receiver ends in "Fax
// Failure" with the text the row keeps, and a cover-only row arrives as one
// page holding the cover.
#include <gtest/gtest.h>

#include <filesystem>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/app/e2e/support/page_images.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::ReadFile;

// One case: its name, which also names the scratch folder and the test instance; the sender's port
// number; and whether qvfax is told to refuse the call.
struct TCase {
  const char *name;
  int com; // the sender's; the receiver's is the next
  bool refuse;
};

// Makes gtest print a case by its name in failure messages.
void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendBackToBack : public testing::TestWithParam<TCase> {};

TEST_P(SendBackToBack, QvToQvfaxReceive) {
  const TCase c = GetParam();
  const std::string dir = qvtest::ScratchDir() + c.name + "/";
  std::filesystem::create_directories(dir + "rx");
  // Both ports are files in the port folder. The bridge joins them back to back with --b2b, so
  // each program dials or answers its own port.
  const std::string ours = serial::PortFolder() + "COM" + std::to_string(c.com);
  const std::string theirs = serial::PortFolder() + "COM" + std::to_string(c.com + 1);
  qvtest::Child bridge({qvtest::BuiltProgram("tools/spandsp_bridge/spandsp_bridge"), ours, "--b2b",
                        theirs, "--time-limit", "90"},
                       dir + "bridge.out");
  // Both links must exist before either program opens its port.
  ASSERT_TRUE(qvtest::WaitForLink(ours) && qvtest::WaitForLink(theirs))
      << ReadFile(dir + "bridge.out");
  // qvfax answers on the receiver's port in Class 1 at 14400 bps and takes a single fax into rx.
  // Its 80 s limit is inside the bridge's 90 s limit.
  std::vector<std::string> receive = {qvtest::BuiltProgram("tools/qvfax"),
                                      "receive",
                                      "--port",
                                      std::to_string(c.com + 1),
                                      "--dir",
                                      dir + "rx",
                                      "--class",
                                      "1",
                                      "--bps",
                                      "14400",
                                      "--one-fax",
                                      "--exit-on-error",
                                      "--time-limit",
                                      "80"};
  if (c.refuse)
    receive.push_back("--refuse");
  qvtest::Child receiver(receive, dir + "receive.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, c.com, "1");
  std::string error;
  ASSERT_FALSE(qvtest::AddTextCover(qv, dir, error).empty()) << error;
  // The body name is empty, so the row sends the cover alone.
  qvtest::AddRow(qv, "", "COV00000.QFF");
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
  ASSERT_TRUE(qv.Start());
  // This 120 s wait outlasts both children's limits, so the session has ended one way or the other
  // before this check gives up.
  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 120000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  // Both children are waited for in every case, so neither outlives the test. Their exit statuses
  // are checked only when the call is accepted.
  const int received = receiver.Wait(60000);
  const int line = bridge.Wait(30000);
  const std::string receiveOut = ReadFile(dir + "receive.out");
  // Both cases need the call to connect, since the refusal comes only after the answer.
  EXPECT_NE(ReadFile(dir + "bridge.out").find("b2b: call connected"), std::string::npos)
      << ReadFile(dir + "bridge.out");
  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::string> files;
  // Collects every file qvfax stored, so a refused call can be shown to have left none.
  for (const auto &f : std::filesystem::directory_iterator(dir + "rx"))
    files.push_back(f.path().string());

  if (c.refuse) {
    EXPECT_NE(receiveOut.find("\nrefuse\n"), std::string::npos) << receiveOut;
    EXPECT_EQ(files.size(), 0u);
    const std::string shown = qvtest::FaxFailureText(qv.Log());
    EXPECT_NE(shown, "") << qv.Log();
    // The box adds the cause, where known, after the row's text.
    EXPECT_FALSE(rows[0].lastResult.empty());
    // rfind(text, 0) returns 0 only when the box's text begins with the row's text.
    EXPECT_EQ(shown.rfind(rows[0].lastResult, 0), 0u) << shown;
    EXPECT_TRUE(rows[0].dateSent.IsEmpty());
    return;
  }
  // In the accepted case, qvfax and the bridge must each exit with status 0.
  EXPECT_EQ(received, 0) << receiveOut;
  EXPECT_EQ(line, 0) << ReadFile(dir + "bridge.out");
  // The fax holds one page at the asked rate, from the sender's station identity.
  EXPECT_NE(receiveOut.find("pages=1 bps=14400 remote_id=\"555 0100\""), std::string::npos)
      << receiveOut;
  EXPECT_EQ(rows[0].lastResult, "Sent");
  ASSERT_EQ(files.size(), 1u);
  qvtest::TPageImage got, cover;
  const std::string file = ReadFile(files[0]);
  // Guards UnpackFileHeader against reading past a file that is too short to hold a header.
  ASSERT_GE(file.size(), faximage::qffFileHeaderSize);
  EXPECT_EQ(faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(file.data())).PageCount,
            1);
  ASSERT_TRUE(qvtest::ReadQffPage(files[0], 1, got, error)) << error;
  ASSERT_TRUE(qvtest::ReadQffPage(qv.AppDir + "SEND/COV00000.QFF", 1, cover, error)) << error;
  // An empty result means the received page is our lead-in and header line above exactly the
  // cover's first page.
  EXPECT_EQ(qvtest::LeadInHeaderThenPage(got, cover), "");
}

// Each case uses its own pair of ports (61 and 62, 63 and 64), so the two cases never share a
// link.
INSTANTIATE_TEST_SUITE_P(Cases, SendBackToBack,
                         testing::Values(TCase{"Refused", 61, true}, TCase{"CoverOnly", 63, false}),
                         [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
