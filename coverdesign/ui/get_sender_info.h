// Edits the sender's name, company, fax number and voice number; the quick
// cover-sheet editor fills it from the settings and stores it back on 1.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace coverdesign {

class TGetSenderInfo : public QDialog {
  Q_OBJECT
public:
  explicit TGetSenderInfo(QWidget *parent = nullptr);

  QLabel *Label3;
  QLineEdit *Name; // at most 35 characters
  QLabel *Label9;
  QLineEdit *Company; // at most 35
  QLabel *Label2;
  QLineEdit *FaxNumber; // at most 20
  QLabel *Label8;
  QLineEdit *Voicenumber; // at most 20
  QWidget *Panel1;
  QPushButton *OKButton;
  QPushButton *Cancelbutton;

  void OKButtonClick();
  void CancelbuttonClick();
  void reject() override;
};

} // namespace coverdesign
