// The fax log clean-up window with its two grids and delete commands, the date
// selector and the conditions dialog.
#include "app_ui/log_cleanup_form.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app_ui/dialog_parts.h"
#include "platform/qt/graphic_panel.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "xbase/qt/dbf_table_model.h"

namespace app {
namespace {

// The help context that HelpbuttonClick opens.
constexpr int kCleanupHelp = 21071;
// A title bar with no system menu or close button. The date selector and the conditions dialog use
// it, so they end through their own Ok or Cancel.
constexpr Qt::WindowFlags kPlainDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Grid column order for the outgoing table. ShowColumns skips any name the table lacks, so one
// list serves tables with fewer fields.
const char *const kSendColumns[] = {"ISDELETED",   "ISARCHIVED", "DATESENT", "TIMESENT",
                                    "RECIPIENT",   "SUBJECT",    "PHONE",    "LASTRESULT",
                                    "CALCFAXFILE", "CODES",      "NOTES"};
const char *const kRecColumns[] = {"ISDELETED", "ISARCHIVED", "DATEREC", "TIMEREC",
                                   "FROM",      "PAGES",      "FAXFILE", "NOTES"};

// No exception crosses the event loop: a failed command shows its message.
template <class Body> void Guarded(Body body) {
  // The wait cursor may still be set when a command throws, so it is restored before the error box
  // appears.
  try {
    body();
  } catch (const std::exception &e) {
    QApplication::restoreOverrideCursor();
    platform::ShowErrorMessage(e.what());
  }
}

// The grid's columns; the two flag columns get this tool's titles.
template <std::size_t N>
void ShowColumns(xbase::Table &table, xbase::DbfTableModel &model, QTableView &grid,
                 const char *const (&names)[N]) {
  // An inactive table leaves the grid and model as they were.
  if (!table.Active())
    return;
  std::vector<std::string> shown;
  std::vector<std::pair<std::string, std::string>> labels;
  for (const char *name : names) {
    if (table.FindField(name) < 0)
      continue;
    shown.push_back(name);
    const std::string field = name;
    // The flag columns are relabelled only while SetColumns copies the titles. The old labels are
    // kept in labels and put back afterwards, so the table's own labels are not changed for other
    // users.
    if (field == "ISDELETED" || field == "ISARCHIVED") {
      xbase::Field flag = table.FieldByName(name);
      labels.emplace_back(name, flag.DisplayLabel());
      flag.SetDisplayLabel(field == "ISDELETED" ? "Deleted?" : "Archived?");
    }
  }
  model.SetColumns(shown);
  // The model keeps its titles: the table's own labels go back at once.
  for (const auto &[name, label] : labels)
    table.FieldByName(name).SetDisplayLabel(label);
  // Each column is as wide as its field, capped at 40 characters, or its title if that is wider,
  // plus 8 pixels. Example: a 60-character field with a 7-pixel average character gives 40 × 7 =
  // 280, and a 60-pixel title loses, so the width is 288.
  const QFontMetrics metrics = grid.fontMetrics();
  for (int c = 0; c < model.columnCount(); ++c) {
    int chars = std::min(model.ColumnWidth(c), 40) * metrics.averageCharWidth();
    int title = metrics.horizontalAdvance(model.headerData(c, Qt::Horizontal).toString());
    grid.setColumnWidth(c, std::max(chars, title) + 8);
  }
}

// Read-only grid that selects whole rows, one at a time. Its base colour is taken from the
// palette's tooltip background.
QTableView *MakeGrid(QWidget *parent, const char *name) {
  auto *grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setShowGrid(true);
  grid->setTabKeyNavigation(true);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->verticalHeader()->setVisible(true);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
  QPalette palette = grid->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  grid->setPalette(palette);
  return grid;
}

// The centred Ok and Cancel of the clean-up's dialogs; Cancel closes with 2.
QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel) {
  ok = MakeDialogButton(dialog, "OKButton", "Ok");
  ok->setDefault(true);
  cancel = MakeDialogButton(dialog, "CancelButton", "Cancel");
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  row->addStretch(1);
  return row;
}

} // namespace

