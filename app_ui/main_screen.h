// The main window (`TMainScreen`): the outgoing and received fax lists, the
// menus and buttons, and the commands behind them.
#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/qt/previous_instance.h"
#include "app/receive_mode.h"
#include "faxengine/receive_fax.h"
#include "faximage/fax_unpacker_component.h"
#include "faximage/qt/fax_printer.h"
#include "platform/component.h"
#include "serial/com_port.h"
#include "xbase/table.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace xbase {
class DbfGrid;
class DbfTableModel;
} // namespace xbase

namespace platform {
class TGraphicPanel;
}

namespace app {

using platform::TGraphicPanel;

// The engine query of both lists: archived faxes hidden unless asked for.
extern std::string ArchiveFilter;
// No serial port was ever chosen: the first activation runs the quick set-up.
extern bool FirstRun;
extern bool RunningOnNT;

// The fax program's main form: the outgoing and received lists on two tabs, the
// command buttons, the menus, and the tables and components the program keeps
// for its whole run.
class TMainScreen : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainScreen(QWidget *parent = nullptr);
  ~TMainScreen() override;

  // Posted to itself: close the form once the event loop runs.
  static constexpr unsigned WM_DEFERRED = 1066;
  // Posted to itself: play the receive sound.
  static constexpr unsigned WM_PLAYRECEIVESOUND = 1067;

  // Controls, named as their object names.
  QFrame *ButtonBar;
  QPushButton *Newbutton;
  QPushButton *AddCoverButton;
  QPushButton *EditButton;
  QPushButton *DeleteButton;
  QPushButton *ProblemSolverButton;
  QPushButton *BitBtn1;
  QPushButton *Printbutton;
  QPushButton *OrderButton;
  QPushButton *ButtonviewPrint;
  QPushButton *SendButton;
  QPushButton *ReceiveButton;
  QPushButton *Exitbutton;
  QFrame *BrowsePanel;
  QStackedWidget *NoteBook;
  xbase::DbfGrid *FaxGrid;
  xbase::DbfGrid *RecFaxGrid;
  QTabBar *TabSet1;
  TGraphicPanel *GraphicPanel1;
  TGraphicPanel *GraphicPanel2;
  QFrame *backpanel;
  QLabel *Status;

  QMenu *mnuFile;
  QAction *mnuNewCoverSheet;
  QAction *mnuAddCoverSheet;
  QAction *mnuEdit;
  QAction *mnuClone;
  QAction *mnuDelete;
  QAction *mnuArchive;
  QAction *mnuForward;
  QAction *mnuPrint;
  QAction *PrintSetup1;
  QAction *mnuShowArchives;
  QAction *FaxLogFileCleanup1;
  QAction *mnuSend;
  QAction *mnuReceive;
  QAction *mnuViewPrint;
  QAction *mnuPhoneBook;
  // "Cover Sheet Template Designer" menu item; the name keeps its old spelling.
  QAction *CovreSheetTemplateEditor1;
  QAction *mnuRebuildIndexes;
  QAction *mnuPreferences;
  QAction *Exit1;
  QMenu *Help1;
  QAction *StartHere1;
  QAction *QuickConfigurationAnalysis1;
  QAction *TroubleshootingTips1;
  QAction *ConfigurationInformation1;
  QAction *Contents1;
  QAction *About1;
  QAction *FrequentlyAskedQuestionsFAQ1;
  QAction *TechnicalSupport1;
  QAction *mnuOnLine;
  QAction *mnuShowHint;
  QMenu *FaxSortMenu;
  QAction *FaxSortDateSent;
  QAction *FaxSortSubject;
  QAction *FaxSortRecipient;
  QMenu *RecSortMenu;
  QAction *RecSortDateReceived;
  QAction *RecSortFrom;

