// The receiver state machine's states and the rules that hold for all of them:
// which states wait for an answer, how a pass continues after a state, what a
// time-out does, and the training check.
#pragma once

#include <atomic>
#include <cstdint>

namespace faxengine {

enum TReceiverState : uint8_t {
  rfNone,
  rfInit,
  rf1Init1,
  rf2Init1,
  rf2Init1A,
  rf2Init1B,
  rf2Init2, // never entered
  rf2Init3,
  rfWaiting,
  rfAnswer,
  rf1SendCSI,
  rf1SendDIS,
  rf1CollFrms,
  rf1CollRtry1,
  rf1CollRtry2,
  rf1StrtTrn,
  rf1CollTrn,
  rf1Timeout, // never entered
  rf1Retrain,
  rf1FinTrn,
  rf1SendCFR,
  rf1WtPgCnnct,
  rf2ValCnnct,
  rf2GtSndID,
  rf2GtCnnct,
  rfStartPage,
  rfGtPgDta,
  rf1FinPage,
  rf1WaitEOP,
  rf1WritePage,
  rf1SendMCF,
  rf1WaitDCN,
  rf1WtHngp,
  rf2GtPgRslt,
  rf2GetFHNG,
  rfComplete,
  rfAbort, // the error state
  rfDone,
};

// How a pass goes on after a state's handler, by the state it entered.
enum TPassAfter : uint8_t {
  paLoop,       // another pass at once
  paWhileInput, // another pass while received bytes wait
  paStop,       // the pass ends
};

// Set while one receiver answers a call; shared by every receiver of the process.
extern std::atomic<bool> AnsweringCall;

// States whose handler acts on a complete answer from the modem (or on a time-out).
bool WaitsForAnswer(uint8_t state);
TPassAfter PassAfter(uint8_t state);

// The state a time-out leads to in a state that waits for an answer; error
// becomes the code to report, or stays 0 when the time-out is part of the protocol.
uint8_t StateAfterTimeout(uint8_t state, uint16_t tries, int32_t &error);

// A good training check holds zero bytes without a break for this long at the
// negotiated rate (of the 1.5 s the sender sends). What comes before and after
// the run does not count: real senders start their zeros late or end them
// early, while a bad line breaks every run with scattered errors.
inline constexpr uint32_t kTrainingRunMs = 1000;
bool TrainingIsGood(uint32_t longestZeroRun, int32_t bps);

struct TFaxReceiverData;
struct TFaxEngineData;

// The prepare procedure of a receiver's session (fax is a TFaxReceiverData):
// the modem is initialised for its class, Class 1 speeds are capped to
// DesiredBPS. On failure Session->LastError holds the reported error.
void PrepareFaxReceiver(TFaxEngineData &fax);

enum TTrainingScan : uint8_t {
  tsMore,    // no DLE ETX yet: the next pass goes on
  tsGood,    // the training ended and is good (CFR)
  tsBad,     // the training ended and is bad (FTT)
  tsTimeout, // ReplyTimer expired first
};

// Reads the training check's bytes that wait at the port, counting them in
// PageBytes, the non-zero ones in TCFNonZero and the longest run of zero bytes
// in TCFLongestRun; the DLE of the closing DLE ETX counts too.
TTrainingScan ReadTrainingData(TFaxReceiverData &rec);

// The receiver's trigger procedure (the dispatcher's, the first call of a
// session and the component's cancel all come here).
void FaxReceiverProc(uint32_t msg, uint32_t handle, int32_t lParam);

} // namespace faxengine
