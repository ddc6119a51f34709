// Centring of Qt forms over the program's main form.
#pragma once

#include <QString>

class QWidget;

namespace platform {

// The application's main form (the main window of qv, none in qvntctl); forms
// are centred over it. Without one, CenterForm centres on the screen.
void SetMainForm(QWidget *form);
QWidget *MainForm();

// The form's class name without namespaces, as the forms were named.
QString FormClassName(const QWidget *form);

// Moves form to its centred position (see CenterFormOrigin) and, when it has
// a maximise button, gives it the system menu too.
void CenterForm(QWidget *form);

} // namespace platform