void CenterOverMainForm(QWidget *form) { platform::CenterForm(form); }

// A string counts as blank when nothing is left after TrimSpaces.
bool IsBlank(const std::string &text) { return TrimSpaces(text).empty(); }

// The two tables and the environment are held by reference and must outlive the form. The models
// made below read the tables directly.
TDMForm::TDMForm(xbase::Table &faxTable, xbase::Table &recTable, xbase::Environment &env,
                 QWidget *parent)
    : QDialog(parent), FaxTable(faxTable), RecTable(recTable), ApolloEnv1(env) {
  setObjectName("TDMForm");
  setWindowTitle("Fax Log Cleanup Utility");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  resize(547, 438);

  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  mnuActions = MainMenu1->addMenu("Actions");
  mnuActions->setObjectName("mnuActions");
  using Handler = void (TDMForm::*)();
  // Each row gives the member to fill, the object name, the caption and the slot. The loop creates
  // the action, connects it and stores it through the member pointer. Row order is menu order.
  const struct {
    QAction *TDMForm::*member;
    const char *name;
    const char *caption;
    Handler handler;
  } items[] = {
      {&TDMForm::mnuToggleDeletedState, "mnuToggleDeletedState", "Delete Current Fax",
       &TDMForm::mnuToggleDeletedStateClick},
      {&TDMForm::mnuAllBeforeDate, "mnuAllBeforeDate", "Delete All Before A Particular Date",
       &TDMForm::DeleteSome},
      {&TDMForm::mnuDeleteAllArchivedFaxes, "mnuDeleteAllArchivedFaxes",
       "Delete All Archived Faxes", &TDMForm::mnuDeleteAllArchivedFaxesClick},
      {&TDMForm::mnuDeleteAllthatHaveBeenSent, "mnuDeleteAllthatHaveBeenSent",
       "Delete All that Have Been Sent", &TDMForm::mnuDeleteAllthatHaveBeenSentClick},
      {&TDMForm::mnuDeleteAllThatHaveNOTBeenSent, "mnuDeleteAllThatHaveNOTBeenSent",
       "Delete All That Have NOT Been Sent", &TDMForm::mnuDeleteAllThatHaveNOTBeenSentClick},
      {&TDMForm::mnuDeleteAllFaxesMeetingCertainConditions,
       "mnuDeleteAllFaxesMeetingCertainConditions",
       "Delete All Faxes Meeting Certain Conditions...",
       &TDMForm::mnuDeleteAllFaxesMeetingCertainConditionsClick},
      {&TDMForm::DeleteAllFaxes1, "DeleteAllFaxes1", "Delete All Faxes",
       &TDMForm::DeleteAllFaxes1Click},
  };
  for (const auto &item : items) {
    QAction *a = mnuActions->addAction(item.caption);
    a->setObjectName(item.name);
    connect(a, &QAction::triggered, this, item.handler);
    this->*item.member = a;
  }
  mnuToggleDeletedState->setShortcut(QKeySequence("Ctrl+X"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // The grid's context menu runs the same single-record delete as the Actions menu item.
  ToggleDeletedState1 = PopupMenu1->addAction("Delete");
  ToggleDeletedState1->setObjectName("ToggleDeletedState1");
  connect(ToggleDeletedState1, &QAction::triggered, this, &TDMForm::mnuToggleDeletedStateClick);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  outgoing = new QWidget;
  outgoing->setObjectName("outgoing");
  incoming = new QWidget;
  incoming->setObjectName("incoming");
  SendGrid = MakeGrid(outgoing, "SendGrid");
  RecGrid = MakeGrid(incoming, "RecGrid");
  // Each page holds only its grid. customContextMenuRequested reports a point in viewport
  // coordinates, so it is mapped from the viewport before popping up. The signal fires only while
  // UpdateMenus has set CustomContextMenu on that grid.
  for (const auto &pageGrid : {std::pair{outgoing, SendGrid}, std::pair{incoming, RecGrid}}) {
    // Named copies: Clang 14 cannot capture a structured binding in a lambda.
    QWidget *page = pageGrid.first;
    auto *grid = pageGrid.second;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(grid);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &at) {
      PopupMenu1->popup(grid->viewport()->mapToGlobal(at));
    });
  }
  PageControl1->addTab(outgoing, "Outgoing Faxes");
  PageControl1->addTab(incoming, "Incoming Faxes");

  FaxDataSource = new xbase::DbfTableModel(FaxTable, this);
  RecDataSource = new xbase::DbfTableModel(RecTable, this);
  FaxDataSource->AttachView(SendGrid);
  RecDataSource->AttachView(RecGrid);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(41);
  Helpbutton = MakeDialogButton(Panel2, "Helpbutton", "Help");
  Button1 = MakeDialogButton(Panel2, "Button1", "Close");
  auto *buttons = new QHBoxLayout(Panel2);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addStretch(1);
  buttons->addWidget(Helpbutton);
  buttons->addWidget(Button1);

  DeletedColor = new QLabel(this);
  DeletedColor->setObjectName("DeletedColor");
  DeletedColor->hide();
  ArchivedColor = new QLabel(this);
  ArchivedColor->setObjectName("ArchivedColor");
  ArchivedColor->hide();

  auto *layout = new QVBoxLayout(this);
  layout->setMenuBar(MainMenu1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(Panel2);

  connect(PageControl1, &QTabWidget::currentChanged, this, &TDMForm::PageControl1Change);
  connect(SendGrid, &QTableView::doubleClicked, this, &TDMForm::SendGridDblClick);
  connect(RecGrid, &QTableView::doubleClicked, this, &TDMForm::RecGridDblClick);
  connect(Button1, &QPushButton::clicked, this, &TDMForm::Button1Click);
  connect(Helpbutton, &QPushButton::clicked, this, &TDMForm::HelpbuttonClick);
}

// Puts the tables' queries back even if the form goes without done(). queriesSaved_ makes a repeat
// call do nothing.
TDMForm::~TDMForm() { FormCloseQuery(); }

// Only the first show loads the grids. Guarded turns a failure there into a message.
void TDMForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (FirstActivation)
    Guarded([this] { FormActivate(); });
}

