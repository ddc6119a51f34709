// The "Save Template As" dialog: the template name check, the folder's list
// and an OK that closes only on a valid name.
#include "coverdesign/ui/save_template_as.h"

#include "coverdesign/template_files.h"
#include "coverdesign/ui/dialog_style.h"
#include "coverdesign/ui/file_list_box.h"
#include "platform/desktop_services.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace coverdesign {
namespace {

// Only ASCII letters and the underscore pass, because the test compares against the ASCII ranges;
// accented letters are rejected.
bool IsIdentifierStart(QChar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentifierPart(QChar c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The dialog uses fixed coordinates rather than layouts, so each label is placed at x, y and sized
// to its own text.
QLabel *MakeLabel(QWidget *parent, const char *name, const char *text, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

} // namespace

// Trace for "COVER1.fcs": length 10, the last four characters upper-case to ".FCS", the stem
// "COVER1" starts with a letter and holds only letters and digits, so the result is true.
// "1ABC.FCS" fails on its first character, ".FCS" fails on its empty stem, and a 13-character name
// fails on length.
bool IsTemplateFileName(const QString &name) {
  if (name.size() < 1 || name.size() > 12 || !name.right(4).toUpper().endsWith(".FCS"))
    return false;
  // The stem is everything before the last four characters, so the 12-character limit allows at
  // most 8 here.
  const QString stem = name.left(name.size() - 4);
  if (stem.isEmpty() || !IsIdentifierStart(stem[0]))
    return false;
  for (QChar c : stem)
    if (!IsIdentifierPart(c))
      return false;
  return true;
}

// The customized flags keep only the title bar hint, so the title bar has no close button; Escape
// still reaches reject.
TSaveTemplateAs::TSaveTemplateAs(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("SaveTemplateAs");
  setWindowTitle("Save fax cover template as");
  QFont font = DesignerDialogFont();
  setFont(font);
  QPalette black = palette();
  black.setColor(QPalette::WindowText, Qt::black);
  setPalette(black);
  // A fixed size matches the absolute geometry below; the button panel is placed at 366 - 49, its
  // bottom edge.
  setFixedSize(451, 366);

  Label1 = MakeLabel(this, "Label1", "Enter the file name", 16, 14);
  TemplateName = new QLineEdit(this);
  TemplateName->setObjectName("TemplateName");
  TemplateName->setGeometry(16, 32, 193, 22);
  TemplateName->setToolTip("Enter the template file name");
  InvalidFileName = new QLabel(
      "The file name must start with a character (A-Z) and may contain characters, numbers or "
      "underscores. The file extension must be .FCS. File name can be up to 12 characters long.",
      this);
  InvalidFileName->setObjectName("InvalidFileName");
  InvalidFileName->setWordWrap(true);
  InvalidFileName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  InvalidFileName->setGeometry(16, 68, 223, 82);

  Label3 = MakeLabel(this, "Label3", "Existing Templates", 264, 14);
  FileListBox1 = new TFileListBox("*.FCS", this);
  FileListBox1->setObjectName("FileListBox1");
  FileListBox1->setGeometry(264, 32, 167, 155);
  FileListBox1->setToolTip("Select from existing templates (overwrite)");

  Label2 = MakeLabel(this, "Label2", "Enter the description (required)", 16, 220);
  TemplateDescription = new QLineEdit(this);
  TemplateDescription->setObjectName("TemplateDescription");
  TemplateDescription->setGeometry(16, 238, 407, 22);
  TemplateDescription->setToolTip("Enter the description for this template (required)");

  Helpbutton = MakeDesignerButton(this, "Helpbutton", "Help", QStyle::SP_DialogHelpButton);
  OKButton = MakeDesignerButton(this, "OKButton", "Ok ", QStyle::SP_DialogOkButton);
  OKButton->setDefault(true);
  // Starts disabled; only TemplateNameChange enables it.
  OKButton->setEnabled(false);
  Cancelbutton = MakeDesignerButton(this, "Cancelbutton", "Cancel", QStyle::SP_DialogCancelButton);
  Panel1 = MakeButtonPanel(this, "Panel1", Helpbutton, {OKButton, Cancelbutton});
  Panel1->setGeometry(0, 366 - 49, 451, 49);

  setTabOrder(TemplateName, FileListBox1);
  setTabOrder(FileListBox1, TemplateDescription);
  setTabOrder(TemplateDescription, OKButton);

  // Both fields feed the same check, because Ok depends on the name and the description together.
  connect(TemplateName, &QLineEdit::textChanged, this, [this] { TemplateNameChange(); });
  connect(TemplateDescription, &QLineEdit::textChanged, this, [this] { TemplateNameChange(); });
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { FileListBox1Click(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });
  connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpbuttonClick(); });
}

void TSaveTemplateAs::TemplateNameChange() {
  OKButton->setEnabled(IsTemplateFileName(TemplateName->text()) &&
                       !TemplateDescription->text().isEmpty());
}

// Choosing an existing template copies its name into the name field, which runs TemplateNameChange
// through textChanged. The description is filled from the template's .DES file when one exists;
// otherwise the typed description stays.
void TSaveTemplateAs::FileListBox1Click() {
  const QString path = FileListBox1->FileName();
  if (path.isEmpty())
    return;
  TemplateName->setText(FileListBox1->currentItem()->text());
  try {
    // FindTemplateFile serves only as an existence test here; the description is then read from
    // the name that SiblingFile forms.
    if (FindTemplateFile(SiblingFile(path.toStdString(), ".DES")))
      TemplateDescription->setText(
          QString::fromStdString(ReadDescription(SiblingFile(path.toStdString(), ".DES"))));
  } catch (const std::exception &) {
    // An unreadable description leaves the field as it was.
  }
}

// Re-checks the fields first, so Enter on the default button cannot close on a state the enabled
// flag has not caught up with.
void TSaveTemplateAs::OKButtonClick() {
  TemplateNameChange();
  if (OKButton->isEnabled())
    done(1);
}

void TSaveTemplateAs::CancelbuttonClick() { done(2); }

// The help topic is fixed, unlike the preview dialog, which chooses its topic by caption.
void TSaveTemplateAs::HelpbuttonClick() { platform::ShowHelpContext(kSaveTemplateAsHelpTopic); }

void TSaveTemplateAs::reject() { done(2); }

} // namespace coverdesign
