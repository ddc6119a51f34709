// The fax printer component with its status window and print log: the print
// dialog, header and footer lines, and pages drawn onto sheets.
#include "faximage/qt/fax_printer.h"

#include "faximage/fax_errors.h"
#include "faximage/qff_format.h"
#include "faximage/qt/fax_printer_status_form.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/global_flags.h"
#include "platform/io_errors.h"
#include "platform/messages.h"
#include "runtime/errors.h"
#include "runtime/tick_timer.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace faximage {

namespace {

// There is one title for every printer in the process: Caption and SetCaption on any printer read
// and change it, and each printer's Create resets it.
std::string &JobTitle() {
  static std::string title = "Qfx Fax Printer";
  return title;
}

// Every print dialog here is shown through this runner, which runs the dialog modally until
// SetPrintDialogRunner replaces it.
TPrintDialogRunner &DialogRunner() {
  static TPrintDialogRunner runner = [](QPrintDialog &dialog) { return dialog.exec(); };
  return runner;
}

// A page for the printer: Format_Mono with black at colour index 0, which Qt's
// PDF engine keeps as a 1-bit image.
QImage PrintImage(const MonoImage &page) {
  // Colour index 0 is black, so inverting each byte turns a set source bit into black. Only the
  // (Width + 7) / 8 bytes that hold pixels are copied from each row, whatever the Stride.
  QImage image(int(page.Width), int(page.Height), QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  const uint32_t bytes = (page.Width + 7) / 8;
  for (uint32_t y = 0; y < page.Height; ++y) {
    uchar *out = image.scanLine(int(y));
    const uint8_t *in = page.Bytes.data() + size_t(y) * page.Stride;
    for (uint32_t i = 0; i < bytes; ++i)
      out[i] = uchar(~in[i]);
  }
  return image;
}

// Depth first: a component's own components before its next sibling.
template <class T> T *FindFirst(platform::TComponent *owner, const platform::TComponent *skip) {
  if (!owner)
    return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    platform::TComponent *c = owner->Components(i);
    if (c == skip)
      continue;
    if (auto *found = dynamic_cast<T *>(c))
      return found;
    if (auto *found = FindFirst<T>(c, skip))
      return found;
  }
  return nullptr;
}

} // namespace

void TQfxCustomFaxPrinterLog::UpdateLog(TFaxPLCode code) {
  if (logFileName_.empty())
    return;
  // A name that does not start with a slash is taken relative to the application's directory.
  const std::string path = logFileName_.front() == '/'
                               ? logFileName_
                               : platform::JoinPath(platform::GetAppDir(), logFileName_);
  std::string text = PrintLogLine(code, FaxPrinter ? FaxPrinter->FileName() : std::string());
  // A start entry ends with one newline and every other entry with two, so a blank line follows
  // each entry except a start entry.
  text += code == plcStart ? "\n" : "\n\n";
  // The file is opened for appending on each entry, so entries from several runs accumulate and
  // the file is never held open.
  std::FILE *f = std::fopen(path.c_str(), "ab");
  if (!f) {
    int err = errno;
    throw platform::EInOutError(path + ": " + std::strerror(err),
                                platform::IoCodeFromErrno(err, platform::IoDirection::Write));
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // errno is kept from the write before fclose can change it; when no errno was set, the error is
  // reported as EIO.
  int err = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok)
    throw platform::EInOutError(
        path + ": " + std::strerror(err ? err : EIO),
        platform::IoCodeFromErrno(err ? err : EIO, platform::IoDirection::Write));
}

TQfxFaxPrinterLog::TQfxFaxPrinterLog(platform::TComponent *owner) : TQfxCustomFaxPrinterLog(owner) {
  // Announces itself to the owner, so a printer created earlier adopts this log through
  // Notification.
  NotifyInserted();
}

