// Centring Qt forms on the main form and keeping every form shown on its
// screen's available area.
#include "platform/qt/qt_center_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

QPointer<QWidget> mainForm;

// Set on forms whose place came from QV.INI.
constexpr const char *kPlacementRestored = "qvPlacementRestored";

TRect ToRect(const QRect &r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

QScreen *ScreenOf(const QRect &rect) {
  if (QScreen *screen = QGuiApplication::screenAt(rect.center()))
    return screen;
  return QGuiApplication::primaryScreen();
}

// Windows the user places himself; menus, tool tips and the like are left alone.
bool IsForm(const QWidget *widget) {
  if (!widget->isWindow())
    return false;
  switch (widget->windowType()) {
  case Qt::Window:
  case Qt::Dialog:
  case Qt::Sheet:
  case Qt::Tool:
    return true;
  default:
    return false;
  }
}

// Runs KeepFormOnScreen as each form is shown, before the window system maps it.
class TFormScreenGuard : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (IsForm(widget))
        KeepFormOnScreen(widget);
    }
    return false;
  }
};

} // namespace

void SetMainForm(QWidget *form) { mainForm = form; }

QWidget *MainForm() { return mainForm.data(); }

QString FormClassName(const QWidget *form) {
  QString name = QString::fromLatin1(form->metaObject()->className());
  qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  return colons < 0 ? name : name.mid(colons + 2);
}

void MarkPlacementRestored(QWidget *form) { form->setProperty(kPlacementRestored, true); }

TRect AvailableArea(const QRect &rect) {
  QScreen *screen = ScreenOf(rect);
  return screen ? ToRect(screen->availableGeometry()) : ToRect(rect);
}

void KeepFormOnScreen(QWidget *form) {
  if (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return;
  const QRect frame = form->frameGeometry();
  const TRect kept = KeepRectOnScreen(ToRect(frame), AvailableArea(frame));
  if (kept == ToRect(frame))
    return;
  // The frame's own size stays around the client area.
  const QRect client = form->geometry();
  const int extraWidth = frame.width() - client.width();
  const int extraHeight = frame.height() - client.height();
  form->setGeometry(kept.Left + (client.x() - frame.x()), kept.Top + (client.y() - frame.y()),
                    kept.Width() - extraWidth, kept.Height() - extraHeight);
}

void CenterForm(QWidget *form) {
  if (!form->property(kPlacementRestored).toBool()) {
    QWidget *main = mainForm.data();
    bool mainMaximized = !main || main == form || main->isMaximized();
    TRect mainBounds = main ? ToRect(main->frameGeometry()) : TRect{};
    // The screen of the window centred over, else the form's own.
    QScreen *screen = ScreenOf(main ? main->frameGeometry() : form->frameGeometry());
    QRect screenRect = screen ? screen->geometry() : QRect();
    QSize size = form->frameGeometry().size();
    TPoint origin =
        CenterFormOrigin(FormClassName(form).toStdString(), size.width(), size.height(),
                         screenRect.width(), screenRect.height(), mainMaximized, mainBounds);
    if (mainMaximized)
      origin = {origin.X + screenRect.x(), origin.Y + screenRect.y()};
    form->move(origin.X, origin.Y);
  }
  Qt::WindowFlags flags = form->windowFlags();
  if ((flags & Qt::WindowMaximizeButtonHint) && !(flags & Qt::WindowSystemMenuHint))
    form->setWindowFlag(Qt::WindowSystemMenuHint);
  KeepFormOnScreen(form);
}

void KeepFormsOnScreen(QCoreApplication *app) {
  app->installEventFilter(new TFormScreenGuard(app));
}

} // namespace platform
