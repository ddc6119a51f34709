// The error dialog's buttons and close timer, and the functions that show it.
#include "app_ui/show_error_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app_ui/dialog_parts.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/scripted_answers.h"
#include "platform/tick_source.h"

namespace app {

// Set by ShowErrorDialog for its whole run and cleared on every way out, including an escaping
// exception, so a call made while one dialog is open returns 0 instead of stacking a second one.
bool ErrorDialogOpen = false;

namespace {

// The memo's fixed width is this width less both margins: 460 - 2 * 12 = 436 pixels.
constexpr int kFormWidth = 460;
constexpr int kMargin = 12;
// Poll interval of Timer1; the close is checked against the tick source, so it lands within about
// 250 ms after CloseAfterMs.
constexpr int kPollMs = 250;

} // namespace

TShowErrorForm::TShowErrorForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TShowErrorForm");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFocusPolicy(Qt::NoFocus);
  // A fixed width gives MemoLineCount a known wrap width before ShowErrorDialog sizes the memo.
  Memo1->setFixedWidth(kFormWidth - 2 * kMargin);
  QPalette memoPalette = Memo1->palette();
  memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
  Memo1->setPalette(memoPalette);

  Label1 = new QLabel(
      "For more information and possible solutions, click the Technical Help button", this);
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);

  OkButton = MakeDialogButton(this, "OkButton", "Ok", "", QStyle::SP_DialogOkButton);
  OkButton->setDefault(true);
  ContinueButton = MakeDialogButton(this, "ContinueButton", "Continue");
  // Hidden unless ShowErrorDialog asks for it; BitBtn2Click and ApplyScript both decide by whether
  // it shows.
  ContinueButton->setVisible(false);
  BitBtn2 = MakeDialogButton(this, "BitBtn2", "Technical Help",
                             "Start the Fax Problem Solver to read about solutions to this error",
                             QStyle::SP_DialogHelpButton);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(ContinueButton);
  buttons->addWidget(BitBtn2);
  buttons->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(Memo1);
  layout->addWidget(Label1);
  layout->addLayout(buttons);
  // The form takes the layout's size, so the memo height set later in ShowErrorDialog grows the
  // form after adjustSize.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kPollMs);
  connect(Timer1, &QTimer::timeout, this, &TShowErrorForm::Timer1Timer);
  // A fake clock moves in jumps: look at once after each.
  QPointer<TShowErrorForm> self(this);
  // QPointer drops a call after the form is gone; the queued call runs Timer1Timer from the event
  // loop, not inside the tick source's callback.
  listener_ = platform::AddTimeListener([self] {
    if (self)
      QMetaObject::invokeMethod(self, &TShowErrorForm::Timer1Timer, Qt::QueuedConnection);
  });

  connect(OkButton, &QPushButton::clicked, this, [this] { done(OkResult); });
  connect(ContinueButton, &QPushButton::clicked, this, [this] { done(ContinueResult); });
  connect(BitBtn2, &QPushButton::clicked, this, &TShowErrorForm::BitBtn2Click);
}

TShowErrorForm::~TShowErrorForm() { platform::RemoveTimeListener(listener_); }

void TShowErrorForm::SetTimerEnabled(bool on) {
  // 0 means no close is pending, which TimerEnabled and Timer1Timer rely on. Example: NowMs 1000
  // gives closeAtMs_ 31000.
  closeAtMs_ = on ? platform::Ticks().NowMs() + CloseAfterMs : 0;
  if (on)
    Timer1->start();
  else
    Timer1->stop();
}

void TShowErrorForm::Timer1Timer() {
  // Both the poll timer and the time listener land here. With closeAtMs_ 31000, a tick at 30999
  // returns and one at 31000 closes with OkResult.
  if (closeAtMs_ == 0 || platform::Ticks().NowMs() < closeAtMs_)
    return;
  // Cleared before done so a listener call still queued finds nothing pending.
  SetTimerEnabled(false);
  done(OkResult);
}

void TShowErrorForm::BitBtn2Click() {
  // With "Continue" showing, the solver opens and the dialog stays so the user can still choose;
  // otherwise the dialog ends with ProblemSolverResult and ShowErrorDialog opens the solver after
  // the modal run.
  if (!ContinueButton->isHidden()) {
    ShowProblemSolverHelp();
    return;
  }
  done(ProblemSolverResult);
}

