// "Select Fax Cover Template": the quick cover sheet's template chooser, the
// designer's chooser listing render files (*.FCT), with its own help topic,
// hints and saved placement.
#pragma once

#include <QString>

#include "coverdesign/ui/preview_covers.h"

namespace app {

inline constexpr int kPreviewQuickFaxHelp = 1030;

// The caller points FileListBox1 at the templates folder and sets TemplateName;
// after modal result 1 TemplateName is the chosen file's name without folder.
class TPreviewQuickFaxForms : public coverdesign::TPreviewCovers {
  Q_OBJECT
public:
  explicit TPreviewQuickFaxForms(QWidget *parent = nullptr);

  QString TemplateName;

  void FormCreate();
  void FormShow();
  void FileListBox1Change();
  void HelpbuttonClick();

  // Unattended mode: the "template" line selects an entry by name (any case)
  // and presses Ok or Cancel (run once the chooser shows).
  void ApplyScript();

protected:
  void showEvent(QShowEvent *event) override;
};

} // namespace app
