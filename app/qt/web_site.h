// The maker's web site address and the command that opens it.
#pragma once

#include <string>

namespace app {

// The maker's web site, at most 255 characters; set when the program is built
// (QV_WEBSITE_ADDRESS) and empty when there is none.
std::string WebSiteAddress();

// Opens WebSiteAddress as a link click does; without an address, the help contents.
void OpenWebSite();

} // namespace app
