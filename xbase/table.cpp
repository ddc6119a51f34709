// The table's fields and row views, opening and closing it, index orders and
// filters, moving the current row, and editing, appending and deleting rows.
#include "xbase/table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "xbase/errors.h"
#include "xbase/file_locks.h"

namespace xbase {
namespace {

constexpr std::uint8_t kLive = 1;  // the record is not marked deleted
constexpr std::uint8_t kMatch = 2; // the query holds for it
// Records from which a first listing reads its order and its flags side by side.
constexpr std::uint32_t kOverlappedListing = 1u << 14;

// The change lock of a table's file, held while the table reads and writes under
// it; the record store then reads without taking it again.
class HeldLock {
public:
  HeldLock(int fd, RecordStore &store) : guard_(fd), store_(store) { store_.HoldLock(true); }
  ~HeldLock() { store_.HoldLock(false); }
  HeldLock(const HeldLock &) = delete;
  HeldLock &operator=(const HeldLock &) = delete;

private:
  WriteLockGuard guard_; // the lock itself
  RecordStore &store_;   // told while it is held
};

// What a query asks of a row when a tag kept for the live rows can answer it: no
// more than being live (no query, or .NOT. DELETED()), or also a logical field's
// value (field set, negated for .NOT. FIELD). Deleted rows must be hidden.
struct TagFilter {
  bool fits = false;
  std::string field;
  bool negated = false;
};

TagFilter TagFilterOf(const Expression &query, const Environment &env) {
  TagFilter f;
  if (!env.DeletedHidden())
    return f;
  if (query.IsEmpty() || query.IsNotDeleted()) {
    f.fits = true;
    return f;
  }
  f.field = query.TestedField(f.negated);
  f.fits = !f.field.empty();
  return f;
}

} // namespace

std::string RowView::Text(int column) const {
  const auto &col = table_->ColumnAt(column);
  if (col.fieldIndex < 0)
    return col.compute ? col.compute(*this) : std::string();
  if (!record_)
    return {};
  return FieldText(table_->dbf_.Fields()[static_cast<std::size_t>(col.fieldIndex)], record_.Data());
}

std::string RowView::Text(std::string_view name) const { return Text(table_->RequireField(name)); }

Date RowView::AsDate(std::string_view name) const {
  int i = table_->RequireField(name);
  const auto &col = table_->ColumnAt(i);
  if (col.fieldIndex < 0 || !record_)
    return DateFromCtod(Text(i));
  return FieldDate(table_->dbf_.Fields()[static_cast<std::size_t>(col.fieldIndex)], record_.Data());
}

bool RowView::AsBoolean(std::string_view name) const {
  std::string t = Text(name);
  return t == "T" || t == "t" || t == "Y" || t == "y";
}

int RowView::AsInteger(std::string_view name) const {
  std::string t = Text(name);
  return t.empty() ? 0 : std::atoi(t.c_str());
}

const std::string &Field::FieldName() const { return table_->ColumnAt(index_).name; }
char Field::DataType() const { return table_->ColumnAt(index_).type; }
int Field::Size() const { return table_->ColumnAt(index_).size; }
bool Field::Calculated() const { return table_->ColumnAt(index_).fieldIndex < 0; }
const std::string &Field::DisplayLabel() const {
  const auto &p = table_->PropsOf(index_);
  return p.label.empty() ? FieldName() : p.label;
}
void Field::SetDisplayLabel(std::string label) { table_->PropsOf(index_).label = std::move(label); }
int Field::DisplayWidth() const {
  int w = table_->PropsOf(index_).displayWidth;
  if (w > 0)
    return w;
  return DataType() == 'D' ? 10 : Size();
}
void Field::SetDisplayWidth(int width) { table_->PropsOf(index_).displayWidth = width; }
bool Field::Visible() const { return table_->PropsOf(index_).visible; }
void Field::SetVisible(bool visible) { table_->PropsOf(index_).visible = visible; }

std::string Field::AsString() const { return table_->Current().Text(index_); }

Field::Target Field::WriteTarget() const {
  char *rec = table_->EditBuffer(index_);
  return {table_->dbf_.Fields()[static_cast<std::size_t>(table_->ColumnAt(index_).fieldIndex)],
          rec};
}

void Field::SetAsString(std::string_view text) {
  Target t = WriteTarget();
  StoreText(t.def, t.record, text);
}

Date Field::AsDate() const { return table_->Current().AsDate(FieldName()); }

void Field::SetAsDate(const Date &date) {
  Target t = WriteTarget();
  StoreDate(t.def, t.record, date);
}

bool Field::AsBoolean() const { return table_->Current().AsBoolean(FieldName()); }

void Field::SetAsBoolean(bool value) {
  Target t = WriteTarget();
  StoreBool(t.def, t.record, value);
}

int Field::AsInteger() const { return table_->Current().AsInteger(FieldName()); }

void Field::SetAsInteger(int value) {
  Target t = WriteTarget();
  StoreNumber(t.def, t.record, value);
}

Table::Table(Environment &env) : env_(env) {}

Table::~Table() {
  try {
    Close();
  } catch (...) {
    // A pending edit that cannot be written is lost with the object; nothing to report to.
  }
  for (TableObserver *observer : std::vector<TableObserver *>(observers_))
    observer->TableDestroyed(*this);
}

bool Table::CreateNew(const std::string &path, int driver, int fieldCount) {
  if (driver != 2)
    throw EXBaseError("Only the FoxPro table driver (2) is supported");
  if (fieldCount < 1 || fieldCount > 255)
    throw EXBaseError("A table has 1 to 255 fields");
  createPath_ = path;
  createCount_ = fieldCount;
  createFields_.clear();
  return true;
}

bool Table::CreateField(const std::string &name, const std::string &type, int width, int decimals) {
  if (createPath_.empty())
    throw EXBaseError("CreateField without CreateNew");
  if (static_cast<int>(createFields_.size()) >= createCount_)
    throw EXBaseError("More fields than CreateNew announced");
  if (type.size() != 1 || std::string("CDNL").find(UpperAscii(type)) == std::string::npos)
    throw EXBaseError("Field \"" + name + "\" has an unsupported type \"" + type + "\"");
  FieldDef f;
  f.name = UpperAscii(name);
  f.type = static_cast<FieldType>(UpperAscii(type)[0]);
  f.width = width;
  f.decimals = decimals;
  std::vector<FieldDef> check = createFields_;
  check.push_back(f);
  ValidateFields(check);
  createFields_.push_back(f);
  return true;
}

bool Table::CreateExec() {
  if (createPath_.empty())
    throw EXBaseError("CreateExec without CreateNew");
  if (static_cast<int>(createFields_.size()) != createCount_)
    throw EXBaseError("CreateExec: " + std::to_string(createFields_.size()) + " of " +
                      std::to_string(createCount_) + " fields defined");
  std::string path = createPath_;
  std::vector<FieldDef> fields = std::move(createFields_);
  createPath_.clear();
  createFields_.clear();
  CreateDbf(path, std::move(fields));
  return true;
}

std::string Table::DbfPath() const {
  return platform::ResolveFileNoCase(folder_.empty() ? "." : folder_, tableName_);
}

std::string Table::CdxPath() const {
  std::string name = tableName_;
  auto dot = name.rfind('.');
  name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".CDX";
  return platform::ResolveFileNoCase(folder_.empty() ? "." : folder_, name);
}

void Table::Open(const std::string &folder, const std::string &name, bool exclusive) {
  Close();
  folder_ = folder;
  tableName_ = name;
  exclusive_ = exclusive;
  Open();
}

void Table::Open() { OpenFiltered(""); }

void Table::OpenFiltered(const std::string &expression, const Bindings &bindings) {
  if (Active())
    return;
  if (tableName_.empty())
    throw EXBaseError("No table name given");
  dbf_.Open(DbfPath(), exclusive_);
  // Other programs write only to tables opened shared.
  store_.Attach(&dbf_, !exclusive_);
  try {
    columns_.clear();
    const auto &fields = dbf_.Fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
      columns_.push_back({fields[i].name,
                          fields[i].width,
                          static_cast<char>(fields[i].type),
                          static_cast<int>(i),
                          {}});
    for (std::size_t i = 0; i < calcDefs_.size(); ++i)
      columns_.push_back({calcDefs_[i].first, calcSizes_[i], 'C', -1, calcDefs_[i].second});
    state_ = {};
    queryText_.clear();
    queryBound_ = false;
    query_ = Expression();
  } catch (...) {
    dbf_.Close();
    throw;
  }
  std::exception_ptr badQuery;
  try {
    SetQuery(expression, CompileQuery(expression, bindings), !bindings.empty());
  } catch (const EXBaseError &) {
    badQuery = std::current_exception();
  }
  try {
    HeldLock guard(dbf_.Fd(), store_);
    SyncWithFile(true);
    // Only the index file's directory is read here; each tag when it is used.
    LoadIndex(true);
    order_ = orderName_.empty() ? 0 : TagArea(orderName_);
    editState_ = dsBrowse;
    RebuildVisible();
  } catch (...) {
    tags_.clear();
    indexOpen_ = false;
    dbf_.Close();
    editState_ = dsInactive;
    throw;
  }
  PlaceCursor(0, 0);
  NotifyData();
  if (badQuery)
    std::rethrow_exception(badQuery);
}

void Table::Close() {
  if (!Active())
    return;
  PostPending();
  dbf_.Close();
  store_.Reset(0);
  flags_ = {};
  flagsValid_ = false;
  tags_.clear();
  indexOpen_ = false;
  visible_.clear();
  ++rowsVersion_;
  listedFor_ = 0;
  rowOf_.clear();
  rowOfValid_ = false;
  cur_ = 0;
  row_ = -1;
  eof_ = bof_ = true;
  editState_ = dsInactive;
  queryText_.clear();
  queryBound_ = false;
  query_ = Expression();
  state_ = {};
  NotifyData();
}

void Table::RequireActive() const {
  if (!Active())
    throw EXBaseError("The table " + tableName_ + " is not open");
}

DataSetState Table::State() const { return Active() ? editState_ : dsInactive; }

// Reads the header again and, when the file changed, forgets the records read and
// reads the index again. The caller holds the write byte.
bool Table::SyncWithFile(bool force) {
  DbfState s = dbf_.ReadState();
  if (!force && s == state_)
    return false;
  state_ = s;
  store_.Reset(s.recCount);
  flagsValid_ = false;
  if (!force && indexOpen_)
    LoadIndex(false);
  return true;
}

// SyncWithFile under the write byte, taken here.
bool Table::SyncLocked() {
  HeldLock guard(dbf_.Fd(), store_);
  return SyncWithFile(false);
}

void Table::SettleIndexCheck() {
  RequireActive();
  PostPending();
  bool rebuilt = false;
  {
    HeldLock guard(dbf_.Fd(), store_);
    try {
      for (const auto &t : tags_)
        t.Check();
    } catch (const EIndexDamaged &) {
      RebuildTags(Tags());
      rebuilt = true;
    }
  }
  if (rebuilt)
    Relist(cur_, row_ < 0 ? 0 : row_);
}

// Work that reads tags from the index file; when one turns out damaged, the tags
// are built again from the rows (under the change lock) and the work runs again.
void Table::WithSoundTags(const std::function<void()> &work) {
  try {
    work();
    return;
  } catch (const EIndexDamaged &) {
  }
  {
    std::optional<HeldLock> guard;
    if (!store_.LockHeld())
      guard.emplace(dbf_.Fd(), store_);
    RebuildTags(Tags());
  }
  work();
}

void Table::LoadIndex(bool atOpen) {
  std::string path = CdxPath();
  ApplyIndex(ReadCdx(path, state_), path, atOpen);
}

void Table::ApplyIndex(CdxContent cdx, const std::string &path, bool atOpen) {
  if (cdx.status == csUnreadable) {
    if (atOpen) {
      // Worth nothing: remove it so the open routines create their tags again.
      unlink(path.c_str());
      tags_.clear();
      indexOpen_ = false;
      return;
    }
    cdx.tags = Tags();
    cdx.status = csStale;
  }
  if (cdx.status == csMissing) {
    if (atOpen || tags_.empty()) {
      tags_.clear();
      indexOpen_ = false;
      return;
    }
    cdx.tags = Tags();
    cdx.status = csStale;
  }
  indexOpen_ = true;
  if (cdx.status == csCurrent) {
    try {
      std::vector<Tag> tags;
      for (std::size_t i = 0; i < cdx.tags.size(); ++i) {
        tags.emplace_back(cdx.tags[i], dbf_.Fields());
        tags.back().SetPending(std::move(cdx.entries[i]));
      }
      tags_ = std::move(tags);
      cdxSnapshot_ = cdx.snapshotBytes;
      cdxEnd_ = cdx.end;
      cdxChanges_ = cdx.changes;
      // Read in the previous layout, which costs a pass over the whole file: from
      // now on in the current one. A folder that cannot be written keeps the old.
      if (cdx.oldLayout) {
        try {
          SaveIndex();
        } catch (const EXBaseError &) {
          cdxEnd_ = cdx.end;
        }
      }
      return;
    } catch (const EXBaseError &) {
      // A tag that does not compile against this table: as good as stale.
      cdx.status = csStale;
    }
  }
  try {
    RebuildTags(cdx.tags);
  } catch (const EXBaseError &) {
    if (!atOpen)
      throw;
    // A directory naming fields this table lacks is as useless as a damaged one.
    unlink(path.c_str());
    tags_.clear();
    indexOpen_ = false;
  }
}

// Builds the tags from the rows and, with the index open, writes them to a new
// index file one at a time: each tag is let go once written, but the one that
// orders the rows, so the table's tags are never all in memory at once.
void Table::RebuildTags(const std::vector<TagDef> &defs) {
  // Rows read from tags that needed rebuilding are read again.
  if (flagsFromTag_)
    flagsValid_ = false;
  std::vector<Tag> tags;
  // All compiled first: a tag that does not fit this table raises before any work.
  for (const auto &d : defs)
    tags.emplace_back(d, dbf_.Fields());
  if (!indexOpen_) {
    for (auto &t : tags)
      t.Build(store_, state_.recCount, gauge_);
    tags_ = std::move(tags);
    return;
  }
  cdxEnd_ = 0;
  CdxWriter writer(CdxPath(), state_, defs);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    tags[i].Build(store_, state_.recCount, gauge_);
    writer.AddTag(tags[i]);
    if (!KeepsParsed(tags[i]))
      tags[i].SetEntries({});
  }
  tags_ = std::move(tags);
  AdoptWritten(writer.Finish());
}

