// Class 1 frames byte for byte: identifiers, DIS and DCS coding and decoding,
// received frames, speed fall-back, training and DLE-doubled data.
#include <gtest/gtest.h>

#include "faxengine/class1_frames.h"
#include "runtime/error_codes.h"
#include "tests/faxengine/support/engine_fixture.h"

namespace {

using faxengine::TFaxModemData;
using faxtest::TEngineBench;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

const std::string kEnd = Bytes({0x10, 0x03});

TEST(Class1Frames, IdentifierFIF) {
  EXPECT_EQ(faxengine::IdentifierFIF("12345"), std::string(15, ' ') + "54321");
  EXPECT_EQ(faxengine::IdentifierFIF(""), std::string(20, ' '));
  EXPECT_EQ(faxengine::IdentifierFIF("+1 555 0100"), "         0010 555 1+");
  EXPECT_EQ(faxengine::IdentifierFIF("ABCDEFGHIJKLMNOPQRST"), "TSRQPONMLKJIHGFEDCBA");
}

TEST(Class1Frames, ExactBytesOfEveryFrameSent) {
  const std::string tsiFif = std::string(15, ' ') + "54321";
  struct Case {
    const char *what;
    std::function<int(faxengine::TFaxEngineData &)> send;
    std::string bytes;
  } cases[] = {
      {"TSI", faxengine::SendTSI, Bytes({0xFF, 0x03, 0x43}) + tsiFif + kEnd},
      {"CSI", faxengine::SendCSI, Bytes({0xFF, 0x03, 0x40}) + tsiFif + kEnd},
      {"DIS", [](auto &f) { return faxengine::SendDisDcs(f, true); },
       Bytes({0xFF, 0x13, 0x80, 0x00, 0x4E, 0xF9, 0x00}) + kEnd},
      {"DCS", [](auto &f) { return faxengine::SendDisDcs(f, false); },
       Bytes({0xFF, 0x13, 0x83, 0x00, 0x06, 0x88, 0x00}) + kEnd},
      {"MPS", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfMPS, true); },
       Bytes({0xFF, 0x13, 0x4F}) + kEnd},
      {"EOM", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfEOM, true); },
       Bytes({0xFF, 0x13, 0x8F}) + kEnd},
      {"EOP", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfEOP, true); },
       Bytes({0xFF, 0x13, 0x2F}) + kEnd},
      {"DCN", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfDCN, true); },
       Bytes({0xFF, 0x13, 0xFB}) + kEnd},
      {"CFR", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfCFR, true); },
       Bytes({0xFF, 0x13, 0x84}) + kEnd},
      {"FTT", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfFTT, true); },
       Bytes({0xFF, 0x13, 0x44}) + kEnd},
      {"MCF", [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfMCF, true); },
       Bytes({0xFF, 0x13, 0x8C}) + kEnd},
      {"MCF before a DIS",
       [](auto &f) { return faxengine::SendSimpleFrame(f, faxengine::fcfMCF, false); },
       Bytes({0xFF, 0x03, 0x8C}) + kEnd},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    // TSI and CSI build their FIF from this ID "12345".
    bench.fax.Session->StationID = "12345";
    TFaxModemData &m = *bench.fax.Modem;
    // DIS: a 14400 modem held to 9600. DCS: 9600, standard, scan code 5 (20 ms), 1728 wide.
    m.LocalSpeeds = {false, true, true, true, true, true, true};
    m.SpeedIndex = 4;
    m.ResChar = '0';
    m.ScanCode = 5;
    uint64_t start = bench.NowMs();
    // Every sender returns 0 when it succeeds.
    EXPECT_EQ(c.send(bench.fax), 0);
    bench.clock.SleepMs(0); // the output thread hands everything over
    EXPECT_EQ(bench.device->Written(), c.bytes);
    auto events = bench.device->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].ms - start, 20u); // the pause before the address
  }
}

