// Index rebuilding: packs the program's three tables and builds their full tag
// sets anew, reporting the step and the progress of each tag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/fax_tables.h"
#include "xbase/table.h"

namespace app {

// Where the rebuild reports what it does.
struct TRebuildProgress {
  std::function<void(const std::string &)> SetStep; // text of the current step
  std::function<void(int)> SetGauge;                // 0 to 100
};

// One table through the table's own engine link: remembers the order (by tag
// name), drops the index file, packs, creates the tags in list order and puts
// the order back. kind names the table in the step texts ("FAX", "RECEIVE").
// Engine failures raise; the progress hook is cleared in every case.
void RebuildTableIndexes(xbase::Table &table, const std::vector<TableTag> &tags,
                         const std::string &kind, const TRebuildProgress &progress);

// The phone book, opened exclusively for the rebuild and closed afterwards.
// False, with the phone book untouched, when it cannot be opened exclusively
// (another program has it open).
bool RebuildPhoneIndexes(xbase::Table &phone, const TRebuildProgress &progress);

} // namespace app
