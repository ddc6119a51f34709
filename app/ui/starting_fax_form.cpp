/*
 * Holds the program's single notice pointer and builds that notice as a stay-on-top dialog.
 */
#include "app/ui/starting_fax_form.h"

namespace app {

TStartingFaxForm *StartingFaxForm = nullptr;

TStartingFaxForm::TStartingFaxForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TStartingFaxForm");
  setWindowTitle("Starting Receive mode...");
  // With CustomizeWindowHint and only the title hint, the title bar has no close, minimize or
  // maximize buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
}

} // namespace app