// The tags not in use are read from the new file again when wanted.
void Table::AdoptWritten(CdxWritten written) {
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (!KeepsParsed(tags_[i]))
      tags_[i].SetPending(std::move(written.tags[i]));
  cdxSnapshot_ = cdxEnd_ = written.size;
  cdxChanges_ = 0;
}

bool Table::KeepsParsed(const Tag &tag) const {
  return !orderName_.empty() && strcasecmp(tag.Def().name.c_str(), orderName_.c_str()) == 0;
}

void Table::SaveIndex() {
  if (!indexOpen_)
    return;
  cdxEnd_ = 0;
  try {
    AdoptWritten(WriteCdx(CdxPath(), state_, tags_));
  } catch (const EIndexDamaged &) {
    // A tag copied from the old file was not as written: all made again.
    RebuildTags(Tags());
  }
}

// One change record at the end of the index file; the whole file again when the
// records outgrow half the snapshot or a few megabytes (they are replayed at every
// open) or the file is not the one last read.
void Table::SaveChanges(const std::vector<CdxChange> &changes) {
  if (!indexOpen_)
    return;
  // Every open reads the change records whole: past a few megabytes the file is
  // written anew (streamed, so that costs a pass over it, not its size in memory).
  constexpr std::uint64_t kMinChangeBytes = 256 * 1024;
  constexpr std::uint64_t kMaxChangeBytes = 8 * 1024 * 1024;
  const std::uint64_t limit =
      std::max(kMinChangeBytes, std::min(kMaxChangeBytes, cdxSnapshot_ / 2));
  if (cdxEnd_ == 0 || cdxEnd_ - cdxSnapshot_ > limit) {
    SaveIndex();
    return;
  }
  try {
    cdxEnd_ = AppendCdx(CdxPath(), cdxEnd_, cdxChanges_ + 1, state_, changes);
    ++cdxChanges_;
  } catch (const EXBaseError &) {
    SaveIndex();
  }
}

