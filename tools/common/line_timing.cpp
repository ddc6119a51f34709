// The scheduling priority of the threads that play a simulated line (the test
// modem, the SpanDSP bridge), so their timing holds on a busy machine.
#include "tools/common/line_timing.h"

#include <sys/resource.h>
#include <unistd.h>

namespace qvtools {

namespace {
// Well above the builds and tests around it, well below what the system keeps
// for itself; still an ordinary time-shared thread, so a stuck loop cannot
// take a processor from everyone else.
constexpr int kLineNice = -10;
} // namespace

bool RaiseLineThreadPriority() {
  // On Linux a thread id set apart from its process sets that thread alone.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLineNice) == 0;
}

} // namespace qvtools
