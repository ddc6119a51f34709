// The steps every engine pass shares: failing the session, arming the answer
// time-out, cancelling, the status step and reading the modem's answer.
#include "faxengine/engine_pass.h"

#include "serial/error_codes.h"
#include "serial/tick_timer.h"

namespace faxengine {

// The error goes to the component before the state changes to abortState.
void Fail(TEnginePass &p, int32_t code) {
  FaxSendError(p.engine, code);
  p.state = p.abortState;
}

// The cause is stored before the error goes out, so that error's text can include it.
void FailWithCause(TEnginePass &p, int32_t code, const std::string &cause) {
  p.s.NextErrorCause = cause;
  Fail(p, code);
}

// Only armed when the session has a timeout timer (a positive handle).
void ArmTimeout(TEnginePass &p, int32_t ticks) {
  if (p.s.TimeoutTimer > 0)
    p.d.ArmTimerTrigger(p.s.TimeoutTimer, ticks, true);
}

void CancelPass(TEnginePass &p) {
  p.s.StatusCode = scUserAbort;
  p.s.LastError = serial::errc::ecCancelRequested;
  p.state = p.abortState;
  FaxSendStatus(p.engine, false, false);
}

// Skipped once the session is aborting, so a lost port is reported only once. The pending flag
// makes the next status step post a notice.
bool PortLostPass(TEnginePass &p) {
  if (p.state == p.abortState || !p.d.PortLost())
    return false;
  p.m.StatusPending = true;
  Fail(p, serial::errc::ecFatalTimeout);
  return true;
}

// The timer is re-armed on each notice. A notice that was only pending returns false, so the pass
// still goes on to its other work.
bool StatusStep(TEnginePass &p) {
  TFaxSessionData &s = p.s;
  if (int32_t(p.h) != s.StatusTimer && !p.m.StatusPending)
    return false;
  p.m.StatusPending = false;
  FaxSendStatus(p.engine, false, false);
  if (s.StatusTimer > 0)
    p.d.ArmTimerTrigger(s.StatusTimer, serial::SecsToTicks(s.StatusInterval), true);
  return p.h != 0 && int32_t(p.h) == s.StatusTimer;
}

// Stops at the first complete answer, leaving any later bytes for the next pass. Returns arNone
// once ReadChar has nothing left.
TAnswerRead ReadAnswer(TEnginePass &p, bool frames, const std::function<bool()> &takeFrame) {
  uint8_t b;
  while (p.d.ReadChar(b) == 0) {
    if (!frames) {
      if (CollectAnswer(p.m, b))
        return arLine;
      continue;
    }
    switch (ScanHdlcByte(p.m, b)) {
    case hrMore:
      continue;
    case hrConnect:
      ArmTimeout(p, kFrameDataTicks);
      continue;
    case hrFrame:
      if (takeFrame())
        p.m.Response = "OK";
      return arFrame;
    case hrBadFrame:
      return arBadFrame;
    case hrLine:
      return arLine;
    }
  }
  return arNone;
}

} // namespace faxengine
