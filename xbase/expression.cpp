// Compiling an expression against a table's fields into a tree, evaluating it
// on a record, and the key it gives an index.
#include "xbase/expression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "xbase/errors.h"

namespace xbase {

// The first seven ops are handled case by case in Eval. Comparisons and + take two operands, and
// the rest are one-argument functions.
enum ExprOp {
  opConst,
  opField,
  opDeleted,
  opNot,
  opAnd,
  opOr,
  opEq,
  opExactEq,
  opNe,
  opLt,
  opLe,
  opGt,
  opGe,
  opContains,
  opAdd,
  opDtos,
  opUpper,
  opEmpty,
  opCtod,
  opAllTrim,
  opRTrim,
  opLTrim,
};

// type is the result type fixed when compiled. constant is used only by opConst. field points into
// the field vector given to Compile, which must outlive the expression.
struct ExprNode {
  ExprOp op = opConst;
  ValueType type = vtLogical;
  Value constant;
  const FieldDef *field = nullptr;
  int depth = 1; // levels of this subtree, so evaluation's recursion is known at compile time
  std::vector<std::unique_ptr<ExprNode>> kids;
};

namespace {

// Tag expressions come from index files: bound what a crafted one can make the compiler
// and evaluator recurse through or allocate.
constexpr int kMaxExprDepth = 256;
// Checked in Make on every node built, counting nodes that folding later removes.
constexpr int kMaxExprNodes = 4096;

// A date sum outside the calendar's years 1 to 9999.
struct DateRangeError {};

// tkBound is a "?NAME" value taken from the bindings; tkDotWord is a word between dots, such as
// ".AND." or ".T.".
enum TokKind { tkEnd, tkNumber, tkString, tkIdent, tkBound, tkDotWord, tkSymbol };

struct Token {
  TokKind kind = tkEnd;
  std::string text; // upper case for identifiers and dot words; contents for strings
  std::size_t pos = 0;
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct FunctionInfo {
  const char *name;
  ExprOp op;
  int args;          // 0 or 1
  ValueType argType; // for one-argument functions; vtLogical with anyArg for EMPTY
  bool anyArg;
  ValueType result;
};

// Looked up by the upper-cased name. DELETED takes no argument, so its argType is never checked,
// and EMPTY's anyArg lets it take an argument of any type.
const FunctionInfo kFunctions[] = {
    {"DTOS", opDtos, 1, vtDate, false, vtChar},
    {"UPPER", opUpper, 1, vtChar, false, vtChar},
    {"EMPTY", opEmpty, 1, vtChar, true, vtLogical},
    {"CTOD", opCtod, 1, vtChar, false, vtDate},
    {"DELETED", opDeleted, 0, vtChar, false, vtLogical},
    {"ALLTRIM", opAllTrim, 1, vtChar, false, vtChar},
    {"TRIM", opRTrim, 1, vtChar, false, vtChar},
    {"RTRIM", opRTrim, 1, vtChar, false, vtChar},
    {"LTRIM", opLTrim, 1, vtChar, false, vtChar},
};

// Declared ahead because Fold evaluates constant subtrees while parsing.
Value Eval(const ExprNode &n, const char *rec);

// A crafted expression can be megabytes long: messages show its start.
std::string ShownText(std::string_view text) {
  constexpr std::size_t kShown = 200;
  if (text.size() <= kShown)
    return std::string(text);
  return std::string(text.substr(0, kShown)) + "...";
}

// A recursive-descent parser with one token of lookahead in tok_; next_ is the text index just
// past it. The levels, loosest first, are .OR., .AND., .NOT., a comparison, +, and a primary. It
// keeps references to the text, fields and bindings, so it must not outlive them.
class Parser {
public:
  Parser(std::string_view text, const std::vector<FieldDef> &fields, const Bindings &bindings)
      : text_(text), fields_(fields), bindings_(bindings) {
    Advance();
  }

  std::unique_ptr<ExprNode> Parse() {
    auto node = ParseOr();
    if (tok_.kind != tkEnd)
      Error("Syntax error", tok_.pos);
    return node;
  }

private:
  // Positions are 0-based inside and shown 1-based: position 0 is reported as position 1.
  [[noreturn]] void Error(const std::string &what, std::size_t pos) const {
    throw EXBaseError(what + " at position " + std::to_string(pos + 1) + " in expression \"" +
                      ShownText(text_) + "\"");
  }

