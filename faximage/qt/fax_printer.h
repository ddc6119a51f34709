// The fax printer: the pages of a QFF file onto a printer or into a PDF, one,
// two or four to a sheet, with header and footer lines, progress events, an
// optional status window with an Abort button and an optional print log.
#pragma once

#include "faximage/fax_print_layout.h"
#include "faximage/fax_unpacker_component.h"
#include "faximage/qt/print_job.h"
#include "faximage/text_reader.h"
#include "runtime/base_component.h"

#include <QRect>
#include <functional>
#include <memory>
#include <string>

class QPainter;
class QPrintDialog;
class QWidget;

namespace faximage {

class TQfxCustomFaxPrinter;
class TStandardFaxPrinterStatusDisplay;

// Header or footer settings.
class TQfxCustomFaxPrinterMargin {
public:
  TQfxCustomFaxPrinterMargin() = default;
  virtual ~TQfxCustomFaxPrinterMargin() = default;

  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &v) { caption_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  const FontSpec &Font() const { return font_; }
  void SetFont(const FontSpec &v) { font_ = v; }
  // Height of the caption text as last drawn.
  uint16_t TextHeight = 0;

private:
  std::string caption_;
  bool enabled_ = false;
  FontSpec font_{.Family = "Liberation Sans", .PointSize = 10};
};

class TQfxFaxPrinterMargin : public TQfxCustomFaxPrinterMargin {};

class TQfxCustomFaxPrinterLog : public runtime::TQfxBaseComponent {
public:
  explicit TQfxCustomFaxPrinterLog(platform::TComponent *owner = nullptr)
      : TQfxBaseComponent(owner) {}
  // Leaves its printer without a log.
  ~TQfxCustomFaxPrinterLog() override;

  TQfxCustomFaxPrinter *FaxPrinter = nullptr;
  const std::string &LogFileName() const { return logFileName_; }
  void SetLogFileName(const std::string &v) { logFileName_ = v; }
  // Appends one entry; file errors raise platform::EInOutError.
  void UpdateLog(TFaxPLCode code);

private:
  std::string logFileName_ = "FAXPRINT.LOG";
};

class TQfxFaxPrinterLog : public TQfxCustomFaxPrinterLog {
public:
  explicit TQfxFaxPrinterLog(platform::TComponent *owner = nullptr);
};

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

class TQfxAbstractFaxPrinterStatus : public runtime::TQfxBaseComponent {
public:
  explicit TQfxAbstractFaxPrinterStatus(platform::TComponent *owner = nullptr);
  // Leaves its printer without a status display.
  ~TQfxAbstractFaxPrinterStatus() override;

  virtual void UpdateDisplay(bool first, bool last) = 0;

  TStandardFaxPrinterStatusDisplay *Display = nullptr;
  TQfxCustomFaxPrinter *FaxPrinter = nullptr;
  TPosition Position() const { return position_; }
  void SetPosition(TPosition v);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &v);

protected:
  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;
  // The most derived constructor makes the form and takes its settings.
  void CreateAndAdopt();

private:
  TPosition position_ = poScreenCenter;
  bool ctl3D_ = true;
  bool visible_ = false;
  std::string caption_ = "Print Status";
};

class TQfxFaxPrinterStatus : public TQfxAbstractFaxPrinterStatus {
public:
  explicit TQfxFaxPrinterStatus(platform::TComponent *owner = nullptr);
  ~TQfxFaxPrinterStatus() override;
  void UpdateDisplay(bool first, bool last) override;

protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;

private:
  std::unique_ptr<TStandardFaxPrinterStatusDisplay> form_;
};

using TFaxPrnNextPageEvent =
    std::function<void(TQfxCustomFaxPrinter &sender, uint16_t cp, uint16_t tp)>;
using TFaxPLEvent = std::function<void(TQfxCustomFaxPrinter &sender, TFaxPLCode code)>;
using TFaxPrintStatusEvent =
    std::function<void(TQfxCustomFaxPrinter &sender, TFaxPrintProgress statusCode)>;
// Runs a print dialog; returns QDialog::Accepted or Rejected. Replaceable for tests.
using TPrintDialogRunner = std::function<int(QPrintDialog &dialog)>;

