// The sender state machine's states and its session preparation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "faxengine/fax_sender.h"

namespace faxengine {

// The value is the state's number; its name is also the dispatch-log text.
enum TFaxSendState : uint8_t {
  tfNone = 0, // never entered
  tfGetEntry,
  tfInit,
  tf1Init1,
  tf2Init1,
  tf2Init1A,
  tf2Init1B,
  tf2Init2,
  tf2Init3,
  tfDial,
  tfRetryWait,
  tf1Connect,
  tf1SendTSI,
  tf1TSIRespns,
  tf1DCSRspns,
  tf1TrainStrt,
  tf1TrainFnsh,
  tf1WaitCFR,
  tf1WaitPgCn,
  tf2Connect,
  tf2GetParams,
  tfWaitXon,
  tfWaitFrHead,
  tfSndPgeHdr,
  tfOpenCover,
  tfSendCover,
  tfPrepPage,
  tfSendPage,
  tfDrainPage,
  tf1PageEnd,
  tf1PrepEOP,
  tf1SendEOP,
  tf1WaitMPS,
  tf1WaitEOP, // never entered
  tf1WaitMCF,
  tf1SendDCN,
  tf1Hangup,
  tf1WaitHngp,
  tf2SendEOP,
  tf2WaitFPTS,
  tf2WaitFET,
  tf2WaitPgOK,
  tf2SndNwPrm,
  tf2NextPage,
  tf20ChckPg,
  tfClose,
  tfCompleteOK,
  tfAbort, // the error state
  tfDone,
};

// Text id of state 0 in the error strings; state n has this + n.
inline constexpr uint32_t kSendStateTextBase = 15130;

// The state's name as the dispatch log shows it.
std::string SendStateName(int state);

// The prepare procedure of StartFaxSession for a sender (caller's thread):
// text converter, session fields, port speed and lines, fax class, modem
// initialisation, class vocabulary and Class 1 speeds. Failure: LastError set.
void PrepareFaxSender(TFaxEngineData &fax);

// Set while state 1 waits for a component's answer, for every sender of the
// process, so no second entry runs state 1 meanwhile.
extern std::atomic<bool> AskingNextFax;

// The sender's trigger procedure (the dispatcher's, the first call of a
// session and the component's cancel call with qfwFaxCancel).
void FaxSenderProc(uint32_t msg, uint32_t handle, int32_t lParam);

} // namespace faxengine
