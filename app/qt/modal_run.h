// The one hook every dialog runs through, under the names the program's forms
// and their tests use.
#pragma once

#include "platform/qt/modal_run.h"

namespace app {

using platform::ExecModal;
using platform::RunModal;
using platform::SetModalRunHook;
using platform::TModalRunHook;

} // namespace app