void Table::IndexTag(const std::string &, const std::string &tag, const std::string &key, int,
                     bool descending, const std::string &condition) {
  RequireActive();
  PostPending();
  TagDef def;
  def.name = UpperAscii(tag);
  if (def.name.empty() || def.name.size() > 10)
    throw EXBaseError("Bad tag name \"" + tag + "\"");
  def.keyExpr = key;
  def.forExpr = condition;
  def.descending = descending;
  Tag built(def, dbf_.Fields());
  {
    HeldLock guard(dbf_.Fd(), store_);
    SyncWithFile(false);
    built.Build(store_, state_.recCount, gauge_);
    int existing = TagArea(def.name);
    if (existing > 0)
      tags_[static_cast<std::size_t>(existing - 1)] = std::move(built);
    else
      tags_.push_back(std::move(built));
    indexOpen_ = true;
    // The new tag orders the rows, so it stays parsed when the file is written.
    order_ = TagArea(def.name);
    orderName_ = def.name;
    SaveIndex();
  }
  Relist(0, 0);
}

int Table::TagArea(std::string_view tag) const {
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (strcasecmp(tags_[i].Def().name.c_str(), std::string(tag).c_str()) == 0)
      return static_cast<int>(i + 1);
  return 0;
}

std::vector<TagDef> Table::Tags() const {
  std::vector<TagDef> defs;
  for (const auto &t : tags_)
    defs.push_back(t.Def());
  return defs;
}

