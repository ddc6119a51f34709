// qvfax send through the modem simulator program on a pseudo-terminal, in real
// time: Class 2 and 2.0 sessions reach the far end page for page, and a busy
// line gives the busy code and exit 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <poll.h>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using qvtest::Child;

constexpr int kCallMs = 90000;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

// The simulator's two test pages as a QFF document.
std::string WriteDocument(const std::string &path, std::vector<std::string> &pages) {
  faximage::TQffFileHeader h;
  h.Signature = faximage::qffSignature;
  h.PageCount = 2;
  h.FirstPageOffset = faximage::qffFirstPageOffset;
  auto fh = faximage::PackFileHeader(h);
  std::string out(fh.begin(), fh.end());
  for (const auto &p : qvmodemsim::BuiltInPages()) {
    faximage::TQffPageHeader ph;
    ph.DataLength = uint32_t(p.data.size());
    auto raw = faximage::PackPageHeader(ph);
    out.append(raw.begin(), raw.end());
    out += p.data;
    pages.push_back(p.data);
  }
  std::ofstream(path, std::ios::binary) << out;
  return path;
}

struct TCase {
  const char *name;
  int com;
  const char *faxClass;
  const char *fault; // empty: none
  int exitCode;
  const char *finish;
};

void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendPty : public testing::TestWithParam<TCase> {};

TEST_P(SendPty, QvfaxSendsThroughTheSimulator) {
  const TCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> pages;
  std::string doc = WriteDocument(dir + "doc.QFF", pages);
  std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::vector<std::string> simArgs = {Tool("qvmodemsim"), link,        "--answer",     c.faxClass,
                                      "--capture",        dir + "cap", "--time-limit", "80"};
  if (*c.fault) {
    simArgs.push_back("--fault");
    simArgs.push_back(c.fault);
  }
  Child sim(simArgs, dir + "sim.out");
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");

  Child qvfax({Tool("qvfax"), "send", "--port", std::to_string(c.com), "--to", "5550200", doc,
               "--class", c.faxClass, "--attempts", "1", "--id", "QV SENDER"},
              dir + "qvfax.out");
  int rc = qvfax.Wait(kCallMs);
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(rc, c.exitCode) << out;
  EXPECT_NE(out.find(std::string("finish ") + c.finish + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1 first\n"), std::string::npos) << out;
  if (c.exitCode != 0) {
    EXPECT_NE(out.find("log 3\n"), std::string::npos) << out;
    return;
  }
  EXPECT_NE(out.find("log 1\nstatus"), std::string::npos) << out;
  EXPECT_NE(out.find("log 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 bps=9600 remote_id=\"QV MODEMSIM\""),
            std::string::npos)
      << out;
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string got = ReadFile(dir + "cap/page-" + std::to_string(p + 1) + ".raw");
    ASSERT_GE(got.size(), pages[p].size()) << "page " << p + 1;
    EXPECT_EQ(got.substr(got.size() - pages[p].size()), pages[p]) << "page " << p + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendPty,
    testing::Values(TCase{"Class2", 31, "2", "", 0, "0"}, TCase{"Class20", 32, "2.0", "", 0, "0"},
                    TCase{"Busy", 33, "2", "busy", 1, "-8064"},
                    TCase{"PageRefused20", 34, "2.0", "page-status=2@2", 1, "-8069"}),
    [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
