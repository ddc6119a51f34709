// Hostile tables and expressions: each must give an error, never a crash, a hang or a
// silently changed value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "tests/xbase/support/tables.h"
#include "xbase/errors.h"
#include "xbase/expression.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbtest;

namespace {

// A count of zero or less returns an empty string. For example, Repeat("+NAME", 2) gives
// "+NAME+NAME".
std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// A balanced "+" tree of 2^levels fields: shallow, but with many parts.
std::string WideSum(int levels) {
  // Each level doubles the field count and adds one pair of brackets, so WideSum(2) is
  // ((NAME+NAME)+(NAME+NAME)). WideSum(13) holds 8192 fields but is only 13 brackets deep, so it
  // must hit the size limit rather than the depth limit.
  return levels == 0 ? "NAME" : "(" + WideSum(levels - 1) + "+" + WideSum(levels - 1) + ")";
}

// The fixture record has NAME "ab", FLAG true, WHEN 20000101 and N left blank.
class ExpressionLimits : public testing::Test {
protected:
  void SetUp() override {
    fields_ = {
        {"NAME", ftChar, 10}, {"FLAG", ftLogical, 1}, {"WHEN", ftDate, 8}, {"N", ftNumeric, 20}};
    ValidateFields(fields_);
    // The record length is the last field's offset plus its width, read after ValidateFields has
    // run over the list.
    record_.assign(static_cast<std::size_t>(fields_.back().offset + fields_.back().width), ' ');
    StoreText(fields_[0], record_.data(), "ab");
    StoreBool(fields_[1], record_.data(), true);
    StoreText(fields_[2], record_.data(), "20000101");
  }

  // Returns the text of an EXBaseError, or an empty string when the expression compiles. Any other
  // exception type escapes and fails the test.
  std::string CompileError(const std::string &text) {
    try {
      Expression::Compile(text, fields_);
    } catch (const EXBaseError &e) {
      return e.what();
    }
    return "";
  }

