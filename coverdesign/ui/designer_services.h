// The dialogs the designer window opens through replaceable calls, so offscreen
// tests can script them. Boxes and beeps go through platform's message service,
// help through platform::ShowHelpContext.
#pragma once

#include "coverdesign/qt/design_surface_widget.h"

#include <QString>
#include <functional>

class QWidget;

namespace coverdesign {

class TPreviewCovers;
class TSaveTemplateAs;

struct DesignerServices {
  // Shows the template chooser, already filled and centred, modally; gives its
  // modal result (1 Ok, 2 Cancel). Used by Open and "Preview Saved Templates".
  std::function<int(TPreviewCovers &chooser)> runChooser;
  // Shows the filled save-as dialog modally; gives its modal result.
  std::function<int(TSaveTemplateAs &dialog)> runSaveAs;
  // The font dialog of the default font; the window also hands it to the
  // surface (SetFontChooser) for the objects' font dialogs.
  TFontChooser chooseFont;
  // Delete's open dialog: an existing file picked in folder with filter; its
  // full path, empty when the user cancelled.
  std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                        const QString &filter)>
      chooseFileToDelete;
};

// The real dialogs: exec() for the two forms, the designer's font dialog, and a
// non-native QFileDialog for Delete.
DesignerServices DefaultDesignerServices();

} // namespace coverdesign
