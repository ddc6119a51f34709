// qvfax send through the modem simulator program on a pseudo-terminal, in real
// time: Class 2 and 2.0 sessions reach the far end page for page, and a busy
// line gives the busy code and exit 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <poll.h>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "runtime/errors.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/source_pages.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using qvtest::Child;

// The longest time in milliseconds that a test waits for one qvfax run to end: 90 s, longer than
// the "--time-limit 80" given to the simulator below.
constexpr int kCallMs = 90000;

using qvtest::ReadFile;

// Builds a tool's path from the QV_BINARY_DIR environment variable, e.g. "qvfax" gives
// "<QV_BINARY_DIR>/tools/qvfax".
std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

// One send scenario: how the simulator is set up and what qvfax must print and return.
struct TCase {
  const char *name;
  // The port number: the simulator's link is PortFolder() + "COM" + com, and qvfax gets the same
  // number after --port; every case below uses a different number.
  int com;
  // Given both to the simulator's --answer and to qvfax's --class.
  const char *faxClass;
  // Each entry becomes one "--fault <entry>" pair on the simulator's command line.
  std::vector<std::string> faults;
  // A value other than 0 selects the error checks and skips the page comparison.
  int exitCode;
  // Matched after "finish " in qvfax's output, and turned into a number with stoi to look up the
  // error text.
  const char *finish;
  std::vector<std::string> extra; // more qvfax arguments
  const char *logs;               // the log lines in order
  std::string cause = {};         // what follows the error's text
};

// Used by gtest to print a parameter, so a failure shows only the case's name.
void PrintTo(const TCase &c, std::ostream *os) { *os << c.name; }

class SendPty : public testing::TestWithParam<TCase> {};

// Starts the simulator, waits for its link, runs one qvfax send against it and checks qvfax's
// output; on success it also compares the pages the simulator captured.
TEST_P(SendPty, QvfaxSendsThroughTheSimulator) {
  const TCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> pages;
  // pages receives each page as the simulator should capture it; the loop at the end compares
  // against these.
  std::string doc = faxtest::WriteSimulatorDocument(dir + "doc.QFF", &pages);
  std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::vector<std::string> simArgs = {Tool("qvmodemsim"), link,        "--answer",     c.faxClass,
                                      "--capture",        dir + "cap", "--time-limit", "80"};
  for (const std::string &f : c.faults) {
    simArgs.push_back("--fault");
    simArgs.push_back(f);
  }
  Child sim(simArgs, dir + "sim.out");
  // Up to 250 polls of 20 ms, about 5 s, for the simulator to create its link; poll with no
  // descriptors only sleeps.
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");

  std::vector<std::string> args = {Tool("qvfax"), "send",       "--port", std::to_string(c.com),
                                   "--to",        "5550200",    doc,      "--class",
                                   c.faxClass,    "--attempts", "1",      "--id",
                                   "QV SENDER"};
  // The case's extra arguments go after the fixed ones.
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  Child qvfax(args, dir + "qvfax.out");
  int rc = qvfax.Wait(kCallMs);
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(rc, c.exitCode) << out;
  // The trailing "\n" makes the match exact, so a longer code that merely starts with c.finish
  // does not count.
  EXPECT_NE(out.find(std::string("finish ") + c.finish + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1 first\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" last\n"), std::string::npos) << out;
  std::string logs;
  // Joins the text after each "log " up to the end of its line, so "log 1" and later "log 2" give
  // "12", which is compared with c.logs.
  for (size_t at = out.find("log "); at != std::string::npos; at = out.find("log ", at + 1))
    logs += out.substr(at + 4, out.find('\n', at) - at - 4);
  EXPECT_EQ(logs, c.logs) << out;
  if (c.exitCode != 0) {
    std::string code = c.finish;
    // A cancel is no error of the fax: the session ends as the user asked.
    bool cancelled = std::find(c.extra.begin(), c.extra.end(), "--time-limit") != c.extra.end();
    // An "error" line must appear exactly when the session was not cancelled.
    EXPECT_EQ(out.find("error " + code + "\n") != std::string::npos, !cancelled) << out;
    if (cancelled) {
      EXPECT_NE(out.find("status 42 last\n"), std::string::npos) << out;
    }
    // For "-8064", stoi gives -8064, and the text looked up for that number must appear in the
    // result line.
    std::string text = runtime::LookupErrorText(std::stoi(code));
    if (!c.cause.empty())
      text += ": " + c.cause;
    // The result line reads result=<code> "<text>", or result=<code> "<text>: <cause>" when a
    // cause is given.
    EXPECT_NE(out.find("result=" + code + " \"" + text + "\""), std::string::npos) << out;
    return;
  }
  // On success the first log line, "log 1", must be followed directly by a status line.
  EXPECT_NE(out.find("log 1\nstatus"), std::string::npos) << out;
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 bps=9600 remote_id=\"QV MODEMSIM\""),
            std::string::npos)
      << out;
  // The simulator must itself exit with 0 within 30 s.
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
  // A captured page may carry extra bytes in front; only its tail, as long as the expected page,
  // must match it.
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string got = ReadFile(dir + "cap/page-" + std::to_string(p + 1) + ".raw");
    ASSERT_GE(got.size(), pages[p].size()) << "page " << p + 1;
    EXPECT_EQ(got.substr(got.size() - pages[p].size()), pages[p]) << "page " << p + 1;
  }
}

