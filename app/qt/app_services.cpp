// The Qt services installed for the program's lifetime and the help pages
// they show.
#include "app/qt/app_services.h"

#include "app/printer_choice.h"
#include "app/qt/qt_printer_service.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/qt/qt_message_service.h"
#include "platform/resources.h"

#include <string>

namespace app {

QString HelpPage(int context) {
  // Context 1019, for example, reads the resource "help/1019.html" and decodes its bytes as UTF-8.
  // It gives an empty QString when there is no such resource.
  auto page = platform::FindResource("help/" + std::to_string(context) + ".html");
  if (!page)
    return {};
  return QString::fromUtf8(reinterpret_cast<const char *>(page->data()),
                           static_cast<qsizetype>(page->size()));
}

// The services live together in one heap block owned by TAppServices, so the addresses handed to
// the setters stay fixed while they are installed.
struct TAppServices::TServices {
  platform::TQtMessageService Messages;
  platform::TQtHelpService Help{HelpPage};
  platform::TQtSoundService Sound;
  platform::TQtUrlService Urls;
  TQtPrinterService Printers;
};

TAppServices::TAppServices() : services_(std::make_unique<TServices>()) {
  platform::SetMessageService(&services_->Messages);
  platform::SetHelpService(&services_->Help);
  platform::SetSoundService(&services_->Sound);
  platform::SetUrlService(&services_->Urls);
  SetPrinterService(&services_->Printers);
  // The same printer service object also serves as the fax printer provider.
  faximage::SetFaxPrinterProvider(&services_->Printers);
}

// Uninstalls in the reverse order of installation, before services_ is destroyed, so no global
// pointer outlives the object it points at.
TAppServices::~TAppServices() {
  faximage::SetFaxPrinterProvider(nullptr);
  SetPrinterService(nullptr);
  platform::SetUrlService(nullptr);
  platform::SetSoundService(nullptr);
  platform::SetHelpService(nullptr);
  platform::SetMessageService(nullptr);
}

} // namespace app
