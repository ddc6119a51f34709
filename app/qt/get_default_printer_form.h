// The "Select Printer" dialog, asked when no printer has been chosen yet.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

namespace app {

// "Select Printer": asks for a printer when neither a selection nor the
// receipt printer setting gives one.
class TGetDefaultPrinterForm : public QDialog {
  Q_OBJECT
public:
  explicit TGetDefaultPrinterForm(QWidget *parent = nullptr);

  QListWidget *listofprinters;

  // Shows the dialog centred with printers listed and entry preselected;
  // returns the chosen entry, -1 for none.
  static int Choose(const std::vector<std::string> &printers, int preselected);
};

} // namespace app