// The tables' current queries are saved before Query("") clears them, so FormCloseQuery can
// restore them. queriesSaved_ is set before any clearing, so a throw part way still leads to a
// restore.
void TDMForm::FormActivate() {
  if (!FirstActivation)
    return;
  // Every record is listed here, archived ones included.
  SavedFaxFilter = FaxTable.QueryExpression();
  SavedRecFilter = RecTable.QueryExpression();
  queriesSaved_ = true;
  for (xbase::Table *table : {&FaxTable, &RecTable})
    if (table->Active()) {
      table->Query("");
      table->Refresh();
    }
  PageControl1->setCurrentIndex(0);
  LoadGrids();
  UpdateMenus();
  FirstActivation = false;
}

void TDMForm::FormCloseQuery() {
  if (!queriesSaved_)
    return;
  queriesSaved_ = false;
  // Each table is restored on its own, so a failure on one is reported and the other is still
  // restored.
  for (auto [table, query] :
       {std::pair{&FaxTable, &SavedFaxFilter}, std::pair{&RecTable, &SavedRecFilter}})
    try {
      if (table->Active())
        table->Query(*query);
    } catch (const std::exception &e) {
      platform::ShowErrorMessage(e.what());
    }
}

// Restores the queries before the dialog closes. The later destructor call then finds
// queriesSaved_ false.
void TDMForm::done(int result) {
  FormCloseQuery();
  QDialog::done(result);
}

void TDMForm::LoadGrids() {
  ShowColumns(FaxTable, *FaxDataSource, *SendGrid, kSendColumns);
  ShowColumns(RecTable, *RecDataSource, *RecGrid, kRecColumns);
}

void TDMForm::PageControl1Change() { UpdateMenus(); }

// Tab 0 is outgoing. ActiveApollo, ActiveGrid and Kind all choose their result from this test.
bool TDMForm::OutgoingActive() const { return PageControl1->currentIndex() == 0; }