// qvfax ended by --time-limit wherever the call then is (training, a page,
// between pages) leaves the modem ready: the next qvfax send goes through.
struct TCancelCase {
  // Unlike TCase, no expected results are given: every case expects the same outcome.
  const char *name;
  int com;
  const char *faxClass;
};

void PrintTo(const TCancelCase &c, std::ostream *os) { *os << c.name; }

class SendPtyCancel : public testing::TestWithParam<TCancelCase> {};

// Cancels a first qvfax send with --time-limit 7, then checks that a second send over the same
// simulator ends with 0 and two pages.
TEST_P(SendPtyCancel, TheNextQvfaxSendGoesThrough) {
  const TCancelCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::string doc = faxtest::WriteSimulatorDocument(dir + "doc.QFF");
  std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
  // The modem's work is done with the second call, whatever the far end took
  // of the first.
  std::ofstream(dir + "two-calls.scn") << "expect: ATD\n\nexpect: ATD\n";
  // The simulator gets 110 s, enough for two calls.
  Child sim({Tool("qvmodemsim"), link, "--answer", c.faxClass, "--scenario", dir + "two-calls.scn",
             "--capture", dir + "cap", "--time-limit", "110"},
            dir + "sim.out");
  // The same wait of about 5 s for the link as in SendPty.
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  // Runs one qvfax send with the given extra arguments; it expects exit code 0 with none and 1
  // with any, and returns qvfax's output.
  auto send = [&](const std::vector<std::string> &extra, const std::string &out) {
    std::vector<std::string> args = {
        Tool("qvfax"), "send",     "--port", std::to_string(c.com), "--to",       "5550200", doc,
        "--class",     c.faxClass, "--id",   "QV SENDER",           "--attempts", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    Child qvfax(args, out);
    EXPECT_EQ(qvfax.Wait(kCallMs), extra.empty() ? 0 : 1) << ReadFile(out);
    return ReadFile(out);
  };
  std::string cancelled = send({"--time-limit", "7"}, dir + "cancelled.out");
  // -6005 is the finish code that the TimeLimit case of SendPty also expects.
  EXPECT_NE(cancelled.find("finish -6005\n"), std::string::npos) << cancelled;
  std::string out = send({}, dir + "qvfax.out");
  // On failure the simulator's commands.log is printed as well, to show what it received.
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 "), std::string::npos)
      << out << ReadFile(dir + "cap/commands.log");
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
}

// One cancel case per fax class, each on its own port; the last argument names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(Classes, SendPtyCancel,
                         testing::Values(TCancelCase{"Class1", 158, "1"},
                                         TCancelCase{"Class2", 159, "2"},
                                         TCancelCase{"Class20", 160, "2.0"}),
                         [](const testing::TestParamInfo<TCancelCase> &i) { return i.param.name; });

// The lambda at the end names each test after its case, e.g. SendPty's "Busy".
INSTANTIATE_TEST_SUITE_P(
    Cases, SendPty,
    testing::Values(
        TCase{"Class2", 31, "2", {}, 0, "0", {}, "12"},
        TCase{"Class20", 32, "2.0", {}, 0, "0", {}, "12"},
        // Every answer 1.5 s late, well inside the 10 s the engine waits.
        TCase{"SlowAnswers", 141, "2.0", {"slow=1500"}, 0, "0", {}, "12"},
        TCase{"Busy", 33, "2", {"busy"}, 1, "-8064", {}, "13"},
        TCase{"NoAnswer", 142, "2", {"no-answer"}, 1, "-8064", {}, "13"},
        TCase{"NoDialtone", 143, "2.0", {"no-dialtone"}, 1, "-8067", {}, "13"},
        TCase{"Voice", 144, "2", {"voice"}, 1, "-8065", {}, "13"},
        TCase{"SilenceAfterDial", 145, "2", {"silence"}, 1, "-8074", {"--dial-wait", "3"}, "13"},
        // The modem refuses its set-up: no fax was begun, so nothing is logged.
        TCase{"ErrorAtInit", 146, "2", {"error-init"}, 1, "-8061", {}, ""},
        TCase{"PageRefused2", 147, "2", {"page-status=2@1"}, 1, "-8069", {}, "13"},
        TCase{"PageRefused20", 34, "2.0", {"page-status=2@2"}, 1, "-8069", {}, "13"},
        TCase{"PageStatus4", 148, "2", {"page-status=4@1"}, 1, "-6005", {}, "13"},
        TCase{"PageStatus9", 149, "2", {"page-status=9@2"}, 1, "-8070", {}, "13"},
        TCase{"CarrierLostInPage",
              150,
              "2",
              {"drop-page=1"},
              1,
              "-8061",
              {},
              "13",
              "the modem hung up with +FHNG:40 (unspecified error in transmit phase C)"},
        // --time-limit cancels a call that never connects.
        TCase{"TimeLimit", 151, "2", {"silence"}, 1, "-6005", {"--time-limit", "3"}, "13"}),
    [](const testing::TestParamInfo<TCase> &i) { return i.param.name; });

} // namespace
