// The grid of the lists: it looks as a table view over the same rows does, keeps
// nothing per row, and follows the mouse, the wheel and the keys with the table's
// cursor.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <fstream>

#include "tests/xbase/support/tables.h"
#include "xbase/qt/dbf_grid.h"
#include "xbase/qt/dbf_table_model.h"

using namespace xbase;

namespace {

// Rows made up as they are asked for, so a model of any length costs nothing.
class TMadeUpRows : public QAbstractTableModel {
public:
  explicit TMadeUpRows(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : rows_;
  }
  int columnCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : 5;
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (role != Qt::DisplayRole)
      return {};
    return QString("row %1 / %2").arg(index.row() + 1).arg(index.column() + 1);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole)
      return {};
    return orientation == Qt::Vertical ? QVariant(section + 1)
                                       : QVariant(QString("Title %1").arg(section + 1));
  }

private:
  int rows_;
};

template <class View> void Arrange(View &view, QAbstractItemModel &model) {
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.resize(420, 230);
  view.horizontalHeader()->setSectionsMovable(true);
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The same rows, scrolled, selected, moved and hidden alike, draw the same pixels
// in the grid as in a table view whose columns scroll by the pixel as the grid's
// do, and the row indicator is as wide as the table view's row header.
TEST(DbfGridLook, DrawsTheRowsAsATableViewDoes) {
  struct Case {
    const char *name;
    int rows;
    int current;     // -1: none
    bool scrolledTo; // the current row scrolled into view
    int hidden;      // a hidden column, -1: none
    bool moved;      // the last column shown first
    bool enabled;
  } cases[] = {
      {"empty", 0, -1, false, -1, false, false},
      {"one row, selected", 1, 0, false, -1, false, true},
      {"nine rows", 9, 4, false, -1, false, true},
      {"scrolled to the middle", 120, 60, true, -1, false, true},
      {"scrolled to the last row", 1234, 1233, true, -1, false, true},
      {"a column hidden and one moved", 40, 2, false, 1, true, true},
      {"disabled", 12, 3, false, -1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMadeUpRows model(c.rows);
    QTableView table;
    DbfGrid grid;
    Arrange(table, model);
    Arrange(grid, model);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 4);
    for (auto *view :
         {static_cast<QAbstractItemView *>(&table), static_cast<QAbstractItemView *>(&grid)}) {
      view->show();
      if (c.current >= 0) {
        view->setCurrentIndex(model.index(c.current, 0));
        if (c.scrolledTo)
          view->scrollTo(model.index(c.current, 0));
      }
      view->setEnabled(c.enabled);
    }
    for (QHeaderView *header : {table.horizontalHeader(), grid.horizontalHeader()}) {
      if (c.hidden >= 0)
        header->setSectionHidden(c.hidden, true);
      if (c.moved)
        header->moveSection(4, 0);
    }
    QApplication::processEvents();
    EXPECT_EQ(grid.IndicatorWidth(), c.rows ? table.verticalHeader()->width() : 0);
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), table.verticalScrollBar()->maximum());
    const QImage drawn = grid.grab().toImage(), expected = table.grab().toImage();
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected) << "the pictures differ";
  }
}

// A table view keeps bytes for every row; the grid keeps none, so ten million rows
// cost it what ten do, shown from the first row to the last.
TEST(DbfGridMemory, TenMillionRowsCostNothingPerRow) {
  TMadeUpRows few(10), many(10'000'000);
  DbfGrid grid;
  Arrange(grid, few);
  grid.show();
  grid.grab(); // fonts and buffers the first picture needs
  const long before = ResidentKiB();
  grid.setModel(&many);
  grid.setCurrentIndex(many.index(0, 0));
  grid.grab();
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid.currentIndex().row(), 9'999'999);
  const QImage last = grid.grab().toImage();
  EXPECT_LT(ResidentKiB() - before, 4 * 1024) << "a table view's row header takes 80 MB here";
  EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 1), 9'999'999);
  EXPECT_EQ(grid.IndicatorWidth(), [] {
    TMadeUpRows model(10'000'000);
    QTableView table;
    table.setModel(&model);
    return table.verticalHeader()->sizeHint().width();
  }());
}

class DbfGridInput : public testing::Test {
protected:
  void SetUp() override {
    const std::string folder = xbtest::NewFolder("grid");
    xbtest::CreateOutgoing(table_, folder);
    std::vector<xbtest::BulkOutRow> rows;
    for (int i = 0; i < 300; ++i)
      rows.push_back({"subject " + std::to_string(i + 1), "", "", i % 3 == 2});
    xbtest::WriteOutgoingRows(folder, rows);
    table_.Open(folder, "QVOUT.DBF", false);
    table_.First();
    model_ = std::make_unique<DbfTableModel>(table_);
    model_->SetColumns({"SUBJECT", "DATESENT", "TIMESENT", "RECIPIENT", "PHONE"});
    Arrange(grid_, *model_);
    model_->AttachView(&grid_);
    grid_.show();
    QApplication::processEvents();
  }

  // The viewport's point at the middle of a cell.
  QPoint Cell(int row, int column) const {
    return grid_.visualRect(model_->index(row, column)).center();
  }
  bool Shown(int row) const {
    const QRect rect = grid_.visualRect(model_->index(row, 0));
    return rect.top() >= 0 && rect.bottom() < grid_.viewport()->height();
  }
  void Wheel(int notches) {
    const QPoint at = grid_.viewport()->rect().center();
    QWheelEvent wheel(at, grid_.viewport()->mapToGlobal(at), {}, QPoint(0, -120 * notches),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_.viewport(), &wheel);
  }

