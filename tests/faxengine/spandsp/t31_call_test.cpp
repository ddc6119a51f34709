// Class 1 calls against SpanDSP's T.31 modem and fax machine at V.17, V.29 and
// V.27 ter, called and answered.
#include <gtest/gtest.h>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "serial/dispatcher.h"
#include "serial/wait_for_text.h"
#include "tests/faxengine/spandsp/running_bridge.h"

namespace {

constexpr int kCom = 6;
using faxtest::kV17;
using faxtest::kV27ter;
using faxtest::kV29;

// Blocking helpers of this test: the engine's state machines do the same on triggers.
class TClass1Caller {
public:
  explicit TClass1Caller(faxengine::TFaxEngineData &fax)
      : fax_(fax), d_(*fax.Session->Dispatcher) {}

  // Waits (real time) for text, e.g. the CONNECT or OK after a command or frame.
  bool Expect(const std::string &text, int seconds = 10) {
    return serial::WaitForText(d_, text, runtime::SecsToTicks(seconds), true, false);
  }
  // Reads through the frame collector until a frame with a good check
  // sequence; other answer lines are skipped. False at the time limit.
  bool ReadFrame(int seconds = 10) {
    uint64_t deadline = platform::Ticks().NowMs() + static_cast<uint64_t>(seconds) * 1000;
    while (platform::Ticks().NowMs() < deadline) {
      {
        serial::TQfxBaseDispatcher::TGateHold hold(d_);
        uint8_t c;
        while (d_.ReadChar(c) == 0) {
          faxengine::THdlcScan r = faxengine::ScanHdlcByte(*fax_.Modem, c);
          lines_ += r == faxengine::hrLine ? fax_.Modem->Response + "|" : "";
          if (r == faxengine::hrLine)
            fax_.Modem->Response.clear();
          if (r == faxengine::hrFrame)
            return true;
        }
      }
      serial::WaitForInput(d_, deadline, true);
    }
    return false;
  }
  const std::string &Lines() const { return lines_; }

private:
  faxengine::TFaxEngineData &fax_;
  serial::TQfxBaseDispatcher &d_;
  std::string lines_;
};

// SpanDSP's T.31 modem on COM6, its far end a SpanDSP fax machine with the given modems.
class T31CallTest : public testing::Test {
protected:
  void Start(int modems, const std::string &sendTiff = "") {
    std::string error;
    ASSERT_TRUE(bridge.Start(kCom, modems, 40, error, sendTiff)) << error;
  }
  void Call(int32_t bps, const std::string &modCode);
  void Answer(uint16_t desiredBPS, int32_t bps, bool v17, const std::string &modCode);

