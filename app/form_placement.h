// Where forms were last placed, kept in QV.INI: the platform's placements under
// the names the program's forms use.
#pragma once

#include "platform/form_placement.h"

namespace app {

using platform::PlacementSection;
using platform::ReadFormPlacement;
using platform::TStoredPlacement;
using platform::WriteFormPlacement;

} // namespace app
