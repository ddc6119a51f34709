// efax sends a 2-page fax through the modem simulator's line to qvfax receive,
// in Class 2 and Class 2.0, in real time: efax is an independent sender.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"
#include "tests/faxengine/spandsp/receive_output.h"

namespace {

using namespace faxtest;
using qvtest::Child;

// One row per class: efaxClass is the letter given to efax's -o option, ourClass the value for
// qvfax receive's --class, and com the port number of our end of the simulator's line.
struct TEfaxCase {
  const char *name;
  const char *efaxClass; // efax -o: 2 Class 2, 0 Class 2.0
  const char *ourClass;
  int com;
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const TEfaxCase &c, std::ostream *os) { *os << c.name; }

class ReceiveFromEfax : public testing::TestWithParam<TEfaxCase> {};

// Our pages equal efax's below the header rows it adds (20 rows, reaching 4
// rows into the pages' blank top margin).
TEST_P(ReceiveFromEfax, TwoPagesThroughTheLine) {
  const TEfaxCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> pages;
  // efix renders each page's text as a G3 TIFF; the same TIFFs are what efax sends and the images
  // the received pages are compared with.
  for (int p = 1; p <= 2; ++p) {
    std::string base = dir + "page" + std::to_string(p);
    std::ofstream(base + ".txt") << "QuorvaFAX test page " << p
                                 << "\n\nThe quick brown fox jumps over the lazy dog.\n";
    ASSERT_EQ(RunTool({"efix", "-i", "text", "-o", "tiffg3", "-n", base + ".tif", base + ".txt"},
                      dir + "efix.out"),
              0)
        << ReadFile(dir + "efix.out");
    pages.push_back(base + ".tif");
  }
  // efax opens its end as a path in the scratch folder, while qvfax finds ours by COM number under
  // the port folder.
  std::string efaxLink = dir + "lineA";
  std::string ourLink = serial::PortFolder() + "COM" + std::to_string(c.com);
  Child sim({Tool("qvmodemsim"), efaxLink, "--line", ourLink, "--time-limit", "200"},
            dir + "sim.out");
  // The simulator creates both links itself, so each is polled for up to 250 × 20 ms = 5 s before
  // the test gives up with the simulator's output.
  for (const std::string &l : {efaxLink, ourLink}) {
    for (int i = 0; i < 250 && access(l.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    ASSERT_EQ(access(l.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  }
  Child qvfax({Tool("qvfax"), "receive", "--port", std::to_string(c.com), "--dir", dir, "--class",
               c.ourClass, "--one-fax", "--time-limit", "180"},
              dir + "qvfax.out");
  // Our set-up runs before the call rings.
  poll(nullptr, 0, 1500);
  Child efax({"efax", "-d", efaxLink, std::string("-o") + c.efaxClass, "-l", "+1 555 0100", "-t",
              "5550200", pages[0], pages[1]},
             dir + "efax.out");
  // efax drives the call and gets the long wait; qvfax, told to take one fax, must then exit 0 by
  // itself within 30 s.
  EXPECT_EQ(efax.Wait(180000), 0) << ReadFile(dir + "efax.out");
  ASSERT_EQ(qvfax.Wait(30000), 0) << ReadFile(dir + "qvfax.out");
  sim.Wait(30000);
  // Requires an OK result with 2 pages and returns the file the name line gave.
  std::string file = ReceivedFileOf(ReadFile(dir + "qvfax.out"), "0 \"OK\"", 2);
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    std::string n = std::to_string(p);
    ASSERT_EQ(
        RunTool({Tool("qfftool"), "g3tiff", file, n, dir + "got" + n + ".tif"}, dir + "g3.out"), 0)
        << ReadFile(dir + "g3.out");
    // Chopping 24 rows here and 4 from the sent page compares received row 24 with sent row 4: a
    // 20-row shift for efax's header, skipping the 4 rows it reaches into.
    ASSERT_EQ(RunTool({"convert-im6.q16", dir + "got" + n + ".tif", "-chop", "0x24",
                       dir + "got" + n + ".png"},
                      dir + "c1.out"),
              0)
        << ReadFile(dir + "c1.out");
    ASSERT_EQ(RunTool({"convert-im6.q16", pages[size_t(p - 1)], "-chop", "0x4",
                       dir + "sent" + n + ".png"},
                      dir + "c2.out"),
              0)
        << ReadFile(dir + "c2.out");
    // The pixel count written to cmp.out is the check, so compare's exit status is not.
    RunTool({"compare-im6.q16", "-metric", "AE", dir + "got" + n + ".png",
             dir + "sent" + n + ".png", "null:"},
            dir + "cmp.out");
    EXPECT_EQ(ReadFile(dir + "cmp.out"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, ReceiveFromEfax,
                         testing::Values(TEfaxCase{"Class2", "2", "2", 51},
                                         TEfaxCase{"Class20", "0", "2.0", 52}),
                         [](const testing::TestParamInfo<TEfaxCase> &i) { return i.param.name; });

} // namespace
