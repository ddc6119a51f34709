// The notice shown while receive mode is on.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QFrame;
class QPushButton;
class QTimer;

namespace app {

// The notice that receive mode is on; created hidden at start-up and shown by
// receive mode. While receive mode starts it holds its starting panel.
class TStartingFaxForm : public QDialog {
  Q_OBJECT
public:
  explicit TStartingFaxForm(QWidget *parent = nullptr);
  ~TStartingFaxForm() override;

  // Time the notice stays up by itself.
  static constexpr std::uint64_t ShowForMs = 15000;

  QFrame *ReadyPanel;
  QFrame *StartingPanel;
  QPushButton *okbutton;
  QCheckBox *DoNotShow;
  // Polls the tick source while the notice shows.
  QTimer *Timer1;

  bool TimerEnabled() const { return hideAtMs_ != 0; }

public slots:
  void okbuttonClick();
  void Timer1Timer();
  void DoNotShowClick();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void FormShow();
  void FormHide();
  void SetTimerEnabled(bool on);

  std::uint64_t hideAtMs_ = 0;
  int listener_ = -1;
};

// The program's one notice, set by the entry.
extern TStartingFaxForm *StartingFaxForm;

} // namespace app
