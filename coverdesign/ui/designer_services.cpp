// The designer's dialog calls as the program runs them.
#include "coverdesign/ui/designer_services.h"

#include "coverdesign/ui/preview_covers.h"
#include "coverdesign/ui/save_template_as.h"

#include <QFileDialog>

namespace coverdesign {

DesignerServices DefaultDesignerServices() {
  DesignerServices s;
  s.runChooser = [](TPreviewCovers &chooser) { return chooser.exec(); };
  s.runSaveAs = [](TSaveTemplateAs &dialog) { return dialog.exec(); };
  s.chooseFont = [](const TObjectFont &start, bool effects, QWidget *parent) {
    return RunFontDialog(start, effects, parent);
  };
  s.chooseFileToDelete = [](QWidget *parent, const QString &title, const QString &folder,
                            const QString &filter) {
    QFileDialog dialog(parent, title, folder, filter);
    // The widget-based dialog is requested instead of the platform's own, so the options set below
    // apply to Qt's dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Only a file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Appended to a typed name that has no suffix.
    dialog.setDefaultSuffix("FCS");
    // A cancelled dialog and an accepted one with no selection both give an empty string, which
    // callers read as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return QString();
    return dialog.selectedFiles().constFirst();
  };
  return s;
}

} // namespace coverdesign
