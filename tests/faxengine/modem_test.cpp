// The modem layer on a scripted modem: command waits, class queries, init
// strings, dial prefix, speeds, answers, Class 2 reports and hang-ups.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "faxengine/fax_modem.h"
#include "serial/device.h"
#include "tests/faxengine/support/engine_fixture.h"

namespace {

using faxengine::TFaxModemData;
using faxtest::TEngineBench;
using faxtest::TLineEvent;

// The framed final result, with CR LF on both sides.
const std::string kOK = "\r\nOK\r\n";

// Each case uses a fresh bench that answers the command with one scripted reply; nullopt means no
// reply at all. The test checks the result, the time taken, the text kept in Response, the exact
// bytes written, that no input is left and that the dispatcher is not left busy.
TEST(ModemCommandWait, AnswersEchoInformationLinesAndSilence) {
  struct Case {
    const char *what;
    std::string command;
    std::optional<std::string> answer;
    bool result;
    std::string response;
    // Time the call took, with the 100 ms before the command. On a loaded
    // machine the bench's clock may run a little past the end of a wait.
    int minTicks, maxTicks;
  } cases[] = {
      {"OK", "AT", kOK, true, "OK", 0, 2},
      {"echo skipped", "ATE0", "ATE0\r" + kOK, true, "OK", 0, 2},
      {"information line, then OK", "AT+FCLASS=?", "\r\n0,1,2\r\n" + kOK, true, "0,1,2", 0, 2},
      {"report holding ERROR is information", "AT+FMI?", "\r\n+FCERROR\r\n" + kOK, true, "+FCERROR",
       0, 2},
      {"ERROR", "AT+FCLASS=9", "\r\nERROR\r\n", false, "ERROR", 0, 2},
      // A call ringing while the modem is set up: its RING belongs to no command.
      {"ring before the echo", "ATE0", "\r\nRING\r\nATE0\r" + kOK, true, "OK", 0, 2},
      {"ring before an information line", "AT+FRM=?", "\r\nRING\r\n\r\n24,48\r\n" + kOK, true,
       "24,48", 0, 2},
      {"ring alone is no answer", "AT", "\r\nRING\r\n", false, "", 184, 230},
      {"silence", "AT", std::nullopt, false, "", 184, 230},
      {"a line cut short is flushed", "AT", "\r\nOK", false, "", 184, 230},
      {"information line alone", "ATI3", "\r\nModem 3\r\n", false, "Modem 3", 184, 230},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    // The bench gives one scripted answer for each command written.
    bench.ScriptAnswers({c.answer});
    int32_t start = bench.Tick();
    EXPECT_EQ(faxengine::ModemCommandWait(bench.fax, c.command), c.result);
    // The time includes the 100 ms pause before the command. The cases without a final code run to
    // the full wait, which is why their range is 184 to 230 ticks.
    int32_t took = bench.Tick() - start;
    EXPECT_GE(took, c.minTicks);
    EXPECT_LE(took, c.maxTicks);
    // Response keeps the last information line if there was one ("0,1,2", "Modem 3"). Otherwise it
    // keeps the final code. It is empty when neither arrived.
    EXPECT_EQ(bench.fax.Modem->Response, c.response);
    EXPECT_EQ(bench.device->Written(), c.command + "\r");
    EXPECT_FALSE(bench.port->HasInput());
    // The dispatching mark must be cleared on every path out of the wait, timeouts included.
    bool busy = bench.port->Dispatching();
    EXPECT_FALSE(busy) << "busy mark left set";
  }
}

// Each entry of the list is matched whole, and a leading "+FCLASS: " is dropped. In "0,1,1.0" the
// entry "1.0" counts as neither 1 nor 2, so only Class 1 is set.
TEST(QueryModemClasses, ClassListsFromTheModem) {
  struct Case {
    std::string answer;
    bool c1, c2, c20;
  } cases[] = {
      {"0,1,2", true, true, false},    {"0,1,2,2.0", true, true, true},
      {"2.0", false, false, true},     {"+FCLASS: 0,1,2", true, true, false},
      {"0,1,1.0", true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    TEngineBench bench;
    bench.ScriptAnswers({"\r\n" + c.answer + "\r\n" + kOK});
    bool c1, c2, c20;
    // The false argument skips the reset: only AT+FCLASS=? is written.
    ASSERT_TRUE(faxengine::QueryModemClasses(bench.fax, false, c1, c2, c20));
    EXPECT_EQ(c1, c.c1);
    EXPECT_EQ(c2, c.c2);
    EXPECT_EQ(c20, c.c20);
    EXPECT_EQ(bench.device->Written(), "AT+FCLASS=?\r");
  }
}

TEST(QueryModemClasses, ResetFirstAndDetection) {
  struct Case {
    const char *what;
    std::vector<std::optional<std::string>> answers;
    faxengine::TFaxClass detected;
    std::string written;
  } cases[] = {
      {"reset, then all classes",
       {kOK, "\r\n0,1,2,2.0\r\n" + kOK},
       faxengine::fcClass2_0,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=?\r"},
      {"Class 1 only",
       {kOK, "\r\n0,1\r\n" + kOK},
       faxengine::fcClass1,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=?\r"},
      {"reset answered by a line, then OK",
       {"\r\nready\r\n" + kOK, kOK, "\r\n0,2\r\n" + kOK},
       faxengine::fcClass2,
       "ATE0Q0V1X4S0=0S2=43\rATE0Q0V1X4S0=0S2=43\rAT+FCLASS=?\r"},
      {"reset refused", {"\r\nERROR\r\n"}, faxengine::fcUnknown, "ATE0Q0V1X4S0=0S2=43\r"},
      {"twice without OK",
       {"\r\nready\r\n" + kOK, "\r\nready\r\n" + kOK},
       faxengine::fcUnknown,
       "ATE0Q0V1X4S0=0S2=43\rATE0Q0V1X4S0=0S2=43\r"},
      {"no class answer",
       {kOK, "\r\nERROR\r\n"},
       faxengine::fcUnknown,
       "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=?\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    bench.ScriptAnswers(c.answers);
    EXPECT_EQ(faxengine::SetFaxClassDetect(bench.fax, faxengine::fcDetect), c.detected);
    EXPECT_EQ(bench.fax.Session->FaxClass, c.detected);
    EXPECT_EQ(bench.device->Written(), c.written);
  }
  // Asking for a fixed class returns it without a word to the modem.
  TEngineBench bench;
  EXPECT_EQ(faxengine::SetFaxClassDetect(bench.fax, faxengine::fcClass1), faxengine::fcClass1);
  EXPECT_EQ(bench.device->Written(), "");
}

// A user init string is uppercased and given an "AT" prefix if it has none, then cut to 40
// characters. For example, 45 x's become "AT" followed by 38 X's. An empty string clears the
// earlier ATZ.
TEST(ModemSettings, InitStrings) {
  TEngineBench bench;
  struct {
    std::string given, stored;
  } inits[] = {
      {"at&f", "AT&F"},
      {"&F", "AT&F"},
      {"", ""},
      {std::string(45, 'x'), "AT" + std::string(38, 'X')},
      {"AT" + std::string(43, 'e'), "AT" + std::string(38, 'E')},
  };
  for (auto &c : inits) {
    faxengine::SetModemInit(bench.fax, "ATZ");
    faxengine::SetModemInit(bench.fax, c.given);
    EXPECT_EQ(bench.fax.Modem->UserInit, c.stored) << c.given;
  }
  struct {
    bool detectBusy, blindDial;
    const char *init;
  } defaults[] = {
      {false, true, "ATE0Q0V1X1S0=0S2=43"},
      {false, false, "ATE0Q0V1X2S0=0S2=43"},
      {true, true, "ATE0Q0V1X3S0=0S2=43"},
      {true, false, "ATE0Q0V1X4S0=0S2=43"},
  };
  // The default X4 means busy detection is on and blind dialing is off.
  EXPECT_EQ(bench.fax.Modem->DefaultInit, "ATE0Q0V1X4S0=0S2=43");
  // The X digit encodes both flags: X1 is no busy detection with blind dial, X2 is neither, X3 is
  // both, and X4 is busy detection only. Flipping blind dial and back must give the same string,
  // so the string depends only on the current pair of flags.
  for (auto &c : defaults) {
    faxengine::SetDetectBusy(bench.fax, c.detectBusy);
    faxengine::SetBlindDial(bench.fax, c.blindDial);
    EXPECT_EQ(bench.fax.Modem->DefaultInit, c.init);
    faxengine::SetBlindDial(bench.fax, !c.blindDial);
    faxengine::SetBlindDial(bench.fax, c.blindDial); // either order of the two calls
    EXPECT_EQ(bench.fax.Modem->DefaultInit, c.init);
  }
}

// The user string, when it is not empty, is sent before the default init. The default init is sent
// even when the user string fails. The modem is ready only if every command sent got OK, and
// ModemReady matches the return value.
TEST(ModemSettings, InitialisingRunsTheUserStringFirst) {
  const std::string ok = "\r\nOK\r\n", error = "\r\nERROR\r\n";
  struct Case {
    std::string user;
    std::vector<std::optional<std::string>> answers;
    bool ready;
    std::string written;
  } cases[] = {
      {"", {ok}, true, "ATE0Q0V1X4S0=0S2=43\r"},
      {"AT&F&C1", {ok, ok}, true, "AT&F&C1\rATE0Q0V1X4S0=0S2=43\r"},
      {"AT&F&C1", {error, ok}, false, "AT&F&C1\rATE0Q0V1X4S0=0S2=43\r"},
      {"AT&F&C1", {ok, error}, false, "AT&F&C1\rATE0Q0V1X4S0=0S2=43\r"},
  };
  for (const Case &c : cases) {
    TEngineBench bench;
    bench.ScriptAnswers(c.answers);
    faxengine::SetModemInit(bench.fax, c.user);
    EXPECT_EQ(faxengine::InitFaxModem(bench.fax), c.ready) << c.user;
    EXPECT_EQ(bench.fax.Modem->ModemReady, c.ready);
    EXPECT_EQ(bench.device->Written(), c.written);
  }
}

TEST(ModemSettings, DialPrefixTakesDialCharactersOnly) {
  TEngineBench bench;
  // Spaces are removed and dial characters such as ',' and 'W' are kept.
  EXPECT_EQ(faxengine::SetDialPrefix(bench.fax, "9, W"), 0);
  EXPECT_EQ(bench.fax.Modem->DialPrefix, "9,W");
  // A refused prefix returns -1002 and leaves the stored prefix as it was.
  EXPECT_EQ(faxengine::SetDialPrefix(bench.fax, "9;H"), -1002);
  EXPECT_EQ(faxengine::SetDialPrefix(bench.fax, "9\r"), -1002);
  EXPECT_EQ(bench.fax.Modem->DialPrefix, "9,W");
}

// The lambda reads the baud rate the port is set to now.
TEST(ModemSettings, SwitchingSpeeds) {
  TEngineBench bench;
  auto baud = [&] {
    int32_t b;
    int p, d, s;
    bench.port->GetLineSettings(b, p, d, s);
    return b;
  };
  // No init speed: every request still sets the port to 19200.
  faxengine::SetModemBauds(bench.fax, 0, 0, false);
  EXPECT_EQ(bench.fax.Modem->NormalBaud, 19200);
  for (bool toNormal : {true, false, true}) {
    bench.port->SetBaudOnly(38400);
    faxengine::SwitchModemBaud(bench.fax, toNormal);
    EXPECT_EQ(baud(), 19200);
  }
  bench.port->SetBaudOnly(57600);
  // With an init speed, the port's current speed (57600) is kept as the normal speed, and the port
  // moves to 115200 at once.
  faxengine::SetModemBauds(bench.fax, 115200, 0, true);
  EXPECT_EQ(bench.fax.Modem->NormalBaud, 57600);
  EXPECT_EQ(baud(), 115200);
  EXPECT_TRUE(bench.fax.Modem->AtInitBaud);
  int32_t start = bench.Tick();
  faxengine::SwitchModemBaud(bench.fax, true);
  EXPECT_EQ(baud(), 57600);
  // Going back to the normal speed takes 9 to 10 ticks.
  EXPECT_GE(bench.Tick() - start, 9);
  EXPECT_LE(bench.Tick() - start, 10); // and the port's own short wait for the line to drain
  faxengine::SwitchModemBaud(bench.fax, true); // already there: through 19200 and back
  EXPECT_EQ(baud(), 19200);
}

// A result code is recognised only at the start of a line. "IS OK", "+FCERROR" and id reports that
// contain OK or ERROR map to rcNone. ResponseIsOK and ResponseIsError follow the same parse.
TEST(ModemAnswers, ResultCodesAreALinesLeadingText) {
  TFaxModemData m;
  TEngineBench bench;
  faxengine::BuildClassCommands(bench.fax, false);
  struct {
    std::string line;
    faxengine::TResultCode code;
    bool hangup;
  } cases[] = {
      {"OK", faxengine::rcOK, false},
      {"CONNECT 9600", faxengine::rcConnect, false},
      {"ERROR", faxengine::rcError, false},
      {"+FCERROR", faxengine::rcNone, false},
      {"NO CARRIER", faxengine::rcNoCarrier, false},
      {"BUSY", faxengine::rcBusy, false},
      {"NO ANSWER", faxengine::rcNoAnswer, false},
      {"NO DIALTONE", faxengine::rcNoDialtone, false},
      {"VOICE", faxengine::rcVoice, false},
      {"RING", faxengine::rcRing, false},
      {"+FTSI:\"OK ERROR FHNG\"", faxengine::rcNone, false},
      {"+FCSI: ERROR", faxengine::rcNone, false},
      {"+FHNG:0", faxengine::rcNone, true},
      {"IS OK", faxengine::rcNone, false},
  };
  for (auto &c : cases) {
    bench.fax.Modem->Response = c.line;
    EXPECT_EQ(faxengine::ResultCodeOf(c.line), c.code) << c.line;
    // Which lines count as hang-ups depends on the vocabulary built last: FHNG for Class 2 and FHS
    // for Class 2.0. After the switch, "+FHNG:00" no longer counts.
    EXPECT_EQ(faxengine::ResponseIsHangup(*bench.fax.Modem), c.hangup) << c.line;
    EXPECT_EQ(faxengine::ResponseIsOK(*bench.fax.Modem), c.code == faxengine::rcOK);
    EXPECT_EQ(faxengine::ResponseIsError(*bench.fax.Modem), c.code == faxengine::rcError);
  }
  faxengine::BuildClassCommands(bench.fax, true);
  bench.fax.Modem->Response = "+FHS:00";
  EXPECT_TRUE(faxengine::ResponseIsHangup(*bench.fax.Modem));
  bench.fax.Modem->Response = "+FHNG:00";
  EXPECT_FALSE(faxengine::ResponseIsHangup(*bench.fax.Modem));
}

// The value is the digits right after the colon, with one optional space allowed; it stops at the
// first non-digit. "+FHNG:2x" gives 2, and a report with no colon gives 0.
TEST(ModemAnswers, HangupValues) {
  TFaxModemData m;
  struct {
    const char *response;
    int value;
  } cases[] = {{"+FHNG:0", 0},  {"+FHS:00", 0},    {"+FHNG: 52", 52},
               {"+FHNG 52", 0}, {"+FHS:100", 100}, {"+FHNG:2x", 2}};
  for (auto &c : cases) {
    m.Response = c.response;
    EXPECT_EQ(faxengine::HangupCodeValue(m), c.value) << c.response;
  }
}

// A hang-up report as the cause of a failure: the report as it came and
// what its code means; Class 2.0 writes 100 and up with a letter ("A0").
TEST(ModemAnswers, HangupCauseNamesTheReportAndItsMeaning) {
  struct {
    const char *report;
    std::string cause;
  } cases[] = {
      {"+FHNG:40", "the modem hung up with +FHNG:40 (unspecified error in transmit phase C)"},
      {"+FHS:40", "the modem hung up with +FHS:40 (unspecified error in transmit phase C)"},
      {"+FHNG: 52", "the modem hung up with +FHNG: 52 (no response to MPS repeated three times)"},
      {"+FHS:A0", "the modem hung up with +FHS:A0 (unspecified error in receive phase D)"},
      {"+FHNG:100", "the modem hung up with +FHNG:100 (unspecified error in receive phase D)"},
      {"+FHS:00", "the modem hung up with +FHS:00 (normal end of the call)"},
      {"+FHNG:99", "the modem hung up with +FHNG:99"},
      {"+FHNG:4x", "the modem hung up with +FHNG:4x"},
      {"+FHNG", "the modem hung up with +FHNG"},
      {"", ""},
  };
  // Known codes get their meaning in parentheses. An unknown code, a value that does not parse, a
  // missing value or an empty report gives the report alone, and empty stays empty.
  for (const auto &c : cases)
    EXPECT_EQ(faxengine::HangupCause(c.report), c.cause) << c.report;
}

// TrimResponse cuts the surrounding whitespace and CR and drops everything up to the first ':' or
// '='. "a:b:c" keeps "b:c", and the result is limited to 128 characters.
TEST(ModemAnswers, TrimResponseAndCleanRemoteID) {
  struct {
    std::string in, out;
  } trims[] = {
      {"  +FCLASS: 0,1,2 \r", "0,1,2"},
      {"+FDCS:1,3,0,2,0,0,0,3", "1,3,0,2,0,0,0,3"},
      {"FCLASS=2.0", "2.0"},
      {"a:b:c", "b:c"},
      {"plain", "plain"},
      {std::string(130, 'x'), std::string(128, 'x')},
  };
  for (auto &c : trims)
    EXPECT_EQ(faxengine::TrimResponse(c.in), c.out) << c.in;
  // CleanRemoteID strips the outer spaces and quotes and the trailing spaces inside the quotes.
  // Each control byte, DEL and non-ASCII byte becomes one space, so the four such bytes between AB
  // and CD give four spaces.
  struct {
    std::string in, out;
  } ids[] = {
      {" \"+1 555 0100\"  ", "+1 555 0100"},
      {"\"QV Fax\"", "QV Fax"},
      {"\"12345  \"", "12345"},
      {std::string("\"AB\x01\x7F\xC3\x9F"
                   "CD\""),
       "AB    CD"},
      {"\"\"", ""},
      {"!!!", ""},
  };
  for (auto &c : ids)
    EXPECT_EQ(faxengine::CleanRemoteID(c.in), c.out) << c.in;
}

// The fields run in order: resolution, bit rate, width, length, data format, error correction,
// file transfer, scan time. A "+FDCS:" prefix is allowed. Here bit rate 3 gives 9600, and scan
// code 3 at fine resolution is 10 ms, so 10*9600/8000 = 12 bytes.
TEST(Class2Params, SessionReportsAndLineTimes) {
  TFaxModemData m;
  faxengine::DecodeClass2Params(m, "+FDCS:1,3,0,2,0,0,0,3");
  EXPECT_EQ(m.BPS, 9600);
  EXPECT_TRUE(m.FineRes);
  EXPECT_TRUE(m.RemoteFine);
  EXPECT_FALSE(m.WideWidth);
  EXPECT_EQ(m.ScanCode, 3);
  EXPECT_EQ(m.MinLineBytes, 12);
  EXPECT_FALSE(m.ECMActive);

  struct {
    char br;
    int32_t bps;
    char code;
  } speeds[] = {{'0', 2400, '0'},  {'1', 4800, '1'},  {'2', 7200, '2'}, {'3', 9600, '3'},
                {'4', 12000, '4'}, {'5', 14400, '5'}, {'9', 9600, '3'}};
  // An unknown bit rate digit ('9') falls back to 9600, and BpsCode gives back the digit for the
  // desired speed.
  for (auto &s : speeds) {
    faxengine::DecodeClass2Params(m, std::string("0,") + s.br + ",1,2,0,0,0,0");
    EXPECT_EQ(m.BPS, s.bps) << s.br;
    EXPECT_TRUE(m.WideWidth);
    m.DesiredBPS = static_cast<uint16_t>(s.bps);
    EXPECT_EQ(faxengine::BpsCode(m), s.code);
  }
  for (char ec : {'0', '1', '2', '3'}) {
    faxengine::DecodeClass2Params(m, std::string("0,3,0,2,0,") + ec + ",0,0");
    // Error correction counts as active for values 1 and 2 only.
    EXPECT_EQ(m.ECMActive, ec == '1' || ec == '2') << ec;
  }
  // With only two fields, the scan code and the minimum line bytes fall back to 0.
  faxengine::DecodeClass2Params(m, "1,3");
  EXPECT_EQ(m.ScanCode, 0);
  EXPECT_EQ(m.MinLineBytes, 0);

  // Minimum line times (ms) by scan code, standard and high resolution.
  const int ms[2][8] = {{0, 5, 10, 10, 20, 20, 40, 40}, {0, 5, 5, 10, 10, 20, 20, 40}};
  for (int fine = 0; fine < 2; ++fine)
    for (uint8_t code = 0; code < 8; ++code)
      for (int32_t bps : {2400, 9600, 14400}) {
        m.FineRes = fine;
        m.ScanCode = code;
        m.BPS = bps;
        faxengine::ComputeMinLineBytes(m);
        EXPECT_EQ(m.MinLineBytes, ms[fine][code] * bps / 8000) << fine << code << bps;
      }
}

TEST(ClassCommands, BothVocabularies) {
  TEngineBench bench;
  faxengine::BuildClassCommands(bench.fax, false);
  const auto &c = bench.fax.Modem->ClassCommands;
  EXPECT_EQ(c[faxengine::ccClass], "AT+FCLASS=2");
  EXPECT_EQ(c[faxengine::ccLocalID], "AT+FLID");
  EXPECT_EQ(c[faxengine::ccRemoteCaps], "+FDIS");
  EXPECT_EQ(c[faxengine::ccPageStatusReport], "+FPTS");
  EXPECT_EQ(c[faxengine::ccHangupReport], "FHNG");
  faxengine::BuildClassCommands(bench.fax, true);
  EXPECT_EQ(c[faxengine::ccClass], "AT+FCLASS=2.0");
  EXPECT_EQ(c[faxengine::ccModel], "AT+FMI?");
  EXPECT_EQ(c[faxengine::ccSessionReport], "+FCS");
  EXPECT_EQ(c[faxengine::ccCalledIDReport], "+FCI");
  EXPECT_EQ(c[faxengine::ccHangupReport], "FHS");
}

// A line is returned only when CR LF ends it and it is not blank. Blank and space-only lines are
// skipped, and a trailing lone CR finishes nothing. The caller clears Response after each line.
TEST(CollectAnswer, LinesInsideASession) {
  TFaxModemData m;
  std::vector<std::string> got;
  for (char c : std::string("\r\n\r\nCONNECT\r\n  \r\n+FCSI: \"12\"\r\n\r"))
    if (faxengine::CollectAnswer(m, static_cast<uint8_t>(c))) {
      got.push_back(m.Response);
      m.Response.clear();
    }
  EXPECT_EQ(got, (std::vector<std::string>{"CONNECT", "+FCSI: \"12\""}));
  // The matcher restarts on a CR that breaks a CR LF.
  uint8_t k = 0;
  std::string bytes = "\r\r\n";
  std::vector<bool> hits;
  for (char c : bytes)
    hits.push_back(faxengine::MatchSequence(k, "\r\n", static_cast<uint8_t>(c)));
  EXPECT_EQ(hits, (std::vector<bool>{false, false, true}));
  // Response stops at 128 characters, so of "yz" only the y is kept.
  m.Response = std::string(127, 'x');
  for (char c : std::string("yz\r\n"))
    faxengine::CollectAnswer(m, static_cast<uint8_t>(c));
  EXPECT_EQ(m.Response, std::string(127, 'x') + "y");
}

// Hang-ups as the modem sees them: each write and DTR change at its time.
TEST(Hangup, ByteAndTimeTraces) {
  enum TWhich { wSender, wReceiver, wWaitingReceiver };
  struct Case {
    const char *what;
    TWhich which;
    bool carrier;
    std::vector<TLineEvent> events; // times from the start of the hang-up
    uint64_t took;
  } cases[] = {
      {"sender without carrier", wSender, false, {{100, "W", "ATH0\r"}}, 1100},
      {"sender with carrier",
       wSender,
       true,
       {{1000, "W", "+++"}, {2100, "W", "ATH0\r"}, {3100, "DTR0", ""}, {3600, "DTR1", ""}},
       4100},
      {"receiver without carrier",
       wReceiver,
       false,
       {{0, "DTR0", ""}, {500, "DTR1", ""}, {2000, "W", "+++"}, {3100, "W", "ATH\r"}},
       4100},
      {"receiver with carrier",
       wReceiver,
       true,
       {{0, "DTR0", ""}, {500, "DTR1", ""}, {2000, "W", "+++"}, {3100, "W", "ATH\r"}},
       4100},
      // Waiting for a call there is nothing to escape from: ATH alone.
      {"waiting receiver", wWaitingReceiver, false, {{100, "W", "ATH\r"}}, 200},
      // A call came up after all: the full hang-up.
      {"waiting receiver with carrier",
       wWaitingReceiver,
       true,
       {{0, "DTR0", ""}, {500, "DTR1", ""}, {2000, "W", "+++"}, {3100, "W", "ATH\r"}},
       4100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEngineBench bench;
    bench.device->Fake().SetModemLine(serial::MS_RLSD_ON, c.carrier);
    bench.device->Fake().InjectInput("\r\nOK\r\n"); // an answer nobody read
    // Waits up to about 2 s until all 6 bytes of the stale answer are in the port, so the hang-up
    // has to discard them.
    for (int i = 0; i < 2000 && bench.port->InBufferUsed() < 6; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench.fax.Modem->Tries = 3;
    // Only the hang-up's own events are compared, with times counted from its start.
    bench.device->ClearEvents();
    uint64_t start = bench.NowMs();
    if (c.which == wReceiver)
      faxengine::HangupReceiver(bench.fax);
    else if (c.which == wWaitingReceiver)
      faxengine::HangupWaitingReceiver(bench.fax);
    else
      faxengine::HangupSender(bench.fax);
    EXPECT_EQ(bench.NowMs() - start, c.took);
    std::vector<TLineEvent> events = bench.device->Events();
    for (TLineEvent &e : events)
      e.ms -= start;
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(bench.port->HasInput());
    // Tries returns to 0 after every hang-up except the sender's hang-up without carrier, which
    // keeps 3.
    EXPECT_EQ(bench.fax.Modem->Tries, c.which != wSender || c.carrier ? 0 : 3);
  }
}

} // namespace
