// One pass of an engine's trigger procedure, shared by the sender and the
// receiver: the record and what it works with, the failure that aborts the
// session, the answer time-out, the cancel and status steps of each round,
// and the reading of the modem's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "serial/dispatcher.h"

namespace faxengine {

// Frame data after the modem's CONNECT ends within T.30's T2 (6 s): a modem
// that hands over noise after its CONNECT cannot hold a state longer.
inline constexpr int32_t kFrameDataTicks = 109;

struct TEnginePass {
  TFaxEngineData &engine;
  uint8_t &state;           // the record's state
  const uint8_t abortState; // the state that ends the session after an error
  TFaxSessionData &s;
  TFaxModemData &m;
  serial::TQfxBaseDispatcher &d;
  uint32_t h; // the trigger of this pass; 0 when input came
  bool cancelled;
  bool ended = false; // the finish is posted: the record is no longer ours
};

// The error to the component; the session aborts.
void Fail(TEnginePass &p, int32_t code);
// The same with what the engine knows of its cause.
void FailWithCause(TEnginePass &p, int32_t code, const std::string &cause);
void ArmTimeout(TEnginePass &p, int32_t ticks);

// A cancel from the component: the session aborts with its status.
void CancelPass(TEnginePass &p);
// The port's device went away: the session fails at once, in whatever state,
// with the port named in the error's cause. True when this pass failed for it.
bool PortLostPass(TEnginePass &p);
// The status notice when the status timer fired or one is pending; true when
// the pass came for the status timer alone.
bool StatusStep(TEnginePass &p);

enum TAnswerRead {
  arNone,     // no answer complete yet
  arLine,     // a complete answer line in Response
  arFrame,    // a complete HDLC frame, taken
  arBadFrame, // a damaged HDLC frame
};

// Reads waiting bytes until an answer is complete. With frames, the bytes
// are HDLC frames between the modem's lines; after their CONNECT the frame
// must end within kFrameDataTicks, and a good frame goes to takeFrame, whose true makes
// the answer "OK" (false: it ended the scan with an error or a new state).
TAnswerRead ReadAnswer(TEnginePass &p, bool frames, const std::function<bool()> &takeFrame);

} // namespace faxengine
