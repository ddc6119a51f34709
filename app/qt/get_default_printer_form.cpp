// The printer list dialog and the choice it returns.
#include "app/qt/get_default_printer_form.h"

#include "platform/qt/qt_center_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

// Built without items; Choose fills the list.
TGetDefaultPrinterForm::TGetDefaultPrinterForm(QWidget *parent) : QDialog(parent) {
  setObjectName("GetDefaultPrinterForm");
  setWindowTitle("Select Printer");
  resize(410, 330);
  auto *explanation = new QLabel(
      "We are unable to find the System Default Printer. This may be related to starting "
      "the QuorvaFAX program directly from the QuorvaFAX Printer Driver on this system.  We "
      "will now ask you to select a printer.\n\nIf this problem persists, please start "
      "QuorvaFAX directly by clicking on its desktop icon. ",
      this);
  explanation->setObjectName("Explanation");
  explanation->setWordWrap(true);
  auto *prompt = new QLabel("Please select your printer from this list:", this);
  prompt->setObjectName("PromptLabel");
  listofprinters = new QListWidget(this);
  listofprinters->setObjectName("listofprinters");
  auto *ok = new QPushButton("Ok", this);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  // Both Ok and a double-click on an entry end the dialog with result 1.
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  connect(listofprinters, &QListWidget::itemDoubleClicked, this, [this] { done(1); });

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addWidget(prompt);
  layout->addWidget(listofprinters, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}

// The exec result is ignored: the answer is the list's current row. Closing the dialog another way
// still returns the highlighted row, and -1 comes only when no row is current, for example with an
// empty list or preselected set to -1.
int TGetDefaultPrinterForm::Choose(const std::vector<std::string> &printers, int preselected) {
  // The active window is the parent so the dialog stays over it. The form lives on the stack and
  // is gone once Choose returns.
  TGetDefaultPrinterForm form(QApplication::activeWindow());
  for (const auto &name : printers)
    form.listofprinters->addItem(QString::fromStdString(name));
  form.listofprinters->setCurrentRow(preselected);
  platform::CenterForm(&form);
  form.exec();
  return form.listofprinters->currentRow();
}

} // namespace app
