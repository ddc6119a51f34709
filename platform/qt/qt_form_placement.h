// Where forms open: their placement stored in QV.INI, restored on the screen
// they fit, so a window comes back where the user left it.
#pragma once

class QWidget;

namespace platform {

// Restores a form's placement from QV.INI: maximised when stored so (the
// rectangle is then left alone); centred (CenterForm) when none is stored;
// otherwise the stored normal rectangle, kept on the screen.
void LoadFormPlacement(QWidget *form);
// Stores the form's normal rectangle and whether it is maximised.
// Throws EIniFileException when QV.INI cannot be written.
void SaveFormPlacement(QWidget *form);

// The same at a given screen resolution (the plain calls use the screen's).
void LoadFormPlacement(QWidget *form, int pixelsPerInch);
void SaveFormPlacement(QWidget *form, int pixelsPerInch);

} // namespace platform
