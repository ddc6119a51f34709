// The sender information dialog laid out, with its OK and Cancel.
#include "coverdesign/ui/get_sender_info.h"

#include "coverdesign/ui/dialog_style.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace coverdesign {
namespace {

// A label above its edit; the label's mnemonic focuses the edit.
QLineEdit *MakeField(QWidget *parent, QLabel *&label, const char *labelName, const char *caption,
                     const char *editName, int maxLength, const char *hint, int x, int y) {
  // The "&" in the caption gives the label a mnemonic; with setBuddy below, Alt and that letter
  // move the focus to the edit.
  label = new QLabel(caption, parent);
  label->setObjectName(labelName);
  label->move(x, y);
  // The label is only moved, so adjustSize gives it the size of its caption.
  label->adjustSize();
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(editName);
  edit->setMaxLength(maxLength);
  edit->setToolTip(hint);
  // Each edit sits 17 pixels below its label's top and is a fixed 170 by 22. The two columns start
  // at x 16 and x 200, the rows at y 14 and y 68.
  edit->setGeometry(x, y + 17, 170, 22);
  label->setBuddy(edit);
  return edit;
}

} // namespace

TGetSenderInfo::TGetSenderInfo(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("GetSenderInfo");
  setWindowTitle("Sender Information");
  setFont(DesignerDialogFont());
  // The size is fixed because every field and the panel are placed at absolute positions.
  setFixedSize(387, 183);

  Name =
      MakeField(this, Label3, "Label3", "Your &name", "Name", 35, "Enter your name here", 16, 14);
  Company = MakeField(this, Label9, "Label9", "Your &company", "Company", 35,
                      "Enter your company  name here", 200, 14);
  FaxNumber = MakeField(this, Label2, "Label2", "Your &fax number (Station ID#)", "FaxNumber", 20,
                        "Enter your own fax number here", 16, 68);
  Voicenumber = MakeField(this, Label8, "Label8", "Your &voice number", "Voicenumber", 20,
                          "Enter your own phone number here", 200, 68);

  OKButton = MakeDesignerButton(this, "OKButton", "&Accept", QStyle::SP_DialogOkButton);
  // As the default button, OK takes Enter from any field, since MakeDesignerButton turns
  // auto-default off.
  OKButton->setDefault(true);
  OKButton->setToolTip("Accept changes made and exit");
  Cancelbutton = MakeDesignerButton(this, "Cancelbutton", "Cance&l", QStyle::SP_DialogCancelButton);
  Cancelbutton->setToolTip("Cancel changes made and exit");
  Panel1 = MakeButtonPanel(this, "Panel1", nullptr, {OKButton, Cancelbutton});
  // The panel fills the bottom 53 pixels, from y 130 of the 183-pixel height, across the full
  // width.
  Panel1->setGeometry(0, 183 - 53, 387, 53);

  setTabOrder(Name, Company);
  setTabOrder(Company, FaxNumber);
  setTabOrder(FaxNumber, Voicenumber);
  setTabOrder(Voicenumber, OKButton);
  setTabOrder(OKButton, Cancelbutton);
  // Focus starts in the name field.
  Name->setFocus();

  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });
}

// The results are 1 and 2, not QDialog's Accepted and Rejected (1 and 0), so a caller tests for 1
// to accept.
void TGetSenderInfo::OKButtonClick() { done(1); }

void TGetSenderInfo::CancelbuttonClick() { done(2); }

// Escape and any other reject give 2, the same as Cancel, never QDialog's 0.
void TGetSenderInfo::reject() { done(2); }

} // namespace coverdesign
