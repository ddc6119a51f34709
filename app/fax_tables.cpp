// The three tables' field layouts and index tags, creating and opening them,
// and reading and writing their records.
#include "app/fax_tables.h"

#include <algorithm>
#include <variant>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "xbase/file_locks.h"

namespace app {

// Also passed as the query of the received and phone tables, so only rows that are not deleted are
// shown.
const char *const kTagCondition = ".not. deleted()";

// Each entry gives the name, the dBASE type (C character, D date, L logical, N numeric), the
// width, the list label and the display width. FAXDOC and FAXCOVER have no label, so the lists do
// not show them.
const std::vector<TableField> kOutgoingFields = {
    {"SUBJECT", "C", 50, "Subject", 0},   {"DATESENT", "D", 8, "Date Sent", 0},
    {"TIMESENT", "C", 5, "Time Sent", 0}, {"RECIPIENT", "C", 35, "Recipient", 0},
    {"PHONE", "C", 25, "Fax#", 0},        {"LASTRESULT", "C", 100, "Last Attempt", 0},
    {"FAXDOC", "C", 12, nullptr, 0},      {"FAXCOVER", "C", 12, nullptr, 0},
    {"NOTES", "C", 50, "Notes", 0},       {"CODES", "C", 25, "Codes", 0},
    {"ARCHIVED", "L", 1, "Archived", 0},
};

const std::vector<TableField> kReceivedFields = {
    {"DATEREC", "D", 8, "Date Rec'd", 0}, {"TIMEREC", "C", 5, "Time Rec'd", 0},
    {"FROM", "C", 20, "From", 0},         {"PAGES", "N", 2, "Pages", 0},
    {"FAXFILE", "C", 12, "Fax File", 0},  {"NOTES", "C", 60, "Notes", 0},
    {"ARCHIVED", "L", 1, nullptr, 0},
};

// NAME is shown 31 wide, narrower than its 35-character field.
const std::vector<TableField> kPhoneFields = {
    {"NAME", "C", 35, "Name", 31},
    {"PHONE", "C", 25, "Fax #", 0},
};

// DATEND has the same key as DATESENT but ascending. kOutgoingTags drops the last entry, so DATEND
// must stay last, or a different tag is left out.
const std::vector<TableTag> kOutgoingRebuildTags = {
    {"DATESENT", "DTOS(DATESENT)+TIMESENT", true},
    {"SUBJECT", "UPPER(SUBJECT)", false},
    {"RECIPIENT", "UPPER(RECIPIENT)", false},
    {"CODES", "UPPER(CODES)", false},
    {"ARCHIVED", "ARCHIVED", false},
    {"DATEND", "DTOS(DATESENT)+TIMESENT", false},
};
const std::vector<TableTag> kOutgoingTags(kOutgoingRebuildTags.begin(),
                                          kOutgoingRebuildTags.end() - 1);

// DATETIME and FROM are both descending. As for outgoing, DATEND must stay last for kReceivedTags
// to drop it.
const std::vector<TableTag> kReceivedRebuildTags = {
    {"DATETIME", "DTOS(DATEREC)+TIMEREC", true},
    {"FROM", "UPPER(FROM)", true},
    {"ARCHIVED", "ARCHIVED", false},
    {"DATEND", "DTOS(DATEREC)+TIMEREC", false},
};
const std::vector<TableTag> kReceivedTags(kReceivedRebuildTags.begin(),
                                          kReceivedRebuildTags.end() - 1);

const std::vector<TableTag> kPhoneTags = {{"NAME", "NAME", false}};

namespace {

// Set only by failures and never cleared, so after a success it still holds older text. A false
// result from CreateNew leaves it unchanged.
std::string lastTableError;

// The result is true only when the new file can be found afterwards. Fields are made in layout
// order.
bool MakeTable(xbase::Table &link, const char *name, const std::vector<TableField> &layout) {
  try {
    std::string dir = platform::GetAppDir();
    if (!link.CreateNew(dir + name, 2, static_cast<int>(layout.size())))
      return false;
    for (const auto &f : layout)
      link.CreateField(f.name, f.type, f.width, 0);
    link.CreateExec();
    return platform::FindFileNoCase(dir, name).has_value();
  } catch (const std::exception &e) {
    lastTableError = e.what();
    return false;
  }
}

using MakeFunction = bool (*)(xbase::Table &);

// Holds back the table's notices while it is opened: its lists are told once, of
// the rows as the query and order leave them.
class TQuietTable {
public:
  // The constructor and destructor pair the two calls, so the table's notices come back on every
  // path out of OpenTable.
  explicit TQuietTable(xbase::Table &table) : table_(table) { table_.DisableControls(); }
  ~TQuietTable() { table_.EnableControls(); }
  TQuietTable(const TQuietTable &) = delete;
  TQuietTable &operator=(const TQuietTable &) = delete;

private:
  xbase::Table &table_;
};

// The steps every open routine shares; order (when given) and query are set last.
// The table is opened with the query already in place, so its rows are read once.
bool OpenTable(xbase::Table &table, const char *name, const char *cdxName, MakeFunction make,
               const std::vector<TableTag> &tags, const std::vector<TableField> &layout,
               const char *order, const std::string &query) {
  TQuietTable quiet(table);
  std::string dir;
  try {
    dir = platform::GetAppDir();
    table.SetDatabaseName(dir);
    table.SetTableName(name);
    // The table is created only when its file is missing. A failed create returns false with
    // whatever error MakeTable recorded.
    if (!platform::FindFileNoCase(dir, name) && !make(table))
      return false;
    // Closed before the order and the query are set, so the open below applies them to a fresh
    // open.
    table.Close();
    // Opened in its order: a long table is listed once, not in record order first.
    if (order)
      table.SetOrderTag(order);
    try {
      // If the table is active after an error, only the query failed, and the open goes on. Any
      // other error is raised again and ends in false.
      table.OpenFiltered(query);
    } catch (const std::exception &) {
      // Open but for the query: set again below, where its errors are swallowed.
      if (!table.Active())
        throw;
    }
  } catch (const std::exception &e) {
    lastTableError = e.what();
    return false;
  }
  // Said once: the table is whole from now on.
  if (!table.MendedAtOpen().empty())
    platform::InfoBox("The table " + table.DbfPath() + " was damaged and has been mended: " +
                      table.MendedAtOpen() + ". Every whole record is kept.");
  ApplyDisplayLabels(table, layout);
  try {
    // Tags are made only when the index file is missing. An existing index that lacks a tag is not
    // repaired here.
    if (!platform::FindFileNoCase(dir, cdxName))
      for (const auto &t : tags)
        table.IndexTag("", t.name, t.key, 0, t.descending, kTagCondition);
    table.First();
    // TagArea maps the tag name to the area SetOrder takes. The query is set again so an error
    // from it is swallowed.
    if (order)
      table.SetOrder(table.TagArea(order));
    table.Query(query);
  } catch (const std::exception &) {
    // The table is open; a missing tag or query shows up later and is mended there.
  }
  return true;
}

} // namespace

void ApplyDisplayLabels(xbase::Table &table, const std::vector<TableField> &layout) {
  for (const auto &f : layout) {
    // A field the table lacks is skipped, so a table with fewer fields still gets its labels.
    if (table.FindField(f.name) < 0)
      continue;
    xbase::Field field = table.FieldByName(f.name);
    if (f.label)
      field.SetDisplayLabel(f.label);
    if (f.displayWidth > 0)
      field.SetDisplayWidth(f.displayWidth);
  }
}

const std::string &LastTableError() { return lastTableError; }

void RemoveStaleTableTemporaries() {
  try {
    xbase::RemoveStaleTemporaries(platform::GetAppDir(), {"QVOUT.DBF", "QVOUT.CDX", "QVREC.DBF",
                                                          "QVREC.CDX", "QVPB.DBF", "QVPB.CDX"});
  } catch (const std::exception &) {
    // No program folder: the table opens that follow say so.
  }
}

// IndexOrd starts at 1 within Tags(), and 0 means record order. For example, an IndexOrd of 2
// names tags[1], and 0 gives an empty name.
std::string OrderTagName(const xbase::Table &table) {
  const int order = table.IndexOrd();
  const std::vector<xbase::TagDef> tags = table.Tags();
  if (order < 1 || order > static_cast<int>(tags.size()))
    return {};
  return tags[static_cast<std::size_t>(order - 1)].name;
}

bool MakeFaxDBF(xbase::Table &link) { return MakeTable(link, "QVOUT.DBF", kOutgoingFields); }
bool MakeRecFaxDBF(xbase::Table &link) { return MakeTable(link, "QVREC.DBF", kReceivedFields); }
bool MakePhoneDBF(xbase::Table &link) { return MakeTable(link, "QVPB.DBF", kPhoneFields); }

bool OpenFaxDBF(xbase::Table &table, const std::string &archiveFilter, const char *order) {
  // archiveFilter is used as the query, and order may be nullptr, which opens the table in record
  // order.
  return OpenTable(table, "QVOUT.DBF", "QVOUT.CDX", MakeFaxDBF, kOutgoingTags, kOutgoingFields,
                   order, archiveFilter);
}

bool OpenRecFaxDBF(xbase::Table &table) {
  return OpenTable(table, "QVREC.DBF", "QVREC.CDX", MakeRecFaxDBF, kReceivedTags, kReceivedFields,
                   nullptr, kTagCondition);
}

bool OpenPhoneDBF(xbase::Table &table, bool exclusive) {
  // Closed before the mode is set; OpenTable then opens it again in that mode.
  table.Close();
  table.SetExclusive(exclusive);
  return OpenTable(table, "QVPB.DBF", "QVPB.CDX", MakePhoneDBF, kPhoneTags, kPhoneFields, "NAME",
                   kTagCondition);
}

namespace {

// Where one field of a table lives in its record type.
template <class R> struct FieldMember {
  const char *name;
  // Holds one member pointer per field type, and std::visit picks the Get or Put overload that
  // matches it.
  std::variant<std::string R::*, xbase::Date R::*, bool R::*, int R::*> member;
};

// Each name must be a field of QVOUT.DBF. Order in this array only sets the order in which fields
// are read and written.
const FieldMember<TOutgoingFaxRecord> kOutgoingMembers[] = {
    {"SUBJECT", &TOutgoingFaxRecord::subject},   {"DATESENT", &TOutgoingFaxRecord::dateSent},
    {"TIMESENT", &TOutgoingFaxRecord::timeSent}, {"RECIPIENT", &TOutgoingFaxRecord::recipient},
    {"PHONE", &TOutgoingFaxRecord::phone},       {"LASTRESULT", &TOutgoingFaxRecord::lastResult},
    {"FAXDOC", &TOutgoingFaxRecord::faxDoc},     {"FAXCOVER", &TOutgoingFaxRecord::faxCover},
    {"NOTES", &TOutgoingFaxRecord::notes},       {"CODES", &TOutgoingFaxRecord::codes},
    {"ARCHIVED", &TOutgoingFaxRecord::archived},
};

const FieldMember<TReceivedFaxRecord> kReceivedMembers[] = {
    {"DATEREC", &TReceivedFaxRecord::dateRec},   {"TIMEREC", &TReceivedFaxRecord::timeRec},
    {"FROM", &TReceivedFaxRecord::from},         {"PAGES", &TReceivedFaxRecord::pages},
    {"FAXFILE", &TReceivedFaxRecord::faxFile},   {"NOTES", &TReceivedFaxRecord::notes},
    {"ARCHIVED", &TReceivedFaxRecord::archived},
};

const FieldMember<TPhoneBookRecord> kPhoneMembers[] = {
    {"NAME", &TPhoneBookRecord::name},
    {"PHONE", &TPhoneBookRecord::phone},
};

void Get(const xbase::Field &f, std::string &v) { v = f.AsString(); }
void Get(const xbase::Field &f, xbase::Date &v) { v = f.AsDate(); }
void Get(const xbase::Field &f, bool &v) { v = f.AsBoolean(); }
void Get(const xbase::Field &f, int &v) { v = f.AsInteger(); }
void Put(xbase::Field f, const std::string &v) { f.SetAsString(v); }
void Put(xbase::Field f, const xbase::Date &v) { f.SetAsDate(v); }
void Put(xbase::Field f, bool v) { f.SetAsBoolean(v); }
void Put(xbase::Field f, int v) { f.SetAsInteger(v); }

template <class R, std::size_t N>
R ReadRecord(xbase::Table &table, const FieldMember<R> (&members)[N]) {
  // Every listed member is overwritten. Members that are not listed keep their default values.
  R r;
  for (const auto &m : members)
    std::visit([&](auto member) { Get(table.FieldByName(m.name), r.*member); }, m.member);
  return r;
}

template <class R, std::size_t N>
void WriteRecord(xbase::Table &table, const FieldMember<R> (&members)[N], const R &r) {
  for (const auto &m : members)
    std::visit([&](auto member) { Put(table.FieldByName(m.name), r.*member); }, m.member);
}

} // namespace

TOutgoingFaxRecord ReadOutgoingRecord(xbase::Table &table) {
  return ReadRecord(table, kOutgoingMembers);
}

void WriteOutgoingRecord(xbase::Table &table, const TOutgoingFaxRecord &r) {
  WriteRecord(table, kOutgoingMembers, r);
}

TReceivedFaxRecord ReadReceivedRecord(xbase::Table &table) {
  return ReadRecord(table, kReceivedMembers);
}

void WriteReceivedRecord(xbase::Table &table, const TReceivedFaxRecord &r) {
  TReceivedFaxRecord stored = r;
  // The caller's record is copied and left unchanged. 120 pages are stored as 99, and -1 as 0.
  stored.pages = std::clamp(r.pages, 0, 99);
  WriteRecord(table, kReceivedMembers, stored);
}

TPhoneBookRecord ReadPhoneBookRecord(xbase::Table &table) {
  return ReadRecord(table, kPhoneMembers);
}

void WritePhoneBookRecord(xbase::Table &table, const TPhoneBookRecord &r) {
  WriteRecord(table, kPhoneMembers, r);
}

} // namespace app
