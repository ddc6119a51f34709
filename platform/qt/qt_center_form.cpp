// Centring Qt forms on the main form and keeping every form shown on its
// screen's available area.
#include "platform/qt/qt_center_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {

QPointer<QWidget> mainForm;

// Set on forms whose place came from QV.INI.
constexpr const char *kPlacementRestored = "qvPlacementRestored";
// Set from a form's show until its window manager frame is known.
constexpr const char *kFramePending = "qvFramePending";

// The last frame a window manager put around one of our forms: a form not
// yet framed will most likely get the same.
QMargins lastFrame;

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

// The frame the window manager puts around form: the real one once it is
// framed, else the one other forms got. None for frameless forms.
QMargins FrameMargins(const QWidget *form) {
  if (form->windowFlags() & Qt::FramelessWindowHint)
    return {};
  if (QWindow *window = form->windowHandle()) {
    const QMargins frame = window->frameMargins();
    if (!frame.isNull()) {
      lastFrame = frame;
      return frame;
    }
  }
  return lastFrame;
}

// True when a framed form's title bar lies above the top of its screen, where
// the mouse cannot take it.
bool TitleBarAboveScreen(const QWidget *form) {
  QWindow *window = form->windowHandle();
  if (!window || !form->isVisible() || (form->windowFlags() & Qt::FramelessWindowHint))
    return false;
  const QMargins frame = window->frameMargins();
  if (frame.top() <= 0)
    return false;
  const QRect client = form->geometry();
  return client.y() - frame.top() < AvailableArea(client.marginsAdded(frame)).Top;
}

// Runs KeepFormOnScreen as each form is shown, before the window system maps
// it, and again once the window manager has framed it: only then is the size
// of its title bar known. A framed form moved (by the program, or a request
// that reached the window manager late) with its title bar above the screen
// is brought back as well.
class TFormScreenGuard : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Move && watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (widget->isWindow() && IsForm(widget) && TitleBarAboveScreen(widget))
        KeepFormOnScreen(widget);
    } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (IsForm(widget)) {
        KeepFormOnScreen(widget);
        if (QWindow *window = widget->windowHandle())
          window->setProperty(kFramePending, true);
      }
    } else if (event->type() == QEvent::Expose && watched->isWindowType()) {
      auto *window = static_cast<QWindow *>(watched);
      if (window->property(kFramePending).toBool() && window->isExposed() &&
          !window->frameMargins().isNull()) {
        window->setProperty(kFramePending, false);
        for (QWidget *form : QApplication::topLevelWidgets())
          if (form->windowHandle() == window)
            KeepFormOnScreen(form);
      }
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
  // Before it is created a form's position may still mean its frame's; the
  // check on show sees the settled one.
  if (!form->testAttribute(Qt::WA_WState_Created))
    return;
  const QMargins margins = FrameMargins(form);
  const QRect client = form->geometry();
  const QRect frame = client.marginsAdded(margins);
  const TRect kept = KeepRectOnScreen(ToRect(frame), AvailableArea(frame));
  if (kept == ToRect(frame))
    return;
  // The title bar and borders stay around the client area.
  form->setGeometry(kept.Left + margins.left(), kept.Top + margins.top(),
                    kept.Width() - margins.left() - margins.right(),
                    kept.Height() - margins.top() - margins.bottom());
}

QRect FrameRect(const QWidget *form) { return form->geometry().marginsAdded(FrameMargins(form)); }

void MoveFrameTo(QWidget *form, int x, int y) {
  const QMargins margins = FrameMargins(form);
  form->setGeometry(QRect(QPoint(x + margins.left(), y + margins.top()), form->size()));
}

void CenterForm(QWidget *form) {
  if (!form->property(kPlacementRestored).toBool()) {
    QWidget *main = mainForm.data();
    bool mainMaximized = !main || main == form || main->isMaximized();
    TRect mainBounds = main ? ToRect(main->frameGeometry()) : TRect{};
    // The screen of the window centred over, else the form's own.
    QScreen *screen = ScreenOf(main ? main->frameGeometry() : form->frameGeometry());
    QRect screenRect = screen ? screen->geometry() : QRect();
    // Centred with the frame it is going to get.
    QSize size = form->size().grownBy(FrameMargins(form));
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
