// The grid's rows reckoned from the top row shown, its cells drawn as a table
// view draws them, its row indicator, keys and selection.
#include "xbase/qt/dbf_grid.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>
#include <climits>

namespace xbase {

// The strip left of the rows, a numbered section a row, drawn as a row header
// draws them; or, as the corner, the one empty section above it.
class DbfGrid::Indicator : public QWidget {
public:
  // A child of the grid, so Qt places and deletes it with the grid; corner only picks which of the
  // grid's paint methods it calls.
  Indicator(DbfGrid &grid, bool corner) : QWidget(&grid), grid_(grid), corner_(corner) {}

protected:
  // The grid paints both strips because it alone knows the rows, the offset and the selection; the
  // event rectangle limits which row sections are drawn.
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    if (corner_)
      grid_.PaintCorner(painter);
    else
      grid_.PaintIndicator(painter, event->rect());
  }
  // The strip's top edge is set level with the viewport's top in updateGeometries, so its y is the
  // same as a viewport y and goes to rowAt unchanged.
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && !corner_)
      grid_.PressIndicator(event->position().toPoint().y());
  }

private:
  DbfGrid &grid_;
  bool corner_;
};

// The horizontal header supplies every column position and width the grid uses; resizing or moving
// a section repaints, a change in section count recomputes ranges, and a double click on a section
// handle fits that column.
DbfGrid::DbfGrid(QWidget *parent)
    : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this)),
      indicator_(new Indicator(*this, false)), corner_(new Indicator(*this, true)) {
  // As a table view's header: titles drawn bold over a selection, sections that
  // look pressed when clicked.
  header_->setSectionsClickable(true);
  header_->setHighlightSections(true);
  setTabKeyNavigation(true);
  // The vertical bar's value is a row number, not pixels, so one step is one row; the horizontal
  // bar counts pixels, 20 a step.
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(20);
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  connect(header_, &QHeaderView::sectionMoved, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  connect(header_, &QHeaderView::sectionCountChanged, this, [this] { RowsChanged(); });
  connect(header_, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
  connect(header_, &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int column) { FitColumnToContents(column); });
}

DbfGrid::~DbfGrid() = default;

// Setting the same model again does nothing; otherwise the previous model's row signals are
// disconnected so it no longer drives this grid, and the header gets the model before the view
// does.
void DbfGrid::setModel(QAbstractItemModel *model) {
  if (model == this->model())
    return;
  for (const QMetaObject::Connection &c : modelConnections_)
    disconnect(c);
  modelConnections_.clear();
  header_->setModel(model);
  QAbstractItemView::setModel(model);
  if (model) {
    // The scroll range and the fitted indicator width depend on the row count, so any change in
    // rows or their order lays the grid out again.
    const auto rowsChanged = [this] { RowsChanged(); };
    modelConnections_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this, rowsChanged),
        connect(model, &QAbstractItemModel::rowsRemoved, this, rowsChanged),
        connect(model, &QAbstractItemModel::modelReset, this, rowsChanged),
        connect(model, &QAbstractItemModel::layoutChanged, this, rowsChanged),
    };
  }
  RowsChanged();
}

// The header shares the selection model so it can highlight the sections of selected columns.
void DbfGrid::setSelectionModel(QItemSelectionModel *selectionModel) {
  header_->setSelectionModel(selectionModel);
  QAbstractItemView::setSelectionModel(selectionModel);
}

void DbfGrid::setColumnHidden(int column, bool hide) { header_->setSectionHidden(column, hide); }

bool DbfGrid::isColumnHidden(int column) const { return header_->isSectionHidden(column); }

void DbfGrid::setColumnWidth(int column, int width) { header_->resizeSection(column, width); }

int DbfGrid::columnWidth(int column) const { return header_->sectionSize(column); }

// Every row has the same height, the font's line height plus 4 pixels: a 16-pixel font gives
// 20-pixel rows.
int DbfGrid::RowHeight() const { return fontMetrics().height() + 4; }