// FIF bytes 2 and 3 of the DCS: speed bits, high resolution 0x40, scan-time
// bits | 0x88, wide 0x01.
TEST(Class1Frames, DcsFIFOverSpeedResolutionScanCodeAndWidth) {
  // speedBits is indexed by SpeedIndex 1 to 6, and index 0 is never used. scanBits has one row per
  // resolution, standard first, indexed by scan code.
  const uint8_t speedBits[7] = {0, 0x00, 0x08, 0x0C, 0x04, 0x28, 0x20};
  const uint8_t scanBits[2][8] = {{0x70, 0x10, 0x20, 0x20, 0x00, 0x00, 0x40, 0x40},
                                  {0x70, 0x10, 0x10, 0x20, 0x20, 0x00, 0x00, 0x40}};
  TFaxModemData m;
  // Runs all 6 × 2 × 8 × 2 = 192 combinations.
  for (uint16_t speed = 1; speed <= 6; ++speed)
    for (int fine = 0; fine < 2; ++fine)
      for (uint8_t scan = 0; scan < 8; ++scan)
        for (int wide = 0; wide < 2; ++wide) {
          m.SpeedIndex = speed;
          m.ResChar = fine ? '1' : '0';
          m.FineRes = fine;
          m.ScanCode = scan;
          // As this test sets it, bit 0 of the page flags means fine and bit 1 means wide; ResChar
          // and FineRes are set to match.
          m.PageHeader.Flags = static_cast<uint16_t>((fine ? 1 : 0) | (wide ? 2 : 0));
          // For speed 4, standard resolution, scan code 5 and narrow width this gives b2 = 0x06
          // and b3 = 0x88. These are the same FIF bytes the DCS carries in
          // ExactBytesOfEveryFrameSent.
          uint8_t b2 = static_cast<uint8_t>(0x02 | (fine ? 0x40 : 0) | speedBits[speed]);
          uint8_t b3 = static_cast<uint8_t>(scanBits[fine][scan] | 0x88 | (wide ? 0x01 : 0));
          EXPECT_EQ(faxengine::DisDcsFIF(m, false), Bytes({0x00, b2, b3, 0x00}))
              << speed << " " << fine << " " << int(scan) << " " << wide;
          // And the far end reads back what was meant.
          TFaxModemData far;
          // Decodes the DCS into a fresh TFaxModemData, as the receiving end would.
          faxengine::DecodeDisDcs(far, false, b2, b3);
          EXPECT_EQ(far.BPS, faxengine::kClass1Speeds[speed].bps);
          EXPECT_EQ(far.FineRes, fine == 1);
          EXPECT_EQ(far.WideWidth, wide == 1);
          // The receiver's minimum line bytes must equal what ComputeMinLineBytes gives for the
          // scan code and speed it decoded itself.
          EXPECT_EQ(far.MinLineBytes, [&] {
            TFaxModemData t;
            t.FineRes = fine;
            t.ScanCode = far.ScanCode;
            t.BPS = far.BPS;
            faxengine::ComputeMinLineBytes(t);
            return t.MinLineBytes;
          }());
        }
}

// The DIS offers the lower of the highest local speed and the desired speed. Highest 6 with 9600
// wanted gives the same 0x0C as highest 4 with 14400 wanted.
TEST(Class1Frames, DisFIFOffersTheCappedLocalSpeed) {
  struct Case {
    int highestLocal;
    uint16_t desired;
    uint8_t bits;
  } cases[] = {
      {6, 14400, 0x2C}, {6, 12000, 0x2C}, {6, 9600, 0x0C}, {6, 7200, 0x0C},
      {4, 14400, 0x0C}, {2, 14400, 0x08}, {6, 4800, 0x08}, {6, 2400, 0x00},
  };
  for (const Case &c : cases) {
    TFaxModemData m;
    for (int i = 1; i <= 6; ++i)
      m.LocalSpeeds[i] = i <= c.highestLocal;
    // SpeedIndex is put at the highest local speed.
    m.SpeedIndex = static_cast<uint16_t>(c.highestLocal);
    m.DesiredBPS = c.desired;
    // In every case byte 2 has 0x42 set around the speed bits, and byte 3 is 0xF9.
    EXPECT_EQ(faxengine::DisDcsFIF(m, true), Bytes({0x00, 0x42 | c.bits, 0xF9, 0x00}))
        << c.highestLocal << " " << c.desired;
  }
}

