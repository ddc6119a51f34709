// qvfax send against SpanDSP's fax machine through its Class 1 soft modem on a
// pseudo-terminal, in real time: the far end must get our pages pixel for
// pixel below the lead-in, at each speed it offers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using qvtest::Child;

constexpr int kWidth = 1728;
constexpr int kRows = 200;
constexpr int kCallMs = 120000;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int RunTool(const std::vector<std::string> &args, const std::string &out) {
  return Child(args, out).Wait(30000);
}

std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

// A page of bars and blocks that differ by seed, as a binary PBM.
void WritePbm(const std::string &path, int seed) {
  std::string bits;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth / 8; ++x) {
      bool black = ((x / (3 + seed)) % 2 == 0 && (y / 10) % 3 == seed % 3) ||
                   (y > 100 + seed * 10 && y < 140 && x > 20 && x < 60 + seed * 10);
      bits += char(black ? 0xFF : 0x00);
    }
  std::ofstream(path, std::ios::binary) << "P4\n" << kWidth << " " << kRows << "\n" << bits;
}

// The page of a one-page QFF file: its header and data as stored.
std::string StoredPage(const std::string &qff) {
  return ReadFile(qff).substr(faximage::qffFirstPageOffset);
}

// The bridge on a thread, keeping its result.
class TBridgeRun {
public:
  ~TBridgeRun() {
    if (bridge)
      bridge->Stop();
    if (runner.joinable())
      runner.join();
  }
  bool Start(spandspbridge::Options o, std::string &error) {
    bridge = std::make_unique<spandspbridge::Bridge>(o);
    if (!bridge->Start(error))
      return false;
    runner = std::thread([this] { result = bridge->Run(); });
    return true;
  }
  spandspbridge::Result Wait() {
    runner.join();
    return result;
  }
  std::unique_ptr<spandspbridge::Bridge> bridge;
  std::thread runner;
  spandspbridge::Result result;
};

// A 2-page QFF made by our encoder from known images (page 2 fine when asked),
// and the source images.
std::string MakeDocument(const std::string &dir, bool finePage2,
                         std::vector<std::string> &sources) {
  std::string fileBytes;
  for (int p = 0; p < 2; ++p) {
    std::string pbm = dir + "src" + std::to_string(p) + ".pbm";
    WritePbm(pbm, p);
    sources.push_back(pbm);
    std::string one = dir + "one" + std::to_string(p) + ".QFF";
    std::vector<std::string> args = {Tool("qfftool"), "encode", pbm, one};
    if (p == 1 && finePage2)
      args.insert(args.begin() + 2, "--fine");
    EXPECT_EQ(RunTool(args, dir + "enc.out"), 0) << ReadFile(dir + "enc.out");
    fileBytes += StoredPage(one);
  }
  faximage::TQffFileHeader h;
  h.Signature = faximage::qffSignature;
  h.PageCount = 2;
  h.FirstPageOffset = faximage::qffFirstPageOffset;
  auto fh = faximage::PackFileHeader(h);
  std::string doc = dir + "doc.QFF";
  std::ofstream(doc, std::ios::binary) << std::string(fh.begin(), fh.end()) + fileBytes;
  return doc;
}

struct TCall {
  int rc;
  std::string out;
  spandspbridge::Result far;
};

// qvfax send of doc through the bridge on COMcom.
TCall Call(int com, spandspbridge::Options o, const std::string &doc,
           std::vector<std::string> extra) {
  std::string dir = qvtest::ScratchDir();
  o.link = serial::PortFolder() + "COM" + std::to_string(com);
  o.rxTiff = dir + "rx.tif";
  o.timeLimitS = 110;
  TBridgeRun bridge;
  std::string error;
  EXPECT_TRUE(bridge.Start(o, error)) << error;
  std::vector<std::string> args = {Tool("qvfax"), "send",    "--port",   std::to_string(com),
                                   "--to",        "5550200", doc,        "--class",
                                   "1",           "--id",    "QV SENDER"};
  args.insert(args.end(), extra.begin(), extra.end());
  Child qvfax(args, dir + "qvfax.out");
  TCall c;
  c.rc = qvfax.Wait(kCallMs);
  c.far = bridge.Wait();
  c.out = ReadFile(dir + "qvfax.out");
  return c;
}

// Each received page below our 8 white lead-in rows is its source image.
void ExpectPagesEqual(const std::vector<std::string> &sources) {
  std::string dir = qvtest::ScratchDir();
  for (size_t p = 0; p < sources.size(); ++p) {
    std::string got = dir + "got" + std::to_string(p) + ".pbm";
    ASSERT_EQ(
        RunTool({"convert-im6.q16", dir + "rx.tif[" + std::to_string(p) + "]", "-chop", "0x8", got},
                dir + "conv.out"),
        0)
        << ReadFile(dir + "conv.out");
    RunTool({"compare-im6.q16", "-metric", "AE", got, sources[p], "null:"}, dir + "cmp.out");
    EXPECT_EQ(ReadFile(dir + "cmp.out"), "0") << "page " << p + 1;
  }
}

struct TSpeed {
  int com;
  int bps;
  int modems;
};

void PrintTo(const TSpeed &s, std::ostream *os) { *os << s.bps; }

