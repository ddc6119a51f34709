// The port component: properties and defaults, waiting for text, opening and
// closing, trigger events on a pty, and its hidden window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/errors.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "serial/testsupport/fake_device.h"
#include "serial/testsupport/pty_pair.h"
#include "tests/common/file_io.h"
#include "tests/common/pump.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

// A port whose dispatcher runs on a FakeDevice without threads: the test
// moves input into the ring itself.
class TFakePort : public TQfxComPort {
public:
  using TQfxComPort::TQfxComPort;

  // Dispatcher over a FakeDevice whose thread start is a no-op, so no reader or writer threads
  // run. Its destructor calls EndBeforeDestruction at the derived level, before the base
  // destructor runs.
  class TDispatcher : public TQfxWin32Dispatcher {
  public:
    TDispatcher(TComponent *owner, std::unique_ptr<FakeDevice> device)
        : TQfxWin32Dispatcher(owner, std::move(device)) {}
    ~TDispatcher() override { EndBeforeDestruction(); }
    // With no threads, input reaches the ring only through Arrive, and sent bytes stay in the out
    // buffer (the AutoOpen test counts them there).
    void StartThreads() override {}
  };

  // A fresh FakeDevice is made for each open and told to fail its open with failOpenWith. The
  // field is therefore read at the moment of opening, not when it is set.
  std::unique_ptr<TQfxBaseDispatcher> CreateDispatcher() override {
    auto device = std::make_unique<FakeDevice>();
    device->FailOpenWith(failOpenWith);
    return std::make_unique<TDispatcher>(this, std::move(device));
  }
  // Casts the dispatcher's device back to the fake. It is usable only while a dispatcher exists; a
  // closed port has none.
  FakeDevice &Fake() { return static_cast<FakeDevice &>(Dispatcher()->Dev()); }
  // Bytes arrive and the dispatcher's receive step takes them into the ring.
  void Arrive(const std::string &bytes) {
    Fake().InjectInput(bytes);
    // The injected bytes sit in the fake device until this receive step moves them into the input
    // ring. Only then do CharReady and GetChar see them.
    Dispatcher()->FillInputRing();
  }

  // At zero the open succeeds. The open-error cases use -5, and the loading test uses -2.
  int failOpenWith = 0;
};

// Exceptions handed to the display hook, as messages.
class TShownExceptions {
public:
  // Installs a hook that records each shown exception's message and keeps the previous hook, which
  // the destructor puts back. Nested scopes therefore unwind in order.
  TShownExceptions() {
    old_ = platform::SetExceptionDisplayHook(
        [this](std::exception_ptr e) { messages.push_back(platform::ExceptionMessage(e)); });
  }
  ~TShownExceptions() { platform::SetExceptionDisplayHook(old_); }
  std::vector<std::string> messages;

private:
  platform::TExceptionDisplayHook old_;
};

class TPromptScope {
public:
  // Swaps in a port prompt for the scope's lifetime and restores the earlier one on destruction.
  explicit TPromptScope(TPortPrompt p) : old_(SetPortPrompt(std::move(p))) {}
  ~TPromptScope() { SetPortPrompt(std::move(old_)); }

private:
  TPortPrompt old_;
};

using qvtest::PumpUntil;

using qvtest::ReadFile;

TEST(ComPortProperties, ANewPortHasTheDocumentedDefaults) {
  // A port that has never been opened has no dispatcher, so every value checked here is a stored
  // property default.
  TQfxComPort p;
  EXPECT_EQ(p.DeviceLayer(), dlWin32);
  EXPECT_EQ(p.ComNumber(), 0);
  EXPECT_EQ(p.Baud(), 19200);
  EXPECT_TRUE(p.PromptForPort());
  EXPECT_EQ(p.Parity(), pNone);
  EXPECT_EQ(p.DataBits(), 8);
  EXPECT_EQ(p.StopBits(), 1);
  EXPECT_EQ(p.InSize(), 4096);
  EXPECT_EQ(p.OutSize(), 4096);
  EXPECT_TRUE(p.AutoOpen());
  EXPECT_FALSE(p.Open());
  EXPECT_TRUE(p.DTR());
  EXPECT_TRUE(p.RTS());
  EXPECT_EQ(p.HWFlowOptions(), 0u);
  EXPECT_EQ(p.SWFlowOptions(), TSWFlowOptions::swfNone);
  EXPECT_EQ(p.XOnChar(), 17);
  EXPECT_EQ(p.XOffChar(), 19);
  EXPECT_EQ(p.BufferFull(), 0);
  EXPECT_EQ(p.BufferResume(), 0);
  EXPECT_EQ(p.Tracing(), tlOff);
  EXPECT_EQ(p.TraceSize(), 10000u);
  EXPECT_EQ(p.TraceName(), "QFX.TRC");
  EXPECT_TRUE(p.TraceHex());
  EXPECT_EQ(p.Logging(), tlOff);
  EXPECT_EQ(p.LogSize(), 10000u);
  EXPECT_EQ(p.LogName(), "QFX.LOG");
  EXPECT_TRUE(p.LogHex());
  EXPECT_TRUE(p.UseMSRShadow());
  EXPECT_TRUE(p.UseEventWord());
  EXPECT_EQ(p.CommNotificationLevel(), 10);
  EXPECT_EQ(p.TapiMode(), tmAuto);
  EXPECT_FALSE(p.RS485Mode());
  EXPECT_EQ(p.AvailThreshold(), 1);
  EXPECT_EQ(p.ThreadPriorityBoost, 0);
  EXPECT_EQ(p.PortState(), cpsClosed);
  EXPECT_EQ(p.Dispatcher(), nullptr);
}

