#include "faximage/foundation.h"

namespace faximage {
namespace {

// Stand-in until the serial message pump lands.
unsigned PumpOneMessage() { return 0; }

} // namespace

int YieldOneMessage() {
  constexpr unsigned wmQuit = 18;
  return (PumpOneMessage() & 0xFFFF) == wmQuit ? -1003 : 0;
}

} // namespace faximage
