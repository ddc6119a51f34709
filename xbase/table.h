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
  bool century_ = true;
  bool deletedHidden_ = true;
};

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Read access to one record of a table (a cached row or the edit buffer).
class RowView {
public:
  RowView(const Table *table, std::uint32_t recNo, const char *record)
      : table_(table), recNo_(recNo), record_(record) {}
  std::uint32_t RecNo() const { return recNo_; }
  bool IsDeleted() const { return record_ && record_[0] == '*'; }
  // Any column, calculated ones included; pad blanks dropped.
  std::string Text(int column) const;
  std::string Text(std::string_view name) const;
  Date AsDate(std::string_view name) const;
  bool AsBoolean(std::string_view name) const;
  int AsInteger(std::string_view name) const;
  const char *Record() const { return record_; }

private:
  const Table *table_;
  std::uint32_t recNo_;
  const char *record_;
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
  Table *table_;
  int index_;
};

// Told when the visible rows or their data change and when the cursor moves; not told
// while display updates are off (then once when they come back on).
class TableObserver {
public:
  virtual ~TableObserver() = default;
  virtual void TableDataChanged(Table &table) = 0;
  virtual void TableCursorMoved(Table &table) = 0;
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
  void Open(const std::string &folder, const std::string &name, bool exclusive);
  // Posts a pending edit first.
  void Close();
  bool Active() const { return dbf_.IsOpen(); }

  // Creates or replaces a tag in the table's .CDX (file is accepted and ignored: there
  // is one index file per table) and makes it the order.
  void IndexTag(const std::string &file, const std::string &tag, const std::string &key,
                int option, bool descending, const std::string &condition);
  // 1-based in tag creation order; 0 when there is no such tag.
  int TagArea(std::string_view tag) const;
  std::vector<TagDef> Tags() const;
  int IndexOrd() const { return order_; }
  void SetOrder(int order);
  void CloseIndexes();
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
  Field FieldByName(std::string_view name);
  Field Fields(int index);
  // Calculated fields stay defined across close and open.
  void AddCalcField(const std::string &name, int size, CalcFunction compute);

  // Rows of the visible list, for grids; reading them does not move the cursor.
  int CurrentRow() const { return row_; }
  std::uint32_t RecNoAt(int row) const { return visible_.at(static_cast<std::size_t>(row)); }
  int RowOf(std::uint32_t recNo) const;
  RowView Row(int row) const;
  RowView Current() const;

private:
  friend class Field;
  friend class RowView;
  struct Column {
    std::string name;
    int size = 0;
    char type = 'C';
    int fieldIndex = -1; // DBF field, or -1 for a calculated one
    CalcFunction compute;
  };
  struct ColumnProps {
    std::string label;
    int displayWidth = 0;
    bool visible = true;
  };

  const Column &ColumnAt(int index) const;
  ColumnProps &PropsOf(int index);
  const ColumnProps &PropsOf(int index) const;
  const char *RecordPtr(std::uint32_t recNo) const;
  const char *CurrentRecord() const;
  char *EditBuffer(int column);
  void RequireActive() const;

  bool SyncWithFile(bool force);
  void ReadRecords(std::uint32_t count);
  void LoadIndex(bool atOpen);
  void RebuildTags(const std::vector<TagDef> &defs);
  void SaveIndex();
  void SaveChanges(const std::vector<CdxChange> &changes);
  void Commit(std::uint32_t recNo, const std::vector<char> &record);
  void RebuildVisible();
  void ShowAppended(std::uint32_t recNo);
  void PlaceCursor(std::uint32_t keepRec, int fallbackRow);
  void SetCurrent(int row);
  void PostPending();
  void NotifyData();
  void NotifyCursor();

  Environment &env_;
  std::string folder_;
  std::string tableName_;
  bool exclusive_ = false;

  std::string createPath_;
  int createCount_ = 0;
  std::vector<FieldDef> createFields_;

  DbfFile dbf_;
  DbfState state_;
  ByteImage records_;
  std::vector<Column> columns_;
  std::vector<std::pair<std::string, CalcFunction>> calcDefs_;
  std::vector<int> calcSizes_;
  std::map<std::string, ColumnProps, std::less<>> props_;

  bool indexOpen_ = false;
  std::vector<Tag> tags_;
  int order_ = 0;
  std::string orderName_;
  std::function<void(int)> gauge_;
  // The index file as last read or written: snapshot size, end, change records.
  std::uint64_t cdxSnapshot_ = 0;
  std::uint64_t cdxEnd_ = 0;
  std::uint32_t cdxChanges_ = 0;

  std::string queryText_;
  Expression query_;

  std::vector<std::uint32_t> visible_;
  bool visibleHidesDeleted_ = true; // the switch as the list was last built
  std::vector<int> rowOf_; // by record number; -1 when hidden
  std::uint32_t cur_ = 0;  // 0 = no current record
  int row_ = -1;           // visible row of cur_, -1 when hidden or none
  bool eof_ = true;
  bool bof_ = true;

  DataSetState editState_ = dsInactive;
  std::vector<char> buffer_;
  std::uint32_t bufferRec_ = 0;

  int disabled_ = 0;
  std::vector<TableObserver *> observers_;
  std::function<void()> onDataChange_;
};

} // namespace xbase
