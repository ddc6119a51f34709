// What the designer's dialogs share: their font, their bitmap buttons and the
// saving of their placement.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QStyle>
#include <initializer_list>

class QFrame;

class QWidget;

namespace coverdesign {

// Arial, 11-pixel.
QFont DesignerDialogFont();
// A push button with its object name, caption and standard glyph; Enter goes to
// the dialog's default button, not to whichever button has the focus.
QPushButton *MakeDesignerButton(QWidget *parent, const char *name, const char *caption,
                                QStyle::StandardPixmap glyph);
// The raised button bar at a dialog's bottom: help (when given) at the left,
// the other buttons at the right end, so hiding the last moves the one
// before it into its place.
QFrame *MakeButtonPanel(QWidget *parent, const char *name, QPushButton *help,
                        std::initializer_list<QPushButton *> right);
// Saves the window placement; a failure goes to the default error display.
void SaveDesignerPlacement(QWidget *form);

} // namespace coverdesign
