// The fax printer's status window: the fax being printed, the progress line
// and an Abort button.
#pragma once

#include "faximage/qt/fax_printer.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace faximage {

class TStandardFaxPrinterStatusDisplay : public QDialog {
  Q_OBJECT
public:
  explicit TStandardFaxPrinterStatusDisplay(QWidget *parent = nullptr);

  // Fills the values from the printer's file, range and progress.
  void UpdateValues(TQfxCustomFaxPrinter &printer);
  // Shows the form (not modal) centred on the screen.
  void ShowCentred();

  TQfxCustomFaxPrinter *FaxPrinter = nullptr;
  TPosition Position = poScreenCenter;
  bool Ctl3D = true;

  QGroupBox *GroupBox1; // "Fax Information"
  QLabel *Label1;       // "Filename"
  QLabel *Label2;       // "Total Pages"
  QLabel *Label3;       // "Resolution"
  QLabel *Label4;       // "Width"
  QLabel *Label5;       // "First Page to Print"
  QLabel *Label6;       // "Last Page to Print"
  QLabel *fpsFileName;
  QLabel *fpsTotalPages;
  QLabel *fpsResolution;
  QLabel *fpsWidth;
  QLabel *fpsFirstPage;
  QLabel *fpsLastPage;
  QGroupBox *GroupBox2; // "Status"
  QLabel *fpsStatusLine;
  QPushButton *fpsAbortButton;
};

} // namespace faximage
