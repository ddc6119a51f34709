// Running one pending message of the calling thread.
#include "faximage/foundation.h"

#include "faximage/fax_errors.h"
#include "platform/messages.h"
#include "runtime/tick_timer.h"

namespace faximage {

int YieldOneMessage() {
  return runtime::PumpOneMessage() == int32_t(platform::WM_QUIT) ? ecGotQuitMessage : 0;
}

} // namespace faximage
