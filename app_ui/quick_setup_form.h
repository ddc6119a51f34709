// The first start's set-up window: the few settings a fax needs before the
// program is of any use.
#pragma once

#include <QDialog>

#include "serial/com_port.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TRadioGroup;

// "Quick Setup Form": the port, the user's name and fax number and the SM56
// switch, for the first start.
class TQuickSetupForm : public QDialog {
  Q_OBJECT
public:
  explicit TQuickSetupForm(QWidget *parent = nullptr);

  TRadioGroup *ComPort;
  QPushButton *FindModemButton;
  QCheckBox *chkSM56;
  QLineEdit *Name;
  QLineEdit *FaxNumber;
  QLabel *Label1;
  QPushButton *Finishbutton;
  QPushButton *Cancelbutton;
  // Lent to the port probe.
  serial::TQfxComPort QfxComPort1;

public slots:
  void FindModemButtonClick();
  void chkSM56Click();
};

// Shows the quick set-up on the settings as QV.INI holds them; on Ok saves the
// choices, clears FirstRun and gives true. Cancel saves nothing.
bool RunQuickSetup();

} // namespace app
