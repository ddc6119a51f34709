#pragma once

#include <QLineEdit>

namespace app {

// A single-line edit where Enter moves the focus to the next control of the form and
// goes no further, so it never presses the dialog's default button.
class TEnterEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEnterEdit(QWidget *parent = nullptr) : QLineEdit(parent) {}

protected:
  void keyPressEvent(QKeyEvent *event) override;
};

} // namespace app