  std::vector<FieldDef> fields_;
  std::string record_;
};

TEST_F(ExpressionLimits, DeepOrLargeExpressionsAreCompileErrors) {
  struct Case {
    const char *what;
    std::string text;
    const char *message;
  };
  // The plus and and chains have no brackets at all, yet 5000 operators in a row must still be
  // refused as nesting too deeply.
  const Case cases[] = {
      {"brackets", Repeat("(", 5000) + "FLAG" + Repeat(")", 5000), "nested too deeply"},
      {"bangs", Repeat("!", 5000) + "FLAG", "nested too deeply"},
      {"nots", Repeat(".NOT. ", 5000) + "FLAG", "nested too deeply"},
      {"function calls", Repeat("UPPER(", 5000) + "NAME" + Repeat(")", 5000), "nested too deeply"},
      {"plus chain", "NAME" + Repeat("+NAME", 5000), "nested too deeply"},
      {"and chain", "FLAG" + Repeat(" .and. FLAG", 5000), "nested too deeply"},
      {"wide tree", WideSum(13), "too large"},
  };
  for (const auto &c : cases) {
    std::string message = CompileError(c.text);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    // The message must quote the first 50 characters of the expression right after 'in expression
    // "'.
    EXPECT_NE(message.find("in expression \"" + c.text.substr(0, 50)), std::string::npos) << c.what;
    // Every case text is thousands of characters long, so staying under 400 bytes means only the
    // start of the expression is quoted.
    EXPECT_LT(message.size(), 400u) << "the message shows the start of the expression";
  }
}

TEST_F(ExpressionLimits, ExpressionsWithinTheLimitsStillWork) {
  auto eval = [this](const std::string &text) {
    return Expression::Compile(text, fields_).Evaluate(record_.data());
  };
  EXPECT_TRUE(eval(Repeat("(", 200) + "FLAG" + Repeat(")", 200)).logical);
  EXPECT_TRUE(eval(Repeat("!", 200) + "FLAG").logical);
  EXPECT_EQ(eval("NAME" + Repeat("+NAME", 200)).text.size(), 201u * 10);
  EXPECT_EQ(eval(WideSum(8)).text.size(), 256u * 10);
  EXPECT_EQ(eval("1" + Repeat("+1", 1000)).number, 1001);
}

TEST_F(ExpressionLimits, DateArithmeticOutOfTheCalendarIsAnError) {
  for (const char *text : {"CTOD('01/01/2000') + 99999999999999999999",
                           "CTOD('01/01/2000') + 3000000", "CTOD('12/31/9999') + 1"})
    EXPECT_NE(CompileError(text).find("Date out of range"), std::string::npos) << text;
  // 12/30/9999 plus one day is the last date accepted; one day more, in the loop above, is an
  // error.
  EXPECT_EQ(
      DateToDtos(
          Expression::Compile("CTOD('12/30/9999') + 1", fields_).Evaluate(record_.data()).date),
      "99991231");

  // From a wide numeric field the sum is only known when a record is evaluated.
  Expression sum = Expression::Compile("WHEN + N", fields_);
  for (const char *n : {"1E19", "-1E19", "99999999999999999999", "4000000"}) {
    // Copies the text unpadded into the start of the blank field.
    std::memcpy(record_.data() + fields_[3].offset, n, std::strlen(n));
    try {
      sum.Evaluate(record_.data());
      ADD_FAILURE() << n << " evaluated";
    } catch (const EXBaseError &e) {
      EXPECT_NE(std::string(e.what()).find("Date out of range in expression \"WHEN + N\""),
                std::string::npos)
          << e.what();
    }
    // Blanks the field again after each value. Otherwise "4000000" would keep the trailing digits
    // of the 20-digit value written before it.
    std::memset(record_.data() + fields_[3].offset, ' ', 20);
  }
  // 20000101 plus 31 days gives 20000201.
  StoreText(fields_[3], record_.data(), "31");
  EXPECT_EQ(DateToDtos(sum.Evaluate(record_.data()).date), "20000201");
}

TEST(TableLimits, NumbersBeyondSixtyFourBitsAreRefused) {
  std::vector<FieldDef> fields = {{"N", ftNumeric, 20}};
  ValidateFields(fields);
  // The record is 21 bytes: the field sits after the first byte, so substr(1) is its 20
  // characters.
  std::string rec(21, ' ');
  for (const char *text :
       {"99999999999999999999", "-99999999999999999999", "9223372036854775808"}) {
    try {
      StoreText(fields[0], rec.data(), text);
      ADD_FAILURE() << text << " stored as \"" << rec.substr(1) << "\"";
    } catch (const EXBaseError &e) {
      EXPECT_NE(std::string(e.what()).find("too wide for field N"), std::string::npos) << e.what();
    }
  }
  StoreText(fields[0], rec.data(), "9223372036854775807");
  // The 64-bit maximum has 19 digits, so it is right-aligned with one leading blank.
  EXPECT_EQ(rec.substr(1), " 9223372036854775807");
}

// The header of a table with count one-byte character fields; the last field can be
// named like the first.
std::string WideTableHeader(int count, bool duplicateLast) {
  // With 2000 fields the header is 32 + 64000 + 1 = 64033 bytes, which still fits the 16-bit
  // length field, and each record is 2001 bytes.
  const int headerLen = 32 + 32 * count + 1;
  const int recLen = 1 + count;
  std::string d(static_cast<std::size_t>(headerLen), '\0');
  d[0] = 0x03;
  platform::PutLE16(&d[8], static_cast<std::uint16_t>(headerLen));
  platform::PutLE16(&d[10], static_cast<std::uint16_t>(recLen));
  for (int i = 0; i < count; ++i) {
    // With duplicateLast set, the last field is named F0 instead of F1999.
    const std::string name = "F" + std::to_string(duplicateLast && i == count - 1 ? 0 : i);
    char *desc = &d[static_cast<std::size_t>(32 + 32 * i)];
    std::memcpy(desc, name.data(), name.size());
    desc[11] = 'C';
    desc[16] = 1;
  }
  d.back() = 0x0D;
  return d + "\x1A";
}

// Runs body in a child that the kernel stops after two seconds of CPU time.
int RunWithCpuLimit(const std::function<int()> &body) {
  pid_t child = fork();
  if (child == 0) {
    // Sets the soft and hard CPU limits to two seconds. Going past them makes the kernel send
    // SIGXCPU to the child.
    rlimit limit{2, 2};
    setrlimit(RLIMIT_CPU, &limit);
    // _exit ends the child without running the exit handlers of the forked copy of the test
    // process.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Returns the child's exit code, or 128 plus the signal number when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TableLimits, TwoThousandFieldsOpenAtOnce) {
  std::string folder = NewFolder("wide");
  WriteFile(folder + "WIDE.DBF", WideTableHeader(2000, false));
  WriteFile(folder + "DUP.DBF", WideTableHeader(2000, true));
  // An open that loops or slows down over 2000 fields ends in a signal code here instead of
  // hanging the test run.
  int rc = RunWithCpuLimit([&] {
    Environment env;
    Table t(env);
    t.Open(folder, "WIDE.DBF", false);
    if (t.FieldCount() != 2000)
      return 1;
    t.Close();
    try {
      t.Open(folder, "DUP.DBF", false);
      return 2;
    } catch (const EXBaseError &e) {
      // Returns 0 only when the duplicate is refused with the name of the repeated field.
      return std::strstr(e.what(), "Duplicate field name \"F0\"") ? 0 : 3;
    }
  });
  EXPECT_EQ(rc, 0) << "0 opened, 1 wrong fields, 2/3 duplicate not refused, "
                      "128+24 out of CPU time";
}

} // namespace
