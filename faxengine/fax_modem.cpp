// The modem record and its commands: writing paced AT commands, reading
// answers, class detection, line speeds and the hang-up sequences.
#include "faxengine/fax_modem.h"
#include "faxengine/modem_wait.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "serial/wait_for_text.h"

namespace faxengine {

namespace {

constexpr uint32_t kCommandPauseMs = 100;
constexpr uint32_t kFrameCommandPauseMs = 40;
constexpr uint32_t kEscapeGuardMs = 1000;
// After a cancel: how long the next command first reads the answers still owed.
constexpr uint32_t kOwedAnswersMs = 10000;
constexpr uint32_t kAnswerPollMs = 50;
constexpr uint32_t kQuietAfterOwedMs = 2000;
constexpr uint32_t kDtrHalfMs = 500;
constexpr int32_t kBaudSwitchTicks = 9;
// An on-hook modem in command mode answers ATH well within this.
constexpr uint32_t kIdleAnswerMs = 100;
// A line being read keeps its last characters only.
constexpr size_t kLineKeep = 129;

// DefaultInit by DetectBusy and BlindDial: the X level of the result codes.
const char *const kDefaultInits[2][2] = {
    {"ATE0Q0V1X2S0=0S2=43",
     "ATE0Q0V1X1S0=0S2=43"}, // busy tone not detected; dial tone waited for / blind
    {"ATE0Q0V1X4S0=0S2=43", "ATE0Q0V1X3S0=0S2=43"}, // busy tone detected
};

// The Class 2 and Class 2.0 names, stored bare.
struct TClassName {
  const char *class2;
  const char *class2_0;
  bool command; // "AT+F" before it (else "+F", the hang-up entry bare)
};
constexpr TClassName kClassNames[ccCount] = {
    {"CLASS=2", "CLASS=2.0", true},
    {"MDL?", "MI?", true},
    {"MFR?", "MM?", true},
    {"REV?", "MR?", true},
    {"DIS", "IS", true},
    {"LID", "LI", true},
    {"DCC", "CC", true},
    {"CON", "CO", false},
    {"DIS", "IS", false},
    {"DCS", "CS", false},
    {"TSI", "TI", false},
    {"CSI", "CI", false},
    {"PTS", "PS", false},
    {"FHNG", "FHS", false},
};
constexpr size_t kClassCommandMax = 13;

void ChooseDefaultInit(TFaxModemData &m) {
  m.DefaultInit = kDefaultInits[m.DetectBusy][m.BlindDial];
}

int WriteCommand(TFaxEngineData &fax, std::string_view command, uint32_t pauseMs) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  runtime::SpinWaitMs(pauseMs);
  std::string line(command);
  line += '\r';
  int rc = d->WriteString(line);
  PrepareResponse(fax);
  return rc;
}

} // namespace

TBusyScope::TBusyScope(serial::TQfxBaseDispatcher &d) : d_(d) { d_.SwapDispatchBusy(old_, true); }

TBusyScope::~TBusyScope() {
  bool ignored;
  d_.SwapDispatchBusy(ignored, old_);
}

bool ReadAnswerLine(TFaxEngineData &fax, std::string &line) {
  serial::TQfxBaseDispatcher &d = *fax.Session->Dispatcher;
  TFaxModemData &m = *fax.Modem;
  line.clear();
  bool complete = false;
  auto onChar = [&](char c) {
    if (c == '\r') {
      complete = !line.empty();
      return;
    }
    if (static_cast<uint8_t>(c) < 0x20)
      return;
    line += c;
    if (line.size() > kLineKeep)
      line.erase(0, line.size() - kLineKeep);
  };
  while (!complete && !runtime::TickTimerExpired(m.ReplyTimer) && !d.PortLost() &&
         !platform::QuitMessagePending())
    serial::WaitForText(d, "\r", std::max(runtime::TickTimerRemaining(m.ReplyTimer), 1), true,
                        false, onChar, [&] { return complete; });
  return complete;
}

int NewFaxModem(TFaxEngineData &fax) {
  auto *m = new (std::nothrow) TFaxModemData;
  if (!m)
    return runtime::errc::ecOutOfMemory;
  m->WorkBuffer.assign(kWorkBufferSize, 0);
  m->DataBuffer.assign(kDataBufferSize, 0);
  fax.Modem = m;
  return 0;
}

