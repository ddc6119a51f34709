// The table model's columns, calculated columns, cells and current row, and
// the resets and signals that follow the table's changes.
#include "xbase/qt/dbf_table_model.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "xbase/errors.h"

namespace xbase {

DbfTableModel::DbfTableModel(Table &table, QObject *parent)
    : QAbstractTableModel(parent), table_(table) {
  std::vector<std::string> names;
  for (int i = 0; i < table_.FieldCount(); ++i)
    names.push_back(table_.Fields(i).FieldName());
  SetColumns(names);
  table_.AddObserver(this);
}

DbfTableModel::~DbfTableModel() {
  if (!tableGone_)
    table_.RemoveObserver(this);
}

void DbfTableModel::SetColumns(const std::vector<std::string> &fieldNames) {
  std::vector<Column> columns;
  for (const auto &name : fieldNames) {
    Field f = table_.FieldByName(name);
    if (!f.Visible())
      continue;
    Column c;
    c.field = f.Index();
    c.title = QString::fromStdString(f.DisplayLabel());
    c.width = f.DisplayWidth();
    columns.push_back(std::move(c));
  }
  const int rows = table_.Active() ? table_.QueryRecCount() : 0;
  if (rows != rows_ || table_.RowsVersion() != version_) {
    beginResetModel();
    columns_ = std::move(columns);
    rows_ = rows;
    version_ = table_.RowsVersion();
    endResetModel();
    return;
  }
  // The same rows: the columns are replaced and the views keep their rows.
  if (!columns_.empty()) {
    beginRemoveColumns({}, 0, static_cast<int>(columns_.size()) - 1);
    columns_.clear();
    endRemoveColumns();
  }
  if (!columns.empty()) {
    beginInsertColumns({}, 0, static_cast<int>(columns.size()) - 1);
    columns_ = std::move(columns);
    endInsertColumns();
  }
}

void DbfTableModel::AddCalculatedColumn(const QString &title, int width, CellFunction cell) {
  beginResetModel();
  columns_.push_back({-1, title, width, std::move(cell)});
  endResetModel();
}

int DbfTableModel::ColumnWidth(int column) const {
  return columns_.at(static_cast<std::size_t>(column)).width;
}

QString DbfTableModel::ColumnField(int column) const {
  const Column &c = columns_.at(static_cast<std::size_t>(column));
  return c.field < 0 || tableGone_ ? QString()
                                   : QString::fromStdString(table_.Fields(c.field).FieldName());
}

int DbfTableModel::CurrentRow() const {
  return !tableGone_ && table_.Active() ? table_.CurrentRow() : -1;
}

void DbfTableModel::SetCurrentRow(int row) {
  if (tableGone_ || !table_.Active() || row < 0 || row >= table_.QueryRecCount() ||
      row == CurrentRow())
    return;
  table_.GoToRecord(static_cast<int>(table_.RecNoAt(row)));
}

void DbfTableModel::AttachView(QAbstractItemView *view) {
  view->setModel(this);
  connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current) {
            if (syncing_ || !current.isValid())
              return;
            syncing_ = true;
            try {
              SetCurrentRow(current.row());
            } catch (const EXBaseError &) {
              // A table that cannot move keeps its row; the view follows it below.
            }
            syncing_ = false;
          });
  connect(this, &DbfTableModel::currentRowChanged, view, [this, view](int row) {
    if (syncing_)
      return;
    syncing_ = true;
    if (row >= 0)
      view->setCurrentIndex(
          index(row, view->currentIndex().isValid() ? view->currentIndex().column() : 0));
    syncing_ = false;
  });
  if (CurrentRow() >= 0)
    view->setCurrentIndex(index(CurrentRow(), 0));
}

int DbfTableModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : rows_;
}

int DbfTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DbfTableModel::data(const QModelIndex &index, int role) const {
  // While display updates are off the table may hold fewer rows than the view knows.
  if (!index.isValid() || tableGone_ || !table_.Active() || index.row() >= table_.QueryRecCount())
    return {};
  if (role != Qt::DisplayRole && role != Qt::ForegroundRole)
    return {};
  try {
    RowView row = table_.Row(index.row());
    if (role == Qt::ForegroundRole) {
      if (!foreground_)
        return {};
      auto color = foreground_(row);
      return color ? QVariant(*color) : QVariant();
    }
    const Column &c = columns_.at(static_cast<std::size_t>(index.column()));
    if (c.field < 0)
      return c.cell(row);
    return QString::fromStdString(row.Text(c.field));
  } catch (const EXBaseError &) {
    // Rows are read from the file as they are drawn: one that cannot be read (the
    // file cut short by another program) shows empty; commands on it report why.
    return {};
  }
}

QVariant DbfTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Vertical)
    return section + 1;
  if (section < 0 || section >= static_cast<int>(columns_.size()))
    return {};
  return columns_[static_cast<std::size_t>(section)].title;
}

void DbfTableModel::Reload() {
  beginResetModel();
  rows_ = table_.Active() ? table_.QueryRecCount() : 0;
  version_ = table_.RowsVersion();
  endResetModel();
}

void DbfTableModel::TableDataChanged(Table &) {
  // The same rows in the same order: their cells are drawn again, and the views
  // keep their place (a reset of a long list costs the views much more).
  const int rows = table_.Active() ? table_.QueryRecCount() : 0;
  if (rows == rows_ && table_.RowsVersion() == version_) {
    if (rows_ > 0 && !columns_.empty())
      emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
  } else {
    Reload();
  }
  emit tableDataChanged();
  emit currentRowChanged(CurrentRow());
}

void DbfTableModel::TableCursorMoved(Table &) { emit currentRowChanged(CurrentRow()); }

void DbfTableModel::TableDestroyed(Table &) {
  // Windows often hold their tables as members, which end before the models they
  // own as children.
  beginResetModel();
  tableGone_ = true;
  rows_ = 0;
  columns_.clear();
  endResetModel();
}

} // namespace xbase
