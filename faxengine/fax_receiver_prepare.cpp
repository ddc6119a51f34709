// Getting the modem ready to receive: the fax class found or detected, the
// init strings and class set-up sent, and the Class 1 speeds queried.
#include <string>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "faxengine/modem_wait.h"
#include "runtime/error_codes.h"

namespace faxengine {

namespace {

// The init strings and the class set-up, each answered OK.
bool SetUpModem(TFaxEngineData &fax) {
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  if (!m.ModemReady) {
    if (!m.UserInit.empty() && !ModemCommandWait(fax, m.UserInit))
      return false;
    if (!ModemCommandWait(fax, m.DefaultInit))
      return false;
    m.ModemReady = true;
  }
  if (s.FaxClass == fcClass1) {
    if (!ModemCommandWait(fax, "AT+FCLASS=1"))
      return false;
    SwitchModemBaud(fax, true);
    return true;
  }
  if (!ModemCommandWait(fax, m.ClassCommands[ccClass]))
    return false;
  SwitchModemBaud(fax, true);
  return ModemCommandWait(fax, "AT+FCR=1") &&
         ModemCommandWait(fax, m.ClassCommands[ccLocalID] + "=\"" + s.StationID + "\"") &&
         ModemCommandWait(fax, std::string("AT+FAA=") + m.FaxAndDataChar);
}

} // namespace

void PrepareFaxReceiver(TFaxEngineData &fax) {
  auto &rec = static_cast<TFaxReceiverData &>(fax);
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  rec.State = rec.StartState;
  s.LastError = 0;
  s.StatusCode = scNone;
  // An unknown class is asked of the modem, as detection is.
  if (s.FaxClass == fcDetect || s.FaxClass == fcUnknown) {
    if (SetFaxClassDetect(fax, fcDetect) == fcUnknown) {
      FaxSendError(fax, runtime::errc::ecBadModemResponse);
      return;
    }
  }
  if (s.FaxClass != fcClass1)
    BuildClassCommands(fax, s.FaxClass == fcClass2_0);
  serial::TQfxBaseDispatcher *port = PortOf(fax);
  if (!port) {
    FaxSendError(fax, runtime::errc::ecCommNotOpen);
    return;
  }
  TBusyScope busy(*port);
  if (!SetUpModem(fax)) {
    FaxSendError(fax, runtime::errc::ecBadModemResponse);
    FlushModemInput(fax);
    return;
  }
  if (s.FaxClass == fcClass1) {
    QueryClass1Speeds(fax, false);
    while (m.SpeedIndex > 1 && kClass1Speeds[m.SpeedIndex].bps > m.DesiredBPS)
      --m.SpeedIndex;
  }
  s.SessionActive = true;
  FlushModemInput(fax);
}

} // namespace faxengine
