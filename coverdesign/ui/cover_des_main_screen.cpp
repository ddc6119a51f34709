// The designer window's construction, first activation, closing, keys, tools
// and zoom. Its File commands are in cover_des_commands.cpp.
#include "coverdesign/ui/cover_des_main_screen.h"

#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/template_files.h"
#include "coverdesign/ui/assistant_quib.h"
#include "coverdesign/ui/mru_file_list.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/program_files.h"
#include "platform/qt/qt_form_placement.h"
#include "platform/resources.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace coverdesign {
namespace {

using Handler = void (TCoverDesMainScreen::*)();
using BoolHandler = bool (TCoverDesMainScreen::*)();

// One row per tool button. CreateToolBar stores the new button through Member into the named field
// and calls Click on this window when it is clicked. The table order is the left-to-right order on
// the tool bar.
struct TToolDef {
  QToolButton *TCoverDesMainScreen::*Member;
  const char *Name;
  const char *Picture; // resources/designer/<Picture>.png
  const char *Hint;
  Handler Click;
};

// The ten drawing tools, left to right.
const TToolDef kTools[] = {
    {&TCoverDesMainScreen::Pointerbutton, "Pointerbutton", "pointer",
     "Selection tool -  use this tool to select existing items\non the cover sheet",
     &TCoverDesMainScreen::PointerButtonClick},
    {&TCoverDesMainScreen::DrawLabelButton, "DrawLabelButton", "text",
     "Text tool - use this tool to place static text on the\ncover sheet template",
     &TCoverDesMainScreen::DrawLabelButtonClick},
    {&TCoverDesMainScreen::DrawSymbolButton, "DrawSymbolButton", "symbol",
     "Symbol tool - use this tool to place various symbols\non the cover sheet  template",
     &TCoverDesMainScreen::DrawSymbolbuttonClick},
    {&TCoverDesMainScreen::DrawRectanglebutton, "DrawRectanglebutton", "rectangle",
     "Rectangle tool  - use this tool to place rectangles of \nvarious sizes, either filled or "
     "transparent, on the cover \nsheet template",
     &TCoverDesMainScreen::DrawRectangleButtonClick},
    {&TCoverDesMainScreen::DrawEllipseButton, "DrawEllipseButton", "ellipse",
     "Ellipse tool - use this tool to place ellipses or circles \nof  various sizes, either "
     "filled or transparent, on the cover \nsheet template",
     &TCoverDesMainScreen::DrawEllipsebuttonClick},
    {&TCoverDesMainScreen::DrawRoundrectbutton, "DrawRoundrectbutton", "roundrect",
     "Round Rectangle tool - use this tool to place rectangles \n(with rounded corners) of  "
     "various sizes, either filled or \ntransparent, on the cover sheet template",
     &TCoverDesMainScreen::DrawRoundRectButtonClick},
    {&TCoverDesMainScreen::DrawLinebutton, "DrawLinebutton", "line",
     "Line Tool  - use this tool to place lines of \nvarious lengths, either vertical, "
     "horizontal or \nangled, on the cover sheet template",
     &TCoverDesMainScreen::DrawLinebuttonClick},
    {&TCoverDesMainScreen::FieldBoxButton, "FieldBoxButton", "field",
     "Field Box tool - use this tool to place field text of \nvarious font styles and sizes, on "
     "the cover sheet template\n\nThe field text will be filled with the values you \ntype in "
     "when you create a fax cover from this template.\n",
     &TCoverDesMainScreen::FieldBoxButtonClick},
    {&TCoverDesMainScreen::DrawMessageButton, "DrawMessageButton", "message",
     "Message Box tool - use this tool to place a rectangular\nmessage area on the cover sheet "
     "template.\n\nThe message area will be filled with your message\nwhen you create a fax "
     "cover from this template.",
     &TCoverDesMainScreen::DrawMessageButtonClick},
    {&TCoverDesMainScreen::DrawImportanceButton, "DrawImportanceButton", "importance",
     "Importance Box Tool - use this tool to create  importance\ncheckboxes on the cover sheet "
     "template (i.e. Urgent, For Review...)\n\nThe importance checkboxes will be filled with "
     "your importance \nselections when you create a fax cover from this template.",
     &TCoverDesMainScreen::DrawImportanceButtonClick},
};

// One row per button-bar button. Left is the button's x position in pixels inside Panel1.
// CreateButtonBar gives every button the same y of 11 and a size of 84 by 25, and stores it
// through Member.
struct TButtonDef {
  QPushButton *TCoverDesMainScreen::*Member;
  const char *Name;
  const char *Caption;
  const char *Hint;
  Handler Click;
  int Left;
};

// The button bar, 47 pixels high.
const TButtonDef kButtons[] = {
    {&TCoverDesMainScreen::Helpbutton, "Helpbutton", "Help", "Click for help",
     &TCoverDesMainScreen::HelpbuttonClick, 8},
    {&TCoverDesMainScreen::SaveButton, "SaveButton", "&Save", "Click to save changes",
     &TCoverDesMainScreen::SaveButtonClick, 246},
    {&TCoverDesMainScreen::CancelButton, "CancelButton", "&Cancel", "Click to cancel changes",
     &TCoverDesMainScreen::CancelButtonClick, 334},
    {&TCoverDesMainScreen::Assistbutton, "Assistbutton", "Quick tips", "Show Quick Tips",
     &TCoverDesMainScreen::AssistbuttonClick, 422},
    {&TCoverDesMainScreen::CloseButton, "CloseButton", "E&xit", "Click to exit",
     &TCoverDesMainScreen::CloseButtonClick, 510},
};

// A row with a null Member becomes a separator, and its other fields are not read. Any other row
// sets Click or BoolClick. CreateMenu connects Click when it is set, and otherwise BoolClick,
// whose result is dropped.
struct TMenuDef {
  QAction *TCoverDesMainScreen::*Member; // nullptr: a separator
  const char *Name;
  const char *Caption;
  Handler Click;
  BoolHandler BoolClick;
};

// "&File", in order; the recent templates follow at its end.
const TMenuDef kFileMenu[] = {
    {&TCoverDesMainScreen::New1, "New1", "&New", &TCoverDesMainScreen::New1Click, nullptr},
    {&TCoverDesMainScreen::Open1, "Open1", "&Open", &TCoverDesMainScreen::Open1Click, nullptr},
    {&TCoverDesMainScreen::Delete1, "Delete1", "&Delete", &TCoverDesMainScreen::Delete1Click,
     nullptr},
    {nullptr, "", "-", nullptr, nullptr},
    {&TCoverDesMainScreen::mnuSave, "mnuSave", "Save", nullptr, &TCoverDesMainScreen::mnuSaveClick},
    {&TCoverDesMainScreen::mnuSaveAs, "mnuSaveAs", "Save &As...", nullptr,
     &TCoverDesMainScreen::mnuSaveAsClick},
    {&TCoverDesMainScreen::CreateBMPfromFaxCoverSheet1, "CreateBMPfromFaxCoverSheet1",
     "Preview Saved Templates", &TCoverDesMainScreen::CreateBMPfromFaxCoverSheet1Click, nullptr},
    {nullptr, "", "-", nullptr, nullptr},
    {&TCoverDesMainScreen::mnuDefaultFont, "mnuDefaultFont", "&Default Font - ",
     &TCoverDesMainScreen::mnuDefaultFontClick, nullptr},
    {nullptr, "", "-", nullptr, nullptr},
    {&TCoverDesMainScreen::Exit1, "Exit1", "E&xit", &TCoverDesMainScreen::Exit1Click, nullptr},
};

// CreateAssistant appends Question and Answer to the assistant's two lists side by side, so entry
// i of Questions belongs to entry i of Answers.
struct TTopic {
  const char *Question;
  const char *Answer; // paragraphs separated by an empty line
};

// Quick tips. Questions 6 and 7 are padded to 44 characters.
const TTopic kTopics[] = {
    {"How do I add a new object to the drawing surface?",
     "Select one of the drawing tools from the toolbar by clicking on it. The tool button you "
     "have pressed becomes selected (depressed), showing that you may now draw with that tool "
     "on the drawing area.\n\nPlace the mouse over the blank surface, and press down with the "
     "left mouse button where you wish the object to start. While holding down the left mouse "
     "button, move the mouse cursor to the position where you wish the object to end, and then "
     "release the mouse button. A new object is created on the drawing area, and the Pointer "
     "Tool is now selected (depressed), showing that you can again select and move objects "
     "using the mouse.\n\nSome of the objects will present a dialog immediately upon being "
     "created (for instance, the text object), and some will not."},
    {"How do I select a drawing object?",
     "To select an object, click on it using the LEFT MOUSE BUTTON.\n\nEight little squares "
     "called 'handles' will appear around the object, showing that it is selected."},
    {"How do I change an object's properties?",
     "To change an object's properties, click on it using the RIGHT MOUSE BUTTON.\n\nA "
     "properties menu will appear.\n\nSelect the property you wish to change from the "
     "properties menu."},
    {"How do I change the font for an object?",
     "To change an object's font, click on it using the RIGHT MOUSE BUTTON.\n\nA properties "
     "menu will appear.\n\nSelect FONT from the properties menu, and you will be shown a "
     "Font dialog."},
    {"How do I change the color of an object?",
     "To change an object's color, click on it using the RIGHT MOUSE BUTTON.\n\nA properties "
     "menu will appear.\n\nSelect the appropriate color setting from the properties menu, and "
     "you will be shown a Color dialog.\n\nFor some objects, you must select "
     "Properties from the Properties menu, to bring up the Properties dialog."},
    {"How do I move an object?                    ",
     "To move an object, click on it using the LEFT MOUSE BUTTON.\n\nEight little squares "
     "called 'handles' will appear around the object.\n\nYou can then simply hold the LEFT "
     "MOUSE BUTTON down on the object and drag it to where you like.\n\nRelease the mouse "
     "button when finished."},
    {"How do I resize an object?                  ",
     "To resize an object, click on it using the LEFT MOUSE BUTTON.\n\nEight little squares "
     "called 'handles' will appear around the object.\n\nYou can then simply hold the LEFT "
     "MOUSE BUTTON down on one of these handles and resize it it to the size you like.\n\n"
     "Release the mouse button when finished."},
};

// Passed unchanged to platform::ShowHelpContext by the Help button.
constexpr int kHelpContext = 2008;
// StepZoom rejects any level outside kMinZoom..kMaxZoom. For example, from 100 five up steps reach
// 150; a sixth would give 160, so StepZoom returns and nothing changes.
constexpr int kMinZoom = 50;
constexpr int kMaxZoom = 150;
constexpr int kZoomStep = 10;
// The page's margin inside the silver holder. FitPage adds each margin on both sides, so an 800 by
// 1000 page gives an 842 by 1040 holder.
constexpr int kPageLeft = 21; // the page's place in the scroll box
constexpr int kPageTop = 20;

// The size is set in pixels rather than points. The window's fonts therefore keep the same pixel
// height whatever the screen's DPI setting.
QFont WindowFont(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Looks up designer/<name>.png among the program's resources. When the resource is absent or its
// bytes don't load as PNG, the pixmap stays null and the button gets an empty icon instead of an
// error.
QIcon Picture(const char *name) {
  QPixmap pixmap;
  if (auto bytes = platform::FindResource(std::string("designer/") + name + ".png"))
    pixmap.loadFromData(reinterpret_cast<const uchar *>(bytes->data()), uint(bytes->size()), "PNG");
  return QIcon(pixmap);
}

// Builds a checkable 26 by 26 button at y 6 in the 38-pixel tool bar. NoFocus keeps a click from
// taking the keyboard focus away from whatever control holds it.
QToolButton *SpeedButton(QWidget *parent, const char *name, const char *picture, const char *hint,
                         int left) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(Picture(picture));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(QString::fromUtf8(hint));
  b->setCheckable(true);
  b->setAutoRaise(false);
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(left, 6, 26, 26);
  return b;
}

} // namespace