  Environment env_;
  Table table_{env_};
  std::unique_ptr<DbfTableModel> model_;
  DbfGrid grid_;
};

// A click selects the row under the mouse, whatever is scrolled, and the table's
// cursor follows; the wheel scrolls three rows a notch; a click on the row
// indicator selects its row; a double click is told.
TEST_F(DbfGridInput, TheMouseSelectsWhatItPointsAt) {
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, Cell(3, 1));
  EXPECT_EQ(grid_.currentIndex().row(), 3);
  EXPECT_EQ(table_.RecNo(), 4);
  EXPECT_TRUE(grid_.selectionModel()->isRowSelected(3, {}));

  Wheel(2);
  EXPECT_EQ(grid_.TopRow(), 6);
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(Cell(0, 0).x(), 1));
  EXPECT_EQ(table_.RecNo(), 7) << "the row at the top after the wheel";
  Wheel(-1);
  EXPECT_EQ(grid_.TopRow(), 3);

  grid_.verticalScrollBar()->setValue(grid_.verticalScrollBar()->maximum());
  QWidget *indicator = grid_.childAt(1, grid_.viewport()->geometry().bottom() - 2);
  ASSERT_NE(indicator, nullptr);
  QTest::mouseClick(
      indicator, Qt::LeftButton, {},
      indicator->mapFrom(&grid_, QPoint(1, grid_.viewport()->geometry().bottom() - 2)));
  EXPECT_EQ(table_.RecNo(), 300) << "the last row sits on the bottom edge";

  QSignalSpy doubled(&grid_, &QAbstractItemView::doubleClicked);
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, Cell(298, 2));
  QTest::mouseDClick(grid_.viewport(), Qt::LeftButton, {}, Cell(298, 2));
  ASSERT_EQ(doubled.count(), 1);
  EXPECT_EQ(doubled.at(0).at(0).toModelIndex().row(), 298);
  EXPECT_EQ(table_.RecNo(), 299);

  // Below the last row and beyond the last column there is nothing to select.
  grid_.resize(2000, 2000);
  QApplication::processEvents();
  grid_.verticalScrollBar()->setValue(0);
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(1990, 10));
  EXPECT_EQ(table_.RecNo(), 299);
}

// The keys move the current row a row, a page or to either end, and the columns
// past the hidden ones; the row moved to is always scrolled into view, and the
// table's cursor follows.
TEST_F(DbfGridInput, TheKeysMoveTheRowAndScrollItIntoView) {
  grid_.setColumnHidden(2, true);
  grid_.setCurrentIndex(model_->index(0, 0));
  const int page = grid_.viewport()->height() / grid_.RowHeight();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row, column;
  } steps[] = {
      {Qt::Key_Down, {}, 1, 0},
      {Qt::Key_PageDown, {}, 1 + page, 0},
      {Qt::Key_Right, {}, 1 + page, 1},
      {Qt::Key_Right, {}, 1 + page, 3}, // past the hidden column
      {Qt::Key_End, {}, 1 + page, 4},
      {Qt::Key_Right, {}, 1 + page, 4}, // the last column stays
      {Qt::Key_Tab, {}, 2 + page, 0},   // on to the next row
      {Qt::Key_End, Qt::ControlModifier, 299, 4},
      {Qt::Key_Down, {}, 299, 4},
      {Qt::Key_PageUp, {}, 299 - page, 4},
      {Qt::Key_Up, {}, 298 - page, 4},
      {Qt::Key_Home, Qt::ControlModifier, 0, 0},
      {Qt::Key_Up, {}, 0, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(QTest::toString(QKeySequence(s.key | s.modifiers)));
    QTest::keyClick(&grid_, s.key, s.modifiers);
    EXPECT_EQ(grid_.currentIndex().row(), s.row);
    EXPECT_EQ(grid_.currentIndex().column(), s.column);
    EXPECT_EQ(table_.RecNo(), s.row + 1);
    EXPECT_TRUE(Shown(s.row));
  }
}

// The table's cursor moved elsewhere (a fax added, a search) brings its row into
// view, also when a filter leaves fewer rows than were scrolled past.
TEST_F(DbfGridInput, TheTableCursorAndFilterMoveTheView) {
  const int page = grid_.viewport()->height() / grid_.RowHeight();
  table_.GoToRecord(298);
  EXPECT_EQ(grid_.currentIndex().row(), 297);
  EXPECT_TRUE(Shown(297));
  table_.Query(".not. ARCHIVED"); // a third of the rows archived
  ASSERT_EQ(model_->rowCount(), 200);
  EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 200 - page);
  EXPECT_EQ(grid_.currentIndex().row(), table_.CurrentRow());
  EXPECT_TRUE(Shown(table_.CurrentRow()));
  table_.GoToRecord(298);
  EXPECT_EQ(grid_.currentIndex().row(), 198);
  EXPECT_TRUE(Shown(198));
  table_.GoToRecord(1);
  EXPECT_EQ(grid_.TopRow(), 0);
  table_.Query("");
  EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 300 - page);
  EXPECT_TRUE(Shown(0));
}

} // namespace
