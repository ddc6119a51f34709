// The fax converter component: the converter engine with its properties,
// input document types and events, errors raised as exceptions.
#pragma once

#include "faximage/bitmap_reader.h"
#include "faximage/converter.h"
#include "faximage/text_reader.h"
#include "runtime/base_component.h"

#include <cstdint>
#include <functional>
#include <string>

namespace faximage {

enum TFaxInputDocumentType {
  idNone,
  idText,
  idTextEx,
  idTiff,
  idPcx,
  idDcx,
  idBmp,
  idBitmap,
  idUser
};
enum TFaxResolution { frNormal, frHigh };
enum TFaxWidth { fwNormal, fwWide };
enum TFaxFont { ffStandard, ffSmall };

class TQfxCustomFaxConverter;

using TFaxCvtStatusEvent = std::function<void(
    TQfxCustomFaxConverter &f, bool starting, bool ending, uint32_t pagesConverted,
    uint32_t linesConverted, uint64_t bytesConverted, uint64_t bytesToConvert, bool &abort)>;
using TFaxOutputLineEvent = std::function<void(TQfxCustomFaxConverter &f, const uint8_t *data,
                                               int len, bool endOfPage, bool morePages)>;
using TFaxOpenFileEvent = std::function<void(TQfxCustomFaxConverter &f, const std::string &fName)>;
using TFaxCloseFileEvent = std::function<void(TQfxCustomFaxConverter &f)>;
using TFaxReadLineEvent = std::function<void(TQfxCustomFaxConverter &f, uint8_t *data, int &len,
                                             bool &endOfPage, bool &morePages)>;

// Turns a document into a QFF file. Engine errors and errors of event handlers
// are raised as the error-code exceptions.
class TQfxCustomFaxConverter : public runtime::TQfxBaseComponent {
public:
  explicit TQfxCustomFaxConverter(platform::TComponent *owner = nullptr);
  ~TQfxCustomFaxConverter() override;

  TFaxInputDocumentType InputDocumentType() const { return inputDocumentType_; }
  void SetInputDocumentType(TFaxInputDocumentType v) { inputDocumentType_ = v; }
  uint32_t Options() const { return options_; }
  // coYieldOften brings coYield with it.
  void SetOptions(uint32_t v);
  TFaxResolution Resolution() const { return resolution_; }
  // Once set it holds for every page; until then an image file that states its
  // resolution chooses the pages'.
  void SetResolution(TFaxResolution v) {
    resolution_ = v;
    resolutionSet_ = true;
  }
  TFaxWidth Width() const { return width_; }
  void SetWidth(TFaxWidth v) { width_ = v; }
  uint32_t TopMargin() const { return topMargin_; }
  void SetTopMargin(uint32_t v) { topMargin_ = v; }
  uint32_t LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(uint32_t v) { leftMargin_ = v; }
  uint32_t LinesPerPage() const { return linesPerPage_; }
  void SetLinesPerPage(uint32_t v) { linesPerPage_ = v; }
  uint32_t TabStop() const { return tabStop_; }
  void SetTabStop(uint32_t v) { tabStop_ = v; }
  const FontSpec &EnhFont() const { return enhFont_; }
  void SetEnhFont(const FontSpec &v) { enhFont_ = v; }
  TFaxFont FontType() const { return fontType_; }
  void SetFontType(TFaxFont v) { fontType_ = v; }
  const std::string &FontFile() const { return fontFile_; }
  void SetFontFile(const std::string &v) { fontFile_ = v; }
  const std::string &DocumentFile() const { return documentFile_; }
  // A new non-empty name also names the output: its extension becomes ".QFF".
  void SetDocumentFile(const std::string &v);
  const std::string &OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string &v) { outFileName_ = v; }
  const std::string &DefUserExtension() const { return defUserExtension_; }
  void SetDefUserExtension(const std::string &v) { defUserExtension_ = v; }
  const std::string &StationID() const { return stationID_; }
  void SetStationID(const std::string &v) { stationID_ = v; }

  TFaxCvtStatusEvent OnStatus;
  TFaxOutputLineEvent OnOutputLine;
  TFaxOpenFileEvent OnOpenUserFile;
  TFaxCloseFileEvent OnCloseUserFile;
  TFaxReadLineEvent OnReadUserLine;

  // DocumentFile into the QFF file OutFileName.
  void ConvertToFile();
  // DocumentFile through OnOutputLine: each coded line, then each page end.
  void Convert();
  // A bitmap into the QFF file OutFileName; InputDocumentType is kept.
  void ConvertBitmapToQFF(const MonoImage &bitmap);
  void ConvertBitmapToQFF(const RgbImage &bitmap);

  // An operation is running (events may run inside it): the component must
  // not be destroyed, and a second operation is refused with ecBadArgument.
  bool Busy() const { return busy_; }

protected:
  virtual void DoStatus(bool starting, bool ending, uint32_t pagesConverted,
                        uint32_t linesConverted, uint64_t bytesConverted, uint64_t bytesToConvert,
                        bool &abort);
  virtual void DoOutputLine(const uint8_t *data, int len, bool endOfPage, bool morePages);
  virtual void DoOpenUserFile(const std::string &fName);
  virtual void DoCloseUserFile();

private:
  void CreateEngine();
  void FreeEngine();
  struct OperationScope;
  void ConvertBitmap(const MonoImage *mono, const RgbImage *rgb);
  int Check(int code);

  TFaxInputDocumentType inputDocumentType_ = idNone;
  uint32_t options_ = coDefault;
  TFaxResolution resolution_ = frNormal;
  bool resolutionSet_ = false;
  TFaxWidth width_ = fwNormal;
  uint32_t topMargin_ = 0;
  uint32_t leftMargin_ = 50;
  uint32_t linesPerPage_ = 60;
  uint32_t tabStop_ = 4;
  FontSpec enhFont_;
  TFaxFont fontType_ = ffStandard;
  std::string fontFile_ = "QFFAX.FNT";
  std::string documentFile_;
  std::string outFileName_;
  std::string defUserExtension_;
  std::string stationID_;
  TFaxInputDocumentType engineKind_ = idNone;
  ConverterPtr engine_;
  bool busy_ = false;
  int handlerError_ = 0;
};

class TQfxFaxConverter : public TQfxCustomFaxConverter {
public:
  using TQfxCustomFaxConverter::TQfxCustomFaxConverter;
};

} // namespace faximage