// The Create steps build every widget before the layout adds them, so the Create steps must run
// before the layout calls that follow them. FormCreate runs last because it attaches the
// recent-file list to FileMenu, which CreateMenu makes.
TCoverDesMainScreen::TCoverDesMainScreen(QWidget *parent, DesignerServices services)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("CoverDesMainScreen"));
  setFont(WindowFont(11));
  setWindowTitle(QStringLiteral("Cover Sheet Template Designer"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setWindowFlag(Qt::WindowMinimizeButtonHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreateMenu();
  CreateToolBar();
  CreatePage();
  CreateButtonBar();
  layout->setMenuBar(MainMenu1);
  layout->addWidget(Panel2);
  layout->addWidget(ScrollBox1, 1);
  layout->addWidget(Panel1);
  CreateAssistant();
  // The 404 pixels cover the tool bar, the page and the button bar. The menu bar's own height is
  // added so that those keep their full height below it.
  resize(602, 404 + MainMenu1->sizeHint().height());
  // The objects' font dialogs go through the same chooser.
  if (services_.chooseFont)
    previousChooser_ = SetFontChooser(services_.chooseFont);
  // KeyPreview: the window sees keys before the control that has the focus.
  qApp->installEventFilter(this);
  FormCreate();
}

// The filter is on the whole application, so it must be removed here. The font chooser is put back
// only when the constructor replaced it. LabelChangedEvent is cleared because the surface, a child
// widget, is destroyed after this body, and its callback would otherwise reach a half-destroyed
// window.
TCoverDesMainScreen::~TCoverDesMainScreen() {
  qApp->removeEventFilter(this);
  if (services_.chooseFont)
    SetFontChooser(std::move(previousChooser_));
  if (LabelPanel)
    LabelPanel->Panel().LabelChangedEvent = nullptr;
}

// Relies on LabelPanel, which CreatePage makes during construction, before anything can call this.
TFaxCoverPanel &TCoverDesMainScreen::Surface() { return LabelPanel->Panel(); }

// The tools start at x 8, one every 27 pixels. The tenth tool sits at 251, and the loop leaves
// left at 278. After the 8-pixel gap the spinner is at 286, the caption at 307, ShowGrid at 352
// and SnapToGrid at 379.
void TCoverDesMainScreen::CreateToolBar() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::Panel);
  Panel2->setFrameShadow(QFrame::Raised);
  Panel2->setFixedHeight(38);
  // With an exclusive group, checking one tool unchecks the tool that was down. ShowGrid and
  // SnapToGrid stay outside the group and so toggle on their own.
  ToolGroup = new QButtonGroup(this);
  ToolGroup->setExclusive(true);
  int left = 8;
  for (const TToolDef &t : kTools) {
    QToolButton *b = SpeedButton(Panel2, t.Name, t.Picture, t.Hint, left);
    this->*t.Member = b;
    ToolGroup->addButton(b);
    connect(b, &QToolButton::clicked, this, [this, click = t.Click] { (this->*click)(); });
    left += 27;
  }
  left += 8;
  // A plain widget holding two 17 by 13 arrow buttons stacked one above the other, forming a spin
  // control. The zoom level itself lives on the surface, not in this widget.
  ZoomSpinner = new QWidget(Panel2);
  ZoomSpinner->setObjectName(QStringLiteral("ZoomSpinner"));
  ZoomSpinner->setToolTip(
      QStringLiteral("Press plus (+) or minus (-) to \nincrease or decrease the zoom percentage"));
  ZoomSpinner->setGeometry(left, 6, 17, 26);
  ZoomUpButton = new QToolButton(ZoomSpinner);
  ZoomUpButton->setObjectName(QStringLiteral("ZoomUpButton"));
  ZoomUpButton->setArrowType(Qt::UpArrow);
  ZoomUpButton->setGeometry(0, 0, 17, 13);
  ZoomDownButton = new QToolButton(ZoomSpinner);
  ZoomDownButton->setObjectName(QStringLiteral("ZoomDownButton"));
  ZoomDownButton->setArrowType(Qt::DownArrow);
  ZoomDownButton->setGeometry(0, 13, 17, 13);
  // The arrows take no focus and repeat the spinner's tooltip, so the hint shows wherever the
  // mouse rests on the spinner.
  for (QToolButton *b : {ZoomUpButton, ZoomDownButton}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(ZoomSpinner->toolTip());
  }
  connect(ZoomUpButton, &QToolButton::clicked, this, [this] { ZoomSpinnerUpClick(); });
  connect(ZoomDownButton, &QToolButton::clicked, this, [this] { ZoomSpinnerDownClick(); });
  // Shows 100% until the first zoom step. StepZoom is the only code here that rewrites this
  // caption.
  ZoomCaption = new QLabel(QStringLiteral("100%"), Panel2);
  ZoomCaption->setObjectName(QStringLiteral("ZoomCaption"));
  ZoomCaption->setFont(WindowFont(13));
  QPalette navy = ZoomCaption->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
  ZoomCaption->setPalette(navy);
  ZoomCaption->setGeometry(left + 21, 6, 40, 26);
  left += 66;
  // Unlike the tools, these two toggles are read back through isChecked in their click handlers.
  ShowGrid = SpeedButton(Panel2, "ShowGrid", "grid", "Show grid toggle", left);
  SnapToGrid = SpeedButton(Panel2, "SnapToGrid", "snap", "Snap to Grid toggle", left + 27);
  connect(ShowGrid, &QToolButton::clicked, this, [this] { ShowGridClick(); });
  connect(SnapToGrid, &QToolButton::clicked, this, [this] { SnapToGridClick(); });
}

