// The test peers' shared command-line reading: the link, flags, values and
// the numbers in them, good and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/link_command_line.h"

namespace {

using namespace qvtools;

// The defaults -1, "-" and false are values no option sets in these cases, so a test can tell a
// field that was parsed from one left alone.
struct TParsed {
  std::string link, text = "-", error;
  int whole = -1;
  double decimal = -1;
  bool flag = false;
};

// Words are passed without the program name; "tool" is put first as argv[0].
TParsed Parse(std::vector<const char *> words) {
  TParsed p;
  words.insert(words.begin(), "tool");
  // Each option holds a reference into p. The options are used only inside this call while p is
  // alive. Whole accepts 1 to 600 and reports "bad count". Decimal accepts 0.1 to 100 and, as the
  // cases show, reports "bad number".
  const std::vector<TOption> options = {
      Flag("--flag", p.flag),
      Text("--text", p.text),
      Whole("--whole", 1, 600, p.whole, "bad count"),
      Decimal("--decimal", 0.1, 100, p.decimal),
  };
  if (!ParseLinkCommandLine(static_cast<int>(words.size()), const_cast<char **>(words.data()),
                            options, p.link, p.error))
    p.link = "<refused>";
  return p;
}

TEST(LinkCommandLine, LinksFlagsAndValues) {
  struct Case {
    std::vector<const char *> words;
    const char *link, *text;
    int whole;
    double decimal;
    bool flag;
  } cases[] = {
      {{"/tmp/x"}, "/tmp/x", "-", -1, -1, false},
      {{"--flag", "/tmp/x", "--whole", "600", "--decimal", "0.5"}, "/tmp/x", "-", 600, 0.5, true},
      {{"--whole", "1", "/tmp/x", "--decimal", "100"}, "/tmp/x", "-", 1, 100, false},
      // A value is the next word whatever it looks like; the last one counts.
      {{"/tmp/x", "--text", "--flag", "--text", "-"}, "/tmp/x", "-", -1, -1, false},
      {{"/tmp/x", "--text", "--flag"}, "/tmp/x", "--flag", -1, -1, false},
      {{"/tmp/x", "--text", ""}, "/tmp/x", "", -1, -1, false},
  };
  for (const Case &c : cases) {
    TParsed p = Parse(c.words);
    // The last word names the case in a failure.
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.link, c.link);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.whole, c.whole);
    EXPECT_EQ(p.decimal, c.decimal);
    EXPECT_EQ(p.flag, c.flag);
  }
}

// Each bad line must be refused with its exact message. 4294967301 is 2^32 + 5, so a count parsed
// into 32 bits would come out as 5 and pass the range check; it must be refused instead.
TEST(LinkCommandLine, BadLinesAreRefusedWithTheirReason) {
  struct Case {
    std::vector<const char *> words;
    const char *error;
  } cases[] = {
      {{}, "no link given"},
      {{"--flag"}, "no link given"},
      {{""}, "no link given"},
      {{"/tmp/x", "/tmp/y"}, "more than one link: /tmp/y"},
      {{"/tmp/x", "--colour", "red"}, "unknown option: --colour"},
      {{"/tmp/x", "-h"}, "unknown option: -h"},
      {{"-x", "/tmp/x"}, "unknown option: -x"},
      {{"/tmp/x", "--whole"}, "--whole needs a value"},
      {{"/tmp/x", "--flag", "--text"}, "--text needs a value"},
      // Whole numbers: digits alone, inside the range, no overflow past it.
      {{"/tmp/x", "--whole", "0"}, "bad count: 0"},
      {{"/tmp/x", "--whole", "601"}, "bad count: 601"},
      {{"/tmp/x", "--whole", "-1"}, "bad count: -1"},
      {{"/tmp/x", "--whole", "+5"}, "bad count: +5"},
      {{"/tmp/x", "--whole", " 5"}, "bad count:  5"},
      {{"/tmp/x", "--whole", "1.5"}, "bad count: 1.5"},
      {{"/tmp/x", "--whole", "0x10"}, "bad count: 0x10"},
      {{"/tmp/x", "--whole", ""}, "bad count: "},
      {{"/tmp/x", "--whole", "4294967301"}, "bad count: 4294967301"},
      // Decimals: nothing before or after the number, none beyond the range.
      {{"/tmp/x", "--decimal", "0"}, "bad number: 0"},
      {{"/tmp/x", "--decimal", "100.5"}, "bad number: 100.5"},
      {{"/tmp/x", "--decimal", "abc"}, "bad number: abc"},
      {{"/tmp/x", "--decimal", "2x"}, "bad number: 2x"},
      {{"/tmp/x", "--decimal", "1.2.3"}, "bad number: 1.2.3"},
      {{"/tmp/x", "--decimal", " 2"}, "bad number:  2"},
      {{"/tmp/x", "--decimal", "0x10"}, "bad number: 0x10"},
      {{"/tmp/x", "--decimal", "inf"}, "bad number: inf"},
      {{"/tmp/x", "--decimal", "nan"}, "bad number: nan"},
      {{"/tmp/x", "--decimal", ""}, "bad number: "},
  };
  for (const Case &c : cases) {
    TParsed p = Parse(c.words);
    EXPECT_EQ(p.error, c.error);
    // A refused line leaves every field at its default, even one parsed before the bad word.
    EXPECT_EQ(p.link, "<refused>") << c.error;
    // A refused value leaves what it would have set alone.
    EXPECT_EQ(p.whole, -1) << c.error;
    EXPECT_EQ(p.decimal, -1) << c.error;
  }
}

} // namespace