// The vertical bar's value is the index of the top row shown.
int DbfGrid::TopRow() const { return verticalScrollBar()->value(); }

int DbfGrid::Rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// Only whole rows count, and at least one: a 210-pixel viewport with 20-pixel rows gives 10.
int DbfGrid::PageRows() const { return std::max(1, viewport()->height() / RowHeight()); }

// Rows scroll whole, but at the end of the list the last row sits on the
// viewport's bottom edge, the row above the top one partly shown.
long long DbfGrid::OffsetPixels() const {
  const QScrollBar *bar = verticalScrollBar();
  const long long whole = static_cast<long long>(bar->value()) * RowHeight();
  // Example: 25 rows of 20 pixels in a 210-pixel viewport give a maximum of 15; at 15 the offset
  // is min(300, 500 - 210) = 290, so row 24 ends at 210 and row 14 shows its lower 10 pixels. The
  // clamp keeps the offset at 0 when all rows fit.
  if (bar->value() == 0 || bar->value() != bar->maximum())
    return whole;
  const long long end = static_cast<long long>(Rows()) * RowHeight() - viewport()->height();
  return std::clamp<long long>(end, 0, whole);
}

// Clamped to half the int range so that adding a row height or a widget size to a far row's y
// cannot overflow.
int DbfGrid::RowY(int row) const {
  const long long y = static_cast<long long>(row) * RowHeight() - OffsetPixels();
  return static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2));
}

// Maps viewport y values to the rows they touch, negative y taken as 0; with the offset 290 above,
// 0 to 209 gives rows 14 to 24. With no rows, last is -1 so callers' loops do not run.
std::pair<int, int> DbfGrid::RowsBetween(int top, int bottom) const {
  const long long offset = OffsetPixels();
  const int first = static_cast<int>((offset + std::max(0, top)) / RowHeight());
  const long long last = (offset + std::max(0, bottom)) / RowHeight();
  return {first, static_cast<int>(std::min<long long>(Rows() - 1, last))};
}

// Gives -1 above the viewport and below the last row.
int DbfGrid::rowAt(int y) const {
  if (y < 0)
    return -1;
  const long long row = (OffsetPixels() + y) / RowHeight();
  return row < Rows() ? static_cast<int>(row) : -1;
}

int DbfGrid::columnAt(int x) const { return header_->logicalIndexAt(x); }

// A positive width set through SetIndicatorWidth wins; 0 means fit to the row numbers.
int DbfGrid::IndicatorWidth() const {
  return indicatorWidth_ > 0 ? indicatorWidth_ : FittedIndicatorWidth();
}

// Negative widths become 0, which returns to the fitted width.
void DbfGrid::SetIndicatorWidth(int width) {
  indicatorWidth_ = std::max(0, width);
  updateGeometries();
}

// As wide as a row header is for the same rows: its widest section among the
// first and the last hundred row numbers, drawn bold.
int DbfGrid::FittedIndicatorWidth() const {
  const int rows = Rows();
  if (rows == 0)
    return 0;
  // Cached by row count; changeEvent sets fittedFor_ to -1 when font or style change.
  if (rows == fittedFor_)
    return fittedWidth_;
  QStyleOptionHeader option;
  option.initFrom(this);
  option.orientation = Qt::Vertical;
  QFont bold = font();
  // Measured bold, since the selected row's number is drawn bold and must still fit.
  bold.setBold(true);
  option.fontMetrics = QFontMetrics(bold);
  int width = 0;
  const auto widen = [&](int from, int to) {
    for (int row = from; row < to; ++row) {
      option.text = QString::number(row + 1);
      const QSize size =
          style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
      width = std::max(width, size.width());
    }
  };
  constexpr int kEnds = 100;
  widen(0, std::min(rows, kEnds));
  // With 250 rows this measures 1 to 100 and 151 to 250; with 50 rows the second range is empty,
  // since it starts at 100.
  widen(std::max(kEnds, rows - kEnds), rows);
  fittedFor_ = rows;
  fittedWidth_ = width;
  return width;
}

