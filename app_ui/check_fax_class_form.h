// The modem's fax class test window of the set-up helpers: asks the modem which
// classes it offers and recommends one.
#pragma once

#include <QDialog>
#include <string>

#include "app/modem_setup.h"

class QLabel;
class QPushButton;

namespace serial {
class TQfxCustomComPort;
}

namespace app {

// "Finding Fax Class...Please wait": resets the modem on port ComNumber, asks
// it for its fax classes and recommends one.
class TCheckFaxClassForm : public QDialog {
  Q_OBJECT
public:
  explicit TCheckFaxClassForm(QWidget *parent = nullptr);

  QLabel *Label8;
  QLabel *Label1;
  QLabel *Label2;
  QLabel *Label3;
  QLabel *Status;
  QPushButton *OkButton;

  bool SupportsClass1 = false;
  bool SupportsClass2 = false;
  bool SupportsClass20 = false;
  // Lent by the caller before showing: the port, the fax component's class
  // query (bound to that port) and the port number (1 .. 6) to test.
  serial::TQfxCustomComPort *Port = nullptr;
  TFaxClassQuery Fax;
  int ComNumber = 0;
  // -1 none, 0 Class 1, 1 Class 2, 2 Class 2.0.
  int RecommendedClass = -1;
  std::string RecommendedClassName;

  bool Running() const { return running_; }

  // Asks the fax component; "OK" or the text saying it could not tell.
  std::string DetermineFaxClassSupport();

public slots:
  // Runs the check, unless one is running already.
  void FormActivate();
  void OkButtonClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void CheckTheFaxClasses();
  void ShowClassesUnknown();

  bool running_ = false;
};

} // namespace app