// A print dialog on the selected printer, run through the print dialog runner.
// The QPrintDialog is made for each run, since the selection's QPrinter may be
// replaced between runs; the printer picked in an accepted dialog becomes the
// selection.
class TPrintDialog : public platform::TComponent {
public:
  explicit TPrintDialog(platform::TComponent *owner = nullptr) : TComponent(owner) {}
  // Shows the dialog over parent; true when the user accepted it.
  bool Execute(QWidget *parent = nullptr);
};

class TQfxCustomFaxPrinter : public runtime::TQfxBaseComponent {
public:
  explicit TQfxCustomFaxPrinter(platform::TComponent *owner = nullptr);
  ~TQfxCustomFaxPrinter() override;

  void Notification(platform::TComponent *component, platform::TOperation operation) override;

  const std::string &FileName() const { return fileName_; }
  // Reads the page count, resolution and width of the file; unpacker errors raise.
  void SetFileName(const std::string &v);
  uint16_t NumPages() const { return numPages_; }
  uint16_t CurrentPage() const { return currentPage_; }
  uint16_t FromPage() const { return fromPage_; }
  void SetFromPage(uint16_t v);
  uint16_t ToPage() const { return toPage_; }
  void SetToPage(uint16_t v);
  TFaxResolution FaxResolution() const { return faxResolution_; }
  TFaxWidth FaxWidth() const { return faxWidth_; }
  TFaxPrintScale PrintScale() const { return printScale_; }
  void SetPrintScale(TFaxPrintScale v) { printScale_ = v; }
  bool MultiPage() const { return multiPage_; }
  void SetMultiPage(bool v) { multiPage_ = v; }
  TQfxAbstractFaxPrinterStatus *StatusDisplay() const { return statusDisplay_; }
  void SetStatusDisplay(TQfxAbstractFaxPrinterStatus *v);
  TFaxPrintProgress PrintProgress() const { return printProgress_; }
  TQfxCustomFaxPrinterLog *FaxPrinterLog() const { return faxPrinterLog_; }
  void SetFaxPrinterLog(TQfxCustomFaxPrinterLog *v);
  TQfxFaxPrinterMargin &FaxHeader() { return faxHeader_; }
  TQfxFaxPrinterMargin &FaxFooter() { return faxFooter_; }
  // The title of print jobs, one for the whole process.
  static std::string Caption();
  static void SetCaption(const std::string &v);
  bool Printing() const { return job_.Active(); }

  TFaxPrnNextPageEvent OnNextPage;
  TFaxPLEvent OnFaxPrintLog;
  TFaxPrintStatusEvent OnFaxPrintStatus;

  static TPrintDialogRunner SetPrintDialogRunner(TPrintDialogRunner runner);

  bool PrintSetup();
  void PrintFax();
  void PrintAbort();
  std::string ExpandMacros(const std::string &caption, uint16_t pageNumber) const;

  virtual void DrawHeader(QPainter &canvas, uint16_t pageNumber, QRect &rect);
  virtual void DrawFooter(QPainter &canvas, uint16_t pageNumber, QRect &rect);

protected:
  void Create();

private:
  void Refuse() const;
  void ReportProgress(TFaxPrintProgress progress);
  void Log(TFaxPLCode code);
  void ProcessMessages();
  void WaitBeforePrinting();
  void PrintPage(uint16_t page, uint16_t first);
  void FinishStatus();
  QFont MarginFont(const TQfxFaxPrinterMargin &margin) const;

  std::string fileName_;
  uint16_t numPages_ = 0;
  uint16_t currentPage_ = 0;
  uint16_t fromPage_ = 0, toPage_ = 0;
  TFaxResolution faxResolution_ = frNormal;
  TFaxWidth faxWidth_ = fwNormal;
  TFaxPrintScale printScale_ = psFitToPage;
  bool multiPage_ = false;
  TQfxAbstractFaxPrinterStatus *statusDisplay_ = nullptr;
  TFaxPrintProgress printProgress_ = ppIdle;
  TQfxCustomFaxPrinterLog *faxPrinterLog_ = nullptr;
  std::unique_ptr<TQfxFaxUnpacker> unpacker_;
  TQfxFaxPrinterMargin faxHeader_, faxFooter_;
  TPrintJob job_;
  bool aborted_ = false;
};

class TQfxFaxPrinter : public TQfxCustomFaxPrinter {
public:
  explicit TQfxFaxPrinter(platform::TComponent *owner = nullptr);
};

} // namespace faximage