// Limits derived from InSize when flow control is set. Worked numbers: RTS/CTS at 8192 gives 7372
// and 819, nine and one tenth truncated. XON/XOFF at 4096 gives 3072 and 1024. A BufferFull of
// 9000 becomes 8100, nine tenths of the request. A resume of 6000 above a full of 5000 becomes
// 500, a tenth of 5000.
TEST(ComPortProperties, FlowControlFillsInBufferLimits) {
  struct Case {
    const char *what;
    uint16_t inSize;
    std::function<void(TQfxComPort &)> set;
    uint16_t full, resume;
  } cases[] = {
      {"RTS/CTS", 8192, [](TQfxComPort &p) { p.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS); }, 7372,
       819},
      {"XON/XOFF both ways", 4096,
       [](TQfxComPort &p) { p.SetSWFlowOptions(TSWFlowOptions::swfBoth); }, 3072, 1024},
      {"BufferFull above InSize", 8192, [](TQfxComPort &p) { p.SetBufferFull(9000); }, 8100, 0},
      {"BufferResume above BufferFull", 8192,
       [](TQfxComPort &p) {
         p.SetBufferFull(5000);
         p.SetBufferResume(6000);
       },
       5000, 500},
      {"limits already set are kept", 8192,
       [](TQfxComPort &p) {
         p.SetBufferFull(4000);
         p.SetBufferResume(100);
         p.SetHWFlowOptions(hwfUseDTR);
       },
       4000, 100},
  };
  // Each case starts on a fresh port. InSize is set before the case's setter because the derived
  // limits are computed from it.
  for (auto &c : cases) {
    TQfxComPort p;
    p.SetInSize(c.inSize);
    c.set(p);
    EXPECT_EQ(p.BufferFull(), c.full) << c.what;
    EXPECT_EQ(p.BufferResume(), c.resume) << c.what;
  }
}

TEST(ComPortProperties, Rs485TakesRtsAwayFromFlowControl) {
  TQfxComPort p;
  // All three hardware flow bits are set so the test can show which ones RS-485 removes.
  p.SetHWFlowOptions(hwfUseDTR | hwfUseRTS | hwfRequireCTS);
  p.SetRS485Mode(true);
  // Only DTR flow survives, and RTS itself is switched off.
  EXPECT_EQ(p.HWFlowOptions(), hwfUseDTR);
  EXPECT_FALSE(p.RTS());
  // And RTS/CTS flow ends RS-485 again.
  p.SetHWFlowOptions(hwfRequireCTS);
  EXPECT_FALSE(p.RS485Mode());
}

