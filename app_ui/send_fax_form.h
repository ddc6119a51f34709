// "Send Fax": the dialog that sends one outgoing fax through the user's modem
// with their dialing settings, shows each step, logs the attempt to
// Lastsend.log and leaves the result for the caller to store.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/send_fax.h"
#include "platform/component.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace serial {
class TQfxComPort;
}
namespace faxengine {
class TQfxCustomAbstractFax;
class TQfxFaxStatus;
class TQfxSendFax;
} // namespace faxengine

namespace app {

// Shows the hourglass, or puts the normal cursor back; the hourglass never
// stacks, so any path can restore it.
void SetHourglass(bool on);

class TSendFaxForm : public QDialog {
  Q_OBJECT
public:
  explicit TSendFaxForm(QWidget *parent = nullptr);
  ~TSendFaxForm() override;

  // Help context of the dialog.
  static constexpr int HelpContext = 1016;

  QLabel *ToLabel;
  QLabel *Subjectlabel;
  QLineEdit *sfPhoneNumber;
  QLineEdit *sfDialPrefix;
  QCheckBox *DisablePrefix;
  QLineEdit *sfDialsuffix;
  QCheckBox *DisableSuffix;
  QPushButton *SendFaxButton;
  QPlainTextEdit *SetupDisplayMemo;
  QPushButton *PreferencesButton;
  QPushButton *CloseButton;
  QPushButton *Helpbutton;
  QPushButton *ProblemSolverButton;
  QLabel *status;

  // The dialog's own port, status window and send component.
  platform::TComponent Components;
  serial::TQfxComPort *QfxComPort1;
  faxengine::TQfxFaxStatus *QfxFaxStatus1;
  faxengine::TQfxSendFax *QfxSendFax1;

  // Set by the caller before showing; ResultText read afterwards.
  std::string DocumentPath;
  std::string CoverPath;
  std::string PhoneNumber;
  std::string ResultText;
  // Set by the caller: called with ResultText as each attempt ends, before
  // the dialog shows its result, so the row holds the outcome at once.
  std::function<void(const std::string &result)> OnAttemptEnded;

  bool Busy = false;
  bool FirstActivation = true;
  // Lastsend.log of the current attempt: SendLogLines and LastSendLogLine.
  TSessionLog SendLog;
  std::vector<std::string> &SendLogLines = SendLog.Lines;
  std::string &LastSendLogLine = SendLog.LastLine;
  bool SendTraceOn = false;
  std::string HeaderText;
  // Pages of the fax of the current attempt, cover included.
  int AttemptPages = 0;

  void ShowSetup();
  std::string BuildHeader();
  void AddtoLastSendLog(const std::string &line);
  void SaveLocalLog();

  // Tests put the dialog's port on a device of their own.
  using TPortFactory = std::function<serial::TQfxComPort *(platform::TComponent *owner)>;
  static TPortFactory SetPortFactory(TPortFactory factory);

public slots:
  void FormActivate();
  void SendFaxButtonClick();
  void CloseButtonClick();
  void PreferencesButtonClick();
  void HelpButtonClick();
  void ProblemSolverButtonClick();
  // Unattended mode: types and presses what a "send" line says.
  void ApplyScript();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;
  void done(int result) override;

private:
  void FormCreate();
  void FormDestroy();
  void FormClose();
  void FormKeyDown(QKeyEvent *event);
  void CreateControls();
  void QfxSendFax1FaxStatus(faxengine::TQfxCustomAbstractFax &CP, bool First, bool Last);
  void QfxSendFax1FaxFinish(faxengine::TQfxCustomAbstractFax &CP, int ErrorCode);
  // Moves the status window off this dialog, or at least off its Close button.
  void PlaceStatusWindow();
  // Hands ResultText to OnAttemptEnded.
  void ReportAttemptEnded();
  // After the window's close during an attempt: closes once the attempt is over.
  void CloseIfAsked();
  bool closeWhenIdle_ = false;
  // Pages of the cover and the document together; 0 when neither reads.
  int FaxPages() const;
  // The port's number from the settings, as COMn counts.
  int PortNumber() const;
  // Closes the port, the trace written out first when it runs.
  void ClosePort();
  // The dialog is idle again.
  void EndAttempt();
  // Steps up to the reset string; false when the attempt ended there.
  bool RunChecks(int port);
  void ConfigureAndStart();
  // A user entry in the serial trace while tracing is on.
  void LogTrace(const std::string &text);
  // Unattended mode: presses "C&lose" once the attempt is over.
  void WaitForAttemptThenClose();
};

} // namespace app
