// Building the main window: its controls, menus, headings and the receive
// table it opens or creates.
#include "app_ui/main_screen.h"
#include "app_ui/main_screen_entry.h"

#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app/fax_tables.h"
#include "app/settings.h"
#include "platform/folders.h"
#include "platform/qt/graphic_panel.h"
#include "platform/qt/qt_center_form.h"
#include "xbase/qt/dbf_grid.h"
#include "xbase/qt/dbf_table_model.h"

namespace app {

// Filter text handed to OpenFaxDBF when the fax table is opened; FormCreate resets it to this same
// starting value on every window creation.
std::string ArchiveFilter = ".not. archived";
// FormCreate sets this to true only when the loaded settings still hold a COM port of -1.
bool FirstRun = false;
// FormCreate fills this from IsWindowsNT before any table is opened.
bool RunningOnNT = false;

namespace {

using Handler = void (TMainScreen::*)();

// One entry per toolbar button: CreateControls builds the button from name, caption and hint,
// connects its click to the handler, and stores it through the member pointer, so the named member
// is usable once the loop ends.
struct ButtonDef {
  QPushButton *TMainScreen::*member;
  const char *name;
  const char *caption;
  const char *hint;
  Handler handler;
};

// Two rows of six, left to right.
const ButtonDef kButtons[] = {
    {&TMainScreen::Newbutton, "Newbutton", "&New",
     "Create a new stand-alone fax cover sheet for\na quick one page fax message",
     &TMainScreen::NewbuttonClick},
    {&TMainScreen::AddCoverButton, "AddCoverButton", "Add C&over",
     "Add a fax cover sheet to the existing fax", &TMainScreen::AddCoverButtonClick},
    {&TMainScreen::EditButton, "EditButton", "&Edit",
     "Edit the currently selected fax [CTRL+E]\n\nOutgoing faxes: If the fax has a cover sheet, "
     "the cover sheet \neditor will be used, otherwise the fax \ninformation editor will be "
     "used.)\n\nIncoming faxes: You be able to edit your notes about the fax.",
     &TMainScreen::EditButtonClick},
    {&TMainScreen::DeleteButton, "DeleteButton", "&Delete",
     "Delete  the currently selected fax [CTRL+D]\n(If the fax has both a cover sheet and a "
     "fax\nbody, you will be given the option to delete\nonly the cover sheet or only the body "
     "of the\nfax.)",
     &TMainScreen::DeleteButtonClick},
    {&TMainScreen::ProblemSolverButton, "ProblemSolverButton", "Technical Help",
     "Click here to bring up the Fax Problem Solver for:\n -Error message solving\n -Technical "
     "FAQ\n -General Fax Troubleshooting",
     &TMainScreen::ProblemSolverButtonClick},
    {&TMainScreen::BitBtn1, "BitBtn1", "Preferences", "Load the Preferences screen",
     &TMainScreen::mnuPreferencesClick},
    {&TMainScreen::Printbutton, "Printbutton", "Print", "Print the selected fax",
     &TMainScreen::PrintbuttonClick},
    {&TMainScreen::OrderButton, "OrderButton", "Sor&t", "Change the sort order of the faxes",
     &TMainScreen::OrderButtonClick},
    {&TMainScreen::ButtonviewPrint, "ButtonviewPrint", "&View",
     "View or print the current fax [CTRL+V]", &TMainScreen::mnuViewPrintClick},
    {&TMainScreen::SendButton, "SendButton", "&Send", "Send the currently selected fax [CTRL+S]",
     &TMainScreen::SendButtonClick},
    {&TMainScreen::ReceiveButton, "ReceiveButton", "&Receive", "Go into Fax Receive mode [CTRL+R]",
     &TMainScreen::ReceiveButtonClick},
    {&TMainScreen::Exitbutton, "Exitbutton", "E&xit", "Exit the program [CTRL+X]",
     &TMainScreen::ExitbuttonClick},
};

// CreateMenus reads each entry like a ButtonDef; an empty shortcut or hint is skipped, and
// separatorAfter puts a separator line after that item.
struct MenuDef {
  QAction *TMainScreen::*member;
  const char *name;
  const char *caption;
  const char *shortcut; // "" for none
  const char *hint;     // "" for none
  Handler handler;
  bool separatorAfter;
};

// Array order is menu order. Several items share a handler with a toolbar button: New Cover Sheet
// and Add Cover Sheet call the New and Add Cover click handlers, and Receive Faxes calls
// ReceiveButtonClick.
const MenuDef kFileMenu[] = {
    {&TMainScreen::mnuNewCoverSheet, "mnuNewCoverSheet", "&New Cover Sheet", "Ctrl+N", "",
     &TMainScreen::NewbuttonClick, false},
    {&TMainScreen::mnuAddCoverSheet, "mnuAddCoverSheet", "Add C&over Sheet", "Ctrl+O", "",
     &TMainScreen::AddCoverButtonClick, false},
    {&TMainScreen::mnuEdit, "mnuEdit", "&Edit", "Ctrl+E", "Edit the currently selected fax",
     &TMainScreen::mnuEditClick, false},
    {&TMainScreen::mnuClone, "mnuClone", "&Clone", "Ctrl+C", "Clone the currently selected fax",
     &TMainScreen::mnuCloneClick, false},
    {&TMainScreen::mnuDelete, "mnuDelete", "&Delete", "Ctrl+D", "Delete the currently selected fax",
     &TMainScreen::mnuDeleteClick, false},
    {&TMainScreen::mnuArchive, "mnuArchive", "&Archive", "Ctrl+A", "",
     &TMainScreen::mnuArchiveClick, false},
    {&TMainScreen::mnuForward, "mnuForward", "For&ward Received Fax", "", "",
     &TMainScreen::mnuForwardClick, true},
    {&TMainScreen::mnuPrint, "mnuPrint", "Print", "", "", &TMainScreen::mnuPrintClick, false},
    {&TMainScreen::PrintSetup1, "PrintSetup1", "Print Setup", "", "",
     &TMainScreen::PrintSetup1Click, true},
    {&TMainScreen::mnuShowArchives, "mnuShowArchives", "S&how Archived Faxes", "", "",
     &TMainScreen::mnuShowArchivesClick, false},
    {&TMainScreen::FaxLogFileCleanup1, "FaxLogFileCleanup1", "Fax Log Cleanup ", "", "",
     &TMainScreen::FaxLogFileCleanup1Click, true},
    {&TMainScreen::mnuSend, "mnuSend", "&Send Fax", "Ctrl+S", "Send the currently selected fax",
     &TMainScreen::mnuSendClick, false},
    {&TMainScreen::mnuReceive, "mnuReceive", "&Receive Faxes", "Ctrl+R", "",
     &TMainScreen::ReceiveButtonClick, false},
    {&TMainScreen::mnuViewPrint, "mnuViewPrint", "&View/Print Fax", "Ctrl+V",
     "See a preview of and optionally  print the fax", &TMainScreen::mnuViewPrintClick, true},
    {&TMainScreen::mnuPhoneBook, "mnuPhoneBook", "&Phone Book", "",
     "Create or modify phone book entries", &TMainScreen::mnuPhoneBookClick, false},
    {&TMainScreen::CovreSheetTemplateEditor1, "CovreSheetTemplateEditor1",
     "Cover Sheet &Template Designer", "", "", &TMainScreen::CovreSheetTemplateEditor1Click, true},
    {&TMainScreen::mnuRebuildIndexes, "mnuRebuildIndexes", "Rebuild &Indexes", "",
     "Do this every 2 weeks ", &TMainScreen::mnuRebuildIndexesClick, false},
    {&TMainScreen::mnuPreferences, "mnuPreferences", "P&references", "",
     "Set QuorvaFAX preferences", &TMainScreen::mnuPreferencesClick, true},
    {&TMainScreen::Exit1, "Exit1", "E&xit", "Ctrl+X", "Exit", &TMainScreen::Exit1Click, false},
};

// Technical Help here calls ProblemSolverButtonClick, the same handler as the toolbar button of
// that name.
const MenuDef kHelpMenu[] = {
    {&TMainScreen::StartHere1, "StartHere1", "Quick Start Instructions!", "", "",
     &TMainScreen::StartHere1Click, false},
    {&TMainScreen::QuickConfigurationAnalysis1, "QuickConfigurationAnalysis1",
     "Quick Configuration Analysis", "", "", &TMainScreen::QuickConfigurationAnalysis1Click, false},
    {&TMainScreen::TroubleshootingTips1, "TroubleshootingTips1", "Technical Help", "", "",
     &TMainScreen::ProblemSolverButtonClick, false},
    {&TMainScreen::ConfigurationInformation1, "ConfigurationInformation1",
     "Configuration Information", "", "", &TMainScreen::ConfigurationInformation1Click, true},
    {&TMainScreen::Contents1, "Contents1", "Help &Contents", "", "Open the QuorvaFAX help file",
     &TMainScreen::Contents1Click, false},
    {&TMainScreen::About1, "About1", "&About QuorvaFAX", "", "Information about QuorvaFAX",
     &TMainScreen::About1Click, false},
    {&TMainScreen::FrequentlyAskedQuestionsFAQ1, "FrequentlyAskedQuestionsFAQ1",
     "Frequently Asked Questions (FAQ)", "", "", &TMainScreen::FrequentlyAskedQuestionsFAQ1Click,
     false},
    {&TMainScreen::TechnicalSupport1, "TechnicalSupport1", "Technical Support", "", "",
     &TMainScreen::TechnicalSupport1Click, true},
    {&TMainScreen::mnuOnLine, "mnuOnLine", "Visit Our Internet Website", "", "",
     &TMainScreen::mnuOnLineClick, false},
    {&TMainScreen::mnuShowHint, "mnuShowHint", "&Show Hints", "", "",
     &TMainScreen::mnuShowHintClick, false},
};

// Hints come up after 1200 ms; how long they stay is set where they are shown.
class THintStyle : public QProxyStyle {
public:
  // Applied to the whole application by the constructor, so every tooltip in the program waits
  // this long before it appears.
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    // Only the wake-up delay is changed; every other hint falls through to the wrapped style.
    if (hint == SH_ToolTip_WakeUpDelay)
      return 1200;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Builds a coloured band with white caption text. Its height is fixed to one line of its own font
// plus 6 pixels, so a font with a 16-pixel line gives a 22-pixel heading.
platform::TGraphicPanel *MakeHeading(QWidget *parent, const char *name, const char *text,
                                     const char *color) {
  auto *heading = new platform::TGraphicPanel(parent);
  heading->setObjectName(name);
  heading->SetCaption(text);
  heading->setFont(QFont("Arial", 10));
  heading->SetColor(QColor(color));
  QPalette palette = heading->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  heading->setPalette(palette);
  heading->setFixedHeight(QFontMetrics(heading->font()).height() + 6);
  return heading;
}

} // namespace

// Order matters here: the grids, NoteBook and mnuShowHint that FormCreate uses are made by
// CreateControls and CreateMenus, so FormCreate has to run last.
TMainScreen::TMainScreen(QWidget *parent) : QMainWindow(parent) {
  // A later start hands over to this window; before its first activation the
  // first activation itself does the work.
  JustOne1 = new TJustOne(this);
  JustOne1->setObjectName("JustOne1");
  // FormCreate sets FirstActivation to true, so a hand-over from another start is ignored until
  // the first activation has cleared that flag.
  JustOne1->OnActivate = [this] {
    if (!FirstActivation)
      FormActivate();
  };
  setObjectName("TMainScreen");
  setWindowTitle("QuorvaFAX");
  setFont(QFont("Arial", 8));
  using TNamed = std::pair<platform::TComponent *, const char *>;
  // Gives each embedded component the same name as its member.
  for (auto [component, name] :
       {TNamed{&QfxComPort1, "QfxComPort1"}, TNamed{&QfxReceiveFax1, "QfxReceiveFax1"},
        TNamed{&qfxFaxPrinter1, "qfxFaxPrinter1"},
        TNamed{&QfxFaxPrinterStatus1, "QfxFaxPrinterStatus1"},
        TNamed{&QfxFaxUnpacker1, "QfxFaxUnpacker1"}, TNamed{&PrintDialog1, "PrintDialog1"}})
    component->SetName(name);
  SetUpReceiveComponents();
  QfxFaxUnpacker1.SetAutoScaleMode(faximage::asDoubleHeight);
  SetUpFaxPrinter();
  CreateControls();
  CreateMenus();
  // The menu bar's height is added to 383, so the area below it keeps the same height whatever the
  // menu bar needs.
  resize(632, 383 + menuBar()->sizeHint().height());
  // Key preview and hint timing act on the whole application.
  qApp->installEventFilter(this);
  // The style is only installed when the current one is not already a THintStyle, so a second main
  // window does not wrap the style again.
  if (!dynamic_cast<THintStyle *>(qApp->style()))
    qApp->setStyle(new THintStyle);
  FormCreate();
}

// The main-form registration is cleared only if it still points at this window.
TMainScreen::~TMainScreen() {
  if (platform::MainForm() == this)
    platform::SetMainForm(nullptr);
  // Empty callbacks are set so that later changes in the tables no longer call into this window.
  FaxTable.SetOnDataChange({});
  RecTable.SetOnDataChange({});
}

void TMainScreen::CreateControls() {
  auto *central = new QWidget(this);
  setCentralWidget(central);
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ButtonBar = new QFrame(central);
  ButtonBar->setObjectName("ButtonBar");
  // Height for two rows of buttons with the grid layout's margins and spacing.
  ButtonBar->setFixedHeight(71);
  auto *buttons = new QGridLayout(ButtonBar);
  buttons->setContentsMargins(4, 3, 4, 3);
  buttons->setSpacing(3);
  int i = 0;
  // Row is i / 6 and column is i % 6. For example, the eighth entry (i = 7, Sort) goes to row 1,
  // column 1.
  for (const ButtonDef &def : kButtons) {
    auto *b = new QPushButton(QString::fromUtf8(def.caption), ButtonBar);
    b->setObjectName(def.name);
    b->setToolTip(QString::fromUtf8(def.hint));
    // Without this, a button could become the default when it gets focus; only Printbutton is made
    // the default below.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, def.handler);
    this->*def.member = b;
    buttons->addWidget(b, i / 6, i % 6);
    ++i;
  }
  // Add Cover starts disabled; nothing in this file enables it.
  AddCoverButton->setEnabled(false);
  Printbutton->setDefault(true);
  layout->addWidget(ButtonBar);

  BrowsePanel = new QFrame(central);
  BrowsePanel->setObjectName("BrowsePanel");
  auto *browse = new QVBoxLayout(BrowsePanel);
  browse->setContentsMargins(0, 0, 0, 0);
  browse->setSpacing(0);
  NoteBook = new QStackedWidget(BrowsePanel);
  NoteBook->setObjectName("NoteBook");
  // The grids are made without a parent here; the page loop below gives each one its page.
  FaxGrid = new xbase::DbfGrid;
  FaxGrid->setObjectName("FaxGrid");
  RecFaxGrid = new xbase::DbfGrid;
  RecFaxGrid->setObjectName("RecFaxGrid");
  // Page 0 is the outgoing grid and page 1 the received grid. TabSet1's tabs are added in the same
  // order, so a tab index matches a page index.
  for (auto [pageName, panelName, heading, color, grid, panel] :
       {std::tuple{"Sent", "GraphicPanel1", "Outgoing Faxes", "#0000ff", FaxGrid, &GraphicPanel1},
        std::tuple{"Received", "GraphicPanel2", "Incoming Faxes", "#008000", RecFaxGrid,
                   &GraphicPanel2}}) {
    auto *page = new QWidget(NoteBook);
    page->setObjectName(pageName);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    *panel = MakeHeading(page, panelName, heading, color);
    pageLayout->addWidget(*panel);
    grid->setParent(page);
    // A stretch of 1 lets the grid take all the height below the heading.
    pageLayout->addWidget(grid, 1);
    NoteBook->addWidget(page);
  }
  browse->addWidget(NoteBook, 1);
  TabSet1 = new QTabBar(BrowsePanel);
  TabSet1->setObjectName("TabSet1");
  // The tabs sit under the pages, pointing down.
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->addTab("Out&going Faxes");
  TabSet1->addTab("&Incoming Faxes");
  browse->addWidget(TabSet1);
  backpanel = new QFrame(BrowsePanel);
  backpanel->setObjectName("backpanel");
  backpanel->setFrameShape(QFrame::Panel);
  backpanel->setFrameShadow(QFrame::Sunken);
  auto *statusLayout = new QVBoxLayout(backpanel);
  statusLayout->setContentsMargins(4, 2, 4, 2);
  Status = new QLabel(backpanel);
  Status->setObjectName("Status");
  statusLayout->addWidget(Status);
  browse->addWidget(backpanel);
  layout->addWidget(BrowsePanel, 1);

  // Only the outgoing grid's double-click is connected in this method.
  connect(TabSet1, &QTabBar::currentChanged, this, &TMainScreen::TabSet1Click);
  connect(FaxGrid, &QAbstractItemView::doubleClicked, this, &TMainScreen::FaxGridDblClick);
}

void TMainScreen::CreateMenus() {
  // A generic lambda, so it accepts both arrays, of different lengths, as they are.
  auto fill = [this](QMenu *menu, const auto &defs) {
    menu->setToolTipsVisible(true);
    for (const MenuDef &def : defs) {
      QAction *a = menu->addAction(QString::fromUtf8(def.caption));
      a->setObjectName(def.name);
      // A shortcut or hint counts as empty when its first character is the terminator.
      if (*def.shortcut)
        a->setShortcut(QKeySequence(def.shortcut));
      if (*def.hint) {
        a->setToolTip(QString::fromUtf8(def.hint));
        a->setStatusTip(QString::fromUtf8(def.hint));
      }
      connect(a, &QAction::triggered, this, def.handler);
      // Stores the action through the member pointer, as the button loop does.
      this->*def.member = a;
      if (def.separatorAfter)
        menu->addSeparator();
    }
  };
  mnuFile = menuBar()->addMenu("&File");
  mnuFile->setObjectName("mnuFile");
  fill(mnuFile, kFileMenu);
  Help1 = menuBar()->addMenu("&Help");
  Help1->setObjectName("Help1");
  fill(Help1, kHelpMenu);
  // Made checkable after the loop, because MenuDef has no field for it.
  mnuShowArchives->setCheckable(true);
  mnuShowHint->setCheckable(true);
  mnuShowHint->setChecked(true);
  // Hidden until FormCreate gets through opening both tables and loading the settings.
  mnuOnLine->setVisible(false);

  // Each action calls the handler with its position. In the fax menu, Recipient calls
  // FaxSortClick(2).
  auto sortMenu = [this](const char *name,
                         std::initializer_list<std::pair<QAction **, const char *>> items,
                         void (TMainScreen::*handler)(int)) {
    auto *menu = new QMenu(this);
    menu->setObjectName(name);
    // One order at a time: radio marks.
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    int index = 0;
    for (auto [member, caption] : items) {
      QAction *a = menu->addAction(caption);
      a->setCheckable(true);
      group->addAction(a);
      // The index is captured by value, so each action keeps its own number after the counter
      // moves on.
      connect(a, &QAction::triggered, this, [this, handler, index] { (this->*handler)(index); });
      *member = a;
      ++index;
    }
    // The first order (date) starts checked; the action group then keeps exactly one mark.
    menu->actions().first()->setChecked(true);
    return menu;
  };
  FaxSortMenu = sortMenu("FaxSortMenu",
                         {{&FaxSortDateSent, "&Date Sent"},
                          {&FaxSortSubject, "&Subject"},
                          {&FaxSortRecipient, "&Recipient"}},
                         &TMainScreen::FaxSortClick);
  RecSortMenu =
      sortMenu("RecSortMenu", {{&RecSortDateReceived, "Date Received"}, {&RecSortFrom, "From"}},
               &TMainScreen::RecSortClick);
  // The sort lambda takes no object names, so they are set here afterwards.
  FaxSortDateSent->setObjectName("FaxSortDateSent");
  FaxSortSubject->setObjectName("FaxSortSubject");
  FaxSortRecipient->setObjectName("FaxSortRecipient");
  RecSortDateReceived->setObjectName("RecSortDateReceived");
  RecSortFrom->setObjectName("RecSortFrom");
}

void TMainScreen::FormCreate() {
  RunningOnNT = IsWindowsNT();
  ReceiveTraceOn = false;
  FirstActivation = true;
  ArchiveFilter = ".not. archived";
  try {
    // If the program folder can't be found, appDir_ stays as it was and the open below reports the
    // problem.
    appDir_ = platform::GetAppDir();
  } catch (const std::exception &) {
    // The open below fails on the same folder and says so.
  }
  FaxTable.SysProp(1009, 0);
  // Both tables are set exclusive before they are opened.
  FaxTable.SetExclusive(true);
  RecTable.SetExclusive(true);
  CreateGrids();
  NoteBook->setCurrentIndex(0);

  // Leftover temporaries are removed before either table is opened.
  app::RemoveStaleTableTemporaries();
  // On success, order 1 is selected and the first record is made current; on failure, closing_
  // marks the window for a close that is queued until the event loop runs.
  if (app::OpenFaxDBF(FaxTable, ArchiveFilter, "DATESENT")) {
    FaxTable.SetOrder(1);
    FaxTable.First();
    FaxGrid->viewport()->update();
  } else {
    closing_ = true;
    ReportStartFailure("Unable to open/create the FAX datafile - closing program",
                       app::LastTableError());
    PostToSelf(WM_DEFERRED);
  }
  // The fax error text is kept only on failure, for comparison with a receive-table failure.
  const std::string faxTableError = closing_ ? app::LastTableError() : std::string();
  // If the receive table fails with the same error text as the fax table, the message is not shown
  // a second time. The return skips the settings load and everything after it.
  if (!OpenRecFaxDBF()) {
    // One cause (an unusable program folder) is told once.
    if (!closing_ || app::LastTableError() != faxTableError)
      ReportStartFailure("Unable to open/create the FAX RECEIVE datafile - closing program",
                         app::LastTableError());
    closing_ = true;
    PostToSelf(WM_DEFERRED);
    return;
  }
  // Columns are shown whenever the receive table opened; the archive filter is applied only if the
  // fax table opened too.
  ShowGridColumns();
  if (!closing_)
    ApplyArchiveFilter();

  FirstRun = false;
  LoadSettings();
  settingsLoadedHere_ = true;
  // A COM port of -1 marks a first run; it is then replaced with 0, so later code sees a valid
  // port number.
  if (AppSettings.ComPort == -1) {
    FirstRun = true;
    AppSettings.ComPort = 0;
  }
  ReceivingNow = false;
  ReceiveModeOn = false;
  CreateFaxDirs();
  // The menu check and the stored flag both follow the loaded setting, replacing the checked
  // default set in CreateMenus.
  mnuShowHint->setChecked(AppSettings.HintsOn);
  ApplyHints(AppSettings.HintsOn);
  mnuOnLine->setVisible(true);
  RecLogLines.clear();
}

bool TMainScreen::OpenRecFaxDBF() { return app::OpenRecFaxDBF(RecTable); }

bool TMainScreen::MakeRecFaxDBF() { return app::MakeRecFaxDBF(RecTable); }

// The message is queued, so the close or the sound runs only after the current call chain (such as
// the constructor) has returned and the event loop dispatches it. Any other message value does
// nothing.
void TMainScreen::PostToSelf(unsigned message) {
  if (message == WM_DEFERRED)
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  else if (message == WM_PLAYRECEIVESOUND)
    QMetaObject::invokeMethod(this, &TMainScreen::PlayReceiveSound, Qt::QueuedConnection);
}

// Only records the flag; the check mark is set by the caller.
void TMainScreen::ApplyHints(bool on) { hintsOn_ = on; }

} // namespace app
