// The receiver's per-state rules: answer waits, how a pass goes on, time-outs,
// and the training check on received zeros.
#include "faxengine/fax_receiver_states.h"

#include <algorithm>

#include "faxengine/fax_receiver.h"
#include "runtime/error_codes.h"
#include "runtime/tick_timer.h"

namespace faxengine {

std::atomic<bool> AnsweringCall = false;

bool WaitsForAnswer(uint8_t state) {
  return (state >= rf1Init1 && state <= rfWaiting) ||
         (state >= rf1SendCSI && state <= rf1CollFrms) || state == rf1StrtTrn ||
         (state >= rf1Retrain && state <= rf2GtCnnct) || state == rf1FinPage ||
         state == rf1WaitEOP || (state >= rf1SendMCF && state <= rf2GetFHNG);
}

TPassAfter PassAfter(uint8_t state) {
  switch (state) {
  case rfInit:
  case rfAnswer:
  case rfStartPage:
  case rf1WritePage:
  case rfComplete:
  case rfAbort:
    return paLoop;
  case rf1CollRtry1:
  case rf1CollRtry2:
  case rf1CollTrn:
  case rfDone:
  case rfNone:
  case rf2Init2:
  case rf1Timeout:
    return paStop;
  default:
    return state > rfDone ? paStop : paWhileInput;
  }
}

uint8_t StateAfterTimeout(uint8_t state, uint16_t tries, int32_t &error) {
  error = 0;
  switch (state) {
  case rf1SendCSI:
    // A retry of the frame collection that got no CONNECT: try again.
    if (tries != 0)
      return rf1CollRtry1;
    break;
  case rf1CollFrms:
    return rf1CollRtry1;
  case rf1WaitDCN:
    // The remote may hang up without a DCN after the last page.
    return rfComplete;
  default:
    break;
  }
  error = runtime::errc::ecFatalTimeout;
  return rfAbort;
}

bool TrainingIsGood(uint32_t longestZeroRun, int32_t bps) {
  if (bps <= 0 || longestZeroRun == 0)
    return false;
  return uint64_t(longestZeroRun) * 8 * 1000 >= uint64_t(bps) * kTrainingRunMs;
}

TTrainingScan ReadTrainingData(TFaxReceiverData &rec) {
  TFaxSessionData &s = *rec.Session;
  TFaxModemData &m = *rec.Modem;
  serial::TQfxBaseDispatcher &port = *s.Dispatcher;
  // Training is a few seconds at most; the modem may hand it over in pieces.
  while (port.HasInput() && !runtime::TickTimerExpired(m.ReplyTimer)) {
    uint8_t b = 0;
    if (port.ReadChar(b) != 0)
      break;
    if (rec.LastByte == DLE) {
      // The byte after a DLE: counted in the DLE already.
      rec.LastByte = kNoLastByte;
      if (b == ETX)
        return TrainingIsGood(m.TCFLongestRun, m.BPS) ? tsGood : tsBad;
      continue;
    }
    ++s.PageBytes;
    if (b == 0) {
      m.TCFLongestRun = std::max(m.TCFLongestRun, ++m.TCFZeroRun);
    } else {
      m.TCFZeroRun = 0;
      if (m.TCFNonZero < UINT16_MAX)
        ++m.TCFNonZero;
    }
    if (b == DLE) {
      rec.LastByte = DLE;
      runtime::SpinWaitMs(10);
    }
  }
  return runtime::TickTimerExpired(m.ReplyTimer) ? tsTimeout : tsMore;
}

} // namespace faxengine