// With widgetResizable off, the scroll area keeps the holder at the size FitPage gives it, and
// scroll bars appear once the holder is larger than the viewport. The holder and the viewport are
// both filled silver, so the area around the page looks the same at any zoom.
void TCoverDesMainScreen::CreatePage() {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setFocusPolicy(Qt::NoFocus);
  ScrollBox1->setWidgetResizable(false);
  pageHolder_ = new QWidget;
  pageHolder_->setObjectName(QStringLiteral("ScrollBox1Page"));
  QPalette silver = pageHolder_->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  pageHolder_->setPalette(silver);
  pageHolder_->setAutoFillBackground(true);
  ScrollBox1->viewport()->setPalette(silver);
  ScrollBox1->viewport()->setAutoFillBackground(true);
  LabelPanel = new TDesignSurfaceWidget(pageHolder_);
  LabelPanel->setObjectName(QStringLiteral("LabelPanel"));
  TFaxCoverPanel &panel = LabelPanel->Panel();
  // The surface starts in the pointing state with a 4x4 grid that is hidden and not snapping. This
  // matches the unchecked ShowGrid and SnapToGrid buttons.
  panel.Pointing = true;
  panel.DrawOutline = true;
  panel.Printing = false;
  panel.Shape = lsRectangle;
  panel.SetGridSize(gs4x4);
  panel.ShowGrid = false;
  panel.SetSnapToGrid(false);
  panel.SetPanelState(psPointing);
  // The dropped rectangle is ignored; a finished drop only switches back to the pointer tool.
  panel.DroppedObjectEvent = [this](const TRectI &) { LabelPanelDroppedObjectEvent(); };
  LabelPanel->move(kPageLeft, kPageTop);
  // The holder is sized before it goes into the scroll area, so the scroll bars fit the page from
  // the start.
  FitPage();
  ScrollBox1->setWidget(pageHolder_);
  // FormKeyDown maps PageUp and PageDown to single steps, so each key press scrolls 16 pixels.
  ScrollBox1->verticalScrollBar()->setSingleStep(16);
  ScrollBox1->horizontalScrollBar()->setSingleStep(16);
}

