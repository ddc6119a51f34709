// The controller's phone book window: its table, buttons and entry editor, and
// the pick it hands back in select mode.
#include "ntctl/ui/phone_picker.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "xbase/qt/dbf_table_model.h"

namespace ntctl {
namespace {

// The help context number HelpbuttonClick hands to services_.help.
constexpr int kPickerHelp = 1019;

// One bottom-panel button: member names the TMainScreen field the constructor's loop fills, and
// left is its x position inside Panel2.
struct TButtonDef {
  QPushButton *TMainScreen::*member;
  const char *name;
  const char *caption;
  int left;
  const char *hint;
};

// Each button is 57 pixels wide, so these left edges leave gaps of 6 to 15 pixels; the buttons are
// created in this order.
const TButtonDef kButtons[] = {
    {&TMainScreen::Addbutton, "Addbutton", "&New", 6, "Create a new phone book entry"},
    {&TMainScreen::Modifybutton, "Modifybutton", "&Edit", 70,
     "Edit the currently selected phone book entry"},
    {&TMainScreen::Deletebutton, "Deletebutton", "&Delete", 133,
     "Delete the currently selected phone book entry"},
    {&TMainScreen::Helpbutton, "Helpbutton", "&Help", 205, "Get help for Phonebook Browser"},
    {&TMainScreen::OKButton, "OKButton", "&Accept", 277,
     "Use this phone book entry for the current fax"},
    {&TMainScreen::Cancelbutton, "Cancelbutton", "Cance&l", 345,
     "Cancel - do not use any of these phone book entries\nfor the current fax"},
};

} // namespace

// A failed open in FormCreate still leaves the dialog built, but with no model, so callers check
// Opened().
TMainScreen::TMainScreen(app::PhoneBookServices services, QWidget *parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("TMainScreen");
  setWindowTitle("QuorvaFAX Printer Driver - Select Phone Number");
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);
  resize(434, 402);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  // Holds the 41-pixel buttons placed 3 pixels from its top; extra dialog height goes to Panel1
  // through its stretch of 1.
  Panel2->setFixedHeight(50);
  for (const TButtonDef &def : kButtons) {
    auto *b = new QPushButton(QString::fromUtf8(def.caption), Panel2);
    b->setObjectName(def.name);
    b->setToolTip(QString::fromUtf8(def.hint));
    // A focused button then never becomes the dialog's default, so Enter does not click New or
    // Delete just because one has focus.
    b->setAutoDefault(false);
    b->setGeometry(def.left, 3, 57, 41);
    // Fills the field through the pointer-to-member; the connect calls below need these fields
    // set, so they come after the loop.
    this->*def.member = b;
  }
  connect(Addbutton, &QPushButton::clicked, this, &TMainScreen::AddbuttonClick);
  connect(Modifybutton, &QPushButton::clicked, this, &TMainScreen::ModifybuttonClick);
  connect(Deletebutton, &QPushButton::clicked, this, &TMainScreen::DeletebuttonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TMainScreen::HelpbuttonClick);
  connect(OKButton, &QPushButton::clicked, this, &TMainScreen::OKButtonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TMainScreen::CancelbuttonClick);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  PhoneGrid = new QTableView(Panel1);
  PhoneGrid->setObjectName("PhoneGrid");
  // Read-only, one whole row at a time: changes go through the entry editor.
  PhoneGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PhoneGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  PhoneGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  PhoneGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  auto *inner = new QVBoxLayout(Panel1);
  inner->setContentsMargins(20, 20, 20, 20);
  inner->addWidget(PhoneGrid);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1, 1);
  layout->addWidget(Panel2);

  FormCreate();
}

// The model was built on PhoneTable, so it goes before the table closes; deleting a QObject child
// removes it from the dialog's children, so Qt does not delete it again.
TMainScreen::~TMainScreen() {
  delete model_;
  model_ = nullptr;
  PhoneTable.Close();
}

bool TMainScreen::MakePhoneDBF(xbase::Table &table) { return app::MakePhoneDBF(table); }

bool TMainScreen::OpenPhoneDBF(xbase::Table &table) {
  // Shared: qv may have the phone book open at the same time.
  return app::OpenPhoneDBF(table, false);
}

