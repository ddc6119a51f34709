// Runs an event handler for an engine and turns any exception into an error
// code, so exceptions never cross engine code.
#pragma once

#include "runtime/errors.h"

#include <exception>

namespace faximage {

// Runs an event handler for an engine: an exception becomes its error code,
// so it never crosses the engine.
template <typename F> int GuardedCall(F &&f) {
  try {
    f();
    return 0;
  } catch (const std::exception &e) {
    return runtime::ErrorCodeOf(e);
  } catch (...) {
    return runtime::ErrorCodeOf(std::current_exception());
  }
}

} // namespace faximage
