// A wide (2048-pixel, B4) page through the simulator program and qvfax on
// pseudo-terminals, in real time, both ways: qvfax send to the answering far
// end (Class 1 and 2.0), and the calling far end to qvfax receive (Class 1).
#include <gtest/gtest.h>

#include "serial/port_resolver.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/wide_page.h"

namespace {

using qvtest::Child;
using qvtest::ReadFile;
using widetest::Tool;

class WidePty : public testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::ScratchDir();
    widetest::WriteSourcePbm(dir + "src.pbm");
    ASSERT_EQ(
        Child({Tool("qfftool"), "encode", dir + "src.pbm", dir + "wide.QFF"}, dir + "encode.out")
            .Wait(30000),
        0)
        << ReadFile(dir + "encode.out");
  }
  std::string dir;
};

TEST_F(WidePty, QvfaxSendsAWidePage) {
  for (const char *fclass : {"1", "2.0"}) {
    SCOPED_TRACE(fclass);
    std::string port = fclass[0] == '1' ? "1" : "2";
    std::string cap = dir + "cap" + port + "/";
    auto sim = widetest::StartModem(Tool("qvmodemsim"), serial::PortFolder() + "COM" + port,
                                    {"--answer", fclass, "--capture", cap, "--time-limit", "80"},
                                    dir + "sim.out");
    widetest::SendWithQvfax(dir, port, fclass, dir + "wide.QFF");
    EXPECT_EQ(sim->Wait(30000), 0) << ReadFile(dir + "sim.out");
    // The far end took the page under a wide session, every line whole.
    EXPECT_NE(ReadFile(cap + "frames.log").find(" bytes, 2048 pixels, standard"), std::string::npos)
        << ReadFile(cap + "frames.log");
    EXPECT_EQ(
        widetest::CompareWithSource(cap + "page-1.raw", true, dir + "src.pbm", dir + "sent" + port),
        "");
  }
}

// A receiver that takes 215 mm only: nothing of the page goes, and the
// result line and the fax history say which page is how wide.
TEST_F(WidePty, QvfaxNamesTheWidthAReceiverOf215MmCannotTake) {
  auto sim = widetest::StartModem(Tool("qvmodemsim"), serial::PortFolder() + "COM4",
                                  {"--answer", "1", "--fault", "narrow", "--time-limit", "80"},
                                  dir + "sim.out");
  Child qvfax({Tool("qvfax"), "send", "--port", "4", "--to", "5550200", dir + "wide.QFF", "--class",
               "1", "--attempts", "1", "--history", dir + "history.his"},
              dir + "qvfax.out");
  EXPECT_EQ(qvfax.Wait(120000), 1) << ReadFile(dir + "qvfax.out");
  const std::string text = "Fax incompatible with remote fax: page 1 is 255 mm (B4) wide; the "
                           "receiving fax takes 215 mm (A4) only";
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_NE(out.find("result=-8060 \"" + text + "\" pages=0 "), std::string::npos) << out;
  EXPECT_NE(ReadFile(dir + "history.his").find("(" + text + ")"), std::string::npos)
      << ReadFile(dir + "history.his");
  sim->Wait(30000);
}

TEST_F(WidePty, QvfaxReceivesAWidePage) {
  auto sim = widetest::StartModem(Tool("qvmodemsim"), serial::PortFolder() + "COM3",
                                  {"--call", "1", "--send", dir + "wide.QFF", "--time-limit", "80"},
                                  dir + "sim.out");
  widetest::ReceiveWithQvfax(dir, "3");
  EXPECT_EQ(sim->Wait(30000), 0) << ReadFile(dir + "sim.out");
}

} // namespace
