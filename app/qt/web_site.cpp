// The web site address and opening it.
#include "app/qt/web_site.h"

#include "platform/desktop_services.h"
#include "platform/space_trims.h"

#ifndef QV_WEBSITE_ADDRESS
// With no address given at build time, OpenWebSite shows the help contents instead.
#define QV_WEBSITE_ADDRESS ""
#endif

namespace app {

// Addresses longer than 255 characters are cut to their first 255.
std::string WebSiteAddress() { return std::string(QV_WEBSITE_ADDRESS).substr(0, 255); }

void OpenWebSite() {
  const std::string address = platform::TrimSpaces(WebSiteAddress());
  if (address.empty()) {
    platform::ShowHelpContext(platform::HelpContents);
    return;
  }
  platform::OpenUrl(address);
}

} // namespace app