// Walks visual positions from visual by step, 1 or -1, and returns the first whose column is
// shown, or -1 when none is or visual starts out of range.
int DbfGrid::ShownColumnFrom(int visual, int step) const {
  for (; visual >= 0 && visual < header_->count(); visual += step)
    if (!header_->isSectionHidden(header_->logicalIndex(visual)))
      return visual;
  return -1;
}

int DbfGrid::FirstShownColumn() const { return ShownColumnFrom(0, 1); }

int DbfGrid::LastShownColumn() const { return ShownColumnFrom(header_->count() - 1, -1); }

QRect DbfGrid::visualRect(const QModelIndex &index) const {
  // Viewport coordinates; an empty rectangle for an invalid index, another model's index or a
  // hidden column.
  if (!index.isValid() || index.model() != model() || isIndexHidden(index))
    return {};
  // Less the grid lines, as a table view gives it.
  return QRect(header_->sectionViewportPosition(index.column()), RowY(index.row()),
               header_->sectionSize(index.column()) - 1, RowHeight() - 1);
}

// The bar clamps the value to its range, so a top that comes out negative or past the maximum is
// corrected: with a page of 10, PositionAtCenter on row 3 asks for -2 and gets 0.
void DbfGrid::scrollTo(const QModelIndex &index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model())
    return;
  // The rows may have changed since the scroll bar last heard of them.
  SetScrollRanges();
  const int row = index.row();
  const int page = PageRows();
  int top = TopRow();
  switch (hint) {
  case PositionAtTop:
    top = row;
    break;
  case PositionAtBottom:
    top = row - page + 1;
    break;
  case PositionAtCenter:
    top = row - page / 2;
    break;
  case EnsureVisible:
    if (row < top)
      top = row;
    else if (row >= top + page)
      top = row - page + 1;
    break;
  }
  verticalScrollBar()->setValue(top);
  if (isIndexHidden(index))
    return;
  // sectionPosition is in content pixels, as the horizontal bar's value is; a column wider than
  // the viewport is aligned to its left edge, since x is then the smaller value.
  const int x = header_->sectionPosition(index.column());
  const int width = header_->sectionSize(index.column());
  QScrollBar *bar = horizontalScrollBar();
  if (x < bar->value())
    bar->setValue(x);
  else if (x + width > bar->value() + viewport()->width())
    bar->setValue(std::min(x, x + width - viewport()->width()));
}

// Invalid when the point lies below the last row or beside every column.
QModelIndex DbfGrid::indexAt(const QPoint &point) const {
  const int row = rowAt(point.y());
  const int column = columnAt(point.x());
  if (row < 0 || column < 0)
    return {};
  return model()->index(row, column, rootIndex());
}

// With no current cell the cursor goes to row 0 in the first shown column. Left and Right stop at
// the edge columns, while Previous and Next, used by Tab, wrap to the end of the row above or the
// start of the row below; Ctrl with Home or End also goes to the first or last row.
QModelIndex DbfGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const int rows = Rows();
  const int first = FirstShownColumn();
  if (rows == 0 || first < 0)
    return {};
  const QModelIndex current = currentIndex();
  if (!current.isValid())
    return model()->index(0, header_->logicalIndex(first), rootIndex());
  int row = current.row();
  int visual = header_->visualIndex(current.column());
  // Keeps the column when no shown column lies that way.
  const auto shownOr = [](int found, int kept) { return found >= 0 ? found : kept; };
  switch (cursorAction) {
  case MoveUp:
    row = std::max(0, row - 1);
    break;
  case MoveDown:
    row = std::min(rows - 1, row + 1);
    break;
  case MovePageUp:
    row = std::max(0, row - PageRows());
    break;
  case MovePageDown:
    row = std::min(rows - 1, row + PageRows());
    break;
  case MoveHome:
    visual = first;
    if (modifiers & Qt::ControlModifier)
      row = 0;
    break;
  case MoveEnd:
    visual = LastShownColumn();
    if (modifiers & Qt::ControlModifier)
      row = rows - 1;
    break;
  case MoveLeft:
    visual = shownOr(ShownColumnFrom(visual - 1, -1), visual);
    break;
  case MoveRight:
    visual = shownOr(ShownColumnFrom(visual + 1, 1), visual);
    break;
  case MovePrevious:
    if (int left = ShownColumnFrom(visual - 1, -1); left >= 0) {
      visual = left;
    } else if (row > 0) {
      --row;
      visual = LastShownColumn();
    }
    break;
  case MoveNext:
    if (int right = ShownColumnFrom(visual + 1, 1); right >= 0) {
      visual = right;
    } else if (row < rows - 1) {
      ++row;
      visual = first;
    }
    break;
  }
  return model()->index(row, header_->logicalIndex(visual), rootIndex());
}

