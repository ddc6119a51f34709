// Modem checks before a fax session: open the port, reset the modem and ask
// whether it answers, as plain calls that never raise.
#pragma once

#include <string>

namespace serial {
class TQfxCustomComPort;
}

namespace app {

// The modem checks run before a fax session, on the caller's port. Waits are
// in 55 ms ticks and let the thread's messages run; "OK" is matched
// case-sensitively. None of them raises: a port error gives false.

// Opens the port. On failure message holds the text for the user, else it is
// empty.
bool OpenComPort(serial::TQfxCustomComPort &port, std::string &message);

// Waits 12 ticks, sends "AT" and awaits "OK" for 36 ticks; without an answer,
// and when AppSettings.ResetString is not blank, sends that string as it
// stands and awaits "OK" again.
bool ModemPresent(serial::TQfxCustomComPort &port);

// Sends "AT&F" and awaits "OK" for 36 ticks. When the port fails meanwhile it
// still tries "ATZ", but answers false whatever came back.
bool ResetModem(serial::TQfxCustomComPort &port);

// Puts "AT" in front of command when it holds no "AT" in any letter case (the
// caller's variable changes too), sends it and awaits "OK" for 36 ticks.
bool SendModemCommand(serial::TQfxCustomComPort &port, std::string &command);

} // namespace app
