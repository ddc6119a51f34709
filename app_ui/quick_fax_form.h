// "Fax Cover Sheet Editor": what a quick cover sheet says (recipient, number,
// subject, message, importance flags), the row's notes and codes, the template
// to render it from, and the sender information of the settings.
#pragma once

#include <QDialog>
#include <QString>

#include "xbase/table.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace app {

class TEnterEdit;

inline constexpr int kQuickFaxHelp = 1029;

// The caller fills the fields and TemplateName, runs it, and on modal result 1
// reads them back (FaxMessage's lines are the lines as typed).
class TCreateEditQuickFax : public QDialog {
  Q_OBJECT
public:
  // phoneTable: the main window's phone book table, opened shared for the pick.
  explicit TCreateEditQuickFax(xbase::Table &phoneTable, QWidget *parent = nullptr);

  QLabel *Label1;
  TEnterEdit *Recipient; // at most 35 bytes, the width of RECIPIENT
  QLabel *Label2;
  TEnterEdit *RecipientFax; // at most 25, the width of PHONE
  QLabel *Label3;
  TEnterEdit *Regarding; // at most 50, the width of SUBJECT
  QLabel *Label4;
  QPlainTextEdit *FaxMessage;
  QLabel *Label5;
  TEnterEdit *Notes; // at most 50
  QLabel *Label6;
  TEnterEdit *Codes; // at most 25
  QGroupBox *GroupBox1;
  QCheckBox *cUrgent;
  QCheckBox *cForReview;
  QCheckBox *cPleaseComment;
  QCheckBox *cPleaseReply;
  QCheckBox *cPleaseRecycle;
  QLabel *Label8;
  QLabel *CurrentQFileLabel;
  QPushButton *AddressButton;
  QFrame *ButtonPanel;
  QPushButton *ExplorerButton1;
  QPushButton *ChangeSenderInfoButton;
  QPushButton *Helpbutton;
  QPushButton *OkButton;
  QPushButton *Cancelbutton;

  // The .FCT template in use, a file name without folder.
  QString TemplateName;

  // The message as lines: none for an empty field.
  QStringList MessageLines() const;
  void SetMessageLines(const QStringList &lines);

public slots:
  void FormShow();
  void OkButtonClick();
  void CancelbuttonClick();
  void HelpbuttonClick();
  void AddressButtonClick();
  void ChangeSenderInfoButtonClick();
  void ExplorerButton1Click();

  // Unattended mode: the "quickfax" line of the answers file fills the fields
  // and presses Save or Cancel (run once the editor shows).
  void ApplyScript();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void ShowSenderHint();

  xbase::Table &phoneTable_;
};

} // namespace app
