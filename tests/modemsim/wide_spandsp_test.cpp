// A wide (2048-pixel, B4) page between qvfax and SpanDSP's fax machine through
// the bridge's Class 1 soft modem, in real time, both ways.
#include <gtest/gtest.h>

#include "serial/port_resolver.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/wide_page.h"

namespace {

using qvtest::Child;
using qvtest::ReadFile;
using widetest::Tool;

// Each test writes the source PBM into its scratch folder. StartBridge runs the bridge program at
// the COM port under the port folder, writing its output to bridge.out.
class WideSpanDsp : public testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::ScratchDir();
    widetest::WriteSourcePbm(dir + "src.pbm");
  }
  std::unique_ptr<Child> StartBridge(const std::string &port, std::vector<std::string> args) {
    return widetest::StartModem(Tool("spandsp_bridge/spandsp_bridge"),
                                serial::PortFolder() + "COM" + port, args, dir + "bridge.out");
  }
  std::string dir;
};

// The page is encoded to QFF with qfftool, and qvfax sends it in Class 1 on port 4. The bridge
// receives it into a TIFF. The bridge must exit 0 and report one page, and the TIFF is compared
// with the source without decoding raw lines.
TEST_F(WideSpanDsp, QvfaxSendsAWidePage) {
  ASSERT_EQ(
      Child({Tool("qfftool"), "encode", dir + "src.pbm", dir + "wide.QFF"}, dir + "encode.out")
          .Wait(30000),
      0)
      << ReadFile(dir + "encode.out");
  auto bridge = StartBridge("4", {"--receive", dir + "rx.tif", "--time-limit", "100"});
  widetest::SendWithQvfax(dir, "4", "1", dir + "wide.QFF");
  EXPECT_EQ(bridge->Wait(30000), 0) << ReadFile(dir + "bridge.out");
  EXPECT_NE(ReadFile(dir + "bridge.out").find("result=OK pages=1"), std::string::npos)
      << ReadFile(dir + "bridge.out");
  EXPECT_EQ(widetest::CompareWithSource(dir + "rx.tif", false, dir + "src.pbm", dir + "rx"), "");
}

// The bridge calls in on port 5 with the converted TIFF, ringing every 4 s. ReceiveWithQvfax
// checks the stored wide page against the source.
TEST_F(WideSpanDsp, QvfaxReceivesAWidePage) {
  // ImageMagick writes the page as a standard-resolution Group 3 TIFF.
  ASSERT_EQ(Child({"convert-im6.q16", dir + "src.pbm", "-units", "PixelsPerInch", "-density",
                   "204x98", "-compress", "fax", dir + "wide.tif"},
                  dir + "convert.out")
                .Wait(30000),
            0)
      << ReadFile(dir + "convert.out");
  auto bridge =
      StartBridge("5", {"--send", dir + "wide.tif", "--ring-interval", "4", "--time-limit", "100"});
  widetest::ReceiveWithQvfax(dir, "5");
  EXPECT_EQ(bridge->Wait(30000), 0) << ReadFile(dir + "bridge.out");
}

} // namespace
