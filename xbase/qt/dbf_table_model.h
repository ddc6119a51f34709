// A Qt table model that serves a table's visible rows to the grids.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xbase/table.h"

class QAbstractItemView;

namespace xbase {

// Serves a table's visible rows to a grid. Columns are fields of the table (calculated
// fields included) or callbacks of the model's own; titles and widths come from the
// fields' display labels and widths. Several models may show one table.
class DbfTableModel : public QAbstractTableModel, private TableObserver {
  Q_OBJECT
public:
  using CellFunction = std::function<QString(const RowView &)>;
  using ColorFunction = std::function<std::optional<QColor>(const RowView &)>;

  // Starts with one column per visible field of the table.
  explicit DbfTableModel(Table &table, QObject *parent = nullptr);
  ~DbfTableModel() override;

  Table &SourceTable() const { return table_; }

  // Replaces the columns by the named fields (unknown names raise EXBaseError); fields
  // whose Visible() is false are left out.
  void SetColumns(const std::vector<std::string> &fieldNames);
  void AddCalculatedColumn(const QString &title, int width, CellFunction cell);
  int ColumnWidth(int column) const; // in characters
  QString ColumnField(int column) const;

  void SetForegroundHook(ColorFunction hook) { foreground_ = std::move(hook); }

  // The table's current row as a visible row (-1 when hidden or none), and back.
  int CurrentRow() const;
  void SetCurrentRow(int row);
  // Keeps the view's current row and the table's cursor in step both ways.
  void AttachView(QAbstractItemView *view);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

signals:
  void currentRowChanged(int row);
  void tableDataChanged();

private:
  struct Column {
    int field = -1; // table column, or -1 for a callback column
    QString title;
    int width = 0;
    CellFunction cell;
  };

  void TableDataChanged(Table &table) override;
  void TableCursorMoved(Table &table) override;
  void TableDestroyed(Table &table) override;
  void Reload();

  Table &table_;
  std::vector<Column> columns_;
  ColorFunction foreground_;
  int rows_ = 0;              // rows the views were told of
  std::uint64_t version_ = 0; // the table's rows version they show
  bool syncing_ = false;
  bool tableGone_ = false; // the table ended first: the model shows nothing
};

} // namespace xbase
