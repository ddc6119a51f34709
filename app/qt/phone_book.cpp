// The phone book list and its entry editor, with the services tests replace.
#include "app/qt/phone_book.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/send_fax.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/space_trims.h"
#include "xbase/qt/dbf_table_model.h"

namespace app {
namespace {

// Help contexts passed to services_.help, one for the browser and one for the entry editor.
constexpr int kPhoneBookHelp = 1019;
constexpr int kEditorHelp = 1020;

QPushButton *MakeButton(QWidget *parent, const char *objectName, const char *caption,
                        const char *hint) {
  auto *b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(objectName);
  b->setToolTip(QString::fromUtf8(hint));
  // Turning autoDefault off keeps a focused button from taking over Enter. Only a button set with
  // setDefault answers Enter.
  b->setAutoDefault(false);
  return b;
}

} // namespace

// Forwards each request to the platform message, sound and help services, converting QString to
// std::string. runModal centres the dialog before exec.
PhoneBookServices DefaultPhoneBookServices() {
  PhoneBookServices s;
  s.askYesNoDefaultNo = [](const QString &text, const QString &caption) {
    return platform::AskYesNoDefaultNo(text.toStdString(), caption.toStdString());
  };
  s.beep = [] { platform::MessageBeep(0); };
  s.help = [](int context) { platform::ShowHelpContext(context); };
  s.runModal = [](QDialog &dialog) {
    platform::CenterForm(&dialog);
    return dialog.exec();
  };
  s.showError = [](const QString &message) { platform::ShowErrorMessage(message.toStdString()); };
  s.info = [](const QString &text) { platform::InfoBox(text.toStdString()); };
  return s;
}

TPhoneBookEditor::TPhoneBookEditor(PhoneBookServices services, QWidget *parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("TPhoneBookEditor");
  setWindowTitle("Phone Book Editor");
  auto *nameLabel = new QLabel("Name", this);
  Name = new TEnterEdit(this);
  Name->setObjectName("Name");
  // Caps the name at 35 UTF-8 bytes and the number at 25, cutting only at whole characters.
  Name->SetMaxBytes(35);
  Name->setToolTip("Type the recipient's name here");
  auto *numberLabel = new QLabel("Fax Number", this);
  Number = new TEnterEdit(this);
  Number->setObjectName("Number");
  Number->SetMaxBytes(25);
  Number->setToolTip("Type the fax number here");
  AcceptButton = MakeButton(this, "AcceptButton", "&Accept", "Accept changes made and exit");
  AcceptButton->setDefault(true);
  CancelButton = MakeButton(this, "CancelButton", "Cance&l", "Cancel changes made and exit");
  HelpButton = MakeButton(this, "HelpButton", "&Help", "Get help for Phone Book Editor");
  connect(AcceptButton, &QPushButton::clicked, this, &TPhoneBookEditor::AcceptButtonClick);
  // Cancel ends with 2. RunEditor treats any result other than 1 as not accepted.
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(2); });
  // The filter sees Enter in the number before TEnterEdit's own key handler, which would otherwise
  // only move the focus on.
  Number->installEventFilter(this);
  connect(HelpButton, &QPushButton::clicked, this, [this] {
    if (services_.help)
      services_.help(kEditorHelp);
  });

  auto *grid = new QGridLayout;
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(Name, 0, 1);
  grid->addWidget(numberLabel, 1, 0);
  grid->addWidget(Number, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AcceptButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpButton);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

