// The status display's window made, its position, look, visibility and caption
// passed on to it, and a removed fax component forgotten.
#include "faxengine/fax_status.h"

#include "faxengine/abstract_fax.h"

namespace faxengine {

TQfxAbstractFaxStatus::TQfxAbstractFaxStatus(platform::TComponent *owner)
    : TQfxBaseComponent(owner) {}

TQfxAbstractFaxStatus::~TQfxAbstractFaxStatus() = default;

void TQfxAbstractFaxStatus::InitDisplay() {
  CreateDisplay();
  if (display_) {
    SetPosition(display_->WindowPosition());
    SetCtl3D(display_->WindowCtl3D());
    SetVisible(display_->WindowVisible());
    SetCaption(display_->WindowCaption());
  }
  // The window shows the default caption as a caption read from a form would
  // be applied; without that the window kept the empty caption it was given.
  SetCaption(kDefaultCaption);
}

void TQfxAbstractFaxStatus::SetPosition(TPosition Value) {
  if (Value == position_)
    return;
  position_ = Value;
  if (display_)
    display_->SetWindowPosition(Value);
}

void TQfxAbstractFaxStatus::SetCtl3D(bool Value) {
  if (Value == ctl3D_)
    return;
  ctl3D_ = Value;
  if (display_)
    display_->SetWindowCtl3D(Value);
}

void TQfxAbstractFaxStatus::SetVisible(bool Value) {
  if (Value == visible_)
    return;
  visible_ = Value;
  if (display_)
    display_->SetWindowVisible(Value);
}

void TQfxAbstractFaxStatus::SetCaption(const std::string &Value) {
  if (Value == caption_)
    return;
  caption_ = Value;
  if (display_)
    display_->SetWindowCaption(Value);
}

void TQfxAbstractFaxStatus::Notification(platform::TComponent *component,
                                         platform::TOperation operation) {
  TQfxBaseComponent::Notification(component, operation);
  if (operation == platform::opRemove && fax_ && component == fax_)
    fax_ = nullptr;
}

} // namespace faxengine
