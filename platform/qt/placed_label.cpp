// Labels at fixed places.
#include "platform/qt/placed_label.h"

#include <QLabel>

namespace platform {

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, QRect geometry,
                  Qt::Alignment align) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  // Vertical centring is always added to align; parent owns the label.
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

} // namespace platform
