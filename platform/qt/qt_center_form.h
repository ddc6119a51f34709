// Centring of Qt forms over the program's main form, and keeping every form
// on the screen it is shown on.
#pragma once

#include "platform/center_form.h"

#include <QString>

class QCoreApplication;
class QRect;
class QWidget;

namespace platform {

// The application's main form (the main window of qv, none in qvntctl); forms
// are centred over it. Without one, CenterForm centres on the screen.
void SetMainForm(QWidget *form);
QWidget *MainForm();

// The form's class name without namespaces, as the forms were named.
QString FormClassName(const QWidget *form);

// Moves form to its centred position (see CenterFormOrigin), kept on the
// screen, and, when it has a maximise button, gives it the system menu too.
// A form whose stored placement was restored (MarkPlacementRestored) keeps
// that place.
void CenterForm(QWidget *form);

// Moves form so that its frame is centred over owner's frame, kept on the
// screen; with no owner, centred on the screen.
void CenterFormOver(QWidget *form, const QWidget *owner);

// Marks a form whose place came from its stored placement, so a later
// CenterForm does not move it.
void MarkPlacementRestored(QWidget *form);

// The usable part (available geometry) of the screen that holds the centre of
// rect, or of the primary screen when no screen does.
TRect AvailableArea(const QRect &rect);

// Moves a top-level form, and shrinks it when it is larger, so that its frame
// (title bar and borders as the window manager draws them; before the form is
// framed, those of the forms framed before it) lies inside the usable part of
// its screen. Maximised, full-screen and minimised forms, and forms not yet
// created, are left as they are.
void KeepFormOnScreen(QWidget *form);

// The form's frame (title bar and borders) in screen pixels: as the window
// manager drew it, or, before the form is framed, as it most likely will.
QRect FrameRect(const QWidget *form);
// Moves form so that its frame's top left corner is at (x, y).
void MoveFrameTo(QWidget *form, int x, int y);

// From now on every form of app is kept on its screen (KeepFormOnScreen)
// each time it is shown, whoever placed it, and again once its window manager
// has framed it.
void KeepFormsOnScreen(QCoreApplication *app);

} // namespace platform