int FreeFaxModem(TFaxEngineData &fax) {
  if (fax.Modem && fax.Modem->FaxFileVar)
    std::fclose(fax.Modem->FaxFileVar);
  delete fax.Modem;
  fax.Modem = nullptr;
  return 0;
}

void SetFaxDispatcher(TFaxEngineData &fax, serial::TQfxBaseDispatcher *dispatcher) {
  fax.Session->Dispatcher = dispatcher;
}

void SetModemInit(TFaxEngineData &fax, std::string_view init) {
  TFaxModemData &m = *fax.Modem;
  std::string s(init.substr(0, kModemStringMax));
  if (s.empty()) {
    m.UserInit.clear();
    return;
  }
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
  if (s.compare(0, 2, "AT") != 0)
    s = ("AT" + s).substr(0, kModemStringMax);
  m.UserInit = s;
}

int SetDialPrefix(TFaxEngineData &fax, std::string_view prefix) {
  std::string dial;
  if (int rc = CleanDialString(prefix, dial); rc != 0)
    return rc;
  fax.Modem->DialPrefix = dial;
  return 0;
}

void SetBlindDial(TFaxEngineData &fax, bool on) {
  fax.Modem->BlindDial = on;
  ChooseDefaultInit(*fax.Modem);
}

void SetDetectBusy(TFaxEngineData &fax, bool on) {
  fax.Modem->DetectBusy = on;
  ChooseDefaultInit(*fax.Modem);
}

void SwitchModemBaud(TFaxEngineData &fax, bool toNormal) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  TFaxModemData &m = *fax.Modem;
  d->SetBaudOnly(kSwitchBaud);
  if (m.InitBaud == 0)
    return;
  if (toNormal && m.AtInitBaud) {
    runtime::WaitTicks(kBaudSwitchTicks, false);
    d->SetBaudOnly(m.NormalBaud);
    m.AtInitBaud = false;
  } else if (!toNormal && !m.AtInitBaud) {
    runtime::WaitTicks(kBaudSwitchTicks, false);
    d->SetBaudOnly(m.InitBaud);
    m.AtInitBaud = true;
  }
}

void SetModemBauds(TFaxEngineData &fax, int32_t initBaud, int32_t normalBaud, bool switchNow) {
  TFaxModemData &m = *fax.Modem;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  m.InitBaud = initBaud;
  m.NormalBaud = normalBaud;
  if (normalBaud == 0 && d) {
    int parity, dataBits, stopBits;
    d->GetLineSettings(m.NormalBaud, parity, dataBits, stopBits);
  }
  if (switchNow && d)
    SwitchModemBaud(fax, false);
}

TFaxClass SetFaxClassDetect(TFaxEngineData &fax, TFaxClass faxClass) {
  if (faxClass == fcDetect) {
    bool c1 = false, c2 = false, c20 = false;
    faxClass = fcUnknown;
    if (QueryModemClasses(fax, true, c1, c2, c20))
      faxClass = c20 ? fcClass2_0 : c2 ? fcClass2 : c1 ? fcClass1 : fcUnknown;
  }
  fax.Session->FaxClass = faxClass;
  return faxClass;
}

void BuildClassCommands(TFaxEngineData &fax, bool class2_0) {
  for (int i = 0; i < ccCount; ++i) {
    const TClassName &n = kClassNames[i];
    std::string name = class2_0 ? n.class2_0 : n.class2;
    std::string entry = i == ccHangupReport ? name : (n.command ? "AT+F" : "+F") + name;
    fax.Modem->ClassCommands[i] = entry.substr(0, kClassCommandMax);
  }
}

int SendModemCommand(TFaxEngineData &fax, std::string_view command) {
  return WriteCommand(fax, command, kCommandPauseMs);
}

int SendFrameCommand(TFaxEngineData &fax, std::string_view command) {
  return WriteCommand(fax, command, kFrameCommandPauseMs);
}

int SendFRH3(TFaxEngineData &fax) { return SendFrameCommand(fax, "AT+FRH=3"); }

int SendFTH3(TFaxEngineData &fax) { return SendFrameCommand(fax, "AT+FTH=3"); }