xbase::Table &TDMForm::ActiveApollo() const { return OutgoingActive() ? FaxTable : RecTable; }

QTableView *TDMForm::ActiveGrid() const { return OutgoingActive() ? SendGrid : RecGrid; }

std::string TDMForm::Kind() const { return OutgoingActive() ? "outgoing" : "received"; }

// The sent and not-sent deletes apply only to outgoing faxes, so they are hidden on the incoming
// tab. A grid is usable only when its table is active and has records; otherwise its tab reads
// "(none)". Every action then follows the current tab's grid.
void TDMForm::UpdateMenus() {
  const bool out = OutgoingActive();
  mnuDeleteAllthatHaveBeenSent->setVisible(out);
  mnuDeleteAllThatHaveNOTBeenSent->setVisible(out);
  const struct {
    xbase::Table &table;
    QTableView *grid;
    int tab;
    const char *caption;
    const char *none;
  } pages[] = {{FaxTable, SendGrid, 0, "Outgoing Faxes", "OutGoing Faxes (none)"},
               {RecTable, RecGrid, 1, "Incoming Faxes", "Incoming Faxes (none)"}};
  for (const auto &page : pages) {
    const bool has = page.table.Active() && !page.table.IsEmpty();
    page.grid->setEnabled(has);
    page.grid->setContextMenuPolicy(has ? Qt::CustomContextMenu : Qt::NoContextMenu);
    PageControl1->setTabText(page.tab, has ? page.caption : page.none);
  }
  mnuActions->menuAction()->setEnabled(ActiveGrid()->isEnabled());
  // Disabled actions keep their shortcuts from acting too.
  for (QAction *a : mnuActions->actions())
    a->setEnabled(ActiveGrid()->isEnabled());
}

// count goes to app::DeleteWhere by address and also takes its return value. If the call throws,
// the assignment is skipped and count keeps whatever the call left there. That value still sets
// Changed, while the error message replaces the tally. The cursor is restored before either box
// appears.
int TDMForm::DeleteWhere(const TCleanupRule &rule) {
  xbase::Table &table = ActiveTable();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int count = 0;
  std::string error;
  try {
    count = app::DeleteWhere(table, ApolloEnv1, OutgoingActive() ? fkOutgoing : fkReceived, rule,
                             &count);
  } catch (const std::exception &e) {
    error = e.what();
  }
  if (count > 0)
    Changed = true;
  ActiveGrid()->viewport()->update();
  QApplication::restoreOverrideCursor();
  if (error.empty())
    InfoBox(std::to_string(count) + " deleted.");
  else
    platform::ShowErrorMessage(error);
  UpdateMenus();
  return count;
}

void TDMForm::AskAndDeleteWhere(const std::string &question, const std::string &caption,
                                const TCleanupRule &rule) {
  if (AskYesNo(question, caption))
    DeleteWhere(rule);
}

void TDMForm::mnuToggleDeletedStateClick() {
  Guarded([this] {
    xbase::Table &table = ActiveTable();
    // A RecNo beyond RecCount means there is no current record to delete.
    if (!table.Active() || table.IsEmpty() || table.RecNo() > table.RecCount()) {
      MessageBeep(0);
      return;
    }
    if (!AskYesNo("Delete this fax? (action is permanent)", "DELETE"))
      return;
    // The following record is located before the delete, so the grid can move to it afterwards. On
    // the last record, Next leaves Eof or the same RecNo, hasNext is false, and the grid goes to
    // Last instead.
    const int current = table.RecNo();
    table.Next();
    const bool hasNext = !table.Eof() && table.RecNo() != current;
    const int next = table.RecNo();
    table.GoToRecord(current);
    TDeletedFiles files;
    DeleteCurrentRecord(table, OutgoingActive() ? fkOutgoing : fkReceived, files);
    Changed = true;
    // The fax files gathered by DeleteCurrentRecord are removed only after the record itself is
    // gone.
    RemoveDeletedFiles(table, files);
    try {
      if (hasNext)
        table.GoToRecord(next);
      else
        table.Last();
    } catch (const std::exception &) {
      // The list keeps the place the engine gave it.
    }
    UpdateMenus();
  });
}

