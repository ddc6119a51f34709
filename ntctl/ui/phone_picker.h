// The controller's phone-number picker: browses and edits the phone book it
// shares with qv, and in select mode hands back the chosen name and number.
#pragma once

#include <QDialog>
#include <QString>

#include "app/qt/phone_book.h"
#include "xbase/table.h"

class QFrame;
class QPushButton;
class QTableView;

namespace xbase {
class DbfTableModel;
}

namespace ntctl {

// Not qv's main window: the picker form of the controller keeps its own
// name, TMainScreen, inside namespace ntctl.
class TMainScreen : public QDialog {
  Q_OBJECT
public:
  explicit TMainScreen(app::PhoneBookServices services = app::DefaultPhoneBookServices(),
                       QWidget *parent = nullptr);
  ~TMainScreen() override;

  bool SelectMode = false;
  QString PickedName;
  QString PickedPhone;
  // False when FormCreate could not open the phone book: the picker is not used.
  bool Opened() const { return opened_; }
  std::string HelpFile;

  QFrame *Panel1;
  QTableView *PhoneGrid;
  QFrame *Panel2;
  QPushButton *Addbutton;
  QPushButton *Modifybutton;
  QPushButton *Deletebutton;
  QPushButton *Helpbutton;
  QPushButton *OKButton;
  QPushButton *Cancelbutton;

  xbase::Environment PhoneApollo;
  xbase::Table PhoneTable{PhoneApollo};

  static bool MakePhoneDBF(xbase::Table &table);
  static bool OpenPhoneDBF(xbase::Table &table);

public slots:
  void OKButtonClick();
  void AddbuttonClick();
  void ModifybuttonClick();
  void DeletebuttonClick();
  void HelpbuttonClick();
  void CancelbuttonClick();

protected:
  void reject() override { CancelbuttonClick(); }

private:
  void FormCreate();
  void SetButtons();
  // Runs the entry editor on name and number; true when accepted.
  bool RunEditor(QString &name, QString &number);

  app::PhoneBookServices services_;
  xbase::DbfTableModel *model_ = nullptr;
  bool opened_ = false;
};

} // namespace ntctl