void Table::SetOrder(int order) {
  RequireActive();
  if (order < 0 || order > static_cast<int>(tags_.size()))
    throw EXBaseError("No index order " + std::to_string(order) + " on " + tableName_);
  PostPending();
  // Listing a million rows again costs the grids a reset as well as the listing.
  const bool listed = order == order_ && flagsValid_ && listedFor_ == state_.recCount &&
                      visibleHidesDeleted_ == env_.DeletedHidden();
  order_ = order;
  orderName_ = order == 0 ? std::string() : tags_[static_cast<std::size_t>(order - 1)].Def().name;
  if (!listed) {
    Relist(cur_, 0);
    return;
  }
  PlaceCursor(cur_, 0);
  NotifyData();
}

void Table::SetOrderTag(const std::string &tag) {
  if (Active()) {
    SetOrder(tag.empty() ? 0 : TagArea(tag));
    return;
  }
  orderName_ = UpperAscii(tag);
}

void Table::CloseIndexes() {
  RequireActive();
  PostPending();
  tags_.clear();
  indexOpen_ = false;
  order_ = 0;
  Relist(cur_, 0);
}

void Table::SysProp(int, int) {}

Expression Table::CompileQuery(const std::string &expression, const Bindings &bindings) const {
  Expression compiled = Expression::Compile(expression, dbf_.Fields(), bindings);
  if (!compiled.IsEmpty() && compiled.Type() != vtLogical)
    throw EXBaseError("The query \"" + expression + "\" is not a logical expression");
  return compiled;
}

// The rows the query passes are found when next wanted.
void Table::SetQuery(const std::string &expression, Expression compiled, bool bound) {
  // The same filter over the same rows passes the same rows.
  if (expression != queryText_ || queryBound_ || bound)
    flagsValid_ = false;
  query_ = std::move(compiled);
  queryText_ = expression;
  queryBound_ = bound;
}

void Table::Query(const std::string &expression, const Bindings &bindings) {
  RequireActive();
  Expression compiled = CompileQuery(expression, bindings);
  PostPending();
  const bool sameHidden = visibleHidesDeleted_ == env_.DeletedHidden();
  SetQuery(expression, std::move(compiled), !bindings.empty());
  // Setting the filter in use again leaves the rows listed as they are.
  if (!flagsValid_ || !sameHidden)
    RebuildVisible();
  PlaceCursor(0, 0);
  NotifyData();
}

int Table::RecNo() const {
  if (!Active() || editState_ == dsInsert || cur_ == 0)
    return RecCount() + 1;
  return static_cast<int>(cur_);
}

void Table::GoToRecord(int recNo) {
  RequireActive();
  PostPending();
  if (recNo < 1 || recNo > RecCount())
    throw EXBaseError("Record " + std::to_string(recNo) + " is out of range in " + tableName_);
  cur_ = static_cast<std::uint32_t>(recNo);
  row_ = RowOf(cur_);
  eof_ = bof_ = false;
  NotifyCursor();
}

bool Table::Deleted() const {
  RecordStore::Ref rec = CurrentRecord();
  return rec && rec.Data()[0] == '*';
}

bool Table::EvalLogical(const std::string &expression, const Bindings &bindings) {
  RequireActive();
  Expression e = Expression::Compile(expression, dbf_.Fields(), bindings);
  if (!e.IsEmpty() && e.Type() != vtLogical)
    throw EXBaseError("\"" + expression + "\" is not a logical expression");
  RecordStore::Ref rec = CurrentRecord();
  return rec ? e.IsTrue(rec.Data()) : false;
}