// The selector lives in its own block, so it is closed and destroyed before the confirmation
// appears. Only Ok (1) goes on. The date field comes from the tab: DATESENT for outgoing, DATEREC
// for received.
void TDMForm::DeleteSome() {
  Guarded([this] {
    QDate chosen;
    {
      TDateSelector selector(this);
      selector.Calendar->setSelectedDate(QDate::currentDate());
      CenterOverMainForm(&selector);
      selector.setWindowTitle("Delete all before...");
      if (platform::RunModal(selector) != 1)
        return;
      chosen = selector.Calendar->selectedDate();
    }
    const std::string field = OutgoingActive() ? "DATESENT" : "DATEREC";
    const std::string longDate = QLocale().toString(chosen, QLocale::LongFormat).toStdString();
    AskAndDeleteWhere(
        "Delete all " + Kind() + " faxes prior to " + longDate + " (action is permanent)?",
        "DELETE", BeforeDateRule(field, {chosen.year(), chosen.month(), chosen.day()}));
  });
}

// Asks for confirmation and then deletes every archived record of the current tab.
void TDMForm::mnuDeleteAllArchivedFaxesClick() {
  Guarded([this] {
    AskAndDeleteWhere("Delete all archived " + Kind() + " faxes? (action is permanent)", "DELETE",
                      {kArchivedRule, {}});
  });
}

// These two rules are offered only on the outgoing tab, as set by UpdateMenus.
void TDMForm::mnuDeleteAllthatHaveBeenSentClick() {
  Guarded([this] {
    AskAndDeleteWhere("Delete all outgoing faxes which have been sent? (action is permanent)",
                      "DELETE", {kSentRule, {}});
  });
}

void TDMForm::mnuDeleteAllThatHaveNOTBeenSentClick() {
  Guarded([this] {
    AskAndDeleteWhere("Delete all outgoing faxes which have NOT been sent? (action is permanent)",
                      "DELETE", {kNotSentRule, {}});
  });
}

// Asks for confirmation and then deletes every record of the current tab.
void TDMForm::DeleteAllFaxes1Click() {
  Guarded([this] {
    AskAndDeleteWhere("Delete all " + Kind() + " faxes ? (action is permanent)", "DELETE ALL",
                      {kAllRule, {}});
  });
}

// The conditions dialog is prefilled from the current record, if there is one. Fields that do not
// apply to the current tab are disabled. If the dialog is cancelled, rule stays default-built, its
// Expression is blank, and nothing is deleted.
void TDMForm::mnuDeleteAllFaxesMeetingCertainConditionsClick() {
  Guarded([this] {
    TCleanupRule rule;
    {
      TDeleteForConditions conditions(this);
      CenterOverMainForm(&conditions);
      xbase::Table &table = ActiveTable();
      const bool hasCurrent =
          table.Active() && !table.IsEmpty() && table.RecNo() <= table.RecCount();
      auto text = [&](const char *field) {
        return hasCurrent ? QString::fromStdString(table.FieldByName(field).AsString()) : QString();
      };
      if (OutgoingActive()) {
        conditions.rFrom->setEnabled(false);
        conditions.FaxFROM->setEnabled(false);
        conditions.rRecipient->setChecked(true);
        conditions.FaxRECIPIENT->setText(text("RECIPIENT"));
        conditions.FaxPHONE->setText(text("PHONE"));
      } else {
        for (QWidget *w :
             std::initializer_list<QWidget *>{conditions.rRecipient, conditions.rPhone,
                                              conditions.FaxRECIPIENT, conditions.FaxPHONE})
          w->setEnabled(false);
        conditions.rFrom->setChecked(true);
        conditions.FaxFROM->setText(text("FROM").trimmed());
      }
      if (platform::RunModal(conditions) == 1)
        rule = TextMatchRule(conditions.SelectedField(), conditions.SelectedText(),
                             conditions.ExactMatch->isChecked());
    }
    if (!IsBlank(rule.Expression))
      DeleteWhere(rule);
  });
}

