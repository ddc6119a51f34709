// The delete-what dialog and the received fax notes dialog, laid out.
#include "app_ui/small_dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/qt/radio_group.h"
#include "app_ui/dialog_parts.h"
#include "platform/desktop_services.h"

namespace app {
namespace {

// Help topic opened by TDeleteWhat's "Help" button.
constexpr int kDeleteWhatHelp = 1031;
// The width of the received table's NOTES field.
constexpr int kReceivedNotesWidth = 60;

// Dialog border without border icons.
constexpr Qt::WindowFlags kPlainDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The button strip shared by both dialogs; its fixed 45 pixel height leaves the rest of the
// fixed-size form to the body layout, which gets stretch 1.
QFrame *MakeButtonPanel(QWidget *parent) {
  auto *panel = new QFrame(parent);
  panel->setObjectName("ButtonPanel");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setFixedHeight(45);
  return panel;
}

} // namespace

TDeleteWhat::TDeleteWhat(QWidget *parent) : QDialog(parent) {
  setObjectName("TDeleteWhat");
  setWindowTitle("Delete Fax");
  setWindowFlags(kPlainDialog);
  setFont(DialogFont());
  setFixedSize(289, 216);

  WhatToDelete = new TRadioGroup(this);
  WhatToDelete->setObjectName("WhatToDelete");
  WhatToDelete->SetItems(
      {"Delete Fax Cover", "Delete Fax Body", "Delete Both Fax Cover && Fax Body"});
  // The item order gives the indexes the caller reads: 0 cover, 1 body, 2 both; both is
  // preselected.
  WhatToDelete->SetItemIndex(2);

  ButtonPanel = MakeButtonPanel(this);
  Helpbutton =
      MakeDialogButton(ButtonPanel, "Helpbutton", "&Help", "", QStyle::SP_DialogHelpButton);
  OkButton = MakeDialogButton(ButtonPanel, "OkButton", "&Ok", "", QStyle::SP_DialogOkButton);
  OkButton->setDefault(true);
  Cancelbutton =
      MakeDialogButton(ButtonPanel, "Cancelbutton", "Cance&l", "", QStyle::SP_DialogCancelButton);
  auto *buttons = new QHBoxLayout(ButtonPanel);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addWidget(Helpbutton);
  buttons->addWidget(OkButton);
  buttons->addWidget(Cancelbutton);

  auto *layout = new QVBoxLayout(this);
  // The outer layout has no margins, so the raised panel spans the form's full width at the
  // bottom.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 12);
  body->addWidget(WhatToDelete);
  layout->addLayout(body, 1);
  layout->addWidget(ButtonPanel);

  connect(OkButton, &QPushButton::clicked, this, &TDeleteWhat::OkButtonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TDeleteWhat::CancelbuttonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TDeleteWhat::HelpbuttonClick);
}

// Ok ends with 1 and Cancel with 2; Escape goes through QDialog's reject and ends with 0, not 2.
void TDeleteWhat::OkButtonClick() { done(1); }
void TDeleteWhat::CancelbuttonClick() { done(2); }
// Help shows its topic and leaves the dialog open.
void TDeleteWhat::HelpbuttonClick() { platform::ShowHelpContext(kDeleteWhatHelp); }

TEditReceiveNotes::TEditReceiveNotes(QWidget *parent) : QDialog(parent) {
  setObjectName("TEditReceiveNotes");
  setWindowTitle("Received Fax Notes");
  setWindowFlags(kPlainDialog);
  setFont(DialogFont());
  setFixedSize(405, 221);

  // Starts empty; the caller fills it before showing.
  Descript = new QLabel(this);
  Descript->setObjectName("Descript");
  Label1 = new QLabel("Notes", this);
  Label1->setObjectName("Label1");
  Notes = new QLineEdit(this);
  Notes->setObjectName("Notes");
  // Typed input stops at 60 characters, and QLineEdit also cuts any longer text set on it, so what
  // the caller stores fits the NOTES field.
  Notes->setMaxLength(kReceivedNotesWidth);
  Label1->setBuddy(Notes);

  ButtonPanel = MakeButtonPanel(this);
  Cancelbutton = MakeDialogButton(ButtonPanel, "Cancelbutton", "Cance&l",
                                  "Cancel changes made and exit", QStyle::SP_DialogCancelButton);
  OKButton = MakeDialogButton(ButtonPanel, "OKButton", "&Accept", "Accept changes made and exit",
                              QStyle::SP_DialogApplyButton);
  OKButton->setDefault(true);
  auto *buttons = new QHBoxLayout(ButtonPanel);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(Cancelbutton);

  auto *body = new QVBoxLayout;
  body->setContentsMargins(16, 16, 16, 12);
  body->setSpacing(6);
  body->addWidget(Descript);
  body->addSpacing(12);
  body->addWidget(Label1);
  body->addWidget(Notes);
  body->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(body, 1);
  layout->addWidget(ButtonPanel);

  // Tab moves from Notes to "Accept" to "Cancel".
  setTabOrder(Notes, OKButton);
  setTabOrder(OKButton, Cancelbutton);
  connect(OKButton, &QPushButton::clicked, this, &TEditReceiveNotes::OKButtonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TEditReceiveNotes::CancelbuttonClick);
}

// "Accept" ends with 1, the result on which the caller stores Notes; "Cancel" ends with 2.
void TEditReceiveNotes::OKButtonClick() { done(1); }
void TEditReceiveNotes::CancelbuttonClick() { done(2); }

} // namespace app