int DbfGrid::horizontalOffset() const { return horizontalScrollBar()->value(); }

// The offset is long long, so it is capped to fit the int the base class expects.
int DbfGrid::verticalOffset() const {
  return static_cast<int>(std::min<long long>(OffsetPixels(), INT_MAX / 2));
}

bool DbfGrid::isIndexHidden(const QModelIndex &index) const {
  return header_->isSectionHidden(index.column());
}

// Nothing is selected when either corner of the rectangle lies outside the cells.
void DbfGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) {
  const QRect area = rect.normalized();
  const QModelIndex from = indexAt(area.topLeft());
  const QModelIndex to = indexAt(area.bottomRight());
  if (!selectionModel() || !from.isValid() || !to.isValid())
    return;
  QItemSelection selection;
  if (selectionBehavior() == SelectRows) {
    // Whole rows cover every model column, hidden ones included.
    selection.select(model()->index(from.row(), 0, rootIndex()),
                     model()->index(to.row(), model()->columnCount(rootIndex()) - 1, rootIndex()));
  } else {
    // Columns in the order they are shown, which need not be the model's.
    const int left =
        std::min(header_->visualIndex(from.column()), header_->visualIndex(to.column()));
    // One range per shown column between the two visual positions, since after columns are moved a
    // single model range could take in columns outside them or hidden ones.
    const int right =
        std::max(header_->visualIndex(from.column()), header_->visualIndex(to.column()));
    for (int visual = left; visual <= right; ++visual) {
      const int column = header_->logicalIndex(visual);
      if (!header_->isSectionHidden(column))
        selection.select(model()->index(from.row(), column, rootIndex()),
                         model()->index(to.row(), column, rootIndex()));
    }
  }
  selectionModel()->select(selection, command);
}

QRegion DbfGrid::visualRegionForSelection(const QItemSelection &selection) const {
  QRegion region;
  // Only rows on screen give a region; selected rows scrolled away need no repaint.
  const auto [top, bottom] = RowsBetween(0, viewport()->height() - 1);
  for (const QItemSelectionRange &range : selection) {
    if (!range.isValid() || range.parent() != rootIndex())
      continue;
    const int from = std::max(range.top(), top);
    const int to = std::min(range.bottom(), bottom);
    if (from > to)
      continue;
    for (int column = range.left(); column <= range.right(); ++column)
      if (!header_->isSectionHidden(column))
        region += QRect(header_->sectionViewportPosition(column), RowY(from),
                        header_->sectionSize(column), (to - from + 1) * RowHeight());
  }
  return region;
}

void DbfGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  // The strip draws selected rows pressed and bold, so it repaints on each change.
  indicator_->update();
}

void DbfGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QAbstractItemView::currentChanged(current, previous);
  indicator_->update();
}

void DbfGrid::SetScrollRanges() {
  const int page = PageRows();
  QScrollBar *rows = verticalScrollBar();
  // The range in rows ends where the last page begins: 25 rows and a page of 10 give 0 to 15.
  rows->setRange(0, std::max(0, Rows() - page));
  rows->setPageStep(page);
  QScrollBar *columns = horizontalScrollBar();
  const int width = viewport()->width();
  columns->setRange(0, std::max(0, header_->length() - width));
  columns->setPageStep(std::max(1, width));
  // The new range may clamp the bar's value, so the header is put in step with it.
  header_->setOffset(columns->value());
}

