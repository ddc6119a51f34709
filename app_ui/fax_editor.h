// The "Fax Information Editor" dialog for the descriptive fields of one
// outgoing fax.
#pragma once

#include <QDialog>

#include "xbase/table.h"

class QFrame;
class QLabel;
class QPushButton;

namespace app {

class TEnterEdit;

// "Fax Information Editor": the descriptive fields of one outgoing fax, with a
// pick from the phone book. The caller fills the five edits, runs it and reads
// them back on modal result 1.
class TFaxEditor : public QDialog {
  Q_OBJECT
public:
  // phoneTable: the main window's phone book table, opened shared for the pick.
  explicit TFaxEditor(xbase::Table &phoneTable, QWidget *parent = nullptr);

  QFrame *ButtonPanel;
  QPushButton *Helpbutton;
  QPushButton *OKButton;
  QPushButton *CancelButton;
  QLabel *Label1;
  QLabel *Label2;
  QLabel *Label3;
  QPushButton *AddressButton;
  QLabel *Label4;
  QLabel *Label5;
  TEnterEdit *Recipient;
  TEnterEdit *FaxNumber;
  TEnterEdit *Subject;
  TEnterEdit *Notes;
  TEnterEdit *Codes;
  // Set for a new row (Forward): OK on a blank form is refused, as the row
  // would hold nothing to send to.
  bool RefuseBlankForm = false;

public slots:
  void AddressButtonClick();
  void HelpbuttonClick();
  void OKButtonClick();
  void CancelButtonClick();

private:
  xbase::Table &phoneTable_;
};

} // namespace app
