// The fax viewer's controls and menus, its paging, zoom and rotation steps,
// and printing or saving the fax shown.
#include "app_ui/fax_viewer_form.h"

#include "app/fax_records.h"
#include "app/printer_choice.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "app_ui/pre_print_form.h"
#include "faximage/qt/fax_printer.h"
#include "faximage/qt/fax_viewer.h"
#include "platform/desktop_services.h"
#include "platform/form_placement.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/qt_form_placement.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace app {

namespace {

// One runner shared by every viewer. While it is empty, exports run the save dialog's own exec.
TSaveDialogRunner &SaveRunner() {
  static TSaveDialogRunner runner;
  return runner;
}

// Icon-only tool button. The hint doubles as the accessible name because the button has no
// caption.
QToolButton *MakeGlyphButton(QWidget *parent, const char *name, const char *hint,
                             QStyle::StandardPixmap glyph) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setIcon(b->style()->standardIcon(glyph));
  b->setIconSize(QSize(24, 24));
  b->setFixedSize(36, 36);
  return b;
}

// With a group the item becomes checkable and joins that group. The data value carries the zoom
// step, rotation index or export kind that the handlers read back.
QAction *MakeItem(QMenu *menu, QActionGroup *group, const char *name, const char *caption,
                  int data) {
  auto *a = menu->addAction(caption);
  a->setObjectName(name);
  a->setData(data);
  if (group) {
    a->setCheckable(true);
    group->addAction(a);
  }
  return a;
}

