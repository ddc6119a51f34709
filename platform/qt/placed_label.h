// Labels at fixed places: the status windows are laid out in pixels.
#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace platform {

// A label named name showing text at geometry, aligned as align and centred
// vertically.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, QRect geometry,
                  Qt::Alignment align);

} // namespace platform
