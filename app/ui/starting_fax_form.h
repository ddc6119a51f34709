// The notice shown while receive mode is on.
#pragma once

#include <QDialog>

namespace app {

// The notice that receive mode is on; created hidden at start-up and shown by
// receive mode.
class TStartingFaxForm : public QDialog {
  Q_OBJECT
public:
  explicit TStartingFaxForm(QWidget *parent = nullptr);
};

// The program's one notice, set by the entry.
extern TStartingFaxForm *StartingFaxForm;

} // namespace app