// Only a double-click on the ISDELETED column deletes, compared without regard to case. A
// double-click on any other column does nothing.
void TDMForm::GridDblClick(QTableView *grid, const QModelIndex &index) {
  auto *model = qobject_cast<xbase::DbfTableModel *>(grid->model());
  if (model && index.isValid() &&
      model->ColumnField(index.column()).toUpper() == QStringLiteral("ISDELETED"))
    mnuToggleDeletedStateClick();
}

void TDMForm::SendGridDblClick(const QModelIndex &index) { GridDblClick(SendGrid, index); }
void TDMForm::RecGridDblClick(const QModelIndex &index) { GridDblClick(RecGrid, index); }

void TDMForm::Button1Click() { close(); }

void TDMForm::HelpbuttonClick() { platform::ShowHelpContext(kCleanupHelp); }

// The five buttons move the selected date. Two handlers on selectionChanged update the caption
// panel and keep the shown month on the selection. Activating a day (a double-click or Enter)
// accepts it just as Ok does.
TDateSelector::TDateSelector(QWidget *parent) : QDialog(parent) {
  setObjectName("TDateSelector");
  setWindowTitle("Select Date");
  setWindowFlags(kPlainDialog);
  setFont(DialogFont());
  setFixedSize(360, 303);

  ShowDatePanel = new platform::TGraphicPanel(this);
  ShowDatePanel->setObjectName("ShowDatePanel");
  ShowDatePanel->setFixedHeight(25);
  ShowDatePanel->SetBevelOuter(platform::bvLowered);
  Calendar = new QCalendarWidget(this);
  Calendar->setObjectName("Calendar");
  Calendar->setFirstDayOfWeek(Qt::Sunday);
  Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);

  const struct {
    QPushButton *TDateSelector::*member;
    const char *name;
    const char *caption;
    const char *hint;
  } moves[] = {
      {&TDateSelector::PrevYear, "PrevYear", "Year-", "Show the previous year"},
      {&TDateSelector::PrevMonth, "PrevMonth", "Month-", "Show the previous month"},
      {&TDateSelector::DoCurrentDate, "DoCurrentDate", "Today", "Show today's date"},
      {&TDateSelector::NextMonth, "NextMonth", "Month +", "Show the next month"},
      {&TDateSelector::NextYear, "NextYear", "Year+", "Show the next year"},
  };
  auto *moveRow = new QHBoxLayout;
  for (const auto &m : moves) {
    this->*m.member = MakeDialogButton(this, m.name, m.caption, m.hint);
    moveRow->addWidget(this->*m.member);
  }
  QHBoxLayout *okRow = OkCancelRow(this, OKButton, CancelButton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(ShowDatePanel);
  layout->addWidget(Calendar, 1);
  layout->addLayout(moveRow);
  layout->addLayout(okRow);

  // Builds a slot that applies change to the selected date. Qt clamps an invalid day, so Month-
  // from the 31st of March selects the last day of February.
  auto move = [this](auto change) {
    return [this, change] { Calendar->setSelectedDate(change(Calendar->selectedDate())); };
  };
  connect(PrevYear, &QPushButton::clicked, this, move([](QDate d) { return d.addYears(-1); }));
  connect(PrevMonth, &QPushButton::clicked, this, move([](QDate d) { return d.addMonths(-1); }));
  connect(DoCurrentDate, &QPushButton::clicked, this,
          move([](QDate) { return QDate::currentDate(); }));
  connect(NextMonth, &QPushButton::clicked, this, move([](QDate d) { return d.addMonths(1); }));
  connect(NextYear, &QPushButton::clicked, this, move([](QDate d) { return d.addYears(1); }));
  connect(Calendar, &QCalendarWidget::selectionChanged, this, &TDateSelector::CalendarChange);
  connect(Calendar, &QCalendarWidget::selectionChanged, this, [this] {
    Calendar->setCurrentPage(Calendar->selectedDate().year(), Calendar->selectedDate().month());
  });
  connect(Calendar, &QCalendarWidget::activated, this, [this] { done(1); });
  connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });
}

void TDateSelector::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

