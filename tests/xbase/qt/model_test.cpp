// The table model: columns and cells, the current row, held-back updates,
// resets, and a table file cut short.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <memory>
#include <unistd.h>

#include "tests/xbase/support/tables.h"
#include "xbase/errors.h"
#include "xbase/qt/dbf_table_model.h"

using namespace xbase;

namespace {

class ModelTest : public testing::Test {
protected:
  void SetUp() override {
    std::string folder = xbtest::NewFolder("model");
    xbtest::CreateOutgoing(table_, folder);
    table_.Open(folder, "QVOUT.DBF", false);
    xbtest::AppendOut(table_, {"one", "20000101", "10:00"});
    xbtest::AppendOut(table_, {"two", "", "", true});
    xbtest::AppendOut(table_, {"three", "19990505", "08:00"});
    table_.FieldByName("SUBJECT").SetDisplayLabel("Subject");
    table_.FieldByName("SUBJECT").SetDisplayWidth(20);
    table_.FieldByName("DATESENT").SetDisplayLabel("Date Sent");
    table_.FieldByName("ARCHIVED").SetVisible(false);
    table_.First();
  }

  Environment env_;
  Table table_{env_};
};

TEST_F(ModelTest, ColumnsTitlesAndCells) {
  DbfTableModel model(table_);
  model.SetColumns({"DATESENT", "SUBJECT", "ARCHIVED"});
  model.AddCalculatedColumn("State", 5, [](const RowView &r) {
    return QString(r.AsBoolean("ARCHIVED") ? "arch" : "live");
  });
  model.SetForegroundHook([](const RowView &r) -> std::optional<QColor> {
    if (r.AsBoolean("ARCHIVED"))
      return QColor(Qt::red);
    return std::nullopt;
  });
  ASSERT_EQ(model.columnCount(), 3) << "the hidden ARCHIVED column is left out";
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Date Sent");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Subject");
  EXPECT_EQ(model.ColumnWidth(0), 10);
  EXPECT_EQ(model.ColumnWidth(1), 20);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "01/01/2000");
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "");
  EXPECT_EQ(model.data(model.index(2, 1)).toString(), "three");
  EXPECT_EQ(model.data(model.index(1, 2)).toString(), "arch");
  EXPECT_EQ(model.data(model.index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_FALSE(model.data(model.index(0, 1), Qt::ForegroundRole).isValid());

  // A second model on the same table with other columns.
  DbfTableModel other(table_);
  other.SetColumns({"SUBJECT"});
  table_.Query(".not. ARCHIVED");
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(other.rowCount(), 2);
  EXPECT_EQ(other.data(other.index(1, 0)).toString(), "three");
}

TEST_F(ModelTest, CurrentRowFollowsTheCursorBothWays) {
  DbfTableModel model(table_);
  QTableView view;
  model.AttachView(&view);
  QSignalSpy moved(&model, &DbfTableModel::currentRowChanged);
  table_.GoToRecord(3);
  EXPECT_EQ(view.currentIndex().row(), 2);
  EXPECT_EQ(moved.last().at(0).toInt(), 2);
  view.setCurrentIndex(model.index(1, 0));
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(table_.FieldByName("SUBJECT").AsString(), "two");
}

TEST_F(ModelTest, DisplayUpdatesOffHoldBackSignalsUntilOn) {
  DbfTableModel model(table_);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &DbfTableModel::tableDataChanged);
  table_.DisableControls();
  xbtest::AppendOut(table_, {"four", "", ""});
  table_.Query("SUBJECT = 'one'");
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_FALSE(model.data(model.index(2, 0)).isValid()) << "stale rows read as empty";
  table_.EnableControls();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.rowCount(), 1);
}

// An edit that leaves the list as it was repaints the cells without a reset (a
// reset makes a view of a long list start over); a change of the rows resets.
TEST_F(ModelTest, OnlyAChangeOfTheRowsResetsTheViews) {
  DbfTableModel model(table_);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy repainted(&model, &QAbstractItemModel::dataChanged);
  table_.GoToRecord(3);
  table_.Edit();
  table_.FieldByName("NOTES").SetAsString("noted");
  table_.Post();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(repainted.count(), 1);
  EXPECT_EQ(model.data(model.index(2, model.columnCount() - 2)).toString(), "noted");

  table_.Query("SUBJECT = 'one'");
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(model.rowCount(), 1);
  table_.Query("SUBJECT = 'one'");
  EXPECT_EQ(resets.count(), 1) << "the same filter again lists the same row";
  xbtest::AppendOut(table_, {"one", "", ""});
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(model.rowCount(), 2);

  // Columns arranged anew over the same rows (a grid's saved layout at start).
  table_.Query("");
  EXPECT_EQ(resets.count(), 3);
  QTableView view;
  model.AttachView(&view);
  view.resize(300,
              view.horizontalHeader()->height() + 2 * view.verticalHeader()->defaultSectionSize());
  view.show();
  view.verticalScrollBar()->setValue(2);
  ASSERT_EQ(view.verticalScrollBar()->value(), 2);
  model.SetColumns({"SUBJECT", "DATESENT"});
  EXPECT_EQ(resets.count(), 3);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Date Sent");
  EXPECT_EQ(model.data(model.index(3, 0)).toString(), "one");
  EXPECT_EQ(view.verticalScrollBar()->value(), 2) << "the view keeps its place";
}

// Rows are read from the file as they are drawn: a file cut short by another
// program under an open grid shows the rows it lost as empty instead of failing
// the paint, and an edit of such a row reports the error.
TEST(ModelFileCutShort, LostRowsDrawEmptyAndEditsReportTheError) {
  std::string folder = xbtest::NewFolder("cut");
  Environment env;
  Table table(env);
  xbtest::CreateOutgoing(table, folder);
  std::vector<xbtest::BulkOutRow> rows;
  for (int i = 0; i < 400; ++i)
    rows.push_back({"row " + std::to_string(i), "", ""});
  xbtest::WriteOutgoingRows(folder, rows);
  table.Open(folder, "QVOUT.DBF", false);
  DbfTableModel model(table);
  QTableView view;
  model.AttachView(&view);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "row 0");

  ASSERT_EQ(truncate((folder + "QVOUT.DBF").c_str(), 32 * 12 + 1 + 100 * 324), 0);
  EXPECT_EQ(model.rowCount(), 400);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "row 0") << "read before the cut";
  EXPECT_FALSE(model.data(model.index(399, 0)).isValid());
  view.resize(400, 300);
  view.scrollToBottom();
  view.grab(); // draws the lost rows
  table.GoToRecord(399);
  EXPECT_THROW(table.Edit(), EXBaseError);
}

// A window that holds its table as a member and the model as a child ends the
// table first: the model and its view then show nothing and never reach the table.
TEST(ModelTableGone, AModelThatOutlivesItsTableShowsNothing) {
  std::string folder = xbtest::NewFolder("gone");
  Environment env;
  auto table = std::make_unique<Table>(env);
  xbtest::CreateOutgoing(*table, folder);
  table->Open(folder, "QVOUT.DBF", false);
  xbtest::AppendOut(*table, {"one", "20000101", "10:00"});
  table->First();
  QTableView view;
  auto model = std::make_unique<DbfTableModel>(*table);
  model->AttachView(&view);
  ASSERT_EQ(model->rowCount(), 1);
  table.reset();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->columnCount(), 0);
  EXPECT_EQ(model->CurrentRow(), -1);
  view.grab();
  model.reset();
}

} // namespace
