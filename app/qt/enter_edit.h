// A one-line edit where Enter moves to the next control and input is capped
// at a table field's byte width.
#pragma once

#include <QLineEdit>

namespace app {

// A single-line edit where Enter moves the focus to the next control of the form and
// goes no further, so it never presses the dialog's default button.
class TEnterEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEnterEdit(QWidget *parent = nullptr) : QLineEdit(parent) {}

  // Limits what can be typed or pasted to what fits in a table field of bytes
  // (UTF-8), whole characters only, so nothing is cut after the user confirmed.
  void SetMaxBytes(int bytes);

protected:
  void keyPressEvent(QKeyEvent *event) override;
};

} // namespace app