void TShowErrorForm::closeEvent(QCloseEvent *event) {
  // Stops the self-close so no later poll calls done on a closed dialog.
  SetTimerEnabled(false);
  QDialog::closeEvent(event);
}

// Escape and the window's close button stop like "Ok".
void TShowErrorForm::reject() { done(OkResult); }

int TShowErrorForm::MemoLineCount() const {
  QFontMetrics fm(Memo1->font());
  // Text width is the widget width less both document margins and 4 pixels of slack.
  int width = Memo1->width() - 2 * int(Memo1->document()->documentMargin()) - 4;
  int lines = 0;
  for (const QString &paragraph : Memo1->toPlainText().split('\n')) {
    // An empty paragraph still takes one line, so "a\n\nb" counts 3.
    if (paragraph.isEmpty()) {
      ++lines;
      continue;
    }
    // The 1 << 20 height is a box tall enough that the wrapped text is never clipped.
    QRect r = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, paragraph);
    lines += std::max(1, r.height() / fm.lineSpacing());
  }
  return lines;
}

void TShowErrorForm::ApplyScript() {
  platform::TScriptedAnswers *answers = platform::ScriptedAnswers();
  // A queued retry can arrive after the dialog closed; it then does nothing.
  if (!answers || !isVisible())
    return;
  std::optional<platform::TScriptedLine> line = answers->TakeFirst("error");
  // With no "error" line left, the dialog is logged as unscripted and answered with "Ok" so the
  // run does not wait.
  if (!line) {
    answers->Log(windowTitle().toStdString(), "unscripted");
    OkButton->click();
    return;
  }
  answers->Log(windowTitle().toStdString(), line->Text);
  // "continue" with "Continue" hidden falls to the last branch and presses "Ok".
  if (line->Action == "continue" && !ContinueButton->isHidden())
    ContinueButton->click();
  else if (line->Action == "help")
    BitBtn2->click();
  else
    OkButton->click();
  // "Technical Help" beside "Continue" leaves the dialog open: the next line decides.
  if (isVisible())
    QTimer::singleShot(0, this, &TShowErrorForm::ApplyScript);
}

int ShowErrorDialog(const std::string &caption, const std::string &text, int /*errorCode*/,
                    bool stayOpen, bool showContinue) {
  if (ErrorDialogOpen)
    return 0;
  ErrorDialogOpen = true;
  int result = 0;
  // The catch clears the flag and rethrows, so a failed dialog does not silence every later error.
  try {
    TShowErrorForm form(QApplication::activeWindow());
    form.setWindowTitle(QString::fromStdString(caption));
    form.Memo1->setPlainText(QString::fromStdString(text));
    form.ContinueButton->setVisible(showContinue);
    // When stayOpen is false the 30 s close starts before the dialog shows.
    form.SetTimerEnabled(!stayOpen);
    // The memo grows with its text; the rest of the form stays as designed.
    int textHeight = QFontMetrics(form.font()).boundingRect("Wj").height();
    // The height is the memo's lines plus three spare, times the height of "Wj". Example: 2 lines
    // at 16 px give 80 px.
    form.Memo1->setFixedHeight((form.MemoLineCount() + 3) * textHeight);
    form.adjustSize();
    if (platform::TScriptedAnswers *answers = platform::ScriptedAnswers()) {
      answers->Log(caption, text);
      // Queued so the script runs once RunModal shows the dialog.
      QTimer::singleShot(0, &form, &TShowErrorForm::ApplyScript);
    }
    result = platform::RunModal(form);
  } catch (...) {
    ErrorDialogOpen = false;
    throw;
  }
  // The form is destroyed by now, so the solver opens after the dialog is gone.
  if (result == TShowErrorForm::ProblemSolverResult)
    ShowProblemSolverHelp();
  // Cleared only after the solver call, so an error dialog asked for during it returns 0.
  ErrorDialogOpen = false;
  return result;
}

void ShowError(const std::string &caption, const std::string &text, int errorCode, bool stayOpen) {
  ShowErrorDialog(caption, text, errorCode, stayOpen, false);
}

bool ShowErrorContinue(const std::string &caption, const std::string &text, int errorCode,
                       bool stayOpen) {
  // ContinueResult is -99, apart from the 0 of a dialog not shown, which counts as not continuing.
  return ShowErrorDialog(caption, text, errorCode, stayOpen, true) ==
         TShowErrorForm::ContinueResult;
}

} // namespace app
