// Running dialogs modally through the replaceable hook.
#include "platform/qt/modal_run.h"

#include <QDialog>

#include "platform/qt/qt_center_form.h"

namespace platform {
namespace {

// A function-local static exists from first use; it starts empty, so RunModal falls back to
// ExecModal.
TModalRunHook &Hook() {
  static TModalRunHook hook;
  return hook;
}

} // namespace

int RunModal(QDialog &dialog) {
  if (Hook())
    return Hook()(dialog);
  return ExecModal(dialog);
}

int ExecModal(QDialog &dialog) {
  CenterForm(&dialog);
  // Only a non-modal dialog with a parent is made window-modal; modality set by the caller stays.
  if (dialog.parentWidget() && dialog.windowModality() == Qt::NonModal)
    dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

TModalRunHook SetModalRunHook(TModalRunHook hook) {
  // The current hook is moved out first so the caller gets it back.
  TModalRunHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

} // namespace platform