void Table::Pack() {
  RequireActive();
  if (!exclusive_)
    throw EXBaseError(tableName_ + ": packing needs the table opened exclusively");
  PostPending();
  WriteLockGuard guard(dbf_.Fd());
  SyncWithFile(false);
  const int recLen = dbf_.RecordLength();
  // Streamed from the old file into the new one: the table is never held whole.
  dbf_.ReplaceWith(
      [&](const DbfFile::RecordSink &keep) {
        store_.Scan(1, state_.recCount, [&](std::uint32_t, const char *records, std::uint32_t n) {
          for (std::uint32_t i = 0; i < n; ++i) {
            const char *rec = records + static_cast<std::size_t>(i) * recLen;
            if (rec[0] != '*')
              keep(rec);
          }
        });
      },
      state_.changeCounter + 1, exclusive_);
  // The new file carries its own lock; the guard's descriptor is gone with the old one.
  LockWriteByte(dbf_.Fd(), true);
  try {
    SyncWithFile(true);
    RebuildTags(Tags());
  } catch (...) {
    UnlockByte(dbf_.Fd(), kWriteLockByte);
    throw;
  }
  UnlockByte(dbf_.Fd(), kWriteLockByte);
  Relist(0, 0);
}

void Table::First() {
  RequireActive();
  PostPending();
  if (SyncLocked() || visibleHidesDeleted_ != env_.DeletedHidden())
    RebuildVisible();
  SetCurrent(visible_.empty() ? -1 : 0);
  bof_ = true;
  eof_ = visible_.empty();
  NotifyCursor();
}

void Table::Last() {
  RequireActive();
  PostPending();
  SetCurrent(visible_.empty() ? -1 : static_cast<int>(visible_.size()) - 1);
  eof_ = true;
  bof_ = visible_.empty();
  NotifyCursor();
}

// The start of Next and Prior: a pending edit posted; false, at both ends, when no
// row shows.
bool Table::StartStep() {
  RequireActive();
  PostPending();
  if (visible_.empty()) {
    eof_ = bof_ = true;
    return false;
  }
  return true;
}

void Table::Next() {
  if (!StartStep())
    return;
  int next = -1;
  if (row_ >= 0) {
    next = row_ + 1;
  } else if (cur_ != 0) {
    // The current record is hidden: continue after its place in the order.
    if (order_ == 0) {
      auto it = std::upper_bound(visible_.begin(), visible_.end(), cur_);
      next = static_cast<int>(it - visible_.begin());
    } else {
      WithSoundTags([this, &next] {
        const Tag &tag = tags_[static_cast<std::size_t>(order_ - 1)];
        next = RowAfter(tag, tag.Find(cur_, RecordAt(cur_).Data()));
      });
      if (next < 0)
        next = static_cast<int>(visible_.size());
    }
  }
  bof_ = false;
  if (next >= static_cast<int>(visible_.size()) || next < 0) {
    eof_ = true;
    if (row_ < 0)
      SetCurrent(static_cast<int>(visible_.size()) - 1);
  } else {
    SetCurrent(next);
    eof_ = false;
  }
  NotifyCursor();
}

void Table::Prior() {
  if (!StartStep())
    return;
  eof_ = false;
  if (row_ <= 0) {
    bof_ = true;
    if (row_ < 0)
      SetCurrent(0);
  } else {
    SetCurrent(row_ - 1);
    bof_ = false;
  }
  NotifyCursor();
}

void Table::Append() {
  RequireActive();
  PostPending();
  buffer_.assign(static_cast<std::size_t>(dbf_.RecordLength()), ' ');
  for (const auto &f : dbf_.Fields())
    if (f.type == ftLogical)
      buffer_[static_cast<std::size_t>(f.offset)] = 'F';
  bufferRec_ = 0;
  editState_ = dsInsert;
}

void Table::Edit() {
  RequireActive();
  if (editState_ == dsEdit || editState_ == dsInsert)
    return;
  if (cur_ == 0)
    throw EXBaseError("No current record to edit in " + tableName_);
  RecordStore::Ref rec = RecordAt(cur_);
  buffer_.assign(rec.Data(), rec.Data() + dbf_.RecordLength());
  bufferRec_ = cur_;
  editState_ = dsEdit;
}

void Table::Post() {
  RequireActive();
  if (editState_ != dsEdit && editState_ != dsInsert)
    return;
  std::vector<char> record = std::move(buffer_);
  std::uint32_t target = editState_ == dsInsert ? 0 : bufferRec_;
  editState_ = dsBrowse;
  buffer_.clear();
  Commit(target, record);
}

void Table::Cancel() {
  if (editState_ == dsEdit || editState_ == dsInsert) {
    editState_ = dsBrowse;
    buffer_.clear();
    NotifyCursor();
  }
}

void Table::Delete() {
  RequireActive();
  if (editState_ == dsInsert) {
    Cancel();
    return;
  }
  if (editState_ == dsEdit)
    Cancel();
  if (cur_ == 0)
    throw EXBaseError("No current record to delete in " + tableName_);
  RecordStore::Ref rec = RecordAt(cur_);
  std::vector<char> record(rec.Data(), rec.Data() + dbf_.RecordLength());
  record[0] = '*';
  Commit(cur_, record);
}