// RS-485 on an open port: the driver raises RTS for each write and lowers it
// after the last bit (RTS toggle), whatever flow the port had; our own RTS
// requests stay out of its way. RS-485 off gives RTS back to the port.
TEST(ComPortProperties, Rs485OnAnOpenPortHandsRtsToTheDriver) {
  // The same steps run under no flow, DTR flow and RTS/CTS flow. The outcome must not depend on
  // the flow the port had before RS-485.
  for (THWFlowOptions flow :
       {THWFlowOptions(0), THWFlowOptions(hwfUseDTR), THWFlowOptions(hwfUseRTS | hwfRequireCTS)}) {
    SCOPED_TRACE(flow);
    TFakePort p;
    p.SetComNumber(1);
    p.SetHWFlowOptions(flow);
    p.SetOpen(true);
    ASSERT_EQ(p.PortState(), cpsOpen);
    p.SetRS485Mode(true);
    // The fake's DCB shows what reached the device. CTS output flow is cleared even in the RTS/CTS
    // case.
    DCB dcb = p.Fake().State();
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_TOGGLE);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    // Clearing the call record first means any Escape seen after SetRTS came from that request. No
    // Escape shows it never reached the device.
    p.Fake().ClearCalls();
    p.SetRTS(true);
    EXPECT_TRUE(p.Fake().Calls(FakeCall::Kind::Escape).empty());

    p.SetRS485Mode(false);
    // Because enabling RS-485 removed RTS from the flow options, RTS requests now reach the line
    // in all three cases.
    EXPECT_NE(p.Fake().State().fRtsControl, RTS_CONTROL_TOGGLE);
    p.SetRTS(true);
    EXPECT_TRUE(p.Fake().Rts());
    p.SetRTS(false);
    EXPECT_FALSE(p.Fake().Rts());

    // RTS/CTS flow ends RS-485: the handshake has RTS.
    p.SetRS485Mode(true);
    // Asking for RTS/CTS flow while RS-485 is on ends RS-485 and hands RTS to the handshake.
    p.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
    EXPECT_FALSE(p.RS485Mode());
    EXPECT_EQ(p.Fake().State().fRtsControl, RTS_CONTROL_HANDSHAKE);
  }
}

TEST(ComPortProperties, AClosedPortStoresOnlyOnOrOffForTracingAndLogging) {
  // On a closed port, only tlOn is stored; every other state, Pause and Dump included, is stored
  // as tlOff.
  for (TTraceLogState s : {tlOn, tlDump, tlAppend, tlClear, tlPause, tlOff}) {
    TQfxComPort p;
    p.SetLogging(s);
    p.SetTracing(s);
    TTraceLogState want = s == tlOn ? tlOn : tlOff;
    EXPECT_EQ(p.Logging(), want) << s;
    EXPECT_EQ(p.Tracing(), want) << s;
  }
  TQfxComPort p;
  // The sizes are capped: 4000001 becomes 4000000 for the trace and 16000001 becomes 16000000 for
  // the log.
  p.SetTraceSize(4000001);
  p.SetLogSize(16000001);
  EXPECT_EQ(p.TraceSize(), 4000000u);
  EXPECT_EQ(p.LogSize(), 16000000u);
}

TEST(ComPortProperties, SettingsReachTheDeviceOnceOpen) {
  TFakePort p;
  p.SetComNumber(1);
  p.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  p.SetOpen(true);
  ASSERT_EQ(p.PortState(), cpsOpen);
  DCB dcb = p.Fake().State();
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  // XoffLim is the room left above BufferFull: InSize 4096 minus the limit derived for RTS/CTS.
  EXPECT_EQ(dcb.XoffLim, 4096 - p.BufferFull());

  p.SetBaud(38400);
  p.SetParity(pEven);
  EXPECT_EQ(p.Fake().State().BaudRate, 38400u);
  EXPECT_EQ(p.Fake().State().Parity, EVENPARITY);
  // RTS is the handshake's now: the request is refused and the value kept.
  p.SetRTS(false);
  EXPECT_TRUE(p.RTS());
  p.SetDTR(false);
  EXPECT_FALSE(p.DTR());
  EXPECT_FALSE(p.Fake().Dtr());
  p.SetSWFlowOptions(TSWFlowOptions::swfReceive);
  EXPECT_TRUE(p.Fake().State().fInX);
  EXPECT_FALSE(p.Fake().State().fOutX);
}

// ---------------------------------------------------------------- WaitForText

class WaitForTextTest : public testing::Test {
protected:
  void SetUp() override {
    // Auto-advance lets waits run out their ticks without real time passing.
    clock.SetAutoAdvance(true);
    port.SetComNumber(1);
    port.SetOpen(true);
    ASSERT_EQ(port.PortState(), cpsOpen);
  }
  // Clears any quit message a case posted so it cannot end a later test's wait.
  void TearDown() override { platform::ClearQuitMessage(); }

  // Declaration order matters. The clock is installed by the scope before the port exists, and on
  // destruction the port goes first, then the scope, then the clock.
  platform::TFakeTickSource clock;
  platform::TScopedTickSource scope{clock};
  TFakePort port;
};

