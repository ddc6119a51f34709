// A modem that goes away under qvfax, in real time: the simulator program on a
// pseudo-terminal is killed, so its end of the line closes and the port's node
// goes, as an unplugged USB modem's does. qvfax reports the port and exits,
// while it waits for a call, in a fax it receives and in a page it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "serial/port_resolver.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/wide_page.h"

namespace {

using qvtest::Child;
using qvtest::ReadFile;
using widetest::Tool;

// Waits (bounded) until the file holds text.
bool OutputHas(const std::string &file, const std::string &text, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ReadFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A page of fine stripes, long enough at the line's rate to be cut off in.
void WriteLongPagePbm(const std::string &path) {
  constexpr int kWidth = 1728, kRows = 200;
  std::string bits;
  for (int y = 0; y < kRows; ++y)
    bits += std::string(kWidth / 8, y % 2 ? '\x55' : '\xAA');
  std::ofstream(path, std::ios::binary) << "P4\n" << kWidth << " " << kRows << "\n" << bits;
}

TEST(PortLostPty, QvfaxReportsTheGonePortAndExits) {
  const std::string dir = qvtest::ScratchDir();
  WriteLongPagePbm(dir + "src.pbm");
  ASSERT_EQ(Child({Tool("qfftool"), "encode", dir + "src.pbm", dir + "doc.QFF"}, dir + "encode.out")
                .Wait(30000),
            0)
      << ReadFile(dir + "encode.out");
  ASSERT_EQ(mkdir((dir + "rx").c_str(), 0700), 0);
  const struct {
    const char *name;
    std::vector<std::string> sim;
    std::vector<std::string> qvfax;
    const char *before; // what qvfax says before the modem goes
  } cases[] = {
      {"waiting for a call",
       {"--answer", "1"},
       {"receive", "--dir", dir + "rx", "--class", "1", "--one-fax"},
       "status 20"},
      {"receiving a page",
       {"--call", "1", "--send", dir + "doc.QFF"},
       {"receive", "--dir", dir + "rx", "--class", "1", "--one-fax"},
       "status 24"},
      {"sending a page",
       {"--answer", "1"},
       {"send", "--to", "5550200", dir + "doc.QFF", "--class", "1", "--attempts", "1"},
       "status 4"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = std::to_string(++n);
    const std::string out = dir + "qvfax" + port + ".out";
    auto sim = widetest::StartModem(Tool("qvmodemsim"), serial::PortFolder() + "COM" + port, c.sim,
                                    dir + "sim" + port + ".out");
    std::vector<std::string> args{Tool("qvfax")};
    args.insert(args.end(), c.qvfax.begin(), c.qvfax.end());
    args.insert(args.end(), {"--port", port, "--time-limit", "100"});
    Child qvfax(args, out);
    ASSERT_TRUE(OutputHas(out, c.before, 60000)) << ReadFile(out);
    sim.reset(); // killed: the line and its node go at once
    const auto lost = std::chrono::steady_clock::now();
    EXPECT_EQ(qvfax.Wait(15000), 1) << ReadFile(out);
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(15));
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("\"Fatal time out: " + serial::PortFolder() + "COM" + port +
                        ": No such device\""),
              std::string::npos)
        << said;
  }
}

} // namespace