  // Only blanks and tabs are skipped. A dot followed by a letter must close with a dot, so ".AND"
  // without its closing dot is an error, while a dot followed by a digit starts a number such as
  // ".5". A point joins a number only when a digit follows it.
  void Advance() {
    std::size_t i = next_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t'))
      ++i;
    tok_ = Token{};
    tok_.pos = i;
    if (i >= text_.size()) {
      next_ = i;
      return;
    }
    char c = text_[i];
    if (c == '.' && i + 1 < text_.size() && IsIdentStart(text_[i + 1])) {
      std::size_t j = i + 1;
      while (j < text_.size() && IsIdentChar(text_[j]))
        ++j;
      if (j >= text_.size() || text_[j] != '.')
        Error("Syntax error", i);
      tok_.kind = tkDotWord;
      tok_.text = UpperAscii(text_.substr(i + 1, j - i - 1));
      next_ = j + 1;
      return;
    }
    if (IsDigit(c) || (c == '.' && i + 1 < text_.size() && IsDigit(text_[i + 1]))) {
      std::size_t j = i;
      while (j < text_.size() && IsDigit(text_[j]))
        ++j;
      if (j < text_.size() && text_[j] == '.' && j + 1 < text_.size() && IsDigit(text_[j + 1])) {
        ++j;
        while (j < text_.size() && IsDigit(text_[j]))
          ++j;
      }
      tok_.kind = tkNumber;
      tok_.text = std::string(text_.substr(i, j - i));
      next_ = j;
      return;
    }
    // Strings end at the next matching closer and have no escapes, so a quote inside needs one of
    // the other delimiters: "it's" in double quotes, or [say "hi"].
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t end = text_.find(close, i + 1);
      if (end == std::string_view::npos)
        Error("Unterminated string", i);
      tok_.kind = tkString;
      tok_.text = std::string(text_.substr(i + 1, end - i - 1));
      next_ = end + 1;
      return;
    }
    if (IsIdentStart(c)) {
      std::size_t j = i;
      while (j < text_.size() && IsIdentChar(text_[j]))
        ++j;
      tok_.kind = tkIdent;
      tok_.text = UpperAscii(text_.substr(i, j - i));
      next_ = j;
      return;
    }
    if (c == '?') {
      std::size_t j = i + 1;
      if (j >= text_.size() || !IsIdentStart(text_[j]))
        Error("Syntax error", i);
      while (j < text_.size() && IsIdentChar(text_[j]))
        ++j;
      tok_.kind = tkBound;
      tok_.text = UpperAscii(text_.substr(i + 1, j - i - 1));
      next_ = j;
      return;
    }
    // The two-character symbols come first, so "<=" is not read as "<" followed by "=".
    static const char *kSymbols[] = {"<=", ">=", "<>", "==", "!=", "<", ">", "=",
                                     "#",  "$",  "!",  "(",  ")",  ",", "+"};
    for (const char *s : kSymbols) {
      std::size_t len = std::strlen(s);
      if (text_.substr(i, len) == s) {
        tok_.kind = tkSymbol;
        tok_.text = s;
        next_ = i + len;
        return;
      }
    }
    Error("Unexpected character", i);
  }

  bool IsSymbol(const char *s) const { return tok_.kind == tkSymbol && tok_.text == s; }
  bool IsDotWord(const char *s) const { return tok_.kind == tkDotWord && tok_.text == s; }

  std::unique_ptr<ExprNode> Make(ExprOp op, ValueType type) {
    if (++nodes_ > kMaxExprNodes)
      Error("Expression too large (more than " + std::to_string(kMaxExprNodes) + " parts)",
            tok_.pos);
    auto n = std::make_unique<ExprNode>();
    n->op = op;
    n->type = type;
    return n;
  }

  // A parent is one level deeper than its deepest kid; folding resets a node to depth 1.
  void AddKid(ExprNode &n, std::unique_ptr<ExprNode> kid, std::size_t pos) {
    n.depth = std::max(n.depth, kid->depth + 1);
    if (n.depth > kMaxExprDepth)
      TooDeep(pos);
    n.kids.push_back(std::move(kid));
  }

  [[noreturn]] void TooDeep(std::size_t pos) const {
    Error("Expression nested too deeply (more than " + std::to_string(kMaxExprDepth) + " levels)",
          pos);
  }