TQfxAbstractFaxPrinterStatus::TQfxAbstractFaxPrinterStatus(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {}

void TQfxAbstractFaxPrinterStatus::CreateAndAdopt() {
  CreateDisplay();
  if (Display) {
    // Once the display exists, the stored properties are read back from it so they start out
    // matching the window.
    position_ = Display->Position;
    ctl3D_ = Display->Ctl3D;
    visible_ = Display->isVisible();
    caption_ = Display->windowTitle().toStdString();
  }
}

void TQfxAbstractFaxPrinterStatus::SetPosition(TPosition v) {
  // Each setter stores the value even without a display and passes it on when a display exists.
  position_ = v;
  if (Display)
    Display->Position = v;
}

void TQfxAbstractFaxPrinterStatus::SetCtl3D(bool v) {
  ctl3D_ = v;
  if (Display)
    Display->Ctl3D = v;
}

void TQfxAbstractFaxPrinterStatus::SetVisible(bool v) {
  visible_ = v;
  if (Display)
    Display->setVisible(v);
}

void TQfxAbstractFaxPrinterStatus::SetCaption(const std::string &v) {
  caption_ = v;
  if (Display)
    Display->setWindowTitle(QString::fromStdString(v));
}

TQfxFaxPrinterStatus::TQfxFaxPrinterStatus(platform::TComponent *owner)
    : TQfxAbstractFaxPrinterStatus(owner) {
  // The display is made before the insert notice, so a printer that adopts this status already
  // finds it.
  CreateAndAdopt();
  NotifyInserted();
}

TQfxFaxPrinterStatus::~TQfxFaxPrinterStatus() { DestroyDisplay(); }

void TQfxFaxPrinterStatus::CreateDisplay() {
  form_ = std::make_unique<TStandardFaxPrinterStatusDisplay>();
  form_->FaxPrinter = FaxPrinter;
  form_->setWindowTitle(QString::fromStdString(Caption()));
  Display = form_.get();
}

void TQfxFaxPrinterStatus::DestroyDisplay() {
  // Display is cleared before the form is freed, so no pointer to the destroyed form is kept.
  Display = nullptr;
  form_.reset();
}

void TQfxFaxPrinterStatus::UpdateDisplay(bool first, bool last) {
  if (!form_)
    return;
  // The first update rebinds the form to the current printer and shows it centred; the last one
  // hides it and skips the refresh.
  if (first) {
    form_->FaxPrinter = FaxPrinter;
    form_->ShowCentred();
  }
  if (last) {
    form_->hide();
    return;
  }
  if (form_->FaxPrinter)
    form_->UpdateValues(*form_->FaxPrinter);
}

TQfxCustomFaxPrinterLog::~TQfxCustomFaxPrinterLog() {
  // The printer's link is cleared only when it still points here, since another log may have
  // replaced this one.
  if (FaxPrinter && FaxPrinter->FaxPrinterLog() == this)
    FaxPrinter->SetFaxPrinterLog(nullptr);
}

TQfxAbstractFaxPrinterStatus::~TQfxAbstractFaxPrinterStatus() {
  if (FaxPrinter && FaxPrinter->StatusDisplay() == this)
    FaxPrinter->SetStatusDisplay(nullptr);
}

TQfxCustomFaxPrinter::TQfxCustomFaxPrinter(platform::TComponent *owner) : TQfxBaseComponent(owner) {
  Create();
}

TQfxCustomFaxPrinter::~TQfxCustomFaxPrinter() {
  // An active job is aborted, and the status and log lose their pointers back to this printer.
  if (job_.Active())
    job_.Abort();
  if (statusDisplay_ && statusDisplay_->FaxPrinter == this)
    statusDisplay_->FaxPrinter = nullptr;
  if (faxPrinterLog_ && faxPrinterLog_->FaxPrinter == this)
    faxPrinterLog_->FaxPrinter = nullptr;
}

void TQfxCustomFaxPrinter::Create() {
  // The header and footer captions hold macros that ExpandMacros fills in for each page.
  faxFooter_.SetCaption("PAGE: $P of $N");
  faxFooter_.SetEnabled(true);
  faxHeader_.SetCaption("FILE: $F");
  faxHeader_.SetEnabled(true);
  JobTitle() = "Qfx Fax Printer";
  // Adopts the first status and the first log found among the owner's components, searched depth
  // first with this printer skipped; components inserted later arrive through Notification.
  SetStatusDisplay(FindFirst<TQfxAbstractFaxPrinterStatus>(Owner(), this));
  SetFaxPrinterLog(FindFirst<TQfxFaxPrinterLog>(Owner(), this));
  // Without an unpacker, as at design time, SetFileName and PrintFax do nothing.
  if (!IsDesigning())
    unpacker_ = std::make_unique<TQfxFaxUnpacker>();
}

void TQfxCustomFaxPrinter::Notification(platform::TComponent *component,
                                        platform::TOperation operation) {
  TQfxBaseComponent::Notification(component, operation);
  if (operation == platform::opInsert) {
    // An inserted status or log is adopted only when none is set, so the first one found stays.
    if (!statusDisplay_)
      if (auto *status = dynamic_cast<TQfxAbstractFaxPrinterStatus *>(component))
        SetStatusDisplay(status);
    if (!faxPrinterLog_)
      if (auto *log = dynamic_cast<TQfxFaxPrinterLog *>(component))
        SetFaxPrinterLog(log);
  } else {
    // Any other operation drops the link when the component is the one in use.
    if (component == statusDisplay_)
      statusDisplay_ = nullptr;
    if (component == faxPrinterLog_)
      faxPrinterLog_ = nullptr;
  }
}

void TQfxCustomFaxPrinter::SetStatusDisplay(TQfxAbstractFaxPrinterStatus *v) {
  statusDisplay_ = v;
  if (v)
    v->FaxPrinter = this;
}

void TQfxCustomFaxPrinter::SetFaxPrinterLog(TQfxCustomFaxPrinterLog *v) {
  faxPrinterLog_ = v;
  if (v)
    v->FaxPrinter = this;
}

std::string TQfxCustomFaxPrinter::Caption() { return JobTitle(); }
void TQfxCustomFaxPrinter::SetCaption(const std::string &v) { JobTitle() = v; }

TPrintDialogRunner TQfxCustomFaxPrinter::SetPrintDialogRunner(TPrintDialogRunner runner) {
  // A null runner restores the modal default, and the previous runner is returned so it can be put
  // back.
  TPrintDialogRunner previous = DialogRunner();
  if (runner)
    DialogRunner() = std::move(runner);
  else
    DialogRunner() = [](QPrintDialog &dialog) { return dialog.exec(); };
  return previous;
}

bool TPrintDialog::Execute(QWidget *parent) {
  bool accepted = false;
  {
    // The enclosing block ends the dialog's lifetime before PrinterChosen is asked.
    QPrintDialog dialog(&FaxPrinterProvider().Printer(), parent);
    dialog.setObjectName(QString::fromStdString(Name()));
    accepted = DialogRunner()(dialog) == QDialog::Accepted;
  }
  // Only once the dialog is gone: a new selection may replace its printer.
  return accepted && FaxPrinterProvider().PrinterChosen();
}

void TQfxCustomFaxPrinter::Refuse() const { runtime::CheckErrorCode(this, ecBadArgument); }

void TQfxCustomFaxPrinter::SetFileName(const std::string &v) {
  if (Printing())
    Refuse();
  if (v == fileName_)
    return;
  // The same name changes nothing, so a range already chosen is kept.
  fileName_ = v;
  if (IsDesigning() || !unpacker_)
    return;
  unpacker_->SetInFileName(v);
  // A file that cannot be read leaves nothing to print rather than the last file's range.
  numPages_ = fromPage_ = toPage_ = 0;
  // Resolution and width are read only when the file has pages. The range then covers all pages,
  // or is 0 to 0 when there are none.
  numPages_ = uint16_t(unpacker_->NumPages());
  if (numPages_ > 0) {
    faxResolution_ = unpacker_->FaxResolution();
    faxWidth_ = unpacker_->FaxWidth();
  }
  fromPage_ = numPages_ > 0 ? 1 : 0;
  toPage_ = numPages_;
}

void TQfxCustomFaxPrinter::SetFromPage(uint16_t v) {
  if (Printing())
    Refuse();
  // The value is not checked against the page count; PrintFax clamps the range.
  fromPage_ = v;
}

void TQfxCustomFaxPrinter::SetToPage(uint16_t v) {
  if (Printing())
    Refuse();
  toPage_ = v;
}

bool TQfxCustomFaxPrinter::PrintSetup() {
  {
    QPrintDialog dialog(&FaxPrinterProvider().Printer());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // With no pages, the dialog's range is 0 to 0.
    dialog.setMinMax(numPages_ > 0 ? 1 : 0, numPages_);
    dialog.setFromTo(fromPage_, toPage_);
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    if (DialogRunner()(dialog) != QDialog::Accepted)
      return false;
    // A chosen range is taken as the dialog returns it; any other choice restores all pages.
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
      fromPage_ = uint16_t(dialog.fromPage());
      toPage_ = uint16_t(dialog.toPage());
    } else {
      fromPage_ = numPages_ > 0 ? 1 : 0;
      toPage_ = numPages_;
    }
  }
  return FaxPrinterProvider().PrinterChosen();
}

