// Running one pending message of the calling thread.
#include "faximage/foundation.h"

#include "faximage/fax_errors.h"
#include "platform/messages.h"
#include "serial/tick_timer.h"

namespace faximage {

int YieldOneMessage() {
  return serial::PumpOneMessage() == int32_t(platform::WM_QUIT) ? ecGotQuitMessage : 0;
}

} // namespace faximage
