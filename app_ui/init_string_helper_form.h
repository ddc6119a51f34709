// The init string helper window: builds a modem init string from the kind of
// modem, so users need not know the AT commands.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace app {

class TRadioGroup;

// "Modem Initialization String Helper": the user picks the kind of modem and,
// optionally, the longer wait for the remote answer.
class TModemInitStringHelperForm : public QDialog {
  Q_OBJECT
public:
  explicit TModemInitStringHelperForm(QWidget *parent = nullptr);

  TRadioGroup *ModemType;
  QCheckBox *CheckAT7;
  QLabel *CheckAT7Label;
  QFrame *Panel1;
  QPushButton *BitBtn1; // Ok: 1
  QPushButton *BitBtn2; // Cancel: 2
  QPushButton *BitBtn3; // Leave it Blank: -99

public slots:
  void CheckAT7LabelClick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

// Builds a new init string from the user's choice, starting from current.
// output gets the new string, "" for Leave it Blank, current on Cancel.
void RunInitStringHelper(const std::string &current, bool showS7Option, std::string &output);

} // namespace app
