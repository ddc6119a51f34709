// The printer provider, the CUPS submission, and a print job's temporary PDF
// from its first page to its hand-over or removal.
#include "faximage/qt/print_job.h"

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/io_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <unistd.h>

namespace faximage {

namespace {

// Both of the provider's methods hand out one printer, made on first use in high resolution and
// kept until the process ends, so the print dialog and the job see the same settings.
class TDefaultPrinterProvider : public TFaxPrinterProvider {
public:
  QPrinter &Printer() override { return Get(); }
  QPrinter &PrinterForJob() override { return Get(); }

private:
  QPrinter &Get() {
    if (!printer_)
      printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
  }
  std::unique_ptr<QPrinter> printer_;
};

// The installed provider, not owned; null means FaxPrinterProvider falls back to the default one.
TFaxPrinterProvider *installedProvider = nullptr;

// Builds the option list, submits the file and returns an empty string on success. Otherwise it
// returns a message naming the printer and CUPS's last error text.
std::string SubmitToCups(const TCupsJob &job) {
  cups_option_t *options = nullptr;
  int n = 0;
  // cupsAddOption returns the new count and may move the array, so both n and options are carried
  // from call to call.
  n = cupsAddOption("copies", std::to_string(job.Copies).c_str(), n, &options);
  n = cupsAddOption("collate", job.Collate ? "true" : "false", n, &options);
  // Empty sides or media are left out, so CUPS applies the printer's own default for them.
  if (!job.Sides.empty())
    n = cupsAddOption("sides", job.Sides.c_str(), n, &options);
  if (!job.Media.empty())
    n = cupsAddOption("media", job.Media.c_str(), n, &options);
  int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, job.Printer.c_str(), job.File.c_str(),
                          job.Title.c_str(), n, options);
  // The options are freed before the error text is read; the error comes from CUPS's own state,
  // not from the options.
  cupsFreeOptions(n, options);
  // cupsPrintFile2 returns a job id, which is 0 when submission fails, so only a positive id
  // counts as sent.
  if (id > 0)
    return {};
  const char *why = cupsLastErrorString();
  return std::string("The print job could not be passed to ") + job.Printer + ": " +
         (why ? why : "unknown error");
}

// A function-local static, so the submitter is set up on first use, before SetCupsSubmitter or End
// can reach it.
TCupsSubmitter &Submitter() {
  static TCupsSubmitter submitter = SubmitToCups;
  return submitter;
}

// A PDF-format printer with no output file name counts as a real printer, and its job goes to
// CUPS.
bool PdfMode(const QPrinter &printer) {
  return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

// A new empty file beside pattern's folder, made exclusively.
// A PDF's temporary file is created with the finished file's mode (0666 under
// the umask), so the rename leaves nothing to adjust; a spool file stays private.
QString MakeTempFile(const QString &folder, bool shared) {
  std::string pattern = QFile::encodeName(QDir(folder).filePath("~qfx-print-XXXXXX")).toStdString();
  int fd = platform::CreateTempFile(pattern, shared ? platform::kUmaskMode : 0600);
  if (fd < 0) {
    // errno is copied at once, since building the message below can make calls that change it.
    const int err = errno;
    throw platform::EInOutError("Unable to create a temporary print file in " +
                                    folder.toStdString() + ": " + std::strerror(err),
                                platform::IoCodeFromErrno(err, platform::IoDirection::Write));
  }
  // Only the name is kept. The empty file stays on disk for QPdfWriter to open again, and it
  // blocks the name meanwhile.
  close(fd);
  return QFile::decodeName(QByteArray::fromStdString(pattern));
}

} // namespace

// For DuplexAuto, the binding edge follows the page orientation: a landscape page turns on its
// short edge and a portrait one on its long edge. DuplexNone and any other mode give one-sided.
std::string CupsSides(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation) {
  switch (duplex) {
  case QPrinter::DuplexLongSide:
    return "two-sided-long-edge";
  case QPrinter::DuplexShortSide:
    return "two-sided-short-edge";
  case QPrinter::DuplexAuto:
    return orientation == QPageLayout::Landscape ? "two-sided-short-edge" : "two-sided-long-edge";
  default:
    return "one-sided";
  }
}

TFaxPrinterProvider *SetFaxPrinterProvider(TFaxPrinterProvider *provider) {
  return std::exchange(installedProvider, provider);
}

TFaxPrinterProvider &FaxPrinterProvider() {
  static TDefaultPrinterProvider fallback;
  return installedProvider ? *installedProvider : fallback;
}

TCupsSubmitter SetCupsSubmitter(TCupsSubmitter submitter) {
  // Passing an empty submitter puts SubmitToCups back; the previous submitter is returned either
  // way.
  return std::exchange(Submitter(), submitter ? std::move(submitter) : SubmitToCups);
}

// A job still open at destruction is aborted, so neither its temporary file nor a PDF-mode target
// is left behind.
TPrintJob::~TPrintJob() {
  if (Active())
    Abort();
}

// An unfinished earlier job is aborted first, so one TPrintJob never holds two temporary files.
void TPrintJob::Begin(QPrinter &printer, const std::string &title) {
  if (Active())
    Abort();
  printer_ = &printer;
  title_ = title;
  const bool pdf = PdfMode(printer);
  // A PDF job's temporary file sits in the target's folder, so End can rename it onto the target
  // within one file system. A CUPS job spools in the system temporary folder.
  QString folder = pdf ? QFileInfo(printer.outputFileName()).absolutePath() : QDir::tempPath();
  tempFile_ = MakeTempFile(folder, pdf);
  writer_ = std::make_unique<QPdfWriter>(tempFile_);
  writer_->setTitle(QString::fromStdString(title));
  writer_->setCreator("QuorvaFAX");
  // The writer takes the printer's resolution and page layout, so PageRect and Resolution describe
  // the printer's page in its device pixels.
  writer_->setResolution(printer.resolution());
  writer_->setPageLayout(printer.pageLayout());
  painter_ = std::make_unique<QPainter>();
  // Discard removes the temporary file just made, so a failed start leaves nothing on disk.
  if (!painter_->begin(writer_.get())) {
    Discard();
    throw platform::Exception("Unable to start the print job");
  }
}

void TPrintJob::NewPage() {
  if (Active())
    writer_->newPage();
}

// Without a job this gives an empty rectangle, and Resolution gives 0.
QRect TPrintJob::PageRect() const {
  return writer_ ? QRect(0, 0, writer_->width(), writer_->height()) : QRect();
}

int TPrintJob::Resolution() const { return writer_ ? writer_->resolution() : 0; }

bool TPrintJob::Landscape() const {
  return writer_ && writer_->pageLayout().orientation() == QPageLayout::Landscape;
}

// The painter is ended and destroyed before the writer, since it draws on the writer. The
// temporary file is removed only after both are gone and the file is closed.
void TPrintJob::Discard() {
  if (painter_ && painter_->isActive())
    painter_->end();
  painter_.reset();
  writer_.reset();
  if (!tempFile_.isEmpty())
    QFile::remove(tempFile_);
  tempFile_.clear();
}

void TPrintJob::Abort() {
  // The target name is read before Discard, while printer_ is still known. The existing PDF file
  // at that path is deleted even when this job never replaced it.
  const bool pdf = printer_ && PdfMode(*printer_);
  const QString target = pdf ? printer_->outputFileName() : QString();
  Discard();
  if (pdf)
    QFile::remove(target);
}

void TPrintJob::End() {
  if (!Active())
    return;
  // Ending the painter and destroying the writer finish and close the PDF before it is renamed or
  // submitted.
  painter_->end();
  painter_.reset();
  writer_.reset();
  // tempFile_ is cleared here, so a later Abort or Discard cannot delete a file that has already
  // been handed over.
  const QString file = std::exchange(tempFile_, QString());
  QPrinter &printer = *printer_;
  if (PdfMode(printer)) {
    const QString target = printer.outputFileName();
    // QFile::rename does not overwrite, so the old target is removed first. If the rename still
    // fails, the temporary file goes too, and nothing of the job stays.
    QFile::remove(target);
    if (!QFile::rename(file, target)) {
      QFile::remove(file);
      throw platform::Exception("Unable to write " + target.toStdString());
    }
    return;
  }
  TCupsJob job;
  job.Printer = printer.printerName().toStdString();
  job.Title = title_;
  // CUPS takes a path in the local 8-bit encoding, hence encodeName rather than toStdString.
  job.File = QFile::encodeName(file).toStdString();
  job.Copies = printer.copyCount();
  job.Collate = printer.collateCopies();
  job.Sides = CupsSides(printer.duplex(), printer.pageLayout().orientation());
  job.Media = printer.pageLayout().pageSize().key().toStdString();
  std::string error = Submitter()(job);
  // The spool file is removed whether submission worked or not, since the submitter has finished
  // with it when it returns.
  QFile::remove(file);
  if (!error.empty())
    throw platform::Exception(error);
}

} // namespace faximage
