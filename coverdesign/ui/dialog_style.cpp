// The designer dialogs' font, buttons, button panel and saved placement.
#include "coverdesign/ui/dialog_style.h"

#include "platform/message_service.h"
#include "platform/qt/qt_form_placement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <exception>

namespace coverdesign {

QFont DesignerDialogFont() {
  QFont f("Arial");
  // The size is in pixels rather than points, so the text is the same number of pixels tall on any
  // screen density.
  f.setPixelSize(11);
  return f;
}

QPushButton *MakeDesignerButton(QWidget *parent, const char *name, const char *caption,
                                QStyle::StandardPixmap glyph) {
  auto *b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  b->setIcon(b->style()->standardIcon(glyph));
  // Without auto-default, the focus resting on this button does not make it take Enter.
  b->setAutoDefault(false);
  b->setMinimumWidth(80);
  return b;
}

QFrame *MakeButtonPanel(QWidget *parent, const char *name, QPushButton *help,
                        std::initializer_list<QPushButton *> right) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 8, 8, 8);
  if (help)
    row->addWidget(help);
  // The stretch pushes every button added after it to the right edge, while help, added before it,
  // stays at the left.
  row->addStretch();
  for (QPushButton *b : right)
    row->addWidget(b);
  return panel;
}

void SaveDesignerPlacement(QWidget *form) {
  // An exception thrown while writing the placement is shown as a message instead of reaching the
  // caller.
  try {
    platform::SaveFormPlacement(form);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
}

} // namespace coverdesign
