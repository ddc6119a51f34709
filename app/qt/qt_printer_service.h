// The printers of the system seen through Qt, with the one selected printer
// every print dialog and fax print shares.
#pragma once

#include "app/printer_choice.h"
#include "faximage/qt/print_job.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace app {

// The system's printers (QPrinterInfo) and one process-wide selected printer,
// the system default at first. With QV_PRINT_TO_PDF=<folder> the list holds
// one printer, "PDF", the default, whose jobs become numbered PDF files in
// that folder (job00001.pdf, ...).
class TQtPrinterService : public TPrinterService, public faximage::TFaxPrinterProvider {
public:
  TQtPrinterService();
  // The given printers in place of the system's, for tests.
  TQtPrinterService(QStringList printers, int defaultIndex);
  ~TQtPrinterService() override;

  std::vector<std::string> Printers() override;
  int DefaultPrinterIndex() override { return default_; }
  int PrinterIndex() override { return selected_; }
  void SetPrinterIndex(int index) override;
  void ResetDevMode() override;
  int AskForPrinter(const std::vector<std::string> &printers, int preselected) override;
  // Qt writes PDF files itself: that destination is always there.
  bool CanPrintToPdfFile() override { return true; }
  // The selection becomes a PDF file, named by the user before each print
  // (ChoosePdfFile) unless a print dialog named it.
  bool SelectPdfFile() override;

  // Before a print is started: when it goes into a PDF file that no print
  // dialog has named, asks for the file (suggestedName.pdf in the folder last
  // used, at first the home folder). False when the user cancelled; the print
  // is then not started.
  bool ChoosePdfFile(QWidget *parent, const QString &suggestedName);
  // The question ChoosePdfFile asks: the chosen path, empty when cancelled.
  using TPdfFileQuestion = std::function<QString(QWidget *parent, const QString &proposed)>;
  TPdfFileQuestion AskPdfFile;

  // The QPrinter of the selection, for the fax printer and the print dialogs;
  // call once per print job (in PDF mode each call names the next file).
  // Throws when no printer is selected.
  QPrinter &PrinterForJob() override;
  // The QPrinter of the selection for print dialogs; reserves no PDF name.
  // Throws when no printer is selected.
  QPrinter &Printer() override;
  // The printer named in Printer() after an accepted dialog becomes the
  // selection; a PDF file chosen there is a target for the coming jobs only.
  // The fax queue is refused (false) and the selection before stays.
  bool PrinterChosen() override;
  // Selects the printer called name, looking at the system's list again when
  // it is not known yet; false when there is none of that name.
  bool SelectByName(const QString &name);
  bool PdfMode() const { return !pdfFolder_.isEmpty(); }

  // The installed service when it is this Qt version, else nullptr.
  static TQtPrinterService *Installed();

private:
  void MakePrinter();

  QStringList names_;
  int default_ = -1;
  int selected_ = -1;
  QString pdfFolder_;
  std::unique_ptr<QPrinter> printer_;
  // The PDF file destination was chosen without a print dialog naming the file.
  bool askPdfEachPrint_ = false;
  QString lastPdfFolder_;
};

// ChoosePdfFile of the installed Qt printer service for a print of faxFile;
// true when there is no such service.
bool ChoosePdfFile(QWidget *parent, const std::string &faxFile);

} // namespace app
