// qvfax receive over a pseudo-terminal: the modem simulator's far end calls
// and sends its pages, in Class 2 (data bit-reversed), Class 2.0 and Class 1
// (with EOM between the pages), with a bad page, a line lost in mid-page and
// a change of resolution.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <vector>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/receive_output.h"
#include "tests/faxengine/support/qff_bytes.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using qvtest::ReadFile;

// A QFF file of the simulator's pages in the given order, raw line data; the
// first `fine` of them at fine resolution.
std::string WritePages(const std::string &path, const std::vector<size_t> &order, size_t fine = 0) {
  auto pages = qvmodemsim::BuiltInPages();
  std::vector<faxtest::TPage> chosen;
  for (size_t i : order)
    chosen.push_back({uint16_t(chosen.size() < fine ? faximage::pfHighRes : 0), pages[i].data});
  qvtest::WriteFile(path, faxtest::QffBytes(chosen));
  return path;
}

struct TPtyCase {
  const char *name;
  const char *faxClass;
  int com;
  std::vector<std::string> simArgs;
  std::vector<size_t> sendOrder; // pages of a file to send; empty: the built-in two
  int exitCode;
  const char *result;         // code and text of the result line
  std::vector<size_t> stored; // the sent pages the file holds
  int endLog;
};

const TPtyCase kCases[] = {
    {"Class2", "2", 9, {}, {}, 0, "0 \"OK\"", {0, 1}, 5},
    {"Class20", "2.0", 10, {}, {}, 0, "0 \"OK\"", {0, 1}, 5},
    // Class 1 over the real dispatcher: page 1 ends with EOM, so CSI and DIS go
    // again before page 2, which the same file takes.
    {"Class1Eom", "1", 13, {"--eom", "1"}, {}, 0, "0 \"OK\"", {0, 1}, 5},
    // The bad page is cut off; the page sent again takes its number.
    {"Class2BadPage", "2", 11, {"--fault", "page-status=2@1"}, {}, 0, "0 \"OK\"", {0, 1}, 5},
    // The hang-up report in page 3 ends the call; pages 1 and 2 stay.
    {"Class20LineLostInPage3",
     "2.0",
     12,
     {"--fault", "drop-page=3"},
     {0, 1, 0},
     1,
     "-8069 \"Fax failed in mid-session\"",
     {0, 1},
     7},
};

void PrintTo(const TPtyCase &c, std::ostream *os) { *os << c.name; }

class QvfaxReceive : public testing::TestWithParam<TPtyCase> {};

// Each received file holds exactly the complete pages, byte for byte as the
// simulator sent them (its fill after RTC aside).
TEST_P(QvfaxReceive, TakesAFaxFromTheSimulator) {
  const TPtyCase &c = GetParam();
  std::string dir = qvtest::ScratchDir() + "com" + std::to_string(c.com) + "/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string bin = std::getenv("QV_BINARY_DIR");
  std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::vector<std::string> simArgs = {
      bin + "/tools/qvmodemsim", link, "--call", c.faxClass, "--time-limit", "60"};
  simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
  if (!c.sendOrder.empty())
    simArgs.insert(simArgs.end(), {"--send", WritePages(dir + "send.qff", c.sendOrder)});
  qvtest::Child sim(simArgs, dir + "sim.out");
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  qvtest::Child qvfax({bin + "/tools/qvfax", "receive", "--port", std::to_string(c.com), "--dir",
                       dir, "--class", c.faxClass, "--one-fax", "--exit-on-error", "--time-limit",
                       "60"},
                      dir + "qvfax.out");
  std::string out;
  ASSERT_EQ(qvfax.Wait(90000), c.exitCode) << (out = ReadFile(dir + "qvfax.out"));
  out = ReadFile(dir + "qvfax.out");
  EXPECT_NE(out.find("accept\n"), std::string::npos) << out;
  std::string file = faxtest::ReceivedFileOf(out, c.result, int(c.stored.size()), c.endLog);
  size_t started = out.find("log 4 ");
  EXPECT_EQ(out.find("log 4 ", started + 1), std::string::npos) << "one file: " << out;
  std::string bytes = ReadFile(file);
  ASSERT_GE(bytes.size(), faximage::qffFileHeaderSize);
  auto h = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
  EXPECT_EQ(h.PageCount, c.stored.size());
  auto sent = qvmodemsim::BuiltInPages();
  size_t at = h.FirstPageOffset;
  for (size_t p = 0; p < c.stored.size() && at + faximage::qffPageHeaderSize <= bytes.size(); ++p) {
    auto ph = faximage::UnpackPageHeader(reinterpret_cast<const uint8_t *>(bytes.data() + at));
    at += faximage::qffPageHeaderSize;
    std::string data = bytes.substr(at, ph.DataLength);
    at += ph.DataLength;
    const std::string &want = sent[c.stored[p]].data;
    EXPECT_EQ(data.substr(0, want.size()), want) << p;
    EXPECT_EQ(data.find_first_not_of('\0', want.size()), std::string::npos) << p;
  }
  EXPECT_EQ(at, bytes.size()) << "nothing after the complete pages";
  // After a lost line the simulator waits out its time limit: it is ended here.
  if (c.exitCode == 0)
    sim.Wait(20000);
}

