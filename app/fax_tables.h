// The program's three tables (outgoing faxes, received faxes, phone book):
// their fields, index tags and how they are opened or created.
#pragma once

#include <string>
#include <vector>

#include "xbase/table.h"

namespace app {

// Layouts of the three tables, fields in creation order.
struct TableField {
  const char *name;
  const char *type;
  int width;
  const char *label; // display label, nullptr for fields the lists never show
  int displayWidth;  // 0 = the field's own width
};

struct TableTag {
  const char *name;
  const char *key;
  bool descending;
};

// Every tag is kept for the rows that are not deleted.
extern const char *const kTagCondition;

extern const std::vector<TableField> kOutgoingFields;
extern const std::vector<TableField> kReceivedFields;
extern const std::vector<TableField> kPhoneFields;
// Tags made when a table is first opened without its index (DATEND is not among them:
// the index rebuild adds it).
extern const std::vector<TableTag> kOutgoingTags;
extern const std::vector<TableTag> kReceivedTags;
extern const std::vector<TableTag> kPhoneTags;
// The full tag lists in the order the index rebuild creates them (DATEND last).
extern const std::vector<TableTag> kOutgoingRebuildTags;
extern const std::vector<TableTag> kReceivedRebuildTags;

// Puts the display labels (and widths) of the layout on the table's fields.
void ApplyDisplayLabels(xbase::Table &table, const std::vector<TableField> &layout);

// The name of the tag the table is in order of; empty in record order.
std::string OrderTagName(const xbase::Table &table);

// Each Make routine creates its table in the program folder; true when the file exists
// afterwards. Errors give false.
bool MakeFaxDBF(xbase::Table &link);
bool MakeRecFaxDBF(xbase::Table &link);
bool MakePhoneDBF(xbase::Table &link);

// Each Open routine points the table at the program folder, creates the table when it
// is missing, opens it (raising opens give false) and, when the .CDX is missing,
// creates the tags; then it moves to the first record and sets the query. Errors after
// the open are swallowed: the table is open and the result is true.
// With an order tag the rows are listed once, in that order (the main window's list
// is shown by date).
bool OpenFaxDBF(xbase::Table &table, const std::string &archiveFilter, const char *order = nullptr);
bool OpenRecFaxDBF(xbase::Table &table);
// Phone book: order NAME, query ".not. deleted()".
bool OpenPhoneDBF(xbase::Table &table, bool exclusive);
// Removes what an index build or pack killed half-way left in the program folder
// (".QVOUT.CDX.xxxxxx" and the like); temporaries another program is writing stay.
void RemoveStaleTableTemporaries();
// Why the last Make or Open routine that gave false failed (the error's text, which
// names the file), for the start-up failure report.
const std::string &LastTableError();

// A row of QVOUT.DBF.
struct TOutgoingFaxRecord {
  std::string subject;
  xbase::Date dateSent;
  std::string timeSent;
  std::string recipient;
  std::string phone;
  std::string lastResult;
  std::string faxDoc;
  std::string faxCover;
  std::string notes;
  std::string codes;
  bool archived = false;
};

// A row of QVREC.DBF.
struct TReceivedFaxRecord {
  xbase::Date dateRec;
  std::string timeRec;
  std::string from;
  int pages = 0;
  std::string faxFile;
  std::string notes;
  bool archived = false;
};

// A row of QVPB.DBF.
struct TPhoneBookRecord {
  std::string name;
  std::string phone;
};

// Readers take the current row; writers fill the row being appended or edited.
TOutgoingFaxRecord ReadOutgoingRecord(xbase::Table &table);
void WriteOutgoingRecord(xbase::Table &table, const TOutgoingFaxRecord &record);
TReceivedFaxRecord ReadReceivedRecord(xbase::Table &table);
// PAGES holds two digits: a longer fax is recorded with 99 pages.
void WriteReceivedRecord(xbase::Table &table, const TReceivedFaxRecord &record);
TPhoneBookRecord ReadPhoneBookRecord(xbase::Table &table);
void WritePhoneBookRecord(xbase::Table &table, const TPhoneBookRecord &record);

} // namespace app
