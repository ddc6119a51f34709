// Printer choice without a print system, for the viewing window's print tests.
#pragma once

#include "app/qt/qt_printer_service.h"

#include <QPrintDialog>
#include <QPrinter>
#include <gtest/gtest.h>

namespace viewtest {

// Two printers no print system knows, and a user who picks Picked in every
// print dialog (a QPrinter takes only names the print system knows, so the
// pick stands in for the dialog's printer list).
class TPickingPrinters : public app::TQtPrinterService {
public:
  TPickingPrinters() : TQtPrinterService({"Laser", "Inkjet"}, 0) {}
  bool PrinterChosen() override {
    ++Chosen;
    SelectByName(Picked);
    return true;
  }
  QString Picked = "Inkjet";
  int Chosen = 0;
};

} // namespace viewtest