void Table::Commit(std::uint32_t recNo, const std::vector<char> &record) {
  int oldRow = row_;
  bool append = false, changedOutside = false;
  {
    HeldLock guard(dbf_.Fd(), store_);
    changedOutside = SyncWithFile(false);
    append = recNo == 0;
    // Records a writer that died left uncounted are counted, listed and indexed
    // before the new one goes after them.
    if (append && dbf_.CountUncounted(state_)) {
      SyncWithFile(false);
      changedOutside = true;
    }
    std::uint32_t count = state_.recCount;
    if (append)
      recNo = count + 1;
    else if (recNo > count)
      throw EXBaseError(tableName_ + ": record " + std::to_string(recNo) + " no longer exists");
    // The record as the index knows it, read before it is overwritten.
    RecordStore::Ref old = append ? RecordStore::Ref() : store_.Get(recNo);
    try {
      dbf_.WriteRecord(recNo, record.data());
      dbf_.WriteCounts(append ? recNo : count, state_.changeCounter + 1);
      dbf_.SyncData();
    } catch (const EXBaseError &) {
      // A failed append leaves no record behind that a later open would count.
      if (append)
        dbf_.CutBack(count, state_.changeCounter + 1);
      throw;
    }
    store_.Stored(recNo, record.data());
    if (flagsValid_) {
      if (append)
        flags_.push_back(FlagsOf(record.data()));
      else
        flags_[recNo] = FlagsOf(record.data());
    }
    state_ = dbf_.ReadState();
    std::vector<CdxChange> changes;
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      if (!append)
        tags_[i].Remove(recNo, old.Data());
      CdxChange c;
      c.tag = static_cast<std::uint32_t>(i);
      c.recNo = recNo;
      c.present = tags_[i].Insert(recNo, record.data(), &c.key);
      changes.push_back(std::move(c));
    }
    SaveChanges(changes);
    if (append && !changedOutside)
      ShowAppended(recNo);
  }
  if (!append || changedOutside)
    RebuildVisible();
  PlaceCursor(recNo, oldRow < 0 ? 0 : oldRow);
  NotifyData();
}

void Table::Refresh() {
  RequireActive();
  PostPending();
  SyncLocked();
  Relist(cur_, row_ < 0 ? 0 : row_);
}

std::uint8_t Table::FlagsOf(const char *record) const {
  return static_cast<std::uint8_t>((record[0] != '*' ? kLive : 0) |
                                   (query_.IsEmpty() || query_.IsTrue(record) ? kMatch : 0));
}

// Which rows pass, from a tag when one answers the query, else from the rows; kept
// until the rows or the query change.
void Table::RebuildFlags() {
  if (!FlagsFromTag(FlagsTag()))
    ScanFlags();
}

// Which rows pass, read front to back in large blocks.
void Table::ScanFlags() {
  flagsFromTag_ = false;
  flags_.resize(state_.recCount + 1);
  std::fill(flags_.begin(), flags_.end(), 0);
  store_.Scan(1, state_.recCount,
              [this](std::uint32_t first, const char *records, std::uint32_t n) {
                const auto recLen = static_cast<std::size_t>(dbf_.RecordLength());
                for (std::uint32_t i = 0; i < n; ++i)
                  flags_[first + i] = FlagsOf(records + i * recLen);
              });
  flagsValid_ = true;
}

// The tag whose condition is .NOT. DELETED() that tells which rows pass: its rows
// are exactly the live ones, and its keys give a filter on its own logical field,
// so the rows need not be read. Only while deleted rows are hidden, since the tag
// cannot tell whether a deleted row would pass. Null when no tag answers.
const Tag *Table::FlagsTag() const {
  const TagFilter filter = TagFilterOf(query_, env_);
  if (!filter.fits)
    return nullptr;
  const Tag *use = nullptr;
  for (const auto &tag : tags_) {
    if (!tag.Condition().IsNotDeleted())
      continue;
    bool keyNegated = false;
    if (filter.field.empty() ||
        (tag.KeyExpression().TestedField(keyNegated) == filter.field && !keyNegated)) {
      use = &tag;
      // A tag already in memory is walked without reading the file.
      if (tag.Parsed())
        break;
    }
  }
  return use;
}

// Which rows pass, from use (FlagsTag()). False when no tag answers.
bool Table::FlagsFromTag(const Tag *use) {
  if (!use)
    return false;
  const TagFilter filter = TagFilterOf(query_, env_);
  const bool byKey = !filter.field.empty();
  const std::uint32_t count = state_.recCount;
  BulkVector<std::uint8_t> flags(count + 1);
  std::fill(flags.begin(), flags.end(), 0);
  std::uint8_t *const out = flags.data();
  if (!byKey) {
    use->ForEachRecNo([out, count](std::uint32_t recNo) {
      if (recNo != 0 && recNo <= count)
        out[recNo] = kLive | kMatch;
    });
  } else {
    const bool negated = filter.negated;
    use->ForEachKey([out, count, negated](std::string_view key, std::uint32_t recNo) {
      if (recNo == 0 || recNo > count)
        return;
      const bool holds = (key == "T") != negated;
      out[recNo] = static_cast<std::uint8_t>(kLive | (holds ? kMatch : 0));
    });
  }
  flags_.swap(flags);
  flagsValid_ = true;
  flagsFromTag_ = true;
  return true;
}

void Table::RebuildVisible() {
  bool same = false, retry = false;
  WithSoundTags([&] {
    // A list left half made by a damaged tag compares with nothing.
    same = ListVisible() && !retry;
    retry = true;
  });
  if (!same)
    ++rowsVersion_;
}

namespace {

// A bit a record from 0 to count, set for those flags do not show with need (and
// record 0).
void HiddenBits(const std::uint8_t *flags, std::uint32_t count, std::uint8_t need,
                std::uint64_t *bits) {
  for (std::uint32_t w = 0; w <= count / 64; ++w) {
    const std::uint32_t base = w * 64;
    const std::uint32_t n = std::min<std::uint32_t>(64, count - base + 1);
    std::uint64_t hidden = n < 64 ? ~std::uint64_t(0) << n : 0;
    for (std::uint32_t b = 0; b < n; ++b)
      hidden |= std::uint64_t((flags[base + b] & need) != need) << b;
    bits[w] = hidden;
  }
  bits[0] |= 1;
}

} // namespace

