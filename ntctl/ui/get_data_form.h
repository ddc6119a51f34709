// The job details dialog: fax number, recipient and subject for a printed
// document, with the phone book picker one button away.
#pragma once

#include <QDialog>
#include <functional>

#include "app/qt/phone_book.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ntctl {

class TGetDataForm : public QDialog {
  Q_OBJECT
public:
  static constexpr const char *kCaption = "QuorvaFAX Print To Fax";

  explicit TGetDataForm(app::PhoneBookServices services = app::DefaultPhoneBookServices(),
                        QWidget *parent = nullptr);

  QLabel *Label1;
  QLineEdit *Phone;
  QLabel *Label2;
  QLineEdit *Recipient;
  QLabel *Label3;
  QLineEdit *Subject;
  QPushButton *Button1; // "Ok"
  QPushButton *Button2; // "&Phone Book"
  QPushButton *Button3; // "Cancel"

  // Runs the dialog modally: with unattended answers installed the fields are
  // typed and the button pressed from the next job line. Returns 1 or 2.
  int RunModal();

public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void FormShow();
  void FormActivate();

protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  void reject() override { Button3Click(); }

private:
  void ApplyScript();
  app::PhoneBookServices services_;
};

} // namespace ntctl