// The cases check several behaviours. After a failed partial match the search restarts correctly:
// "ABABAC" must still find "ABAC". Reading stops just after the match, leaving "\r\n". A pending
// quit returns at once without reading, so "xxOK" stays unread. A miss consumes all input.
TEST_F(WaitForTextTest, FindsTheTextOrTimesOut) {
  struct Case {
    const char *text, *input;
    bool ignoreCase, quit, found;
    const char *left; // input still unread afterwards
  } cases[] = {
      {"OK", "OOK", false, false, true, ""},
      {"AB", "AAB", false, false, true, ""},
      {"AAB", "AAAB", false, false, true, ""},
      {"ABAC", "ABABAC\r\n", false, false, true, "\r\n"},
      {"ok", "\r\nOK\r\n", true, false, true, "\r\n"},
      {"ok", "\r\nOK\r\n", false, false, false, ""},
      {"OK", "O K", false, false, false, ""},
      {"OK", "", false, true, false, ""},
      {"OK", "xxOK", false, true, false, "xxOK"},
  };
  for (auto &c : cases) {
    // Flushing drops whatever the previous case left, so each case sees only its own input.
    port.Dispatcher()->FlushInput();
    port.Arrive(c.input);
    if (c.quit)
      platform::PostQuitMessage(0);
    uint64_t start = clock.NowMs();
    EXPECT_EQ(port.WaitForText(c.text, 18, false, c.ignoreCase), c.found)
        << c.text << " in " << c.input;
    // Cleared before draining the leftovers so the quit cannot affect the next case.
    platform::ClearQuitMessage();
    std::string left;
    while (port.CharReady())
      left += port.GetChar();
    EXPECT_EQ(left, c.left) << c.text << " in " << c.input;
    // Nothing found: the whole second went by, unless the program is ending.
    uint64_t took = clock.NowMs() - start;
    // A hit or a quit returns within one 55 ms tick. A miss must run all 18 ticks, at least 990 ms
    // of fake time.
    if (c.found || c.quit) {
      EXPECT_LT(took, 55u) << c.text << " in " << c.input;
    } else {
      EXPECT_GE(took, 18u * 55) << c.text << " in " << c.input;
    }
  }
}

TEST_F(WaitForTextTest, SeesEveryByteAndMatchesInTheLastTick) {
  std::string seen;
  // OnWaitChar is given every byte read during the wait, including the 'x' that is not part of the
  // match.
  port.SetOnWaitChar([&](TQfxCustomComPort &, char c) { seen += c; });
  // Input that arrives while the wait pumps: a posted message delivers it just
  // before the timer would run out.
  platform::HWND t = platform::CreateMessageTarget(
      [&](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        // 17 ticks, 935 ms, puts the clock in the last of the 18 ticks, so the match must still
        // count there.
        clock.AdvanceMs(17 * 55);
        port.Arrive("xok");
        return 0;
      });
  // The posted message is handled only once WaitForText pumps messages, so the input arrives in
  // the middle of the wait.
  platform::PostMessage(t, platform::WM_USER, 0, 0);
  // Matching ignores case here, so "OK" is found in "xok".
  EXPECT_TRUE(port.WaitForText("OK", 18, true, true));
  EXPECT_EQ(seen, "xok");
  platform::DestroyMessageTarget(t);
}

TEST_F(WaitForTextTest, LongTextsNeverMatchButAreStillRead) {
  // At 256 characters the text never matches, even though the input is exactly that text. All of
  // it is still read, so no character is left ready afterwards.
  std::string text(256, 'A');
  port.Arrive(text);
  EXPECT_FALSE(port.WaitForText(text, 2, false, false));
  EXPECT_FALSE(port.CharReady());
}

TEST_F(WaitForTextTest, TheBusyMarkDefersACloseFromAWaitCharHandler) {
  // The handler closes the port while WaitForText is running. The busy mark turns that into a
  // deferred close: the wait returns false, and the port is left in cpsClosing.
  port.SetOnWaitChar([&](TQfxCustomComPort &cp, char) { cp.SetOpen(false); });
  port.Arrive("O");
  EXPECT_FALSE(port.WaitForText("OK", 18, true, false));
  EXPECT_EQ(port.PortState(), cpsClosing);
  // The deferred close completes only when messages are pumped, and it frees the dispatcher.
  EXPECT_TRUE(PumpUntil([&] { return port.PortState() == cpsClosed; }));
  EXPECT_EQ(port.Dispatcher(), nullptr);
}

// ---------------------------------------------------------------- open errors

