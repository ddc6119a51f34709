// An open table: its file, index tags, visible row list, current row and
// field access, as the program's forms use it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/cdx_index.h"
#include "xbase/dbf_file.h"
#include "xbase/expression.h"
#include "xbase/record_store.h"
#include "xbase/values.h"

namespace xbase {

class Table;

// Settings shared by every table of a program: four-digit years and whether deleted
// records are hidden. Tables read the switch when they rebuild their visible list.
class Environment {
public:
  bool Century() const { return century_; }
  void SetCentury(bool on) { century_ = on; }
  bool DeletedHidden() const { return deletedHidden_; }
  void SetDeletedHidden(bool hidden) { deletedHidden_ = hidden; }

private:
  bool century_ = true;       // dates shown with four-digit years
  bool deletedHidden_ = true; // records marked deleted are left out of the rows
};

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Read access to one record of a table (a row read from the file or the edit buffer).
class RowView {
public:
  RowView(const Table *table, std::uint32_t recNo, RecordStore::Ref record)
      : table_(table), recNo_(recNo), record_(std::move(record)) {}
  std::uint32_t RecNo() const { return recNo_; }
  bool IsDeleted() const { return record_ && record_.Data()[0] == '*'; }
  // Any column, calculated ones included; pad blanks dropped.
  std::string Text(int column) const;
  std::string Text(std::string_view name) const;
  Date AsDate(std::string_view name) const;
  bool AsBoolean(std::string_view name) const;
  int AsInteger(std::string_view name) const;
  const char *Record() const { return record_.Data(); }

private:
  const Table *table_;      // the table the row belongs to
  std::uint32_t recNo_;     // its record number, from 1
  RecordStore::Ref record_; // its raw record, deletion flag first
};

using CalcFunction = std::function<std::string(const RowView &)>;

// A column of the table: a DBF field or a calculated field.
class Field {
public:
  Field(Table *table, int index) : table_(table), index_(index) {}
  int Index() const { return index_; }
  const std::string &FieldName() const;
  char DataType() const; // 'C', 'D', 'N', 'L'; calculated fields are 'C'
  int Size() const;
  bool Calculated() const;
  const std::string &DisplayLabel() const;
  void SetDisplayLabel(std::string label);
  int DisplayWidth() const;
  void SetDisplayWidth(int width);
  bool Visible() const;
  void SetVisible(bool visible);

  std::string AsString() const;
  void SetAsString(std::string_view text);
  Date AsDate() const;
  void SetAsDate(const Date &date);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  int AsInteger() const;
  void SetAsInteger(int value);

private:
  // Where a write goes: the field's descriptor and the edit buffer.
  struct Target {
    const FieldDef &def;
    char *record;
  };
  Target WriteTarget() const;

  Table *table_; // the table the field belongs to
  int index_;    // its column in the table (fields, then calculated columns)
};

// Told when the visible rows or their data change and when the cursor moves; not told
// while display updates are off (then once when they come back on).
class TableObserver {
public:
  virtual ~TableObserver() = default;
  virtual void TableDataChanged(Table &table) = 0;
  virtual void TableCursorMoved(Table &table) = 0;
  // The table object ends (an observer may outlive it): nothing may reach it after.
  virtual void TableDestroyed(Table &) {}
};

// A DBF table with its compound index: the engine link (create, open, tags, query,
// pack) and the data set (cursor, edit buffer, fields) in one object.
class Table {
public:
  explicit Table(Environment &env);
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  Environment &Env() const { return env_; }

  // Creation of a new file; driver 2 (FoxPro) is the only one. Each raises on bad input.
  bool CreateNew(const std::string &path, int driver, int fieldCount);
  bool CreateField(const std::string &name, const std::string &type, int width, int decimals);
  // True when the file was written, or when another program created it first.
  bool CreateExec();

