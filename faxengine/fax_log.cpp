#include "faxengine/fax_log.h"

namespace faxengine {

TQfxFaxLog::TQfxFaxLog(platform::TComponent *owner) : TQfxBaseComponent(owner) {}

TQfxFaxLog::~TQfxFaxLog() = default;

void TQfxFaxLog::UpdateLog(TFaxLogCode) {}

void TQfxFaxLog::Notification(platform::TComponent *component, platform::TOperation operation) {
  TQfxBaseComponent::Notification(component, operation);
}

} // namespace faxengine
