// The simulator's command line: what it takes, and the lines it refuses with
// their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qvmodemsim/options.h"

namespace qvmodemsim {
namespace {

// Feeds ParseOptions a command line the way the shell would, with the program name put in front as
// argv[0], so each test lists only the words after it. AFullLine checks that each value of one
// long accepted line lands in its own field. BadLinesAreRefusedWithTheirReason checks that each
// refused line fails with exactly its message.
bool Parse(std::vector<const char *> words, Options &options, std::string &error) {
  words.insert(words.begin(), "qvmodemsim");
  return ParseOptions(static_cast<int>(words.size()), const_cast<char **>(words.data()), options,
                      error);
}

TEST(SimulatorOptions, AFullLine) {
  Options o;
  std::string error;
  ASSERT_TRUE(
      Parse({"--call", "2.0", "L", "--send", "p.qff", "--eom", "1", "--eom", "3", "--id", "+1 555",
             "--fault", "page-status=2@1", "--ring-interval", "600", "--time-limit", "86400"},
            o, error))
      << error;
  EXPECT_EQ(o.link, "L");
  EXPECT_EQ(o.mode, FarMode::fmCall);
  EXPECT_EQ(o.farClass, "2.0");
  EXPECT_EQ(o.sendFile, "p.qff");
  // The two --eom options gather into one set of page numbers, here pages 1 and 3.
  EXPECT_EQ(o.eomAfter, (std::set<int>{1, 3}));
  EXPECT_EQ(o.id, "+1 555");
  // page-status=2@1 becomes the single entry page 1 -> status 2.
  EXPECT_EQ(o.faults.pageStatus, (std::map<int, int>{{1, 2}}));
  EXPECT_EQ(o.ringIntervalS, 600);
  EXPECT_EQ(o.timeLimitS, 86400);
  Options answer;
  // The link may also come before the options rather than only at the start.
  ASSERT_TRUE(Parse({"L", "--answer", "1"}, answer, error)) << error;
  EXPECT_EQ(answer.mode, FarMode::fmAnswer);
}

TEST(SimulatorOptions, BadLinesAreRefusedWithTheirReason) {
  struct Case {
    std::vector<const char *> words;
    const char *error;
  } cases[] = {
      // A word with a dash is never the link (it was made as a file of that name).
      {{"-h"}, "unknown option: -h"},
      {{"L", "--answer", "1", "--call", "1"}, "only one of --answer and --call"},
      {{"L", "--call", "3"}, "class must be 1, 2 or 2.0: 3"},
      {{"L", "--eom", "2"}, "--eom needs --call"},
      {{"L", "--send", "p.qff", "--answer", "1"}, "--send needs --call"},
      {{"L", "--line", "M", "--answer", "1"},
       "--line joins two modems; --answer and --call need the far end"},
      {{"L", "--call", "1", "--eom", "0"}, "bad page number: 0"},
      {{"L", "--ring-interval", "601"}, "bad ring interval: 601"},
      {{"L", "--time-limit", "1.5"}, "bad time limit: 1.5"},
      {{"L", "--fault", "page-status=2@"}, "bad fault value: page-status=2@"},
      // DCN before page 1 is a refused negotiation, not a page given up.
      {{"L", "--fault", "dcn-page=1"}, "bad fault value: dcn-page=1"},
      {{"L", "--fault", "zap"}, "unknown fault: zap"},
      {{"L", "--id", "a\"b"}, "station ID must be printable, without '\"', at most 20 characters"},
      {{"L", "--time-limit"}, "--time-limit needs a value"},
  };
  // Each case starts from fresh Options. A case that parses by mistake prints its expected
  // message, so the failing line can be found.
  for (const Case &c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.words, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

} // namespace
} // namespace qvmodemsim