void DbfGrid::updateGeometries() {
  // Setting the margins resizes the viewport, which lays the grid out again.
  if (inGeometries_)
    return;
  // The flag is cleared only at the end, so calls made during the layout return at once.
  inGeometries_ = true;
  // A hidden header takes no height, and an indicator width of 0 hides the strip and the corner.
  const int headerHeight =
      header_->isHidden() ? 0 : std::max(header_->minimumHeight(), header_->sizeHint().height());
  const int indicator = IndicatorWidth();
  setViewportMargins(indicator, headerHeight, 0, 0);
  const QRect area = viewport()->geometry();
  header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
  indicator_->setGeometry(area.left() - indicator, area.top(), indicator, area.height());
  corner_->setGeometry(area.left() - indicator, area.top() - headerHeight, indicator, headerHeight);
  indicator_->setVisible(indicator > 0);
  corner_->setVisible(indicator > 0 && headerHeight > 0);
  SetScrollRanges();
  indicator_->update();
  corner_->update();
  QAbstractItemView::updateGeometries();
  inGeometries_ = false;
}

void DbfGrid::RowsChanged() {
  updateGeometries();
  viewport()->update();
}

void DbfGrid::scrollContentsBy(int dx, int) {
  if (dx != 0)
    header_->setOffset(horizontalScrollBar()->value());
  viewport()->update();
  indicator_->update();
}

void DbfGrid::changeEvent(QEvent *event) {
  QAbstractItemView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // Row height and header sizes follow font and style, so the cached width is dropped before
    // laying out again.
    fittedFor_ = -1;
    RowsChanged();
  }
}