void TQfxCustomFaxPrinter::ProcessMessages() {
  // At most 100000 messages are handled per call, so a steady stream cannot keep the caller here.
  for (int i = 0; i < 100000; ++i) {
    int32_t rc = platform::PumpOneMessage();
    if (rc == 0 || rc == 18) // nothing left, or a quit is pending
      break;
  }
}

void TQfxCustomFaxPrinter::WaitBeforePrinting() {
  // Waits only when the global flag asks for it, then handles the messages that arrived in the
  // meantime.
  if (!platform::GlobalImposeWaitBeforePrinting)
    return;
  runtime::WaitTicks(2, true);
  ProcessMessages();
}

void TQfxCustomFaxPrinter::ReportProgress(TFaxPrintProgress progress) {
  // The event and the display see only changes of stage. A failure inside the display is swallowed
  // so it cannot stop printing.
  if (progress != printProgress_) {
    printProgress_ = progress;
    if (OnFaxPrintStatus)
      OnFaxPrintStatus(*this, progress);
    if (statusDisplay_ && statusDisplay_->Display && statusDisplay_->Display->isVisible()) {
      try {
        statusDisplay_->UpdateDisplay(false, false);
      } catch (...) {
      }
    }
  }
  // Messages are pumped on every call, which is where a user's Abort gets through.
  ProcessMessages();
}

