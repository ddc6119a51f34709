// The Qt printer service: the system's printers, the selected one, and a PDF
// file chosen when printing to a file.
#include "app/qt/qt_printer_service.h"

#include "app/qt/get_default_printer_form.h"
#include "platform/exceptions.h"
#include "platform/message_service.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace app {
namespace {

// Caps the numbered search; names are padded to five digits, so n 7 gives job00007.pdf.
constexpr int MaxPdfJobs = 100000;

// Reserves the next free numbered file by exclusive create, so two programs
// printing into one folder never share a file.
QString ReservePdfFile(const QString &folder) {
  QDir().mkpath(folder);
  for (int n = 1; n < MaxPdfJobs; ++n) {
    QString path = QDir(folder).filePath(QString("job%1.pdf").arg(n, 5, 10, QChar('0')));
    // O_EXCL makes the create fail with EEXIST when the name is taken, and the loop then tries the
    // next number; any other error ends the search and the function throws. The empty file is
    // closed at once and left for the printer to write into.
    int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST)
      break;
  }
  throw platform::Exception("Unable to create a PDF file in " + folder.toStdString());
}

// The program's own fax queue turns prints into faxes: a fax is never printed
// there, so it is not offered.
bool IsFaxQueue(const QString &name) { return name.toUpper().contains("QUORVAFAX"); }

// Drops every queue whose upper-cased name contains the fax marker.
QStringList WithoutFaxQueue(QStringList names) {
  names.removeIf(IsFaxQueue);
  return names;
}

QString AskForPdfFile(QWidget *parent, const QString &proposed) {
  return QFileDialog::getSaveFileName(parent, "Print to PDF File", proposed, "PDF File (*.pdf)");
}

} // namespace

TQtPrinterService::TQtPrinterService() {
  const char *pdf = std::getenv("QV_PRINT_TO_PDF");
  if (pdf && *pdf) {
    pdfFolder_ = QString::fromLocal8Bit(pdf);
    names_ = QStringList{"PDF"};
    default_ = 0;
  } else {
    names_ = WithoutFaxQueue(QPrinterInfo::availablePrinterNames());
    // The default is -1 when the system's default printer is missing from the list or is the fax
    // queue.
    default_ = static_cast<int>(names_.indexOf(QPrinterInfo::defaultPrinterName()));
  }
  selected_ = default_;
  if (selected_ >= 0)
    MakePrinter();
  AskPdfFile = AskForPdfFile;
}

// defaultIndex counts in the list before the fax queues are removed, so it is mapped by name:
// {"A", "QuorvaFax", "B"} with 2 gives names_ {"A", "B"} and default_ 1. An index that points at
// the fax queue gives -1.
TQtPrinterService::TQtPrinterService(QStringList printers, int defaultIndex)
    : names_(WithoutFaxQueue(printers)),
      default_(defaultIndex >= 0 && defaultIndex < printers.size()
                   ? int(names_.indexOf(printers.at(defaultIndex)))
                   : -1),
      selected_(default_) {
  if (selected_ >= 0)
    MakePrinter();
  AskPdfFile = AskForPdfFile;
}

TQtPrinterService::~TQtPrinterService() = default;

std::vector<std::string> TQtPrinterService::Printers() {
  std::vector<std::string> list;
  for (const QString &name : names_)
    list.push_back(name.toStdString());
  return list;
}

void TQtPrinterService::SetPrinterIndex(int index) {
  if (index < 0 || index >= names_.size())
    throw platform::Exception("Printer selected is not valid");
  selected_ = index;
  // The QPrinter is rebuilt for the new printer, so the previous printer's dialog settings are not
  // kept.
  MakePrinter();
}

// Rebuilding discards settings changed in a print dialog. With no selection, including after
// SelectPdfFile, the printer is left as it is.
void TQtPrinterService::ResetDevMode() {
  if (selected_ >= 0)
    MakePrinter();
}

int TQtPrinterService::AskForPrinter(const std::vector<std::string> &printers, int preselected) {
  return TGetDefaultPrinterForm::Choose(printers, preselected);
}

bool TQtPrinterService::SelectPdfFile() {
  if (PdfMode())
    return false;
  // A selection of -1 stops ResetDevMode from replacing the PDF printer. An existing PDF printer
  // is kept together with the file name it already has.
  selected_ = -1;
  if (!printer_ || printer_->outputFormat() != QPrinter::PdfFormat) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
    askPdfEachPrint_ = true;
  }
  return true;
}

