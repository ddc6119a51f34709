// qvfax send to efax as the receiving fax machine, in real time: our modem and
// efax's are the simulator's two modems joined by its virtual line, so every
// page crosses a Class 2 or 2.0 DCE on both sides. efax must take each page
// and store it equal to our source below the 8 white lead-in rows.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "serial/port_resolver.h"
#include "tests/faxengine/support/source_pages.h"

namespace {

using qvtest::Child;
using qvtest::ReadFile;

// A session takes about 15 s; a loaded machine may stretch it several times.
constexpr int kCallMs = 100000;

struct TEfaxCase {
  const char *name;
  int com;
  const char *ourClass;
  const char *efaxClass; // efax -o: 2 Class 2, 0 Class 2.0
};

void PrintTo(const TEfaxCase &c, std::ostream *os) { *os << c.name; }

class SendEfax : public testing::TestWithParam<TEfaxCase> {};

TEST_P(SendEfax, EfaxStoresEveryPageUnchanged) {
  const TEfaxCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = faxtest::MakeSourceDocument(dir, false, sources);
  ASSERT_FALSE(doc.empty()) << ReadFile(dir + "enc.out");

  std::string ours = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::string theirs = dir + "efax-modem";
  Child sim({faxtest::BuiltTool("qvmodemsim"), ours, "--line", theirs, "--capture", dir + "cap",
             "--time-limit", "110"},
            dir + "sim.out");
  for (const std::string &link : {ours, theirs}) {
    for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  }
  std::string rx = dir + "rx";
  Child efax({"efax", "-d", theirs, std::string("-o") + c.efaxClass, "-l", "+1 555 0200", "-r", rx},
             dir + "efax.out");
  poll(nullptr, 0, 300); // efax sets its modem up before the call rings

  Child qvfax({faxtest::BuiltTool("qvfax"), "send", "--port", std::to_string(c.com), "--to",
               "5550200", doc, "--class", c.ourClass, "--attempts", "1", "--id", "QV SENDER"},
              dir + "qvfax.out");
  int rc = qvfax.Wait(kCallMs);
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(rc, 0) << out << ReadFile(dir + "efax.out");
  EXPECT_NE(out.find("finish 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 "), std::string::npos) << out;
  ASSERT_EQ(efax.Wait(30000), 0) << ReadFile(dir + "efax.out");
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");

  std::string log = ReadFile(dir + "efax.out");
  for (size_t p = 0; p < sources.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::string page = rx + ".00" + std::to_string(p + 1);
    EXPECT_NE(log.find("received -> " + page), std::string::npos) << log;
    EXPECT_EQ(faxtest::PageDifference(page, 8, sources[p], std::to_string(p)), "");
  }
  EXPECT_EQ(access((rx + ".003").c_str(), F_OK), -1) << "no third page";
}

INSTANTIATE_TEST_SUITE_P(Classes, SendEfax,
                         testing::Values(TEfaxCase{"Class2", 152, "2", "2"},
                                         TEfaxCase{"Class20", 153, "2.0", "0"}),
                         [](const testing::TestParamInfo<TEfaxCase> &i) { return i.param.name; });

} // namespace