  // Counts the parser's own recursion (brackets, function arguments, .NOT.).
  class Nesting {
  public:
    // Counts recursion that adds no nodes, such as nested brackets "((((X))))", so the parser's
    // own stack is bounded as well as the tree.
    Nesting(Parser &p) : p_(p) {
      if (++p_.nesting_ > kMaxExprDepth)
        p_.TooDeep(p_.tok_.pos);
    }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;

  private:
    Parser &p_;
  };

  void RequireLogical(const ExprNode &n, std::size_t pos) const {
    if (n.type != vtLogical)
      Error("Type mismatch", pos);
  }

  std::unique_ptr<ExprNode> ParseOr() {
    // Entered for the whole text, each bracket and each function argument, so those are the levels
    // Nesting counts here.
    Nesting nest(*this);
    return ParseLogical("OR", opOr);
  }
  std::unique_ptr<ExprNode> ParseAnd() { return ParseLogical("AND", opAnd); }

  // .or. over .and. over .not.: one level of the chain, left associative.
  std::unique_ptr<ExprNode> ParseLogical(const char *word, ExprOp op) {
    auto operand = [this, op] { return op == opOr ? ParseAnd() : ParseNot(); };
    std::size_t pos = tok_.pos;
    auto left = operand();
    while (IsDotWord(word)) {
      std::size_t opPos = tok_.pos;
      Advance();
      auto right = operand();
      RequireLogical(*left, pos);
      RequireLogical(*right, opPos);
      auto n = Make(op, vtLogical);
      AddKid(*n, std::move(left), opPos);
      AddKid(*n, std::move(right), opPos);
      left = std::move(n);
    }
    return left;
  }

  // Right-recursive: ".NOT. .NOT. X" builds two nested NOT nodes, each level counted by Nesting.
  std::unique_ptr<ExprNode> ParseNot() {
    if (IsDotWord("NOT") || IsSymbol("!")) {
      std::size_t pos = tok_.pos;
      Nesting nest(*this);
      Advance();
      auto operand = ParseNot();
      RequireLogical(*operand, pos);
      auto n = Make(opNot, vtLogical);
      AddKid(*n, std::move(operand), pos);
      return n;
    }
    return ParseComparison();
  }

  // At most one comparison per level, so in "A < B < C" the second "<" is left over and Parse
  // reports a syntax error. Both sides must have the same type; $ needs text, and logical values
  // allow only =, == and the not-equal forms.
  std::unique_ptr<ExprNode> ParseComparison() {
    auto left = ParseAdd();
    struct CmpOp {
      const char *sym;
      ExprOp op;
    };
    static const CmpOp kOps[] = {{"=", opEq},  {"==", opExactEq}, {"<>", opNe}, {"#", opNe},
                                 {"!=", opNe}, {"<", opLt},       {"<=", opLe}, {">", opGt},
                                 {">=", opGe}, {"$", opContains}};
    for (const auto &c : kOps) {
      if (!IsSymbol(c.sym))
        continue;
      std::size_t pos = tok_.pos;
      Advance();
      auto right = ParseAdd();
      bool ok = left->type == right->type;
      if (c.op == opContains)
        ok = ok && left->type == vtChar;
      if (left->type == vtLogical && c.op != opEq && c.op != opExactEq && c.op != opNe)
        ok = false;
      if (!ok)
        Error("Type mismatch", pos);
      auto n = Make(c.op, vtLogical);
      AddKid(*n, std::move(left), pos);
      AddKid(*n, std::move(right), pos);
      return Fold(std::move(n), pos);
    }
    return left;
  }

  // Left-associative and folded step by step, so "1 + 2 + 3" becomes the constant 6. A date plus a
  // number gives a date, but a number plus a date is refused.
  std::unique_ptr<ExprNode> ParseAdd() {
    auto left = ParsePrimary();
    while (IsSymbol("+")) {
      std::size_t pos = tok_.pos;
      Advance();
      auto right = ParsePrimary();
      ValueType type = vtChar;
      if (left->type == vtChar && right->type == vtChar)
        type = vtChar;
      else if (left->type == vtNumeric && right->type == vtNumeric)
        type = vtNumeric;
      else if (left->type == vtDate && right->type == vtNumeric)
        type = vtDate;
      else
        Error("Type mismatch", pos);
      auto n = Make(opAdd, type);
      AddKid(*n, std::move(left), pos);
      AddKid(*n, std::move(right), pos);
      left = Fold(std::move(n), pos);
    }
    return left;
  }