  void SetDatabaseName(std::string folder) { folder_ = std::move(folder); }
  const std::string &DatabaseName() const { return folder_; }
  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::string &TableName() const { return tableName_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  bool Exclusive() const { return exclusive_; }
  std::string DbfPath() const;
  std::string CdxPath() const;

  // Raises EXBaseError when the file is missing, damaged or in use.
  void Open();
  // What the last open found and mended in the table file (a cut last record);
  // empty when it was sound.
  const std::string &MendedAtOpen() const { return dbf_.Mended(); }
  // Open, then Query(expression), reading the rows once instead of twice. A query
  // that does not compile raises as Query would, the table left open without one.
  void OpenFiltered(const std::string &expression, const Bindings &bindings = {});
  void Open(const std::string &folder, const std::string &name, bool exclusive);
  // Posts a pending edit first.
  void Close();
  bool Active() const { return dbf_.IsOpen(); }

  // Creates or replaces a tag in the table's .CDX (file is accepted and ignored: there
  // is one index file per table) and makes it the order.
  void IndexTag(const std::string &file, const std::string &tag, const std::string &key, int option,
                bool descending, const std::string &condition);
  // 1-based in tag creation order; 0 when there is no such tag.
  int TagArea(std::string_view tag) const;
  std::vector<TagDef> Tags() const;
  int IndexOrd() const { return order_; }
  // The order in use again leaves the rows listed as they are.
  void SetOrder(int order);
  // Names the tag that orders the rows from the next open on (empty: record order),
  // so the open lists them once, in that order; on an open table as SetOrder.
  void SetOrderTag(const std::string &tag);
  void CloseIndexes();
  // Each tag is checked against its checksum when it is first read from the index
  // file; this reads and checks those not read yet (a damaged tag has the tags built
  // again from the rows).
  void SettleIndexCheck();
  void SetGaugeHook(std::function<void(int)> hook) { gauge_ = std::move(hook); }
  void SysProp(int property, int value);

  // Empty text clears the query. Values enter only through bindings ("?V").
  void Query(const std::string &expression, const Bindings &bindings = {});
  const std::string &QueryExpression() const { return queryText_; }
  int QueryRecCount() const { return static_cast<int>(visible_.size()); }
  int RecCount() const { return static_cast<int>(state_.recCount); }
  // RecCount() + 1 when there is no current record.
  int RecNo() const;
  // Positions on the record even when the query hides it.
  void GoToRecord(int recNo);
  bool Deleted() const;
  // Exclusive opens only: removes the deleted records and rebuilds the open tags.
  void Pack();
  bool EvalLogical(const std::string &expression, const Bindings &bindings = {});

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return visible_.empty(); }
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Reads the file's header again, picks up other programs' changes and rebuilds the
  // visible list; stays on the current record when it is still visible.
  void Refresh();
  DataSetState State() const;

  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disabled_ > 0; }
  void AddObserver(TableObserver *observer);
  void RemoveObserver(TableObserver *observer);
  void SetOnDataChange(std::function<void()> handler) { onDataChange_ = std::move(handler); }

  int FieldCount() const;
  int FindField(std::string_view name) const;
  // As FindField, but raises EXBaseError naming the field when there is none.
  int RequireField(std::string_view name) const;
  Field FieldByName(std::string_view name);
  Field Fields(int index);
  // Calculated fields stay defined across close and open.
  void AddCalcField(const std::string &name, int size, CalcFunction compute);

  // Rows of the visible list, for grids; reading them does not move the cursor.
  // The version changes whenever the list does (which records, in which order).
  std::uint64_t RowsVersion() const { return rowsVersion_; }
  int CurrentRow() const { return row_; }
  std::uint32_t RecNoAt(int row) const { return visible_.at(static_cast<std::size_t>(row)); }
  int RowOf(std::uint32_t recNo) const;
  RowView Row(int row) const;
  RowView Current() const;

private:
  friend class Field;
  friend class RowView;
  struct Column {
    std::string name;     // field or calculated column name
    int size = 0;         // width in characters
    char type = 'C';      // field type letter; 'C' for calculated columns
    int fieldIndex = -1;  // DBF field, or -1 for a calculated one
    CalcFunction compute; // computes a calculated column's text
  };
  struct ColumnProps {
    std::string label;    // title shown in grids
    int displayWidth = 0; // grid width in characters; 0: the field's width
    bool visible = true;  // shown in grids
  };

  const Column &ColumnAt(int index) const;
  ColumnProps &PropsOf(int index);
  const ColumnProps &PropsOf(int index) const;
  RecordStore::Ref RecordAt(std::uint32_t recNo) const;
  RecordStore::Ref CurrentRecord() const;
  char *EditBuffer(int column);
  void RequireActive() const;

