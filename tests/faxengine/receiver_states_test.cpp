// The receiver's state rules, the training check, and the modem set-up for
// each fax class.
#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <thread>
#include <vector>

#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "runtime/error_codes.h"
#include "runtime/errors.h"
#include "runtime/tick_timer.h"
#include "tests/faxengine/support/engine_fixture.h"

namespace {

using namespace faxengine;

TEST(ReceiverStates, AnswerStatesAndPassRules) {
  // The states that wait for an answer from the modem, from the state table.
  const std::set<int> waiting = {2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 15, 18, 19,
                                 20, 21, 22, 23, 24, 27, 28, 30, 31, 32, 33, 34};
  const std::set<int> loop = {1, 9, 25, 29, 35, 36};
  const std::set<int> stop = {13, 14, 16, 37};
  for (int state = 1; state <= 37; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(WaitsForAnswer(uint8_t(state)), waiting.count(state) == 1);
    if (state == 6 || state == 17)
      continue; // never entered
    TPassAfter expected = loop.count(state) ? paLoop : stop.count(state) ? paStop : paWhileInput;
    EXPECT_EQ(PassAfter(uint8_t(state)), expected);
  }
  // Page data waits for bytes, not for an answer line.
  EXPECT_FALSE(WaitsForAnswer(rfGtPgDta));
  EXPECT_EQ(PassAfter(rfGtPgDta), paWhileInput);
}

TEST(ReceiverStates, TimeoutRule) {
  struct Case {
    uint8_t state;
    uint16_t tries;
    uint8_t next;
    int32_t error;
  };
  const Case cases[] = {
      {rf1SendCSI, 0, rfAbort, -6006},   {rf1SendCSI, 2, rf1CollRtry1, 0},
      {rf1CollFrms, 0, rf1CollRtry1, 0}, {rf1WaitDCN, 0, rfComplete, 0},
      {rfWaiting, 0, rfAbort, -6006},    {rf1WaitEOP, 3, rfAbort, -6006},
      {rf2GtPgRslt, 0, rfAbort, -6006},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.state));
    int32_t error = 1;
    EXPECT_EQ(StateAfterTimeout(c.state, c.tries, error), c.next);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(runtime::ErrorCodeText(runtime::errc::ecFatalTimeout), "Fatal time out");
}

TEST(ReceiverStates, TrainingCheckNeedsOneSecondOfZeros) {
  // Zero bytes without a break for 1 s at the rate: 1200 at 9600, 1800 at 14400.
  EXPECT_TRUE(TrainingIsGood(1200, 9600));
  EXPECT_FALSE(TrainingIsGood(1199, 9600));
  EXPECT_TRUE(TrainingIsGood(1800, 14400));
  EXPECT_FALSE(TrainingIsGood(1799, 14400));
  EXPECT_TRUE(TrainingIsGood(300, 2400));
  EXPECT_FALSE(TrainingIsGood(0, 2400)); // nothing came: no confirmation
  EXPECT_FALSE(TrainingIsGood(5000, 0)); // no rate negotiated
}

TEST(ReceiverStates, OneAnsweringFlagForTheProcess) {
  EXPECT_FALSE(AnsweringCall.load());
  EXPECT_FALSE(AnsweringCall.exchange(true));
  EXPECT_TRUE(AnsweringCall.exchange(true)); // a second receiver finds it taken
  AnsweringCall = false;
}

using Bytes = std::vector<uint8_t>;

class TrainingData : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(NewFaxReceiver(rec, "QV TEST", bench.port.get(), 0), 0);
    rec->LastByte = kNoLastByte;
    runtime::TickTimerStart(rec->Modem->ReplyTimer, rec->Modem->ResponseTimeout);
    rec->Modem->BPS = 9600;
  }
  void TearDown() override { FreeFaxReceiver(rec); }
  void Arrive(const Bytes &bytes) {
    uint32_t before = bench.port->InBufferUsed();
    bench.device->Fake().InjectInput(bytes);
    for (int i = 0; i < 2000 && bench.port->InBufferUsed() < before + bytes.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(bench.port->InBufferUsed(), before + bytes.size());
  }
  TTrainingScan Pass() {
    serial::TQfxBaseDispatcher::TGateHold hold(*bench.port);
    return ReadTrainingData(*rec);
  }
  static Bytes Training(size_t zeros, size_t ones) { return Ended(Bytes(zeros, 0x00), ones); }
  // The bytes, ones bytes 0x01, then DLE ETX.
  static Bytes Ended(Bytes b, size_t ones = 0) {
    b.insert(b.end(), ones, 0x01);
    b.push_back(0x10);
    b.push_back(0x03);
    return b;
  }
  // n bytes of value, then zeros bytes of 0.
  static Bytes LeadThenZeros(size_t n, uint8_t value, size_t zeros) {
    Bytes b(n, value);
    b.insert(b.end(), zeros, 0x00);
    return b;
  }
  // n bytes of which every step-th is not zero.
  static Bytes Scattered(size_t n, size_t step) {
    Bytes b(n, 0x00);
    for (size_t i = step - 1; i < n; i += step)
      b[i] = 0x40;
    return b;
  }

  faxtest::TEngineBench bench;
  TFaxReceiverData *rec = nullptr;
};

