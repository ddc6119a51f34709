// The process-wide switches themselves, off until the settings are read.
#include "platform/global_flags.h"

namespace platform {

constinit std::atomic<bool> GlobalUseMotorolaSM56Fix{false};
constinit std::atomic<bool> GlobalImposeWaitBeforePrinting{false};

} // namespace platform
