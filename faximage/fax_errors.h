// Error codes of the image layer: the names from the system's one list in
// serial/error_codes.h.
#pragma once

#include "runtime/error_codes.h"

namespace faximage {

// Error codes of the image layer come from the system's one list.
using namespace runtime::errc;

} // namespace faximage
