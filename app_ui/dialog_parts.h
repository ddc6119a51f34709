// Building blocks every dialog uses: the common font and buttons with their
// names, captions, hints and glyphs.
#pragma once

#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QStyle>

namespace app {

// Dialog border without border icons.
inline constexpr Qt::WindowFlags kNoIconsDialog =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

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

// The raised panel along a dialog's foot that holds its buttons.
inline QFrame *MakeButtonBar(QWidget *parent, const char *name, int height) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setFixedHeight(height);
  return panel;
}

} // namespace app
