// The first start's set-up window laid out, its modem search, and
// RunQuickSetup.
#include "app_ui/quick_setup_form.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/modem_setup.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/dialog_parts.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/main_screen.h"
#include "platform/global_flags.h"
#include "platform/qt/modal_run.h"

namespace app {
namespace {

// Upper limits on the typed length of the name and fax number fields, enforced through
// setMaxLength below; longer pasted text is cut at these counts.
constexpr int kNameLength = 35;
constexpr int kFaxNumberLength = 20;

// Word wrap lets the long step texts fold to the width of grid column 1 instead of widening the
// fixed-size window.
QLabel *WrappedLabel(const char *text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// Bold 14-pixel numerals, right- and top-aligned in column 0, so each number sits level with the
// first line of its step's text.
QLabel *StepNumber(const char *text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  bold.setPixelSize(14);
  label->setFont(bold);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return label;
}

} // namespace

TQuickSetupForm::TQuickSetupForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TQuickSetupForm");
  setWindowTitle("Quick Setup Form");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(487, 407);
  ConfigureSetupPort(QfxComPort1);

  ComPort = new TRadioGroup(this);
  ComPort->setObjectName("ComPort");
  ComPort->setTitle("Port");
  // Six ports in three columns make two rows; index 0 (Com1) is only the starting pick, which
  // RunQuickSetup replaces with the saved port when that port is in range.
  ComPort->SetItems({"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"});
  ComPort->SetColumns(3);
  ComPort->SetItemIndex(0);
  FindModemButton = MakeDialogButton(this, "FindModemButton", "Find Modem Port");
  chkSM56 = new QCheckBox("My modem is a Motorola SM56", this);
  chkSM56->setObjectName("chkSM56");
  Name = new QLineEdit(this);
  Name->setObjectName("Name");
  Name->setMaxLength(kNameLength);
  FaxNumber = new QLineEdit(this);
  FaxNumber->setObjectName("FaxNumber");
  FaxNumber->setMaxLength(kFaxNumberLength);
  // The ampersand gives an Alt mnemonic, and setBuddy makes it move focus to the Name field; the
  // fax label does the same for FaxNumber.
  auto *nameLabel = new QLabel("Your &name", this);
  nameLabel->setBuddy(Name);
  auto *faxLabel = new QLabel("Your &fax number (Station ID#)", this);
  faxLabel->setBuddy(FaxNumber);
  Label1 = WrappedLabel("Normally this is all that is needed to get you started sending and "
                        "receiving faxes. If you experience problems, or if you wish to "
                        "fine-tune your settings, click on the Preferences button on the main "
                        "screen.",
                        this);
  Label1->setObjectName("Label1");

  // Column 0 holds the step numbers and column 1, which takes all the stretch, holds the content;
  // rows 0 to 4 are used, and row 5 stretches to soak up the spare height of the fixed-size
  // window.
  auto *grid = new QGridLayout;
  grid->setContentsMargins(12, 12, 16, 8);
  grid->setHorizontalSpacing(8);
  grid->setColumnStretch(1, 1);
  grid->addWidget(StepNumber("1.", this), 0, 0);
  grid->addWidget(WrappedLabel("Which communications port is your modem on? It is usually COM1 "
                               "or COM2. (Click on the Find Modem Port button for assistance.)",
                               this),
                  0, 1);
  auto *port = new QHBoxLayout;
  port->addWidget(ComPort, 1);
  auto *portSide = new QVBoxLayout;
  portSide->addWidget(FindModemButton);
  portSide->addStretch(1);
  port->addLayout(portSide);
  grid->addLayout(port, 1, 1);
  grid->addWidget(chkSM56, 2, 1);
  grid->addWidget(StepNumber("2.", this), 3, 0);
  auto *identity = new QVBoxLayout;
  identity->addWidget(
      WrappedLabel("Enter your name and fax number for identifying your sent faxes:", this));
  identity->addWidget(WrappedLabel("(Note: these are optional fields)", this));
  auto *fields = new QGridLayout;
  fields->addWidget(nameLabel, 0, 0);
  fields->addWidget(Name, 0, 1);
  fields->addWidget(faxLabel, 1, 0);
  fields->addWidget(FaxNumber, 1, 1);
  identity->addLayout(fields);
  grid->addLayout(identity, 3, 1);
  grid->addWidget(Label1, 4, 1);
  grid->setRowStretch(5, 1);

  auto *panel = MakeButtonBar(this, "Panel1", 41);
  Finishbutton = MakeDialogButton(panel, "Finishbutton", "Ok", "", QStyle::SP_DialogOkButton);
  Finishbutton->setDefault(true);
  Cancelbutton =
      MakeDialogButton(panel, "Cancelbutton", "Cance&l", "", QStyle::SP_DialogCancelButton);
  auto *buttons = new QHBoxLayout(panel);
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->addStretch(1);
  buttons->addWidget(Finishbutton);
  buttons->addWidget(Cancelbutton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(grid, 1);
  layout->addWidget(panel);

  connect(FindModemButton, &QPushButton::clicked, this, &TQuickSetupForm::FindModemButtonClick);
  connect(chkSM56, &QCheckBox::clicked, this, &TQuickSetupForm::chkSM56Click);
  // Ok ends with 1 and Cancel with 2; RunQuickSetup treats any result other than 1 as a cancel,
  // including a close of the window.
  connect(Finishbutton, &QPushButton::clicked, this, [this] { done(1); });
  connect(Cancelbutton, &QPushButton::clicked, this, [this] { done(2); });
}

// Hands the form's own port object and the port radio group to the shared modem search.
void TQuickSetupForm::FindModemButtonClick() { FindModemForPortGroup(QfxComPort1, *ComPort, this); }

// The SM56 choice takes effect on every click, before Ok; this is why the cancel path in
// RunQuickSetup calls ForgetSM56Choice.
void TQuickSetupForm::chkSM56Click() { ApplySM56Choice(chkSM56->isChecked()); }

// The form is built first, then the settings are loaded into it. A saved port outside 0 to
// Count()-1, such as -1 for never chosen, leaves Com1 selected.
bool RunQuickSetup() {
  TQuickSetupForm form;
  LoadSettings();
  if (AppSettings.ComPort >= 0 && AppSettings.ComPort < form.ComPort->Count())
    form.ComPort->SetItemIndex(AppSettings.ComPort);
  form.Name->setText(QString::fromStdString(AppSettings.UserName));
  form.FaxNumber->setText(QString::fromStdString(AppSettings.UserFax));
  form.chkSM56->setChecked(AppSettings.UseMotorolaSM56Fix);
  // Any result but 1 saves nothing, so the name, fax number and port typed here are dropped.
  if (platform::RunModal(form) != 1) {
    // As the main window does for a port never chosen, so nothing uses COM 0.
    if (AppSettings.ComPort == -1)
      AppSettings.ComPort = 0;
    ForgetSM56Choice();
    return false;
  }
  // FirstRun is cleared only on Ok, so a cancelled setup leaves it set.
  FirstRun = false;
  // The radio index is stored as it is: Com1 is 0, Com6 is 5.
  AppSettings.ComPort = form.ComPort->ItemIndex();
  AppSettings.UserName = form.Name->text().toStdString();
  AppSettings.UserFax = form.FaxNumber->text().toStdString();
  AppSettings.UseMotorolaSM56Fix = form.chkSM56->isChecked();
  // The global flag is updated with the setting so that platform code follows the new choice at
  // once, and the settings are saved after that.
  platform::GlobalUseMotorolaSM56Fix = AppSettings.UseMotorolaSM56Fix;
  SaveSettings();
  return true;
}

} // namespace app
