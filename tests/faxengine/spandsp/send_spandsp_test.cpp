// qvfax send against SpanDSP's fax machine through its Class 1 soft modem on a
// pseudo-terminal, in real time: the far end must get our pages pixel for
// pixel below the lead-in, at each speed it offers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "faximage/qff_format.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tests/faxengine/support/source_pages.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using qvtest::Child;

constexpr int kCallMs = 120000;

using faxtest::RunTool;
using faxtest::TBridgeRun;
using qvtest::ReadFile;

std::string Tool(const std::string &name) { return faxtest::BuiltTool(name); }

std::string MakeDocument(const std::string &dir, bool finePage2,
                         std::vector<std::string> &sources) {
  std::string doc = faxtest::MakeSourceDocument(dir, finePage2, sources);
  EXPECT_FALSE(doc.empty()) << ReadFile(dir + "enc.out");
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

// Each received page from the first one given, below our 8 white lead-in rows
// (and as many header rows), is its source image.
void ExpectPagesEqual(const std::vector<std::string> &sources, size_t first = 0,
                      int headerRows = 0) {
  std::string rx = qvtest::ScratchDir() + "rx.tif";
  for (size_t p = 0; p < sources.size(); ++p) {
    std::string page = rx + "[" + std::to_string(first + p) + "]";
    EXPECT_EQ(faxtest::PageDifference(page, 8 + headerRows, sources[p], std::to_string(p)), "")
        << "page " << first + p + 1;
  }
}

// The cover text as our text converter draws it at its left margin of 50
// pixels: the image the far end must show below the lead-in.
std::string CoverImage(const std::string &cover) {
  std::string dir = qvtest::ScratchDir();
  EXPECT_EQ(RunTool({Tool("qfftool"), "convert", "--type", "text", "--margin", "50", cover,
                     dir + "cover.QFF"},
                    dir + "cover.out"),
            0)
      << ReadFile(dir + "cover.out");
  EXPECT_EQ(RunTool({Tool("qfftool"), "decode", dir + "cover.QFF", "1", dir + "cover.pbm"},
                    dir + "cover.out"),
            0)
      << ReadFile(dir + "cover.out");
  return dir + "cover.pbm";
}

struct TSpeed {
  int com;
  int bps;
  int modems;
};

void PrintTo(const TSpeed &s, std::ostream *os) { *os << s.bps; }

class SendSpanDsp : public testing::TestWithParam<TSpeed> {};

// A text cover and a 2-page document: three pages at the speed asked.
TEST_P(SendSpanDsp, FarEndGetsEveryPageUnchanged) {
  const TSpeed sp = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = MakeDocument(dir, false, sources);
  std::ofstream(dir + "cover.txt") << "QuorvaFAX cover page\r\n\r\nTo: the far end\r\n";
  std::string coverImage = CoverImage(dir + "cover.txt");
  spandspbridge::Options o;
  o.modems = sp.modems;
  TCall c = Call(sp.com, o, doc, {"--bps", std::to_string(sp.bps), "--cover", dir + "cover.txt"});
  const spandspbridge::Result &r = c.far;
  ASSERT_EQ(c.rc, 0) << c.out << r.Summary();
  EXPECT_NE(c.out.find("finish 0\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("result=0 \"OK\" pages=3 bps=" + std::to_string(sp.bps)), std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("remote_id=\"QV BRIDGE\""), std::string::npos) << c.out;
  EXPECT_EQ(r.ExitCode(), 0) << r.Summary();
  EXPECT_EQ(r.pages, 3) << r.Summary();
  EXPECT_EQ(r.bitRate, sp.bps) << r.Summary();
  EXPECT_EQ(r.badRows, 0) << r.Summary();
  EXPECT_EQ(r.remoteId.substr(0, r.remoteId.find_last_not_of(' ') + 1), "QV SENDER");
  ExpectPagesEqual({coverImage});
  ExpectPagesEqual(sources, 1);
  // The pages' bytes and time as qvfax counts them: from each page's first
  // byte to the modem's answer to its end, so no faster than the line.
  size_t at = c.out.find(" page_bytes=");
  ASSERT_NE(at, std::string::npos) << c.out;
  long bytes = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(c.out.c_str() + at, " page_bytes=%ld page_seconds=%lf", &bytes, &seconds),
            2)
      << c.out;
  ASSERT_GT(seconds, 0) << c.out;
  double bps = bytes * 8 / seconds;
  EXPECT_LE(bps, sp.bps) << c.out;
  EXPECT_GE(bps, sp.bps * 0.5) << c.out;
}

