// The fax viewer window: one fax file on screen, with its paging, zoom,
// rotation, print and export commands.
#pragma once

#include "platform/component.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QFileDialog;
class QFrame;
class QLabel;
class QMenuBar;
class QPushButton;
class QToolButton;

namespace faximage {
class TQfxCustomFaxViewer;
class TQfxFaxViewer;
class TQfxFaxPrinter;
class TQfxFaxPrinterStatus;
class TPrintDialog;
class TQfxFaxUnpacker;
} // namespace faximage

namespace app {

// Runs the export's save dialog; gives QDialog::Accepted or Rejected.
// Replaceable so tests answer it by choosing a file.
using TSaveDialogRunner = std::function<int(QFileDialog &dialog)>;

// The window that shows one fax file: paging, four zoom steps, rotation,
// printing the whole fax or the current page, and exporting a page.
class TFaxViewer : public QDialog {
  Q_OBJECT
public:
  explicit TFaxViewer(QWidget *parent = nullptr);
  ~TFaxViewer() override;

  // Owner of the non-visual components.
  platform::TComponent Components;

  faximage::TQfxFaxViewer *FaxViewer;
  QLabel *StatusPanel;
  QFrame *Panel2;
  QToolButton *FirstButton;
  QToolButton *PrevButton;
  QToolButton *NextButton;
  QToolButton *LastButton;
  QToolButton *PrinterSetupButton;
  QToolButton *Printbutton;
  QToolButton *PrintSinglePageButton;
  QToolButton *ZoomInButton;
  QToolButton *ZoomOutButton;
  QPushButton *Helpbutton;
  QPushButton *CloseButton;
  faximage::TQfxFaxPrinter *FaxPrinter;
  faximage::TQfxFaxPrinterStatus *PrinterStatus;
  faximage::TPrintDialog *PrinterSetupDialog1;
  QMenuBar *MainMenu;
  QAction *N25PercentItem, *N50PercentItem, *N75PercentItem, *N100PercentItem;
  QAction *NoRotateItem, *Rotate90Item, *Rotate180Item, *Rotate270Item;
  QAction *ExportasBMPFile1, *ExportasPCXFile1, *ExportthispageasDCXFile1;
  faximage::TQfxFaxUnpacker *QfxFaxUnpacker1;
  QFileDialog *SaveDialog1;

  bool FirstActivation = true;
  bool PrintRangeSet = false;
  int32_t Zoom = 66;
  std::string FileToView;
  std::string FileInUse;
  std::string StatusTitle;
  std::string PrintHeaderText;

  void FormCreate();
  void FormActivate();
  void SetFaxFile();
  void UncheckRotationChoices();
  void UncheckZoomChoices();
  void SetZoom(int32_t step);
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void RotateItemClick(QAction *item);
  void FirstButtonClick();
  void PrevButtonClick();
  void NextButtonClick();
  void LastButtonClick();
  void FaxViewerPageChange();
  void FaxViewerViewerError(int code);
  void PrinterSetupButtonClick();
  // tag 2 prints the current page only.
  void PrintButtonClick(int tag);
  void FaxPrinterFaxPrintStatus();
  void ExportasBMPFile1Click(QAction *item);
  void HelpButtonClick();
  void CloseButtonClick();

  static TSaveDialogRunner SetSaveDialogRunner(TSaveDialogRunner runner);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override { close(); }

private:
  void ShowPageStatus();
  void TurnPage(void (faximage::TQfxCustomFaxViewer::*turn)());
  bool Busy();
  bool closeAfterPrint_ = false;
};

} // namespace app
