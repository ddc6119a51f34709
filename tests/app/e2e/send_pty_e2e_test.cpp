// The fax program, unattended, sends through the modem simulator program on
// a pseudo-terminal over the real dispatcher, in real time: a Class 2.0 line
// that drops in the second page ends in "Fax Failure" with the text the row
// keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::ReadFile;

struct TCase {
  const char *name;
  int com;
  bool cover; // a text cover before the two-page body, so the dropped page is not the last
};

void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendThroughSimulator : public testing::TestWithParam<TCase> {};

TEST_P(SendThroughSimulator, Class20LineDroppedInPageTwo) {
  const TCase c = GetParam();
  const std::string dir = qvtest::ScratchDir() + c.name + "/";
  std::filesystem::create_directories(dir);
  const std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  qvtest::Child sim({qvtest::BuiltProgram("tools/qvmodemsim"), link, "--answer", "2.0", "--fault",
                     "drop-page=2", "--capture", dir + "cap", "--time-limit", "60"},
                    dir + "sim.out");
  ASSERT_TRUE(qvtest::WaitForLink(link)) << ReadFile(dir + "sim.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, c.com, "3");
  std::string error;
  if (c.cover) {
    ASSERT_FALSE(qvtest::AddTextCover(qv, dir, error).empty()) << error;
  }
  qvtest::AddBody(qv);
  qvtest::AddRow(qv, "FAX00000.QFF", c.cover ? "COV00000.QFF" : "");
  qv.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("done\tSendButton", 90000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();

  const std::string shown = qvtest::FaxFailureText(qv.Log());
  EXPECT_NE(shown, "") << qv.Log() << ReadFile(dir + "sim.out");
  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  // The table keeps the result's own text; the box adds the cause after it.
  EXPECT_EQ(rows[0].lastResult, "Fax failed in mid-session");
  EXPECT_EQ(shown.rfind(rows[0].lastResult, 0), 0u) << shown;
  EXPECT_NE(shown.find("+FHS:40"), std::string::npos) << shown;
  EXPECT_TRUE(rows[0].dateSent.IsEmpty());
  const std::string lastSend = ReadFile(qv.AppDir + "Lastsend.log");
  EXPECT_NE(lastSend.find("Fax Class: Class 2.0\r\nStationID: 555 0100\r\nUser INIT String: "
                          "\r\nStartTransmit\r\nResult: " +
                          shown + "\r\nFinish: "),
            std::string::npos)
      << lastSend;
  // The first page went through before the line dropped.
  EXPECT_TRUE(std::filesystem::exists(dir + "cap/page-1.raw"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SendThroughSimulator,
                         testing::Values(TCase{"CoverAndBody", 71, true}),
                         [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });
// The sender takes the hang-up report the modem gives after the last page as
// information and the OK after it as the page's confirmation, so a line lost
// in the last page ends "Sent". Enabled once the sender treats that report as
// a failure.
INSTANTIATE_TEST_SUITE_P(LastPage, SendThroughSimulator,
                         testing::Values(TCase{"BodyOnly", 72, false}),
                         [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
