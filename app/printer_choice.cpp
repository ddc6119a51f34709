// Selecting a printer through the printer service, and the fixed-list service
// tests use.
#include "app/printer_choice.h"

#include "app/app_utils.h"
#include "app/settings.h"

#include <algorithm>
#include <stdexcept>
#include <strings.h>

namespace app {
namespace {

// SelectPrinter and ResetPrinterDevMode work through this pointer, which is set by
// SetPrinterService and not owned here. While it is null there are no printers.
TPrinterService *printerService = nullptr;
// Only one "Select Printer" dialog at a time: a request while it is open
// (printing on receipt, say) is answered as a non-interactive one.
bool askingForPrinter = false;

const char *NoPrintersText = "QuorvaFAX cannot find any installed printers.";
const char *CannotSelectText =
    "We are unable to select the printer. \nThis may be related to starting the QuorvaFAX\n"
    "program directly from the QuorvaFAX Printer Driver on this\nsystem. Please close QuorvaFAX "
    "and start it again by\nclicking on its desktop icon";

// A PrinterIndex that throws counts as no selection (-1), so SelectPrinter goes on to the receipt
// printer or the dialog.
int SelectedIndex(TPrinterService &service) {
  try {
    return service.PrinterIndex();
  } catch (...) {
    return -1;
  }
}

// The new index must be reported back by PrinterIndex to count as selected. The device mode is
// reset in between so the new printer's defaults are fetched afresh. Any exception gives false.
bool SelectAndReset(TPrinterService &service, int index) {
  try {
    service.SetPrinterIndex(index);
    ResetPrinterDevMode();
    return service.PrinterIndex() == index;
  } catch (...) {
    return false;
  }
}

// Compares the setting to each name ignoring case and takes the first match, else -1. The
// default-printer setting goes to DefaultPrinterIndex instead, which may itself be -1.
int ReceiptPrinterIndex(TPrinterService &service, const std::vector<std::string> &printers) {
  const std::string &wanted = AppSettings.PrintOnReceiptPrinter;
  if (wanted == DefaultWindowsPrinter)
    return service.DefaultPrinterIndex();
  auto found = std::find_if(printers.begin(), printers.end(), [&](const std::string &name) {
    return strcasecmp(name.c_str(), wanted.c_str()) == 0;
  });
  return found == printers.end() ? -1 : static_cast<int>(found - printers.begin());
}

} // namespace

TPrinterService *PrinterService() { return printerService; }

void SetPrinterService(TPrinterService *service) { printerService = service; }

void ResetPrinterDevMode() {
  try {
    if (printerService)
      printerService->ResetDevMode();
  } catch (...) {
  }
}

int PreselectedPrinterEntry(const std::vector<std::string> &printers) {
  // The first name is upper-cased on a copy so the match ignores case. With three printers and the
  // fax printer first, the result is 2, the last one. A single printer always gives 0, even when
  // it is the fax printer.
  if (printers.size() >= 2) {
    std::string first = printers.front();
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (first.find("QUORVAFAX") != std::string::npos)
      return static_cast<int>(printers.size()) - 1;
  }
  return 0;
}

bool SelectPrinter(bool interactive) {
  // On systems that are not NT this reports success at once, without touching the service.
  if (!IsWindowsNT())
    return true;
  std::vector<std::string> printers =
      printerService ? printerService->Printers() : std::vector<std::string>{};
  if (printers.empty()) {
    // Without printers the print-to-file choice remains: a PDF file the user names.
    if (interactive && printerService && printerService->SelectPdfFile())
      return true;
    if (interactive)
      InfoBox(NoPrintersText);
    return false;
  }
  TPrinterService &service = *printerService;
  int count = static_cast<int>(printers.size());
  int selected = SelectedIndex(service);
  // An in-range selection is kept as it is, with no device mode reset.
  if (selected >= 0 && selected < count)
    return true;
  int receipt = -1;
  // A failure reading the setting or the default index leaves receipt at -1, so the dialog path
  // can still run.
  try {
    receipt = ReceiptPrinterIndex(service, printers);
  } catch (...) {
  }
  if (receipt >= 0 && receipt < count)
    return SelectAndReset(service, receipt);
  // A non-interactive request, or one that arrives while the dialog is already open, ends here
  // with false and shows no message.
  if (!interactive || askingForPrinter)
    return false;

  int chosen = -1;
  // Every exception from AskForPrinter is swallowed, so the flag is cleared again once the dialog
  // returns.
  askingForPrinter = true;
  try {
    chosen = service.AskForPrinter(printers, PreselectedPrinterEntry(printers));
  } catch (...) {
  }
  askingForPrinter = false;
  // A chosen entry out of range (-1 when nothing was chosen) or a failed selection both show the
  // same message.
  bool ok = chosen >= 0 && chosen < count && SelectAndReset(service, chosen);
  if (!ok)
    InfoBox(CannotSelectText);
  return ok;
}

TFixedPrinterService::TFixedPrinterService(std::vector<std::string> printers, int defaultIndex)
    : List(std::move(printers)), Default(defaultIndex), Selected(defaultIndex) {}

int TFixedPrinterService::PrinterIndex() { return Selected; }

void TFixedPrinterService::SetPrinterIndex(int index) {
  // An index that is out of range or listed in Broken throws, as a printer that cannot be selected
  // would. A valid one also drops the PDF destination.
  if (index < 0 || index >= static_cast<int>(List.size()) ||
      std::find(Broken.begin(), Broken.end(), index) != Broken.end())
    throw std::runtime_error("Printer selected is not valid");
  Selected = index;
  PdfSelected = false;
}

bool TFixedPrinterService::SelectPdfFile() {
  if (!PdfFile)
    return false;
  // While the PDF file is the destination, PrinterIndex reports -1, meaning no printer.
  Selected = -1;
  PdfSelected = true;
  return true;
}

int TFixedPrinterService::AskForPrinter(const std::vector<std::string> &printers, int preselected) {
  // Records the preselected entry before answering, so tests can check what the dialog was shown.
  Asked.push_back(preselected);
  return AskHook ? AskHook(printers, preselected) : preselected;
}

} // namespace app
