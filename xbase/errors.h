// The one exception class of the table engine.
#pragma once

#include <string>

#include "platform/exceptions.h"

namespace xbase {

// Every failure of the table engine: bad files, bad expressions, locks, I/O.
class EXBaseError : public platform::Exception {
public:
  using platform::Exception::Exception;
};

} // namespace xbase