// Called whenever the page's size may have changed, at creation and after each zoom step. The
// holder is resized from the page's width and height as they are after the Repaint call.
void TCoverDesMainScreen::FitPage() {
  LabelPanel->Repaint();
  pageHolder_->resize(kPageLeft * 2 + LabelPanel->width(), kPageTop * 2 + LabelPanel->height());
}

// AutoDefault is turned off so that focusing a button doesn't make it take the Enter key.
// SaveButton is made the default button but starts hidden, and FormActivate hides it again.
void TCoverDesMainScreen::CreateButtonBar() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);
  Panel1->setFixedHeight(47);
  for (const TButtonDef &d : kButtons) {
    auto *b = new QPushButton(QString::fromUtf8(d.Caption), Panel1);
    b->setObjectName(QString::fromLatin1(d.Name));
    b->setToolTip(QString::fromUtf8(d.Hint));
    b->setGeometry(d.Left, 11, 84, 25);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, click = d.Click] { (this->*click)(); });
    this->*d.Member = b;
  }
  SaveButton->setDefault(true);
  SaveButton->hide();
}

// Menu order follows kFileMenu. FormCreate later attaches the recent templates to the same menu
// through FileMenu, after these entries.
void TCoverDesMainScreen::CreateMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  FileMenuList = MainMenu1->addMenu(QStringLiteral("&File"));
  FileMenu = FileMenuList->menuAction();
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  for (const TMenuDef &d : kFileMenu) {
    if (!d.Member) {
      FileMenuList->addSeparator();
      continue;
    }
    QAction *a = FileMenuList->addAction(QString::fromUtf8(d.Caption));
    a->setObjectName(QString::fromLatin1(d.Name));
    this->*d.Member = a;
    // The save entries return bool for callers such as CheckSaveNeeded; triggered from the menu,
    // that result is discarded.
    if (d.Click)
      connect(a, &QAction::triggered, this, [this, click = d.Click] { (this->*click)(); });
    else
      connect(a, &QAction::triggered, this, [this, click = d.BoolClick] { (this->*click)(); });
  }
  mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
}