// The speed taken from a DIS is the highest that the far end offers, the local modem has and
// DesiredBPS allows. Minimum line bytes follow as scan time × bps / 8000, so scan code 5 (20 ms)
// gives 24 at 9600 and 18 at 7200.
TEST(Class1Frames, DecodingADIS) {
  struct Case {
    uint8_t b2, b3;
    uint16_t desired;
    int32_t bps;
    uint8_t scan;
    uint16_t minBytes;
  } cases[] = {
      {0x0C, 0x00, 14400, 9600, 5, 24}, {0x2C, 0x70, 14400, 14400, 0, 0},
      {0x2C, 0x10, 12000, 12000, 1, 7}, {0x2C, 0x20, 9600, 9600, 3, 12},
      {0x08, 0x30, 14400, 4800, 4, 12}, {0x00, 0x40, 14400, 4800, 7, 24}, // 4800 always counts
      {0x1C, 0x50, 14400, 9600, 6, 48}, {0x10, 0x60, 14400, 4800, 2, 6}, // V.33 alone gives nothing
      {0x04, 0x00, 7200, 7200, 5, 18},                                   // no more than wanted
  };
  for (const Case &c : cases) {
    TFaxModemData m;
    m.LocalSpeeds = {false, true, true, true, true, true, true};
    m.DesiredBPS = c.desired;
    m.ResChar = '0';
    faxengine::DecodeDisDcs(m, true, c.b2, c.b3);
    EXPECT_EQ(m.BPS, c.bps) << std::hex << int(c.b2);
    EXPECT_EQ(m.ScanCode, c.scan);
    EXPECT_EQ(m.MinLineBytes, c.minBytes);
    // None of these DIS decodes switches V17Active on.
    EXPECT_FALSE(m.V17Active);
  }
  // A modem without the fast speeds settles lower.
  TFaxModemData m;
  // Only indices 1 to 3 exist locally, so a far end offering 14400 settles at 7200, index 3.
  m.LocalSpeeds = {false, true, true, true, false, false, false};
  m.DesiredBPS = 14400;
  faxengine::DecodeDisDcs(m, true, 0x2C, 0x00);
  EXPECT_EQ(m.BPS, 7200);
  // 0x40 in byte 2 sets RemoteFine, and a later DIS without it clears it again; m is reused, so
  // each decode overwrites the one before.
  faxengine::DecodeDisDcs(m, true, 0x6C, 0x01);
  EXPECT_TRUE(m.RemoteFine);
  faxengine::DecodeDisDcs(m, true, 0x0C, 0x02);
  EXPECT_FALSE(m.RemoteFine);
  // The width code: 215 mm only, 215 and 255, 215 to 303, and the invalid 11.
  const struct {
    uint8_t bits;
    bool wide;
  } widths[] = {{0x00, false}, {0x01, true}, {0x02, true}, {0x03, false}};
  // Only the low two bits of byte 3 vary here; 0xF8 keeps the other bits set.
  for (const auto &w : widths) {
    faxengine::DecodeDisDcs(m, true, 0x0C, uint8_t(0xF8 | w.bits));
    EXPECT_EQ(m.RemoteWide, w.wide) << int(w.bits);
  }
}

// V.17 speeds use one training code and the next code up for page data, for example 145 then 146
// at 14400. The other speeds use a single code for both. The 0x44 case shows the fine bit leaves
// the speed at 9600.
TEST(Class1Frames, DecodingADcs) {
  struct Case {
    uint8_t b2;
    int32_t bps;
    bool v17;
    const char *training, *page;
  } cases[] = {
      {0x20, 14400, true, "145", "146"}, {0x28, 12000, true, "121", "122"},
      {0x24, 9600, true, "97", "98"},    {0x2C, 7200, true, "73", "74"},
      {0x04, 9600, false, "96", "96"},   {0x0C, 7200, false, "72", "72"},
      {0x08, 4800, false, "48", "48"},   {0x00, 2400, false, "24", "24"},
      {0x44, 9600, false, "96", "96"},
  };
  for (const Case &c : cases) {
    TEngineBench bench;
    TFaxModemData &m = *bench.fax.Modem;
    // As it arrives: address, control, FCF, FIF, check sequence.
    m.Response = Bytes({0xFF, 0x13, 0x83, 0x00, c.b2, 0x88, 0x00, 0x12, 0x34});
    bool negative, final;
    // ParseFrame reads m.Response as it arrived, including the two check-sequence bytes at its
    // end.
    EXPECT_EQ(faxengine::ParseFrame(bench.fax, negative, final), 0);
    EXPECT_EQ(m.BPS, c.bps) << std::hex << int(c.b2);
    EXPECT_EQ(m.V17Active, c.v17);
    EXPECT_EQ(m.ModCode, c.training);
    EXPECT_EQ(faxengine::TrainingCode(m), std::string(c.training));
    EXPECT_EQ(faxengine::PageDataCode(m), std::string(c.page));
    EXPECT_EQ(m.FineRes, (c.b2 & 0x40) != 0);
    // A decoded DCS raises a session-parameters status and marks it pending.
    EXPECT_EQ(bench.fax.Session->StatusCode, faxengine::scSessionParams);
    EXPECT_TRUE(m.StatusPending);
    EXPECT_TRUE(final);
  }
}

