/*
 * Reads and writes a form's remembered position and size under a settings section named after the
 * form's class and the screen's pixels per inch. The one-argument overloads measure that inch
 * value from the form's own screen, or else the primary screen, or else use 96, and pass it on.
 * Loading maximizes the form when the stored record says so; otherwise it centres a form that has
 * no stored bounds, pulls the rectangle onto the screen and applies it. Saving stores the restored
 * bounds together with the maximized flag.
 */
#include "app/qt/qt_form_placement.h"

#include "app/form_placement.h"
#include "platform/qt/qt_center_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace app {
namespace {

int ScreenPixelsPerInch(QWidget *form) {
  QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

std::string SectionOf(QWidget *form, int pixelsPerInch) {
  return PlacementSection(platform::FormClassName(form).toStdString(), pixelsPerInch);
}

// Converts position and size to edges with an exclusive right and bottom, so x 10, y 20, width
// 300, height 200 gives {10, 20, 310, 220}.
platform::TRect ToRect(const QRect &r) {
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

} // namespace

void LoadFormPlacement(QWidget *form) { LoadFormPlacement(form, ScreenPixelsPerInch(form)); }

void SaveFormPlacement(QWidget *form) { SaveFormPlacement(form, ScreenPixelsPerInch(form)); }

void LoadFormPlacement(QWidget *form, int pixelsPerInch) {
  TStoredPlacement stored = ReadFormPlacement(SectionOf(form, pixelsPerInch), form->isMaximized());
  if (stored.Maximized) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return;
  }
  platform::TRect rect = stored.Bounds;
  // A zero bottom edge is taken to mean that no bounds were stored.
  if (rect.Bottom == 0) {
    platform::CenterForm(form);
    rect = ToRect(form->geometry());
  }
  QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  // With no screen at all, the rectangle's own right and bottom edges stand in for the screen
  // size, so the rectangle already fits.
  QSize screenSize = screen ? screen->geometry().size() : QSize(rect.Right, rect.Bottom);
  rect = KeepRectOnScreen(rect, screenSize.width(), screenSize.height());
  form->setGeometry(rect.Left, rect.Top, rect.Width(), rect.Height());
}

void SaveFormPlacement(QWidget *form, int pixelsPerInch) {
  // The restored bounds are saved even for a maximized form; when they are not valid, the current
  // geometry is stored instead.
  QRect normal = form->normalGeometry();
  if (!normal.isValid())
    normal = form->geometry();
  WriteFormPlacement(SectionOf(form, pixelsPerInch), {ToRect(normal), form->isMaximized()});
}

} // namespace app