// Strips spaces, tabs, CR and LF from both ends, so "  fax1 \n" gives "fax1". All-whitespace input
// gives an empty string.
std::string Trimmed(const std::string &s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

// Swaps in a new runner and hands back the old one, so a caller can put it back afterwards.
TSaveDialogRunner TFaxViewer::SetSaveDialogRunner(TSaveDialogRunner runner) {
  TSaveDialogRunner previous = SaveRunner();
  SaveRunner() = std::move(runner);
  return previous;
}

TFaxViewer::TFaxViewer(QWidget *parent) : QDialog(parent) {
  setObjectName("FaxViewer");
  setWindowTitle("Fax Viewer");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  QFont font("Arial");
  font.setPixelSize(13);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  resize(594, 386);

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  QMenu *view = MainMenu->addMenu("&View");
  auto *zoomGroup = new QActionGroup(this);
  // Each caption shows twice its step, so step 25 is labelled "50%".
  N25PercentItem = MakeItem(view, zoomGroup, "N25PercentItem", "50%", 25);
  N50PercentItem = MakeItem(view, zoomGroup, "N50PercentItem", "100%", 50);
  N75PercentItem = MakeItem(view, zoomGroup, "N75PercentItem", "150%", 75);
  N100PercentItem = MakeItem(view, zoomGroup, "N100PercentItem", "200%", 100);
  // Zoom choices are refused with a beep while Zoom still holds 66, the value FormCreate sets
  // before any file is shown, or while a print job runs. The checks are then cleared again.
  connect(zoomGroup, &QActionGroup::triggered, this, [this](QAction *a) {
    if (Zoom == 66 || Busy()) {
      platform::MessageBeep(0);
      UncheckZoomChoices();
      return;
    }
    SetZoom(a->data().toInt());
  });
  QMenu *rotation = MainMenu->addMenu("Rotation");
  auto *rotateGroup = new QActionGroup(this);
  NoRotateItem = MakeItem(rotation, rotateGroup, "NoRotateItem", "No rotation", 0);
  Rotate90Item = MakeItem(rotation, rotateGroup, "Rotate90Item", "Rotate 90 degrees", 1);
  Rotate180Item = MakeItem(rotation, rotateGroup, "Rotate180Item", "Rotate 180 degrees", 2);
  Rotate270Item = MakeItem(rotation, rotateGroup, "Rotate270Item", "Rotate 270 degrees", 3);
  connect(rotateGroup, &QActionGroup::triggered, this, [this](QAction *a) { RotateItemClick(a); });
  QMenu *exportMenu = MainMenu->addMenu("Export");
  ExportasBMPFile1 =
      MakeItem(exportMenu, nullptr, "ExportasBMPFile1", "Export this page as BMP File", 0);
  ExportasPCXFile1 =
      MakeItem(exportMenu, nullptr, "ExportasPCXFile1", "Export this page as PCX File", 1);
  ExportthispageasDCXFile1 =
      MakeItem(exportMenu, nullptr, "ExportthispageasDCXFile1", "Export this page as DCX File", 2);
  // Each export item passes itself to the handler, which reads the format from its data.
  for (QAction *a : {ExportasBMPFile1, ExportasPCXFile1, ExportthispageasDCXFile1})
    connect(a, &QAction::triggered, this, [this, a] { ExportasBMPFile1Click(a); });

  FaxViewer = new faximage::TQfxFaxViewer(this);
  FaxViewer->setObjectName("FaxViewer");
  FaxViewer->SetScaling(false);
  FaxViewer->SetAutoScaleMode(faximage::asHalfWidth);
  FaxViewer->SetBusyCursor(faximage::crHourGlass);
  QFont bold("Arial");
  bold.setPixelSize(13);
  bold.setBold(true);
  FaxViewer->setFont(bold);
  FaxViewer->setFocusPolicy(Qt::StrongFocus);
  FaxViewer->OnPageChange = [this](faximage::TQfxCustomFaxViewer &) { FaxViewerPageChange(); };
  FaxViewer->OnViewerError = [this](faximage::TQfxCustomFaxViewer &, int code) {
    FaxViewerViewerError(code);
  };

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName("StatusPanel");
  StatusPanel->setFixedHeight(27);
  StatusPanel->setAlignment(Qt::AlignCenter);
  QFont small("Arial");
  small.setPixelSize(11);
  StatusPanel->setFont(small);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(50);
  Panel2->setFrameShape(QFrame::NoFrame);
  FirstButton = MakeGlyphButton(Panel2, "FirstButton", "First page", QStyle::SP_MediaSkipBackward);
  PrevButton = MakeGlyphButton(Panel2, "PrevButton", "Previous page", QStyle::SP_MediaSeekBackward);
  NextButton = MakeGlyphButton(Panel2, "NextButton", "Next page", QStyle::SP_MediaSeekForward);
  LastButton = MakeGlyphButton(Panel2, "LastButton", "Last page", QStyle::SP_MediaSkipForward);
  // Paging buttons stay hidden until SetFaxFile finds a file with more than one page.
  for (QToolButton *b : {FirstButton, PrevButton, NextButton, LastButton})
    b->setVisible(false);
  PrinterSetupButton = MakeGlyphButton(Panel2, "PrinterSetupButton", "Printer setup",
                                       QStyle::SP_FileDialogDetailedView);
  Printbutton = MakeGlyphButton(Panel2, "Printbutton", "Print", QStyle::SP_DialogSaveButton);
  // The Tag values match the argument each print button passes to PrintButtonClick: 1 prints a
  // range, 2 prints the current page.
  Printbutton->setProperty("Tag", 1);
  PrintSinglePageButton =
      MakeGlyphButton(Panel2, "PrintSinglePageButton", "Print current page", QStyle::SP_FileIcon);
  PrintSinglePageButton->setProperty("Tag", 2);
  ZoomInButton = MakeGlyphButton(Panel2, "ZoomInButton", "Zoom in", QStyle::SP_ArrowUp);
  ZoomOutButton = MakeGlyphButton(Panel2, "ZoomOutButton", "Zoom out", QStyle::SP_ArrowDown);
  Helpbutton = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), "&Help", Panel2);
  Helpbutton->setObjectName("Helpbutton");
  Helpbutton->setToolTip("Get help for Fax Viewer");
  Helpbutton->setAutoDefault(false);
  CloseButton =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "C&lose", Panel2);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setToolTip("Close the Fax Viewer");
  CloseButton->setDefault(true);

  connect(FirstButton, &QToolButton::clicked, this, [this] { FirstButtonClick(); });
  connect(PrevButton, &QToolButton::clicked, this, [this] { PrevButtonClick(); });
  connect(NextButton, &QToolButton::clicked, this, [this] { NextButtonClick(); });
  connect(LastButton, &QToolButton::clicked, this, [this] { LastButtonClick(); });
  connect(PrinterSetupButton, &QToolButton::clicked, this, [this] { PrinterSetupButtonClick(); });
  connect(Printbutton, &QToolButton::clicked, this, [this] { PrintButtonClick(1); });
  connect(PrintSinglePageButton, &QToolButton::clicked, this, [this] { PrintButtonClick(2); });
  connect(ZoomInButton, &QToolButton::clicked, this, [this] { ZoomInButtonClick(); });
  connect(ZoomOutButton, &QToolButton::clicked, this, [this] { ZoomOutButtonClick(); });
  connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });

  auto *buttons = new QHBoxLayout(Panel2);
  buttons->setContentsMargins(6, 6, 6, 6);
  for (QWidget *w : std::initializer_list<QWidget *>{
           FirstButton, PrevButton, NextButton, LastButton, PrinterSetupButton, Printbutton,
           PrintSinglePageButton, ZoomInButton, ZoomOutButton})
    buttons->addWidget(w);
  buttons->addStretch();
  buttons->addWidget(Helpbutton);
  buttons->addWidget(CloseButton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(FaxViewer, 1);
  layout->addWidget(StatusPanel);
  layout->addWidget(Panel2);

  // The printer, its status window, the setup dialog and the unpacker are owned by Components, not
  // by the Qt widget tree.
  PrinterStatus = new faximage::TQfxFaxPrinterStatus(&Components);
  PrinterStatus->SetName("PrinterStatus");
  PrinterStatus->SetPosition(faximage::poScreenCenter);
  PrinterStatus->SetVisible(false);
  PrinterStatus->SetCaption("Print Status");
  FaxPrinter = new faximage::TQfxFaxPrinter(&Components);
  FaxPrinter->SetName("FaxPrinter");
  faximage::TQfxFaxPrinter::SetCaption("QFX Fax Printer");
  faximage::FontSpec marginFont{.Family = "Arial", .PointSize = 11};
  FaxPrinter->FaxHeader().SetCaption("File: $F");
  // Header and footer start disabled. Each print switches them on or off from the saved settings.
  FaxPrinter->FaxHeader().SetEnabled(false);
  FaxPrinter->FaxHeader().SetFont(marginFont);
  FaxPrinter->FaxFooter().SetCaption("Page: $P of $N");
  FaxPrinter->FaxFooter().SetEnabled(false);
  FaxPrinter->FaxFooter().SetFont(marginFont);
  FaxPrinter->SetMultiPage(false);
  FaxPrinter->SetStatusDisplay(PrinterStatus);
  FaxPrinter->OnFaxPrintStatus = [this](faximage::TQfxCustomFaxPrinter &,
                                        faximage::TFaxPrintProgress) {
    FaxPrinterFaxPrintStatus();
  };

  PrinterSetupDialog1 = new faximage::TPrintDialog(&Components);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");

  QfxFaxUnpacker1 = new faximage::TQfxFaxUnpacker(&Components);
  QfxFaxUnpacker1->SetName("QfxFaxUnpacker1");
  QfxFaxUnpacker1->SetWhitespaceFrom(50);
  QfxFaxUnpacker1->SetWhitespaceTo(10);
  QfxFaxUnpacker1->SetAutoScaleMode(faximage::asNone);

  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName("SaveDialog1");
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setNameFilter("BMP File (*.BMP *.bmp)");
  SaveDialog1->setOption(QFileDialog::ReadOnly, false);

  // Resets the viewer state and restores the saved window placement last, once all the controls
  // exist.
  FormCreate();
}

