// The unpacker component's properties, events and operations on its engine.
#include "faximage/fax_unpacker_component.h"

#include "faximage/fax_errors.h"
#include "faximage/handler_guard.h"
#include "faximage/qff_format.h"
#include "faximage/unpack_export.h"
#include "runtime/errors.h"

namespace faximage {

TQfxCustomFaxUnpacker::TQfxCustomFaxUnpacker(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {}

TQfxCustomFaxUnpacker::~TQfxCustomFaxUnpacker() { FreeUnpacker(engine_); }

void TQfxCustomFaxUnpacker::SetOptions(uint32_t v) {
  // With no engine yet, only the stored value changes. The abort bit is only ever set here, never
  // cleared, and CreateEngine reads only uoYield, so uoAbort in options_ does not carry into the
  // next operation.
  if (engine_) {
    if (v & uoYield)
      SetUnpackerFlags(*engine_, ufYield);
    else
      ClearUnpackerFlags(*engine_, ufYield);
    if (v & uoAbort)
      SetUnpackerFlags(*engine_, ufAbort);
  }
  options_ = v;
}

void TQfxCustomFaxUnpacker::SetInFileName(const std::string &v) {
  // Re-setting the same name returns early, so an OutFileName set by hand is kept.
  if (v == inFileName_)
    return;
  inFileName_ = v;
  std::string::size_type dot = v.rfind('.'), slash = v.rfind('/');
  // A dot counts as an extension only after the last slash: "/fax/in.qff" gives "/fax/in", while
  // "/dir.v2/file" is kept whole.
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  outFileName_ = hasExt ? v.substr(0, dot) : v;
}

int TQfxCustomFaxUnpacker::Check(int code) { return runtime::CheckErrorCode(this, code); }

void TQfxCustomFaxUnpacker::DoOutputLine(bool starting, bool ending, const uint8_t *data, int len,
                                         uint32_t pageNum) {
  if (OnOutputLine)
    OnOutputLine(*this, starting, ending, data, len, pageNum);
}

void TQfxCustomFaxUnpacker::DoStatus(const std::string &fName, uint32_t pageNum,
                                     uint64_t bytesUnpacked, uint64_t bytesToUnpack) {
  if (OnStatus)
    OnStatus(*this, fName, pageNum, bytesUnpacked, bytesToUnpack);
}

void TQfxCustomFaxUnpacker::CreateEngine() {
  // Every operation builds a fresh engine, so property changes made between operations take effect
  // on the next one.
  FreeUnpacker(engine_);
  Check(NewUnpacker(
      engine_, this,
      [this](TFaxUnpackerData &, int flags, const uint8_t *data, uint32_t pageNumber, int len) {
        // A handler's exception comes back to the engine as an error code instead of unwinding
        // through it.
        return GuardedCall(
            [&] { DoOutputLine(flags == olPageStart, flags == olPageEnd, data, len, pageNumber); });
      }));
  // The status procedure has no result: a failing handler stops the page
  // through the abort flag and its code is raised afterwards.
  SetUnpackerStatusProc(*engine_, [this](TFaxUnpackerData &u, const std::string &name,
                                         uint32_t page, uint64_t done, uint64_t total) {
    if (int rc = GuardedCall([&] { DoStatus(name, page, done, total); })) {
      // Only the first handler error is kept; later ones within the same operation are dropped.
      handlerError_ = handlerError_ ? handlerError_ : rc;
      SetUnpackerFlags(u, ufAbort);
    }
  });
  // All flag bits are cleared before the options and scale mode are applied, so only the current
  // settings are active.
  ClearUnpackerFlags(*engine_, 0xFFFF);
  if (options_ & uoYield)
    SetUnpackerFlags(*engine_, ufYield);
  if (autoScaleMode_ == asDoubleHeight)
    SetUnpackerFlags(*engine_, ufDoubleHeight);
  else if (autoScaleMode_ == asHalfWidth)
    SetUnpackerFlags(*engine_, ufHalfWidth);
  if (whitespaceCompression_)
    Check(SetWhitespace(*engine_, whitespaceFrom_, whitespaceTo_));
  if (scaling_) {
    // Zero factors become 1, so the engine never gets a zero divisor even if a field holds 0.
    auto one = [](uint32_t v) { return v == 0 ? 1u : v; };
    SetUnpackerScaling(*engine_, one(horizMult_), one(horizDiv_), one(vertMult_), one(vertDiv_));
  }
}

// One operation at a time; the engine stays after it for the next one.
struct TQfxCustomFaxUnpacker::OperationScope {
  explicit OperationScope(TQfxCustomFaxUnpacker &c) : c(c) {
    // The busy test comes before busy_ is set, so a call made from inside an event handler is
    // refused without disturbing the running operation.
    if (c.busy_)
      c.Check(ecBadArgument);
    c.busy_ = true;
    // Reset so a handler error from an earlier operation is not raised for this one.
    c.handlerError_ = 0;
    c.CreateEngine();
  }
  ~OperationScope() { c.busy_ = false; }
  // A recorded handler error wins over the engine's code, because the engine's code after a
  // handler-set abort only reports the abort, not its cause.
  void Check(int rc) const { c.Check(c.handlerError_ ? c.handlerError_ : rc); }
  TQfxCustomFaxUnpacker &c;
};

uint32_t TQfxCustomFaxUnpacker::NumPages() {
  OperationScope scope(*this);
  TQffFileHeader header;
  scope.Check(ReadQffHeader(inFileName_, header));
  return header.PageCount;
}

TFaxResolution TQfxCustomFaxUnpacker::FaxResolution() {
  OperationScope scope(*this);
  TQffPageHeader page;
  // Only the first page's header decides the resolution, and FaxWidth likewise uses page 1.
  scope.Check(ReadQffPageHeader(inFileName_, 1, page));
  return page.Flags & pfHighRes ? frHigh : frNormal;
}

TFaxWidth TQfxCustomFaxUnpacker::FaxWidth() {
  OperationScope scope(*this);
  TQffPageHeader page;
  scope.Check(ReadQffPageHeader(inFileName_, 1, page));
  return page.Flags & pfWide ? fwWide : fwNormal;
}

MonoImage TQfxCustomFaxUnpacker::UnpackPage(uint32_t pageNumber) {
  OperationScope scope(*this);
  MonoImage image;
  scope.Check(UnpackPageToBitmap(*engine_, inFileName_, pageNumber, true, image));
  return image;
}

void TQfxCustomFaxUnpacker::ExportPageAsPCX(uint32_t pageNumber) {
  OperationScope scope(*this);
  // The export goes to outFileName_, which defaults to InFileName without its extension.
  scope.Check(UnpackToPcx(*engine_, inFileName_, outFileName_, pageNumber));
}

void TQfxCustomFaxUnpacker::ExportPageAsDCX(uint32_t pageNumber) {
  OperationScope scope(*this);
  scope.Check(UnpackToDcx(*engine_, inFileName_, outFileName_, pageNumber));
}

void TQfxCustomFaxUnpacker::ExportPageAsBMP(uint32_t pageNumber) {
  OperationScope scope(*this);
  scope.Check(UnpackToBmp(*engine_, inFileName_, outFileName_, pageNumber));
}

} // namespace faximage
