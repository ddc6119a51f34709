// The quick cover sheet editor's controls, its message lines, the phone book
// lookup and the sender information it asks for.
#include "app_ui/quick_fax_form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app/cover_sheet_data.h"
#include "app/qt/enter_edit.h"
#include "app/qt/phone_book.h"
#include "app/settings.h"
#include "app_ui/dialog_parts.h"
#include "app_ui/preview_quick_fax_form.h"
#include "coverdesign/ui/file_list_box.h"
#include "coverdesign/ui/get_sender_info.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/scripted_answers.h"

namespace app {
namespace {

// Member pointers let one loop create each edit and its label and store both in the dialog's own
// fields.
struct EditDef {
  TEnterEdit *TCreateEditQuickFax::*member;
  QLabel *TCreateEditQuickFax::*label;
  const char *name;
  const char *labelName;
  const char *caption;
  int maxBytes;
  const char *hint;
};

// Limits are the byte widths of the outgoing table's fields the edits are stored in;
// notes and codes carry the hints of the fax information editor.
const EditDef kEdits[] = {
    {&TCreateEditQuickFax::Recipient, &TCreateEditQuickFax::Label1, "Recipient", "Label1",
     "Recipient", 35, "Enter the recipient of the fax here"},
    {&TCreateEditQuickFax::RecipientFax, &TCreateEditQuickFax::Label2, "RecipientFax", "Label2",
     "Recipient Fax Number", 25,
     "Enter the fax number of the recipient here. You\ncan also click on the Phonebook button to "
     "\nselect an entry."},
    {&TCreateEditQuickFax::Regarding, &TCreateEditQuickFax::Label3, "Regarding", "Label3",
     "Regarding", 50, "Enter the 'regarding' or 'subject' of the fax\ncover sheet"},
    {&TCreateEditQuickFax::Notes, &TCreateEditQuickFax::Label5, "Notes", "Label5", "Notes", 50,
     "Enter notes you want to remember about this\nfax here (they will not be part of the fax - "
     "they\nare for your own reference)"},
    {&TCreateEditQuickFax::Codes, &TCreateEditQuickFax::Label6, "Codes", "Label6", "Codes", 25,
     "Enter codes you want to assign to this\nfax here (they will not be part of the fax - "
     "they\nare for your own reference)"},
};

// Same idea for the importance check boxes; ApplyScript indexes the boxes in this same order.
struct FlagDef {
  QCheckBox *TCreateEditQuickFax::*member;
  const char *name;
  const char *caption;
};

const FlagDef kFlags[] = {
    {&TCreateEditQuickFax::cUrgent, "cUrgent", "Urgent"},
    {&TCreateEditQuickFax::cForReview, "cForReview", "For Review"},
    {&TCreateEditQuickFax::cPleaseComment, "cPleaseComment", "Please Comment"},
    {&TCreateEditQuickFax::cPleaseReply, "cPleaseReply", "Please Reply"},
    {&TCreateEditQuickFax::cPleaseRecycle, "cPleaseRecycle", "Please Recycle"},
};

// Shared by the group box and each check box in it.
const char *const kFlagsHint =
    "Click the appropriate importance flags - these\nwill be used to create the fax cover sheet";

// Captions are read as UTF-8.
QLabel *MakeLabel(QWidget *parent, const char *name, const char *caption) {
  auto *l = new QLabel(QString::fromUtf8(caption), parent);
  l->setObjectName(name);
  return l;
}

QString Q(const std::string &text) { return QString::fromStdString(text); }

// Unattended answers type as a user would: character by character, so an
// edit's limits keep what fits and drop the rest.
void Type(QLineEdit *edit, const std::string &text) {
  edit->clear();
  const QString typed = Q(text);
  // Inserts one character at a time and keeps a surrogate pair together. Example: for "a" followed
  // by an emoji, size is 3: i=0 inserts "a", i=1 inserts two units and moves i to 2, then the loop
  // ends at 3.
  for (qsizetype i = 0; i < typed.size(); ++i) {
    const qsizetype n = typed[i].isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
    edit->insert(typed.mid(i, n));
    i += n - 1;
  }
}

// An absent key leaves the edit as it is, while a key with an empty value clears it.
void TypeIfGiven(QLineEdit *edit, const platform::TScriptedLine &line, const char *key) {
  if (line.Has(key))
    Type(edit, line.Value(key));
}

// "sender<TAB>accept|cancel[<TAB>name=...][<TAB>company=...][<TAB>fax=...][<TAB>voice=...]"
void ApplySenderScript(coverdesign::TGetSenderInfo &sender) {
  platform::TScriptedAnswers *answers = platform::ScriptedAnswers();
  if (!answers || !sender.isVisible())
    return;
  std::optional<platform::TScriptedLine> line =
      answers->Answer(sender.windowTitle().toStdString(), "sender");
  // No line, or any action other than "accept", cancels the sender dialog without typing anything.
  if (!line || line->Action != "accept") {
    sender.Cancelbutton->click();
    return;
  }
  TypeIfGiven(sender.Name, *line, "name");
  TypeIfGiven(sender.Company, *line, "company");
  TypeIfGiven(sender.FaxNumber, *line, "fax");
  TypeIfGiven(sender.Voicenumber, *line, "voice");
  // Only the fields named in the line were retyped; the others keep the values filled from
  // AppSettings.
  sender.OKButton->click();
}

} // namespace

// The dialog keeps a reference to phoneTable, so the table must outlive it; the size is fixed at
// 589 by 402.
TCreateEditQuickFax::TCreateEditQuickFax(xbase::Table &phoneTable, QWidget *parent)
    : QDialog(parent, kNoIconsDialog), phoneTable_(phoneTable) {
  setObjectName("TCreateEditQuickFax");
  setWindowTitle("Fax Cover Sheet Editor");
  setFont(DialogFont());
  setFixedSize(589, 402);

  for (const EditDef &def : kEdits) {
    auto *e = new TEnterEdit(this);
    e->setObjectName(def.name);
    // The byte limit comes from kEdits, for example 35 for Recipient.
    e->SetMaxBytes(def.maxBytes);
    e->setToolTip(QString::fromUtf8(def.hint));
    this->*def.member = e;
    this->*def.label = MakeLabel(this, def.labelName, def.caption);
    (this->*def.label)->setBuddy(e);
  }
  // The message is a multi-line edit, not a TEnterEdit, so it and its label are built outside the
  // table.
  Label4 = MakeLabel(this, "Label4", "Message");
  FaxMessage = new QPlainTextEdit(this);
  FaxMessage->setObjectName("FaxMessage");
  FaxMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves the focus on instead of inserting a tab into the message.
  FaxMessage->setTabChangesFocus(true);
  FaxMessage->setToolTip("Type in the message or body of the fax \ncover sheet here.");
  Label4->setBuddy(FaxMessage);

  GroupBox1 = new QGroupBox("Importance Flags", this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setToolTip(kFlagsHint);
  auto *flags = new QVBoxLayout(GroupBox1);
  flags->setContentsMargins(10, 6, 10, 6);
  flags->setSpacing(4);
  for (const FlagDef &def : kFlags) {
    auto *box = new QCheckBox(def.caption, GroupBox1);
    box->setObjectName(def.name);
    box->setToolTip(kFlagsHint);
    flags->addWidget(box);
    // Each box is placed in the group's layout and also stored in the dialog field named by the
    // table.
    this->*def.member = box;
  }

  AddressButton =
      MakeDialogButton(this, "AddressButton", "&Phonebook", "Click here to access the Phone Book",
                       QStyle::SP_FileDialogContentsView);
  Label8 = MakeLabel(this, "Label8", "Using Fax Cover Template:");
  CurrentQFileLabel = MakeLabel(this, "CurrentQFileLabel", "");
  QFont bold = CurrentQFileLabel->font();
  bold.setBold(true);
  CurrentQFileLabel->setFont(bold);

  ButtonPanel = MakeButtonBar(this, "ButtonPanel", 44);
  ExplorerButton1 = MakeDialogButton(ButtonPanel, "ExplorerButton1", "&Select Fax Cover Template",
                                     "Select the Fax Cover Template to be used as to\ncreate your "
                                     "cover sheet",
                                     QStyle::SP_DirOpenIcon);
  ChangeSenderInfoButton = MakeDialogButton(ButtonPanel, "ChangeSenderInfoButton",
                                            "&Change Sender Info", "", QStyle::SP_FileIcon);
  Helpbutton =
      MakeDialogButton(ButtonPanel, "Helpbutton", "&Help", "Get help", QStyle::SP_DialogHelpButton);
  OkButton = MakeDialogButton(ButtonPanel, "OkButton", "&Save", "Save changes",
                              QStyle::SP_DialogSaveButton);
  OkButton->setDefault(true);
  Cancelbutton = MakeDialogButton(ButtonPanel, "Cancelbutton", "Cance&l", "Cancel changes",
                                  QStyle::SP_DialogCancelButton);

  // Two columns of equal stretch; row 5 (the message and flags) takes the extra height.
  auto *fields = new QGridLayout;
  fields->setContentsMargins(10, 8, 10, 4);
  fields->setHorizontalSpacing(8);
  fields->setVerticalSpacing(2);
  fields->addWidget(Label1, 0, 0);
  fields->addWidget(Label2, 0, 1);
  fields->addWidget(Recipient, 1, 0);
  auto *number = new QHBoxLayout;
  number->setSpacing(6);
  number->addWidget(RecipientFax, 1);
  number->addWidget(AddressButton);
  fields->addLayout(number, 1, 1);
  fields->addWidget(Label3, 2, 0, 1, 2);
  fields->addWidget(Regarding, 3, 0, 1, 2);
  fields->addWidget(Label4, 4, 0, 1, 2);
  auto *middle = new QHBoxLayout;
  middle->setSpacing(8);
  middle->addWidget(FaxMessage, 1);
  middle->addWidget(GroupBox1, 0, Qt::AlignTop);
  fields->addLayout(middle, 5, 0, 1, 2);
  fields->setRowStretch(5, 1);
  fields->addWidget(Label5, 6, 0);
  fields->addWidget(Label6, 6, 1);
  fields->addWidget(Notes, 7, 0);
  fields->addWidget(Codes, 7, 1);
  auto *templateLine = new QHBoxLayout;
  templateLine->setSpacing(6);
  templateLine->addWidget(Label8);
  templateLine->addWidget(CurrentQFileLabel, 1);
  fields->addLayout(templateLine, 8, 0, 1, 2);
  fields->setColumnStretch(0, 1);
  fields->setColumnStretch(1, 1);

  auto *buttons = new QHBoxLayout(ButtonPanel);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->setSpacing(6);
  buttons->addWidget(ExplorerButton1);
  buttons->addWidget(ChangeSenderInfoButton);
  buttons->addStretch(1);
  buttons->addWidget(Helpbutton);
  buttons->addWidget(OkButton);
  buttons->addWidget(Cancelbutton);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(fields, 1);
  layout->addWidget(ButtonPanel);

  // The chain puts AddressButton last, after Cancel, although it sits beside the fax number.
  QWidget *order[] = {Recipient,
                      RecipientFax,
                      Regarding,
                      FaxMessage,
                      Notes,
                      Codes,
                      cUrgent,
                      cForReview,
                      cPleaseComment,
                      cPleaseReply,
                      cPleaseRecycle,
                      ExplorerButton1,
                      ChangeSenderInfoButton,
                      Helpbutton,
                      OkButton,
                      Cancelbutton,
                      AddressButton};
  // Links neighbours in pairs: 17 widgets give 16 links.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    setTabOrder(order[i], order[i + 1]);
  Recipient->setFocus();

  connect(OkButton, &QPushButton::clicked, this, &TCreateEditQuickFax::OkButtonClick);
  connect(Cancelbutton, &QPushButton::clicked, this, &TCreateEditQuickFax::CancelbuttonClick);
  connect(Helpbutton, &QPushButton::clicked, this, &TCreateEditQuickFax::HelpbuttonClick);
  connect(AddressButton, &QPushButton::clicked, this, &TCreateEditQuickFax::AddressButtonClick);
  connect(ChangeSenderInfoButton, &QPushButton::clicked, this,
          &TCreateEditQuickFax::ChangeSenderInfoButtonClick);
  connect(ExplorerButton1, &QPushButton::clicked, this, &TCreateEditQuickFax::ExplorerButton1Click);
}

QStringList TCreateEditQuickFax::MessageLines() const {
  const QString text = FaxMessage->toPlainText();
  // Empty text gives an empty list rather than one empty line. Otherwise blank lines are kept:
  // "a\n\nb" gives three lines, and a lone "\n" gives two empty lines, which OkButtonClick counts
  // as a message.
  return text.isEmpty() ? QStringList() : text.split('\n');
}

void TCreateEditQuickFax::SetMessageLines(const QStringList &lines) {
  // Joining with '\n' reverses MessageLines, so a list read and written back gives the same text.
  FaxMessage->setPlainText(lines.join('\n'));
}

void TCreateEditQuickFax::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only shows started by the program run FormShow; shows sent by the window system do not.
  if (!event->spontaneous())
    FormShow();
}

void TCreateEditQuickFax::FormShow() {
  const TAppSettings &s = AppSettings;
  // With all four sender values empty, the button's hint says so; otherwise it lists them.
  if (s.UserName.empty() && s.UserCompany.empty() && s.UserFax.empty() && s.UserVoice.empty())
    ChangeSenderInfoButton->setToolTip("No sender information entered");
  else
    ShowSenderHint();
  // The caller sets TemplateName before the editor is shown.
  CurrentQFileLabel->setText(TemplateName);
  if (platform::ScriptedAnswers())
    QTimer::singleShot(0, this, &TCreateEditQuickFax::ApplyScript);
}

void TCreateEditQuickFax::ApplyScript() {
  platform::TScriptedAnswers *answers = platform::ScriptedAnswers();
  if (!answers || !isVisible())
    return;
  std::optional<platform::TScriptedLine> line =
      answers->Answer(windowTitle().toStdString(), "quickfax");
  // With no answer line, the editor is cancelled without filling anything.
  if (!line) {
    Cancelbutton->click();
    return;
  }
  // The sender and template dialogs run first and are answered by their own scripts before the
  // fields are typed.
  if (line->Value("sender") == "1")
    ChangeSenderInfoButton->click();
  if (line->Value("choose") == "1")
    ExplorerButton1->click();
  TypeIfGiven(Recipient, *line, "recipient");
  TypeIfGiven(RecipientFax, *line, "fax");
  TypeIfGiven(Regarding, *line, "regarding");
  if (line->Has("message"))
    FaxMessage->setPlainText(Q(line->Value("message")));
  if (line->Has("flags")) {
    const TCoverFlags flags = CoverFlagsFromText(line->Value("flags"));
    QCheckBox *boxes[] = {cUrgent, cForReview, cPleaseComment, cPleaseReply, cPleaseRecycle};
    // Flag i sets the box at position i of kFlags' order.
    for (std::size_t i = 0; i < flags.size(); ++i)
      boxes[i]->setChecked(flags[i]);
  }
  TypeIfGiven(Notes, *line, "notes");
  TypeIfGiven(Codes, *line, "codes");
  // Any action other than "save" cancels after the fields are filled.
  if (line->Action != "save") {
    Cancelbutton->click();
    return;
  }
  OkButton->click();
  // A refused Save has shown its box and left the editor open.
  if (isVisible()) {
    answers->LogLine("save refused");
    Cancelbutton->click();
  }
}

void TCreateEditQuickFax::ShowSenderHint() {
  const TAppSettings &s = AppSettings;
  // The four values are always joined with line breaks, even when some of them are empty.
  ChangeSenderInfoButton->setToolTip(
      Q(s.UserName + "\n" + s.UserCompany + "\n" + s.UserFax + "\n" + s.UserVoice));
}

void TCreateEditQuickFax::OkButtonClick() {
  // Checked as typed: a recipient of blanks is a recipient.
  if (Recipient->text().isEmpty()) {
    InfoBox("Please enter a recipient");
    Recipient->setFocus();
    return;
  }
  if (RecipientFax->text().isEmpty()) {
    InfoBox("Please enter a recipient fax number");
    RecipientFax->setFocus();
    return;
  }
  // Regarding and the message are optional only as a pair: either one is enough.
  if (Regarding->text().isEmpty() && MessageLines().isEmpty()) {
    InfoBox("Please enter text for the \"regarding\" field\nand/or enter a message");
    Regarding->setFocus();
    return;
  }
  FaxMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
  QCoreApplication::processEvents();
  // Result 1 is the Save result; Cancel gives 2.
  done(1);
}

void TCreateEditQuickFax::CancelbuttonClick() { done(2); }

void TCreateEditQuickFax::HelpbuttonClick() { platform::ShowHelpContext(kQuickFaxHelp); }

void TCreateEditQuickFax::AddressButtonClick() {
  QString name, phone;
  // The recipient and fax number are replaced only when a phone book entry is picked.
  if (PickFromPhoneBook(phoneTable_, this, name, phone)) {
    Recipient->setText(name);
    RecipientFax->setText(phone);
  }
}

void TCreateEditQuickFax::ChangeSenderInfoButtonClick() {
  {
    // The inner block destroys the sender dialog before the hint is refreshed; the hint is
    // refreshed even after a cancel.
    coverdesign::TGetSenderInfo sender(this);
    sender.FaxNumber->setText(Q(AppSettings.UserFax));
    sender.Voicenumber->setText(Q(AppSettings.UserVoice));
    sender.Name->setText(Q(AppSettings.UserName));
    sender.Company->setText(Q(AppSettings.UserCompany));
    platform::CenterForm(&sender);
    if (platform::ScriptedAnswers())
      QTimer::singleShot(0, &sender, [&sender] { ApplySenderScript(sender); });
    // Values accepted here are saved to the settings at once, whether or not the editor itself is
    // later saved.
    if (platform::RunModal(sender) == 1) {
      AppSettings.UserFax = sender.FaxNumber->text().toStdString();
      AppSettings.UserVoice = sender.Voicenumber->text().toStdString();
      AppSettings.UserName = sender.Name->text().toStdString();
      AppSettings.UserCompany = sender.Company->text().toStdString();
      try {
        SaveSettings();
      } catch (const std::exception &e) {
        // A failed save is reported, but the new values stay in AppSettings.
        platform::ShowErrorMessage(e.what());
      }
    }
  }
  ShowSenderHint();
}

void TCreateEditQuickFax::ExplorerButton1Click() {
  {
    TPreviewQuickFaxForms chooser(this);
    platform::CenterForm(&chooser);
    // The chooser lists the covers folder and starts from the current template's name.
    chooser.FileListBox1->SetDirectory(Q(GetCoversDir()));
    chooser.TemplateName = TemplateName;
    chooser.FileListBox1->setFocus();
    // On result 1 only the bare file name is kept, and the label shows whichever name is current
    // afterwards.
    if (platform::RunModal(chooser) == 1)
      TemplateName = Q(BareFileName(chooser.TemplateName.toStdString()));
  }
  CurrentQFileLabel->setText(TemplateName);
}

} // namespace app
