// The program's logical and key expressions, bound values, and compile errors.
#include <gtest/gtest.h>

#include "xbase/errors.h"
#include "xbase/expression.h"

using namespace xbase;

namespace {

// Records of both fax layouts in one field list, built in memory.
class ExpressionTest : public testing::Test {
protected:
  void SetUp() override {
    fields_ = {{"SUBJECT", ftChar, 50},    {"DATESENT", ftDate, 8}, {"TIMESENT", ftChar, 5},
               {"RECIPIENT", ftChar, 35},  {"PHONE", ftChar, 25},   {"CODES", ftChar, 25},
               {"ARCHIVED", ftLogical, 1}, {"DATEREC", ftDate, 8},  {"TIMEREC", ftChar, 5},
               {"FROM", ftChar, 20},       {"PAGES", ftNumeric, 2}, {"NAME", ftChar, 35}};
    // The record length below is taken from the last field's offset, so this must run before it to
    // give each field its place.
    ValidateFields(fields_);
    int len = fields_.back().offset + fields_.back().width;
    // 1: sent on the last day of 1999, archived; 2: never sent; 3: sent 2000, deleted.
    Add(len, false, "Quarterly report", "19991231", "09:15", " Ann O'Neil ", "555-0100", "acct7",
        true, "19991231", "23:59", "+1 555 0100", 3, "Zoe");
    // Record 2 has blank dates and times, a zero page count, brackets in the recipient and a
    // double quote in the phone. The EMPTY cases and the bound-value cases rely on these.
    Add(len, false, "mixed Case", "", "", "Bob [ops]", "555\"0199", "", false, "", "", "", 0,
        "adam");
    // Record 3 is deleted and holds non-ASCII letters, which the UPPER and TRIM cases read.
    Add(len, true, "Übergröße ÿ", "20000101", "00:00", "Céline", "0033 1", "X", false, "20000101",
        "00:01", "PARIS", 12, "Émile");
  }

  // Stores the values by position in the field list, so the indexes here must follow the order
  // given in SetUp.
  void Add(int len, bool deleted, const char *subject, const char *date, const char *time,
           const char *recipient, const char *phone, const char *codes, bool archived,
           const char *dateRec, const char *timeRec, const char *from, int pages,
           const char *name) {
    // Starts the record as all blanks, so a field given an empty string reads as blank. The date
    // fields then count as empty.
    std::string rec(static_cast<std::size_t>(len), ' ');
    // The first byte is the deletion flag. Only record 3 gets '*', and DELETED() is true only
    // there.
    rec[0] = deleted ? '*' : ' ';
    const char *texts[] = {subject, date, time, recipient, phone, codes};
    // The first six fields, SUBJECT through CODES, are all stored as plain text.
    for (int i = 0; i < 6; ++i)
      StoreText(fields_[i], rec.data(), texts[i]);
    StoreBool(fields_[6], rec.data(), archived);
    StoreText(fields_[7], rec.data(), dateRec);
    StoreText(fields_[8], rec.data(), timeRec);
    StoreText(fields_[9], rec.data(), from);
    StoreNumber(fields_[10], rec.data(), pages);
    StoreText(fields_[11], rec.data(), name);
    records_.push_back(rec);
  }

  // Compiles the text again on each call and evaluates it against the bytes of the record at
  // 0-based index rec.
  Value Eval(const std::string &text, int rec, const Bindings &b = {}) {
    return Expression::Compile(text, fields_, b).Evaluate(records_[rec].data());
  }