  // The current token is copied because Advance overwrites tok_ before the node is built.
  std::unique_ptr<ExprNode> ParsePrimary() {
    Token t = tok_;
    switch (t.kind) {
    case tkNumber: {
      Advance();
      auto n = Make(opConst, vtNumeric);
      n->constant = Value::Number(std::strtod(t.text.c_str(), nullptr));
      return n;
    }
    case tkString: {
      Advance();
      auto n = Make(opConst, vtChar);
      n->constant = Value::Text(t.text);
      return n;
    }
    case tkDotWord: {
      bool value;
      if (t.text == "T" || t.text == "TRUE")
        value = true;
      else if (t.text == "F" || t.text == "FALSE")
        value = false;
      else
        Error("Syntax error", t.pos);
      Advance();
      auto n = Make(opConst, vtLogical);
      n->constant = Value::Logical(value);
      return n;
    }
    case tkBound: {
      // Tokens are upper-cased, so an exact lookup of the binding's name is tried first and then a
      // case-insensitive scan; the bound value's own type becomes the node's type.
      auto it = bindings_.find(t.text);
      if (it == bindings_.end()) {
        for (auto b = bindings_.begin(); b != bindings_.end() && it == bindings_.end(); ++b)
          if (UpperAscii(b->first) == t.text)
            it = b;
      }
      if (it == bindings_.end())
        Error("Unknown bound value \"" + t.text + "\"", t.pos);
      Advance();
      auto n = Make(opConst, it->second.type);
      n->constant = it->second;
      return n;
    }
    case tkSymbol:
      if (t.text == "(") {
        Advance();
        auto inner = ParseOr();
        if (!IsSymbol(")"))
          Error("Missing closing parenthesis", tok_.pos);
        Advance();
        return inner;
      }
      Error("Syntax error", t.pos);
    case tkIdent:
      Advance();
      // An identifier followed by "(" is a function call. Otherwise it must match a field name
      // exactly, and field names are upper case once validated. Any field type other than C, D or
      // N is treated as logical.
      if (IsSymbol("("))
        return ParseCall(t);
      for (const auto &f : fields_) {
        if (f.name == t.text) {
          ValueType type = f.type == ftChar      ? vtChar
                           : f.type == ftDate    ? vtDate
                           : f.type == ftNumeric ? vtNumeric
                                                 : vtLogical;
          auto n = Make(opField, type);
          n->field = &f;
          return n;
        }
      }
      Error("Unknown field \"" + t.text + "\"", t.pos);
    case tkEnd:
      Error("Unexpected end of expression", t.pos);
    }
    Error("Syntax error", t.pos);
  }

  // A repeated name in the table would leave the last match. For DELETED, an argument such as
  // "DELETED(X)" leaves X where ")" is expected and is reported as a missing parenthesis; a comma
  // after a single argument is reported as too many arguments.
  std::unique_ptr<ExprNode> ParseCall(const Token &name) {
    const FunctionInfo *info = nullptr;
    for (const auto &f : kFunctions)
      if (name.text == f.name)
        info = &f;
    if (!info)
      Error("Unknown function \"" + name.text + "\"", name.pos);
    Advance(); // (
    auto n = Make(info->op, info->result);
    if (info->args == 1) {
      std::size_t argPos = tok_.pos;
      auto arg = ParseOr();
      if (!info->anyArg && arg->type != info->argType)
        Error("Type mismatch", argPos);
      AddKid(*n, std::move(arg), argPos);
    }
    if (!IsSymbol(")"))
      Error(IsSymbol(",") ? "Too many arguments" : "Missing closing parenthesis", tok_.pos);
    Advance();
    return Fold(std::move(n), name.pos);
  }

  // Subtrees without fields or DELETED() are computed once, here.
  std::unique_ptr<ExprNode> Fold(std::unique_ptr<ExprNode> n, std::size_t pos) {
    if (n->op == opDeleted)
      return n;
    for (const auto &k : n->kids)
      if (k->op != opConst)
        return n;
    Value v;
    try {
      v = Eval(*n, nullptr);
    } catch (const DateRangeError &) {
      Error("Date out of range", pos);
    }
    n->op = opConst;
    n->depth = 1;
    n->kids.clear();
    n->constant = std::move(v);
    return n;
  }