bool TPhoneBookEditor::eventFilter(QObject *watched, QEvent *event) {
  // The number is the last field: Enter there is the user's "done".
  if (watched == Number && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier) {
      AcceptButtonClick();
      // Consuming the key keeps TEnterEdit from also moving the focus.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TPhoneBookEditor::AcceptButtonClick() {
  // The entry is picked for Send later: the number must pass Send's own checks.
  const std::string number = platform::TrimSpaces(Number->text().toStdString());
  const char *refusal = nullptr;
  if (number.empty())
    refusal = "Phone number is blank";
  else if (CheckDialStrings(number, "", true, "", true) != drNone)
    refusal = "Phone number cannot be dialled";
  if (!refusal) {
    done(1);
    return;
  }
  // The dialog stays open and the focus returns to the number for correction.
  if (services_.info)
    services_.info(refusal);
  Number->setFocus();
}

TPhoneBook::TPhoneBook(xbase::Table &phoneTable, PhoneBookServices services, QWidget *parent)
    : QDialog(parent), table_(phoneTable), services_(std::move(services)) {
  setObjectName("TPhoneBook");
  setWindowTitle("Phone Book Browser");
  // With only the title and maximize hints there is no close box, so the dialog ends through its
  // buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMaximizeButtonHint);

  PhoneGrid = new QTableView(this);
  PhoneGrid->setObjectName("PhoneGrid");
  PhoneGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PhoneGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  PhoneGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new xbase::DbfTableModel(table_, this);
  // Only the NAME and PHONE fields are shown.
  model_->SetColumns({"NAME", "PHONE"});
  model_->AttachView(PhoneGrid);
  const int charWidth = PhoneGrid->fontMetrics().averageCharWidth();
  for (int c = 0; c < model_->columnCount(); ++c)
    PhoneGrid->setColumnWidth(c, model_->ColumnWidth(c) * charWidth);

  Addbutton = MakeButton(this, "Addbutton", "&New", "Create a new phone book entry");
  Modifybutton =
      MakeButton(this, "Modifybutton", "&Edit", "Edit the currently selected phone book entry");
  Deletebutton =
      MakeButton(this, "Deletebutton", "&Delete", "Delete the currently selected phone book entry");
  Closebutton = MakeButton(this, "Closebutton", "C&lose", "Close the Phone Book Browser");
  Cancelbutton = MakeButton(this, "Cancelbutton", "Cance&l",
                            "Cancel - do not use any of these phone book entries");
  OKButton = MakeButton(this, "OKButton", "&Accept", "Use this phone book entry");
  OKButton->setDefault(true);
  Helpbutton = MakeButton(this, "Helpbutton", "&Help", "Get help for Phonebook Browser");
  // Browse mode shows only Close. SetSelectMode brings Cancel and Accept in.
  Cancelbutton->hide();
  OKButton->hide();

  connect(Addbutton, &QPushButton::clicked, this, &TPhoneBook::AddbuttonClick);
  connect(Modifybutton, &QPushButton::clicked, this, &TPhoneBook::ModifybuttonClick);
  connect(Deletebutton, &QPushButton::clicked, this, &TPhoneBook::DeletebuttonClick);
  connect(Closebutton, &QPushButton::clicked, this, &TPhoneBook::ClosebuttonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TPhoneBook::CancelbuttonClick);
  connect(OKButton, &QPushButton::clicked, this, &TPhoneBook::OKButtonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TPhoneBook::HelpbuttonClick);

  auto *buttons = new QVBoxLayout;
  for (QPushButton *b :
       {Addbutton, Modifybutton, Deletebutton, OKButton, Cancelbutton, Closebutton, Helpbutton})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(PhoneGrid, 1);
  layout->addLayout(buttons);
  resize(520, 300);
}

TPhoneBook::~TPhoneBook() = default;

void TPhoneBook::SetSelectMode() {
  Closebutton->hide();
  Cancelbutton->show();
  OKButton->show();
  UpdateButtons();
}

// An inactive table counts as empty, so Edit, Delete and Accept stay disabled.
bool TPhoneBook::HasRecord() const { return table_.Active() && table_.QueryRecCount() > 0; }

void TPhoneBook::UpdateButtons() {
  bool has = HasRecord();
  Modifybutton->setEnabled(has);
  Deletebutton->setEnabled(has);
  OKButton->setEnabled(has);
}

void TPhoneBook::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Pending events are handled before the record count is read for the buttons.
  QCoreApplication::processEvents();
  UpdateButtons();
}