  faxtest::TRunningBridge bridge;
};

// A call to the fax machine: its CSI and DIS are read, our TSI, DCS and
// training at the best common speed are accepted with CFR, and DCN ends the call.
void T31CallTest::Call(int32_t bps, const std::string &modCode) {
  serial::InitDispatchers();
  serial::TQfxWin32Dispatcher port(nullptr);
  ASSERT_EQ(port.Open("COM6", 19200, 0, 8, 1, 8192, 8192, true, true), 0);
  faxengine::TFaxEngineData fax;
  ASSERT_EQ(faxengine::NewFaxSession(fax, "+1 555 0100", &port, 0), 0);
  ASSERT_EQ(faxengine::NewFaxModem(fax), 0);
  faxengine::TFaxModemData &m = *fax.Modem;
  m.DesiredBPS = 14400;
  m.ResChar = '0';
  ASSERT_TRUE(faxengine::ModemCommandWait(fax, "ATE0"));
  ASSERT_TRUE(faxengine::QueryClass1Speeds(fax, true));
  TClass1Caller call(fax);

  ASSERT_EQ(faxengine::SendModemCommand(fax, "ATDT5550200"), 0);
  bool negative = false, final = false;
  std::vector<uint8_t> fcfs;
  while (!final) {
    ASSERT_TRUE(call.ReadFrame(30)) << call.Lines();
    EXPECT_EQ(faxengine::ParseFrame(fax, negative, final), 0);
    fcfs.push_back(m.LastFCF);
    if (!final) {
      ASSERT_EQ(faxengine::SendFRH3(fax), 0);
    }
  }
  EXPECT_EQ(fcfs.back(), faxengine::fcfDIS);
  EXPECT_EQ(fax.Session->RemoteID, "           QV BRIDGE"); // the bridge's CSI, blanks first
  ASSERT_EQ(m.BPS, bps);

  ASSERT_EQ(faxengine::SendFTH3(fax), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendTSI(fax), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendDisDcs(fax, false), 0);
  ASSERT_TRUE(call.Expect("OK"));
  EXPECT_EQ(m.ModCode, modCode);
  ASSERT_EQ(faxengine::SendFrameCommand(fax, "AT+FTM=" + m.ModCode), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendTCF(fax), 0);
  ASSERT_TRUE(call.Expect("OK"));

  ASSERT_EQ(faxengine::SendFRH3(fax), 0);
  ASSERT_TRUE(call.ReadFrame(10)) << call.Lines();
  EXPECT_EQ(faxengine::ParseFrame(fax, negative, final), 0);
  EXPECT_TRUE(m.GotCFR) << std::hex << int(m.LastFCF);

  ASSERT_EQ(faxengine::SendFTH3(fax), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendSimpleFrame(fax, faxengine::fcfDCN, true), 0);
  EXPECT_TRUE(call.Expect("OK"));
  faxengine::HangupSender(fax);
  faxengine::FreeFaxModem(fax);
  faxengine::FreeFaxSession(fax);
  port.Close();
}

// The fax machine calls: we answer with CSI and DIS, and decode its TSI and DCS.
void T31CallTest::Answer(uint16_t desiredBPS, int32_t bps, bool v17, const std::string &modCode) {
  serial::InitDispatchers();
  serial::TQfxWin32Dispatcher port(nullptr);
  ASSERT_EQ(port.Open("COM6", 19200, 0, 8, 1, 8192, 8192, true, true), 0);
  faxengine::TFaxEngineData fax;
  ASSERT_EQ(faxengine::NewFaxSession(fax, "+1 555 0200", &port, 0), 0);
  ASSERT_EQ(faxengine::NewFaxModem(fax), 0);
  faxengine::TFaxModemData &m = *fax.Modem;
  m.DesiredBPS = desiredBPS;
  TClass1Caller call(fax);
  // The first ring comes at once: the set-up runs in the pause after it.
  ASSERT_TRUE(call.Expect("RING\r\n", 10));
  ASSERT_TRUE(faxengine::ModemCommandWait(fax, "ATE0"));
  ASSERT_TRUE(faxengine::QueryClass1Speeds(fax, false));
  ASSERT_TRUE(call.Expect("RING", 10));
  ASSERT_EQ(faxengine::SendModemCommand(fax, "ATA"), 0);
  ASSERT_TRUE(call.Expect("CONNECT", 20));
  ASSERT_EQ(faxengine::SendCSI(fax), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendDisDcs(fax, true), 0);
  ASSERT_TRUE(call.Expect("OK"));

  bool negative = false, final = false;
  std::vector<uint8_t> fcfs;
  while (!final) {
    ASSERT_EQ(faxengine::SendFRH3(fax), 0);
    ASSERT_TRUE(call.ReadFrame(10)) << call.Lines();
    EXPECT_EQ(faxengine::ParseFrame(fax, negative, final), 0);
    fcfs.push_back(m.LastFCF);
  }
  EXPECT_EQ(fcfs.back() & 0xFE, faxengine::fcfDCS & 0xFE);
  EXPECT_EQ(fax.Session->RemoteID, "           QV BRIDGE");
  EXPECT_EQ(m.BPS, bps);
  EXPECT_EQ(m.V17Active, v17);
  EXPECT_EQ(m.ModCode, modCode);

  ASSERT_EQ(faxengine::SendFTH3(fax), 0);
  ASSERT_TRUE(call.Expect("CONNECT"));
  ASSERT_EQ(faxengine::SendSimpleFrame(fax, faxengine::fcfDCN, true), 0);
  EXPECT_TRUE(call.Expect("OK"));
  faxengine::HangupReceiver(fax);
  faxengine::FreeFaxModem(fax);
  faxengine::FreeFaxSession(fax);
  port.Close();
}

TEST_F(T31CallTest, V17At14400) {
  Start(kV27ter | kV29 | kV17);
  Call(14400, "145");
}

TEST_F(T31CallTest, V29At9600) {
  Start(kV27ter | kV29);
  Call(9600, "96");
}

TEST_F(T31CallTest, V27terAt4800) {
  Start(kV27ter);
  Call(4800, "48");
}

TEST_F(T31CallTest, AnsweredAtV17_14400) {
  Start(kV27ter | kV29 | kV17, faxtest::TestPageTiff());
  Answer(14400, 14400, true, "145");
}

TEST_F(T31CallTest, AnsweredAtV29_9600) {
  Start(kV27ter | kV29, faxtest::TestPageTiff());
  Answer(14400, 9600, false, "96");
}

TEST_F(T31CallTest, AnsweredAt9600WhenHeldThere) {
  Start(kV27ter | kV29 | kV17, faxtest::TestPageTiff());
  Answer(9600, 9600, false, "96");
}

} // namespace