TEST(ComPortOpen, FailuresRaiseTheirExceptionAndLeaveThePortClosed) {
  // COM7 links to a target that does not exist, and COM3 is opened by holder. Each case therefore
  // meets a missing or an already-held port on a real device.
  symlink("/nonexistent/tty", (PortFolder() + "COM7").c_str());
  PtyPort held(3);
  ASSERT_TRUE(held.Ok()) << held.Error();
  TQfxComPort holder;
  holder.SetComNumber(3);
  holder.SetOpen(true);

  struct Case {
    const char *what;
    std::function<void(TFakePort &)> setUp;
    bool fake;
    int code;
    const char *message;
  } cases[] = {
      {"missing port", [](TFakePort &p) { p.SetComNumber(7); }, false, -2001, nullptr},
      {"held port", [](TFakePort &p) { p.SetComNumber(3); }, false, -2008, nullptr},
      {"no port, no prompt", [](TFakePort &p) { p.SetPromptForPort(false); }, true, -2011,
       "The ComNumber property of the TQfxComPort has not been set"},
      {"no prompt installed", [](TFakePort &) {}, true, -2011, nullptr},
      {"access denied",
       [](TFakePort &p) {
         p.SetComNumber(2);
         p.failOpenWith = -5;
       },
       true, -5, "File access denied"},
      {"TAPI without a handle",
       [](TFakePort &p) {
         p.SetComNumber(2);
         p.SetTapiMode(tmOn);
       },
       true, -2012, nullptr},
  };
  // Each case is set up on a fake port. Cases whose flag is false copy only the port number to a
  // plain TQfxComPort so the real device open runs.
  for (auto &c : cases) {
    std::unique_ptr<TQfxComPort> port;
    auto fake = std::make_unique<TFakePort>();
    c.setUp(*fake);
    if (c.fake) {
      port = std::move(fake);
    } else {
      port = std::make_unique<TQfxComPort>();
      port->SetComNumber(fake->ComNumber());
    }
    try {
      port->SetOpen(true);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const std::exception &e) {
      EXPECT_EQ(runtime::ErrorCodeOf(e), c.code) << c.what;
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.what;
      }
      // An access-denied failure must be an EInOutError. Its ErrorCode is positive 5, while the
      // runtime code is -5.
      if (c.code == -5) {
        auto *io = dynamic_cast<const platform::EInOutError *>(&e);
        ASSERT_NE(io, nullptr) << c.what;
        EXPECT_EQ(io->ErrorCode, 5);
      }
    }
    // Whatever the failure, the port must end closed with no dispatcher left behind.
    EXPECT_EQ(port->PortState(), cpsClosed) << c.what;
    EXPECT_FALSE(port->Open()) << c.what;
    EXPECT_EQ(port->Dispatcher(), nullptr) << c.what;
  }
  // Removes the link so later tests see no COM7.
  unlink((PortFolder() + "COM7").c_str());
}

// A default fake port has ComNumber 0 and PromptForPort on, so opening asks the prompt exactly
// once. A cancel, or a choice of 0, throws ENoPortSelected and leaves ComNumber at 0.
TEST(ComPortOpen, ThePromptChoosesThePortBeforeTheOpen) {
  struct Case {
    bool chosen;
    uint16_t number;
    bool opens;
  } cases[] = {{true, 3, true}, {false, 3, false}, {true, 0, false}};
  for (auto &c : cases) {
    int asked = 0;
    TPromptScope prompt([&](uint16_t &n) {
      ++asked;
      n = c.number;
      return c.chosen;
    });
    TFakePort p;
    if (c.opens) {
      p.SetOpen(true);
      EXPECT_EQ(p.ComNumber(), 3);
      // The first Open call on the device carries the chosen number 3, showing the prompt ran
      // before the open.
      EXPECT_EQ(p.Fake().Calls(FakeCall::Kind::Open).at(0).arg, 3);
    } else {
      EXPECT_THROW(p.SetOpen(true), runtime::ENoPortSelected);
      EXPECT_EQ(p.ComNumber(), 0);
    }
    EXPECT_EQ(asked, 1);
  }
}

TEST(ComPortOpen, AutoOpenOpensOnFirstUse) {
  TFakePort p;
  p.SetComNumber(1);
  p.SetAutoOpen(false);
  // With AutoOpen off there is no active dispatcher, and RequireDispatcher throws instead of
  // opening.
  EXPECT_EQ(p.ActiveDispatcher(), nullptr);
  EXPECT_THROW(p.RequireDispatcher(), runtime::ECommNotOpen);
  p.SetAutoOpen(true);
  // With AutoOpen on, the first send opens the port.
  p.SendText("AT\r");
  EXPECT_TRUE(p.Open());
  EXPECT_EQ(p.Dispatcher()->OutBufferUsed(), 3u); // no output thread here
  // 5000 bytes exceed OutSize 4096, so the send throws rather than writing part of the text.
  EXPECT_THROW(p.SendText(std::string(5000, 'x')), runtime::EOutputBufferTooSmall);
  EXPECT_THROW(p.GetChar(), runtime::EBufferIsEmpty);
}

