/*
 * Makes an unmodified Return or keypad Enter move focus onward instead of reaching the dialog.
 */
#include "app/ui/enter_edit.h"

#include <QKeyEvent>

namespace app {

void TEnterEdit::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    focusNextChild();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

} // namespace app