// Resets SelectMode, so a caller wanting a pick sets it after construction. A failed open shows a
// box and leaves model_ null and the grid empty.
void TMainScreen::FormCreate() {
  SelectMode = false;
  HelpFile = platform::GetAppDir() + "QV.hlp";
  opened_ = OpenPhoneDBF(PhoneTable);
  if (!opened_) {
    platform::InfoBox("Unable to open or create QVPB.DBF");
    return;
  }
  model_ = new xbase::DbfTableModel(PhoneTable, this);
  model_->SetColumns({"NAME", "PHONE"});
  model_->AttachView(PhoneGrid);
  // Display widths of 32 and 25 characters.
  const int charWidth = PhoneGrid->fontMetrics().averageCharWidth();
  PhoneGrid->setColumnWidth(0, 32 * charWidth);
  PhoneGrid->setColumnWidth(1, 25 * charWidth);
  // The buttons start enabled; New and Delete set them from the row count.
  // Edit and Delete beep on an empty book, and Accept then picks an empty
  // name and number.
}

// A hidden Accept is left as it is.
void TMainScreen::SetButtons() {
  bool any = PhoneTable.Active() && PhoneTable.QueryRecCount() > 0;
  Modifybutton->setEnabled(any);
  Deletebutton->setEnabled(any);
  if (!OKButton->isHidden())
    OKButton->setEnabled(any);
}

// The fields are copied back even when the editor is cancelled; callers use them only on a result
// of 1.
bool TMainScreen::RunEditor(QString &name, QString &number) {
  app::TPhoneBookEditor editor(services_, this);
  editor.Name->setText(name);
  editor.Number->setText(number);
  int result = services_.runModal(editor);
  name = editor.Name->text();
  number = editor.Number->text();
  return result == 1;
}

// Picks the record at the table's current position; on an empty or closed book both stay empty,
// and the result 1 still tells Accept apart from Cancel's 2.
void TMainScreen::OKButtonClick() {
  if (!SelectMode)
    return;
  PickedName.clear();
  PickedPhone.clear();
  if (PhoneTable.Active() && PhoneTable.QueryRecCount() > 0) {
    app::TPhoneBookRecord row = app::ReadPhoneBookRecord(PhoneTable);
    PickedName = QString::fromStdString(row.name);
    PickedPhone = QString::fromStdString(row.phone);
  }
  done(1);
}

// If appending, writing or posting throws, Cancel drops the unposted record before the error
// shows.
void TMainScreen::AddbuttonClick() {
  QString name, number;
  try {
    if (RunEditor(name, number)) {
      PhoneTable.Append();
      app::WritePhoneBookRecord(PhoneTable, {name.toStdString(), number.toStdString()});
      PhoneTable.Post();
    }
  } catch (const std::exception &e) {
    PhoneTable.Cancel();
    services_.showError(QString::fromUtf8(e.what()));
  }
  QCoreApplication::processEvents();
  SetButtons();
}

// An edit leaves the row count as it is, so the buttons are not reset here.
void TMainScreen::ModifybuttonClick() {
  if (!PhoneTable.Active() || PhoneTable.QueryRecCount() == 0) {
    services_.beep();
    return;
  }
  try {
    app::TPhoneBookRecord row = app::ReadPhoneBookRecord(PhoneTable);
    QString name = QString::fromStdString(row.name), number = QString::fromStdString(row.phone);
    if (RunEditor(name, number)) {
      PhoneTable.Edit();
      app::WritePhoneBookRecord(PhoneTable, {name.toStdString(), number.toStdString()});
      PhoneTable.Post();
    }
  } catch (const std::exception &e) {
    PhoneTable.Cancel();
    services_.showError(QString::fromUtf8(e.what()));
  }
}

// Asks with No as default and the name on its own line; Refresh runs either way, and nothing is
// left in append or edit state, so the catch has no Cancel.
void TMainScreen::DeletebuttonClick() {
  if (!PhoneTable.Active() || PhoneTable.QueryRecCount() == 0) {
    services_.beep();
    return;
  }
  try {
    QString name = QString::fromStdString(app::ReadPhoneBookRecord(PhoneTable).name);
    if (services_.askYesNoDefaultNo("Delete the current phone book entry?:\r" + name, "Delete"))
      PhoneTable.Delete();
    PhoneTable.Refresh();
  } catch (const std::exception &e) {
    services_.showError(QString::fromUtf8(e.what()));
  }
  QCoreApplication::processEvents();
  SetButtons();
}

void TMainScreen::HelpbuttonClick() {
  if (services_.help)
    services_.help(kPickerHelp);
}

// reject, used by Escape and by closing the window, comes here too, so every way out but Accept
// ends with 2.
void TMainScreen::CancelbuttonClick() { done(2); }

} // namespace ntctl
