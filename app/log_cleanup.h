// Bulk deletion of faxes for the fax log clean-up: the rules as xBase
// expressions and their application to a table, files included.
#pragma once

#include <string>
#include <vector>

#include "xbase/table.h"

namespace app {

enum TFaxKind { fkOutgoing, fkReceived };

// A logical expression over the table's fields; text the user typed enters only
// through the bindings.
struct TCleanupRule {
  std::string Expression;
  xbase::Bindings Bindings;
};

// (F<CTOD("mm/dd/yyyy")) .and. (.not. EMPTY(F)): sent or received before the date.
TCleanupRule BeforeDateRule(const std::string &field, const xbase::Date &date);

// ALLTRIM(UPPER(F)) == ?V, or ?V $ ALLTRIM(UPPER(F)) for a partial match, V the
// typed text trimmed and upper-cased. Empty when the text is blank.
TCleanupRule TextMatchRule(const std::string &field, const std::string &typed, bool exact);

// The fixed rules of the clean-up commands.
inline const char *const kArchivedRule = "ARCHIVED";
inline const char *const kSentRule = ".not. EMPTY(DATESENT)";
inline const char *const kNotSentRule = "EMPTY(DATESENT)";
inline const char *const kAllRule = ".true.";

// The files a deleted record named; removed once the deleting is over, and only
// those no kept record still names.
struct TDeletedFiles {
  std::vector<std::pair<std::string, std::string>> Outgoing; // body, cover
  std::vector<std::string> Received;
};

// Marks the current record deleted and notes its files.
void DeleteCurrentRecord(xbase::Table &table, TFaxKind kind, TDeletedFiles &files);

// Removes the noted files (see DeleteOutgoingFaxFiles, DeleteReceivedFaxFile).
void RemoveDeletedFiles(xbase::Table &table, const TDeletedFiles &files);

// Deletes every record, not deleted yet, on which the rule is true, in record
// order with the deleted records visible; then puts back the deleted switch,
// the display updates, the order (by tag name) and the position, and removes
// the files. Gives the count. An engine or expression failure stops the loop
// and is raised after all that, with the count so far in deletedSoFar.
int DeleteWhere(xbase::Table &table, xbase::Environment &env, TFaxKind kind,
                const TCleanupRule &rule, int *deletedSoFar = nullptr);

} // namespace app