void TQfxCustomFaxPrinter::Log(TFaxPLCode code) {
  // The event fires first; UpdateLog can then throw on a failed write.
  if (OnFaxPrintLog)
    OnFaxPrintLog(*this, code);
  if (faxPrinterLog_)
    faxPrinterLog_->UpdateLog(code);
}

void TQfxCustomFaxPrinter::FinishStatus() {
  // Resets the stage and page and hides the display; the failure paths use it.
  printProgress_ = ppIdle;
  currentPage_ = 0;
  if (statusDisplay_)
    statusDisplay_->UpdateDisplay(false, true);
}

std::string TQfxCustomFaxPrinter::ExpandMacros(const std::string &caption,
                                               uint16_t pageNumber) const {
  return faximage::ExpandMacros(caption, pageNumber, fileName_, numPages_);
}

QFont TQfxCustomFaxPrinter::MarginFont(const TQfxFaxPrinterMargin &margin) const {
  const FontSpec &spec = margin.Font();
  QFont font(QString::fromStdString(spec.Family));
  // Half size when several pages share a sheet, never below 1 point: 10 becomes 5, and 1.5 would
  // become 0.75, so it is raised to 1.
  font.setPointSizeF(std::max(1.0, multiPage_ ? spec.PointSize / 2 : spec.PointSize));
  font.setBold(spec.Bold);
  font.setItalic(spec.Italic);
  font.setUnderline(spec.Underline);
  return font;
}

