// The converter component's properties, its engine made per operation, and
// the status, line and user-file events.
#include "faximage/fax_converter_component.h"

#include "faximage/fax_errors.h"
#include "faximage/handler_guard.h"
#include "faximage/pcx_reader.h"
#include "faximage/tiff_reader.h"
#include "runtime/errors.h"
#include "runtime/paths.h"

namespace faximage {

TQfxCustomFaxConverter::TQfxCustomFaxConverter(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {}

// The destructor frees any engine still held, so an operation that ended without its scope
// finishing leaves nothing behind.
TQfxCustomFaxConverter::~TQfxCustomFaxConverter() { FreeEngine(); }

void TQfxCustomFaxConverter::SetOptions(uint32_t v) {
  if (v == options_)
    return;
  // ConvertPages yields every 16 lines only when both coYield and coYieldOften are set, so asking
  // for coYieldOften alone also turns on coYield.
  if (v & coYieldOften)
    v |= coYield;
  options_ = v;
}

void TQfxCustomFaxConverter::SetDocumentFile(const std::string &v) {
  if (v == documentFile_)
    return;
  documentFile_ = v;
  // Outside design mode a non-empty document name replaces any output name with the document's
  // name forced to the QFF extension; an empty name keeps the output name.
  if (!IsDesigning() && !v.empty())
    outFileName_ = runtime::PathForceExt(v, "QFF");
}

int TQfxCustomFaxConverter::Check(int code) { return runtime::CheckErrorCode(this, code); }

void TQfxCustomFaxConverter::DoStatus(bool starting, bool ending, uint32_t pagesConverted,
                                      uint32_t linesConverted, uint64_t bytesConverted,
                                      uint64_t bytesToConvert, bool &abort) {
  // Cleared first, so a missing handler, or one that leaves abort alone, lets the conversion go
  // on.
  abort = false;
  if (OnStatus)
    OnStatus(*this, starting, ending, pagesConverted, linesConverted, bytesConverted,
             bytesToConvert, abort);
}

void TQfxCustomFaxConverter::DoOutputLine(const uint8_t *data, int len, bool endOfPage,
                                          bool morePages) {
  if (OnOutputLine)
    OnOutputLine(*this, data, len, endOfPage, morePages);
}

void TQfxCustomFaxConverter::DoOpenUserFile(const std::string &fName) {
  if (OnOpenUserFile)
    OnOpenUserFile(*this, fName);
}

void TQfxCustomFaxConverter::DoCloseUserFile() {
  if (OnCloseUserFile)
    OnCloseUserFile(*this);
}

void TQfxCustomFaxConverter::FreeEngine() {
  if (!engine_)
    return;
  // The free routine follows engineKind_, the kind the engine was made as, not the current input
  // type, which ConvertBitmap changes and restores. PCX and DCX share a routine, as do BMP and
  // bitmap, and idUser falls to FreeConverter.
  switch (engineKind_) {
  case idText:
    FreeTextConverter(engine_);
    break;
  case idTextEx:
    FreeTextExConverter(engine_);
    break;
  case idTiff:
    FreeTiffConverter(engine_);
    break;
  case idPcx:
  case idDcx:
    FreePcxConverter(engine_);
    break;
  case idBmp:
  case idBitmap:
    FreeBitmapConverter(engine_);
    break;
  default:
    FreeConverter(engine_);
    break;
  }
  engineKind_ = idNone;
}

void TQfxCustomFaxConverter::CreateEngine() {
  // Any engine from before goes first, so each operation starts from a fresh engine.
  FreeEngine();
  int rc = 0;
  switch (inputDocumentType_) {
  case idText:
    rc = NewTextConverter(engine_);
    break;
  case idTextEx:
    rc = NewTextExConverter(engine_);
    break;
  case idTiff:
    rc = NewTiffConverter(engine_);
    break;
  case idPcx:
    rc = NewPcxConverter(engine_);
    break;
  case idDcx:
    rc = NewDcxConverter(engine_);
    break;
  case idBmp:
    rc = NewBmpConverter(engine_);
    break;
  case idBitmap:
    rc = NewBitmapConverter(engine_);
    break;
  case idUser:
    rc = NewConverter(
        engine_, nullptr,
        [this](TFaxConverterData &, uint8_t *data, int &len, bool &endOfPage, bool &morePages) {
          // With no read handler, the first read ends the only page, so the document comes out as
          // one page holding just its top margin lines.
          if (!OnReadUserLine) {
            endOfPage = true;
            morePages = false;
            return 0;
          }
          // The handler's outcome comes back through GuardedCall, and its code becomes the read's
          // result, which ConvertPages returns at once when nonzero.
          return GuardedCall([&] { OnReadUserLine(*this, data, len, endOfPage, morePages); });
        },
        [this](TFaxConverterData &, const std::string &name) {
          return GuardedCall([&] { DoOpenUserFile(name); });
        },
        [this](TFaxConverterData &) { GuardedCall([&] { DoCloseUserFile(); }); },
        defUserExtension_);
    break;
  case idNone:
    rc = ecBadArgument;
    break;
  }
  Check(rc);
  // The kind is recorded only once Check has accepted the creation code.
  engineKind_ = inputDocumentType_;
  TFaxConverterData &cvt = *engine_;
  SetConverterUserData(cvt, this);
  // Clearing every bit drops the engine's default coDefault options, so the engine ends up with
  // exactly options_.
  ClearConverterOptions(cvt, 0xFFFFFFFF);
  SetConverterOptions(cvt, options_);
  // Clamped so a margin above INT32_MAX cannot turn negative in the signed field.
  SetConverterMargins(cvt, int32_t(std::min<uint32_t>(leftMargin_, INT32_MAX)), topMargin_);
  // Unless a resolution was set, image readers may still choose fine or standard from the density
  // a file states.
  if (resolutionSet_)
    SetConverterResolution(cvt, resolution_ == frHigh);
  // Width code 2 gives 2048-pixel lines; any other value gives 1728.
  SetConverterWidth(cvt, width_ == fwWide ? 2 : 1);
  SetConverterStationID(cvt, stationID_);
  SetConverterStatusProc(
      cvt, [this](TFaxConverterData &c, int code, uint64_t bytesRead, uint64_t bytesTotal) {
        bool abort = false;
        int rc = GuardedCall([&] {
          DoStatus(code == csStart, code == csEnd, c.CurrentPage, c.CurrentLine, bytesRead,
                   bytesTotal, abort);
        });
        // A failing handler stops the conversion like an abort, with its own code.
        if (rc)
          handlerError_ = rc;
        // A nonzero return makes the converter stop with ecUserAbort; handlerError_ lets Result
        // report the handler's own code in its place.
        return rc || abort ? 1 : 0;
      });
  if (inputDocumentType_ == idText || inputDocumentType_ == idTextEx) {
    SetTextTabStop(cvt, tabStop_);
    SetTextLinesPerPage(cvt, linesPerPage_);
    if (inputDocumentType_ == idText)
      Check(LoadFaxFont(cvt, fontFile_, fontType_ == ffStandard ? faxFontStandard : faxFontSmall,
                        resolution_ == frHigh));
    else
      Check(SetTextExFont(cvt, enhFont_, resolution_ == frHigh));
  }
}

// Ends an operation on every path: the engine goes, the component is free again.
struct TQfxCustomFaxConverter::OperationScope {
  explicit OperationScope(TQfxCustomFaxConverter &c) : c(c) {
    // busy_ turns away a second operation begun while one runs, such as one started from a
    // handler.
    if (c.busy_)
      c.Check(ecBadArgument);
    c.busy_ = true;
    // Cleared so that a handler code from an earlier operation cannot replace this one's result.
    c.handlerError_ = 0;
  }
  ~OperationScope() {
    // The engine is freed on every exit, including when Check raises during creation or
    // conversion.
    c.FreeEngine();
    c.busy_ = false;
  }
  // The code of a conversion, or of the handler that stopped it.
  int Result(int rc) const { return rc == ecUserAbort && c.handlerError_ ? c.handlerError_ : rc; }
  TQfxCustomFaxConverter &c;
};

void TQfxCustomFaxConverter::ConvertToFile() {
  OperationScope scope(*this);
  CreateEngine();
  // For example, a status handler failing with code E makes ConvertToQff return ecUserAbort, and
  // Result turns that into E.
  int rc = scope.Result(ConvertToQff(*engine_, documentFile_, outFileName_));
  Check(rc);
}

void TQfxCustomFaxConverter::Convert() {
  OperationScope scope(*this);
  CreateEngine();
  // Coded lines and page ends go to OnOutputLine instead of a QFF file.
  int rc = ConvertDocument(
      *engine_, documentFile_,
      [this](TFaxConverterData &, const uint8_t *data, int len, bool endOfPage, bool morePages) {
        return GuardedCall([&] { DoOutputLine(data, len, endOfPage, morePages); });
      });
  Check(scope.Result(rc));
}

void TQfxCustomFaxConverter::ConvertBitmap(const MonoImage *mono, const RgbImage *rgb) {
  OperationScope scope(*this);
  // Restores the input document type on every exit, so a bitmap conversion leaves the component's
  // chosen type unchanged.
  struct Restore {
    TQfxCustomFaxConverter &c;
    TFaxInputDocumentType saved;
    ~Restore() { c.inputDocumentType_ = saved; }
  } restore{*this, inputDocumentType_};
  inputDocumentType_ = idBitmap;
  CreateEngine();
  // Exactly one of mono and rgb is non-null here; the engine keeps pointers to the images, and the
  // caller keeps them alive.
  engine_->InputBitmap = mono;
  SetInputRgbImage(*engine_, rgb);
  Check(AttachBitmap(*engine_));
  Check(scope.Result(ConvertToQff(*engine_, documentFile_, outFileName_)));
}

void TQfxCustomFaxConverter::ConvertBitmapToQFF(const MonoImage &bitmap) {
  ConvertBitmap(&bitmap, nullptr);
}

void TQfxCustomFaxConverter::ConvertBitmapToQFF(const RgbImage &bitmap) {
  ConvertBitmap(nullptr, &bitmap);
}

} // namespace faximage
