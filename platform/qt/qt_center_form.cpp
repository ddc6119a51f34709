#include "platform/qt/qt_center_form.h"

#include "platform/center_form.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {
QPointer<QWidget> mainForm;

TRect ToRect(const QRect &r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
} // namespace

void SetMainForm(QWidget *form) { mainForm = form; }

QWidget *MainForm() { return mainForm.data(); }

QString FormClassName(const QWidget *form) {
  QString name = QString::fromLatin1(form->metaObject()->className());
  qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  return colons < 0 ? name : name.mid(colons + 2);
}

void CenterForm(QWidget *form) {
  QScreen *screen = QGuiApplication::primaryScreen();
  QSize screenSize = screen ? screen->geometry().size() : QSize(0, 0);
  QWidget *main = mainForm.data();
  bool mainMaximized = !main || main == form || main->isMaximized();
  TRect mainBounds = main ? ToRect(main->frameGeometry()) : TRect{};
  QSize size = form->frameGeometry().size();
  TPoint origin =
      CenterFormOrigin(FormClassName(form).toStdString(), size.width(), size.height(),
                       screenSize.width(), screenSize.height(), mainMaximized, mainBounds);
  form->move(origin.X, origin.Y);
  Qt::WindowFlags flags = form->windowFlags();
  if ((flags & Qt::WindowMaximizeButtonHint) && !(flags & Qt::WindowSystemMenuHint))
    form->setWindowFlag(Qt::WindowSystemMenuHint);
}

} // namespace platform
