// Loading and saving a widget's geometry through QV.INI, per screen resolution.
#include "platform/qt/qt_form_placement.h"

#include "platform/form_placement.h"
#include "platform/qt/qt_center_form.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace platform {
namespace {

int ScreenPixelsPerInch(QWidget *form) {
  QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

std::string SectionOf(QWidget *form, int pixelsPerInch) {
  return PlacementSection(FormClassName(form).toStdString(), pixelsPerInch);
}

TRect ToRect(const QRect &r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

} // namespace

void LoadFormPlacement(QWidget *form) { LoadFormPlacement(form, ScreenPixelsPerInch(form)); }

void SaveFormPlacement(QWidget *form) { SaveFormPlacement(form, ScreenPixelsPerInch(form)); }

void LoadFormPlacement(QWidget *form, int pixelsPerInch) {
  TStoredPlacement stored = ReadFormPlacement(SectionOf(form, pixelsPerInch), form->isMaximized());
  if (stored.Maximized) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    MarkPlacementRestored(form);
    return;
  }
  TRect rect = stored.Bounds;
  if (rect.Bottom == 0) {
    CenterForm(form);
    rect = ToRect(form->geometry());
  }
  // On the screen the rectangle is on now: screens and panels may have changed since.
  const QRect wanted(rect.Left, rect.Top, rect.Width(), rect.Height());
  rect = KeepRectOnScreen(rect, AvailableArea(wanted));
  form->setGeometry(rect.Left, rect.Top, rect.Width(), rect.Height());
  MarkPlacementRestored(form);
  // A shown form's frame is known: it must fit as well.
  KeepFormOnScreen(form);
}

void SaveFormPlacement(QWidget *form, int pixelsPerInch) {
  QRect normal = form->normalGeometry();
  if (!normal.isValid())
    normal = form->geometry();
  WriteFormPlacement(SectionOf(form, pixelsPerInch), {ToRect(normal), form->isMaximized()});
}

} // namespace platform