bool TPhoneBook::RunEditor(const QString &name, const QString &number, QString &newName,
                           QString &newNumber) {
  TPhoneBookEditor editor(services_, this);
  editor.Name->setText(name);
  editor.Number->setText(number);
  int result = services_.runModal(editor);
  newName = editor.Name->text();
  newNumber = editor.Number->text();
  return result == 1;
}

void TPhoneBook::AddbuttonClick() { EditEntry(true); }

void TPhoneBook::ModifybuttonClick() {
  if (!HasRecord()) {
    services_.beep();
    return;
  }
  EditEntry(false);
}

// Edit fills the editor from the current record and New starts blank. Only an accepted editor
// changes the table: Append or Edit, then both fields, then Post.
void TPhoneBook::EditEntry(bool append) {
  try {
    QString name, number;
    QString oldName, oldNumber;
    if (!append) {
      oldName = QString::fromStdString(table_.FieldByName("NAME").AsString());
      oldNumber = QString::fromStdString(table_.FieldByName("PHONE").AsString());
    }
    if (RunEditor(oldName, oldNumber, name, number)) {
      if (append)
        table_.Append();
      else
        table_.Edit();
      table_.FieldByName("NAME").SetAsString(name.toStdString());
      table_.FieldByName("PHONE").SetAsString(number.toStdString());
      table_.Post();
    }
  } catch (const std::exception &e) {
    // Any exception, including one from Post, cancels the table's pending insert or edit and
    // reports the message.
    table_.Cancel();
    services_.showError(QString::fromUtf8(e.what()));
  }
  QCoreApplication::processEvents();
  UpdateButtons();
}

void TPhoneBook::DeletebuttonClick() {
  if (!HasRecord()) {
    services_.beep();
    return;
  }
  try {
    QString name = QString::fromStdString(table_.FieldByName("NAME").AsString());
    // The entry is deleted only on Yes. The table is refreshed either way.
    if (services_.askYesNoDefaultNo("Delete the current phone book entry?:\r" + name, "Delete"))
      table_.Delete();
    table_.Refresh();
  } catch (const std::exception &e) {
    services_.showError(QString::fromUtf8(e.what()));
  }
  QCoreApplication::processEvents();
  UpdateButtons();
}

void TPhoneBook::OKButtonClick() {
  if (!HasRecord()) {
    services_.beep();
    return;
  }
  // Copies the current record before done(1), so the caller can read it after the modal run.
  SelectedName = QString::fromStdString(table_.FieldByName("NAME").AsString());
  SelectedPhone = QString::fromStdString(table_.FieldByName("PHONE").AsString());
  done(1);
}

// Cancel and Close both end with 2, so in either mode only Accept gives 1.
void TPhoneBook::CancelbuttonClick() { done(2); }
void TPhoneBook::ClosebuttonClick() { done(2); }

void TPhoneBook::HelpbuttonClick() {
  if (services_.help)
    services_.help(kPhoneBookHelp);
}

bool PickFromPhoneBook(xbase::Table &phoneTable, QWidget *parent, QString &name, QString &phone) {
  // When OpenPhoneDBF fails, nothing is shown and the pick returns false.
  if (!OpenPhoneDBF(phoneTable, false))
    return false;
  PhoneBookServices services = DefaultPhoneBookServices();
  // The editor dialogs it opens also run through platform::RunModal, the hook tests can replace,
  // rather than centring and exec.
  services.runModal = [](QDialog &dialog) { return platform::RunModal(dialog); };
  TPhoneBook book(phoneTable, services, parent);
  book.SetSelectMode();
  // Any result but 1 (Cancel's 2, for example) leaves name and phone untouched.
  if (platform::RunModal(book) != 1)
    return false;
  name = book.SelectedName;
  phone = book.SelectedPhone;
  return true;
}

} // namespace app
