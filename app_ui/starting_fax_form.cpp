// The receive mode notice's panels, its timer and the "do not show" choice.
#include "app_ui/starting_fax_form.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings.h"
#include "app_ui/dialog_parts.h"
#include "platform/tick_source.h"

namespace app {

// Null until the entry creates the notice and sets it.
TStartingFaxForm *StartingFaxForm = nullptr;

namespace {

// Poll interval; the notice hides within about 250 ms after ShowForMs.
constexpr int kPollMs = 250;

// A raised panel with one centred label per line, each line in its own row.
QFrame *MakePanel(QWidget *parent, const char *name, std::initializer_list<const char *> lines) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(12, 10, 12, 10);
  for (const char *line : lines) {
    auto *label = new QLabel(QString::fromUtf8(line), panel);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  return panel;
}

} // namespace

TStartingFaxForm::TStartingFaxForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TStartingFaxForm");
  setWindowTitle("Starting Receive mode...");
  // Stays on top so the notice remains visible over other windows.
  setWindowFlags(kNoIconsDialog | Qt::WindowStaysOnTopHint);
  setFont(QFont("Arial", 8));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  ReadyPanel =
      MakePanel(this, "ReadyPanel",
                {"QuorvaFAX is in receive mode now", "To end receive mode, press the STOP button",
                 "While in receive mode, sending faxes is not possible"});
  StartingPanel =
      MakePanel(this, "StartingPanel", {"Please wait while fax receive mode is started....."});
  // At first only ReadyPanel shows; StartingPanel, the checkbox and "Ok" start hidden for receive
  // mode to show.
  StartingPanel->setVisible(false);
  layout->addWidget(ReadyPanel);
  layout->addWidget(StartingPanel);

  auto *foot = new QHBoxLayout;
  DoNotShow = new QCheckBox("Do not show this again", this);
  DoNotShow->setObjectName("DoNotShow");
  DoNotShow->setVisible(false);
  okbutton = MakeDialogButton(this, "okbutton", "Ok");
  okbutton->setVisible(false);
  foot->addWidget(DoNotShow);
  foot->addStretch(1);
  foot->addWidget(okbutton);
  layout->addLayout(foot);
  setMinimumWidth(340);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kPollMs);
  connect(Timer1, &QTimer::timeout, this, &TStartingFaxForm::Timer1Timer);
  // A fake clock moves in jumps: look at once after each.
  QPointer<TStartingFaxForm> self(this);
  // QPointer drops a call that comes after the notice is gone, and the queued call runs
  // Timer1Timer from the event loop.
  listener_ = platform::AddTimeListener([self] {
    if (self)
      QMetaObject::invokeMethod(self, &TStartingFaxForm::Timer1Timer, Qt::QueuedConnection);
  });
  connect(okbutton, &QPushButton::clicked, this, &TStartingFaxForm::okbuttonClick);
  connect(DoNotShow, &QCheckBox::clicked, this, &TStartingFaxForm::DoNotShowClick);
}

// The tick source stops calling this object once it is destroyed.
TStartingFaxForm::~TStartingFaxForm() { platform::RemoveTimeListener(listener_); }

void TStartingFaxForm::SetTimerEnabled(bool on) {
  // 0 means no hide is pending, which TimerEnabled reports. Example: NowMs 5000 gives hideAtMs_
  // 20000.
  hideAtMs_ = on ? platform::Ticks().NowMs() + ShowForMs : 0;
  if (on)
    Timer1->start();
  else
    Timer1->stop();
}

// Hiding runs hideEvent, which stops the countdown.
void TStartingFaxForm::okbuttonClick() { hide(); }

void TStartingFaxForm::Timer1Timer() {
  if (hideAtMs_ == 0 || platform::Ticks().NowMs() < hideAtMs_)
    return;
  // On a showing notice, hide already stops the timer through hideEvent; the next call also stops
  // it when the notice was already hidden.
  hide();
  SetTimerEnabled(false);
}

void TStartingFaxForm::DoNotShowClick() {
  // Stores the checkbox on each click, so unchecking turns the notice back on.
  AppSettings.DisableReceivingFaxesNotification = DoNotShow->isChecked();
}

void TStartingFaxForm::FormShow() { SetTimerEnabled(true); }
void TStartingFaxForm::FormHide() { SetTimerEnabled(false); }

void TStartingFaxForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Each showing starts the 15 s countdown again from the current tick.
  FormShow();
}

void TStartingFaxForm::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  // Any hide, by "Ok", the timer or receive mode, cancels the countdown.
  FormHide();
}

} // namespace app
