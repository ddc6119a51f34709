// The fax history file: one plain-text entry per log notice of a linked fax
// component.
#pragma once

#include <string>

#include "faxengine/fax_session.h"
#include "runtime/base_component.h"

namespace faxengine {

class TQfxCustomAbstractFax;

class TQfxFaxLog : public runtime::TQfxBaseComponent {
public:
  static constexpr const char *kDefaultHistoryName = "QFXFAX.HIS";

  explicit TQfxFaxLog(platform::TComponent *owner = nullptr);
  ~TQfxFaxLog() override;

  // Path of the history file, at most 255 characters; empty switches the log
  // off. A relative name lives in the program folder.
  const std::string &FaxHistoryName() const { return faxHistoryName_; }
  void SetFaxHistoryName(const std::string &Value) { faxHistoryName_ = Value.substr(0, 255); }
  // The component whose notices are logged; not owned.
  TQfxCustomAbstractFax *Fax() const { return fax_; }
  void SetFax(TQfxCustomAbstractFax *Value) { fax_ = Value; }

  // Appends the entry for LogCode: opens, writes and closes the file. A failed
  // open, write or close raises platform::EInOutError; the file is closed on
  // every path.
  virtual void UpdateLog(TFaxLogCode LogCode);

  void Notification(platform::TComponent *component, platform::TOperation operation) override;

private:
  std::string faxHistoryName_ = kDefaultHistoryName;
  TQfxCustomAbstractFax *fax_ = nullptr;
};

} // namespace faxengine