// The questions and answers are appended in kTopics order, keeping each pair at the same index.
void TCoverDesMainScreen::CreateAssistant() {
  AssistantQuib1 = new TAssistantQuib(this);
  AssistantQuib1->setObjectName(QStringLiteral("AssistantQuib1"));
  AssistantQuib1->Caption = QStringLiteral("Quick Tips");
  for (const TTopic &t : kTopics) {
    AssistantQuib1->Questions.append(QString::fromUtf8(t.Question));
    AssistantQuib1->Answers.append(QString::fromUtf8(t.Answer));
  }
}

// ---- window ----

void TCoverDesMainScreen::FormCreate() {
  // Busy stays true until FormActivate ends, which makes LabelPanelChangeEvent ignore changes and
  // lets showEvent queue the first activation.
  Busy = true;
  LoadPreferences();
  // The default font caption is set only after LoadPreferences has run.
  SetDefaultFontCaption();
  // The list holds at most 5 templates, and an entry is removed when it is clicked. It is read
  // from the CDMRU key of the program's ini file, and AutoSave is off.
  RecentFiles = new TMRUFileList(this);
  RecentFiles->SetFileMenu(FileMenu);
  RecentFiles->RemoveOnClick = true;
  RecentFiles->SetMaximum(5);
  RecentFiles->OnMRUItemClick = [this](QObject *sender, const QString &fileName) {
    OpenRecentFile(sender, fileName.toStdString());
  };
  RecentFiles->AutoSaveName = platform::GetIniFileName();
  RecentFiles->AutoSaveKey = "CDMRU";
  RecentFiles->AutoSave = false;
  // A failure to read the list is reported in a message box, and construction still goes on.
  try {
    RecentFiles->LoadFromIni();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

// activationQueued_ keeps a second show, before the first activation has run, from queueing
// FormActivate again.
void TCoverDesMainScreen::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The first activation's work runs once the window is up; a window manager
  // may never activate the window, so it hangs off the first show.
  if (Busy && !activationQueued_) {
    activationQueued_ = true;
    // Queued, FormActivate runs only after this show event has been handled and the window is on
    // screen.
    QMetaObject::invokeMethod(this, &TCoverDesMainScreen::FormActivate, Qt::QueuedConnection);
  }
}

// The Busy check lets this run once; Busy is cleared near the end. The surface is hidden while the
// latest recent template opens. The change flag is cleared both before and after the open, so
// loading never counts as an edit.
void TCoverDesMainScreen::FormActivate() {
  if (!Busy)
    return;
  platform::LoadFormPlacement(this);
  show();
  // Lets the restored placement and the show be processed before the long loading steps start.
  LetMessagesRun();
  LabelPanel->hide();
  SetChangesMade(false);
  // Hooked only now, after the first SetChangesMade(false). Until Busy is cleared,
  // LabelPanelChangeEvent drops every change it is told about.
  Surface().LabelChangedEvent = [this] { LabelPanelChangeEvent(); };
  SaveButton->hide();
  if (!RecentFiles->Items.isEmpty()) {
    const std::string latest = RecentFiles->Items.front().toStdString();
    // The latest recent template opens only if FindTemplateFile still finds it; otherwise the
    // designer starts with an empty page.
    if (FindTemplateFile(latest))
      OpenLabelFile(latest);
  }
  SetChangesMade(false);
  LabelPanel->show();
  LetMessagesRun();
  SetButtons();
  Busy = false;
  // StartFile is opened after Busy is cleared, and std::exchange empties it so it is never opened
  // twice. A missing file only raises an information box.
  if (!StartFile.empty()) {
    const std::string file = std::exchange(StartFile, std::string());
    if (FindTemplateFile(file))
      OpenLabelFile(file);
    else
      platform::InfoBox(file + " no longer exists");
  }
}

// When CloseButtonClick has already asked about unsaved changes, closeApproved_ skips a second
// question. Answering cancel to the question keeps the window open.
void TCoverDesMainScreen::closeEvent(QCloseEvent *event) {
  // The window manager's close takes Exit's path.
  if (!closeApproved_ && !CheckSaveNeeded()) {
    event->ignore();
    return;
  }
  closeApproved_ = false;
  FormClose();
  event->accept();
  // reject() is overridden to do nothing, so the dialog is ended here through QDialog::done with
  // the Rejected result.
  QDialog::done(QDialog::Rejected);
}

// Any error while saving preferences or placement is shown in a message box, and the close still
// goes ahead.
void TCoverDesMainScreen::FormClose() {
  try {
    SavePreferences();
    platform::SaveFormPlacement(this);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

// closeApproved_ is set only for the duration of close(), so closeEvent knows the question was
// already asked. A close from the window manager, coming later, asks again.
void TCoverDesMainScreen::CloseButtonClick() {
  if (!CheckSaveNeeded())
    return;
  closeApproved_ = true;
  close();
  closeApproved_ = false;
}

void TCoverDesMainScreen::Exit1Click() { CloseButtonClick(); }

void TCoverDesMainScreen::HelpbuttonClick() { platform::ShowHelpContext(kHelpContext); }

void TCoverDesMainScreen::AssistbuttonClick() { AssistantQuib1->Execute(); }

void TCoverDesMainScreen::LetMessagesRun() { QCoreApplication::processEvents(); }

// Installed on the whole application, so key events for every object pass through here. Those
// outside this window are skipped. When no widget has the focus, only events sent to the dialog
// itself count.
bool TCoverDesMainScreen::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return false;
  // Only the first delivery, to the focus widget: a key the control ignores
  // travels on to its parents and must not act twice.
  auto *widget = qobject_cast<QWidget *>(watched);
  QWidget *focus = QApplication::focusWidget();
  // The event that is re-sent to LabelPanel passes through this filter again. It stops here
  // because LabelPanel is not the focus widget, so it is not handled twice.
  if (!widget || widget->window() != this || (focus ? widget != focus : widget != this))
    return false;
  auto *key = static_cast<QKeyEvent *>(event);
  // Returning true consumes the key, and the focused control never receives it.
  if (event->type() == QEvent::KeyPress ? FormKeyDown(*key) : FormKeyUp(*key))
    return true;
  // Every other key reaches the surface's key handling too; the surface sees
  // its own keys only once.
  if (widget != LabelPanel)
    QCoreApplication::sendEvent(LabelPanel, event);
  // False lets the original delivery continue, so the focused control also receives the key.
  return false;
}

// PageUp and PageDown scroll one 16-pixel step, not a page, and Home and End jump to the top and
// the bottom. Escape is always consumed, but it clicks Cancel only while Cancel is visible. Every
// other key is passed on.
bool TCoverDesMainScreen::FormKeyDown(const QKeyEvent &key) {
  QScrollBar *bar = ScrollBox1->verticalScrollBar();
  switch (key.key()) {
  case Qt::Key_PageUp:
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    return true;
  case Qt::Key_PageDown:
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return true;
  case Qt::Key_Home:
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    return true;
  case Qt::Key_End:
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    return true;
  case Qt::Key_Escape:
    if (CancelButton->isVisible())
      CancelButton->click();
    return true;
  default:
    return false;
  }
}

// Holding a keypad key down zooms once, on its release. At 150 %, keypad + still returns true and
// is consumed, although StepZoom changes nothing.
bool TCoverDesMainScreen::FormKeyUp(const QKeyEvent &key) {
  // Keypad + and - zoom when released.
  if (key.isAutoRepeat() || !(key.modifiers() & Qt::KeypadModifier))
    return false;
  if (key.key() == Qt::Key_Plus)
    StepZoom(kZoomStep);
  else if (key.key() == Qt::Key_Minus)
    StepZoom(-kZoomStep);
  else
    return false;
  return true;
}

// ---- tools ----

void TCoverDesMainScreen::SelectTool(TLPanelState state) { Surface().SetPanelState(state); }

// Each tool only switches the surface's panel state. The exclusive group has already set which
// button shows as down.
void TCoverDesMainScreen::PointerButtonClick() { SelectTool(psPointing); }
void TCoverDesMainScreen::DrawLabelButtonClick() { SelectTool(psLabel); }
void TCoverDesMainScreen::DrawSymbolbuttonClick() { SelectTool(psSymbolLabel); }
void TCoverDesMainScreen::DrawRectangleButtonClick() { SelectTool(psRectangle); }
void TCoverDesMainScreen::DrawEllipsebuttonClick() { SelectTool(psEllipse); }
void TCoverDesMainScreen::DrawRoundRectButtonClick() { SelectTool(psRoundRectangle); }
void TCoverDesMainScreen::DrawLinebuttonClick() { SelectTool(psLine); }
void TCoverDesMainScreen::DrawMessageButtonClick() { SelectTool(psMessage); }
void TCoverDesMainScreen::DrawImportanceButtonClick() { SelectTool(psImportance); }
void TCoverDesMainScreen::FieldBoxButtonClick() { SelectTool(psField); }

// setChecked moves the group's selection to the pointer button without emitting clicked, so
// PointerButtonClick is not run a second time.
void TCoverDesMainScreen::LabelPanelDroppedObjectEvent() {
  SelectTool(psPointing);
  Pointerbutton->setChecked(true);
}

// The grid is drawn on the page, so the surface must be repainted to show or hide it. Snapping
// changes nothing on screen and needs no repaint.
void TCoverDesMainScreen::ShowGridClick() {
  Surface().ShowGrid = ShowGrid->isChecked();
  LabelPanel->update();
}

void TCoverDesMainScreen::SnapToGridClick() { Surface().SetSnapToGrid(SnapToGrid->isChecked()); }

// Changes reported while Busy is set, during the first activation or a zoom step, never mark the
// design as changed.
void TCoverDesMainScreen::LabelPanelChangeEvent() {
  if (!Busy)
    SetChangesMade(true);
}

void TCoverDesMainScreen::ZoomSpinnerUpClick() { StepZoom(kZoomStep); }
void TCoverDesMainScreen::ZoomSpinnerDownClick() { StepZoom(-kZoomStep); }

// The new level is the surface's current zoom plus delta. For example, 100 + 10 gives 110, which
// is in range, so the caption becomes "110%".
void TCoverDesMainScreen::StepZoom(int delta) {
  const int level = Surface().ZoomPercent() + delta;
  if (level < kMinZoom || level > kMaxZoom)
    return;
  // Busy is set so that the surface's change events during rescaling are not taken as edits. The
  // previous value is put back rather than false, because a zoom key handled during the first
  // activation's event processing must leave Busy true.
  const bool wasBusy = Busy;
  Busy = true;
  // The selection is cleared before the zoom changes.
  Surface().Overlay().ClearSelection();
  LabelPanel->SetZoom(level);
  FitPage();
  ZoomCaption->setText(QString::number(level) + QLatin1Char('%'));
  LetMessagesRun();
  Busy = wasBusy;
}

} // namespace coverdesign
