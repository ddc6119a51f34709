#include "app/ui/app_services.h"

#include "app/printer_choice.h"
#include "app/ui/qt_printer_service.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/qt/qt_message_service.h"

#include <QFile>

namespace app {

QString HelpPage(int context) {
  QFile page(QString(":/help/%1.html").arg(context));
  if (!page.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(page.readAll());
}

void InstallAppServices() {
  static platform::TQtMessageService messages;
  static platform::TQtHelpService help(HelpPage);
  static platform::TQtSoundService sound;
  static platform::TQtUrlService urls;
  static TQtPrinterService printers;
  platform::SetMessageService(&messages);
  platform::SetHelpService(&help);
  platform::SetSoundService(&sound);
  platform::SetUrlService(&urls);
  SetPrinterService(&printers);
}

} // namespace app
