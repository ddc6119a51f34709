// The fax information editor's controls, and taking recipient and number from
// the phone book.
#include "app_ui/fax_editor.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/qt/phone_book.h"
#include "app_ui/dialog_parts.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"

namespace app {
namespace {

// Help context number that HelpbuttonClick passes to ShowHelpContext.
constexpr int kFaxEditorHelp = 1015;

// One edit to build: the TFaxEditor field that receives it, its object name, its length limit and
// its tooltip.
struct EditDef {
  // A pointer to a member, so the constructor's loop can store each new edit in its own named
  // field through this->*member.
  TEnterEdit *TFaxEditor::*member;
  const char *name;
  int maxLength;
  const char *hint;
};

// Limits are the widths of the outgoing table's fields the edits are copied to.
const EditDef kEdits[] = {
    {&TFaxEditor::Recipient, "Recipient", 35, "Enter recipient name here"},
    {&TFaxEditor::FaxNumber, "FaxNumber", 25, "Enter recipient fax number here"},
    {&TFaxEditor::Subject, "Subject", 50, "Enter subject (topic) of fax here"},
    {&TFaxEditor::Notes, "Notes", 50,
     "Enter notes you want to remember about this\nfax here (they will not be part of the fax - "
     "they\nare for your own reference)"},
    {&TFaxEditor::Codes, "Codes", 25,
     "Enter codes you want to assign to this\nfax here (they will not be part of the fax - "
     "they\nare for your own reference)"},
};

QLabel *MakeLabel(QWidget *parent, const char *name, const char *caption) {
  auto *l = new QLabel(caption, parent);
  l->setObjectName(name);
  return l;
}

} // namespace

// The phone table is held by reference and only used by the phone book pick, so it has to outlive
// the dialog.
TFaxEditor::TFaxEditor(xbase::Table &phoneTable, QWidget *parent)
    : QDialog(parent), phoneTable_(phoneTable) {
  setObjectName("TFaxEditor");
  setWindowTitle("Fax Information Editor");
  // Unlike the other dialogs' kNoIconsDialog, this one also keeps the system menu and a maximize
  // button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
  setFont(DialogFont());
  resize(569, 243);

  ButtonPanel = new QFrame(this);
  ButtonPanel->setObjectName("ButtonPanel");
  ButtonPanel->setFrameShape(QFrame::Panel);
  ButtonPanel->setFrameShadow(QFrame::Raised);
  ButtonPanel->setFixedHeight(50);
  Helpbutton = MakeDialogButton(ButtonPanel, "Helpbutton", "&Help", "Get help for Fax Editor",
                                QStyle::SP_DialogHelpButton);
  OKButton = MakeDialogButton(ButtonPanel, "OKButton", "&Accept", "Ok - save changes to this fax",
                              QStyle::SP_DialogApplyButton);
  // As the dialog's default button, Accept is the one Enter presses.
  OKButton->setDefault(true);
  CancelButton =
      MakeDialogButton(ButtonPanel, "CancelButton", "Cance&l",
                       "Cancel - do not save changes to this fax", QStyle::SP_DialogCancelButton);
  Label1 = MakeLabel(this, "Label1", "Recipient");
  Label2 = MakeLabel(this, "Label2", "Recipient Fax#");
  Label3 = MakeLabel(this, "Label3", "Regarding");
  AddressButton =
      MakeDialogButton(this, "AddressButton", "&Phonebook", "Click here to access the Phone Book",
                       QStyle::SP_FileDialogContentsView);
  Label4 = MakeLabel(this, "Label4", "Notes");
  Label5 = MakeLabel(this, "Label5", "Codes");
  // Builds the edits in kEdits order, so the tooltip and length limit each edit gets come from its
  // row of that table.
  for (const EditDef &def : kEdits) {
    auto *e = new TEnterEdit(this);
    e->setObjectName(def.name);
    e->setMaxLength(def.maxLength);
    e->setToolTip(QString::fromUtf8(def.hint));
    this->*def.member = e;
  }

  auto *fields = new QGridLayout;
  fields->setContentsMargins(12, 12, 12, 8);
  fields->setHorizontalSpacing(8);
  fields->setVerticalSpacing(6);
  QLabel *labels[] = {Label1, Label2, Label3, Label4, Label5};
  TEnterEdit *edits[] = {Recipient, FaxNumber, Subject, Notes, Codes};
  // Rows follow the labels' order. Every edit spans columns 1 and 2 except the fax number on row
  // 1, which takes only column 1 so the Phonebook button fits beside it in column 2.
  for (int row = 0; row < 5; ++row) {
    fields->addWidget(labels[row], row, 0);
    // The buddy link makes each label's shortcut move focus to the edit on its row.
    labels[row]->setBuddy(edits[row]);
    fields->addWidget(edits[row], row, 1, 1, row == 1 ? 1 : 2);
  }
  fields->addWidget(AddressButton, 1, 2);
  fields->setColumnStretch(1, 1);

  auto *buttons = new QHBoxLayout(ButtonPanel);
  buttons->setContentsMargins(12, 8, 12, 8);
  buttons->addWidget(Helpbutton);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(fields);
  layout->addStretch(1);
  layout->addWidget(ButtonPanel);

  QWidget *order[] = {Recipient,     FaxNumber,  Subject,  Notes,       Codes,
                      AddressButton, Helpbutton, OKButton, CancelButton};
  // Chains neighbours pairwise, so Tab runs through the five edits, then Phonebook, Help, Accept
  // and Cancel.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    setTabOrder(order[i], order[i + 1]);

  connect(AddressButton, &QPushButton::clicked, this, &TFaxEditor::AddressButtonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TFaxEditor::HelpbuttonClick);
  connect(OKButton, &QPushButton::clicked, this, &TFaxEditor::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TFaxEditor::CancelButtonClick);
}

// The two fields are overwritten only when a pick is made. If the pick is cancelled, whatever was
// typed stays.
void TFaxEditor::AddressButtonClick() {
  QString name, phone;
  if (PickFromPhoneBook(phoneTable_, this, name, phone)) {
    Recipient->setText(name);
    FaxNumber->setText(phone);
  }
}

void TFaxEditor::HelpbuttonClick() { platform::ShowHelpContext(kFaxEditorHelp); }

// A form counts as blank only when both recipient and fax number are empty after trimming, so
// either one alone is enough to accept. Subject, notes and codes are never checked.
void TFaxEditor::OKButtonClick() {
  if (RefuseBlankForm && Recipient->text().trimmed().isEmpty() &&
      FaxNumber->text().trimmed().isEmpty()) {
    platform::InfoBox("Please enter the recipient or the fax number");
    Recipient->setFocus();
    return;
  }
  // Modal result 1 tells the caller to read the edits back. Cancel gives 2.
  done(1);
}

void TFaxEditor::CancelButtonClick() { done(2); }

} // namespace app
