// The status display a fax component updates with every status notice. The
// window itself lives in the Qt layer (faxengine/qt); this base only knows it
// through TFaxDisplayWindow.
#pragma once

#include <string>

#include "runtime/base_component.h"

namespace faxengine {

class TQfxCustomAbstractFax;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

// What the status component needs of its display window.
class TFaxDisplayWindow {
public:
  virtual ~TFaxDisplayWindow() = default;
  virtual TPosition WindowPosition() const = 0;
  virtual void SetWindowPosition(TPosition Value) = 0;
  virtual bool WindowCtl3D() const = 0;
  virtual void SetWindowCtl3D(bool Value) = 0;
  virtual bool WindowVisible() const = 0;
  virtual void SetWindowVisible(bool Value) = 0;
  virtual std::string WindowCaption() const = 0;
  virtual void SetWindowCaption(const std::string &Value) = 0;
};

class TQfxAbstractFaxStatus : public runtime::TQfxBaseComponent {
public:
  static constexpr const char *kDefaultCaption = "Fax Status";

  explicit TQfxAbstractFaxStatus(platform::TComponent *owner = nullptr);
  ~TQfxAbstractFaxStatus() override;

  // The display window made by CreateDisplay (owned by the derived class), or null.
  TFaxDisplayWindow *Display() const { return display_; }

  // Writing a new value stores it and applies it to the window when there is one.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition Value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &Value);
  // The component shown; not owned.
  TQfxCustomAbstractFax *Fax() const { return fax_; }
  void SetFax(TQfxCustomAbstractFax *Value) { fax_ = Value; }

  // Called by the linked component for every status notice; First for the
  // first of a session, Last for the last.
  virtual void UpdateDisplay(bool First, bool Last) = 0;

  void Notification(platform::TComponent *component, platform::TOperation operation) override;

protected:
  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;
  void SetDisplay(TFaxDisplayWindow *Value) { display_ = Value; }

  // A base constructor cannot reach the derived CreateDisplay, so the most
  // derived constructor calls this: CreateDisplay, then the window's own
  // position, look, visibility and caption are taken over, and the caption
  // becomes "Fax Status", on the window too. The most derived destructor calls
  // DestroyDisplay likewise.
  void InitDisplay();

private:
  TFaxDisplayWindow *display_ = nullptr;
  TPosition position_ = poDesigned;
  bool ctl3D_ = false;
  bool visible_ = false;
  std::string caption_;
  TQfxCustomAbstractFax *fax_ = nullptr;
};

} // namespace faxengine
