// The list of printers and the one printer the program has selected, behind a
// service so tests use a fixed list.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// The installed printers and the one process-wide selected printer. The Qt
// version lists the system's printers (or one "PDF" printer under
// QV_PRINT_TO_PDF); tests use the fixed list below.
class TPrinterService {
public:
  virtual ~TPrinterService() = default;
  virtual std::vector<std::string> Printers() = 0;
  // The system's default printer in Printers(), -1 when there is none.
  virtual int DefaultPrinterIndex() = 0;
  // The selected printer, -1 when none is selected. May throw.
  virtual int PrinterIndex() = 0;
  // May throw when the printer cannot be selected.
  virtual void SetPrinterIndex(int index) = 0;
  // Drops the selected printer's settings so its defaults are fetched afresh.
  virtual void ResetDevMode() = 0;
  // Shows the "Select Printer" dialog on printers with entry preselected;
  // returns the chosen entry (-1 for none).
  virtual int AskForPrinter(const std::vector<std::string> &printers, int preselected) = 0;
  // Whether prints can go into a PDF file when there is no printer.
  virtual bool CanPrintToPdfFile() { return false; }
  // Makes a PDF file the destination of the coming prints (no printer is
  // selected then); false when this service has no such destination.
  virtual bool SelectPdfFile() { return false; }
};

TPrinterService *PrinterService();
// The caller keeps ownership; nullptr removes the service (no printers then).
void SetPrinterService(TPrinterService *service);

// Errors are ignored.
void ResetPrinterDevMode();

// Makes sure a printer is selected before printing: the selection when there
// is one, else the receipt printer setting ("Default Windows Printer": the
// system default), else, when interactive, the user's choice in the "Select
// Printer" dialog. With no printer installed at all an interactive print goes
// into a PDF file when the service offers one. True when a destination is selected.
bool SelectPrinter(bool interactive);

// Entry the dialog starts on: the first, or the last when the first is the fax
// printer itself (its name holds "QUORVAFAX") and there are others.
int PreselectedPrinterEntry(const std::vector<std::string> &printers);

// Test stand-in: a fixed printer list; the dialog step is AskHook (by default
// it answers with the preselected entry). Records what it was asked.
class TFixedPrinterService : public TPrinterService {
public:
  explicit TFixedPrinterService(std::vector<std::string> printers, int defaultIndex = -1);
  std::vector<std::string> Printers() override { return List; }
  int DefaultPrinterIndex() override { return Default; }
  int PrinterIndex() override;
  void SetPrinterIndex(int index) override;
  void ResetDevMode() override { ++Resets; }
  int AskForPrinter(const std::vector<std::string> &printers, int preselected) override;
  bool CanPrintToPdfFile() override { return PdfFile; }
  bool SelectPdfFile() override;

  std::vector<std::string> List;
  int Default;
  int Selected;
  // Indexes that refuse to be selected (SetPrinterIndex throws).
  std::vector<int> Broken;
  int Resets = 0;
  std::vector<int> Asked; // preselected entry of each dialog shown
  std::function<int(const std::vector<std::string> &, int)> AskHook;
  bool PdfFile = false;     // offers a PDF file destination
  bool PdfSelected = false; // SelectPdfFile has made it the destination
};

} // namespace app
