/*
 * Supplies the help-page lookup and registers the Qt message, help, sound, URL and printer
 * services with their setters; the help service is given HelpPage to turn a context number into
 * page text.
 */
#include "app/ui/app_services.h"

#include "app/printer_choice.h"
#include "app/ui/qt_printer_service.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/qt/qt_message_service.h"

#include "platform/resources.h"

#include <string>

namespace app {

QString HelpPage(int context) {
  // Context 12 looks up "help/12.html"; a context with no such resource yields an empty string.
  auto page = platform::FindResource("help/" + std::to_string(context) + ".html");
  if (!page)
    return {};
  // The bytes are decoded as UTF-8 with their explicit size, so no terminating zero is needed.
  return QString::fromUtf8(reinterpret_cast<const char *>(page->data()),
                           static_cast<qsizetype>(page->size()));
}

void InstallAppServices() {
  // Function-local statics live until the process ends, so the pointers handed to the setters stay
  // valid; a repeated call registers the same objects again.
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