void TQfxCustomFaxPrinter::DrawHeader(QPainter &canvas, uint16_t pageNumber, QRect &rect) {
  const QString text = QString::fromStdString(ExpandMacros(faxHeader_.Caption(), pageNumber));
  canvas.setFont(MarginFont(faxHeader_));
  const QFontMetrics metrics(canvas.font(), canvas.device());
  const int height = metrics.height();
  faxHeader_.TextHeight = uint16_t(height);
  canvas.save();
  // The text is clipped to one line at the top of rect.
  canvas.setClipRect(QRect(rect.left(), rect.top(), rect.width(), height));
  canvas.drawText(QPoint(rect.left(), rect.top() + metrics.ascent()), text);
  canvas.restore();
  // The rule sits two pixels under the text, and the area then starts one pixel below the rule:
  // top 100 with a 20-pixel font puts the rule at 122 and the area top at 123.
  rect.setTop(rect.top() + height + 2);
  canvas.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
  rect.setTop(rect.top() + 1);
}

void TQfxCustomFaxPrinter::DrawFooter(QPainter &canvas, uint16_t pageNumber, QRect &rect) {
  const QString text = QString::fromStdString(ExpandMacros(faxFooter_.Caption(), pageNumber));
  canvas.setFont(MarginFont(faxFooter_));
  const QFontMetrics metrics(canvas.font(), canvas.device());
  const int height = metrics.height();
  faxFooter_.TextHeight = uint16_t(height);
  const int bottom = rect.top() + rect.height(); // exclusive
  canvas.save();
  canvas.setClipRect(QRect(rect.left(), bottom - height, rect.width(), height));
  canvas.drawText(QPoint(rect.left(), bottom - height + metrics.ascent()), text);
  canvas.restore();
  // With top 0 and height 1000, a 20-pixel footer fills rows 980 to 999, the rule sits at 978, and
  // the area's inclusive bottom becomes 976.
  const int line = bottom - height - 2;
  canvas.drawLine(rect.left(), line, rect.right(), line);
  rect.setBottom(line - 1 - 1); // QRect's bottom is inclusive
}

