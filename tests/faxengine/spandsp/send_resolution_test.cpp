// qvfax send to SpanDSP's fax machine, in real time, with pages of mixed
// resolution or width: a QFF cover and the document's pages each reach the far
// end at their own resolution and width, with exactly their rows; on a wide
// page the lead-in and the header line are as wide as the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using namespace faxtest;

// Our sender's white rows above every page, and the rows of a header line
// below them at standard resolution (twice as many at fine).
constexpr int kLeadInRows = 8;
constexpr int kHeaderRows = 8;

struct TMix {
  const char *name;
  int com;
  std::vector<bool> cover;                  // empty or one page
  std::vector<std::vector<bool>> documents; // joined into the body, in order
  int width = faxtest::kWidth;              // of every page
  std::string header = "";                  // the header line above every page
  std::vector<int> documentWidths = {};     // set: each document's own width
};

void PrintTo(const TMix &m, std::ostream *os) { *os << m.name; }

class SendMixedResolutions : public testing::TestWithParam<TMix> {};

TEST_P(SendMixedResolutions, EveryPageAtItsOwnResolution) {
  const TMix &mix = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<TSourcePage> sources;
  std::vector<std::string> args = {Tool("qvfax"), "send",    "--port",  std::to_string(mix.com),
                                   "--to",        "5550200", "--class", "1",
                                   "--bps",       "14400",   "--id",    "QV SENDER"};
  int seed = 0;
  if (!mix.cover.empty()) {
    args.push_back("--cover");
    args.push_back(MakeQff(dir + "cover.QFF", mix.cover, seed, sources, mix.width));
    seed += int(mix.cover.size());
  }
  for (size_t d = 0; d < mix.documents.size(); ++d) {
    int width = mix.documentWidths.empty() ? mix.width : mix.documentWidths[d];
    args.push_back(
        MakeQff(dir + "doc" + std::to_string(d) + ".QFF", mix.documents[d], seed, sources, width));
    seed += int(mix.documents[d].size());
  }
  if (!mix.header.empty()) {
    args.push_back("--header");
    args.push_back(mix.header);
  }
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM" + std::to_string(mix.com);
  o.rxTiff = dir + "rx.tif";
  o.timeLimitS = 170;
  o.byteLog = dir + "bridge.log";
  TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  qvtest::Child qvfax(args, dir + "qvfax.out");
  int rc = qvfax.Wait(180000);
  spandspbridge::Result far = bridge.Wait();
  ASSERT_EQ(rc, 0) << ReadFile(dir + "qvfax.out") << far.Summary();
  EXPECT_EQ(far.ExitCode(), 0) << far.Summary();
  ASSERT_EQ(far.pages, int(sources.size())) << far.Summary();
  EXPECT_EQ(far.badRows, 0) << far.Summary();
  for (size_t p = 0; p < sources.size(); ++p) {
    int headerRows = mix.header.empty() ? 0 : kHeaderRows * (sources[p].fine ? 2 : 1);
    ExpectFarEndPage(o.rxTiff, int(p), sources[p], kLeadInRows + headerRows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, SendMixedResolutions,
    testing::Values(TMix{"CoverStandardBodyFine", 161, {false}, {{true, true}}},
                    TMix{"CoverFineBodyStandard", 162, {true}, {{false, false}}},
                    TMix{"AlternatingBody", 163, {}, {{true, false, true}}},
                    TMix{"StandardCoverFineBodyStandardBody", 164, {false}, {{true}, {false}}},
                    // Lead-in and header rows as wide as a B4 page.
                    TMix{"WideFinePageWithHeader", 165, {}, {{true}}, 2048, "QV TEST $P"},
                    // A page of another width is a new page format, announced before it.
                    TMix{"A4ThenB4", 166, {}, {{false}, {false}}, kWidth, "", {1728, 2048}},
                    TMix{"B4ThenA4", 167, {}, {{false}, {false}}, kWidth, "", {2048, 1728}}),
    [](const testing::TestParamInfo<TMix> &i) { return std::string(i.param.name); });

} // namespace