// The visible list made anew from the flags and the order, written over the old
// one in place (a second list of a million rows would be memory touched for the
// first time, which costs more than the listing). True when it is the same list.
bool Table::ListVisible() {
  // Deleted rows shown need their own answer, which a tag does not hold.
  const bool needFlags = !flagsValid_ || (flagsFromTag_ && !env_.DeletedHidden());
  const std::size_t before = visible_.size();
  // A long table listed for the first time in the order of one tag, its flags from
  // another: both tags are read at once, the order's records kept whole until the
  // flags are in. Each walk reads its own tag only.
  std::future<bool> flagging;
  if (needFlags && before == 0 && order_ > 0 && state_.recCount >= kOverlappedListing) {
    const Tag *flagsTag = FlagsTag();
    if (flagsTag && flagsTag != &tags_[static_cast<std::size_t>(order_ - 1)])
      flagging =
          std::async(std::launch::async, [this, flagsTag] { return FlagsFromTag(flagsTag); });
  }
  if (needFlags && !flagging.valid())
    RebuildFlags();
  if (visible_.size() < state_.recCount)
    visible_.resize(state_.recCount);
  // Rows by record are mapped when first asked for: most lists are shown and
  // scrolled, never searched by record.
  rowOfValid_ = false;
  listedFor_ = state_.recCount;
  const bool hideDeleted = env_.DeletedHidden();
  visibleHidesDeleted_ = hideDeleted;
  const std::uint8_t need = hideDeleted ? kLive | kMatch : kMatch;
  auto shown = [&](std::uint32_t recNo) { return (flags_[recNo] & need) == need; };
  std::size_t rows = 0;
  bool same = true;
  auto add = [&](std::uint32_t recNo) {
    same = same && rows < before && visible_[rows] == recNo;
    visible_[rows++] = recNo;
  };
  if (order_ > 0) {
    // A bit a record, set once it is listed (a record the tag holds twice is listed
    // once) and, when the flags are in, from the start for those not shown: looked up
    // in tag order, 125 KiB stay in the cache where a byte a record does not.
    const std::uint32_t count = state_.recCount;
    const bool flagsIn = !flagging.valid();
    BulkVector<std::uint64_t> listed(count / 64 + 1);
    if (flagsIn)
      HiddenBits(flags_.data(), count, need, listed.data());
    else
      std::fill(listed.begin(), listed.end(), 0);
    // Each run of the tag goes through one loop on locals: a million calls through
    // the members cost more than the reading.
    std::uint64_t *const seen = listed.data();
    std::uint32_t *const out = visible_.data();
    tags_[static_cast<std::size_t>(order_ - 1)].WalkRuns(false, [&](const TagRun &run) {
      std::size_t at = rows;
      bool unchanged = same;
      for (std::size_t i = 0; i < run.size; ++i) {
        const std::uint32_t recNo = run.recNos[i];
        if (recNo > count)
          continue;
        std::uint64_t &word = seen[recNo / 64];
        const std::uint64_t bit = std::uint64_t(1) << (recNo % 64);
        if (word & bit)
          continue;
        word |= bit;
        unchanged = unchanged && at < before && out[at] == recNo;
        out[at++] = recNo;
      }
      rows = at;
      same = unchanged;
    });
    if (!flagsIn) {
      if (!flagging.get())
        ScanFlags();
      const std::size_t listedRows = rows;
      rows = 0;
      for (std::size_t i = 0; i < listedRows; ++i)
        if (shown(visible_[i]))
          visible_[rows++] = visible_[i];
      same = rows == 0;
    }
  } else {
    for (std::uint32_t r = 1; r <= state_.recCount; ++r)
      if (shown(r))
        add(r);
  }
  visible_.resize(rows);
  return same && rows == before;
}

// Lists the rows again and tells the observers, the cursor placed as PlaceCursor does.
void Table::Relist(std::uint32_t keepRec, int fallbackRow) {
  RebuildVisible();
  PlaceCursor(keepRec, fallbackRow);
  NotifyData();
}

// Puts a record just appended into the visible list where a rebuild would put it,
// without going over every row again.
void Table::ShowAppended(std::uint32_t recNo) {
  if (listedFor_ + 1 != recNo || !flagsValid_ || flags_.size() != recNo + 1) {
    RebuildVisible();
    return;
  }
  listedFor_ = recNo;
  if (rowOfValid_)
    rowOf_.push_back(-1);
  const std::uint8_t need = env_.DeletedHidden() ? kLive | kMatch : kMatch;
  if ((flags_[recNo] & need) != need)
    return;
  RecordStore::Ref rec = RecordAt(recNo);
  std::size_t at = visible_.size();
  if (order_ > 0) {
    long i = -1;
    int row = -1;
    WithSoundTags([&] {
      const Tag &tag = tags_[static_cast<std::size_t>(order_ - 1)];
      i = tag.Find(recNo, rec.Data());
      row = RowAfter(tag, i);
    });
    if (i < 0)
      return;
    if (row >= 0)
      at = static_cast<std::size_t>(row);
  }
  visible_.insert(visible_.begin() + static_cast<std::ptrdiff_t>(at), recNo);
  ++rowsVersion_;
  if (rowOfValid_)
    for (std::size_t k = at; k < visible_.size(); ++k)
      rowOf_[visible_[k]] = static_cast<int>(k);
}

// The first visible row after entry at of the tag; -1 when none follows (or at is -1).
int Table::RowAfter(const Tag &tag, long at) const {
  if (at < 0)
    return -1;
  const auto &entries = tag.Entries();
  MapRows();
  for (std::size_t i = static_cast<std::size_t>(at) + 1; i < entries.size(); ++i) {
    int row = RowOf(entries[i].recNo);
    if (row >= 0)
      return row;
  }
  return -1;
}

