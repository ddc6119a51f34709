// The link label's click, its look and its "Copy" menu.
#include "app/qt/url_label.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

#include "platform/desktop_services.h"

namespace app {

// menu_ is created without a parent, so the destructor deletes it.
TUrlLabel::TUrlLabel(QWidget *parent) : QLabel(parent), menu_(new QMenu), copy_(nullptr) {
  setCursor(Qt::PointingHandCursor);
  SetFontColor(QColor(0, 0, 255));
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  copy_ = menu_->addAction("Copy");
  copy_->setObjectName("Copy");
  connect(copy_, &QAction::triggered, this, &TUrlLabel::CopyClick);
}

TUrlLabel::~TUrlLabel() { delete menu_; }

void TUrlLabel::SetFontColor(const QColor &color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

QString TUrlLabel::Address() const { return URL.trimmed().isEmpty() ? text() : URL; }

void TUrlLabel::Click() {
  // clicked is emitted before the address is opened, and it is emitted even when the address is
  // blank.
  emit clicked();
  const QString address = Address().trimmed();
  // Failures (no browser, an address the service refuses) are not reported.
  if (!address.isEmpty())
    platform::OpenUrl(address.toStdString());
}

void TUrlLabel::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    // The colour in use is saved so that the release can restore it, whatever the colour was set
    // to before.
    savedColor_ = palette().color(QPalette::WindowText);
    SetFontColor(ActiveColor);
  }
  QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton)
    return;
  SetFontColor(savedColor_);
  // The click counts only when the button is released inside the label, so dragging off the label
  // cancels it.
  if (rect().contains(event->position().toPoint()))
    Click();
}

void TUrlLabel::contextMenuEvent(QContextMenuEvent *event) {
  menu_->popup(event->globalPos());
  event->accept();
}

// Copies the caption, not URL or Address().
void TUrlLabel::CopyClick() { QGuiApplication::clipboard()->setText(text()); }

} // namespace app
