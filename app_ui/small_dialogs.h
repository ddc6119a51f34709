// Two small dialogs of the fax lists: which part of an outgoing fax to delete,
// and the notes of a received fax.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TRadioGroup;

// "Delete Fax": which part of an outgoing fax to delete. On modal result 1
// the caller reads the item of WhatToDelete (0 cover, 1 body, 2 both).
class TDeleteWhat : public QDialog {
  Q_OBJECT
public:
  explicit TDeleteWhat(QWidget *parent = nullptr);

  TRadioGroup *WhatToDelete;
  QFrame *ButtonPanel;
  QPushButton *Helpbutton;
  QPushButton *OkButton;
  QPushButton *Cancelbutton;

public slots:
  void OkButtonClick();
  void CancelbuttonClick();
  void HelpbuttonClick();
};

// "Received Fax Notes": the caller fills Descript and Notes and stores Notes
// on modal result 1.
class TEditReceiveNotes : public QDialog {
  Q_OBJECT
public:
  explicit TEditReceiveNotes(QWidget *parent = nullptr);

  QLabel *Descript;
  QLabel *Label1;
  QLineEdit *Notes;
  QFrame *ButtonPanel;
  QPushButton *Cancelbutton;
  QPushButton *OKButton;

public slots:
  void OKButtonClick();
  void CancelbuttonClick();
};

} // namespace app
