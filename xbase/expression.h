// The xBase expression compiler and evaluator used for index keys, filters
// and conditions; user text enters only as bound values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_file.h"
#include "xbase/values.h"

namespace xbase {

enum ValueType { vtChar, vtDate, vtLogical, vtNumeric };

struct Value {
  ValueType type = vtLogical; // which of the members below holds the value
  std::string text;           // vtChar
  double number = 0;          // vtNumeric
  Date date;                  // vtDate
  bool logical = false;       // vtLogical

  static Value Text(std::string s) {
    Value v;
    v.type = vtChar;
    v.text = std::move(s);
    return v;
  }
  static Value Number(double n) {
    Value v;
    v.type = vtNumeric;
    v.number = n;
    return v;
  }
  static Value OfDate(const Date &d) {
    Value v;
    v.type = vtDate;
    v.date = d;
    return v;
  }
  static Value Logical(bool b) {
    Value v;
    v.logical = b;
    return v;
  }
};

// Values bound into an expression by name: "?V" in the text takes Bindings["V"]. The
// value never becomes expression text, so no character of it can change the expression.
using Bindings = std::map<std::string, Value>;

struct ExprNode;

// One xBase expression, parsed once into a tree and evaluated on raw records
// (the deletion flag byte first, then the fields).
class Expression {
public:
  Expression();
  ~Expression();
  Expression(Expression &&) noexcept;
  Expression &operator=(Expression &&) noexcept;

  // Raises EXBaseError naming the expression and the 1-based position for a syntax
  // error, an unknown field, function or bound name, or a type clash.
  static Expression Compile(std::string_view text, const std::vector<FieldDef> &fields,
                            const Bindings &bindings = {});

  bool IsEmpty() const { return root_ == nullptr; }
  const std::string &Text() const { return text_; }
  ValueType Type() const;
  Value Evaluate(const char *record) const;
  // For logical expressions; an empty expression is true.
  bool IsTrue(const char *record) const;
  // The value as an index key whose byte order is the value order.
  std::string Key(const char *record) const;
  // When the expression only tests a logical field, perhaps negated (ARCHIVED,
  // .NOT. ARCHIVED): that field's name, with negated set; else empty.
  std::string TestedField(bool &negated) const;
  // True for .NOT. DELETED(), the condition that keeps a tag to the live rows.
  bool IsNotDeleted() const;

private:
  std::string text_;               // the expression as written
  std::unique_ptr<ExprNode> root_; // its parsed tree; null for an empty expression
};

} // namespace xbase