TFaxViewer::~TFaxViewer() = default;

// The caller sets FileToView before the window is shown. FormActivate copies it into FileInUse.
void TFaxViewer::FormCreate() {
  PrintRangeSet = false;
  FileToView.clear();
  Zoom = 66;
  FirstActivation = true;
  StatusTitle.clear();
  try {
    // A failure to restore placement is ignored, and the window keeps its constructor size.
    platform::LoadFormPlacement(this);
  } catch (...) {
  }
}

// Queued, so FormActivate runs after the show has finished and the viewer has its real width for
// the zoom choice.
void TFaxViewer::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (FirstActivation)
    QMetaObject::invokeMethod(
        this, [this] { FormActivate(); }, Qt::QueuedConnection);
}

// First activation only. It checks whether anything can print, loads the file, then pops one entry
// off the application's override-cursor stack.
void TFaxViewer::FormActivate() {
  if (!FirstActivation)
    return;
  FileInUse = FileToView;
  UncheckRotationChoices();
  FirstActivation = false;
  try {
    TPrinterService *service = PrinterService();
    // With no printer service, or one offering no printers and no PDF output, all three print
    // controls are disabled for the life of the window.
    if (!service || (service->Printers().empty() && !service->CanPrintToPdfFile())) {
      Printbutton->setEnabled(false);
      PrintSinglePageButton->setEnabled(false);
      PrinterSetupButton->setEnabled(false);
    }
  } catch (...) {
  }
  SetFaxFile();
  QApplication::restoreOverrideCursor();
}

