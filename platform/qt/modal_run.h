// One hook through which every dialog is run modally, so tests can answer
// dialogs without a modal event loop.
#pragma once

#include <functional>

class QDialog;

namespace platform {

// Every dialog of the program's commands is shown through one hook, so tests
// answer a dialog by setting its controls instead of running a modal loop.
using TModalRunHook = std::function<int(QDialog &dialog)>;

// Shows the dialog modally through the installed hook; the default is
// ExecModal. Gives the modal result.
int RunModal(QDialog &dialog);

// The default: centres the dialog over the main form (CenterForm) and runs
// exec(). A dialog with a parent is modal to the window it belongs to only,
// so windows of their own (a status window with its Cancel) keep taking
// input; one without a parent is modal to the whole program.
int ExecModal(QDialog &dialog);

// Installs hook (empty: back to the default); gives the previous one.
TModalRunHook SetModalRunHook(TModalRunHook hook);

} // namespace platform
