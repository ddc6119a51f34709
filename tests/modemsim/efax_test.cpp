// efax as the independent DTE of the simulator program on ptys, in real time:
// Class 2 and 2.0 (and Class 1 with either) through two modems joined by the
// virtual line, and Class 1 to the answering far end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::Child;

using qvtest::ReadFile;

int RunTool(const std::vector<std::string> &args, const std::string &out) {
  // A loaded machine may keep a tool waiting for a long time.
  return Child(args, out).Wait(120000);
}

// A session takes about 12 s; a loaded machine may stretch it several times.
constexpr int kSessionMs = 100000;

class ModemsimEfax : public testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::ScratchDir();
    sim = std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvmodemsim";
    page = dir + "page.tif";
    std::ofstream(dir + "page.txt")
        << "QuorvaFAX test page\n\nThe quick brown fox jumps over the lazy dog.\n";
    ASSERT_EQ(RunTool({"efix", "-i", "text", "-o", "tiffg3", "-n", page, dir + "page.txt"},
                      dir + "efix.out"),
              0)
        << ReadFile(dir + "efix.out");
  }
  // Starts the simulator and waits (bounded) for its links to appear.
  std::unique_ptr<Child> StartSim(const std::vector<std::string> &links,
                                  std::vector<std::string> args) {
    args.insert(args.begin(), {sim, links[0]});
    auto child = std::make_unique<Child>(args, dir + "sim.out");
    for (const auto &l : links) {
      for (int i = 0; i < 250 && access(l.c_str(), F_OK) != 0; ++i)
        poll(nullptr, 0, 20);
      EXPECT_EQ(access(l.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
    }
    return child;
  }
  void SendThroughTheLine(const std::string &senderClass, const std::string &receiverClass);
  std::string dir, sim, page;
};

// efax -o<sender> sends a page through two modems on the line to efax -o<receiver> -r.
void ModemsimEfax::SendThroughTheLine(const std::string &senderClass,
                                      const std::string &receiverClass) {
  std::string a = dir + "lineA", b = dir + "lineB", rx = dir + "rx";
  auto s = StartSim({a, b}, {"--line", b, "--capture", dir + "cap", "--time-limit", "110"});
  Child receiver({"efax", "-d", b, "-o" + receiverClass, "-l", "+1 555 0200", "-r", rx},
                 dir + "efax-rx.out");
  poll(nullptr, 0, 300);
  Child sender({"efax", "-d", a, "-o" + senderClass, "-l", "+1 555 0100", "-t", "5550200", page},
               dir + "efax-tx.out");
  EXPECT_EQ(sender.Wait(kSessionMs), 0) << ReadFile(dir + "efax-tx.out");
  EXPECT_EQ(receiver.Wait(30000), 0) << ReadFile(dir + "efax-rx.out");
  EXPECT_EQ(s->Wait(30000), 0) << ReadFile(dir + "sim.out");
  EXPECT_NE(ReadFile(dir + "efax-tx.out").find("sent -> " + page), std::string::npos)
      << ReadFile(dir + "efax-tx.out");
  std::string log = ReadFile(dir + "efax-rx.out");
  EXPECT_NE(log.find("received -> " + rx + ".001"), std::string::npos) << log;
  EXPECT_NE(log.find(", 0 errors"), std::string::npos) << log;
  EXPECT_NE(ReadFile(dir + "sim.out").find("result=OK mode=line"), std::string::npos)
      << ReadFile(dir + "sim.out");

  // efax puts a header above the page (20 rows, and its last rows reach 4 rows
  // into the page's blank top margin); below it the pages are the same.
  ASSERT_EQ(
      RunTool({"convert-im6.q16", rx + ".001", "-chop", "0x24", dir + "rx.png"}, dir + "c1.out"), 0)
      << ReadFile(dir + "c1.out");
  ASSERT_EQ(RunTool({"convert-im6.q16", page, "-chop", "0x4", dir + "tx.png"}, dir + "c2.out"), 0);
  EXPECT_EQ(RunTool({"compare-im6.q16", "-metric", "AE", dir + "rx.png", dir + "tx.png", "null:"},
                    dir + "cmp.out"),
            0);
  EXPECT_EQ(ReadFile(dir + "cmp.out"), "0");
}

TEST_F(ModemsimEfax, Class2ToClass2ThroughTheLine) { SendThroughTheLine("2", "2"); }
TEST_F(ModemsimEfax, Class2ToClass20ThroughTheLine) { SendThroughTheLine("2", "0"); }
TEST_F(ModemsimEfax, Class20ToClass2ThroughTheLine) { SendThroughTheLine("0", "2"); }
TEST_F(ModemsimEfax, Class20ToClass20ThroughTheLine) { SendThroughTheLine("0", "0"); }
// A Class 1 DTE on one side: its frames become the line's phases and back.
TEST_F(ModemsimEfax, Class1ToClass2ThroughTheLine) { SendThroughTheLine("1", "2"); }
TEST_F(ModemsimEfax, Class2ToClass1ThroughTheLine) { SendThroughTheLine("2", "1"); }

TEST_F(ModemsimEfax, EfaxClass1SendsAPageToTheAnsweringFarEnd) {
  std::string link = dir + "modem1", cap = dir + "cap";
  auto s = StartSim({link}, {"--answer", "1", "--capture", cap, "--time-limit", "110"});
  Child efax({"efax", "-d", link, "-o1", "-l", "+1 555 0100", "-t", "5550200", page},
             dir + "efax.out");
  EXPECT_EQ(efax.Wait(kSessionMs), 0) << ReadFile(dir + "efax.out");
  EXPECT_EQ(s->Wait(30000), 0) << ReadFile(dir + "sim.out");
  std::string summary = ReadFile(dir + "sim.out");
  EXPECT_NE(summary.find("result=OK mode=answer class=1 pages=1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("remote_id=\"+1 555 0100\""), std::string::npos) << summary;
  EXPECT_NE(ReadFile(dir + "efax.out").find("received MCF - page OK"), std::string::npos);
  EXPECT_EQ(access(link.c_str(), F_OK), -1); // link removed

  // fax2tiff reports damaged rows on stderr; a clean page gives none, and all
  // of efax's rows (20 header rows and 2287 page rows) are there.
  EXPECT_EQ(RunTool({"fax2tiff", "-o", dir + "p1.tif", cap + "/page-1.raw"}, dir + "fax2tiff.out"),
            0);
  EXPECT_EQ(ReadFile(dir + "fax2tiff.out"), "");
  ASSERT_EQ(RunTool({"tiffinfo", dir + "p1.tif"}, dir + "tiffinfo.out"), 0);
  EXPECT_NE(ReadFile(dir + "tiffinfo.out").find("Image Length: 23"), std::string::npos)
      << ReadFile(dir + "tiffinfo.out");
}

} // namespace
