// Helpers for table tests: fresh folders, the program's three tables, rows
// added through the table or written straight into its file.
#pragma once

#include <string>
#include <vector>

#include "tests/common/file_io.h"
#include "xbase/table.h"

namespace xbtest {

// A fresh empty folder with a trailing '/', unique within the test process.
std::string NewFolder(const std::string &name);

// The outgoing fax layout (11 fields) created in folder as QVOUT.DBF.
void CreateOutgoing(xbase::Table &t, const std::string &folder);
// The received fax layout (7 fields) created in folder as QVREC.DBF.
void CreateReceived(xbase::Table &t, const std::string &folder);
// The phone book layout created in folder as QVPB.DBF.
void CreatePhoneBook(xbase::Table &t, const std::string &folder);

struct OutRow {
  const char *subject;
  const char *dateSent; // "YYYYMMDD" or ""
  const char *timeSent;
  bool archived = false;
};
void AppendOut(xbase::Table &t, const OutRow &row);
// The five tags the program gives the outgoing table, DATESENT first.
void CreateOutTags(xbase::Table &t);

// A row written straight into the outgoing table's file.
struct BulkOutRow {
  std::string subject;
  std::string dateSent; // "YYYYMMDD" or ""
  std::string timeSent;
  bool archived = false;
  bool deleted = false; // written with the deletion mark
};
// Writes rows behind those of QVOUT.DBF in folder, as another program would (one
// synced append at a time would take far longer for thousands of rows).
void WriteOutgoingRows(const std::string &folder, const std::vector<BulkOutRow> &rows);

// The index file's own check of its directory and change records: FNV-1a of the
// first n bytes; and a number written at a place, least significant byte first.
std::uint32_t Fnv(const std::string &d, std::size_t n);
void PutU32(std::string &d, std::size_t at, std::uint32_t v);

// Runs a program with an argument vector (no shell); its standard output goes to
// outPath. Returns the exit code, or -1 when it could not run.
int RunProgram(const std::vector<std::string> &argv, const std::string &outPath);

using qvtest::ReadFile;
using qvtest::WriteFile;

} // namespace xbtest
