// "Fax Log Cleanup Utility" with its two small dialogs: deleting outgoing and
// received faxes in bulk, with their files, by date, state, text or all.
#pragma once

#include <QDate>
#include <QDialog>
#include <string>

#include "app/log_cleanup.h"
#include "xbase/table.h"

class QAction;
class QCalendarWidget;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace xbase {
class DbfTableModel;
}

namespace platform {
class TGraphicPanel;
}

namespace app {

using platform::TGraphicPanel;

// Centres a dialog over the main window (on the screen while it is maximised).
void CenterOverMainForm(QWidget *form);
// True when the text is empty once trimmed of blanks.
bool IsBlank(const std::string &text);

class TDMForm : public QDialog {
  Q_OBJECT
public:
  // The main window's tables and their environment; the grids get models of
  // their own on them.
  TDMForm(xbase::Table &faxTable, xbase::Table &recTable, xbase::Environment &env,
          QWidget *parent = nullptr);
  ~TDMForm() override;

  QMenuBar *MainMenu1;
  QMenu *mnuActions;
  QAction *mnuToggleDeletedState; // "Delete Current Fax" (it only deletes)
  QAction *mnuAllBeforeDate;
  QAction *mnuDeleteAllArchivedFaxes;
  QAction *mnuDeleteAllthatHaveBeenSent;
  QAction *mnuDeleteAllThatHaveNOTBeenSent;
  QAction *mnuDeleteAllFaxesMeetingCertainConditions;
  QAction *DeleteAllFaxes1;
  QMenu *PopupMenu1;
  QAction *ToggleDeletedState1;
  QTabWidget *PageControl1;
  QWidget *outgoing;
  QWidget *incoming;
  QTableView *SendGrid;
  QTableView *RecGrid;
  QFrame *Panel2;
  QPushButton *Helpbutton;
  QPushButton *Button1; // "Close"
  QLabel *DeletedColor;
  QLabel *ArchivedColor;

  xbase::Table &FaxTable; // also the outgoing engine link (FaxApollo)
  xbase::Table &RecTable; // also the received engine link (RecApollo)
  xbase::Environment &ApolloEnv1;
  xbase::DbfTableModel *FaxDataSource;
  xbase::DbfTableModel *RecDataSource;

  bool FirstActivation = true;
  std::string SavedFaxFilter;
  std::string SavedRecFilter;
  bool Changed = false; // a record was deleted

  void FormActivate();
  void FormCloseQuery();
  void PageControl1Change();
  void LoadGrids();
  void DeleteSome();
  void mnuToggleDeletedStateClick();
  void mnuDeleteAllArchivedFaxesClick();
  void mnuDeleteAllthatHaveBeenSentClick();
  void mnuDeleteAllThatHaveNOTBeenSentClick();
  void mnuDeleteAllFaxesMeetingCertainConditionsClick();
  void DeleteAllFaxes1Click();
  void SendGridDblClick(const QModelIndex &index);
  void RecGridDblClick(const QModelIndex &index);
  void Button1Click();
  void HelpbuttonClick();

  // Deletes the active table's records on which the rule is true; gives the count.
  int DeleteWhere(const TCleanupRule &rule);

  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  bool OutgoingActive() const;
  xbase::Table &ActiveApollo() const;
  xbase::Table &ActiveTable() const { return ActiveApollo(); }
  QTableView *ActiveGrid() const;
  std::string Kind() const;
  void UpdateMenus();
  void AskAndDeleteWhere(const std::string &question, const std::string &caption,
                         const TCleanupRule &rule);
  void GridDblClick(QTableView *grid, const QModelIndex &index);

  bool queriesSaved_ = false;
};

// "Select Date": a month calendar that gives a date.
class TDateSelector : public QDialog {
  Q_OBJECT
public:
  explicit TDateSelector(QWidget *parent = nullptr);

  TGraphicPanel *ShowDatePanel;
  QCalendarWidget *Calendar;
  QPushButton *PrevYear;
  QPushButton *PrevMonth;
  QPushButton *DoCurrentDate;
  QPushButton *NextMonth;
  QPushButton *NextYear;
  QPushButton *OKButton;
  QPushButton *CancelButton;

  QDate Date() const { return date_; }
  int Month() const { return month_; }
  int Year() const { return year_; }

  void FormActivate();
  void CalendarChange();

protected:
  void showEvent(QShowEvent *event) override;

private:
  bool firstActivation_ = true;
  QDate date_;
  int month_ = -1;
  int year_ = -1;
};

// "Delete Faxes Where....": the text to match and the field it is matched on.
class TDeleteForConditions : public QDialog {
  Q_OBJECT
public:
  explicit TDeleteForConditions(QWidget *parent = nullptr);

  QRadioButton *rFrom;
  QLineEdit *FaxFROM;
  QRadioButton *rRecipient;
  QLineEdit *FaxRECIPIENT;
  QRadioButton *rPhone;
  QLineEdit *FaxPHONE;
  QCheckBox *ExactMatch;
  QLabel *ExactMatchNote;
  QPushButton *OKButton;
  QPushButton *CancelButton;

  void OKButtonClick();
  // The chosen field (FROM, RECIPIENT or PHONE) and its text.
  std::string SelectedField() const;
  std::string SelectedText() const;
};

} // namespace app