TEST(ComPortOpen, LoadedOpensAPortMarkedOpenAndShowsAFailure) {
  TShownExceptions shown;
  TFakePort good, bad;
  for (TFakePort *p : {&good, &bad}) {
    // While loading, SetOpen(true) only marks the port to be opened later; it stays closed.
    p->SetLoading(true);
    p->SetComNumber(1);
    p->SetOpen(true);
    EXPECT_EQ(p->PortState(), cpsClosed);
    EXPECT_TRUE(p->OpenWhenLoaded());
  }
  // This is set after SetOpen but before FinishLoading, and takes effect because the dispatcher
  // and its device are created only at the real open.
  bad.failOpenWith = -2;
  good.FinishLoading();
  // The failing open is not thrown out of FinishLoading. It goes to the display hook, giving
  // exactly one shown message.
  bad.FinishLoading();
  EXPECT_EQ(good.PortState(), cpsOpen);
  EXPECT_FALSE(good.OpenWhenLoaded());
  EXPECT_FALSE(bad.Open());
  ASSERT_EQ(shown.messages.size(), 1u);
}

// ---------------------------------------------------------------- close, users, trace and log

TEST(ComPortClose, ClosingWritesTheLogOverTheOldFileAndTellsTheUsers) {
  std::string logPath = platform::GetAppDir() + "QFX.LOG";
  // Old contents are written first so the test can show that closing replaces the file rather than
  // appending to it.
  std::ofstream(logPath) << "old contents that must go\n";
  std::vector<std::string> told;
  TFakePort p;
  p.SetComNumber(1);
  // Port users are told in reverse order of adding, and before the hook, both on open and on
  // close.
  p.AddPortUser(
      [&](TQfxCustomComPort &, bool opening) { told.push_back(opening ? "first+" : "first-"); });
  p.AddPortUser(
      [&](TQfxCustomComPort &, bool opening) { told.push_back(opening ? "second+" : "second-"); });
  p.PortOpenHook = [&](TQfxCustomComPort &) { told.push_back("hook+"); };
  p.PortCloseHook = [&](TQfxCustomComPort &) { told.push_back("hook-"); };
  p.SetLogging(tlOn);
  p.SetTracing(tlOn);
  p.SetOpen(true);
  p.SendText("AT\r");
  p.LogUserText("hello");
  p.SetOpen(false);
  EXPECT_EQ(told,
            (std::vector<std::string>{"second+", "first+", "hook+", "second-", "first-", "hook-"}));
  std::string log = ReadFile(logPath);
  EXPECT_EQ(log.find("old contents"), std::string::npos);
  EXPECT_NE(log.find("WriteCom"), std::string::npos) << log;
  // LogHex is on by default, so the carriage return is written as [0D].
  EXPECT_NE(log.find("AT[0D]"), std::string::npos) << log;
  EXPECT_NE(log.find("User"), std::string::npos) << log;
  EXPECT_NE(ReadFile(platform::GetAppDir() + "QFX.TRC").find("Transmit: "), std::string::npos);
  // The close ends the recording.
  EXPECT_EQ(p.Logging(), tlOff);
}

TEST(ComPortClose, TheStateTableDrivesTheRecordingWhileOpen) {
  TFakePort p;
  p.SetComNumber(1);
  p.SetOpen(true);
  // A reference to the dispatcher's log lets each step check LogActive and LogBuffer directly.
  TTraceLog &log = p.Dispatcher()->Log;
  struct Step {
    TTraceLogState set, want;
    bool active, buffer;
  } steps[] = {
      {tlPause, tlOff, false, false},  {tlOn, tlOn, true, true}, {tlPause, tlPause, false, true},
      {tlClear, tlPause, false, true}, {tlOn, tlOn, true, true}, {tlOff, tlOff, false, false},
      {tlDump, tlOff, false, false},   {tlOn, tlOn, true, true}, {tlAppend, tlOff, false, false},
  };
  for (auto &s : steps) {
    p.SetLogging(s.set);
    EXPECT_EQ(p.Logging(), s.want) << s.set;
    EXPECT_EQ(log.LogActive.load(), s.active) << s.set;
    EXPECT_EQ(log.LogBuffer != nullptr, s.buffer) << s.set;
  }
  p.SetLogging(tlOn);
  p.SetLogSize(500);
  // A size change while logging is on reaches the live log.
  EXPECT_EQ(log.LogSize, 500u);
  p.SetLogging(tlPause);
  p.SetLogSize(600);
  // Changing the size while paused ends the recording.
  EXPECT_EQ(p.Logging(), tlOff);
}

// ---------------------------------------------------------------- triggers on real ports

class ComPortPtyTest : public testing::Test {
protected:
  // Every test in this group needs the pty standing in for COM1.
  void SetUp() override { ASSERT_TRUE(pty1.Ok()) << pty1.Error(); }
  PtyPort pty1{1};
};

