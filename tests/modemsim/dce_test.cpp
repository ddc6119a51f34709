// The modem model in process on a hand-moved clock: AT set, Class 1 frames
// and data both ways, faults, scenario steps and captures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "faximage/qff_format.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/harness.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {
namespace {

// Ends the DTE's data after a Class 1 +FTH or +FTM CONNECT.
const std::string kDleEtx("\x10\x03", 2);

// One HDLC frame as a Class 1 DTE sends it: built by MakeFrame, DLEs doubled, DLE ETX after.
std::string FrameToSend(uint8_t fcf, const std::string &fif, bool final) {
  return DleDouble(MakeFrame(fcf, fif, final)) + kDleEtx;
}

using qvtest::ReadFile;

// The control field is the third byte. Its low bit is masked off, so a frame sent as fcfTsi | 1
// compares equal to fcfTsi. Frames under three bytes give 0.
uint8_t Fcf(const std::string &frame) {
  return frame.size() >= 3 ? static_cast<uint8_t>(frame[2]) & 0xFE : 0;
}

// With echo on, each command comes back followed by "\r" before the result. E0 turns echo off and
// AT&F turns it back on. V0 makes results numeric ("0" OK, "4" ERROR), and ATZ brings back verbose
// results.
TEST(AtSet, EchoUntilE0AndBackAfterFactoryReset) {
  Harness h;
  EXPECT_EQ(h.Command("AT"), "AT\r\r\nOK\r\n");
  EXPECT_EQ(h.Command("ATE0"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(h.Command("AT"), "\r\nOK\r\n");
  EXPECT_EQ(h.Command("AT&F"), "\r\nOK\r\n");
  EXPECT_EQ(h.Command("AT"), "AT\r\r\nOK\r\n");
  EXPECT_EQ(h.Command("ATE0V0", "0\r"), "ATE0V0\r0\r");
  EXPECT_EQ(h.Command("ATX9", "4\r"), "4\r"); // numeric ERROR
  EXPECT_EQ(h.Command("ATZ"), "\r\nOK\r\n");  // verbose again, echo back on after the line
}

// Each case waits for the last line of its expected answer: information lines, then OK, or a lone
// ERROR.
TEST(AtSet, QueriesAnswerWithAnInformationLineThenOk) {
  Harness h({"--classes", "0,1,2"});
  h.Command("ATE0");
  struct Case {
    const char *command;
    const char *answer;
  } cases[] = {
      {"AT+FCLASS=?", "\r\n0,1,2\r\n\r\nOK\r\n"},
      {"AT+FCLASS?", "\r\n0\r\n\r\nOK\r\n"},
      {"AT+FCLASS=2.0", "\r\nERROR\r\n"},
      {"AT+FCLASS=1", "\r\nOK\r\n"},
      {"AT+FCLASS?", "\r\n1\r\n\r\nOK\r\n"},
      {"AT+FTM=?", "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n"},
      {"AT+FRM=?", "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n"},
      {"ATS7=45S7?", "\r\n045\r\n\r\nOK\r\n"},
      {"ATI3", "\r\nQuorvaFAX QVMODEMSIM 1.0\r\n\r\nOK\r\n"},
      {"AT+FMFR?", "\r\nQuorvaFAX\r\n\r\nOK\r\n"},
      {"AT+FRS=5", "\r\nOK\r\n"},
      {"AT+FDT", "\r\nERROR\r\n"},
      {"ATQ", "\r\nOK\r\n"},
      {"garbage without a prefix\rAT", "\r\nOK\r\n"},
  };
  // Commands are sent one after another on a single harness, so each case sees the class set by
  // the ones before.
  for (const auto &c : cases) {
    std::string expect = c.answer;
    // The last line is found by searching back from three characters before the end. For
    // "\r\n0,1,2\r\n\r\nOK\r\n" the search finds the pair before OK, giving "OK\r\n", which is
    // trimmed to "OK". For "\r\nERROR\r\n" it finds position 0, giving "ERROR".
    std::string last = expect.substr(expect.rfind("\r\n", expect.size() - 3) + 2);
    last = last.substr(0, last.size() - 2);
    EXPECT_EQ(h.Command(c.command, last), expect) << c.command;
  }
}

// The modem answers +++ only after 1500 ms of quiet before and more than 900 ms after, here 1100
// ms. Sent in one go with a command, +++ is noise and ATH0 is answered.
TEST(AtSet, EscapeNeedsASecondOfQuietOnBothSides) {
  Harness h;
  h.Command("ATE0");
  h.Advance(1500);
  h.Send("+++");
  h.Advance(900);
  EXPECT_EQ(h.out, "");
  h.Advance(200);
  EXPECT_EQ(h.Take(), "\r\nOK\r\n");
  h.Send("+++ATH0\r"); // no guard: just noise before a command
  h.Advance(1200);
  EXPECT_EQ(h.Take(), "\r\nOK\r\n");
}

// Plays a Class 1 sender (DTE) through one page; returns the post-page answer's code.
uint8_t SendPageClass1(Harness &h, const std::string &page, bool call,
                       const T30Params &dcs = T30Params{0, 3, 0, 2, 0, 0, 0, 0}) {
  // With call set, the whole setup runs: dial, CSI and DIS from the far end, TSI and DCS from the
  // DTE, training of 1728 zero bytes, and CFR. Without it, only a page and EOP are sent on the
  // session already open.
  std::string frame, result;
  if (call) {
    h.Command("ATE0");
    h.Command("AT+FCLASS=1");
    h.Send("ATD5550200\r");
    EXPECT_TRUE(h.ReadFrame(frame, result));
    EXPECT_EQ(Fcf(frame), fcfCsi);
    EXPECT_EQ(result, "OK");
    h.Command("AT+FRH=3", "CONNECT");
    // The CONNECT taken by Command is put back in front of h.out, as after ATD, before ReadFrame
    // reads the frame.
    h.out = "CONNECT\r\n" + h.out;
    EXPECT_TRUE(h.ReadFrame(frame, result));
    EXPECT_EQ(Fcf(frame), fcfDis);
    h.Command("AT+FTH=3", "CONNECT");
    // TSI is not the final frame, so the modem answers CONNECT for the next one. The DCS is final
    // and is answered with OK.
    h.Send(FrameToSend(fcfTsi | 1, IdFif("+1 555 0100"), false));
    EXPECT_TRUE(h.WaitFor("CONNECT"));
    h.Take();
    h.Send(FrameToSend(fcfDcs | 1, DcsFif(dcs, false), true));
    EXPECT_TRUE(h.WaitFor("OK"));
    h.Take();
    h.Command("AT+FTM=96", "CONNECT");
    // The training check: 1728 zero bytes at +FTM=96.
    h.Send(std::string(1728, '\0') + kDleEtx);
    EXPECT_TRUE(h.WaitFor("OK"));
    h.Take();
    h.Command("AT+FRH=3", "CONNECT");
    h.out = "CONNECT\r\n" + h.out;
    EXPECT_TRUE(h.ReadFrame(frame, result));
    EXPECT_EQ(Fcf(frame), fcfCfr);
  }
  h.Command("AT+FTM=96", "CONNECT");
  h.Send(DleDouble(page) + kDleEtx);
  EXPECT_TRUE(h.WaitFor("OK", 60000));
  h.Take();
  h.Command("AT+FTH=3", "CONNECT");
  h.Send(FrameToSend(fcfEop | 1, "", true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Take();
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  EXPECT_TRUE(h.ReadFrame(frame, result));
  // The far end's answer to EOP must carry a good check sequence. Its control field is the result.
  EXPECT_TRUE(FcsOk(frame));
  return Fcf(frame);
}

TEST(Class1, SendsAPageToTheAnsweringFarEndAndCapturesIt) {
  std::string cap = qvtest::ScratchDir() + "cap";
  Harness h({"--answer", "1", "--capture", cap});
  std::string page = BuiltInPages()[1].data;
  // Adds a DLE before an ETX and a DLE pair, so doubling is tested both ways. The far end must
  // still keep the page as given.
  page.insert(100, std::string("\x10\x03\x10\x10", 4)); // DLEs to double, one before an ETX
  EXPECT_EQ(SendPageClass1(h, page, true), fcfMcf);
  h.Command("AT+FTH=3", "CONNECT");
  h.Send(FrameToSend(fcfDcn | 1, "", true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Command("ATH");
  EXPECT_TRUE(h.sim.Done());
  EXPECT_EQ(h.sim.Far()->Pages(), 1);
  EXPECT_EQ(h.sim.Far()->ReceivedPages().at(0), page);
  EXPECT_EQ(h.sim.Far()->RemoteId(), "+1 555 0100");
  EXPECT_EQ(h.sim.ExitCode(h.now), 0);
  EXPECT_NE(h.sim.Summary(h.now).find("result=OK mode=answer class=1 pages=1 bps=9600"),
            std::string::npos)
      << h.sim.Summary(h.now);

  // commands.log lines are a time in ms, padded with spaces, then the command, with times never
  // falling. std::stol skips the leading spaces.
  EXPECT_EQ(ReadFile(cap + "/page-1.raw"), page);
  std::string commands = ReadFile(cap + "/commands.log");
  EXPECT_NE(commands.find("ATD5550200\n"), std::string::npos);
  std::istringstream lines(commands);
  std::string line;
  long last = -1;
  while (std::getline(lines, line)) { // "    1234 AT..." with rising times
    long ms = std::stol(line);
    EXPECT_GE(ms, last);
    last = ms;
    // find_first_not_of skips the time to where the command starts.
    EXPECT_EQ(line.substr(line.find_first_not_of(" 0123456789"), 2), "AT");
  }
  std::string frames = ReadFile(cap + "/frames.log");
  // frames.log shows each frame's direction, name and bytes in hex.
  EXPECT_NE(frames.find("dte> DCS: FF 13 83 00 06 74"), std::string::npos) << frames;
  EXPECT_NE(frames.find("<dte MCF: FF 13 8C"), std::string::npos);
  EXPECT_NE(ReadFile(cap + "/bytes.log").find("> 41 54 44 35"), std::string::npos); // "ATD5"
}

// The far end calls with a ring every two seconds, and the DTE plays the Class 1 receiver. A +FRM
// at another speed than the DCS's 9600 gives +FCERROR. +FRM=96 takes the training until NO
// CARRIER, then the DTE answers CFR.
TEST(Class1, ReceivesBothPagesFromTheCallingFarEnd) {
  Harness h({"--call", "1", "--ring-interval", "2"});
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  EXPECT_TRUE(h.WaitFor("RING", 5000));
  h.Take();
  h.Command("ATA", "CONNECT");
  h.Send(FrameToSend(fcfCsi, IdFif("+1 555 0200"), false));
  EXPECT_TRUE(h.WaitFor("CONNECT"));
  h.Take();
  h.Send(FrameToSend(fcfDis, DisFif(T30Params{0, 3, 0, 2, 0, 0, 0, 0}), true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Take();
  std::string frame, result;
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  EXPECT_EQ(Fcf(frame), fcfTsi);
  // The 20 bytes after address, control and FCF hold the sender's ID.
  EXPECT_EQ(IdFromFif(frame.substr(3, 20)), "QV MODEMSIM");
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  EXPECT_EQ(Fcf(frame), fcfDcs);
  EXPECT_EQ(ParamsFromDcs(frame.substr(3, 3)).Bps(), 9600);
  EXPECT_EQ(h.Command("AT+FRM=146", "+FCERROR"), "\r\n+FCERROR\r\n"); // training runs at 9600
  h.Command("AT+FRM=96", "NO CARRIER");
  h.Command("AT+FTH=3", "CONNECT");
  h.Send(FrameToSend(fcfCfr, "", true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Take();
  std::vector<SimPage> pages = BuiltInPages();
  for (size_t n = 0; n < pages.size(); ++n) {
    h.Command("AT+FRM=96", "CONNECT");
    uint64_t start = h.now;
    ASSERT_TRUE(h.WaitFor("NO CARRIER", 60000));
    // Paced at the line rate: no faster than 9600 bit/s.
    EXPECT_GE(h.now - start, pages[n].data.size() * 8 * 1000 / 9600 * 9 / 10);
    std::string data;
    size_t end = 0;
    ASSERT_TRUE(UnDle(h.out, data, end));
    EXPECT_EQ(data, pages[n].data + std::string(kCarrierTail, '\0')) << "page " << n + 1;
    EXPECT_EQ(h.out.substr(end), "\r\nNO CARRIER\r\n");
    h.Take();
    h.Command("AT+FRH=3", "CONNECT");
    h.out = "CONNECT\r\n" + h.out;
    ASSERT_TRUE(h.ReadFrame(frame, result));
    // MPS follows each page but the last, which gets EOP.
    EXPECT_EQ(Fcf(frame), n + 1 < pages.size() ? fcfMps : fcfEop);
    h.Command("AT+FTH=3", "CONNECT");
    h.Send(FrameToSend(fcfMcf, "", true));
    EXPECT_TRUE(h.WaitFor("OK"));
    h.Take();
  }
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  // After the last MCF the far end ends the call with DCN.
  EXPECT_EQ(Fcf(frame), fcfDcn);
  h.Command("ATH");
  EXPECT_TRUE(h.sim.Done());
  EXPECT_EQ(h.sim.Far()->Pages(), 2);
  EXPECT_EQ(h.sim.Far()->RemoteId(), "+1 555 0200");
}

// A receive waiting with +FRH stays silent for 3 s with no frame to give. A single byte from the
// DTE ends it with OK within 100 ms.
TEST(Class1, AnyDteByteEndsAReceiveWithOk) {
  Harness h({"--answer", "1"});
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  h.Send("ATD1\r");
  std::string frame, result;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result)); // DIS; nothing else comes now
  h.Send("AT+FRH=3\r");
  h.Advance(3000);
  EXPECT_EQ(h.Take(), "");
  h.Send(" ");
  EXPECT_TRUE(h.WaitFor("OK", 100));
}

// The X level decides how far a dial fault is told. At X4 each fault has its own result. busy at
// X1 and no-dialtone at X3 give NO CARRIER.
TEST(Faults, DialFaultsGiveTheirResultCodes) {
  struct Case {
    const char *fault;
    const char *x;
    const char *result;
  } cases[] = {
      {"busy", "ATX4", "BUSY"},
      {"busy", "ATX1", "NO CARRIER"},
      {"no-answer", "ATX4", "NO ANSWER"},
      {"no-dialtone", "ATX4", "NO DIALTONE"},
      {"no-dialtone", "ATX3", "NO CARRIER"},
      {"voice", "ATX4", "VOICE"},
      {"vcon", "ATX4", "VCON"},
      {"no-carrier", "ATX4", "NO CARRIER"},
  };
  for (const auto &c : cases) {
    Harness h({"--answer", "2", "--fault", c.fault});
    h.Command("ATE0");
    h.Command(c.x);
    h.Command("AT+FCLASS=2");
    h.Send("ATDT5550200\r");
    EXPECT_TRUE(h.WaitFor(c.result, 10000)) << c.fault << " " << c.x;
    EXPECT_EQ(h.Take(), std::string("\r\n") + c.result + "\r\n") << c.fault;
  }
  // With silence the dial gives no result in 90 s. The DTE's ATH0 is still answered OK.
  Harness h({"--answer", "1", "--fault", "silence"});
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  h.Send("ATD5550200\r");
  h.Advance(90000, 50);
  EXPECT_EQ(h.Take(), "");
  EXPECT_EQ(h.Command("ATH0"), "\r\nOK\r\n"); // the DTE gives up and hangs up
}

// error-init answers the first ATZ with ERROR and the next with OK. slow=700 holds every result
// past 650 ms while the echo comes at once. fcerror makes +FRM=96 give +FCERROR.
TEST(Faults, ErrorInitSlowAndFcerror) {
  Harness h({"--fault", "error-init", "--fault", "slow=700", "--fault", "fcerror"});
  h.Send("ATZ\r");
  h.Advance(650);
  EXPECT_EQ(h.out, "ATZ\r");
  EXPECT_TRUE(h.WaitFor("ERROR", 100));
  h.Take();
  h.Send("ATZ\r");
  h.Advance(650);
  EXPECT_EQ(h.Take(), "ATZ\r");
  EXPECT_TRUE(h.WaitFor("OK", 100));
  h.Take();
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  h.Command("ATH1");
  EXPECT_EQ(h.Command("AT+FRM=96", "+FCERROR"), "\r\n+FCERROR\r\n");
}

// bad-fcs=2 spoils the second frame (DIS): noise before the 0xFF address and a bad check sequence,
// with ERROR. The next +FRH brings it again, intact.
TEST(Faults, BadFcsDamagesTheNthFrameThenItComesAgain) {
  Harness h({"--answer", "1", "--fault", "bad-fcs=2"});
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  h.Send("ATD5550200\r");
  std::string frame, result;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  EXPECT_EQ(result, "OK");
  EXPECT_TRUE(FcsOk(frame));
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  EXPECT_EQ(result, "ERROR");
  EXPECT_NE(frame[0], '\xFF'); // noise before the address
  size_t ff = frame.find('\xFF');
  ASSERT_NE(ff, std::string::npos);
  EXPECT_FALSE(FcsOk(frame.substr(ff)));
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  ASSERT_TRUE(h.ReadFrame(frame, result));
  EXPECT_EQ(result, "OK");
  EXPECT_EQ(Fcf(frame), fcfDis);
  EXPECT_TRUE(FcsOk(frame));
}

// +FRH=3 and the frame it brings (with its check sequence); 0 when none came.
uint8_t NextFrame(Harness &h, std::string &frame) {
  // The CONNECT taken by Command is put back for ReadFrame. No frame gives 0.
  std::string result;
  h.Command("AT+FRH=3", "CONNECT");
  h.out = "CONNECT\r\n" + h.out;
  return h.ReadFrame(frame, result) ? Fcf(frame) : 0;
}

// Answers the calling far end as a Class 1 receiver with CSI and DIS (caps).
void AnswerWithDis(Harness &h, const T30Params &caps) {
  // CSI goes as a non-final frame, DIS with the given capabilities as final, and OK ends the pair.
  h.Command("ATE0");
  h.Command("AT+FCLASS=1");
  EXPECT_TRUE(h.WaitFor("RING", 5000));
  h.Command("ATA", "CONNECT");
  h.Send(FrameToSend(fcfCsi, IdFif("1"), false));
  h.Send(FrameToSend(fcfDis, DisFif(caps), true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Take();
}

// ... then takes its TSI and DCS, the training, and answers CFR: up to the
// first page's +FRM. The DCS.
T30Params AnswerClass1(Harness &h, const T30Params &caps = T30Params{0, 3, 0, 2, 0, 0, 0, 0}) {
  // Reads the next two frames and keeps the parameters of whichever is a DCS. If neither is one,
  // the result stays default-constructed.
  AnswerWithDis(h, caps);
  std::string frame;
  T30Params dcs;
  for (int i = 0; i < 2; ++i)
    if (NextFrame(h, frame) == fcfDcs)
      dcs = ParamsFromDcs(frame.substr(3, 3));
  // Training runs until NO CARRIER, then CFR. The first page's +FRM is left to the caller.
  h.Command("AT+FRM=96", "NO CARRIER");
  h.Command("AT+FTH=3", "CONNECT");
  h.Send(FrameToSend(fcfCfr, "", true));
  EXPECT_TRUE(h.WaitFor("OK"));
  h.Take();
  return dcs;
}

// The carrier goes in page N whatever its length: a long page after 1000
// bytes, a short one halfway. The line is dead then: the post-page message
// the far end had on its way never arrives.
TEST(Faults, DropPageEndsTheCarrierInThatPage) {
  const std::string white("\x00\x80\xB2\x59\x01\x00", 6);
  const std::string end("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
  const std::string shortPage = white + white + white + end;
  std::string shortFile =
      WriteQff("short.qff", {{faximage::pfLineRecords, LineRecords({white, white, white, end})},
                             {faximage::pfLineRecords, LineRecords({white, white, white, end})}});
  std::vector<SimPage> builtIn = BuiltInPages();
  struct Case {
    const char *name;
    std::vector<std::string> send;
    std::string pages[2];
  } cases[] = {
      {"built-in pages", {}, {builtIn[0].data, builtIn[1].data}},
      {"pages of 30 bytes", {"--send", shortFile}, {shortPage, shortPage}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--call", "1", "--fault", "drop-page=2"};
    args.insert(args.end(), c.send.begin(), c.send.end());
    Harness h(args);
    // drop-page=2: page 1 arrives whole with its tail and is confirmed, while page 2 is cut to a
    // shorter prefix.
    AnswerClass1(h);
    std::string frame;
    for (int n = 0; n < 2; ++n) {
      h.Command("AT+FRM=96", "CONNECT");
      ASSERT_TRUE(h.WaitFor("NO CARRIER", 60000));
      std::string data;
      size_t end = 0;
      // Take empties h.out, so the next NextFrame starts clean.
      ASSERT_TRUE(UnDle(h.Take(), data, end));
      if (n == 0) {
        EXPECT_EQ(data, c.pages[0] + std::string(kCarrierTail, '\0'));
        EXPECT_EQ(NextFrame(h, frame), fcfMps);
        h.Command("AT+FTH=3", "CONNECT");
        h.Send(FrameToSend(fcfMcf, "", true));
        EXPECT_TRUE(h.WaitFor("OK"));
        h.Take();
      } else {
        EXPECT_LT(data.size(), c.pages[1].size()); // cut short
        EXPECT_EQ(data, c.pages[1].substr(0, data.size()));
      }
    }
    // After 3 s the DTE's +FRH still gets only NO CARRIER. The far end's session is not done and
    // records the DTE's hang-up.
    h.Advance(3000); // long enough for the far end's EOP to have come
    EXPECT_EQ(h.Command("AT+FRH=3", "NO CARRIER"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(h.sim.Done());
    EXPECT_EQ(h.sim.Far()->Failure(), "the DTE hung up before the end");
  }
}

// Line time runs from the DTE's first byte, not from CONNECT: a sender that
// starts late cannot pour a page into the modem at once.
TEST(Pacing, PageDataGoesAtTheLineRateFromTheFirstByte) {
  // 3600 bytes × 8 / 9600 bit/s is 3 s. Class 1 goes off hook and sends with +FTM=96, while Class
  // 2.0 dials and sends after +FDT.
  const std::string page(3600, '\x55'); // 3 s at 9600 bit/s
  for (const char *fclass : {"1", "2.0"}) {
    SCOPED_TRACE(fclass);
    Harness h({"--answer", fclass});
    h.Command("ATE0");
    h.Command(std::string("AT+FCLASS=") + fclass);
    if (std::string(fclass) == "1") {
      h.Command("ATH1");
      h.Command("AT+FTM=96", "CONNECT");
    } else {
      h.Command("AT+FIS=0,3,0,2,0,0,0,0");
      h.Command("ATD1");
      h.Command("AT+FDT", "CONNECT");
    }
    // 3 s of waiting after CONNECT must not count as line time for the page.
    h.Advance(3000);
    uint64_t first = h.now;
    h.Send(page + kDleEtx);
    ASSERT_TRUE(h.WaitFor("OK", 10000));
    // Lower bound (3600 - 256) × 8000 / 9600 = 2786 ms, with 256 bytes of allowance. Upper bound
    // 3000 + 500 ms.
    EXPECT_GE(h.now - first, (page.size() - 256) * 8 * 1000 / 9600);
    EXPECT_LE(h.now - first, page.size() * 8 * 1000 / 9600 + 500);
  }
}

// A wide (2048-pixel) page both ways: the far end offers the width in its DIS
// and takes a page under a wide DCS; sending, it announces a wide page in its
// DCS, and gives up on a receiver without the width.
TEST(Class1, WidePagesBothWays) {
  // The page is 2048 pixels wide. The first block only reads the answering far end's DIS, which
  // must offer wd 1.
  std::string page = BuiltInPages(2048)[0].data;
  {
    Harness h({"--answer", "1"});
    h.Command("ATE0");
    h.Command("AT+FCLASS=1");
    h.Send("ATD5550200\r");
    std::string frame, result;
    ASSERT_TRUE(h.ReadFrame(frame, result)); // CSI
    ASSERT_EQ(NextFrame(h, frame), fcfDis);
    EXPECT_EQ(ParamsFromDis(frame.substr(3, 3)).wd, 1);
  }
  Harness h({"--answer", "1"});
  // Under a DCS with wd 1 the wide page is confirmed with MCF and recorded with wd 1.
  EXPECT_EQ(SendPageClass1(h, page, true, T30Params{0, 3, 1, 2, 0, 0, 0, 0}), fcfMcf);
  ASSERT_EQ(h.sim.Far()->ReceivedPages().size(), 1u);
  EXPECT_EQ(h.sim.Far()->ReceivedPages()[0], page);
  EXPECT_EQ(h.sim.Far()->ReceivedParams()[0].wd, 1);
  {
    // Rows of 1728 pixels under a DCS of 2048 are a page decoded wrong: RTN.
    Harness bad({"--answer", "1"});
    EXPECT_EQ(SendPageClass1(bad, BuiltInPages()[0].data, true, T30Params{0, 3, 1, 2, 0, 0, 0, 0}),
              fcfRtn);
    EXPECT_TRUE(bad.sim.Far()->ReceivedPages().empty());
  }

  std::string wide = WriteQff("wide.qff", {{faximage::pfWide, page}});
  // Calling with a wide page: a receiver offering wd 1 gets a DCS with wd 1 and the page. One
  // without it gets DCN and no page, and the far end records why.
  for (int receiverWd : {1, 0}) {
    SCOPED_TRACE(receiverWd ? "receiver takes 2048" : "receiver takes 1728 only");
    Harness r({"--call", "1", "--send", wide});
    if (receiverWd) {
      EXPECT_EQ(AnswerClass1(r, T30Params{0, 3, 1, 2, 0, 0, 0, 0}).wd, 1);
      r.Command("AT+FRM=96", "CONNECT");
      ASSERT_TRUE(r.WaitFor("NO CARRIER", 60000));
      std::string data;
      size_t end = 0;
      ASSERT_TRUE(UnDle(r.Take(), data, end));
      EXPECT_EQ(data, page + std::string(kCarrierTail, '\0'));
      continue;
    }
    AnswerWithDis(r, T30Params{0, 3, 0, 2, 0, 0, 0, 0});
    std::string frame;
    EXPECT_EQ(NextFrame(r, frame), fcfDcn);
    EXPECT_EQ(r.sim.Far()->Failure(), "page 1 is 2048 pixels wide, the receiver takes 1728");
  }
}

// page-status=2@1 answers RTN to every try of page 1, the second on the open session. No page is
// kept.
TEST(Faults, PageStatusAnswersThatPageEachTime) {
  Harness h({"--answer", "1", "--fault", "page-status=2@1"});
  std::string page = BuiltInPages()[0].data;
  EXPECT_EQ(SendPageClass1(h, page, true), fcfRtn);
  EXPECT_EQ(SendPageClass1(h, page, false), fcfRtn);
  EXPECT_EQ(h.sim.Far()->Pages(), 0);
}

// A step matches a command by regular expression, then may wait, give reply lines and add faults.
// Reply lines go out ending in CRLF with none in front, and an empty reply sends nothing.
TEST(Scenario, StepsReplyWaitAndAddFaults) {
  std::string file = qvtest::ScratchDir() + "steps.txt";
  // "\\+" and "\\?" put \+ and \? in the file, so they match the characters themselves.
  std::ofstream(file) << "# a modem that lists one class and then meets a busy line\n"
                         "expect: AT\\+FCLASS=\\?\n"
                         "delay: 400\n"
                         "reply: +FCLASS: 1\n"
                         "reply: OK\n"
                         "\n"
                         "expect: ^ATD\n"
                         "fault: busy\n"
                         "\n"
                         "expect: ATS0\n"
                         "reply:\n";
  Harness h({"--scenario", file, "--answer", "1"});
  h.Command("ATE0");
  h.Send("AT+FCLASS=?\r");
  // The 400 ms delay means nothing has come at 350 ms.
  h.Advance(350);
  EXPECT_EQ(h.out, "");
  EXPECT_TRUE(h.WaitFor("OK", 100));
  EXPECT_EQ(h.Take(), "+FCLASS: 1\r\nOK\r\n");
  EXPECT_EQ(h.Command("AT+FCLASS=1"), "\r\nOK\r\n"); // not a step: the model answers
  // Steps remain after the first, so the scenario is not done until ATS0 matches.
  EXPECT_FALSE(h.sim.A().ScenarioDone());
  EXPECT_EQ(h.Command("ATD5550200", "BUSY"), "\r\nBUSY\r\n");
  EXPECT_FALSE(h.sim.Done());
  h.Send("ATS0=0\r");
  h.Advance(5000);
  EXPECT_EQ(h.Take(), ""); // a modem that does not answer
  EXPECT_TRUE(h.sim.A().ScenarioDone());
  EXPECT_FALSE(h.sim.Done()); // the far end's path is not done

  std::vector<ScenarioStep> steps;
  std::string error;
  // ParseScenario returns -1 for a bad expression, an unknown fault name and an unknown escape in
  // a reply. The first also gives the line number in the error.
  EXPECT_EQ(ParseScenario("expect: (\nreply: x", steps, error), -1);
  EXPECT_EQ(error, "scenario line 1: bad regular expression");
  EXPECT_EQ(ParseScenario("fault: melt", steps, error), -1);
  EXPECT_EQ(ParseScenario("reply: \\q", steps, error), -1);
}

} // namespace
} // namespace qvmodemsim
