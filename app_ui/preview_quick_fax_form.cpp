// The quick cover template chooser on the designer's chooser: its own hints,
// help topic and placement, the chosen name, and scripted answers.
#include "app_ui/preview_quick_fax_form.h"

#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include "coverdesign/ui/file_list_box.h"
#include "platform/desktop_services.h"
#include "platform/form_placement.h"
#include "platform/qt/qt_form_placement.h"
#include "platform/qt/scripted_answers.h"

namespace app {

TPreviewQuickFaxForms::TPreviewQuickFaxForms(QWidget *parent)
    : coverdesign::TPreviewCovers(parent, "*.FCT") {
  setObjectName("TPreviewQuickFaxForms");
  setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  FileListBox1->setToolTip("Select the fax cover form to use as a template");
  OKButton->setToolTip("Click to accept selection");
  Helpbutton->setToolTip("Click for help");
  Cancelbutton->setToolTip("Click to cancel");

  // The designer's chooser opens its own help topic; this one has its own.
  disconnect(Helpbutton, &QPushButton::clicked, this, nullptr);
  connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpbuttonClick(); });
  // Runs after the chooser's own handler, which has taken the new name.
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this,
          [this] { TemplateName = CurrentName; });
  FormCreate();
}

void TPreviewQuickFaxForms::FormCreate() {
  // The base class restored the designer's chooser; this window keeps its own
  // placement, so a maximised designer chooser does not carry over.
  setWindowState(windowState() & ~Qt::WindowMaximized);
  platform::LoadFormPlacement(this);
}

void TPreviewQuickFaxForms::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous())
    FormShow();
}

void TPreviewQuickFaxForms::FormShow() {
  CurrentName = TemplateName;
  TPreviewCovers::FormShow();
  TemplateName = CurrentName;
  FileListBox1->setFocus();
  if (platform::ScriptedAnswers())
    QTimer::singleShot(0, this, &TPreviewQuickFaxForms::ApplyScript);
}

void TPreviewQuickFaxForms::ApplyScript() {
  platform::TScriptedAnswers *answers = platform::ScriptedAnswers();
  if (!answers || !isVisible())
    return;
  std::optional<platform::TScriptedLine> line =
      answers->Answer(windowTitle().toStdString(), "template");
  if (!line || line->Action != "ok") {
    Cancelbutton->click();
    return;
  }
  if (line->Has("name")) {
    const QString wanted = QString::fromStdString(line->Value("name"));
    int row = -1;
    for (int i = 0; i < FileListBox1->count() && row < 0; ++i)
      if (FileListBox1->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0)
        row = i;
    if (row < 0) {
      answers->LogLine("no entry\t" + line->Value("name"));
      Cancelbutton->click();
      return;
    }
    FileListBox1->setCurrentRow(row);
  }
  OKButton->click();
  // Ok without a selection only beeps: the chooser is left by Cancel.
  if (isVisible())
    Cancelbutton->click();
}

void TPreviewQuickFaxForms::FileListBox1Change() {
  TPreviewCovers::FileListBox1Change();
  TemplateName = CurrentName;
}

void TPreviewQuickFaxForms::HelpbuttonClick() { platform::ShowHelpContext(kPreviewQuickFaxHelp); }

} // namespace app