  // Tables with their shared environment (century on, deleted records hidden).
  xbase::Environment ApolloEnv1;
  xbase::Table FaxTable{ApolloEnv1};
  xbase::Table RecTable{ApolloEnv1};
  xbase::Table PhoneTable{ApolloEnv1};
  xbase::DbfTableModel *FaxDataSource;
  xbase::DbfTableModel *RecDataSource;

  TReceivePort QfxComPort1;
  faxengine::TQfxReceiveFax QfxReceiveFax1;
  // The status display outlives the printer, whose end still reads it.
  faximage::TQfxFaxPrinterStatus QfxFaxPrinterStatus1;
  faximage::TQfxFaxPrinter qfxFaxPrinter1;
  faximage::TPrintDialog PrintDialog1;
  faximage::TQfxFaxUnpacker QfxFaxUnpacker1;
  // Hands a later start of the program over to this window.
  TJustOne *JustOne1 = nullptr;

  // Form state; receive mode reads and sets these.
  bool FirstActivation = true;
  bool ReceiveModeOn = false;
  bool ReceivingNow = false;
  bool ReceiveTraceOn = false;
  int ReceivedPages = 0;
  int ReceiveErrorCode = 0;
  std::string ReceiveFileName;
  std::vector<std::string> RecLogLines;
  std::string LastRecLogLine;

  // A table could not be opened: the form only waits for its deferred close.
  bool Closing() const { return closing_; }

  bool OpenRecFaxDBF();
  bool MakeRecFaxDBF();
  void SetButtons();
  void SetArchiveCaptions();
  void FaxTableCloseAndOpen();
  // Column layout of the outgoing list: <base>.gco (field order) and <base>.gcs
  // (widths) in the program folder. Load skips each line it cannot use.
  void SaveGridOrders(const std::string &baseName);
  void LoadGridOrders(const std::string &baseName);

  // Fax record commands.
  void EditReceivedFax();
  void EditQFFFax();
  // The cover-sheet editor for a new fax or the current one.
  void EditAddQuickFax(bool newFax);
  void CloneQFFFax(const std::string &documentPath, const std::string &coverPath,
                   const std::string &subject, const std::string &recipient,
                   const std::string &phone);
  void DeleteFromSend();
  void DeleteFromRec();

  // Receive mode: main_screen_receive.cpp.
  void AddtoLastRecLog(const std::string &text);
  void SaveLocalRecLog();
  void UpdateValues();
  void QfxReceiveFax1FaxAccept(faxengine::TQfxCustomAbstractFax &CP, bool &Accept);
  void QfxReceiveFax1FaxError(faxengine::TQfxCustomAbstractFax &CP, int ErrorCode);
  void QfxReceiveFax1FaxLog(faxengine::TQfxCustomAbstractFax &CP, faxengine::TFaxLogCode LogCode);
  void QfxReceiveFax1FaxStatus(faxengine::TQfxCustomAbstractFax &CP, bool First, bool Last);
  void QfxReceiveFax1FaxFinish(faxengine::TQfxCustomAbstractFax &CP, int ErrorCode);

public slots:
  // Command handlers; see the file of each for the ones still to be filled in.
  void NewbuttonClick();
  void AddCoverButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void ProblemSolverButtonClick();
  void PrintbuttonClick();
  void OrderButtonClick();
  void mnuViewPrintClick();
  void SendButtonClick();
  void ReceiveButtonClick();
  void ExitbuttonClick();
  void mnuEditClick();
  void mnuCloneClick();
  void mnuDeleteClick();
  void mnuArchiveClick();
  void mnuForwardClick();
  void mnuPrintClick();
  void PrintSetup1Click();
  void mnuShowArchivesClick();
  void FaxLogFileCleanup1Click();
  void mnuSendClick();
  void mnuPhoneBookClick();
  void CovreSheetTemplateEditor1Click();
  void mnuRebuildIndexesClick();
  void mnuPreferencesClick();
  void Exit1Click();
  void StartHere1Click();
  void QuickConfigurationAnalysis1Click();
  void ConfigurationInformation1Click();
  void Contents1Click();
  void About1Click();
  void FrequentlyAskedQuestionsFAQ1Click();
  void TechnicalSupport1Click();
  void mnuOnLineClick();
  void mnuShowHintClick();
  void FaxSortClick(int item);
  void RecSortClick(int item);
  void FaxGridDblClick();
  void TabSet1Click(int index);
  void FaxDataSourceDataChange();

