// The services the program's window tests stand in for: questions answered
// from a script (one the test did not script fails it and is answered No),
// help pages, addresses and sounds recorded instead of shown, opened or played.
// They are installed while the object lives; the ones before come back after.
#pragma once

#include "platform/desktop_services.h"
#include "platform/message_service.h"

namespace qvtest {

class TFakeServices {
public:
  TFakeServices();
  ~TFakeServices();
  TFakeServices(const TFakeServices &) = delete;
  TFakeServices &operator=(const TFakeServices &) = delete;

  platform::TScriptedMessageService messages;
  platform::TRecordingHelpService help;
  platform::TRecordingUrlService urls;
  platform::TRecordingSoundService sound;

private:
  platform::TMessageServiceScope messageScope_{messages};
  platform::THelpService *previousHelp_;
  platform::TUrlService *previousUrls_;
  platform::TSoundService *previousSound_;
};

} // namespace qvtest
