// The quick-start instructions, shown in Courier and printable.
#include "app_ui/quick_start.h"

#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

#include "app/qt/qt_printer_service.h"
#include "app_ui/dialog_parts.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/resources.h"

namespace app {
namespace {

// A title bar with no system buttons, so the dialog is left through OK.
constexpr Qt::WindowFlags kPlainDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Courier through fontconfig: any installed fixed-pitch face will do.
QFont CourierFont(double points) {
  // The family is a request only; the TypeWriter hint and fixed pitch make the font match fall
  // back to a monospaced face, which keeps the text columns aligned.
  QFont f("Courier");
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPointSizeF(points);
  return f;
}

} // namespace

// Gives an empty string when the resource is missing, which leaves the memo blank.
QString TQuickStart::Instructions() {
  auto text = platform::FindResource("quickstart.txt");
  if (!text)
    return {};
  QString s = QString::fromUtf8(reinterpret_cast<const char *>(text->data()),
                                static_cast<qsizetype>(text->size()));
  // One trailing newline is dropped so that setPlainText does not add an empty last block, which
  // the print loop would count as a line.
  if (s.endsWith('\n'))
    s.chop(1);
  return s;
}

TQuickStart::TQuickStart(QWidget *parent) : QDialog(parent) {
  setObjectName("TQuickStart");
  setWindowTitle("QuorvaFAX Quick-Start");
  setWindowFlags(kPlainDialog);
  setFont(DialogFont());
  setFixedSize(612, 417);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  // Read-only and unwrapped, so each line of the file stays one block, and the print loop relies
  // on that.
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // 9 points on screen, while printing uses 10.
  QFont memoFont = CourierFont(9);
  Memo1->setFont(memoFont);
  Memo1->setPlainText(Instructions());

  OKButton = MakeDialogButton(this, "OKButton", "OK", "", QStyle::SP_DialogOkButton);
  PrintButton = MakeDialogButton(this, "PrintButton", "Print");
  // Print is the default button, so Enter prints rather than closes.
  PrintButton->setDefault(true);
  BitBtn2 = MakeDialogButton(this, "BitBtn2", "Copy to Clipboard");
  connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });
  connect(PrintButton, &QPushButton::clicked, this, &TQuickStart::PrintButtonClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TQuickStart::BitBtn2Click);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(PrintButton);
  buttons->addWidget(BitBtn2);
  buttons->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);
}

// Does nothing without an installed printer service; a failure to get the job's printer is
// reported and stops the command.
void TQuickStart::PrintButtonClick() {
  TQtPrinterService *service = TQtPrinterService::Installed();
  if (!service)
    return;
  QPrinter *printer = nullptr;
  try {
    printer = &service->PrinterForJob();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
    return;
  }
  QPrintDialog dialog(printer, this);
  dialog.setObjectName("PrintDialog1");
  // Set only while the dialog runs; it is cleared again because the dialog lives on the stack and
  // is gone once this method returns.
  PrintDialog1 = &dialog;
  const int answer = platform::RunModal(dialog);
  PrintDialog1 = nullptr;
  if (answer != QDialog::Accepted) {
    // The PDF stand-in reserved a file for the job that never came.
    if (service->PdfMode())
      QFile::remove(printer->outputFileName());
    return;
  }
  // A refused printer replaced the one printer points to.
  if (!service->PrinterChosen())
    return;

  // Coordinates from the paper's corner: the margins are half an inch of it.
  printer->setFullPage(true);
  QPainter canvas;
  if (!canvas.begin(printer)) {
    platform::ShowErrorMessage("Unable to start the print job");
    return;
  }
  const QFont font = CourierFont(10);
  canvas.setFont(font);
  // Both metrics are taken against the printer, so heights are in printer device units, not screen
  // pixels.
  const int lineHeight = QFontMetrics(font, printer).height();
  // Half an inch from the paper's edge: at 600 dpi, x and top are both 300.
  const int x = int(std::lround(printer->logicalDpiX() / 2.0));
  const int top = int(std::lround(printer->logicalDpiY() / 2.0));
  const QFontMetrics metrics(font, printer);
  int i = 0;
  // Each block is drawn on its own baseline, top + i * lineHeight + ascent. For example, with top
  // 300, lineHeight 50 and ascent 40, the third line (i = 2) has its baseline at 440.
  for (QTextBlock block = Memo1->document()->begin(); block.isValid(); block = block.next(), ++i)
    canvas.drawText(x, top + i * lineHeight + metrics.ascent(), block.text());
  canvas.end();
  platform::InfoBox(windowTitle().toStdString() + " Printed!");
}

// Selecting everything before copy() places the whole text on the clipboard; the cursor then
// returns to the start, which clears the highlight and scrolls back to the top.
void TQuickStart::BitBtn2Click() {
  Memo1->selectAll();
  Memo1->copy();
  QTextCursor cursor = Memo1->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Memo1->setTextCursor(cursor);
  platform::InfoBox(windowTitle().toStdString() + " copied to the clipboard!");
}

} // namespace app