// For example "Page 2 of 5", or "Inbox: Page 2 of 5" when StatusTitle is "Inbox".
void TFaxViewer::ShowPageStatus() {
  QString page = QString("Page %1 of %2").arg(FaxViewer->CurPage()).arg(FaxViewer->NumPages());
  if (!StatusTitle.empty())
    page = QString::fromStdString(StatusTitle) + ": " + page;
  StatusPanel->setText(page);
}

void TFaxViewer::SetFaxFile() {
  try {
    FaxViewer->StartUpdate();
    FaxViewer->SetFileName(FileInUse);
    int pw = FaxViewer->PageWidth();
    int w = FaxViewer->width();
    int step = 50;
    // The starting zoom fits the window. If the window is at least as wide as the page, or before
    // a page width is known, the step is 50. Otherwise a page 1728 wide in a 600-wide window gives
    // z = 600*150/1728 = 52, so 50, while a 400-wide window gives 34, so 25.
    if (w < pw) {
      int z = pw > 0 ? w * 150 / pw : 0;
      step = z > 36 ? 50 : 25;
    }
    SetZoom(step);
    if (Zoom != step)
      FaxViewer->EndUpdate();
    ShowPageStatus();
  } catch (...) {
    // What is wrong with the file, else what the viewer met in its pages.
    std::string problem = QffFileProblem(FileInUse);
    if (problem.empty())
      problem = FileInUse + ": " + platform::ExceptionMessage(std::current_exception());
    try {
      FaxViewer->SetFileName("");
    } catch (...) {
    }
    // Balances the StartUpdate made before the load failed.
    FaxViewer->EndUpdate();
    platform::ShowErrorMessage("Error opening fax file\n" + problem);
    StatusPanel->setText("No file loaded");
  }
  // Paging controls appear only for a loaded file of two or more pages.
  bool many = !FaxViewer->FileName().empty() && FaxViewer->NumPages() > 1;
  for (QToolButton *b : {FirstButton, PrevButton, NextButton, LastButton})
    b->setVisible(many);
}

void TFaxViewer::UncheckRotationChoices() {
  for (QAction *a : {NoRotateItem, Rotate90Item, Rotate180Item, Rotate270Item})
    a->setChecked(false);
}

