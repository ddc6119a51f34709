// The print options dialog laid out, and its OK.
#include "app_ui/pre_print_form.h"

#include "app_ui/dialog_parts.h"
#include "platform/message_service.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

namespace app {

namespace {

// Builds a page-number spin box that starts at 1 and accepts only 1 to 1000. The hint becomes its
// tooltip, so both range edits behave alike.
QSpinBox *MakePageEdit(QWidget *parent, const char *name, const char *hint) {
  auto *edit = new QSpinBox(parent);
  edit->setObjectName(name);
  // Qt clamps entries to this range, so a typed 0 or 2000 can never reach BitBtn1Click.
  edit->setRange(1, 1000);
  edit->setValue(1);
  edit->setToolTip(hint);
  return edit;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const char *caption, const char *hint) {
  auto *box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  // Only the tooltip is converted from UTF-8 here. The caption goes straight to QCheckBox's const
  // char* constructor.
  box->setToolTip(QString::fromUtf8(hint));
  return box;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *caption) {
  auto *label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

} // namespace

TPrePrintForm::TPrePrintForm(QWidget *parent) : QDialog(parent) {
  setObjectName("PrePrintForm");
  setWindowTitle("Print");
  // CustomizeWindowHint with only WindowTitleHint gives a title bar with no close, minimise or
  // maximise buttons. Escape still reaches reject(), which returns 2.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(DialogFont());
  // The children are placed with fixed setGeometry calls and no layout, so the dialog must keep
  // this exact size for them to fit.
  setFixedSize(262, 238);

  Label1 = MakeLabel(this, "Label1", "From Page:");
  Label1->setGeometry(16, 16, 100, 16);
  FromPage = MakePageEdit(this, "FromPage", "Starting page to print from");
  FromPage->setGeometry(120, 12, 70, 22);
  Label2 = MakeLabel(this, "Label2", "To Page:");
  Label2->setGeometry(16, 44, 100, 16);
  ToPage = MakePageEdit(this, "ToPage", "Ending page to print from");
  ToPage->setGeometry(120, 40, 70, 22);
  PrintMultiPage = MakeCheck(this, "PrintMultiPage", "Print 4 faxes to a page",
                             "Print four fax pages per printed page (two\n"
                             "fax pages per printed page if landscape)");
  PrintMultiPage->setGeometry(16, 72, 236, 18);
  StretchToFit =
      MakeCheck(this, "StretchToFit", "Stretch/shrink faxes to fit on page",
                "Stretch or shrink each page so that it fits on a full sheet of printed paper\n"
                "(uncheck this if faxes look stretched or distorted)");
  StretchToFit->setGeometry(16, 96, 236, 18);
  Label3 = MakeLabel(this, "Label3", "(uncheck this if faxes look distorted)");
  Label3->setGeometry(34, 114, 220, 16);
  PrintHeader = MakeCheck(this, "PrintHeader", "Print Header",
                          "Print a header giving identifying info about the fax");
  // Header and footer start checked; the other two options start unchecked.
  PrintHeader->setChecked(true);
  PrintHeader->setGeometry(16, 138, 236, 18);
  PrintFooter = MakeCheck(this, "PrintFooter", "Print Footer", "Prints page numbers in the footer");
  PrintFooter->setChecked(true);
  PrintFooter->setGeometry(16, 162, 236, 18);

  BitBtn1 = MakeDialogButton(this, "BitBtn1", "Ok", "", QStyle::SP_DialogOkButton);
  BitBtn1->setDefault(true);
  BitBtn1->setGeometry(40, 198, 84, 26);
  // Ok goes through BitBtn1Click rather than straight to done(1), so the page range is checked
  // before the dialog closes.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  BitBtn2 = MakeDialogButton(this, "BitBtn2", "Cancel", "", QStyle::SP_DialogCancelButton);
  BitBtn2->setGeometry(138, 198, 84, 26);
  // Cancel gives 2, the same result as reject(), so every way out except Ok looks alike to the
  // caller.
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
}

void TPrePrintForm::BitBtn1Click() {
  // The check runs only while ToPage is enabled. For example, From 5 and To 3 beeps, while From 3
  // and To 3 passes.
  if (ToPage->isEnabled() && ToPage->value() < FromPage->value()) {
    // Nothing is shown but the beep, and the dialog stays open so the user can correct the range.
    platform::MessageBeep(0);
    return;
  }
  done(1);
}

} // namespace app
