// The "QuorvaFAX Quick-Start" dialog with the quick-start instructions.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPrintDialog;
class QPushButton;

namespace app {

// "QuorvaFAX Quick-Start": shows, prints and copies the quick-start instructions.
class TQuickStart : public QDialog {
  Q_OBJECT
public:
  explicit TQuickStart(QWidget *parent = nullptr);

  QPlainTextEdit *Memo1;
  QPushButton *OKButton;
  QPushButton *PrintButton;
  QPushButton *BitBtn2;
  // The print dialog of the running print command, nullptr otherwise.
  QPrintDialog *PrintDialog1 = nullptr;

  // The instructions, one memo line each.
  static QString Instructions();

public slots:
  void PrintButtonClick();
  void BitBtn2Click();
};

} // namespace app