void TFaxViewer::UncheckZoomChoices() {
  for (QAction *a : {N25PercentItem, N50PercentItem, N75PercentItem, N100PercentItem})
    a->setChecked(false);
}

// Does nothing when the step is unchanged. Step 100 switches scaling off. Any other step scales
// both axes by step/100, so 75 gives 75/100. The menu then checks the item whose data equals the
// step.
void TFaxViewer::SetZoom(int32_t step) {
  if (step == Zoom)
    return;
  Zoom = step;
  if (step == 100) {
    FaxViewer->SetScaling(false);
  } else {
    FaxViewer->StartUpdate();
    FaxViewer->SetScaling(true);
    FaxViewer->SetHorizMult(uint32_t(step));
    FaxViewer->SetHorizDiv(100);
    FaxViewer->SetVertMult(uint32_t(step));
    FaxViewer->SetVertDiv(100);
    FaxViewer->EndUpdate();
  }
  UncheckZoomChoices();
  for (QAction *a : {N25PercentItem, N50PercentItem, N75PercentItem, N100PercentItem})
    if (a->data().toInt() == step)
      a->setChecked(true);
}

void TFaxViewer::ZoomInButtonClick() {
  // Steps 25, 50, 75, 100. Zoom in beeps at 100 or before a file has set the zoom.
  if (Zoom == 66 || Zoom >= 100) {
    platform::MessageBeep(0);
    return;
  }
  SetZoom(Zoom + 25);
}

void TFaxViewer::ZoomOutButtonClick() {
  // Zoom out beeps at 25 or while Zoom still holds 66.
  if (Zoom == 66 || Zoom <= 25) {
    platform::MessageBeep(0);
    return;
  }
  SetZoom(Zoom - 25);
}

// If the viewer rejects the rotation, the chosen item is unchecked and the error shown. Otherwise
// only the chosen item stays checked.
void TFaxViewer::RotateItemClick(QAction *item) {
  try {
    FaxViewer->SetRotation(uint8_t(item->data().toInt()));
  } catch (const std::exception &e) {
    item->setChecked(false);
    platform::ShowErrorMessage(e.what());
    return;
  }
  UncheckRotationChoices();
  item->setChecked(true);
}