// A header line: its rows below the lead-in carry text, the page follows unchanged.
TEST(SendSpanDspHeader, HeaderRowsAboveThePage) {
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = MakeDocument(dir, false, sources);
  TCall c = Call(155, {}, doc, {"--bps", "9600", "--header", "QV SENDER HEADER LINE"});
  ASSERT_EQ(c.rc, 0) << c.out << c.far.Summary();
  EXPECT_EQ(c.far.pages, 2);
  EXPECT_EQ(c.far.badRows, 0);
  // The header's small fax font is 8 rows high at standard resolution.
  constexpr int kHeaderRows = 8;
  ExpectPagesEqual(sources, 0, kHeaderRows);
  for (int p = 0; p < 2; ++p) {
    std::string page = dir + "rx.tif[" + std::to_string(p) + "]";
    std::string out = dir + "mean.out";
    RunTool({"convert-im6.q16", page, "-crop", "1728x" + std::to_string(kHeaderRows) + "+0+8",
             "-format", "%[fx:mean]", "info:"},
            out);
    double mean = std::atof(ReadFile(out).c_str());
    EXPECT_LT(mean, 1.0) << "page " << p + 1 << ": the header rows are white";
    EXPECT_GT(mean, 0.5) << "page " << p + 1;
  }
}

// The DCS frames the DTE wrote, from the bridge's byte log: the FIF after the
// address, control and DCS code.
std::vector<std::string> DcsWritten(const std::string &byteLog) {
  std::string bytes;
  std::istringstream in(ReadFile(byteLog));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, dir, hex;
    words >> time >> dir;
    if (dir != "A>")
      continue;
    while (words >> hex)
      bytes += char(std::stoi(hex, nullptr, 16));
  }
  std::vector<std::string> dcs;
  const std::string head("\xFF\x13\x83", 3);
  for (size_t at = bytes.find(head); at != std::string::npos; at = bytes.find(head, at + 1))
    dcs.push_back(bytes.substr(at + 3, bytes.find("\x10\x03", at) - at - 3));
  return dcs;
}

// A spoilt training check draws FTT: DCS and training again one speed lower;
// below 12000 V.17 gives way to V.29, 9600 then 7200.
struct TFallback {
  int com;
  int spoil;
  int bps;
  std::vector<int> rates; // rate bits of each DCS
};

void PrintTo(const TFallback &f, std::ostream *os) { *os << f.spoil; }

class SendSpanDspFallback : public testing::TestWithParam<TFallback> {};

TEST_P(SendSpanDspFallback, FailedTrainingFallsBack) {
  const TFallback f = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = MakeDocument(dir, false, sources);
  spandspbridge::Options o;
  o.spoilTcf = f.spoil;
  o.byteLog = dir + "bytes.log";
  TCall c = Call(f.com, o, doc, {"--bps", "14400"});
  ASSERT_EQ(c.rc, 0) << c.out << c.far.Summary();
  EXPECT_EQ(c.far.spoiltTcf, f.spoil);
  EXPECT_EQ(c.far.bitRate, f.bps) << c.far.Summary();
  EXPECT_EQ(c.far.pages, 2);
  EXPECT_EQ(c.far.badRows, 0);
  std::vector<int> rates;
  for (const std::string &d : DcsWritten(o.byteLog))
    rates.push_back(d.size() >= 2 ? uint8_t(d[1]) & 0x3C : -1);
  EXPECT_EQ(rates, f.rates);
  ExpectPagesEqual(sources);
}

INSTANTIATE_TEST_SUITE_P(Spoilt, SendSpanDspFallback,
                         testing::Values(TFallback{24, 1, 12000, {0x20, 0x28}},
                                         TFallback{156, 3, 7200, {0x20, 0x28, 0x04, 0x0C}}),
                         [](const testing::TestParamInfo<TFallback> &i) {
                           return "Spoil" + std::to_string(i.param.spoil);
                         });

TEST(SendSpanDspNoTraining, NoTrainingAtAnySpeedFails) {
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
    EXPECT_NE(c.out.find("result=-8060 \"Fax incompatible with remote fax: page 2 is in fine "
                         "resolution; the receiving fax takes standard resolution only\""),
              std::string::npos)
        << c.out;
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
