// Process-wide switches copied from the settings and read by lower layers.
#pragma once

#include <atomic>

namespace platform {

// Process-wide switches copied from the settings; both false at start.
// Read by the dispatcher thread: also read input on every 50 ms time-out.
extern std::atomic<bool> GlobalUseMotorolaSM56Fix;
// Read by the viewer and the fax printer: let pending messages run around
// each stretch of a page onto the printer.
extern std::atomic<bool> GlobalImposeWaitBeforePrinting;

} // namespace platform
