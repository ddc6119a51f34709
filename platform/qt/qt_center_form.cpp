// Centring Qt forms on the main form and keeping every form shown on its
// screen's available area.
#include "platform/qt/qt_center_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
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
// Where the program put a form (its client area) while its frame was pending.
constexpr const char *kPlacedClient = "qvPlacedClient";

// The last frames a window manager put around our forms, one for forms of a
// fixed size and one for forms the user can resize (window managers give
// these a resize handle): a form not yet framed will most likely get the
// same as the last of its kind.
QMargins lastFrame[2];

// Forms the window manager places itself.
constexpr Qt::WindowStates kUnplacedStates =
    Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;

bool Resizable(const QWidget *form) { return form->minimumSize() != form->maximumSize(); }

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
  const bool resizable = Resizable(form);
  if (QWindow *window = form->windowHandle()) {
    const QMargins frame = window->frameMargins();
    if (!frame.isNull()) {
      lastFrame[resizable] = frame;
      return frame;
    }
  }
  return lastFrame[resizable].isNull() ? lastFrame[!resizable] : lastFrame[resizable];
}

// A dialog shown without a place of its own: Qt centres it over its parent
// (or the screen) as it is shown.
bool IsUnplacedDialog(const QWidget *widget) {
  return qobject_cast<const QDialog *>(widget) && !widget->testAttribute(Qt::WA_Moved);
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

// Notes where the program put a form whose frame is still pending; after a
// resize only its new size, at the place noted before.
void NotePlaced(QWidget *form, bool sizeOnly = false) {
  QWindow *window = form->windowHandle();
  if (!window || !window->property(kFramePending).toBool())
    return;
  QRect placed = form->geometry();
  const QRect before = window->property(kPlacedClient).toRect();
  if (sizeOnly && before.isValid())
    placed.moveTopLeft(before.topLeft());
  window->setProperty(kPlacedClient, placed);
}

// Moves form, and shrinks it when it is larger, so that the frame of the
// given margins around client lies inside the usable part of its screen.
void KeepClientOnScreen(QWidget *form, const QRect &client, const QMargins &margins) {
  const QRect frame = client.marginsAdded(margins);
  const TRect kept = KeepRectOnScreen(ToRect(frame), AvailableArea(frame));
  if (kept == ToRect(frame))
    return;
  // The title bar and borders stay around the client area.
  form->setGeometry(kept.Left + margins.left(), kept.Top + margins.top(),
                    kept.Width() - margins.left() - margins.right(),
                    kept.Height() - margins.top() - margins.bottom());
  NotePlaced(form);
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
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (!widget->isWindow() || !IsForm(widget))
        return false;
      // What the window manager reports while it frames a form may be a
      // passing state (the frame not yet where it goes): only the program's
      // own moves say where the form belongs, and a resize only how large.
      if (!event->spontaneous())
        NotePlaced(widget, event->type() == QEvent::Resize);
      // Until the frame is known the check once framed does this.
      const bool framePending =
          widget->windowHandle() && widget->windowHandle()->property(kFramePending).toBool();
      if (event->type() == QEvent::Move && !(event->spontaneous() && framePending) &&
          TitleBarAboveScreen(widget))
        KeepFormOnScreen(widget);
    } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (IsForm(widget)) {
        if (QWindow *window = widget->windowHandle()) {
          window->setProperty(kFramePending, true);
          window->setProperty(kPlacedClient, QVariant());
          // A dialog nobody placed centres itself over its parent in its own
          // show handler, after this one: moved here, it would stay where it
          // was before (the screen's corner). The check once framed covers it.
          if (!IsUnplacedDialog(widget)) {
            KeepFormOnScreen(widget);
            NotePlaced(widget);
          }
        }
      }
    } else if (event->type() == QEvent::Expose && watched->isWindowType()) {
      auto *window = static_cast<QWindow *>(watched);
      if (window->property(kFramePending).toBool() && window->isExposed() &&
          !window->frameMargins().isNull()) {
        window->setProperty(kFramePending, false);
        const QRect placed = window->property(kPlacedClient).toRect();
        for (QWidget *form : QApplication::topLevelWidgets())
          if (form->windowHandle() == window && !(form->windowState() & kUnplacedStates))
            KeepClientOnScreen(form, placed.isValid() ? placed : form->geometry(),
                               FrameMargins(form));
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
  if (form->windowState() & kUnplacedStates)
    return;
  // Before it is created a form's position may still mean its frame's; the
  // check on show sees the settled one.
  if (!form->testAttribute(Qt::WA_WState_Created))
    return;
  KeepClientOnScreen(form, form->geometry(), FrameMargins(form));
}

QRect FrameRect(const QWidget *form) { return form->geometry().marginsAdded(FrameMargins(form)); }

void MoveFrameTo(QWidget *form, int x, int y) {
  const QMargins margins = FrameMargins(form);
  form->setGeometry(QRect(QPoint(x + margins.left(), y + margins.top()), form->size()));
  NotePlaced(form);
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
    NotePlaced(form);
  }
  Qt::WindowFlags flags = form->windowFlags();
  if ((flags & Qt::WindowMaximizeButtonHint) && !(flags & Qt::WindowSystemMenuHint))
    form->setWindowFlag(Qt::WindowSystemMenuHint);
  KeepFormOnScreen(form);
}

void CenterFormOver(QWidget *form, const QWidget *owner) {
  const QSize size = form->size().grownBy(FrameMargins(form));
  QRect over = owner ? FrameRect(owner) : QRect();
  if (!owner)
    if (QScreen *screen = ScreenOf(form->frameGeometry()))
      over = screen->availableGeometry();
  MoveFrameTo(form, over.x() + (over.width() - size.width()) / 2,
              over.y() + (over.height() - size.height()) / 2);
  KeepFormOnScreen(form);
}

void KeepFormsOnScreen(QCoreApplication *app) {
  app->installEventFilter(new TFormScreenGuard(app));
}

} // namespace platform
