// The fax unpacker component: QFF pages decoded to lines, images or export
// files, with its properties and events.
#pragma once

#include "faximage/fax_converter_component.h"
#include "faximage/unpacker.h"
#include "runtime/base_component.h"

#include <cstdint>
#include <functional>
#include <string>

namespace faximage {

// TUnpackerOptionsSet bits.
constexpr uint32_t uoYield = 1;
constexpr uint32_t uoAbort = 2;

enum TAutoScaleMode { asNone, asDoubleHeight, asHalfWidth };

class TQfxCustomFaxUnpacker;

using TUnpackOutputLineEvent =
    std::function<void(TQfxCustomFaxUnpacker &sender, bool starting, bool ending,
                       const uint8_t *data, int len, uint32_t pageNum)>;
using TUnpackStatusEvent =
    std::function<void(TQfxCustomFaxUnpacker &sender, const std::string &fName, uint32_t pageNum,
                       uint64_t bytesUnpacked, uint64_t bytesToUnpack)>;

// Page facts, page images and page exports of a QFF file. Errors are raised as
// the error-code exceptions.
class TQfxCustomFaxUnpacker : public runtime::TQfxBaseComponent {
public:
  explicit TQfxCustomFaxUnpacker(platform::TComponent *owner = nullptr);
  ~TQfxCustomFaxUnpacker() override;

  uint32_t Options() const { return options_; }
  // Reaches a running operation: uoYield switches its yielding, uoAbort stops it.
  void SetOptions(uint32_t v);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool v) { whitespaceCompression_ = v; }
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t v) { whitespaceFrom_ = v; }
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t v) { whitespaceTo_ = v; }
  bool Scaling() const { return scaling_; }
  void SetScaling(bool v) { scaling_ = v; }
  // A factor of 0 is ignored.
  uint32_t HorizMult() const { return horizMult_; }
  void SetHorizMult(uint32_t v) { SetFactor(horizMult_, v); }
  uint32_t HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(uint32_t v) { SetFactor(horizDiv_, v); }
  uint32_t VertMult() const { return vertMult_; }
  void SetVertMult(uint32_t v) { SetFactor(vertMult_, v); }
  uint32_t VertDiv() const { return vertDiv_; }
  void SetVertDiv(uint32_t v) { SetFactor(vertDiv_, v); }
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode v) { autoScaleMode_ = v; }
  const std::string &InFileName() const { return inFileName_; }
  // A new name (compared case-sensitively) also sets OutFileName to it
  // without its extension.
  void SetInFileName(const std::string &v);
  const std::string &OutFileName() const { return outFileName_; }
  void SetOutFileName(const std::string &v) { outFileName_ = v; }

  TUnpackOutputLineEvent OnOutputLine;
  TUnpackStatusEvent OnStatus;

  uint32_t NumPages();
  TFaxResolution FaxResolution();
  TFaxWidth FaxWidth();
  // The page as a 1 = black image; the caller owns it.
  MonoImage UnpackPage(uint32_t pageNumber);
  void ExportPageAsPCX(uint32_t pageNumber);
  void ExportPageAsDCX(uint32_t pageNumber);
  void ExportPageAsBMP(uint32_t pageNumber);

  // An operation is running: do not destroy the component; a second one is
  // refused with ecBadArgument.
  bool Busy() const { return busy_; }

protected:
  virtual void DoOutputLine(bool starting, bool ending, const uint8_t *data, int len,
                            uint32_t pageNum);
  virtual void DoStatus(const std::string &fName, uint32_t pageNum, uint64_t bytesUnpacked,
                        uint64_t bytesToUnpack);

private:
  struct OperationScope;
  static void SetFactor(uint32_t &factor, uint32_t v) {
    if (v != 0)
      factor = v;
  }
  void CreateEngine();
  int Check(int code);

  uint32_t options_ = uoYield;
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0;
  uint32_t whitespaceTo_ = 0;
  bool scaling_ = false;
  uint32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = asDoubleHeight;
  std::string inFileName_;
  std::string outFileName_;
  UnpackerPtr engine_;
  bool busy_ = false;
  int handlerError_ = 0;
};

class TQfxFaxUnpacker : public TQfxCustomFaxUnpacker {
public:
  using TQfxCustomFaxUnpacker::TQfxCustomFaxUnpacker;
};

} // namespace faximage