TEST_F(ComPortPtyTest, TriggerEventsArriveOnThePumpingThread) {
  // A real port whose dispatcher threads read the pty. The handlers must still run on this thread,
  // which pumps messages.
  TQfxComPort p;
  p.SetComNumber(1);
  std::thread::id where;
  std::string got;
  std::vector<uint16_t> msgs;
  p.SetOnTrigger(
      [&](TQfxCustomComPort &, uint16_t msg, uint16_t, uint16_t) { msgs.push_back(msg); });
  p.SetOnTriggerAvail([&](TQfxCustomComPort &cp, uint16_t count) {
    where = std::this_thread::get_id();
    for (uint16_t i = 0; i < count; ++i)
      got += cp.GetChar();
  });
  p.SetOpen(true);
  ASSERT_TRUE(pty1.Send("HELLO"));
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= 5; }));
  EXPECT_EQ(got, "HELLO");
  EXPECT_EQ(where, std::this_thread::get_id());
  ASSERT_FALSE(msgs.empty());
  // The first trigger message after the bytes arrive is the avail trigger.
  EXPECT_EQ(msgs[0], qfwTriggerAvail);

  // A timer trigger comes through the same way.
  bool timer = false;
  p.SetOnTriggerTimer([&](TQfxCustomComPort &, uint16_t) { timer = true; });
  int32_t h = p.Dispatcher()->NewTimerTrigger();
  // The timer trigger is armed with the values 1 and true and is delivered through the same pumped
  // window.
  p.Dispatcher()->ArmTimerTrigger(h, 1, true);
  EXPECT_TRUE(PumpUntil([&] { return timer; }));
}

TEST_F(ComPortPtyTest, OpenDuringADeferredCloseReopensAfterIt) {
  TQfxComPort p;
  p.SetComNumber(1);
  TQfxBaseDispatcher *first = nullptr;
  bool reopened = false;
  p.SetOnTriggerAvail([&](TQfxCustomComPort &cp, uint16_t) {
    // Acts only on the first delivery while open, so the close and reopen happen once.
    if (cp.PortState() != cpsOpen || reopened)
      return;
    cp.SetOpen(false); // inside a delivery: the close is deferred
    EXPECT_EQ(cp.PortState(), cpsClosing);
    // Opening during a deferred close does not open at once; it sets ReopenPending.
    cp.SetOpen(true);
    EXPECT_TRUE(cp.ReopenPending());
    reopened = true;
  });
  p.SetOpen(true);
  first = p.Dispatcher();
  ASSERT_TRUE(pty1.Send("x"));
  // Pumping lets the deferred close finish and the reopen follow, after which the pending flag is
  // clear.
  ASSERT_TRUE(PumpUntil([&] { return reopened && p.PortState() == cpsOpen; }));
  EXPECT_FALSE(p.ReopenPending());
  EXPECT_TRUE(p.Open());
  ASSERT_NE(p.Dispatcher(), nullptr);
  // The new dispatcher reads the same port.
  bool more = false;
  p.SetOnTriggerAvail([&](TQfxCustomComPort &, uint16_t) { more = true; });
  ASSERT_TRUE(pty1.Send("y"));
  EXPECT_TRUE(PumpUntil([&] { return more; }));
  (void)first;
}

TEST_F(ComPortPtyTest, ChangingComNumberKeepsTheTriggerHandles) {
  PtyPort pty2(2);
  ASSERT_TRUE(pty2.Ok()) << pty2.Error();
  TQfxComPort p;
  p.SetComNumber(1);
  p.SetOpen(true);
  TQfxBaseDispatcher *d = p.Dispatcher();
  int32_t timer = d->NewTimerTrigger();
  int32_t status = d->NewStatusTrigger(sktOutBufFree);
  d->SetAvailThreshold(3);
  // Changing the number on an open port reopens it on COM2 with a new dispatcher, carrying over
  // the trigger handles and the avail threshold.
  p.SetComNumber(2);
  ASSERT_EQ(p.PortState(), cpsOpen);
  d = p.Dispatcher();
  EXPECT_EQ(d->ArmTimerTrigger(timer, 5, true), 0);
  EXPECT_EQ(d->ArmStatusTrigger(status, 100, true), 0);
  EXPECT_EQ(d->AvailThreshold, 3);
  EXPECT_EQ(d->NewTimerTrigger(), 24); // the counter does not hand out 8 or 16 again
  p.SendText("Z");
  // The byte goes out on COM2's pty, confirming the new dispatcher is using COM2.
  EXPECT_EQ(pty2.Receive(1), "Z");
}

