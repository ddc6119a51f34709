// qfftool print: a QFF file through the fax printer, onto a printer or into a PDF.
#include "tools/qff_tool/commands.h"

#include "faximage/qt/fax_printer.h"
#include "platform/exceptions.h"
#include "platform/qt/qt_date_time.h"
#include "runtime/errors.h"

#include <QApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace faximage;

namespace qfftool {

namespace {

// The print command line as ParsePrint fills it. from and to stay 0 when not given, which leaves
// the fax printer's own page range. A resolution of 0 means the printer's own, or 1200 for a PDF.
// header and footer are kept apart from hasHeader and hasFooter, so an empty caption can still be
// switched on.
struct PrintOptions {
  std::string pdf, printer, header, footer, file;
  bool hasHeader = false, hasFooter = false;
  long from = 0, to = 0;
  bool multiPage = false, landscape = false, actualSize = false;
  int resolution = 0;
};

// Walks args from index 1, because args[0] is the command word. It fails on an unknown "--" word
// or a second file name. It also fails on an option that needs a value but comes last, since that
// option drops through to the "--" test.
bool ParsePrint(const std::vector<std::string> &args, PrintOptions &o) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--multipage") {
      o.multiPage = true;
    } else if (a == "--landscape") {
      o.landscape = true;
    } else if (a == "--actual-size") {
      o.actualSize = true;
    } else if (a == "--pdf" && hasValue) {
      o.pdf = args[++i];
    } else if (a == "--printer" && hasValue) {
      o.printer = args[++i];
    } else if ((a == "--from" || a == "--to") && hasValue) {
      char *end = nullptr;
      // The end pointer must reach the string's end, so "12x" is refused. The 65535 bound keeps
      // the value within the uint16_t that Print casts it to.
      long v = std::strtol(args[++i].c_str(), &end, 10);
      if (*end || v <= 0 || v > 65535)
        return false;
      (a == "--from" ? o.from : o.to) = v;
    } else if (a == "--resolution" && hasValue) {
      // atoi gives 0 for text that does not start with a number, and the range test below refuses
      // 0.
      o.resolution = std::atoi(args[++i].c_str());
      if (o.resolution <= 0 || o.resolution > 9600)
        return false;
    } else if (a == "--header" && hasValue) {
      o.header = args[++i], o.hasHeader = true;
    } else if (a == "--footer" && hasValue) {
      o.footer = args[++i], o.hasFooter = true;
    } else if (a.rfind("--", 0) == 0 || !o.file.empty()) {
      return false;
    } else {
      o.file = a;
    }
  }
  // A file is required, and --pdf and --printer may not both be given.
  return !o.file.empty() && (o.pdf.empty() || o.printer.empty());
}

// The one printer of this run.
class ToolPrinter : public TFaxPrinterProvider {
public:
  // A PDF goes to the named file at 1200 dpi unless --resolution says otherwise. Otherwise a named
  // printer must be known to QPrinterInfo before it is used. Orientation is set in both cases.
  explicit ToolPrinter(const PrintOptions &o) : printer_(QPrinter::HighResolution) {
    if (!o.pdf.empty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(QString::fromStdString(o.pdf));
      printer_.setResolution(o.resolution ? o.resolution : 1200);
    } else {
      if (!o.printer.empty()) {
        if (QPrinterInfo::printerInfo(QString::fromStdString(o.printer)).isNull())
          throw runtime::EBadArgument("No printer named " + o.printer,
                                      runtime::errc::ecBadArgument);
        printer_.setPrinterName(QString::fromStdString(o.printer));
      }
      // With no --printer, this tests the name QPrinter starts with; if it is empty, there is
      // nothing to print to.
      if (printer_.printerName().isEmpty())
        throw runtime::EBadArgument("No printer available", runtime::errc::ecBadArgument);
      if (o.resolution)
        printer_.setResolution(o.resolution);
    }
    printer_.setPageOrientation(o.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
  // Printer and PrinterForJob hand out the same QPrinter, so the set-up from the constructor
  // reaches the job.
  QPrinter &Printer() override { return printer_; }
  QPrinter &PrinterForJob() override { return printer_; }

private:
  QPrinter printer_;
};

} // namespace

// Parsing comes before any Qt object exists, so a usage error returns -1 without starting Qt. Any
// exception from setup or printing becomes Fail's message and exit 1.
int Print(int argc, char **argv, const std::vector<std::string> &args) {
  PrintOptions o;
  if (!ParsePrint(args, o))
    return -1;
  // false: offscreen is chosen only when neither X nor Wayland display is set. It must come before
  // QApplication, which picks the platform.
  UseOffscreenWithoutDisplay(false);
  QApplication app(argc, argv);
  platform::InstallLocaleDateTimeFormats();
  try {
    ToolPrinter printer(o);
    // Restore puts the previous provider back when the try block is left, whether normally or by a
    // throw. It is declared after printer, so it runs before printer is destroyed.
    TFaxPrinterProvider *previous = SetFaxPrinterProvider(&printer);
    struct Restore {
      TFaxPrinterProvider *p;
      ~Restore() { SetFaxPrinterProvider(p); }
    } restore{previous};
    TQfxFaxPrinter fax;
    fax.SetFileName(o.file);
    if (o.from)
      fax.SetFromPage(uint16_t(o.from));
    if (o.to)
      fax.SetToPage(uint16_t(o.to));
    fax.SetMultiPage(o.multiPage);
    fax.SetPrintScale(o.actualSize ? psNone : psFitToPage);
    fax.FaxHeader().SetEnabled(o.hasHeader);
    fax.FaxHeader().SetCaption(o.header);
    fax.FaxFooter().SetEnabled(o.hasFooter);
    fax.FaxFooter().SetCaption(o.footer);
    TQfxFaxPrinter::SetCaption(std::filesystem::path(o.file).filename().string());
    // A FromPage of 0 counts as page 1. Example: --from 5 on a 3-page file gives max(5,1)=5 >
    // min(ToPage,3)=3, so it throws.
    if (std::max<int>(fax.FromPage(), 1) > std::min(fax.ToPage(), fax.NumPages()))
      throw runtime::EBadArgument("No pages to print in that range", runtime::errc::ecBadArgument);
    fax.PrintFax();
  } catch (const std::exception &e) {
    // On any failure the named PDF is removed, with errors from the removal ignored.
    if (!o.pdf.empty()) {
      std::error_code ec;
      std::filesystem::remove(o.pdf, ec);
    }
    return Fail(e);
  }
  return 0;
}

} // namespace qfftool