  std::string_view text_;
  const std::vector<FieldDef> &fields_;
  const Bindings &bindings_;
  Token tok_;
  std::size_t next_ = 0;
  int nodes_ = 0;
  int nesting_ = 0;
};

// Char values keep their pad blanks; the comparisons below deal with them.
Value FieldValue(const FieldDef &f, const char *rec) {
  switch (f.type) {
  case ftChar:
    return Value::Text(std::string(FieldRaw(f, rec)));
  case ftDate:
    return Value::OfDate(FieldDate(f, rec));
  case ftNumeric:
    return Value::Number(FieldNumber(f, rec));
  default:
    return Value::Logical(FieldBool(f, rec));
  }
}

// Both values have the same type, as the parser's type checks require. Dates compare by serial,
// and false sorts before true.
int Compare(const Value &a, const Value &b) {
  switch (a.type) {
  case vtChar:
    return ComparePadded(a.text, b.text);
  case vtDate:
    return a.date.Serial() < b.date.Serial() ? -1 : a.date.Serial() > b.date.Serial() ? 1 : 0;
  case vtNumeric:
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  default:
    return static_cast<int>(a.logical) - static_cast<int>(b.logical);
  }
}

// Trailing blanks are ignored for text, so "AB " = "AB" is true, while == below compares every
// byte.
bool LooseEqual(const Value &a, const Value &b) {
  if (a.type == vtChar)
    return TrimRight(a.text) == TrimRight(b.text);
  return Compare(a, b) == 0;
}

bool ExactEqual(const Value &a, const Value &b) {
  if (a.type == vtChar)
    return a.text == b.text;
  return Compare(a, b) == 0;
}

// An empty date stays empty. Fractional days are rounded down, so +1.9 adds 1 and -0.5 subtracts
// 1. The date goes to a day count in 400-year eras of 146097 days and back, and a result
// IsValidDate rejects raises DateRangeError.
Date AddDays(const Date &d, double days) {
  if (d.IsEmpty())
    return d;
  // More days than the calendar spans cannot land on a date (and would overflow below).
  constexpr double kCalendarDays = 3652059;
  if (!(std::fabs(days) <= kCalendarDays))
    throw DateRangeError{};
  // Days from civil (proleptic Gregorian), then back.
  auto toDays = [](int y, int m, int dd) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  long z = toDays(d.year, d.month, d.day) + static_cast<long>(std::floor(days));
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(y + (month <= 2));
  if (!IsValidDate(year, month, day))
    throw DateRangeError{};
  return {year, month, day};
}

// rec is null only while folding, and folding never reaches a field node. .AND. and .OR. stop
// after the left side when it decides the result.
Value Eval(const ExprNode &n, const char *rec) {
  switch (n.op) {
  case opConst:
    return n.constant;
  case opField:
    return FieldValue(*n.field, rec);
  case opDeleted:
    return Value::Logical(rec && rec[0] == '*');
  case opNot:
    return Value::Logical(!Eval(*n.kids[0], rec).logical);
  case opAnd:
    return Value::Logical(Eval(*n.kids[0], rec).logical && Eval(*n.kids[1], rec).logical);
  case opOr:
    return Value::Logical(Eval(*n.kids[0], rec).logical || Eval(*n.kids[1], rec).logical);
  default:
    break;
  }
  if (n.kids.size() == 2) {
    Value a = Eval(*n.kids[0], rec);
    Value b = Eval(*n.kids[1], rec);
    switch (n.op) {
    case opEq:
      return Value::Logical(LooseEqual(a, b));
    case opExactEq:
      return Value::Logical(ExactEqual(a, b));
    case opNe:
      return Value::Logical(!LooseEqual(a, b));
    case opLt:
      return Value::Logical(Compare(a, b) < 0);
    case opLe:
      return Value::Logical(Compare(a, b) <= 0);
    case opGt:
      return Value::Logical(Compare(a, b) > 0);
    case opGe:
      return Value::Logical(Compare(a, b) >= 0);
    case opContains:
      // "a $ b" is true when a occurs in b; an empty a is never found.
      return Value::Logical(!a.text.empty() && b.text.find(a.text) != std::string::npos);
    case opAdd:
      if (n.type == vtChar)
        return Value::Text(a.text + b.text);
      if (n.type == vtNumeric)
        return Value::Number(a.number + b.number);
      return Value::OfDate(AddDays(a.date, b.number));
    default:
      break;
    }
  }
  // Only the one-argument functions get here, so the first kid is their argument.
  Value a = n.kids.empty() ? Value{} : Eval(*n.kids[0], rec);
  switch (n.op) {
  case opDtos:
    return Value::Text(DateToDtos(a.date));
  case opUpper:
    return Value::Text(Upper(a.text));
  case opCtod:
    return Value::OfDate(DateFromCtod(a.text));
  case opAllTrim:
    return Value::Text(TrimBoth(a.text));
  case opRTrim:
    return Value::Text(TrimRight(a.text));
  case opLTrim:
    return Value::Text(TrimLeft(a.text));
  case opEmpty:
    switch (a.type) {
    case vtChar:
      // Text that is empty or all blanks counts as empty.
      return Value::Logical(a.text.find_first_not_of(' ') == std::string::npos);
    case vtDate:
      return Value::Logical(a.date.IsEmpty());
    case vtNumeric:
      return Value::Logical(a.number == 0);
    default:
      return Value::Logical(!a.logical);
    }
  default:
    return {};
  }
}

} // namespace

// Defaulted here, where ExprNode is a complete type, so the unique_ptr member can be destroyed and
// moved.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression &&) noexcept = default;
Expression &Expression::operator=(Expression &&) noexcept = default;

// Blank text compiles to no tree: Type() is then logical and every record passes. The text is kept
// for error messages.
Expression Expression::Compile(std::string_view text, const std::vector<FieldDef> &fields,
                               const Bindings &bindings) {
  Expression e;
  e.text_ = std::string(text);
  if (TrimBoth(text).empty())
    return e;
  Parser parser(text, fields, bindings);
  e.root_ = parser.Parse();
  return e;
}

ValueType Expression::Type() const { return root_ ? root_->type : vtLogical; }

// A date sum that leaves the calendar becomes an EXBaseError that shows the expression.
Value Expression::Evaluate(const char *record) const {
  if (!root_)
    return Value::Logical(true);
  try {
    return Eval(*root_, record);
  } catch (const DateRangeError &) {
    throw EXBaseError("Date out of range in expression \"" + ShownText(text_) + "\"");
  }
}

namespace {

// The logical operators straight to a truth value, without building values: a
// filter or tag condition runs once per row, and most are made of these alone.
bool IsTrueNode(const ExprNode &n, const char *rec) {
  switch (n.op) {
  case opDeleted:
    return rec && rec[0] == '*';
  case opNot:
    return !IsTrueNode(*n.kids[0], rec);
  case opAnd:
    return IsTrueNode(*n.kids[0], rec) && IsTrueNode(*n.kids[1], rec);
  case opOr:
    return IsTrueNode(*n.kids[0], rec) || IsTrueNode(*n.kids[1], rec);
  case opField:
    if (n.field->type == ftLogical)
      return FieldBool(*n.field, rec);
    break;
  default:
    break;
  }
  return Eval(n, rec).logical;
}

} // namespace

bool Expression::IsTrue(const char *record) const {
  if (!root_)
    return true;
  try {
    return IsTrueNode(*root_, record);
  } catch (const DateRangeError &) {
    throw EXBaseError("Date out of range in expression \"" + ShownText(text_) + "\"");
  }
}

// Numbers become 8 big-endian bytes. A positive number gets the sign bit set and a negative one
// has all its bits flipped: 1.0 (0x3FF0000000000000) gives 0xBFF0000000000000, and -1.0 gives
// 0x400FFFFFFFFFFFFF, which sorts lower. Char keys keep their pad blanks.
std::string Expression::Key(const char *record) const {
  Value v = Evaluate(record);
  switch (v.type) {
  case vtChar:
    return v.text;
  case vtDate:
    return DateToDtos(v.date);
  case vtLogical:
    return v.logical ? "T" : "F";
  default: {
    // IEEE bits with the sign folded so unsigned byte order is numeric order.
    double d = v.number;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (bits & 0x8000000000000000ULL) ? ~bits : bits | 0x8000000000000000ULL;
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i)
      key[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
    return key;
  }
  }
}

// Strips any run of .NOT. and counts its parity, then returns the field's name only when what
// remains is a logical field. ".NOT. .NOT. PAID" gives "PAID" with negated false; anything else
// gives an empty name.
std::string Expression::TestedField(bool &negated) const {
  negated = false;
  const ExprNode *n = root_.get();
  while (n && n->op == opNot) {
    negated = !negated;
    n = n->kids[0].get();
  }
  if (!n || n->op != opField || n->type != vtLogical)
    return {};
  return n->field->name;
}

// True only when the whole expression is .NOT. or ! applied directly to DELETED(), with nothing
// around it.
bool Expression::IsNotDeleted() const {
  return root_ && root_->op == opNot && root_->kids[0]->op == opDeleted;
}

} // namespace xbase