TEST(ComPortWindow, ALateTriggerForAnotherDispatcherReachesNoComponent) {
  TFakePort a, b, c;
  int fired = 0;
  // Three fake ports on COM1, each with its own window and dispatcher handle.
  for (TFakePort *p : {&a, &b, &c}) {
    p->SetComNumber(1);
    p->SetOnTrigger([&](TQfxCustomComPort &, uint16_t, uint16_t, uint16_t) { ++fired; });
    p->SetOpen(true);
  }
  int32_t handleB = b.Dispatcher()->PortHandle, handleC = c.Dispatcher()->PortHandle;
  c.SetOpen(false);
  // A message naming another live port, a freed handle, or no handle at all.
  for (int32_t h : {handleB, handleC, 100}) {
    // The high 16 bits of lParam name the port handle. A window drops messages naming another live
    // port, a freed handle or an unknown one.
    platform::SendMessage(a.WindowHandle(), qfwTriggerAvail, 1, h * 65536);
    platform::SendMessage(b.WindowHandle(), qfwTriggerStatus, 8 | sktModemStatus, handleC * 65536);
  }
  EXPECT_EQ(fired, 0);
  // Only a message naming the window's own dispatcher reaches its handler.
  platform::SendMessage(a.WindowHandle(), qfwTriggerStatus, 16 | sktLineStatus,
                        a.Dispatcher()->PortHandle * 65536);
  EXPECT_EQ(fired, 1);
}

TEST(ComPortWindow, AHandlerExceptionGoesToTheDisplayHook) {
  TShownExceptions shown;
  TFakePort p;
  p.SetComNumber(1);
  p.SetOnTriggerTimer(
      [](TQfxCustomComPort &, uint16_t) { throw runtime::EBadTriggerHandle(-5003); });
  p.SetOpen(true);
  platform::SendMessage(p.WindowHandle(), qfwTriggerTimer, 8, p.Dispatcher()->PortHandle * 65536);
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.messages[0], runtime::LookupErrorText(-5003));
}

// ---------------------------------------------------------------- ownership and copies

TEST(ComPortOwner, FindComPortOnOwnerSearchesDepthFirst) {
  platform::TComponent form;
  // The panel is added before the direct port, so a port nested under the panel is found first
  // once it exists: the search goes depth-first.
  auto *panel = new platform::TComponent(&form);
  auto *later = new TQfxComPort(&form);
  EXPECT_EQ(FindComPortOnOwner(&form), later);
  auto *nested = new TQfxComPort(panel);
  EXPECT_EQ(FindComPortOnOwner(&form), nested);
  EXPECT_EQ(FindComPortOnOwner(panel), nested);
  platform::TComponent empty;
  EXPECT_EQ(FindComPortOnOwner(&empty), nullptr);
  // A null owner gives null rather than failing.
  EXPECT_EQ(FindComPortOnOwner(nullptr), nullptr);
}

TEST(ComPortOwner, AssignCopiesSettingsEventsAndTriggers) {
  TFakePort source;
  source.SetComNumber(4);
  source.SetBaud(9600);
  source.SetInSize(8192);
  source.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  source.SetLogName("x.log");
  source.SetAvailThreshold(5);
  int events = 0;
  source.SetOnTriggerTimer([&](TQfxCustomComPort &, uint16_t) { ++events; });
  source.AddPortUser(platform::HWND(77));
  source.SetOpen(true);
  int32_t h = source.Dispatcher()->NewTimerTrigger();

  TFakePort copy;
  // Assign copies settings, users, events and trigger handles, but leaves the copy closed.
  // BufferFull 7372 is the value derived for RTS/CTS at InSize 8192.
  copy.Assign(source);
  EXPECT_FALSE(copy.Open());
  EXPECT_EQ(copy.ComNumber(), 4);
  EXPECT_EQ(copy.Baud(), 9600);
  EXPECT_EQ(copy.BufferFull(), 7372);
  EXPECT_EQ(copy.HWFlowOptions(), hwfUseRTS | hwfRequireCTS);
  EXPECT_EQ(copy.LogName(), "x.log");
  EXPECT_EQ(copy.AvailThreshold(), 5);
  EXPECT_EQ(copy.PortUsers().size(), 1u);
  EXPECT_TRUE(copy.SavedValid());
  // The source closes before the copy opens on the same number.
  source.SetOpen(false);
  copy.SetOpen(true);
  // The timer handle made on the source's dispatcher is accepted by the copy's dispatcher.
  EXPECT_EQ(copy.Dispatcher()->ArmTimerTrigger(h, 1, true), 0);
  platform::SendMessage(copy.WindowHandle(), qfwTriggerTimer, h,
                        copy.Dispatcher()->PortHandle * 65536);
  // The copied timer event runs once for the message sent to the copy's window.
  EXPECT_EQ(events, 1);
}

} // namespace
} // namespace serial