  bool SyncWithFile(bool force);
  bool SyncLocked();
  void WithSoundTags(const std::function<void()> &work);
  void LoadIndex(bool atOpen);
  void ApplyIndex(CdxContent cdx, const std::string &path, bool atOpen);
  void RebuildTags(const std::vector<TagDef> &defs);
  bool KeepsParsed(const Tag &tag) const;
  void SaveIndex();
  void AdoptWritten(CdxWritten written);
  void SaveChanges(const std::vector<CdxChange> &changes);
  void Commit(std::uint32_t recNo, const std::vector<char> &record);
  std::uint8_t FlagsOf(const char *record) const;
  Expression CompileQuery(const std::string &expression, const Bindings &bindings) const;
  void SetQuery(const std::string &expression, Expression compiled, bool bound);
  void RebuildFlags();
  void ScanFlags();
  const Tag *FlagsTag() const;
  bool FlagsFromTag(const Tag *use);
  void RebuildVisible();
  bool ListVisible();
  void Relist(std::uint32_t keepRec, int fallbackRow);
  void ShowAppended(std::uint32_t recNo);
  int RowAfter(const Tag &tag, long at) const;
  void MapRows() const;
  void PlaceCursor(std::uint32_t keepRec, int fallbackRow);
  void SetCurrent(int row);
  bool StartStep();
  void PostPending();
  void NotifyData();
  void NotifyCursor();

  Environment &env_;       // the program's shared settings
  std::string folder_;     // folder of the table's files
  std::string tableName_;  // the table's file name
  bool exclusive_ = false; // opened for this program alone

  std::string createPath_;             // table being created; empty when none
  int createCount_ = 0;                // fields the creation expects
  std::vector<FieldDef> createFields_; // fields defined so far for it

  DbfFile dbf_;                 // the open table file
  DbfState state_;              // its header and identity as last read
  RecordStore store_;           // its records, read when wanted
  std::vector<Column> columns_; // fields, then calculated columns
  std::vector<std::pair<std::string, CalcFunction>> calcDefs_; // calculated columns by name
  std::vector<int> calcSizes_;                                 // their widths
  std::map<std::string, ColumnProps, std::less<>> props_;      // display settings by column name

  bool indexOpen_ = false;         // the index file is open with the table
  std::vector<Tag> tags_;          // the index tags
  int order_ = 0;                  // tag that orders the rows, from 1; 0: record order
  std::string orderName_;          // name of that tag, kept over a reopen
  std::function<void(int)> gauge_; // progress of index builds, 0 to 100
  // The index file as last read or written:
  std::uint64_t cdxSnapshot_ = 0; // bytes of its snapshot
  std::uint64_t cdxEnd_ = 0;      // where the next change record goes
  std::uint32_t cdxChanges_ = 0;  // change records after the snapshot

  std::string queryText_;   // the filter expression as given
  bool queryBound_ = false; // it takes bound values
  Expression query_;        // the filter, compiled
  // By record number: kLive when not marked deleted, kMatch when the query holds,
  // so the visible list is made again without reading the rows.
  BulkVector<std::uint8_t> flags_;
  bool flagsValid_ = false; // flags_ describes the rows as they are now
  // flags_ was read from a tag kept for the live rows: it knows nothing of deleted ones.
  bool flagsFromTag_ = false;

  BulkVector<std::uint32_t> visible_; // record numbers of the visible rows, in order
  std::uint64_t rowsVersion_ = 0;     // bumped when visible_ changes
  bool visibleHidesDeleted_ = true;   // the switch as the list was last built
  std::uint32_t listedFor_ = 0;       // records the list was made for
  // By record number, -1 when hidden; mapped when first wanted for many look-ups.
  mutable BulkVector<std::int32_t> rowOf_;
  mutable bool rowOfValid_ = false; // rowOf_ describes visible_
  std::uint32_t cur_ = 0;           // 0 = no current record
  int row_ = -1;                    // visible row of cur_, -1 when hidden or none
  bool eof_ = true;                 // moved past the last row
  bool bof_ = true;                 // moved before the first row

  DataSetState editState_ = dsInactive; // browsing, editing or appending
  std::vector<char> buffer_;            // the record being edited or appended
  std::uint32_t bufferRec_ = 0;         // record number being edited; 0 when appending

  int disabled_ = 0;                       // nesting of DisableControls: no notices while > 0
  std::vector<TableObserver *> observers_; // models and grids told of changes
  std::function<void()> onDataChange_;     // the program's data-change handler
};

} // namespace xbase
