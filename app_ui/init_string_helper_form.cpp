// The init string helper window and RunInitStringHelper.
#include "app_ui/init_string_helper_form.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/modem_setup.h"
#include "app/qt/radio_group.h"
#include "app_ui/dialog_parts.h"
#include "platform/qt/modal_run.h"

namespace app {
namespace {

// The dialog result of "Leave it Blank". It differs from Ok (1) and Cancel (2), so
// RunInitStringHelper can tell all three apart.
constexpr int kLeaveItBlank = -99;

} // namespace

TModemInitStringHelperForm::TModemInitStringHelperForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TModemInitStringHelperForm");
  setWindowTitle("Modem Initialization String Helper");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(410, 308);

  ModemType = new TRadioGroup(this);
  ModemType->setObjectName("ModemType");
  ModemType->setTitle("I have a:");
  // The item order is the modem type index. InitStringModemType returns it and BuildInitString
  // takes it, so reordering these entries changes which string each choice builds.
  ModemType->SetItems(
      {"Hayes Compatible modem   or   UNKNOWN", "US Robotics/3COM Modem   or   WinModem",
       "US Robotics/3COM Sportster 28.8 or Early 33.6 model",
       "US Robotics/3COM Late Model Sportster 33.6 model", "US Robotics/3COM Sportster X2 modem",
       "Cirrus Logic or AT&&T modem or Motorola SM56"});
  ModemType->SetItemIndex(0);

  CheckAT7 = new QCheckBox(this);
  CheckAT7->setObjectName("CheckAT7");
  CheckAT7Label = new QLabel("The Faxmodem frequently hangs up before the faxmodem/fax machine on "
                             "the other end answers and/or I have problems with international "
                             "calls",
                             this);
  CheckAT7Label->setObjectName("CheckAT7Label");
  CheckAT7Label->setWordWrap(true);
  // Lets a click on the long label toggle the checkbox, through eventFilter.
  CheckAT7Label->installEventFilter(this);

  Panel1 = MakeButtonBar(this, "Panel1", 45);
  BitBtn1 = MakeDialogButton(Panel1, "BitBtn1", "Ok", "", QStyle::SP_DialogOkButton);
  BitBtn1->setDefault(true);
  BitBtn2 = MakeDialogButton(Panel1, "BitBtn2", "Cancel", "", QStyle::SP_DialogCancelButton);
  BitBtn3 = MakeDialogButton(Panel1, "BitBtn3", "Leave it Blank");
  auto *buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);

  auto *wait = new QHBoxLayout;
  wait->addWidget(CheckAT7, 0, Qt::AlignTop);
  wait->addWidget(CheckAT7Label, 1);
  auto *body = new QVBoxLayout;
  body->setContentsMargins(12, 10, 12, 10);
  body->addWidget(ModemType);
  body->addLayout(wait);
  body->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(body, 1);
  layout->addWidget(Panel1);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { done(kLeaveItBlank); });
}

void TModemInitStringHelperForm::CheckAT7LabelClick() { CheckAT7->toggle(); }

// Only a left-button release on the label is taken. It toggles CheckAT7 and is consumed. Every
// other event goes on to QDialog's filter.
bool TModemInitStringHelperForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == CheckAT7Label && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    CheckAT7LabelClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// output starts as current, so Cancel (2) or any result other than 1 or kLeaveItBlank leaves it
// unchanged. The checkbox and modem type are preset from what current already holds. When
// showS7Option is false, the checkbox is hidden but still passed to BuildInitString along with
// showS7Option.
void RunInitStringHelper(const std::string &current, bool showS7Option, std::string &output) {
  output = current;
  TModemInitStringHelperForm form;
  form.CheckAT7->setChecked(InitStringHasLongWait(current));
  form.CheckAT7->setVisible(showS7Option);
  form.CheckAT7Label->setVisible(showS7Option);
  form.ModemType->SetItemIndex(InitStringModemType(current));
  // 1 rebuilds from the form, kLeaveItBlank empties output, and anything else keeps current.
  int result = platform::RunModal(form);
  if (result == kLeaveItBlank)
    output.clear();
  else if (result == 1)
    output = BuildInitString(form.ModemType->ItemIndex(), showS7Option, form.CheckAT7->isChecked());
}

} // namespace app