void PrepareResponse(TFaxEngineData &fax) {
  TFaxModemData &m = *fax.Modem;
  m.Response.clear();
  m.LineMatch = 0;
  m.FrameMatch = 0;
  ResetHdlcScan(m);
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (d && fax.Session->TimeoutTimer > 0)
    d->ArmTimerTrigger(fax.Session->TimeoutTimer, m.ResponseTimeout, true);
  runtime::TickTimerStart(m.ReplyTimer, m.ResponseTimeout);
}

namespace {

// Reads answer lines until owed result codes came or limitMs passed; the
// answers still owed. With pump the thread sleeps until input arrives (its
// messages dispatched meanwhile), else it polls between short pauses.
int ReadOwedAnswers(TFaxEngineData &fax, int owed, uint32_t limitMs, bool pump) {
  serial::TQfxBaseDispatcher &d = *fax.Session->Dispatcher;
  std::string line;
  const uint64_t deadline = platform::Ticks().NowMs() + limitMs;
  while (owed > 0) {
    uint8_t c;
    while (owed > 0 && d.ReadChar(c) == 0) {
      if (c != '\r') {
        if (static_cast<uint8_t>(c) >= 0x20 && line.size() < kResponseMax)
          line += static_cast<char>(c);
        continue;
      }
      TResultCode code = ResultCodeOf(line);
      if (code == rcOK || code == rcError || code == rcNoCarrier)
        --owed;
      line.clear();
    }
    if (owed == 0 || platform::Ticks().NowMs() >= deadline || d.PortLost())
      break;
    if (pump)
      serial::WaitForInput(d, deadline, true);
    else
      runtime::SpinWaitMs(kAnswerPollMs);
  }
  return owed;
}

// Drops input until none came for quietMs (at most limitMs), sleeping until
// input arrives: the answer to a "+++" that met a modem still in data mode
// follows the owed ones unasked.
void DiscardUntilQuiet(TFaxEngineData &fax, uint32_t quietMs, uint32_t limitMs) {
  serial::TQfxBaseDispatcher &d = *fax.Session->Dispatcher;
  uint64_t now = platform::Ticks().NowMs();
  const uint64_t end = now + limitMs;
  uint64_t quietEnd = now + quietMs;
  for (;;) {
    uint8_t c;
    bool any = false;
    while (d.ReadChar(c) == 0)
      any = true;
    now = platform::Ticks().NowMs();
    if (any)
      quietEnd = now + quietMs;
    if (now >= std::min(quietEnd, end) || d.PortLost())
      return;
    serial::WaitForInput(d, std::min(quietEnd, end), true);
  }
}

} // namespace

void SettleModem(TFaxEngineData &fax) {
  TFaxModemData &m = *fax.Modem;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d || !std::exchange(m.SettleFirst, false))
    return;
  TBusyScope settling(*d); // its sleeps pump messages
  ReadOwedAnswers(fax, std::exchange(m.AnswersOwed, 0), kOwedAnswersMs, true);
  DiscardUntilQuiet(fax, kQuietAfterOwedMs, kOwedAnswersMs);
}

bool ModemCommandWait(TFaxEngineData &fax, std::string_view command) {
  // Answers still owed, or already waiting, belong to earlier commands.
  serial::TQfxBaseDispatcher &d = *fax.Session->Dispatcher;
  SettleModem(fax);
  FlushModemInput(fax);
  if (SendModemCommand(fax, command) != 0)
    return false;
  PrepareResponse(fax);
  TFaxModemData &m = *fax.Modem;
  TBusyScope busy(d);
  bool result = false;
  std::string line;
  // A waiting modem reports a call unasked: such a RING, before the answer or
  // inside it, is no part of it (taken as one, every later command of a set-up
  // would read the answer of the one before).
  auto answerLine = [&](std::string &l) {
    while (ReadAnswerLine(fax, l))
      if (ResultCodeOf(l) != rcRing)
        return true;
    return false;
  };
  while (answerLine(line)) {
    if (line == command) // the modem's echo
      continue;
    m.Response = line.substr(0, kResponseMax);
    TResultCode code = ResultCodeOf(line);
    if (code == rcError || code == rcOK) {
      result = code == rcOK;
    } else {
      // An information answer: the line after it ends the command.
      std::string next;
      result = answerLine(next);
    }
    break;
  }
  FlushModemInput(fax);
  return result;
}