  // The first activation, or a later one (application activated, or another
  // copy of the program handed over to this one).
  void FormActivate();
  // Imports pending print-to-fax jobs; true when any job file was found. A
  // fax added is then the current row, on the outgoing tab.
  bool ProcessExtraPDFaxFiles();
  // Imports the job beside one QFF of the outgoing folder.
  // True when it added a row for the fax.
  bool ProcessPDFaxFile(const std::string &qffPath);
  // Writes the location file QVPD.INI (outgoing folder, program path) for the
  // print-to-fax controller; the odd name is kept as it stands.
  void WriteZNQPDINI();
  void PlayReceiveSound();
  // Lets pending window messages run while the fax printer prints.
  void qfxFaxPrinter1FaxPrintStatus();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void CreateMenus();
  void CreateGrids();
  // Settings of the fax printer and its status window.
  void SetUpFaxPrinter();
  // A close while the fax printer prints aborts the job and waits for the
  // print command to close the window; true when it did so.
  bool AbortPrintBeforeClose();
  // Titles, widths and the hidden fields, once the tables are open.
  void ShowGridColumns();
  void FormCreate();
  void FirstActivate();
  bool FormCloseQuery();
  void ShutDownReceiveMode();
  // Receive mode: main_screen_receive.cpp.
  void SetUpReceiveComponents();
  void StartReceiveMode();
  void StopReceiveMode();
  void ResetReceiveControls();
  // The session's end on closing: cancel, dump the trace, write Lastrec.log.
  void CancelReceiveSession();
  void EndReceiveTrace();
  void ReceiveFailed(faxengine::TQfxCustomAbstractFax &CP);
  void AppendReceivedRow(const std::string &from, int pages, const std::string &notes);
  // Queues one received file for printing after the log handler; it is
  // printed once no command of this window uses the fax printer.
  void PrintOnReceipt(const std::string &filePath, const std::string &remoteId);
  void PrintWaitingReceipts();
  // Marks qfxFaxPrinter1 as taken for a command's whole run (its dialogs
  // included), so a fax printed on receipt cannot change the job under it.
  class TFaxPrinterInUse {
  public:
    explicit TFaxPrinterInUse(TMainScreen &screen);
    ~TFaxPrinterInUse();
    TFaxPrinterInUse(const TFaxPrinterInUse &) = delete;
    TFaxPrinterInUse &operator=(const TFaxPrinterInUse &) = delete;

  private:
    TMainScreen &screen_;
  };
  struct TReceiptPrint {
    std::string filePath;
    std::string remoteId;
    std::chrono::system_clock::time_point received;
  };
  std::deque<TReceiptPrint> receiptPrints_;
  int faxPrinterUsers_ = 0;
  void FormClose();
  // While receive mode is on, shows why the command cannot run and returns true
  // (the caller stops); false when receive mode is off and the command may run.
  bool RefuseInReceiveMode();
  void RunFirstRunQuickSetup();
  void FormKeyDown();
  void SwitchTab();
  void ApplyHints(bool on);
  void ApplyArchiveFilter();
  void PostToSelf(unsigned message);
  bool IsArchived(const xbase::Table &table, int row) const;

  bool closing_ = false;
  bool settingsLoadedHere_ = false;
  // The first activation restored the placement and the column layout, so
  // close may save them.
  bool activatedOnce_ = false;
  bool firstActivationQueued_ = false;
  bool activationConnected_ = false;
  bool hintsOn_ = true;
  bool closeAfterPrint_ = false;
  std::string appDir_;
};

} // namespace app
