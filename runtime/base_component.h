// Base class of every serial and fax component.
#pragma once

#include "platform/component.h"

#include <string>

namespace runtime {

// Base of every serial and fax component. Adds only the QfxVersion property,
// which reads the engine version; writes (also from a form stream) are ignored.
class TQfxBaseComponent : public platform::TComponent {
public:
  static constexpr const char *kQfxVersion = "v2.56";

  explicit TQfxBaseComponent(platform::TComponent *owner = nullptr) : TComponent(owner) {}

  std::string QfxVersion() const { return kQfxVersion; }
  void SetQfxVersion(const std::string &) {}
};

} // namespace runtime
