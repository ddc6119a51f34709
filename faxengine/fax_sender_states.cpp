#include "faxengine/fax_sender_states.h"

#include "faxengine/class1_frames.h"
#include "serial/error_codes.h"
#include "serial/string_resource.h"

namespace faxengine {

std::string SendStateName(int state) {
  if (state < tfNone || state > tfDone)
    return {};
  return serial::ErrorStrings().Text(kSendStateTextBase + uint32_t(state));
}

void PrepareFaxSender(TFaxEngineData &engine) {
  // The session layer hands over the start of the sender's record.
  auto &fax = static_cast<TFaxSenderData &>(engine);
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  m.ResChar = ' ';
  if (int rc = MakeTextConverter(fax); rc != 0) {
    FaxSendError(fax, rc);
    return;
  }
  m.QffHeader = {};
  fax.State = tfGetEntry;
  s.StatusCode = scInitModem;
  s.LastError = 0;
  FaxSendStatus(fax, true, false);
  s.PageBytes = 0;
  s.CurrentPage = 1;
  s.PageLength = 0;
  s.RemoteID.clear();
  s.FaxFile.clear();
  s.CoverFile.clear();
  s.PhoneNumber.clear();
  s.CoverPages = 0;
  s.DialAttempt = 0;

  serial::TQfxBaseDispatcher *d = s.Dispatcher;
  if (!d) {
    FaxSendError(fax, serial::errc::ecCommNotOpen);
    return;
  }
  d->SetBaudOnly(kSwitchBaud);
  d->SetDTR(true);
  d->SetRTS(true);

  if (s.FaxClass == fcUnknown)
    s.FaxClass = fcDetect;
  if (s.FaxClass == fcDetect && SetFaxClassDetect(fax, fcDetect) == fcUnknown) {
    FaxSendError(fax, serial::errc::ecBadModemResponse);
    return;
  }
  if (!m.ModemReady) {
    if ((!m.UserInit.empty() && !ModemCommandWait(fax, m.UserInit)) ||
        !ModemCommandWait(fax, m.DefaultInit)) {
      FaxSendError(fax, serial::errc::ecBadModemResponse);
      return;
    }
    m.ModemReady = true;
  }
  if (s.FaxClass == fcClass2 || s.FaxClass == fcClass2_0)
    BuildClassCommands(fax, s.FaxClass == fcClass2_0);
  SwitchModemBaud(fax, true);
  if (s.FaxClass == fcClass1)
    QueryClass1Speeds(fax, true);
  s.SessionActive = true;
}

} // namespace faxengine
