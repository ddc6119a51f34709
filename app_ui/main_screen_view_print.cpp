// The main window's view and print commands for the selected fax, and the fax
// printer behind them.
#include "app_ui/main_screen.h"

#include "app/fax_tables.h"
#include "app/printer_choice.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "app/view_print.h"
#include "app_ui/fax_viewer_form.h"
#include "app_ui/pre_print_form.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <exception>
#include <utility>

// The main window's view, print and print set-up commands.
namespace app {
namespace {

// A RecNo equal to RecCount + 1 means no record is current, even when the query has rows.
bool HasCurrentRecord(const xbase::Table &table) {
  return table.Active() && table.QueryRecCount() > 0 && table.RecNo() != table.RecCount() + 1;
}

// The hourglass for the scope of a command.
class TBusyCursor {
public:
  // Qt override cursors stack, so on_ ensures that a Release followed by the destructor restores
  // only once and does not pop another owner's cursor.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { Release(); }
  void Release() {
    if (on_)
      QApplication::restoreOverrideCursor();
    on_ = false;
  }

private:
  bool on_ = true;
};

} // namespace

void TMainScreen::SetUpFaxPrinter() {
  // The header and footer start disabled. PrintbuttonClick enables them and sets their captions
  // per job from the saved print options.
  faximage::TQfxFaxPrinter::SetCaption("QFX Fax Printer");
  faximage::FontSpec font{.Family = "Arial", .PointSize = 8};
  qfxFaxPrinter1.FaxFooter().SetCaption("Page: $P of $N");
  qfxFaxPrinter1.FaxFooter().SetEnabled(false);
  qfxFaxPrinter1.FaxFooter().SetFont(font);
  qfxFaxPrinter1.FaxHeader().SetCaption("FILE: $F");
  qfxFaxPrinter1.FaxHeader().SetEnabled(false);
  qfxFaxPrinter1.FaxHeader().SetFont(font);
  qfxFaxPrinter1.SetMultiPage(false);
  QfxFaxPrinterStatus1.SetCaption("Print Status");
  QfxFaxPrinterStatus1.SetPosition(faximage::poScreenCenter);
  qfxFaxPrinter1.SetStatusDisplay(&QfxFaxPrinterStatus1);
  // Each progress report is forwarded to qfxFaxPrinter1FaxPrintStatus.
  qfxFaxPrinter1.OnFaxPrintStatus = [this](faximage::TQfxCustomFaxPrinter &,
                                           faximage::TFaxPrintProgress) {
    qfxFaxPrinter1FaxPrintStatus();
  };
}

// Handling events during a print keeps the window responsive and lets a close request reach
// AbortPrintBeforeClose.
void TMainScreen::qfxFaxPrinter1FaxPrintStatus() { QApplication::processEvents(); }

bool TMainScreen::AbortPrintBeforeClose() {
  // A false result means no job is running and the window may close now. A true result means the
  // close must wait for PrintbuttonClick to finish.
  if (!qfxFaxPrinter1.Printing())
    return false;
  // The printer and its file must outlive the job, so the window stays until
  // PrintFax has returned.
  closeAfterPrint_ = true;
  qfxFaxPrinter1.PrintAbort();
  return true;
}

namespace {

// The current record's file and description line; an empty path when there
// is no record or its file is missing.
TFaxFileToShow FindCurrentFax(bool received, xbase::Table &faxTable, xbase::Table &recTable,
                              std::string &description) {
  // An exception while reading the row gives an empty file, the same as having no record.
  try {
    if (received) {
      if (!HasCurrentRecord(recTable))
        return {};
      TReceivedFaxRecord r = ReadReceivedRecord(recTable);
      description = FaxDescription(r);
      return FindReceivedFaxFile(r.faxFile);
    }
    if (!HasCurrentRecord(faxTable))
      return {};
    TOutgoingFaxRecord r = ReadOutgoingRecord(faxTable);
    description = FaxDescription(r);
    return FindOutgoingFaxFile(r.faxDoc, r.faxCover);
  } catch (const std::exception &) {
    return {};
  }
}

// Shows statusText, finds the current fax and its description; a missing file
// is reported and gives an empty path.
TFaxFileToShow PrepareCurrentFax(TMainScreen &screen, const char *statusText, TBusyCursor &cursor,
                                 std::string &description) {
  screen.Status->setText(statusText);
  QApplication::processEvents();
  TFaxFileToShow file = FindCurrentFax(screen.NoteBook->currentIndex() != 0, screen.FaxTable,
                                       screen.RecTable, description);
  if (file.Path.empty()) {
    // The busy cursor is released before the message box, so the box is not shown under the
    // hourglass.
    cursor.Release();
    // A file that is there but cannot be shown is not called missing.
    if (file.Problem.empty() || file.Missing)
      platform::InfoBox("Error - fax file missing" +
                        (file.Problem.empty() ? std::string() : "\n" + file.Problem));
    else
      platform::InfoBox("Error opening fax file\n" + file.Problem);
    screen.Status->setText("");
  }
  return file;
}

} // namespace

void TMainScreen::mnuViewPrintClick() {
  // A hidden window ignores the command, and a running print job gets a beep.
  if (!isVisible())
    return;
  if (qfxFaxPrinter1.Printing()) {
    platform::MessageBeep(0);
    return;
  }
  TBusyCursor cursor;
  std::string description;
  TFaxFileToShow file =
      PrepareCurrentFax(*this, "Preparing files for viewing...", cursor, description);
  if (file.Path.empty())
    return;
  try {
    Status->setText("Loading viewer...");
    QApplication::processEvents();
    TFaxViewer viewer(this);
    viewer.FileToView = file.Path;
    viewer.PrintHeaderText = description;
    viewer.StatusTitle = "Fax printout";
    viewer.FaxPrinter->FaxHeader().SetCaption("Fax printout");
    // The cursor is released before the modal viewer, so the user can work in it normally.
    cursor.Release();
    platform::RunModal(viewer);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  Status->setText("");
}

void TMainScreen::PrintbuttonClick() {
  // A running job, or any current printer user, blocks a second print.
  if (qfxFaxPrinter1.Printing() || faxPrinterUsers_ > 0) {
    platform::MessageBeep(0);
    return;
  }
  TFaxPrinterInUse inUse(*this);
  if (!SelectPrinter(true))
    return;
  TBusyCursor cursor;
  std::string description;
  TFaxFileToShow file =
      PrepareCurrentFax(*this, "Preparing files for printing...", cursor, description);
  if (file.Path.empty())
    return;
  try {
    qfxFaxPrinter1.SetFileName(file.Path);
    // The print range starts as the whole file, from 1 to NumPages.
    int pages = qfxFaxPrinter1.NumPages();
    qfxFaxPrinter1.SetFromPage(1);
    qfxFaxPrinter1.SetToPage(uint16_t(pages));
    LoadPrintOptions();
    TAppSettings &settings = AppSettings;
    TPrePrintForm form(this);
    // The maximum is at least 1, so a file reporting 0 pages still gives the spin boxes a valid
    // range.
    for (QSpinBox *edit : {form.FromPage, form.ToPage})
      edit->setMaximum(std::max(1, pages));
    form.FromPage->setValue(1);
    form.ToPage->setValue(pages);
    form.PrintMultiPage->setChecked(settings.PrintMultiPage);
    form.PrintHeader->setChecked(settings.PrintHeader);
    form.PrintFooter->setChecked(settings.PrintFooter);
    form.StretchToFit->setChecked(settings.PrintStretch);
    platform::CenterForm(&form);
    cursor.Release();
    int result = platform::RunModal(form);
    // The check boxes are saved whether the form was accepted or cancelled. A failure to save is
    // ignored.
    settings.PrintMultiPage = form.PrintMultiPage->isChecked();
    settings.PrintHeader = form.PrintHeader->isChecked();
    settings.PrintFooter = form.PrintFooter->isChecked();
    settings.PrintStretch = form.StretchToFit->isChecked();
    try {
      SavePrintOptions();
    } catch (const std::exception &) {
    }
    if (result == 1) {
      qfxFaxPrinter1.SetFromPage(uint16_t(form.FromPage->value()));
      qfxFaxPrinter1.SetToPage(uint16_t(form.ToPage->value()));
      qfxFaxPrinter1.SetPrintScale(settings.PrintStretch ? faximage::psFitToPage
                                                         : faximage::psNone);
      qfxFaxPrinter1.SetMultiPage(settings.PrintMultiPage);
      qfxFaxPrinter1.FaxHeader().SetEnabled(settings.PrintHeader);
      // The header caption is the fax's description line. The footer's page caption is restored
      // when enabled.
      qfxFaxPrinter1.FaxHeader().SetCaption(settings.PrintHeader ? description : "");
      qfxFaxPrinter1.FaxFooter().SetEnabled(settings.PrintFooter);
      qfxFaxPrinter1.FaxFooter().SetCaption(settings.PrintFooter ? "Page: $P of $N" : "");
      // Printing goes ahead only when ChoosePdfFile returns true.
      if (ChoosePdfFile(this, file.Path))
        qfxFaxPrinter1.PrintFax();
    }
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  Status->setText("");
  // std::exchange clears the flag. The queued close runs after this handler returns, so the
  // printer and its file outlive PrintFax.
  if (std::exchange(closeAfterPrint_, false))
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TMainScreen::PrintSetup1Click() {
  if (qfxFaxPrinter1.Printing()) {
    platform::MessageBeep(0);
    return;
  }
  // Print set-up is offered only after SelectPrinter(true) succeeds.
  if (!SelectPrinter(true))
    return;
  try {
    PrintDialog1.Execute(this);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

} // namespace app
