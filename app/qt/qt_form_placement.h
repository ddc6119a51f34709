// Where forms open: the platform's form placement under the names the
// program's forms use.
#pragma once

#include "app/form_placement.h"
#include "platform/qt/qt_form_placement.h"

namespace app {

using platform::LoadFormPlacement;
using platform::SaveFormPlacement;

} // namespace app
