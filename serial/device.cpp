// Which line events (CTS, DSR, RLSD, a rising RING) a change of the modem lines
// raises.
#include "serial/device.h"

namespace serial {

uint32_t LineEvents(uint32_t before, uint32_t after) {
  uint32_t changed = before ^ after;
  return ((changed & MS_CTS_ON) ? EV_CTS : 0) | ((changed & MS_DSR_ON) ? EV_DSR : 0) |
         ((changed & MS_RLSD_ON) ? EV_RLSD : 0) | ((changed & after & MS_RING_ON) ? EV_RING : 0);
}

} // namespace serial
