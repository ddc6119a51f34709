// Print jobs of the fax printer. A job is drawn into a temporary PDF laid out
// like the job's printer and handed over only when it ends normally: renamed
// onto the PDF file of a PDF-mode printer, or given to CUPS. An aborted or
// failed job leaves nothing behind, since Qt cannot take back what it has
// already given the print system.
#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace faximage {

// The printer the program has chosen, installed once for the whole process.
class TFaxPrinterProvider {
public:
  virtual ~TFaxPrinterProvider() = default;
  // The selected printer, for the print dialog.
  virtual QPrinter &Printer() = 0;
  // The selected printer readied for one job (a PDF-mode printer names its next file).
  virtual QPrinter &PrinterForJob() = 0;
  // A print dialog on Printer() was accepted: the printer picked in it becomes
  // the selection, so later jobs and selections go to it. False when that
  // printer is refused: the print is not made.
  virtual bool PrinterChosen() { return true; }
};

// Installs provider (null: the system's default printer) and returns the previous one.
TFaxPrinterProvider *SetFaxPrinterProvider(TFaxPrinterProvider *provider);
TFaxPrinterProvider &FaxPrinterProvider();

// What goes to CUPS for a finished job.
struct TCupsJob {
  std::string Printer;
  std::string Title;
  std::string File;
  int Copies = 1;
  bool Collate = false;
  std::string Sides; // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  std::string Media; // PWG media name, empty for the printer's default
};

// The CUPS "sides" value of a duplex mode.
std::string CupsSides(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation);

// Submits a job; returns an error text, empty on success. Replaceable for tests.
using TCupsSubmitter = std::function<std::string(const TCupsJob &job)>;
TCupsSubmitter SetCupsSubmitter(TCupsSubmitter submitter);

class TPrintJob {
public:
  ~TPrintJob();

  // Starts a job laid out like printer; throws platform::Exception when the
  // temporary file cannot be made.
  void Begin(QPrinter &printer, const std::string &title);
  bool Active() const { return painter_ != nullptr; }
  void NewPage();
  QPainter &Painter() { return *painter_; }
  // The drawable area in device pixels and the device resolution.
  QRect PageRect() const;
  int Resolution() const;
  bool Landscape() const;
  // Hands the job over; throws platform::Exception when that fails (nothing is left).
  void End();
  // Discards everything drawn; the PDF-mode file is removed too.
  void Abort();

private:
  void Discard();

  QPrinter *printer_ = nullptr;
  std::string title_;
  QString tempFile_;
  std::unique_ptr<QPdfWriter> writer_;
  std::unique_ptr<QPainter> painter_;
};

} // namespace faximage
