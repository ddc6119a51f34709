// The clean-up rules (before a date, matching a text) and their deletion of
// rows and fax files, each step tried on its own.
#include "app/log_cleanup.h"

#include <cstdio>
#include <exception>

#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "platform/space_trims.h"

namespace app {
namespace {

// Each step on its own: one that fails must not keep the others from running.
template <class Step> void Try(Step step) {
  // Only exceptions derived from std::exception are swallowed here; anything else thrown by the
  // step still reaches the caller.
  try {
    step();
  } catch (const std::exception &) {
  }
}

} // namespace

// CTOD gets mm/dd/yyyy text; % 100 and % 10000 keep each part within its printed width so the
// 16-byte buffer holds it, e.g. month 3, day 7 gives "03/07/" followed by the four-digit year.
TCleanupRule BeforeDateRule(const std::string &field, const xbase::Date &date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month % 100, date.day % 100,
                date.year % 10000);
  // The EMPTY test keeps rows whose date field is blank out of the rule, since a blank date would
  // otherwise compare as earlier.
  return {"(" + field + "<CTOD(\"" + text + "\")) .and. (.not. EMPTY(" + field + "))", {}};
}

TCleanupRule TextMatchRule(const std::string &field, const std::string &typed, bool exact) {
  const std::string value = xbase::Upper(platform::TrimSpaces(typed));
  if (value.empty())
    return {};
  TCleanupRule rule;
  // The typed value is bound as V and referred to as ?V, so quotes or operators in it never become
  // part of the expression text.
  rule.Bindings["V"] = xbase::Value::Text(value);
  rule.Expression =
      exact ? "ALLTRIM(UPPER(" + field + ")) == ?V" : "?V $ ALLTRIM(UPPER(" + field + "))";
  return rule;
}

void DeleteCurrentRecord(xbase::Table &table, TFaxKind kind, TDeletedFiles &files) {
  // The file names are read before Delete, while the cursor is still on the record that names
  // them.
  if (kind == fkOutgoing)
    files.Outgoing.emplace_back(table.FieldByName("FAXDOC").AsString(),
                                table.FieldByName("FAXCOVER").AsString());
  else
    files.Received.push_back(table.FieldByName("FAXFILE").AsString());
  table.Delete();
}

void RemoveDeletedFiles(xbase::Table &table, const TDeletedFiles &files) {
  for (const auto &[body, cover] : files.Outgoing)
    DeleteOutgoingFaxFiles(table, body, cover);
  for (const std::string &file : files.Received)
    DeleteReceivedFaxFile(table, file);
}

int DeleteWhere(xbase::Table &table, xbase::Environment &env, TFaxKind kind,
                const TCleanupRule &rule, int *deletedSoFar) {
  // Position, order tag name and the deleted switch are saved so they can be restored after the
  // walk.
  const int recNo = table.RecNo();
  const std::string order = OrderTagName(table);
  const bool wasHidden = env.DeletedHidden();
  int count = 0;
  TDeletedFiles files;
  std::exception_ptr failure;
  table.DisableControls();
  try {
    // Deleted records are shown and the natural order (0) used so the walk covers every record
    // once in record order; already deleted ones are skipped by the Deleted test.
    env.SetDeletedHidden(false);
    table.SetOrder(0);
    table.First();
    while (!table.Eof()) {
      if (!table.Deleted() && table.EvalLogical(rule.Expression, rule.Bindings)) {
        DeleteCurrentRecord(table, kind, files);
        ++count;
      }
      const int here = table.RecNo();
      table.Next();
      // The loop also ends when Next leaves the record number unchanged, so the walk stops even if
      // Eof is not reported.
      if (table.RecNo() == here)
        break;
    }
  } catch (...) {
    // The failure is kept rather than raised so the switch, order, position and display updates
    // are all restored first.
    failure = std::current_exception();
  }
  env.SetDeletedHidden(wasHidden);
  Try([&] { table.Refresh(); });
  // An empty tag name means record order; otherwise the tag's area is looked up by its name again.
  Try([&] { table.SetOrder(order.empty() ? 0 : table.TagArea(order)); });
  Try([&] {
    // A record deleted here is hidden now: the list starts at its top instead.
    if (recNo >= 1 && recNo <= table.RecCount()) {
      table.GoToRecord(recNo);
      if (table.Deleted() && wasHidden)
        table.First();
    } else {
      table.First();
    }
  });
  table.EnableControls();
  RemoveDeletedFiles(table, files);
  // The count is written before any rethrow, so the caller learns how many rows went even when the
  // walk failed.
  if (deletedSoFar)
    *deletedSoFar = count;
  if (failure)
    std::rethrow_exception(failure);
  return count;
}

} // namespace app
