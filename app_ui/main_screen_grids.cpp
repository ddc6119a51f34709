// The main window's two fax lists: their columns, flag fields, red archived
// rows and the state of the selected row.
#include "app_ui/main_screen.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <charconv>
#include <fstream>

#include "app_ui/main_screen_grids.h"
#include "platform/files.h"
#include "platform/message_service.h"
#include "platform/space_trims.h"
#include "xbase/errors.h"
#include "xbase/qt/dbf_grid.h"
#include "xbase/qt/dbf_table_model.h"

namespace app {
namespace {

// One shown column of a list: its field, an optional title replacing the table's label, and a
// width in characters.
struct ColumnDef {
  const char *field;
  const char *title; // nullptr: the table's label
  int width;         // characters; 0: the field's own
};

// The default left-to-right order of the outgoing list; LoadGridOrders may later move these
// columns.
const ColumnDef kFaxColumns[] = {
    {"DATESENT", nullptr, 0},   {"TIMESENT", nullptr, 0}, {"PHONE", nullptr, 15},
    {"RECIPIENT", nullptr, 20}, {"SUBJECT", nullptr, 20}, {"LASTRESULT", nullptr, 20},
    {"NOTES", nullptr, 25},     {"CODES", nullptr, 15},   {"CALCFAXFILE", "Fax File", 50},
};
// Appended to the model after the shown columns. ShowColumns hides every column at or past the
// shown count.
const char *const kFaxHidden[] = {"FAXDOC", "FAXCOVER", "ARCHIVED", "ISDELETED", "ISARCHIVED"};

const ColumnDef kRecColumns[] = {
    {"DATEREC", nullptr, 0}, {"TIMEREC", nullptr, 0}, {"FROM", nullptr, 0},
    {"PAGES", nullptr, 0},   {"NOTES", nullptr, 60},  {"CALCFAXFILE", "Fax File", 50},
};
const char *const kRecHidden[] = {"FAXFILE", "ARCHIVED", "ISDELETED", "ISARCHIVED"};

// The calculated field left out of the saved field order.
constexpr const char *kCalcFaxFile = "CALCFAXFILE";

// Both answers are three characters long, matching the width of 3 given to the flag fields.
std::string YesNo(bool value) { return value ? "Yes" : "No "; }

void AddFlagFields(xbase::Table &table) {
  table.AddCalcField("ISDELETED", 3,
                     [](const xbase::RowView &row) { return YesNo(row.IsDeleted()); });
  table.AddCalcField("ISARCHIVED", 3, [](const xbase::RowView &row) {
    // The record is checked first, so a row with no record counts as not archived.
    return YesNo(row.Record() && row.AsBoolean("ARCHIVED"));
  });
}

// Sets labels and widths on the fields, then gives the model the shown names followed by the
// hidden ones. Each width is the larger of the model's character width times the average character
// width and the title's pixel width, plus 8. For example, 20 characters at 7 px is 140, which
// beats a 60 px title and gives 148.
template <std::size_t N, std::size_t H>
void ShowColumns(xbase::Table &table, xbase::DbfTableModel &model, xbase::DbfGrid &grid,
                 const ColumnDef (&shown)[N], const char *const (&hidden)[H]) {
  // With the table closed, the grid keeps whatever columns it had.
  if (!table.Active())
    return;
  std::vector<std::string> names;
  for (const ColumnDef &c : shown) {
    xbase::Field field = table.FieldByName(c.field);
    if (c.title)
      field.SetDisplayLabel(c.title);
    if (c.width > 0)
      field.SetDisplayWidth(c.width);
    names.push_back(c.field);
  }
  for (const char *name : hidden)
    names.push_back(name);
  model.SetColumns(names);
  const QFontMetrics metrics = grid.fontMetrics();
  for (int c = 0; c < model.columnCount(); ++c) {
    grid.setColumnHidden(c, c >= static_cast<int>(N));
    int chars = model.ColumnWidth(c) * metrics.averageCharWidth();
    int title = metrics.horizontalAdvance(model.headerData(c, Qt::Horizontal).toString());
    grid.setColumnWidth(c, std::max(chars, title) + 8);
  }
}

void SetUpGrid(xbase::DbfGrid &grid, xbase::DbfTableModel &model, QObject *owner) {
  model.AttachView(&grid);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.horizontalHeader()->setSectionsMovable(true);
  grid.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The delegate is parented to owner, so it lives as long as the window.
  grid.setItemDelegate(new TArchivedRowDelegate(owner));
}

bool HasCurrent(const xbase::Table &table) {
  // A record number one past the count means no current row, as in an empty or exhausted list.
  return table.Active() && table.RecNo() != table.RecCount() + 1;
}

// Rows are read from the file when wanted: while drawing and enabling commands, a
// row that cannot be read counts as not archived and without a cover; the command
// run on it reports why.
bool RowArchived(const xbase::Table &table, int row) {
  try {
    // A negative row reads the current record instead of a row by index.
    xbase::RowView view = row < 0 ? table.Current() : table.Row(row);
    return view.Record() && view.AsBoolean("ARCHIVED");
  } catch (const xbase::EXBaseError &) {
    return false;
  }
}

bool CurrentHasNoCover(const xbase::Table &table) {
  try {
    // A blank FAXCOVER means no cover. An unreadable row also counts as having none, so Add Cover
    // stays available and the command reports the error.
    return platform::TrimSpaces(table.Current().Text("FAXCOVER")).empty();
  } catch (const xbase::EXBaseError &) {
    return true;
  }
}

// Only a whole trimmed line counts, with a trailing carriage return dropped: "120" gives 120,
// while "12x", "" or an out-of-range number give nothing.
std::optional<int> ParseInt(const std::string &line) {
  std::string text = platform::TrimSpaces(line);
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  // A missing or unreadable file gives no lines, so the layout is left as it is.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

} // namespace

TArchivedRowDelegate::TArchivedRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void TArchivedRowDelegate::initStyleOption(QStyleOptionViewItem *option,
                                           const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const auto *model = qobject_cast<const xbase::DbfTableModel *>(index.model());
  // Other models, closed tables and rows at or past the query's count keep the default style.
  if (!model || !model->SourceTable().Active() ||
      index.row() >= model->SourceTable().QueryRecCount())
    return;
  if (!RowArchived(model->SourceTable(), index.row()))
    return;
  // Archived rows are drawn red, or white when selected, in both normal and highlighted text.
  QColor color = (option->state & QStyle::State_Selected) ? QColor(Qt::white) : QColor(Qt::red);
  option->palette.setColor(QPalette::Text, color);
  option->palette.setColor(QPalette::HighlightedText, color);
}

void TMainScreen::CreateGrids() {
  // An empty FAXDOC shows "(Cover only)"; otherwise the path is the program folder, then SEND/,
  // then the document name.
  FaxTable.AddCalcField(kCalcFaxFile, 100, [this](const xbase::RowView &row) {
    std::string doc = row.Text("FAXDOC");
    return doc.empty() ? std::string("(Cover only)") : appDir_ + "SEND/" + doc;
  });
  AddFlagFields(FaxTable);
  RecTable.AddCalcField(kCalcFaxFile, 100, [this](const xbase::RowView &row) {
    return appDir_ + "Receive/" + row.Text("FAXFILE");
  });
  AddFlagFields(RecTable);
  FaxDataSource = new xbase::DbfTableModel(FaxTable, this);
  RecDataSource = new xbase::DbfTableModel(RecTable, this);
  // Besides the delegate, each model also gives archived rows a red foreground through this hook.
  for (xbase::DbfTableModel *model : {FaxDataSource, RecDataSource})
    model->SetForegroundHook([](const xbase::RowView &row) -> std::optional<QColor> {
      if (row.Record() && row.AsBoolean("ARCHIVED"))
        return QColor(Qt::red);
      return std::nullopt;
    });
  SetUpGrid(*FaxGrid, *FaxDataSource, this);
  SetUpGrid(*RecFaxGrid, *RecDataSource, this);
  // Each data change of the outgoing table refreshes the Archive caption and Add Cover.
  FaxTable.SetOnDataChange([this] { FaxDataSourceDataChange(); });
}

void TMainScreen::ShowGridColumns() {
  ShowColumns(FaxTable, *FaxDataSource, *FaxGrid, kFaxColumns, kFaxHidden);
  ShowColumns(RecTable, *RecDataSource, *RecFaxGrid, kRecColumns, kRecHidden);
}

// The row argument is not used; the answer is always about the current record.
bool TMainScreen::IsArchived(const xbase::Table &table, int) const {
  return HasCurrent(table) && RowArchived(table, -1);
}

// Enables commands for the tab shown. On the outgoing tab, Send, Delete, Edit and View need a
// current row, and Add Cover also needs a row without a cover. On the received tab, New and Add
// Cover are off. Menu items then copy their buttons, and Forward needs a received row on the
// received tab.
void TMainScreen::SetButtons() {
  Status->setText("");
  const bool out = NoteBook->currentIndex() == 0;
  const bool outHas = HasCurrent(FaxTable);
  const bool recHas = HasCurrent(RecTable);
  if (out) {
    OrderButton->setEnabled(true);
    Newbutton->setEnabled(true);
    for (QPushButton *b : {SendButton, DeleteButton, EditButton, ButtonviewPrint})
      b->setEnabled(outHas);
    mnuClone->setEnabled(outHas);
    AddCoverButton->setEnabled(outHas && CurrentHasNoCover(FaxTable));
  } else {
    OrderButton->setEnabled(true);
    mnuClone->setEnabled(false);
    Newbutton->setEnabled(false);
    AddCoverButton->setEnabled(false);
    for (QPushButton *b : {EditButton, DeleteButton, ButtonviewPrint})
      b->setEnabled(recHas);
  }
  mnuArchive->setEnabled(DeleteButton->isEnabled());
  Printbutton->setEnabled(ButtonviewPrint->isEnabled());
  mnuPrint->setEnabled(Printbutton->isEnabled());
  mnuViewPrint->setEnabled(ButtonviewPrint->isEnabled());
  mnuDelete->setEnabled(DeleteButton->isEnabled());
  mnuEdit->setEnabled(EditButton->isEnabled());
  mnuSend->setEnabled(SendButton->isEnabled());
  mnuNewCoverSheet->setEnabled(Newbutton->isEnabled());
  mnuAddCoverSheet->setEnabled(AddCoverButton->isEnabled());
  mnuForward->setEnabled(recHas && !out);
  SetArchiveCaptions();

  if (FaxTable.Active()) {
    // An empty list drops to natural order 0. A list with rows still in natural order is switched
    // to date-sent order through FaxSortClick, which also ticks the menu, and moves to its first
    // row.
    if (!outHas && FaxTable.IndexOrd() != 0) {
      FaxTable.SetOrder(0);
    } else if (outHas && FaxTable.IndexOrd() == 0) {
      FaxSortDateSent->setChecked(true);
      FaxSortClick(0);
      FaxTable.First();
    }
  }
  FaxGrid->setEnabled(outHas);
  if (RecTable.Active()) {
    // The received list goes the same way, using the DATETIME tag.
    if (recHas && RecTable.IndexOrd() == 0) {
      RecTable.SetOrder(RecTable.TagArea("DATETIME"));
      RecTable.First();
    } else if (!recHas && RecTable.IndexOrd() != 0) {
      RecTable.SetOrder(0);
    }
  }
  RecFaxGrid->setEnabled(recHas);
}

void TMainScreen::SetArchiveCaptions() {
  // The caption follows the current record of whichever list is shown.
  const xbase::Table &shown = NoteBook->currentIndex() == 0 ? FaxTable : RecTable;
  mnuArchive->setText(IsArchived(shown, 0) ? "Un&Archive" : "&Archive");
}

void TMainScreen::FaxDataSourceDataChange() {
  SetArchiveCaptions();
  // Add Cover acts on the outgoing list only, so it stays off while the received one shows.
  if (FirstActivation || NoteBook->currentIndex() != 0)
    return;
  bool enable = HasCurrent(FaxTable) && CurrentHasNoCover(FaxTable);
  AddCoverButton->setEnabled(enable);
  mnuAddCoverSheet->setEnabled(enable);
}

void TMainScreen::TabSet1Click(int index) {
  NoteBook->setCurrentIndex(index);
  SetButtons();
}

void TMainScreen::SwitchTab() { TabSet1->setCurrentIndex(TabSet1->currentIndex() == 0 ? 1 : 0); }

void TMainScreen::OrderButtonClick() {
  QMenu *menu = NoteBook->currentIndex() == 0 ? FaxSortMenu : RecSortMenu;
  menu->popup(OrderButton->mapToGlobal(QPoint(0, OrderButton->height())));
}

void TMainScreen::FaxSortClick(int item) {
  // Item indexes follow the menu: 0 is date sent, 1 is subject, 2 is recipient. The ticks are
  // reset so only the chosen item is marked.
  static const char *const tags[] = {"DATESENT", "SUBJECT", "RECIPIENT"};
  FaxTable.SetOrder(FaxTable.TagArea(tags[item]));
  const QList<QAction *> items = FaxSortMenu->actions();
  for (int i = 0; i < items.size(); ++i)
    items[i]->setChecked(i == item);
}

void TMainScreen::RecSortClick(int item) {
  const QList<QAction *> items = RecSortMenu->actions();
  if (ReceivingNow) {
    // The triggered item took the mark: give it back to the order in use.
    items[RecSortMenu->property("inUse").toInt()]->setChecked(true);
    platform::MessageBeep(0);
    return;
  }
  static const char *const tags[] = {"DATETIME", "FROM"};
  RecTable.SetOrder(RecTable.TagArea(tags[item]));
  RecSortMenu->setProperty("inUse", item);
  for (int i = 0; i < items.size(); ++i)
    items[i]->setChecked(i == item);
}

void TMainScreen::ApplyArchiveFilter() {
  for (xbase::Table *table : {&FaxTable, &RecTable})
    if (table->Active())
      table->Query(ArchiveFilter);
}

void TMainScreen::mnuShowArchivesClick() {
  // An empty filter shows archived and unarchived faxes alike.
  ArchiveFilter = mnuShowArchives->isChecked() ? "" : ".not. ARCHIVED";
  ApplyArchiveFilter();
  SetButtons();
}

void TMainScreen::FaxTableCloseAndOpen() {
  // The record number is taken before closing. After reopening, the archive query is applied again
  // and then that record is sought. Controls stay disabled throughout, so the grid does not follow
  // the table while it is closed.
  int recNo = FaxTable.RecNo();
  FaxTable.DisableControls();
  FaxTable.Close();
  QCoreApplication::processEvents();
  FaxTable.Open();
  QCoreApplication::processEvents();
  FaxTable.Query(ArchiveFilter);
  try {
    FaxTable.GoToRecord(recNo);
  } catch (const std::exception &) {
    // The record is gone: the list stays where the query put it.
  }
  FaxTable.EnableControls();
}

void TMainScreen::SaveGridOrders(const std::string &baseName) {
  QHeaderView *header = FaxGrid->horizontalHeader();
  std::string order;
  for (int visual = 0; visual < header->count(); ++visual) {
    QString field = FaxDataSource->ColumnField(header->logicalIndex(visual));
    if (!field.isEmpty() && field != kCalcFaxFile)
      order += field.toStdString() + "\n";
  }
  std::string widths = std::to_string(FaxGrid->IndicatorWidth()) + "\n";
  for (int visual = 0; visual < header->count(); ++visual) {
    int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical))
      widths += std::to_string(header->sectionSize(logical)) + "\n";
  }
  platform::WriteFileAtomic(appDir_ + baseName + ".gco", order);
  platform::WriteFileAtomic(appDir_ + baseName + ".gcs", widths);
}

