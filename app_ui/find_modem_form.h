// The window of the modem port search: shows each port tried, so the user
// sees where a modem answered during the first set-up.
#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QPushButton;

namespace serial {
class TQfxCustomComPort;
}

namespace app {

class TRadioGroup;

// "Finding Modem...Please wait": tries COM1 to COM6 on the caller's port once
// shown and says where a modem answered.
class TFindModemForm : public QDialog {
  Q_OBJECT
public:
  explicit TFindModemForm(QWidget *parent = nullptr);

  QLabel *Label1;
  QLabel *Label2;
  QLabel *Label3;
  QLabel *Label4;
  QLabel *Label5;
  QLabel *Label6;
  QLabel *Label7;
  QLabel *Label8;
  QPushButton *OkButton;

  // The caller's port, lent for the probe; set before showing.
  serial::TQfxCustomComPort *Port = nullptr;
  // The first port (1 .. 6) where a modem answered, or -1.
  int FoundPort = -1;

  bool Running() const { return running_; }

public slots:
  // Runs the probe, unless one is running already.
  void FormActivate();
  void OkButtonClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QLabel *PortLabel(int n) const { return portLabels_[static_cast<std::size_t>(n - 1)]; }

  std::array<QLabel *, 6> portLabels_{};
  bool running_ = false;
};

// The Find Modem Port button of the set-up dialogs: probes on port, leaves its
// number at the group's port, and offers "Set Com Port to Com n" when a modem
// answered on another port; Yes selects that port in comPortGroup.
void FindModemForPortGroup(serial::TQfxCustomComPort &port, TRadioGroup &comPortGroup,
                           QWidget *parent);

} // namespace app
