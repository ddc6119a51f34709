// The printers of the system seen through Qt, with the one selected printer
// every print dialog and fax print shares.
#pragma once

#include "app/printer_choice.h"
#include "faximage/qt/print_job.h"

#include <QString>
#include <QStringList>
#include <memory>

class QPrinter;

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

  // The QPrinter of the selection, for the fax printer and the print dialogs;
  // call once per print job (in PDF mode each call names the next file).
  // Throws when no printer is selected.
  QPrinter &PrinterForJob() override;
  // The QPrinter of the selection for print dialogs; reserves no PDF name.
  // Throws when no printer is selected.
  QPrinter &Printer() override;
  // The printer named in Printer() after an accepted dialog becomes the
  // selection; a PDF file chosen there is a target for the coming jobs only.
  void PrinterChosen() override;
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
};

} // namespace app