  std::vector<FieldDef> fields_;
  std::vector<std::string> records_;
};

struct LogicalCase {
  const char *expr;
  // One expected result per record, in record order.
  bool expected[3];
};

TEST_F(ExpressionTest, LogicalExpressionsOfTheProgram) {
  const LogicalCase cases[] = {
      {"ARCHIVED", {true, false, false}},
      {".not. archived", {false, true, true}},
      {".not. ARCHIVED", {false, true, true}},
      {"!Archived", {false, true, true}},
      {".not. deleted()", {true, true, false}},
      {"DELETED()", {false, false, true}},
      {".true.", {true, true, true}},
      {".T. .and. .f.", {false, false, false}},
      {".NOT. EMPTY(DATESENT)", {true, false, true}},
      {"EMPTY(DATESENT)", {false, true, false}},
      {"(DATESENT<CTOD(\"12/31/1999\")) .and. (.not. EMPTY(DATESENT))", {false, false, false}},
      {"(DATESENT<CTOD(\"01/01/2000\")) .and. (.not. EMPTY(DATESENT))", {true, false, false}},
      {"(DATESENT<CTOD(\"01/02/2000\")) .and. (.not. EMPTY(DATESENT))", {true, false, true}},
      {"(DATEREC<CTOD(\"01/01/2000\")) .and. (.not. EMPTY(DATEREC))", {true, false, false}},
      {"DATESENT < CTOD('12/31/1999')", {false, true, false}}, // the empty date is lowest
      {"EMPTY(CODES) .or. EMPTY(PAGES)", {false, true, false}},
      {"EMPTY(ARCHIVED)", {false, true, true}},
      {"SUBJECT = 'mixed Case'", {false, true, false}},
      {"SUBJECT = 'mixed'", {false, false, false}},       // no prefix match
      {"SUBJECT == 'mixed Case'", {false, false, false}}, // exact: field keeps its blanks
      {"TRIM(SUBJECT) == 'mixed Case'", {false, true, false}},
      {"SUBJECT <> 'mixed Case'", {true, false, true}},
      {"SUBJECT # 'mixed Case' .and. SUBJECT != 'x'", {true, false, true}},
      {"'CASE' $ UPPER(SUBJECT)", {false, true, false}},
      {"UPPER(SUBJECT) = 'ÜBERGRÖSSE'", {false, false, false}},
      {"UPPER(SUBJECT) = 'ÜBERGRÖßE Ÿ'", {false, false, true}},
      {"DTOS(DATESENT)+TIMESENT = '1999123109:15'", {true, false, false}},
      {"DTOS(DATESENT) = '        '", {false, true, false}},
      {"PAGES >= 3", {true, false, true}},
      {"PAGES + 1 = 13", {false, false, true}},
      {"NAME > 'B' .or. NAME < 'b'", {true, true, true}},
      {"ALLTRIM(RECIPIENT) == \"Ann O'Neil\"", {true, false, false}},
      {"LTRIM(RECIPIENT) = [Ann O'Neil]", {true, false, false}},
      {"RTRIM(RECIPIENT) == \" Ann O'Neil\"", {true, false, false}},
      {".not. .not. archived .or. deleted()", {true, false, true}},
      {"archived .or. .not. archived .and. .f.", {true, false, false}}, // .and. binds tighter
      {"CTOD('13/01/2000') = CTOD('')", {true, true, true}},
      {"CTOD('1-2-2000') = CTOD('01.02.2000')", {true, true, true}},
  };
  // Every case runs on all three records. A failed type check stops the whole test, since ASSERT
  // returns from it.
  for (const auto &c : cases)
    for (int r = 0; r < 3; ++r) {
      Value v = Eval(c.expr, r);
      // The type is checked first because the logical member means nothing for a value of another
      // type.
      ASSERT_EQ(v.type, vtLogical) << c.expr;
      // The message counts records from 1, as the comments in SetUp do.
      EXPECT_EQ(v.logical, c.expected[r]) << c.expr << " on record " << r + 1;
    }
}

// Key turns a value into its index key. An empty date gives 8 blanks and a logical gives "T" or
// "F". On record 2, DTOS(DATESENT)+TIMESENT is 8 blanks plus the 5-blank time, which makes 13
// blanks.
TEST_F(ExpressionTest, KeyExpressionsOfTheTags) {
  struct KeyCase {
    const char *expr;
    std::string expected[3];
  };
  // The lowercase "upper(codes)" shows that function and field names match in any case.
  const KeyCase cases[] = {
      {"DTOS(DATESENT)+TIMESENT", {"1999123109:15", "             ", "2000010100:00"}},
      {"DTOS(DATEREC)+TIMEREC", {"1999123123:59", "             ", "2000010100:01"}},
      {"UPPER(FROM)", {"+1 555 0100         ", std::string(20, ' '), "PARIS               "}},
      {"upper(codes)",
       {"ACCT7" + std::string(20, ' '), std::string(25, ' '), "X" + std::string(24, ' ')}},
      {"ARCHIVED", {"T", "F", "F"}},
      {"TRIM(NAME)", {"Zoe", "adam", "Émile"}},
  };
  for (const auto &c : cases)
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(Expression::Compile(c.expr, fields_).Key(records_[r].data()), c.expected[r])
          << c.expr;
  // Record 3's subject upper-cased: ö becomes Ö and ÿ becomes Ÿ, while ß stays as it is. TrimRight
  // removes the padding of the 50-wide field.
  EXPECT_EQ(TrimRight(Eval("UPPER(SUBJECT)", 2).text), "ÜBERGRÖßE Ÿ");
}

// The clean-up tool's text match: the typed value V is bound, never pasted.
TEST_F(ExpressionTest, BoundValuesMatchExactlyWhatWasTyped) {
  // exact holds the expected results of ==, and contained those of $, for records 1 to 3.
  struct BindCase {
    const char *field;
    const char *typed;
    bool exact[3];
    bool contained[3];
  };
  // Several typed values contain quotes, brackets or ".or. .t.". Because they are bound, they are
  // compared as plain text, so the ones built to escape a literal match no record.
  const BindCase cases[] = {
      {"RECIPIENT", "ANN O'NEIL", {true, false, false}, {true, false, false}},
      {"RECIPIENT", "O'", {false, false, false}, {true, false, false}},
      {"RECIPIENT", "[OPS]", {false, false, false}, {false, true, false}},
      {"RECIPIENT", "]", {false, false, false}, {false, true, false}},
      {"PHONE", "555\"0199", {false, true, false}, {false, true, false}},
      {"PHONE", "\"", {false, false, false}, {false, true, false}},
      {"PHONE", "\"'] .or. .t. .or. ['", {false, false, false}, {false, false, false}},
      {"FROM", "PARIS", {false, false, true}, {false, false, true}},
      {"FROM", "555", {false, false, false}, {true, false, false}},
      {"FROM", "\") .or. (.t.", {false, false, false}, {false, false, false}},
  };
  for (const auto &c : cases) {
    // The typed text is bound under the name V, and the expressions refer to it as ?V.
    Bindings b{{"V", Value::Text(c.typed)}};
    std::string f = c.field;
    for (int r = 0; r < 3; ++r) {
      // The field is upper-cased and trimmed first. Record 1's " Ann O'Neil " then equals the
      // typed "ANN O'NEIL" exactly.
      EXPECT_EQ(Eval("ALLTRIM(UPPER(" + f + ")) == ?V", r, b).logical, c.exact[r])
          << f << " == " << c.typed << " on " << r + 1;
      // $ is true when the left text occurs in the right. For example, "555" is found in record
      // 1's "+1 555 0100".
      EXPECT_EQ(Eval("?V $ ALLTRIM(UPPER(" + f + "))", r, b).logical, c.contained[r])
          << c.typed << " $ " << f << " on " << r + 1;
    }
  }
}

TEST_F(ExpressionTest, CompileErrorsNameTheExpressionAndPosition) {
  struct ErrorCase {
    const char *expr;
    const char *message;
  };
  // Positions count characters from 1. In "ARCHIVED .and. @" the @ is at 16. In "ARCHIVED .and.",
  // which is 14 characters long, the end is reported at 15.
  const ErrorCase cases[] = {
      {"NOSUCH = 'x'", "Unknown field \"NOSUCH\" at position 1 in expression \"NOSUCH = 'x'\""},
      {"ARCHIVED .and. @", "Unexpected character at position 16"},
      {"ARCHIVED .xor. .t.", "Syntax error at position 10"},
      {"SUBJECT = 'open", "Unterminated string at position 11"},
      {"DATESENT = 'x'", "Type mismatch at position 10"},
      {".not. SUBJECT", "Type mismatch at position 1"},
      {"UPPER(DATESENT)", "Type mismatch at position 7"},
      {"ARCHIVED + 1", "Type mismatch at position 10"},
      {"FOO(SUBJECT)", "Unknown function \"FOO\" at position 1"},
      {"UPPER(SUBJECT, 1)", "Too many arguments at position 14"},
      {"(ARCHIVED", "Missing closing parenthesis at position 10"},
      {"ARCHIVED ARCHIVED", "Syntax error at position 10"},
      {"?W = SUBJECT", "Unknown bound value \"W\" at position 1"},
      {"ARCHIVED .and.", "Unexpected end of expression at position 15"},
  };
  for (const auto &c : cases) {
    try {
      // V is bound so that only the unbound ?W can cause an error. Any case that compiles is
      // recorded as a failure.
      Expression::Compile(c.expr, fields_, {{"V", Value::Text("x")}});
      ADD_FAILURE() << c.expr << " compiled";
    } catch (const EXBaseError &e) {
      // Only a substring is matched, so the full message may say more, such as the expression text
      // in the first case.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.expr << ": " << e.what();
    }
  }
}

} // namespace
