// The error dialog of fax sessions: a text, "Ok", an optional "Continue" and
// "Technical Help"; only one shows at a time, and it may close itself after
// 30 seconds.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace app {

// Set while an error dialog is open; a second one is not shown.
extern bool ErrorDialogOpen;

class TShowErrorForm : public QDialog {
  Q_OBJECT
public:
  explicit TShowErrorForm(QWidget *parent = nullptr);
  ~TShowErrorForm() override;

  // Modal results of the buttons.
  static constexpr int OkResult = 1;
  static constexpr int ProblemSolverResult = 4;
  static constexpr int ContinueResult = -99;
  // Time before the dialog closes itself when it may.
  static constexpr std::uint64_t CloseAfterMs = 30000;

  QPlainTextEdit *Memo1;
  QLabel *Label1;
  QPushButton *OkButton;
  QPushButton *ContinueButton;
  QPushButton *BitBtn2; // "Technical Help"
  // Polls the tick source; the dialog closes once CloseAfterMs have passed.
  QTimer *Timer1;

  // Starts or stops the 30 s close, counted from now on the tick source.
  void SetTimerEnabled(bool on);
  bool TimerEnabled() const { return closeAtMs_ != 0; }
  // Lines the memo shows at its width (wrapped lines count).
  int MemoLineCount() const;

public slots:
  void Timer1Timer();
  void BitBtn2Click();
  // Unattended mode: presses the button an "error" line names.
  void ApplyScript();

protected:
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  std::uint64_t closeAtMs_ = 0;
  int listener_ = -1;
};

// Shows the error dialog centred and modally; the error code is passed along
// and not shown. Gives the modal result, 0 when another error dialog is open;
// a result of 4 ("Technical Help") opens the fax problem solver.
int ShowErrorDialog(const std::string &caption, const std::string &text, int errorCode,
                    bool stayOpen, bool showContinue);
void ShowError(const std::string &caption, const std::string &text, int errorCode, bool stayOpen);
// True when "Continue" closed it.
bool ShowErrorContinue(const std::string &caption, const std::string &text, int errorCode,
                       bool stayOpen);

} // namespace app
