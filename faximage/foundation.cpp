#include "faximage/foundation.h"

#include "serial/tick_timer.h"

namespace faximage {

int YieldOneMessage() {
  constexpr std::int32_t wmQuit = 18;
  return serial::PumpOneMessage() == wmQuit ? -1003 : 0;
}

} // namespace faximage