bool TQtPrinterService::ChoosePdfFile(QWidget *parent, const QString &suggestedName) {
  if (!printer_ || PdfMode() || printer_->outputFormat() != QPrinter::PdfFormat)
    return true;
  // A file named by a print dialog is reused without asking.
  if (!askPdfEachPrint_ && !printer_->outputFileName().isEmpty())
    return true;
  QString folder = lastPdfFolder_.isEmpty() ? QDir::homePath() : lastPdfFolder_;
  QString proposed = QDir(folder).filePath(QFileInfo(suggestedName).completeBaseName() + ".pdf");
  QString chosen = AskPdfFile(parent, proposed);
  if (chosen.isEmpty())
    return false;
  // When the user typed no extension, .pdf is added.
  if (QFileInfo(chosen).suffix().isEmpty())
    chosen += ".pdf";
  lastPdfFolder_ = QFileInfo(chosen).absolutePath();
  printer_->setOutputFileName(chosen);
  return true;
}

// Outside PDF mode, selected_ must be a valid index into names_.
void TQtPrinterService::MakePrinter() {
  if (PdfMode()) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
  } else {
    printer_ = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(names_.at(selected_)),
                                          QPrinter::HighResolution);
  }
}

QPrinter &TQtPrinterService::PrinterForJob() {
  if (!printer_)
    throw platform::Exception("There is no default printer currently selected");
  // A PDF target that has no file name, because ChoosePdfFile was not run or was cancelled, is
  // refused.
  if (!PdfMode() && printer_->outputFormat() == QPrinter::PdfFormat &&
      printer_->outputFileName().isEmpty())
    throw platform::Exception("No PDF file was chosen for the print");
  // Each call reserves a fresh numbered file, so a second call for one job would leave an empty
  // file behind.
  if (PdfMode())
    printer_->setOutputFileName(ReservePdfFile(pdfFolder_));
  return *printer_;
}

QPrinter &TQtPrinterService::Printer() {
  if (!printer_)
    throw platform::Exception("There is no default printer currently selected");
  return *printer_;
}

bool TQtPrinterService::PrinterChosen() {
  if (!printer_ || PdfMode())
    return true;
  if (printer_->outputFormat() == QPrinter::PdfFormat) {
    // The dialog named the file: the coming prints go there without asking.
    askPdfEachPrint_ = printer_->outputFileName().isEmpty();
    return true;
  }
  if (IsFaxQueue(printer_->printerName())) {
    // Picked in the system's print dialog: the printer selected before stays.
    platform::InfoBox("Faxes are not printed to the fax printer itself. Please choose "
                      "another printer.");
    // Rebuilding restores the printer selected before; with no selection, the printer is dropped
    // altogether.
    if (selected_ >= 0)
      MakePrinter();
    else
      printer_.reset();
    return false;
  }
  SelectByName(printer_->printerName());
  return true;
}

bool TQtPrinterService::SelectByName(const QString &name) {
  if (name.isEmpty() || PdfMode())
    return false;
  qsizetype index = names_.indexOf(name);
  if (index < 0) {
    // A printer added since the list was read.
    QStringList now = WithoutFaxQueue(QPrinterInfo::availablePrinterNames());
    if (!now.contains(name))
      return false;
    QString current = selected_ >= 0 ? names_.at(selected_) : QString();
    names_ = now;
    default_ = int(names_.indexOf(QPrinterInfo::defaultPrinterName()));
    selected_ = int(names_.indexOf(current));
    index = names_.indexOf(name);
  }
  if (index == selected_)
    return true;
  selected_ = int(index);
  // The dialog's printer already holds the choice and its settings.
  if (!printer_ || printer_->printerName() != name)
    MakePrinter();
  return true;
}

TQtPrinterService *TQtPrinterService::Installed() {
  // Yields nullptr when no service is installed or the installed one is of another type.
  return dynamic_cast<TQtPrinterService *>(PrinterService());
}

bool ChoosePdfFile(QWidget *parent, const std::string &faxFile) {
  TQtPrinterService *service = TQtPrinterService::Installed();
  // Without a Qt service nothing is asked, and the print goes ahead.
  return !service || service->ChoosePdfFile(parent, QString::fromStdString(faxFile));
}

} // namespace app
