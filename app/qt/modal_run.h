// One hook through which every dialog is run modally, so tests can answer
// dialogs without a modal event loop.
#pragma once

#include <functional>

class QDialog;

namespace app {

// Every dialog of the program's commands is shown through one hook, so tests
// answer a dialog by setting its controls instead of running a modal loop.
using TModalRunHook = std::function<int(QDialog &dialog)>;

// Shows the dialog modally through the installed hook; the default centres it
// over the main form (CenterForm) and runs exec(). Gives the modal result.
int RunModal(QDialog &dialog);

// Installs hook (empty: back to the default); gives the previous one.
TModalRunHook SetModalRunHook(TModalRunHook hook);

} // namespace app
