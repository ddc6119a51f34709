// Building blocks every dialog uses: the common font and buttons with their
// names, captions, hints and glyphs.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QStyle>

namespace app {

// The dialogs' common font: Arial, 11-pixel.
inline QFont DialogFont() {
  QFont f("Arial");
  f.setPixelSize(11);
  return f;
}

// A push button with its object name, caption, hint and, for the bitmap
// buttons, a standard glyph.
inline QPushButton *MakeDialogButton(QWidget *parent, const char *name, const char *caption,
                                     const char *hint = "",
                                     QStyle::StandardPixmap glyph = QStyle::SP_CustomBase) {
  auto *b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  if (*hint)
    b->setToolTip(QString::fromUtf8(hint));
  if (glyph != QStyle::SP_CustomBase)
    b->setIcon(b->style()->standardIcon(glyph));
  b->setAutoDefault(false);
  return b;
}

} // namespace app
