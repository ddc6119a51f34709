// qvfax receive over a pseudo-terminal: the modem simulator's far end calls
// and sends two pages, in Class 2 (data bit-reversed) and Class 2.0.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tools/qvmodemsim/pages.h"

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TPtyCase {
  const char *faxClass;
  int com;
};

TEST(QvfaxReceive, TakesOneFaxFromTheSimulator) {
  const TPtyCase cases[] = {{"2", 9}, {"2.0", 10}};
  for (const TPtyCase &c : cases) {
    SCOPED_TRACE(c.faxClass);
    std::string dir = qvtest::ScratchDir() + "class" + c.faxClass + "/";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::string bin = std::getenv("QV_BINARY_DIR");
    std::string link = serial::PortFolder() + "COM" + std::to_string(c.com);
    qvtest::Child sim({bin + "/tools/qvmodemsim", link, "--call", c.faxClass, "--time-limit", "60"},
                      dir + "sim.out");
    for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
    qvtest::Child qvfax({bin + "/tools/qvfax", "receive", "--port", std::to_string(c.com), "--dir",
                         dir, "--class", c.faxClass, "--one-fax", "--time-limit", "60"},
                        dir + "qvfax.out");
    ASSERT_EQ(qvfax.Wait(90000), 0) << ReadFile(dir + "qvfax.out");
    std::string out = ReadFile(dir + "qvfax.out");
    size_t name = out.find("name ");
    ASSERT_NE(name, std::string::npos) << out;
    std::string file = out.substr(name + 5, out.find('\n', name) - name - 5);
    EXPECT_NE(out.find("log 4 " + file + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("log 5 " + file + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("accept\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result=0 \"OK\" pages=2"), std::string::npos) << out;
    std::string bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), faximage::qffFileHeaderSize);
    auto h = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
    EXPECT_EQ(h.PageCount, 2);
    auto sent = qvmodemsim::BuiltInPages();
    size_t at = h.FirstPageOffset;
    for (int p = 0; p < 2 && at + faximage::qffPageHeaderSize <= bytes.size(); ++p) {
      auto ph = faximage::UnpackPageHeader(reinterpret_cast<const uint8_t *>(bytes.data() + at));
      at += faximage::qffPageHeaderSize;
      std::string data = bytes.substr(at, ph.DataLength);
      at += ph.DataLength;
      EXPECT_EQ(data.substr(0, sent[size_t(p)].data.size()), sent[size_t(p)].data) << p;
    }
    EXPECT_EQ(at, bytes.size());
    sim.Wait(20000);
  }
}

} // namespace