// fcs fills the two check-sequence bytes at the end of each frame. Bytes before the 0xFF address
// are skipped. DCN returns -6005, and a DIS lacking the fine or wide ability the page flags ask
// for returns -8060. Fewer bytes than a frame header leave final false and LastFCF 0.
TEST(Class1Frames, ParsingReceivedFrames) {
  const std::string fcs = Bytes({0x5A, 0xA5});
  struct Case {
    const char *what;
    std::string frame;
    uint16_t pageFlags;
    int result;
    bool negative, final;
    uint8_t fcf;
  } cases[] = {
      {"noise before the address", Bytes({0x00, 0x7E, 0xFF, 0x13, 0x84}) + fcs, 0, 0, false, true,
       0x84},
      {"FTT", Bytes({0xFF, 0x13, 0x44}) + fcs, 0, 0, true, true, 0x44},
      {"RTN with X bit", Bytes({0xFF, 0x13, 0x4D}) + fcs, 0, 0, true, true, 0x4D},
      {"DCN", Bytes({0xFF, 0x13, 0xFB}) + fcs, 0, -6005, false, true, 0xFB},
      {"MCF", Bytes({0xFF, 0x13, 0x8C}) + fcs, 0, 0, false, true, 0x8C},
      {"fine page, DIS without 0x40", Bytes({0xFF, 0x13, 0x80, 0x00, 0x0E, 0x01, 0x00}) + fcs, 1,
       -8060, false, true, 0x80},
      {"wide page, DIS without 2048", Bytes({0xFF, 0x13, 0x80, 0x00, 0x4E, 0x00, 0x00}) + fcs, 2,
       -8060, false, true, 0x80},
      {"fine wide page, able DIS", Bytes({0xFF, 0x13, 0x80, 0x00, 0x4E, 0x01, 0x00}) + fcs, 3, 0,
       false, true, 0x80},
      {"too short", Bytes({0x00, 0xFF}), 0, 0, false, false, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    TFaxModemData &m = *bench.fax.Modem;
    m.PageHeader.Flags = c.pageFlags;
    m.Response = c.frame;
    // negative and final start out opposite to most of the expected values, so each expectation
    // proves the value was written.
    bool negative = true, final = false;
    EXPECT_EQ(faxengine::ParseFrame(bench.fax, negative, final), c.result);
    EXPECT_EQ(negative, c.negative);
    EXPECT_EQ(final, c.final);
    EXPECT_EQ(m.LastFCF, c.fcf);
    // GotCFR is set only for the CFR code 0x84, which here comes from the noise case.
    EXPECT_EQ(m.GotCFR, c.fcf == 0x84);
    EXPECT_EQ(m.Response, ""); // ready for the next answer
  }
}

// Frames as the modem delivers them after CONNECT, through the collector:
// DLE doubled, DLE ETX, then OK or ERROR.
TEST(Class1Frames, ReceivedFramesThroughTheCollector) {
  TEngineBench bench;
  TFaxModemData &m = *bench.fax.Modem;
  bench.fax.Session->StationID = "QV";
  // Stops at the first result that ends a collection (a frame, a bad frame or an answer line).
  // Bytes that give hrMore are not recorded.
  auto feed = [&](const std::string &bytes, std::vector<faxengine::THdlcScan> &seen) {
    for (char c : bytes) {
      faxengine::THdlcScan r = faxengine::ScanHdlcByte(m, static_cast<uint8_t>(c));
      if (r != faxengine::hrMore)
        seen.push_back(r);
      if (r == faxengine::hrFrame || r == faxengine::hrBadFrame || r == faxengine::hrLine)
        return;
    }
  };
  // A CSI whose FIF holds CR LF and whose check sequence holds a DLE.
  std::string id = "\r\n+1 555 0100\x10"
                   "ABCDEF";
  // Exactly 20 bytes: CR, LF, "+1 555 0100", DLE and "ABCDEF".
  ASSERT_EQ(id.size(), 20u);
  // The FIF carries the ID reversed, the way IdentifierFIF builds it.
  std::string fif(id.rbegin(), id.rend());
  // The check sequence 0x10 0x0D puts a DLE outside the FIF too.
  std::string frame = Bytes({0xFF, 0x03, 0x40}) + fif + Bytes({0x10, 0x0D});
  std::string wire;
  // The modem doubles each DLE on the wire, and the collector must undo that so Response equals
  // frame.
  for (char c : frame) {
    wire += c;
    if (c == 0x10)
      wire += c;
  }
  // PrepareResponse resets the collector before each new answer is gathered.
  faxengine::PrepareResponse(bench.fax);
  std::vector<faxengine::THdlcScan> seen;
  feed("\r\nCONNECT\r\n" + wire + kEnd + "\r\nOK\r\n", seen);
  EXPECT_EQ(seen, (std::vector<faxengine::THdlcScan>{faxengine::hrConnect, faxengine::hrFrame}));
  EXPECT_EQ(m.Response, frame);
  bool negative, final;
  EXPECT_EQ(faxengine::ParseFrame(bench.fax, negative, final), 0);
  // Reversed back, CR, LF and DLE each become a space, which gives the two leading spaces and the
  // one before ABCDEF.
  EXPECT_EQ(bench.fax.Session->RemoteID, "  +1 555 0100 ABCDEF"); // control bytes blanked
  EXPECT_EQ(bench.fax.Session->StatusCode, faxengine::scGotRemoteID);
  // The control byte 0x03 leaves final false; frames with 0x13 set it.
  EXPECT_FALSE(final);

  // A frame followed by ERROR (bad check sequence) is dropped.
  seen.clear();
  // ERROR after the DLE ETX turns the collected frame into hrBadFrame.
  feed("\r\nCONNECT\r\n" + Bytes({0xFF, 0x13, 0x80, 0x00, 0x4E}) + kEnd + "\r\nERROR\r\n", seen);
  EXPECT_EQ(seen, (std::vector<faxengine::THdlcScan>{faxengine::hrConnect, faxengine::hrBadFrame}));
  // NO CARRIER instead of CONNECT is an answer line.
  faxengine::PrepareResponse(bench.fax);
  seen.clear();
  feed("\r\nNO CARRIER\r\n", seen);
  EXPECT_EQ(seen, (std::vector<faxengine::THdlcScan>{faxengine::hrLine}));
  // ResponseIsNoCarrier recognises the collected answer line.
  EXPECT_TRUE(faxengine::ResponseIsNoCarrier(m));
  // A frame longer than the buffer is cut, and what follows it is not a second frame.
  faxengine::PrepareResponse(bench.fax);
  seen.clear();
  // 3 + 300 bytes exceed kResponseMax, so Response is cut at that size, and the bytes past the
  // limit are not taken as a second frame.
  feed("\r\nCONNECT\r\n" + Bytes({0xFF, 0x13, 0x80}) + std::string(300, 'x') + kEnd + "\r\nOK\r\n",
       seen);
  EXPECT_EQ(seen, (std::vector<faxengine::THdlcScan>{faxengine::hrConnect, faxengine::hrFrame}));
  EXPECT_EQ(m.Response.size(), faxengine::kResponseMax);
}

// Each step moves to the next lower index that both sides have. From 6, index 5 is missing
// remotely and index 3 locally, so the steps are 9600 (4), 4800 (2) and 2400 (1).
TEST(Class1Frames, LowerSpeedSkipsSpeedsOneSideLacks) {
  TFaxModemData m;
  m.LocalSpeeds = {false, true, true, false, true, true, true};  // no 7200
  m.RemoteSpeeds = {false, true, true, true, true, false, true}; // no 12000
  m.SpeedIndex = 6;
  std::vector<int32_t> steps;
  // LowerSpeed returns false at index 1, where nothing is lower, and leaves BPS at 2400.
  while (faxengine::LowerSpeed(m))
    steps.push_back(m.BPS);
  EXPECT_EQ(steps, (std::vector<int32_t>{9600, 4800, 2400}));
  EXPECT_EQ(m.SpeedIndex, 1);
  EXPECT_EQ(m.BPS, 2400);
  // From index 4, index 3 is missing locally, so the step goes to 4800, and the minimum line bytes
  // are recomputed: 20 ms × 4800 / 8000 = 12.
  m.ScanCode = 5;
  m.SpeedIndex = 4;
  ASSERT_TRUE(faxengine::LowerSpeed(m));
  EXPECT_EQ(m.MinLineBytes, 20 * 4800 / 8000);
}

// The training check is all zero bytes followed by DLE ETX. In every case here there are bps × 18
// / 100 zero bytes, so 2400 gives 432.
TEST(Class1Frames, TrainingCheckLengths) {
  for (auto [bps, n] : {std::pair{2400, 432}, {9600, 1728}, {14400, 2592}}) {
    TEngineBench bench;
    bench.fax.Modem->BPS = bps;
    EXPECT_EQ(faxengine::SendTCF(bench.fax), 0);
    bench.clock.SleepMs(0);
    EXPECT_EQ(bench.device->Written(), std::string(static_cast<size_t>(n), '\0') + kEnd) << bps;
  }
}

// Every DLE is doubled, including one that ends the data, and no DLE ETX is added after it.
TEST(Class1Frames, DataIsWrittenWithDleDoubled) {
  struct Case {
    const char *what;
    std::string data;
  } cases[] = {
      {"DLE ETX inside", Bytes({0x01, 0x10, 0x03, 0x02})},
      {"DLE at the end", Bytes({0x10})},
      // The doubled DLE straddles the 8192-byte buffer.
      {"across the buffer boundary",
       std::string(8191, 'a') + Bytes({0x10, 0x03}) + std::string(100, 'b')},
      {"buffer exactly full", std::string(8192, 'c')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    EXPECT_EQ(faxengine::SendDataDoubled(bench.fax,
                                         reinterpret_cast<const uint8_t *>(c.data.data()),
                                         static_cast<uint32_t>(c.data.size())),
              0);
    bench.clock.SleepMs(0);
    std::string expected;
    // Builds the expected wire bytes by doubling each 0x10.
    for (char b : c.data) {
      expected += b;
      if (b == 0x10)
        expected += b;
    }
    EXPECT_EQ(bench.device->Written(), expected);
  }
}

// Class 1 is selected first, then the speed list is asked for with AT+FTM=? when transmitting or
// AT+FRM=? when receiving. SpeedIndex ends at the highest speed listed, and codes 73/74 and 97/98
// set LocalV17 at indices 3 and 4. ERROR, or a list with no speeds, returns false and leaves
// SpeedIndex at 1.
TEST(QueryClass1Speeds, SpeedListsFromTheModem) {
  const std::string ok = "\r\nOK\r\n";
  struct Case {
    const char *what;
    bool transmit;
    std::vector<std::optional<std::string>> answers;
    bool result;
    uint16_t index;
    bool v17_7200, v17_9600;
    std::string written;
  } cases[] = {
      {"T.31 modem",
       true,
       {ok, "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n" + ok},
       true,
       6,
       true,
       true,
       "AT+FCLASS=1\rAT+FTM=?\r"},
      {"receiver, V.29 only",
       false,
       {ok, "\r\n+FRM: 24,48,72,96\r\n" + ok},
       true,
       4,
       false,
       false,
       "AT+FCLASS=1\rAT+FRM=?\r"},
      {"V.27 ter only",
       true,
       {ok, "\r\n24,48\r\n" + ok},
       true,
       2,
       false,
       false,
       "AT+FCLASS=1\rAT+FTM=?\r"},
      {"no Class 1", true, {"\r\nERROR\r\n"}, false, 1, false, false, "AT+FCLASS=1\r"},
      {"silent list", true, {ok}, false, 1, false, false, "AT+FCLASS=1\rAT+FTM=?\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    bench.ScriptAnswers(c.answers);
    EXPECT_EQ(faxengine::QueryClass1Speeds(bench.fax, c.transmit), c.result);
    TFaxModemData &m = *bench.fax.Modem;
    EXPECT_EQ(m.SpeedIndex, c.index);
    EXPECT_EQ(m.LocalV17[3], c.v17_7200);
    EXPECT_EQ(m.LocalV17[4], c.v17_9600);
    EXPECT_EQ(bench.device->Written(), c.written);
    // The port is not left dispatching after the query.
    EXPECT_FALSE(bench.port->Dispatching());
  }
}

} // namespace
