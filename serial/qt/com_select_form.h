// The "Select Port" dialog shown when a port opens with no number chosen.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace serial {

// "Select Port": shown when a port is about to open with no number chosen.
// Lists COM1 to COM50 where a device answers; OK gives 1, Cancel 3, closing 2.
class TComSelectForm : public QDialog {
  Q_OBJECT
public:
  explicit TComSelectForm(QWidget *parent = nullptr);

  QLabel *Label1;
  QLabel *Label2;
  QFrame *Bevel1;
  QPushButton *OkBtn;
  QPushButton *AbortBtn;
  QComboBox *PortsComboBox;

  void FormCreate();
  static bool PortExists(int32_t N);
  // The number after "COM" of the selected entry; 0 when nothing is selected.
  int32_t SelectedPort() const;

  void reject() override;
};

// Makes the dialog the prompt that port components show for a missing port number.
void InstallComSelectPrompt();

} // namespace serial
