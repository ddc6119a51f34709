// The modem search window, and running the port probe for the COM port group
// of the set-up forms.
#include "app_ui/find_modem_form.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app/modem_setup.h"
#include "app/qt/radio_group.h"
#include "app_ui/dialog_parts.h"
#include "platform/qt/modal_run.h"
#include "serial/com_port.h"

namespace app {

// Builds the probe window: a title label, one "Com n:" label per probed port, a wrapping label for
// the verdict, and an Ok button. Ok stays hidden until FormActivate has finished a probe.
TFindModemForm::TFindModemForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TFindModemForm");
  setWindowTitle("Finding Modem...Please wait");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(340, 300);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  Label8 = new QLabel("Communications Ports:", this);
  Label8->setObjectName("Label8");
  layout->addWidget(Label8);
  // Each port label n is stored twice: in its named member LabelN through this table, and in
  // portLabels_[n - 1], which PortLabel(n) reads from the probe callbacks.
  QLabel **labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6};
  for (int n = 1; n <= kProbePorts; ++n) {
    auto *label = new QLabel(QString("Com %1:").arg(n), this);
    label->setObjectName(QString("Label%1").arg(n));
    label->setContentsMargins(16, 0, 0, 0);
    *labels[n - 1] = label;
    portLabels_[static_cast<std::size_t>(n - 1)] = label;
    layout->addWidget(label);
  }
  Label7 = new QLabel("Testing Communications ports...please wait.", this);
  Label7->setObjectName("Label7");
  Label7->setWordWrap(true);
  Label7->setFixedSize(308, 78);
  Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addSpacing(6);
  layout->addWidget(Label7);
  OkButton = MakeDialogButton(this, "OkButton", "Ok");
  OkButton->setDefault(true);
  OkButton->hide();
  layout->addWidget(OkButton, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  connect(OkButton, &QPushButton::clicked, this, &TFindModemForm::OkButtonClick);
}

void TFindModemForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // After the show, so the labels are up while the ports are tried.
  QMetaObject::invokeMethod(this, &TFindModemForm::FormActivate, Qt::QueuedConnection);
}

// running_ blocks a second probe from starting while one runs. The Testing callback pumps events,
// so FormActivate can be reached again before it returns.
void TFindModemForm::FormActivate() {
  if (running_)
    return;
  running_ = true;
  OkButton->hide();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TPortProbeResult result;
  // With no Port lent, no probe runs, and the default TPortProbeResult still gives the verdict
  // text and FoundPort.
  if (Port) {
    TPortProbeEvents events;
    events.Testing = [this](int n) {
      PortLabel(n)->setText(QString("Com %1: TESTING").arg(n));
      // Lets the "TESTING" text paint before the port is tried, since the probe does not return to
      // the event loop.
      QCoreApplication::processEvents();
    };
    events.Tried = [this](int n, const std::string &text) {
      // A long device path is shortened in its middle; the hint holds it whole.
      QLabel *label = PortLabel(n);
      const QString full = QString::fromStdString(text);
      label->setText(
          label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->contentsRect().width()));
      label->setToolTip(full);
    };
    result = ProbeComPorts(*Port, events);
  }
  QApplication::restoreOverrideCursor();
  Label7->setText(QString::fromStdString(PortProbeConclusion(result)));
  OkButton->show();
  setWindowTitle("Find Modem");
  // Copied out so the caller can read it after the modal run, when the dialog is no longer shown.
  FoundPort = result.FoundPort;
  MessageBeep(0);
  running_ = false;
}

void TFindModemForm::OkButtonClick() { done(1); }

// The port's number is set from the group's selection, ItemIndex + 1, so index 2 gives Com 3. If
// the probe found Com 5 instead, a Yes selects index 4 in the group, but the port keeps Com 3.
void FindModemForPortGroup(serial::TQfxCustomComPort &port, TRadioGroup &comPortGroup,
                           QWidget *parent) {
  TFindModemForm form(parent);
  form.Port = &port;
  platform::RunModal(form);
  int chosen = comPortGroup.ItemIndex() + 1;
  // The cast needs a non-negative number, so a negative result is raised to 0.
  port.SetComNumber(static_cast<std::uint16_t>(chosen < 0 ? 0 : chosen));
  if (form.FoundPort > 0 && form.FoundPort != chosen &&
      AskYesNo("Set Com Port to Com " + std::to_string(form.FoundPort), "Com Port"))
    comPortGroup.SetItemIndex(form.FoundPort - 1);
}

} // namespace app