// Stays on keepRec when it is visible, else takes the row at fallbackRow (clamped).
void Table::PlaceCursor(std::uint32_t keepRec, int fallbackRow) {
  int row = keepRec ? RowOf(keepRec) : -1;
  if (row < 0 && !visible_.empty())
    row = std::min(fallbackRow, static_cast<int>(visible_.size()) - 1);
  SetCurrent(row);
  bof_ = visible_.empty() || row == 0;
  eof_ = visible_.empty();
}

void Table::SetCurrent(int row) {
  row_ = row;
  cur_ = row >= 0 ? visible_[static_cast<std::size_t>(row)] : 0;
}

int Table::RowOf(std::uint32_t recNo) const {
  if (recNo == 0)
    return -1;
  if (!rowOfValid_) {
    // One look-up goes over the list; mapping every row costs more than that.
    auto it = std::find(visible_.begin(), visible_.end(), recNo);
    return it == visible_.end() ? -1 : static_cast<int>(it - visible_.begin());
  }
  return recNo < rowOf_.size() ? rowOf_[recNo] : -1;
}

// Maps every visible record to its row, for many look-ups in a row.
void Table::MapRows() const {
  if (rowOfValid_)
    return;
  rowOf_.resize(state_.recCount + 1);
  std::fill(rowOf_.begin(), rowOf_.end(), -1);
  for (std::size_t k = 0; k < visible_.size(); ++k)
    rowOf_[visible_[k]] = static_cast<int>(k);
  rowOfValid_ = true;
}

RecordStore::Ref Table::RecordAt(std::uint32_t recNo) const { return store_.Get(recNo); }

RecordStore::Ref Table::CurrentRecord() const {
  if (!Active())
    return {};
  if (editState_ == dsEdit || editState_ == dsInsert)
    return RecordStore::Ref(buffer_.data());
  return cur_ ? RecordAt(cur_) : RecordStore::Ref();
}

RowView Table::Row(int row) const {
  std::uint32_t recNo = RecNoAt(row);
  return RowView(this, recNo, RecordAt(recNo));
}

RowView Table::Current() const {
  return RowView(this, editState_ == dsInsert ? 0 : cur_, CurrentRecord());
}

char *Table::EditBuffer(int column) {
  RequireActive();
  if (editState_ != dsEdit && editState_ != dsInsert)
    throw EXBaseError(tableName_ + " is not in edit or insert mode");
  if (ColumnAt(column).fieldIndex < 0)
    throw EXBaseError("The calculated field " + ColumnAt(column).name + " cannot be written");
  return buffer_.data();
}

void Table::PostPending() {
  if (editState_ == dsEdit || editState_ == dsInsert)
    Post();
}

int Table::FieldCount() const { return static_cast<int>(columns_.size()); }

int Table::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (strcasecmp(columns_[i].name.c_str(), std::string(name).c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

int Table::RequireField(std::string_view name) const {
  int i = FindField(name);
  if (i < 0)
    throw EXBaseError("Field \"" + std::string(name) + "\" not found in " + tableName_);
  return i;
}

Field Table::FieldByName(std::string_view name) { return Field(this, RequireField(name)); }

Field Table::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EXBaseError("Field index " + std::to_string(index) + " out of range in " + tableName_);
  return Field(this, index);
}

void Table::AddCalcField(const std::string &name, int size, CalcFunction compute) {
  std::string upper = UpperAscii(name);
  for (std::size_t i = 0; i < calcDefs_.size(); ++i) {
    if (calcDefs_[i].first == upper) {
      calcDefs_[i].second = compute;
      calcSizes_[i] = size;
      for (auto &c : columns_)
        if (c.fieldIndex < 0 && c.name == upper) {
          c.compute = compute;
          c.size = size;
        }
      return;
    }
  }
  calcDefs_.emplace_back(upper, compute);
  calcSizes_.push_back(size);
  if (Active())
    columns_.push_back({upper, size, 'C', -1, std::move(compute)});
}

const Table::Column &Table::ColumnAt(int index) const {
  if (index < 0 || index >= static_cast<int>(columns_.size()))
    throw EXBaseError("Field index " + std::to_string(index) + " out of range in " + tableName_);
  return columns_[static_cast<std::size_t>(index)];
}

Table::ColumnProps &Table::PropsOf(int index) { return props_[ColumnAt(index).name]; }

const Table::ColumnProps &Table::PropsOf(int index) const {
  static const ColumnProps kDefault;
  auto it = props_.find(ColumnAt(index).name);
  return it == props_.end() ? kDefault : it->second;
}

void Table::DisableControls() { ++disabled_; }

void Table::EnableControls() {
  if (disabled_ > 0 && --disabled_ == 0) {
    NotifyData();
    NotifyCursor();
  }
}

void Table::AddObserver(TableObserver *observer) { observers_.push_back(observer); }

void Table::RemoveObserver(TableObserver *observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Table::NotifyData() {
  if (disabled_ > 0)
    return;
  auto copy = observers_;
  for (auto *o : copy)
    o->TableDataChanged(*this);
  if (onDataChange_)
    onDataChange_();
}

void Table::NotifyCursor() {
  if (disabled_ > 0)
    return;
  auto copy = observers_;
  for (auto *o : copy)
    o->TableCursorMoved(*this);
  if (onDataChange_)
    onDataChange_();
}

} // namespace xbase
