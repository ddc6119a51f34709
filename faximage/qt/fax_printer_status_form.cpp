// The fax printer's status window, laid out and filled from the printer.
#include "faximage/qt/fax_printer_status_form.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "platform/qt/placed_label.h"

namespace faximage {

using platform::MakeLabel;

// Builds a fixed 267 by 225 non-modal dialog; the window flags replace the default title bar
// buttons with a plain title bar.
TStandardFaxPrinterStatusDisplay::TStandardFaxPrinterStatusDisplay(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("StandardFaxPrinterStatusDisplay");
  setWindowTitle("Print Status");
  setFixedSize(267, 225);
  setModal(false);

  GroupBox1 = new QGroupBox("Fax Information", this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 4, 251, 136);
  // The five arrays run in parallel: row i takes its object name, caption, value name and the
  // member to fill from index i.
  static const char *const names[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6"};
  static const char *const captions[] = {"Filename", "Total Pages",         "Resolution",
                                         "Width",    "First Page to Print", "Last Page to Print"};
  static const char *const values[] = {"fpsFileName", "fpsTotalPages", "fpsResolution",
                                       "fpsWidth",    "fpsFirstPage",  "fpsLastPage"};
  // These hold the addresses of the member pointers, so the loop below stores each new label into
  // its member.
  QLabel **captionLabels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6};
  QLabel **valueLabels[] = {&fpsFileName, &fpsTotalPages, &fpsResolution,
                            &fpsWidth,    &fpsFirstPage,  &fpsLastPage};
  for (int i = 0; i < 6; ++i) {
    // Rows are 18 pixels apart from y 22, so the sixth row sits at 112 and ends at 129, inside the
    // group box's 136-pixel height.
    const int y = 22 + 18 * i;
    *captionLabels[i] =
        MakeLabel(GroupBox1, names[i], captions[i], QRect(10, y, 120, 17), Qt::AlignLeft);
    *valueLabels[i] =
        MakeLabel(GroupBox1, values[i], QString(), QRect(130, y, 111, 17), Qt::AlignRight);
  }

  GroupBox2 = new QGroupBox("Status", this);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(8, 144, 251, 42);
  fpsStatusLine =
      MakeLabel(GroupBox2, "fpsStatusLine", QString(), QRect(6, 18, 239, 18), Qt::AlignHCenter);

  fpsAbortButton = new QPushButton("Abort", this);
  fpsAbortButton->setObjectName("fpsAbortButton");
  fpsAbortButton->setGeometry(96, 193, 75, 25);
  fpsAbortButton->setDefault(true);
  setFocusProxy(fpsAbortButton);
  // The button only calls PrintAbort when a printer has been attached; with FaxPrinter null a
  // click does nothing.
  connect(fpsAbortButton, &QPushButton::clicked, this, [this] {
    if (FaxPrinter)
      FaxPrinter->PrintAbort();
  });
}

// Every value is read fresh from the printer's getters, so calling this again after progress
// changes refreshes the whole form.
void TStandardFaxPrinterStatusDisplay::UpdateValues(TQfxCustomFaxPrinter &printer) {
  fpsFileName->setText(QString::fromStdString(StatusFileName(printer.FileName())));
  fpsTotalPages->setText(QString::number(printer.NumPages()));
  // Only frHigh shows "high"; any other resolution shows "standard". Likewise only fwWide shows
  // 2048.
  fpsResolution->setText(printer.FaxResolution() == frHigh ? "high" : "standard");
  fpsWidth->setText(printer.FaxWidth() == fwWide ? "2048" : "1728");
  fpsFirstPage->setText(QString::number(printer.FromPage()));
  fpsLastPage->setText(QString::number(printer.ToPage()));
  fpsStatusLine->setText(QString::fromStdString(
      StatusLine(printer.PrintProgress(), printer.CurrentPage(), printer.ToPage())));
}

// Centres by moving the dialog's own centre onto the centre of the primary screen's available
// area. With no primary screen it is shown where it already is. Focus goes to Abort so the
// keyboard reaches it at once.
void TStandardFaxPrinterStatusDisplay::ShowCentred() {
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  fpsAbortButton->setFocus();
}

} // namespace faximage