// At 9600 bit/s: a run of 1200 zero bytes (1 s) makes the check good, whatever
// comes before or after it; errors spread through the check fail it even when
// they are few.
TEST_F(TrainingData, ARunOfZerosLastingOneSecond) {
  struct Case {
    const char *what;
    Bytes data;
    TTrainingScan verdict;
    int32_t counted; // the DLE of DLE ETX too
    uint16_t nonZero;
    uint32_t longestRun;
  };
  const Case cases[] = {
      {"one stray bit at the end", Training(1727, 1), tsGood, 1729, 2, 1727},
      {"400 ms of idle bytes first", Ended(LeadThenZeros(480, 0xFF, 1728)), tsGood, 2209, 481,
       1728},
      {"noise after the run", Ended(LeadThenZeros(0, 0, 1300), 700), tsGood, 2001, 701, 1300},
      {"just one second", Training(1200, 0), tsGood, 1201, 1, 1200},
      {"a byte short of it", Training(1199, 0), tsBad, 1200, 1, 1199},
      {"one error in 100 bytes", Ended(Scattered(1728, 100)), tsBad, 1729, 18, 99},
      {"all noise", Ended(Bytes(1728, 0x55)), tsBad, 1729, 1729, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rec->Session->PageBytes = 0;
    rec->Modem->TCFNonZero = 0;
    rec->Modem->TCFZeroRun = rec->Modem->TCFLongestRun = 0;
    Arrive(c.data);
    EXPECT_EQ(Pass(), c.verdict);
    EXPECT_EQ(rec->Session->PageBytes, c.counted);
    EXPECT_EQ(rec->Modem->TCFNonZero, c.nonZero);
    EXPECT_EQ(rec->Modem->TCFLongestRun, c.longestRun);
  }
}

TEST_F(TrainingData, SpreadOverPassesAndTimeLimit) {
  // The run of zeros goes on across the passes.
  Arrive(Bytes(700, 0x00));
  EXPECT_EQ(Pass(), tsMore);
  Arrive(Bytes(600, 0x00));
  EXPECT_EQ(Pass(), tsMore);
  Arrive({0x00, 0x10}); // the DLE ends this piece
  EXPECT_EQ(Pass(), tsMore);
  Arrive({0x03});
  EXPECT_EQ(Pass(), tsGood);
  EXPECT_EQ(rec->Session->PageBytes, 1302);
  EXPECT_EQ(rec->Modem->TCFLongestRun, 1301u);

  // Training that never ends: the reply timer stops it.
  rec->Session->PageBytes = 0;
  Arrive(Bytes(100, 0x00));
  bench.PauseTicker(true);
  runtime::TickTimerStart(rec->Modem->ReplyTimer, 1);
  bench.clock.fake.AdvanceMs(200);
  EXPECT_EQ(Pass(), tsTimeout);
}

TEST(PrepareReceiver, ModemSetUpByClass) {
  const std::string ok = "\r\nOK\r\n";
  struct Case {
    const char *what;
    TFaxClass faxClass;
    uint16_t desiredBps;
    std::vector<std::optional<std::string>> answers;
    int32_t error;
    std::string written;
    uint16_t speedIndex;
  };
  const Case cases[] = {
      {"Class 1 capped to 9600",
       fcClass1,
       9600,
       {ok, ok, ok, "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n" + ok},
       0,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=1\rAT+FCLASS=1\rAT+FRM=?\r",
       4},
      {"Class 1 capped to 4800",
       fcClass1,
       4800,
       {ok, ok, ok, "\r\n24,48,72,96\r\n" + ok},
       0,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=1\rAT+FCLASS=1\rAT+FRM=?\r",
       2},
      {"Class 2.0",
       fcClass2_0,
       9600,
       {ok, ok, ok, ok, ok},
       0,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=2.0\rAT+FCR=1\rAT+FLI=\"QV TEST\"\rAT+FAA=0\r",
       1},
      {"init refused", fcClass2, 9600, {"\r\nERROR\r\n"}, -8061, "ATE0Q0V1X4S0=0S2=43\r", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    faxtest::TEngineBench bench;
    TFaxReceiverData *rec = nullptr;
    ASSERT_EQ(NewFaxReceiver(rec, "QV TEST", bench.port.get(), 0), 0);
    rec->Session->FaxClass = c.faxClass;
    rec->Modem->DesiredBPS = c.desiredBps;
    rec->State = 9;
    bench.ScriptAnswers(c.answers);
    PrepareFaxReceiver(*rec);
    EXPECT_EQ(rec->Session->LastError, c.error);
    EXPECT_EQ(rec->Session->SessionActive, c.error == 0);
    EXPECT_EQ(rec->Modem->ModemReady, c.error == 0);
    EXPECT_EQ(rec->State, rec->StartState);
    EXPECT_EQ(bench.device->Written(), c.written);
    EXPECT_EQ(rec->Modem->SpeedIndex, c.speedIndex);
    EXPECT_FALSE(bench.port->Dispatching());
    FreeFaxReceiver(rec);
  }
}

} // namespace