// Takes the viewer's page-turning method as a member pointer, so all four paging buttons share the
// same empty-file and error handling.
void TFaxViewer::TurnPage(void (faximage::TQfxCustomFaxViewer::*turn)()) {
  if (FaxViewer->NumPages() == 0)
    return;
  try {
    (FaxViewer->*turn)();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  // The viewer closes a fax whose page cannot be read (it has said why by
  // now); the window no longer offers its pages.
  if (!FaxViewer->FileName().empty() && FaxViewer->NumPages() == 0) {
    StatusPanel->setText("No file loaded");
    for (QToolButton *b : {FirstButton, PrevButton, NextButton, LastButton})
      b->setVisible(false);
  }
}

void TFaxViewer::FirstButtonClick() { TurnPage(&faximage::TQfxCustomFaxViewer::FirstPage); }
void TFaxViewer::PrevButtonClick() { TurnPage(&faximage::TQfxCustomFaxViewer::PrevPage); }
void TFaxViewer::NextButtonClick() { TurnPage(&faximage::TQfxCustomFaxViewer::NextPage); }
void TFaxViewer::LastButtonClick() { TurnPage(&faximage::TQfxCustomFaxViewer::LastPage); }

// Errors while refreshing the status line are swallowed.
void TFaxViewer::FaxViewerPageChange() {
  try {
    if (!FaxViewer->FileName().empty())
      ShowPageStatus();
    else
      StatusPanel->setText("No file loaded");
  } catch (...) {
  }
}

void TFaxViewer::FaxViewerViewerError(int code) {
  platform::ShowErrorMessage("Viewer error " + std::to_string(code));
}

// Zoom changes, printer setup and printing are all refused while a job is running.
bool TFaxViewer::Busy() { return FaxPrinter->Printing(); }

void TFaxViewer::PrinterSetupButtonClick() {
  if (Busy()) {
    platform::MessageBeep(0);
    return;
  }
  try {
    // Needs a printer chosen and a file loaded. The first setup presets the range to every page.
    if (!SelectPrinter(true) || FaxViewer->FileName().empty())
      return;
    FaxPrinter->SetFileName(FaxViewer->FileName());
    if (!PrintRangeSet) {
      FaxPrinter->SetFromPage(1);
      FaxPrinter->SetToPage(FaxPrinter->NumPages());
    }
    FaxPrinter->PrintSetup();
    // From here on the range set in setup is kept, and later prints do not reset it to all pages.
    PrintRangeSet = true;
  } catch (...) {
  }
}

void TFaxViewer::PrintButtonClick(int tag) {
  if (Busy()) {
    platform::MessageBeep(0);
    return;
  }
  // Tag 2 prints only the current page. Its range fields are locked to that page and multi-page
  // printing is off for that job.
  bool currentOnly = tag == 2;
  if (!SelectPrinter(true) || Trimmed(FaxViewer->FileName()).empty())
    return;
  TAppSettings &settings = AppSettings;
  int from = 1, to = 1;
  // 2 stands for a cancelled form until the form runs. Only a modal result of 1 prints.
  int result = 2;
  try {
    LoadPrintOptions();
    FaxPrinter->SetFileName(FaxViewer->FileName());
    if (!PrintRangeSet) {
      FaxPrinter->SetFromPage(1);
      FaxPrinter->SetToPage(FaxPrinter->NumPages());
    }
    PrintRangeSet = true;

    TPrePrintForm form(this);
    if (currentOnly) {
      form.FromPage->setEnabled(false);
      form.ToPage->setEnabled(false);
      form.PrintMultiPage->setEnabled(false);
      form.FromPage->setValue(FaxViewer->CurPage());
      form.ToPage->setValue(FaxViewer->CurPage());
    } else {
      form.FromPage->setEnabled(true);
      form.ToPage->setEnabled(true);
      form.PrintMultiPage->setEnabled(true);
      form.FromPage->setMaximum(std::max<int>(1, FaxPrinter->NumPages()));
      form.ToPage->setMaximum(std::max<int>(1, FaxPrinter->NumPages()));
      form.FromPage->setValue(FaxPrinter->FromPage());
      form.ToPage->setValue(FaxPrinter->ToPage());
    }
    form.PrintHeader->setEnabled(true);
    form.PrintFooter->setEnabled(true);
    form.PrintMultiPage->setChecked(settings.PrintMultiPage);
    form.PrintHeader->setChecked(settings.PrintHeader);
    form.PrintFooter->setChecked(settings.PrintFooter);
    form.StretchToFit->setChecked(settings.PrintStretch);
    platform::CenterForm(&form);
    result = platform::RunModal(form);
    from = form.FromPage->value();
    to = form.ToPage->value();
    // A current-page print leaves the saved multi-page choice untouched, because that box was
    // disabled.
    if (!currentOnly)
      settings.PrintMultiPage = form.PrintMultiPage->isChecked();
    settings.PrintHeader = form.PrintHeader->isChecked();
    settings.PrintFooter = form.PrintFooter->isChecked();
    settings.PrintStretch = form.StretchToFit->isChecked();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
    return;
  }
  try {
    // Options are saved whether the form was accepted or cancelled, and failures here are ignored.
    SavePrintOptions();
  } catch (...) {
  }
  if (result != 1)
    return;
  try {
    FaxPrinter->SetFromPage(uint16_t(from));
    FaxPrinter->SetToPage(uint16_t(to));
    FaxPrinter->SetPrintScale(settings.PrintStretch ? faximage::psFitToPage : faximage::psNone);
    FaxPrinter->SetMultiPage(currentOnly ? false : settings.PrintMultiPage);
    FaxPrinter->FaxHeader().SetEnabled(settings.PrintHeader);
    FaxPrinter->FaxFooter().SetEnabled(settings.PrintFooter);
    FaxPrinter->FaxFooter().SetCaption(settings.PrintFooter ? "Page: $P of $N" : "");
    FaxPrinter->FaxHeader().SetCaption(settings.PrintHeader ? PrintHeaderText : "");
    if (ChoosePdfFile(this, FaxViewer->FileName()))
      FaxPrinter->PrintFax();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  // After a current-page print the range goes back to every page, so the single page does not
  // carry over into later prints or setup, which keep the range once PrintRangeSet is true.
  if (currentOnly) {
    try {
      FaxPrinter->SetFromPage(1);
      FaxPrinter->SetToPage(FaxPrinter->NumPages());
    } catch (...) {
    }
  }
  // closeEvent sets this when a close was asked for during the job. The close is queued so it
  // happens after this handler has returned.
  if (closeAfterPrint_)
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

// Runs pending events each time the printer reports progress, so the window keeps handling input
// while a job prints.
void TFaxViewer::FaxPrinterFaxPrintStatus() { QApplication::processEvents(); }

void TFaxViewer::ExportasBMPFile1Click(QAction *item) {
  static const char *const formats[] = {"BMP", "PCX", "DCX"};
  // The kind is clamped to 0..2 before indexing formats. The filter then reads, for example, "PCX
  // File (*.PCX *.pcx)".
  int kind = std::clamp(item->data().toInt(), 0, 2);
  QString format = formats[kind];
  if (FaxViewer->FileName().empty()) {
    platform::MessageBeep(0);
    return;
  }
  SaveDialog1->setNameFilter(QString("%1 File (*.%1 *.%2)").arg(format, format.toLower()));
  SaveDialog1->setDefaultSuffix(format);
  SaveDialog1->selectFile("*." + format);
  // An installed runner takes the place of exec, and its result is compared with QDialog::Accepted
  // in the same way.
  int accepted = SaveRunner() ? SaveRunner()(*SaveDialog1) : SaveDialog1->exec();
  if (accepted != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
    return;
  try {
    // The unpacker takes the viewer's whitespace settings for each export, replacing the ones set
    // in the constructor.
    QfxFaxUnpacker1->SetWhitespaceCompression(FaxViewer->WhitespaceCompression());
    QfxFaxUnpacker1->SetWhitespaceFrom(FaxViewer->WhitespaceFrom());
    QfxFaxUnpacker1->SetWhitespaceTo(FaxViewer->WhitespaceTo());
    QfxFaxUnpacker1->SetInFileName(FaxViewer->FileName());
    QfxFaxUnpacker1->SetOutFileName(SaveDialog1->selectedFiles().first().toStdString());
    uint32_t page = FaxViewer->CurPage();
    if (kind == 0)
      QfxFaxUnpacker1->ExportPageAsBMP(page);
    else if (kind == 1)
      QfxFaxUnpacker1->ExportPageAsPCX(page);
    else
      QfxFaxUnpacker1->ExportPageAsDCX(page);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

void TFaxViewer::HelpButtonClick() { platform::ShowHelpContext(1021); }

void TFaxViewer::CloseButtonClick() { close(); }

// A close during printing aborts the job and is refused for now, so the print command closes the
// window when it finishes. Otherwise placement is saved (ignoring errors) and the close goes
// ahead.
void TFaxViewer::closeEvent(QCloseEvent *event) {
  if (FaxPrinter->Printing()) {
    // The job ends first; the print command closes the window once it returns.
    closeAfterPrint_ = true;
    FaxPrinter->PrintAbort();
    event->ignore();
    return;
  }
  try {
    platform::SaveFormPlacement(this);
  } catch (...) {
  }
  event->accept();
}

} // namespace app