bool InitFaxModem(TFaxEngineData &fax) {
  TFaxModemData &m = *fax.Modem;
  bool userOK = m.UserInit.empty() || ModemCommandWait(fax, m.UserInit);
  // The default string runs last, so it overrides what the user's string set.
  bool defaultOK = ModemCommandWait(fax, m.DefaultInit);
  m.ModemReady = userOK && defaultOK;
  return m.ModemReady;
}

bool QueryModemClasses(TFaxEngineData &fax, bool resetFirst, bool &class1, bool &class2,
                       bool &class2_0) {
  class1 = class2 = class2_0 = false;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return false;
  TBusyScope busy(*d);
  TFaxModemData &m = *fax.Modem;
  if (resetFirst) {
    for (int attempt = 1;; ++attempt) {
      if (!ModemCommandWait(fax, m.DefaultInit))
        return false;
      if (ResponseIsOK(m))
        break;
      if (attempt == 2)
        return false;
    }
  }
  if (!ModemCommandWait(fax, "AT+FCLASS=?"))
    return false;
  std::string classes = TrimResponse(m.Response);
  class1 = classes.find('1') != std::string::npos;
  if (classes.find("2.0") != std::string::npos) {
    class2_0 = true;
    class2 = classes.find("2,") != std::string::npos;
  } else {
    class2 = classes.find('2') != std::string::npos;
  }
  return true;
}

void FlushModemInput(TFaxEngineData &fax) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  serial::TQfxBaseDispatcher::TGateHold hold(*d);
  uint8_t c;
  while (d->ReadChar(c) == 0) {
  }
}

void DropDtrReset(TFaxEngineData &fax) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  d->FlushInput();
  d->FlushOutput();
  d->SetDtrRts(false, false);
  runtime::SpinWaitMs(kDtrHalfMs);
  d->SetDtrRts(true, true);
  runtime::SpinWaitMs(kDtrHalfMs);
}

namespace {

// The hang-up's answer, and answersOwed more, are read for a second; what
// comes later the next session's first command reads first (SettleModem): left
// in the port, it would pass for that command's answer.
void HangUpSending(TFaxEngineData &fax, int answersOwed) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  TFaxModemData &m = *fax.Modem;
  // Input already waiting answers earlier commands, not the hang-up.
  if (answersOwed == 0)
    FlushModemInput(fax);
  bool carrier = d->CarrierPresent();
  if (carrier) {
    runtime::SpinWaitMs(kEscapeGuardMs);
    d->WriteString("+++");
    runtime::SpinWaitMs(kEscapeGuardMs);
  }
  SendModemCommand(fax, "ATH0");
  m.AnswersOwed = ReadOwedAnswers(fax, answersOwed + 1, kEscapeGuardMs, false);
  m.SettleFirst = true;
  if (m.AnswersOwed == 0)
    FlushModemInput(fax);
  if (!carrier)
    return;
  m.Tries = 0;
  if (d->CarrierPresent())
    DropDtrReset(fax);
}

} // namespace

void HangupSender(TFaxEngineData &fax) { HangUpSending(fax, 0); }

void HangupSenderAfterCancel(TFaxEngineData &fax, int answersOwed) {
  HangUpSending(fax, std::max(answersOwed, 0));
}

void HangupReceiver(TFaxEngineData &fax) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  DropDtrReset(fax);
  runtime::SpinWaitMs(kEscapeGuardMs);
  d->WriteString("+++");
  runtime::SpinWaitMs(kEscapeGuardMs);
  SendModemCommand(fax, "ATH");
  fax.Modem->Tries = 0;
  runtime::SpinWaitMs(kEscapeGuardMs);
  FlushModemInput(fax);
}

void HangupWaitingReceiver(TFaxEngineData &fax) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return;
  // A carrier means a call came up after all: that one is hung up in full.
  if (d->CarrierPresent()) {
    HangupReceiver(fax);
    return;
  }
  // The answer gets a moment to come and is dropped with the input, as after
  // the full hang-up; it is not read, since a cancel holds the port's delivery
  // gate, and a port that is gone fails the write at once.
  if (SendModemCommand(fax, "ATH") == 0)
    runtime::SpinWaitMs(kIdleAnswerMs);
  fax.Modem->Tries = 0;
  FlushModemInput(fax);
}

} // namespace faxengine
