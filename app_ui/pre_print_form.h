// The print options dialog shown before a fax is printed: page range, pages
// per sheet, fit and header/footer.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace app {

// The "Print" dialog: page range and print options. Ok gives 1, Cancel (and
// any other way of closing) 2.
class TPrePrintForm : public QDialog {
  Q_OBJECT
public:
  explicit TPrePrintForm(QWidget *parent = nullptr);

  QLabel *Label1;
  QSpinBox *FromPage;
  QLabel *Label2;
  QSpinBox *ToPage;
  QCheckBox *PrintMultiPage;
  QCheckBox *StretchToFit;
  QLabel *Label3;
  QCheckBox *PrintHeader;
  QCheckBox *PrintFooter;
  QPushButton *BitBtn1;
  QPushButton *BitBtn2;

  void BitBtn1Click();

protected:
  void reject() override { done(2); }
};

} // namespace app
