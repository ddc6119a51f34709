// The simulated line keeps time like the hardware it stands for, also when
// the machine is busy.
#pragma once

namespace qvtools {

// Gives the calling thread a higher scheduling priority (a lower nice value)
// when the user may raise it; otherwise it keeps the one it has. True when raised.
bool RaiseLineThreadPriority();

} // namespace qvtools