void TMainScreen::LoadGridOrders(const std::string &baseName) {
  QHeaderView *header = FaxGrid->horizontalHeader();
  std::vector<std::string> order = ReadLines(appDir_ + baseName + ".gco");
  // Line i moves the field with that name, matched without regard to case, to visual position i. A
  // name that matches nothing leaves that position to the columns already there.
  for (int i = 0; i < static_cast<int>(order.size()) && i < header->count(); ++i) {
    QString name = QString::fromStdString(platform::TrimSpaces(order[static_cast<size_t>(i)]));
    for (int logical = 0; logical < FaxDataSource->columnCount(); ++logical)
      if (!name.isEmpty() &&
          FaxDataSource->ColumnField(logical).compare(name, Qt::CaseInsensitive) == 0) {
        header->moveSection(header->visualIndex(logical), i);
        break;
      }
  }
  std::vector<std::string> widths = ReadLines(appDir_ + baseName + ".gcs");
  std::vector<int> visibleColumns;
  for (int visual = 0; visual < header->count(); ++visual)
    if (!header->isSectionHidden(header->logicalIndex(visual)))
      visibleColumns.push_back(header->logicalIndex(visual));
  // Widths are matched to visible columns in the order just restored, so the reordering must come
  // first. For example, "30", "120", "80" sets the indicator to 30, the first visible column to
  // 120 and the second to 80.
  for (std::size_t i = 0; i < widths.size(); ++i) {
    std::optional<int> width = ParseInt(widths[i]);
    // A width of nothing would make the column vanish for good.
    if (!width || *width <= 0)
      continue;
    if (i == 0)
      FaxGrid->SetIndicatorWidth(*width);
    else if (i - 1 < visibleColumns.size())
      header->resizeSection(visibleColumns[i - 1], *width);
  }
}

} // namespace app
