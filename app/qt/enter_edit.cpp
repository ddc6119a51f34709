// The Enter key moving on, and the byte limit that keeps whole characters.
#include "app/qt/enter_edit.h"

#include <QKeyEvent>
#include <QValidator>

namespace app {
namespace {

class TByteLimit : public QValidator {
public:
  TByteLimit(int bytes, QObject *parent) : QValidator(parent), bytes_(bytes) {}
  State validate(QString &input, int &) const override {
    return input.toUtf8().size() <= bytes_ ? Acceptable : Invalid;
  }
  // A paste that is too long keeps the whole characters that fit.
  void fixup(QString &input) const override {
    while (!input.isEmpty() && input.toUtf8().size() > bytes_)
      input.chop(input.size() >= 2 && input.back().isLowSurrogate() ? 2 : 1);
  }

private:
  int bytes_;
};

} // namespace

void TEnterEdit::SetMaxBytes(int bytes) {
  setMaxLength(bytes);
  setValidator(new TByteLimit(bytes, this));
}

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
