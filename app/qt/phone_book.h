// The phone book dialogs: the list of entries, adding, editing, deleting and
// picking an entry for a fax.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "xbase/table.h"

class QLabel;
class QPushButton;
class QTableView;

namespace xbase {
class DbfTableModel;
}

namespace app {

class TEnterEdit;

// What the phone book dialogs ask of the application: questions, beeps, help, modal
// runs and error reports, so tests can answer them.
struct PhoneBookServices {
  std::function<bool(const QString &text, const QString &caption)> askYesNoDefaultNo;
  std::function<void()> beep;
  std::function<void(int helpContext)> help;
  std::function<int(QDialog &dialog)> runModal; // centres the dialog and shows it modally
  std::function<void(const QString &message)> showError;
  std::function<void(const QString &text)> info; // an information box
};

PhoneBookServices DefaultPhoneBookServices();

// One phone book entry; modal result 1 accepts, 2 cancels. "&Accept" keeps the
// dialog open on a number that Send would refuse, and says why. Enter in the
// name moves on to the number; Enter in the number accepts.
class TPhoneBookEditor : public QDialog {
  Q_OBJECT
public:
  explicit TPhoneBookEditor(PhoneBookServices services = DefaultPhoneBookServices(),
                            QWidget *parent = nullptr);

  void AcceptButtonClick();

  TEnterEdit *Name;
  TEnterEdit *Number;
  QPushButton *AcceptButton;
  QPushButton *CancelButton;
  QPushButton *HelpButton;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  PhoneBookServices services_;
};

// Browses the phone book, or, in select mode, picks an entry (SelectedName and
// SelectedPhone after modal result 1). The table is opened by the caller (OpenPhoneDBF).
class TPhoneBook : public QDialog {
  Q_OBJECT
public:
  explicit TPhoneBook(xbase::Table &phoneTable,
                      PhoneBookServices services = DefaultPhoneBookServices(),
                      QWidget *parent = nullptr);
  ~TPhoneBook() override;

  // Select mode: "C&lose" hidden, "Cance&l" and "&Accept" shown.
  void SetSelectMode();

  QString SelectedName;
  QString SelectedPhone;

  QTableView *PhoneGrid;
  QPushButton *Addbutton;
  QPushButton *Modifybutton;
  QPushButton *Deletebutton;
  QPushButton *Closebutton;
  QPushButton *Cancelbutton;
  QPushButton *OKButton;
  QPushButton *Helpbutton;

public slots:
  void AddbuttonClick();
  void ModifybuttonClick();
  void DeletebuttonClick();
  void OKButtonClick();
  void CancelbuttonClick();
  void ClosebuttonClick();
  void HelpbuttonClick();
  void UpdateButtons();

protected:
  void showEvent(QShowEvent *event) override;

private:
  bool HasRecord() const;
  // New (append) or Edit: runs the editor and stores an accepted entry.
  void EditEntry(bool append);
  // Runs the editor; true when it was accepted, with the entered values.
  bool RunEditor(const QString &name, const QString &number, QString &newName, QString &newNumber);

  xbase::Table &table_;
  PhoneBookServices services_;
  xbase::DbfTableModel *model_;
};

// The pick of a recipient for a fax: opens the phone book table shared, runs
// the book in select mode through the modal hook and gives the chosen name and
// number; false when it was cancelled or the table could not be opened.
bool PickFromPhoneBook(xbase::Table &phoneTable, QWidget *parent, QString &name, QString &phone);

} // namespace app
