// Stand-ins for the message, help, address and sound services, installed for a test.
#include "tests/app/support/fake_services.h"

#include <gtest/gtest.h>

namespace qvtest {

TFakeServices::TFakeServices()
    : previousHelp_(platform::HelpService()), previousUrls_(platform::UrlService()),
      previousSound_(platform::SoundService()) {
  messages.OnUnscripted = [](const platform::TMessageRecord &r) {
    ADD_FAILURE() << "unscripted question: " << r.Text;
    return platform::IDNO;
  };
  platform::SetHelpService(&help);
  platform::SetUrlService(&urls);
  platform::SetSoundService(&sound);
}

TFakeServices::~TFakeServices() {
  platform::SetSoundService(previousSound_);
  platform::SetUrlService(previousUrls_);
  platform::SetHelpService(previousHelp_);
}

} // namespace qvtest