void DbfGrid::paintEvent(QPaintEvent *event) {
  QPainter painter(viewport());
  const int rows = Rows();
  const int first = FirstShownColumn();
  if (rows == 0 || first < 0)
    return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int height = RowHeight();
  const QRect area = event->rect();
  // Only rows and columns that meet the area to repaint are drawn.
  const auto [firstRow, lastRow] = RowsBetween(area.top(), area.bottom());
  const int lastVisual = LastShownColumn();
  const QModelIndex current = currentIndex();
  // The focus frame is drawn only while the grid or its viewport has focus.
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  for (int row = firstRow; row <= lastRow; ++row) {
    const int y = RowY(row);
    for (int visual = first; visual <= lastVisual; ++visual) {
      const int column = header_->logicalIndex(visual);
      const int x = header_->sectionViewportPosition(column);
      const int width = header_->sectionSize(column);
      if (header_->isSectionHidden(column) || x > area.right() || x + width <= area.left())
        continue;
      const QModelIndex index = model()->index(row, column, rootIndex());
      QStyleOptionViewItem cell = option;
      cell.rect = QRect(x, y, width - 1, height - 1);
      if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
      // A cell's own disabled flag only matters while the grid itself is enabled.
      if (cell.state & QStyle::State_Enabled) {
        const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
        if (!enabled)
          cell.state &= ~QStyle::State_Enabled;
        cell.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
      }
      if (focus && index == current)
        cell.state |= QStyle::State_HasFocus;
      style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
      itemDelegateForIndex(index)->paint(&painter, cell, index);
    }
  }
  // Lines at the right and bottom edge of each cell, as far as the cells reach.
  const QColor lines = QColor::fromRgba(
      static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
  painter.setPen(lines);
  // The lines stop at the last column's right edge and the last row's bottom edge, leaving the
  // empty area below and beside the cells blank.
  const int right = header_->length() - header_->offset() - 1;
  const int bottom = RowY(rows - 1) + height - 1;
  for (int row = firstRow; row <= lastRow; ++row)
    painter.drawLine(area.left(), RowY(row) + height - 1, std::min(area.right(), right),
                     RowY(row) + height - 1);
  for (int visual = first; visual <= lastVisual; ++visual) {
    const int column = header_->logicalIndex(visual);
    if (header_->isSectionHidden(column))
      continue;
    const int x = header_->sectionViewportPosition(column) + header_->sectionSize(column) - 1;
    painter.drawLine(x, area.top(), x, std::min(area.bottom(), bottom));
  }
}

// Header sections drawn by the grid get the enabled and active states a header would take from its
// window.
QStyle::State DbfGrid::HeaderState() const {
  QStyle::State state = QStyle::State_None;
  if (isEnabled())
    state |= QStyle::State_Enabled;
  if (isActiveWindow())
    state |= QStyle::State_Active;
  return state;
}

void DbfGrid::PaintCorner(QPainter &painter) {
  QStyleOptionHeader corner;
  corner.initFrom(corner_);
  corner.state = HeaderState();
  corner.rect = corner_->rect();
  corner.position = QStyleOptionHeader::OnlyOneSection;
  style()->drawControl(QStyle::CE_Header, &corner, &painter, corner_);
}

void DbfGrid::PaintIndicator(QPainter &painter, const QRect &area) {
  const int rows = Rows();
  const int height = RowHeight();
  const int width = indicator_->width();
  const auto [firstRow, lastRow] = RowsBetween(area.top(), area.bottom());
  for (int row = firstRow; row <= lastRow; ++row) {
    QStyleOptionHeader section;
    section.initFrom(indicator_);
    section.state = HeaderState() | QStyle::State_Raised;
    section.orientation = Qt::Vertical;
    // The selected row drawn pressed, its number bold, as a row header shows it.
    if (selectionModel() && selectionModel()->rowIntersectsSelection(row, rootIndex()))
      section.state |= QStyle::State_On;
    if (selectionModel() && selectionModel()->isRowSelected(row, rootIndex()))
      section.state |= QStyle::State_Sunken;
    section.rect = QRect(0, RowY(row), width, height);
    section.section = row;
    section.text = QString::number(row + 1);
    section.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    section.iconAlignment = Qt::AlignVCenter;
    // The section's place among all rows, not among those on screen, so the style draws ends as a
    // header does.
    section.position = rows == 1         ? QStyleOptionHeader::OnlyOneSection
                       : row == 0        ? QStyleOptionHeader::Beginning
                       : row == rows - 1 ? QStyleOptionHeader::End
                                         : QStyleOptionHeader::Middle;
    // The style makes the painter's font bold for the selected row.
    painter.save();
    // The painter is saved and restored around each section so that one row's bold font does not
    // carry over to the next.
    style()->drawControl(QStyle::CE_Header, &section, &painter, indicator_);
    painter.restore();
  }
  // With no rows the whole strip is drawn as the empty area below the sections.
  const int end = rows > 0 ? RowY(rows - 1) + height : 0;
  if (end < indicator_->height()) {
    QStyleOption empty;
    empty.initFrom(indicator_);
    empty.rect = QRect(0, end, width, indicator_->height() - end);
    style()->drawControl(QStyle::CE_HeaderEmptyArea, &empty, &painter, indicator_);
  }
}

void DbfGrid::PressIndicator(int y) {
  // As a row header selects its row: from the column at the left edge.
  const int row = rowAt(y);
  // Nothing happens when no row lies at y or no column is at the viewport's left edge.
  const int column = header_->logicalIndexAt(0);
  if (row < 0 || column < 0)
    return;
  setFocus(Qt::MouseFocusReason);
  setCurrentIndex(model()->index(row, column, rootIndex()));
}

void DbfGrid::FitColumnToContents(int column) {
  if (!model())
    return;
  // Starts from the header's own size hint so the title still fits, then takes the widest delegate
  // hint among the rows on screen plus 1 for the grid line, so the width depends on where the list
  // is scrolled.
  int width = header_->sectionSizeHint(column);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const auto [first, last] = RowsBetween(0, viewport()->height() - 1);
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, column, rootIndex());
    width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width() + 1);
  }
  header_->resizeSection(column, width);
}

} // namespace xbase