// CalendarChange ignores every selection made before the first show. This single call then fills
// the panel from the date that is preset by then.
void TDateSelector::FormActivate() {
  if (!firstActivation_)
    return;
  firstActivation_ = false;
  CalendarChange();
}

void TDateSelector::CalendarChange() {
  if (firstActivation_)
    return;
  date_ = Calendar->selectedDate();
  month_ = date_.month();
  year_ = date_.year();
  ShowDatePanel->SetCaption(QLocale().toString(date_, "dddd, MMMM d, yyyy"));
}

// The three radio buttons share one parent, so Qt keeps them mutually exclusive. Each radio sits
// on the same grid row as the edit it selects. RECIPIENT is checked by default and exact matching
// is on.
TDeleteForConditions::TDeleteForConditions(QWidget *parent) : QDialog(parent) {
  setObjectName("TDeleteForConditions");
  setWindowTitle("Delete Faxes Where....");
  setWindowFlags(kPlainDialog);
  setFont(DialogFont());
  setFixedSize(362, 253);

  auto *grid = new QGridLayout;
  const struct {
    QRadioButton *TDeleteForConditions::*radio;
    const char *radioName;
    const char *caption;
    QLineEdit *TDeleteForConditions::*edit;
    const char *editName;
    const char *hint;
  } rows[] = {
      {&TDeleteForConditions::rFrom, "rFrom", "Fax is FROM:", &TDeleteForConditions::FaxFROM,
       "FaxFROM", "For received faxes, who was the fax from"},
      {&TDeleteForConditions::rRecipient, "rRecipient", "RECIPIENT is:",
       &TDeleteForConditions::FaxRECIPIENT, "FaxRECIPIENT", "For SENT faxes, who is the fax to"},
      {&TDeleteForConditions::rPhone, "rPhone", "FAX # is:", &TDeleteForConditions::FaxPHONE,
       "FaxPHONE", "For SENT faxes, what fax number is the fax to"},
  };
  int r = 0;
  for (const auto &row : rows) {
    auto *radio = new QRadioButton(row.caption, this);
    radio->setObjectName(row.radioName);
    radio->setToolTip(row.hint);
    auto *edit = new QLineEdit(this);
    edit->setObjectName(row.editName);
    edit->setToolTip(row.hint);
    this->*row.radio = radio;
    this->*row.edit = edit;
    grid->addWidget(radio, r, 0);
    grid->addWidget(edit, r, 1);
    ++r;
  }
  rRecipient->setChecked(true);
  ExactMatch = new QCheckBox("Text must match exactly", this);
  ExactMatch->setObjectName("ExactMatch");
  ExactMatch->setChecked(true);
  ExactMatchNote = new QLabel("(uncheck to allow  partial matches)", this);
  ExactMatchNote->setObjectName("ExactMatchNote");
  grid->addWidget(ExactMatch, r++, 1);
  grid->addWidget(ExactMatchNote, r++, 1);

  QHBoxLayout *okRow = OkCancelRow(this, OKButton, CancelButton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(okRow);

  connect(OKButton, &QPushButton::clicked, this, &TDeleteForConditions::OKButtonClick);
}

// FROM is tested first, then PHONE. With neither checked, RECIPIENT is the answer. SelectedText
// uses the same precedence, so field and text always match.
std::string TDeleteForConditions::SelectedField() const {
  if (rFrom->isChecked())
    return "FROM";
  if (rPhone->isChecked())
    return "PHONE";
  return "RECIPIENT";
}

std::string TDeleteForConditions::SelectedText() const {
  QLineEdit *edit = rFrom->isChecked() ? FaxFROM : rPhone->isChecked() ? FaxPHONE : FaxRECIPIENT;
  return edit->text().toStdString();
}

// A blank value or a No answer to the confirmation keeps the dialog open. Only a Yes closes it
// with 1.
void TDeleteForConditions::OKButtonClick() {
  if (IsBlank(SelectedText())) {
    InfoBox("Please enter a value");
    return;
  }
  if (AskYesNo("Are you sure you wish to delete all faxes matching this criteria?",
               "VERIFY DELETE"))
    done(1);
}

} // namespace app
