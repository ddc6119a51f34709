// xBase expressions: compiled against the fax tables' kinds of field and evaluated
// on a record, as key and as condition.
#include "xbase/errors.h"
#include "xbase/expression.h"

#include <string>

using namespace xbase;

// Only EXBaseError is caught, so any other exception, and any crash, escapes and counts as a
// finding. The input text, NULs included, is the expression.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built once per process. The record below is sized from the last field's offset plus width, so
  // it relies on that field ending the record.
  static std::vector<FieldDef> fields = [] {
    std::vector<FieldDef> f = {{"NAME", ftChar, 35},
                               {"WHEN", ftDate, 8},
                               {"PAGES", ftNumeric, 20},
                               {"FLAG", ftLogical, 1}};
    ValidateFields(f);
    return f;
  }();
  static std::string record = [] {
    std::string r(size_t(fields.back().offset + fields.back().width), ' ');
    // The numeric field gets 17 nines in a width of 20, and the name has a non-ASCII letter.
    StoreText(fields[0], r.data(), "Zoë");
    StoreText(fields[1], r.data(), "20001231");
    StoreText(fields[2], r.data(), "99999999999999999");
    StoreBool(fields[3], r.data(), true);
    return r;
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  try {
    // The expression may also use the variable V, a text value "x".
    Expression e = Expression::Compile(text, fields, {{"V", Value::Text("x")}});
    e.Key(record.data());
    e.IsTrue(record.data());
  } catch (const EXBaseError &) {
  }
  return 0;
}