class SendSpanDsp : public testing::TestWithParam<TSpeed> {};

TEST_P(SendSpanDsp, FarEndGetsEveryPageUnchanged) {
  const TSpeed sp = GetParam();
  std::vector<std::string> sources;
  std::string doc = MakeDocument(qvtest::ScratchDir(), false, sources);
  spandspbridge::Options o;
  o.modems = sp.modems;
  TCall c = Call(sp.com, o, doc, {"--bps", std::to_string(sp.bps)});
  const spandspbridge::Result &r = c.far;
  ASSERT_EQ(c.rc, 0) << c.out << r.Summary();
  EXPECT_NE(c.out.find("finish 0\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("result=0 \"OK\" pages=2 bps=" + std::to_string(sp.bps)), std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("remote_id=\"QV BRIDGE\""), std::string::npos) << c.out;
  EXPECT_EQ(r.ExitCode(), 0) << r.Summary();
  EXPECT_EQ(r.pages, 2) << r.Summary();
  EXPECT_EQ(r.bitRate, sp.bps) << r.Summary();
  EXPECT_EQ(r.badRows, 0) << r.Summary();
  EXPECT_EQ(r.remoteId.substr(0, r.remoteId.find_last_not_of(' ') + 1), "QV SENDER");
  ExpectPagesEqual(sources);
}

// A spoilt training check draws FTT: DCS and training again one speed lower.
TEST(SendSpanDspFallback, FailedTrainingFallsBackOneSpeed) {
  std::vector<std::string> sources;
  std::string doc = MakeDocument(qvtest::ScratchDir(), false, sources);
  spandspbridge::Options o;
  o.spoilTcf = 1;
  TCall c = Call(24, o, doc, {"--bps", "14400"});
  ASSERT_EQ(c.rc, 0) << c.out << c.far.Summary();
  EXPECT_EQ(c.far.spoiltTcf, 1);
  EXPECT_EQ(c.far.bitRate, 12000) << c.far.Summary();
  EXPECT_EQ(c.far.pages, 2);
  EXPECT_EQ(c.far.badRows, 0);
  ExpectPagesEqual(sources);
}

TEST(SendSpanDspFallback, NoTrainingAtAnySpeedFails) {
  std::vector<std::string> sources;
  std::string doc = MakeDocument(qvtest::ScratchDir(), false, sources);
  spandspbridge::Options o;
  o.spoilTcf = 99;
  o.modems = faxtest::kV27ter;
  TCall c = Call(25, o, doc, {"--bps", "4800"});
  EXPECT_EQ(c.rc, 1) << c.out;
  EXPECT_NE(c.out.find("error -8062\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("log 3\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("finish -8062\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("result=-8062 \"Modems failed to train\""), std::string::npos) << c.out;
}

// A fine page after a standard one goes under a new DCS, by MPS or EOM alike.
struct TFineCase {
  int com;
  bool renegotiate;
  bool noFine;
};

void PrintTo(const TFineCase &c, std::ostream *os) { *os << "COM" << c.com; }

class SendSpanDspFine : public testing::TestWithParam<TFineCase> {};

TEST_P(SendSpanDspFine, FinePageAfterAStandardOne) {
  const TFineCase k = GetParam();
  std::vector<std::string> sources;
  std::string doc = MakeDocument(qvtest::ScratchDir(), true, sources);
  spandspbridge::Options o;
  o.noFine = k.noFine;
  std::vector<std::string> extra = {"--bps", "9600"};
  if (k.renegotiate)
    extra.push_back("--renegotiate");
  TCall c = Call(k.com, o, doc, extra);
  if (k.noFine) {
    EXPECT_EQ(c.rc, 1) << c.out;
    EXPECT_NE(c.out.find("finish -8060\n"), std::string::npos) << c.out;
    return;
  }
  ASSERT_EQ(c.rc, 0) << c.out << c.far.Summary();
  EXPECT_EQ(c.far.ExitCode(), 0) << c.far.Summary();
  EXPECT_EQ(c.far.pages, 2);
  std::string dir = qvtest::ScratchDir();
  RunTool({"tiffinfo", dir + "rx.tif"}, dir + "info.out");
  std::string info = ReadFile(dir + "info.out");
  size_t second = info.find("TIFF Directory at offset", info.find("TIFF Directory at offset") + 1);
  ASSERT_NE(second, std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 204, 196 pixels/inch", second), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Ways, SendSpanDspFine,
                         testing::Values(TFineCase{26, false, false}, TFineCase{27, true, false},
                                         TFineCase{28, false, true}),
                         [](const testing::TestParamInfo<TFineCase> &i) {
                           return std::string(i.param.renegotiate ? "Eom" : "Mps") +
                                  (i.param.noFine ? "RemoteWithoutFine" : "");
                         });

INSTANTIATE_TEST_SUITE_P(
    Speeds, SendSpanDsp,
    testing::Values(TSpeed{21, 14400, faxtest::kV27ter | faxtest::kV29 | faxtest::kV17},
                    TSpeed{22, 9600, faxtest::kV27ter | faxtest::kV29},
                    TSpeed{23, 4800, faxtest::kV27ter}),
    [](const testing::TestParamInfo<TSpeed> &i) { return "Bps" + std::to_string(i.param.bps); });

} // namespace
