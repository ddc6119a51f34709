// A read-only grid for lists of any length that keeps no storage per row.
#pragma once

#include <QAbstractItemView>
#include <QStyle>
#include <utility>
#include <vector>

class QHeaderView;

namespace xbase {

// A read-only grid that keeps nothing per row, so a list of a million rows costs
// it what a list of ten does: every row has the one height, and where a row lies is
// reckoned from the top row shown (a table view's row header keeps bytes for every
// row). Columns are the sections of a horizontal header, moved, resized and hidden
// as in any table view; a row indicator down the left numbers the rows and marks
// the selected one. Rows scroll whole, columns by the pixel.
class DbfGrid : public QAbstractItemView {
  Q_OBJECT
public:
  explicit DbfGrid(QWidget *parent = nullptr);
  ~DbfGrid() override;

  void setModel(QAbstractItemModel *model) override;
  void setSelectionModel(QItemSelectionModel *selectionModel) override;

  QHeaderView *horizontalHeader() const { return header_; }
  void setColumnHidden(int column, bool hide);
  bool isColumnHidden(int column) const;
  void setColumnWidth(int column, int width);
  int columnWidth(int column) const;

  // Every row's height: a line of the font and a margin.
  int RowHeight() const;
  // The row at the top of the viewport.
  int TopRow() const;
  // The row at a viewport's y and the column at its x; -1 where there is none.
  int rowAt(int y) const;
  int columnAt(int x) const;
  // The row indicator's width: fitted to the longest row number (none without
  // rows) until a width is set; setting 0 fits it again.
  int IndicatorWidth() const;
  void SetIndicatorWidth(int width);

  QRect visualRect(const QModelIndex &index) const override;
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint &point) const override;

protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex &index) const override;
  void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection &selection) const override;
  void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  class Indicator;
  friend class Indicator;

  int Rows() const;
  // Rows that fit whole in the viewport; at least one.
  int PageRows() const;
  // How far the rows are scrolled, in pixels.
  long long OffsetPixels() const;
  // The viewport's y of a row's top edge.
  int RowY(int row) const;
  // The first and last rows with a pixel between two viewport ys (last < first
  // when none is there).
  std::pair<int, int> RowsBetween(int top, int bottom) const;
  int FittedIndicatorWidth() const;
  // Visual column indexes of the first and last shown columns, -1 without any.
  int FirstShownColumn() const;
  int LastShownColumn() const;
  int ShownColumnFrom(int visual, int step) const;
  void SetScrollRanges();
  void RowsChanged();
  void FitColumnToContents(int column);
  QStyle::State HeaderState() const;
  void PaintCorner(QPainter &painter);
  void PaintIndicator(QPainter &painter, const QRect &area);
  void PressIndicator(int y);

  QHeaderView *header_;
  Indicator *indicator_;
  Indicator *corner_;
  int indicatorWidth_ = 0;     // as set; 0: fitted
  mutable int fittedFor_ = -1; // rows the fitted width was worked out for
  mutable int fittedWidth_ = 0;
  bool inGeometries_ = false;
  std::vector<QMetaObject::Connection> modelConnections_;
};

} // namespace xbase