INSTANTIATE_TEST_SUITE_P(Cases, QvfaxReceive, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TPtyCase> &i) { return i.param.name; });

// Page counts of the QFF files in dir, by name.
std::map<std::string, int> QffFiles(const std::string &dir) {
  std::map<std::string, int> counts;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::string bytes = ReadFile(e.path().string());
    if (e.path().filename() == "send.qff" || bytes.size() < faximage::qffFileHeaderSize ||
        bytes.compare(0, 3, "QFF") != 0)
      continue;
    counts[e.path().filename().string()] =
        faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount;
  }
  return counts;
}

struct TResolutionCase {
  const char *name;
  int com;
  std::vector<std::string> simArgs;
  int exitCode;
  std::string result;
  std::vector<int> filePages; // the pages of each file left, in the order made
};

const TResolutionCase kResolutionCases[] = {
    {"ThreePages", 14, {}, 0, "result=0 \"OK\" pages=3 ", {1, 2}},
    {"LineLostInPage2",
     15,
     {"--fault", "drop-page=2"},
     1,
     "result=-8069 \"Fax failed in mid-session\" pages=1 ",
     {1}},
};

void PrintTo(const TResolutionCase &c, std::ostream *os) { *os << c.name; }

class QvfaxReceiveResolutions : public testing::TestWithParam<TResolutionCase> {};

// Class 2.0, a fine page then two standard ones: a file per resolution, and
// the result counts every page of the fax. When the line goes in page 2, the
// file opened for it holds no page and is not left behind.
TEST_P(QvfaxReceiveResolutions, EveryPageCountsAndNoEmptyFileStays) {
  const TResolutionCase &c = GetParam();
  std::string bin = std::getenv("QV_BINARY_DIR");
  std::string dir = qvtest::ScratchDir() + "com" + std::to_string(c.com) + "/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::vector<std::string> simArgs = {bin + "/tools/qvmodemsim",
                                      link,
                                      "--call",
                                      "2.0",
                                      "--time-limit",
                                      "60",
                                      "--send",
                                      WritePages(dir + "send.qff", {0, 1, 0}, 1)};
  simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
  qvtest::Child sim(simArgs, dir + "sim.out");
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  qvtest::Child qvfax({bin + "/tools/qvfax", "receive", "--port", std::to_string(c.com), "--dir",
                       dir, "--class", "2.0", "--one-fax", "--exit-on-error", "--time-limit", "60"},
                      dir + "qvfax.out");
  int rc = qvfax.Wait(90000);
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(rc, c.exitCode) << out;
  EXPECT_NE(out.find(c.result), std::string::npos) << out;
  std::map<std::string, int> files = QffFiles(dir);
  std::vector<int> pages;
  for (size_t at = out.find("name "); at != std::string::npos; at = out.find("\nname ", at + 1)) {
    size_t from = out.find("name ", at) + 5;
    std::string name = out.substr(from, out.find('\n', from) - from);
    name = name.substr(name.rfind('/') + 1);
    if (files.count(name))
      pages.push_back(files[name]);
  }
  EXPECT_EQ(pages, c.filePages) << out;
  EXPECT_EQ(files.size(), c.filePages.size()) << out;
  if (c.exitCode == 0)
    sim.Wait(20000);
}

INSTANTIATE_TEST_SUITE_P(Cases, QvfaxReceiveResolutions, testing::ValuesIn(kResolutionCases),
                         [](const testing::TestParamInfo<TResolutionCase> &i) {
                           return i.param.name;
                         });

} // namespace