void TQfxCustomFaxPrinter::PrintPage(uint16_t page, uint16_t first) {
  // Converting.
  ReportProgress(ppConverting);
  MonoImage bitmap;
  // If the user's abort caused an unpack error, the page is dropped quietly; otherwise the job is
  // aborted, logged as failed, the status is reset and the error is rethrown.
  try {
    bitmap = unpacker_->UnpackPage(page);
  } catch (...) {
    if (aborted_ || !Printing())
      return; // the user's Abort stopped the unpacking
    job_.Abort();
    Log(plcFail);
    FinishStatus();
    throw;
  }
  ProcessMessages();
  // Printing() is checked again after each message pump, since an Abort may have come in.
  if (!Printing())
    return;
  ReportProgress(ppComposing);
  const QRect sheet = job_.PageRect();
  // The page's area on the sheet depends on the multi-page layout, the orientation and the page's
  // place counted from first.
  const TPrintRect a =
      PageArea(sheet.width(), sheet.height(), multiPage_, job_.Landscape(), page, first);
  QRect area(a.Left, a.Top, a.Width(), a.Height());
  ProcessMessages();
  if (Printing() && faxHeader_.Enabled())
    DrawHeader(job_.Painter(), page, area);
  ProcessMessages();
  if (Printing() && faxFooter_.Enabled())
    DrawFooter(job_.Painter(), page, area);
  if (!Printing())
    return;
  TQffPageHeader pageHeader;
  // The wide flag comes from the page's QFF header; a header that cannot be read counts as not
  // wide.
  const bool wide =
      ReadQffPageHeader(fileName_, page, pageHeader) == 0 && (pageHeader.Flags & pfWide);
  int32_t width = 0, height = 0;
  const int dpi = job_.Resolution();
  // PaperSize gives the drawn size from the print scale, the area, the bitmap, the wide flag and
  // the device resolution; nothing is drawn unless both results are positive.
  PaperSize(printScale_,
            {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
            bitmap.Width, bitmap.Height, wide, dpi, dpi, width, height);
  ReportProgress(ppRendering);
  if (Printing()) {
    WaitBeforePrinting();
    if (Printing() && !bitmap.Empty() && width > 0 && height > 0)
      job_.Painter().drawImage(QRect(area.left(), area.top(), width, height), PrintImage(bitmap));
    WaitBeforePrinting();
  }
  ReportProgress(ppSubmitting);
}

void TQfxCustomFaxPrinter::PrintFax() {
  if (Printing())
    Refuse();
  if (numPages_ == 0 || !unpacker_)
    return;
  // The range is clamped: from 0 to 9 on a 5-page fax prints pages 1 to 5, and a range that ends
  // before it starts prints nothing.
  const uint16_t first = std::max<uint16_t>(fromPage_, 1);
  const uint16_t last = std::min(toPage_, numPages_);
  if (last < first)
    return;
  aborted_ = false;
  // A stop request left over from an earlier abort is cleared before unpacking begins.
  unpacker_->SetOptions(unpacker_->Options() & ~uoAbort);
  printProgress_ = ppIdle;
  if (statusDisplay_)
    statusDisplay_->UpdateDisplay(true, false);
  if (OnFaxPrintStatus)
    OnFaxPrintStatus(*this, ppIdle);
  try {
    Log(plcStart);
    job_.Begin(FaxPrinterProvider().PrinterForJob(), Caption());
    for (uint16_t p = first; p <= last; ++p) {
      currentPage_ = p;
      ProcessMessages();
      // StartsNewSheet decides, from the multi-page layout and the orientation, which pages begin
      // a new sheet.
      if (Printing() && StartsNewSheet(multiPage_, job_.Landscape(), p, first))
        job_.NewPage();
      ProcessMessages();
      // Each return inside the loop happens once printing has stopped, and no finish entry is
      // logged then.
      if (!Printing())
        return;
      if (OnNextPage)
        OnNextPage(*this, p, numPages_);
      if (!Printing())
        return;
      PrintPage(p, first);
      if (!Printing())
        return;
    }
    ProcessMessages();
    if (!Printing() || aborted_)
      return;
    // The job is ended only when no abort happened.
    job_.End();
  } catch (...) {
    // Any exception aborts the job if it is still active, resets the status and is rethrown.
    if (job_.Active())
      job_.Abort();
    FinishStatus();
    throw;
  }
  // The finish entry and the idle report come only after a completed job.
  Log(plcFinish);
  printProgress_ = ppIdle;
  if (statusDisplay_)
    statusDisplay_->UpdateDisplay(false, true);
  if (OnFaxPrintStatus)
    OnFaxPrintStatus(*this, ppIdle);
  currentPage_ = 0;
}

void TQfxCustomFaxPrinter::PrintAbort() {
  // Outside a job, this call only resets the stage and pumps messages.
  printProgress_ = ppIdle;
  if (Printing()) {
    aborted_ = true;
    // uoAbort makes a running UnpackPage stop, and aborted_ tells PrintPage's handler that the
    // failure came from here.
    unpacker_->SetOptions(unpacker_->Options() | uoAbort);
    job_.Abort();
    currentPage_ = 0;
    Log(plcAbort);
    if (statusDisplay_)
      statusDisplay_->UpdateDisplay(false, true);
  }
  ProcessMessages();
}

TQfxFaxPrinter::TQfxFaxPrinter(platform::TComponent *owner) : TQfxCustomFaxPrinter(owner) {}

} // namespace faximage
