// The send and receive fax components on a port component: links, the port
// check, the notices as events on the UI thread, and whole sessions on the fake
// clock against a scripted modem or the modem simulator in process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "faxengine/fax_sender.h"
#include "faxengine/fax_status.h"
#include "faxengine/receive_fax.h"
#include "faxengine/send_fax.h"
#include "faximage/qff_format.h"
#include "faximage/qff_join.h"
#include "platform/messages.h"
#include "serial/com_port.h"
#include "serial/error_codes.h"
#include "serial/errors.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/local_time.h"
#include "tests/faxengine/support/send_bench.h"
#include "tests/faxengine/support/simulator_setup.h"
#include "tests/faxengine/support/ui_clock.h"
#include "tools/qvmodemsim/fake_link.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/simulation.h"

namespace {

using namespace std::chrono_literals;
using faxengine::TQfxCustomAbstractFax;
using faxengine::TQfxReceiveFax;
using faxengine::TQfxSendFax;
using faxtest::TPage;
namespace ec = serial::errc;

// The number every send bench dials unless a case sets another.
constexpr const char *kNumber = "5550200";

using qvtest::ReadFile;

// Writes bytes as a binary file in the scratch folder and returns its full path.
std::string WriteFile(const std::string &name, const std::string &bytes) {
  std::string path = qvtest::ScratchDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A QFF file of n pages of the simulator's test images.
std::string WriteQff(const std::string &name, int n) {
  // Pages cycle through the built-in images, so n may exceed their count; every page has flags 0.
  auto images = qvmodemsim::BuiltInPages();
  std::vector<TPage> pages;
  for (int i = 0; i < n; ++i)
    pages.push_back({0, images[size_t(i) % images.size()].data});
  return WriteFile(name, faxtest::QffBytes(pages));
}

// A QFF file header that claims pages it does not hold.
std::string HeaderOnly(uint16_t pages) { return faxtest::QffFileBytes(pages); }

// Files named "~QF..." in the temporary folder.
std::vector<std::string> TempJoins() {
  // The send component's join files are the temp-folder entries whose names start with "~QF"; the
  // tests expect none to outlive a session.
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind("~QF", 0) == 0)
      found.push_back(e.path().string());
  return found;
}

// Turns an EQFXException into its ErrorCode and a normal return into 0; any other exception
// propagates.
int CodeOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const serial::EQFXException &e) {
    return e.ErrorCode;
  }
  return 0;
}

// Gives the what() text of any std::exception, or "" when the call returns normally.
std::string MessageOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

// --- Bench: a port component on a scripted device, the fake clock ---

class TBenchDispatcher final : public serial::TQfxWin32Dispatcher {
public:
  TBenchDispatcher(platform::TComponent *owner, std::unique_ptr<serial::Device> device)
      : serial::TQfxWin32Dispatcher(owner, std::move(device)) {}
  // The most-derived destructor ends the dispatcher before the base part of the object is torn
  // down.
  ~TBenchDispatcher() override { EndBeforeDestruction(); }
};

class TBenchPort : public serial::TQfxComPort {
public:
  using TQfxComPort::TQfxComPort;
  // Keeps a pointer to the scripted device before handing ownership to the dispatcher, so tests
  // can script the very device the port uses.
  std::unique_ptr<serial::TQfxBaseDispatcher> CreateDispatcher() override {
    auto dev = std::make_unique<faxtest::TScriptedDevice>();
    device = dev.get();
    return std::make_unique<TBenchDispatcher>(this, std::move(dev));
  }
  // Stays null until the port opens and creates its dispatcher.
  faxtest::TScriptedDevice *device = nullptr;
};

// Fake time that moves on only while the test thread (the UI thread) waits,
// nothing is on its way through the port and every other thread is blocked
// with nothing to do: an event handler that runs never sees time pass by
// itself, and a busy machine slows the clock instead of outrunning the port.
using qvtest::TUiClock;

class TBench {
public:
  // scoped_ makes clock the tick source for the bench's lifetime. It is declared after clock, so
  // clock is built first and outlives it.
  TBench() : scoped_(clock) {
    parent = std::make_unique<platform::TComponent>();
    // The parent component owns the port, so nothing here deletes it.
    port = new TBenchPort(parent.get());
    port->SetComNumber(1);
    // The port opens COM1 without asking the user which port to use.
    port->SetPromptForPort(false);
  }
  // The order matters. The ticker reads clock.port and the port's device, so it stops first. The
  // link refers to both the device and the simulation, so it goes before the parent, which
  // destroys the port and its device, and before sim.
  ~TBench() {
    StopTicker();
    link_.reset();
    parent.reset();
    sim.reset();
  }

  // Opens the port with the settings the fax components gave it.
  void Open() {
    port->SetOpen(true);
    // The ticker advances time only once clock.port names the open dispatcher, so it is set before
    // the ticker starts.
    clock.port = port->Dispatcher();
    ticker_ = std::thread([this] { RunTicker(); });
  }
  // Valid only after the port has created its dispatcher, by Open or by an auto-open.
  faxtest::TScriptedDevice &Device() { return *port->device; }
  // Answers "OK" to every command line; lines starting with a key of special
  // get its answer instead (nullopt: silence).
  void ScriptOk(std::map<std::string, std::optional<std::string>> special = {}) {
    Device().SetResponder([special](const std::string &line) -> std::optional<std::string> {
      for (const auto &[prefix, answer] : special)
        if (line.rfind(prefix, 0) == 0)
          return answer;
      return std::string("\r\nOK\r\n");
    });
  }
  void UseSimulator(std::vector<std::string> args) {
    // The simulation takes a capture folder and the current fake time. ASSERT_NE in a void
    // function returns only from UseSimulator, so the caller goes on without a link.
    sim = faxtest::SetUpSimulation(std::move(args), qvtest::ScratchDir() + "cap", clock.NowMs());
    ASSERT_NE(sim, nullptr);
    // The link joins the scripted device's fake end to the simulation.
    link_ = std::make_unique<qvmodemsim::FakeDeviceLink>(Device().Fake(), *sim);
  }
  // Pumps UI messages until done holds or the fake clock passes fakeMs beyond now, 900000 ms (15
  // fake minutes) by default. Only wrDone counts as success.
  bool WaitUntil(const std::function<bool()> &done, uint64_t fakeMs = 900000) {
    return platform::WaitAndPump(done, clock.NowMs() + fakeMs) == platform::wrDone;
  }
  std::string Written() {
    // SleepMs(0) lets the output thread hand over what it holds, so Written sees every byte sent
    // so far.
    clock.SleepMs(0);
    return Device().Written();
  }
  // Calling it again after the join does nothing more, since the thread is then no longer
  // joinable.
  void StopTicker() {
    stop_ = true;
    if (ticker_.joinable())
      ticker_.join();
  }

  TUiClock clock;
  std::unique_ptr<platform::TComponent> parent;
  TBenchPort *port = nullptr; // owned by parent
  std::unique_ptr<qvmodemsim::Simulation> sim;

private:
  // Every real millisecond, fake time moves 55 ms, but only while the UI thread waits, the port is
  // idle in both directions and every other thread has settled. If any one condition fails, the
  // clock holds still.
  void RunTicker() {
    while (!stop_) {
      std::this_thread::sleep_for(1ms);
      // Read on each round, because Open sets it after the bench is built.
      serial::TQfxBaseDispatcher *d = clock.port;
      if (clock.uiWaiting > 0 && d && d->OutBufferUsed() == 0 &&
          port->device->Fake().PendingInput() == 0 && !d->HasInput() &&
          faxtest::OtherThreadsSettled())
        clock.fake.AdvanceMs(55);
    }
  }

  platform::TScopedTickSource scoped_;
  std::unique_ptr<qvmodemsim::FakeDeviceLink> link_;
  std::thread ticker_;
  // Written by StopTicker on the test thread and read by the ticker, so it is atomic.
  std::atomic<bool> stop_ = false;
};

// Every event of a component, in order, as text.
struct TEventLog {
  // events and threads grow together, so threads[i] is the thread that delivered events[i].
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;

  void Attach(TQfxCustomAbstractFax &fax) {
    // Records the status code with " first" and " last" for the two flags, for example "status 0
    // first".
    fax.SetOnFaxStatus([this](TQfxCustomAbstractFax &cp, bool first, bool last) {
      Add("status " + std::to_string(cp.StatusCode()) + (first ? " first" : "") +
          (last ? " last" : ""));
    });
    fax.SetOnFaxLog([this](TQfxCustomAbstractFax &, faxengine::TFaxLogCode code) {
      Add("log " + std::to_string(int(code)));
    });
    fax.SetOnFaxError(
        [this](TQfxCustomAbstractFax &, int code) { Add("error " + std::to_string(code)); });
    fax.SetOnFaxFinish(
        [this](TQfxCustomAbstractFax &, int code) { Add("finish " + std::to_string(code)); });
  }
  void Add(const std::string &e) {
    events.push_back(e);
    threads.push_back(std::this_thread::get_id());
  }
  // A session has ended once the newest event is a finish.
  bool Finished() const { return !events.empty() && events.back().rfind("finish", 0) == 0; }
  // Keeps only the events that start with prefix, in arrival order.
  std::vector<std::string> Starting(const std::string &prefix) const {
    std::vector<std::string> out;
    for (const auto &e : events)
      if (e.rfind(prefix, 0) == 0)
        out.push_back(e);
    return out;
  }
};

// Runs in the scope of a fake clock nobody moves.
struct TScopedFake {
  // fake is declared first, so scope installs a source that already exists and is removed before
  // fake is destroyed.
  platform::TFakeTickSource fake;
  platform::TScopedTickSource scope{fake};
};

// --- Links and the port check ---

TEST(FaxComponentPort, APortOnTheOwnerIsLinkedAndSetUpForFax) {
  // The port gets settings unfit for fax, so the test can see the send component replace them.
  platform::TComponent parent;
  auto *port = new serial::TQfxComPort(&parent);
  port->SetBaud(2400);
  port->SetDataBits(7);
  port->SetParity(serial::pEven);
  // Creating a fax component on the same owner links the first port found and sets it to 19200
  // baud, 8N1, 8192-byte buffers and RTS/CTS flow control.
  auto *fax = new TQfxSendFax(&parent);
  EXPECT_EQ(fax->ComPort(), port);
  EXPECT_TRUE(port->FaxConfigured);
  EXPECT_EQ(port->Baud(), 19200);
  EXPECT_EQ(port->DataBits(), 8);
  EXPECT_EQ(port->StopBits(), 1);
  EXPECT_EQ(port->Parity(), serial::pNone);
  EXPECT_EQ(port->InSize(), 8192);
  EXPECT_EQ(port->OutSize(), 8192);
  EXPECT_EQ(port->HWFlowOptions(), serial::hwfUseRTS | serial::hwfRequireCTS);

  // A port dropped on later is taken while none is linked.
  auto *receiver = new TQfxReceiveFax(&parent);
  // The receiver links the same port, so one port serves both components.
  EXPECT_EQ(receiver->ComPort(), port);
  // Removing the port unlinks it from both components, and the next port placed on the owner is
  // linked to both again.
  parent.RemoveComponent(port);
  EXPECT_EQ(fax->ComPort(), nullptr);
  EXPECT_EQ(receiver->ComPort(), nullptr);
  auto *second = new serial::TQfxComPort(&parent);
  EXPECT_EQ(fax->ComPort(), second);
  EXPECT_EQ(receiver->ComPort(), second);
}

// A display that records what it was told.
class TRecordingStatus : public faxengine::TQfxAbstractFaxStatus {
public:
  using TQfxAbstractFaxStatus::TQfxAbstractFaxStatus;
  // Records each update as two characters: "F" or "-" for First, then "L" or "-" for Last.
  void UpdateDisplay(bool First, bool Last) override {
    calls.push_back(std::string(First ? "F" : "-") + (Last ? "L" : "-"));
  }
  std::vector<std::string> calls;

protected:
  void CreateDisplay() override {}
  void DestroyDisplay() override {}
};

// Free displays and logs are searched in creation order, going into a child component before its
// next sibling. Each one linked points back to its fax.
TEST(FaxComponentPort, AFreeDisplayAndLogAreFoundDepthFirstAndLinkedBack) {
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *port = new serial::TQfxComPort(&parent);
  auto *taken = new TRecordingStatus(&parent);
  auto *group = new platform::TComponent(&parent);
  auto *inner = new TRecordingStatus(group);
  auto *log = new faxengine::TQfxFaxLog(group);
  auto *other = new TRecordingStatus(&parent);
  auto *first = new TQfxSendFax(&parent);
  EXPECT_EQ(first->ComPort(), port);
  EXPECT_EQ(first->StatusDisplay(), taken);
  EXPECT_EQ(taken->Fax(), first);
  EXPECT_EQ(first->FaxLog(), log);
  EXPECT_EQ(log->Fax(), first);
  auto *second = new TQfxReceiveFax(&parent);
  EXPECT_EQ(second->StatusDisplay(), inner) << "the group is searched before the next sibling";
  EXPECT_EQ(inner->Fax(), second);
  EXPECT_EQ(second->FaxLog(), nullptr) << "the only log is taken";
  EXPECT_EQ(other->Fax(), nullptr);

  // Status notices reach the display first, then the event.
  std::vector<std::string> order;
  // The handler records how many display updates had happened when it ran, which proves the
  // display is told first.
  first->SetOnFaxStatus([&](TQfxCustomAbstractFax &, bool, bool) {
    order.push_back("event after " + std::to_string(taken->calls.size()));
  });
  // wParam 1 means first and 2 means last, giving "F-" and then "-L".
  platform::SendMessage(first->FaxHandlerWindow(), faxengine::qfwFaxStatus, 1, 0);
  platform::SendMessage(first->FaxHandlerWindow(), faxengine::qfwFaxStatus, 2, 0);
  EXPECT_EQ(taken->calls, (std::vector<std::string>{"F-", "-L"}));
  EXPECT_EQ(order, (std::vector<std::string>{"event after 1", "event after 2"}));

  // Removed components are dropped; one added later is taken when free.
  parent.RemoveComponent(taken);
  group->RemoveComponent(log);
  // The removed display and log leave first unlinked from both.
  EXPECT_EQ(first->StatusDisplay(), nullptr);
  EXPECT_EQ(first->FaxLog(), nullptr);
  auto *later = new faxengine::TQfxFaxLog(&parent);
  // The log added later goes to first, the component created earlier, and second stays without
  // one.
  EXPECT_EQ(first->FaxLog(), later);
  EXPECT_EQ(later->Fax(), first);
  EXPECT_EQ(second->FaxLog(), nullptr) << "a log serves one component";
}

// Writing the history through a folder that is really a regular file fails. The failure arrives as
// an error event with a negative, non-zero code, and the log event still runs after it.
TEST(FaxComponentNotices, AHistoryFileThatCannotBeWrittenIsReportedAndTheEventStillRuns) {
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *log = new faxengine::TQfxFaxLog(&parent);
  auto *rx = new TQfxReceiveFax(&parent);
  ASSERT_EQ(rx->FaxLog(), log);
  std::string blocker = WriteFile("plain", "x");
  log->SetFaxHistoryName(blocker + "/QFXFAX.HIS"); // a folder path through a regular file
  std::vector<std::string> events;
  rx->SetOnFaxError([&](TQfxCustomAbstractFax &, int code) {
    events.push_back("error " + std::to_string(code));
  });
  rx->SetOnFaxLog([&](TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
    events.push_back("log " + std::to_string(int(code)) + " " + cp.FaxFile());
  });
  rx->SetFaxFile("fax.qff");
  // lcReceiveOK arrives as "log 5". The handler still sees "fax.qff", and FaxFile is emptied
  // afterwards.
  platform::SendMessage(rx->FaxHandlerWindow(), faxengine::qfwFaxLog, faxengine::lcReceiveOK, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("error -", 0), 0u) << events[0];
  EXPECT_NE(events[0], "error -0");
  EXPECT_EQ(events[1], "log 5 fax.qff");
  EXPECT_EQ(rx->FaxFile(), "");
}

// With the port removed, each entry point raises -1005 with the same message before doing anything
// else; StartTransmit does not even create a join file.
TEST(FaxComponentPort, EveryStartChecksThePortFirst) {
  platform::TComponent parent;
  auto *port = new serial::TQfxComPort(&parent);
  auto *sender = new TQfxSendFax(&parent);
  auto *receiver = new TQfxReceiveFax(&parent);
  parent.RemoveComponent(port);
  sender->SetPhoneNumber(kNumber);
  sender->SetFaxFile(WriteQff("one.qff", 1));
  const std::pair<const char *, std::function<void()>> calls[] = {
      {"StartTransmit", [&] { sender->StartTransmit(); }},
      {"StartReceive", [&] { receiver->StartReceive(); }},
      {"QueryFaxClasses", [&] { sender->QueryFaxClasses(); }},
  };
  for (const auto &[what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(CodeOf(call), -1005);
    EXPECT_EQ(MessageOf(call), "ComPort component not assigned");
  }
  EXPECT_TRUE(TempJoins().empty());
}

// 4096 bytes is below what the sender needs. The check fails only after AutoOpen has opened the
// port and the session has its dispatcher, and the session stays inactive.
TEST(FaxComponentPort, ASmallOutputBufferIsRefusedAfterTheDispatcherIsGiven) {
  TBench b;
  auto *fax = new TQfxSendFax(b.parent.get());
  b.port->SetOutSize(4096);
  fax->SetPhoneNumber(kNumber);
  fax->SetFaxFile(WriteQff("one.qff", 1));
  EXPECT_EQ(CodeOf([&] { fax->StartTransmit(); }), ec::ecOutputBufferTooSmall);
  // CheckPort on its own raises the same failure with this message.
  EXPECT_EQ(MessageOf([&] { fax->CheckPort(); }), "Output buffer too small for block");
  ASSERT_NE(b.port->Dispatcher(), nullptr) << "AutoOpen opened the port";
  EXPECT_EQ(fax->FaxData()->Session->Dispatcher, b.port->Dispatcher());
  EXPECT_FALSE(fax->FaxData()->Session->SessionActive);
}

// With AutoOpen off, both starts raise ecCommNotOpen and the port stays closed, so no dispatcher
// exists.
TEST(FaxComponentPort, AClosedPortThatDoesNotOpenItselfIsReported) {
  TBench b;
  auto *sender = new TQfxSendFax(b.parent.get());
  auto *receiver = new TQfxReceiveFax(b.parent.get());
  b.port->SetAutoOpen(false);
  sender->SetPhoneNumber(kNumber);
  EXPECT_EQ(CodeOf([&] { sender->StartTransmit(); }), ec::ecCommNotOpen);
  EXPECT_EQ(CodeOf([&] { receiver->StartReceive(); }), ec::ecCommNotOpen);
  EXPECT_EQ(b.port->Dispatcher(), nullptr);
}

// --- Notices ---

TEST(FaxComponentNotices, EachNoticeBecomesItsEventOnTheUiThread) {
  // Each component has its own handler window. Notices sent to a's window reach only a, become its
  // events on the pumping thread and keep their order.
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *a = new TQfxSendFax(&parent);
  auto *b = new TQfxSendFax(&parent);
  ASSERT_NE(a->FaxHandlerWindow(), 0u);
  ASSERT_NE(a->FaxHandlerWindow(), b->FaxHandlerWindow());
  TEventLog la, lb;
  la.Attach(*a);
  lb.Attach(*b);
  std::vector<TQfxCustomAbstractFax *> seen;
  // Replaces the error handler that Attach set, to see which component each error names.
  a->SetOnFaxError([&](TQfxCustomAbstractFax &cp, int code) {
    seen.push_back(&cp);
    la.Add("error " + std::to_string(code));
  });
  struct TCase {
    platform::UINT msg;
    platform::WPARAM w;
    const char *event;
  };
  // Error and finish codes arrive in wParam and are read as signed 16-bit values. 0xE88B is 59531,
  // and 59531 - 65536 = -6005; the full-width -6005 gives the same result. 0xFC17 gives -1001.
  const TCase cases[] = {
      {faxengine::qfwFaxStatus, 1, "status 0 first"},
      {faxengine::qfwFaxStatus, 0, "status 0"},
      {faxengine::qfwFaxStatus, 2, "status 0 last"},
      {faxengine::qfwFaxLog, 3, "log 3"},
      {faxengine::qfwFaxError, 0x0000E88B, "error -6005"},
      {faxengine::qfwFaxError, platform::WPARAM(-6005), "error -6005"},
      {faxengine::qfwFaxFinish, 0, "finish 0"},
      {faxengine::qfwFaxFinish, 0xFC17, "finish -1001"},
  };
  // Sent from another thread, as the engine does.
  std::thread engine([&] {
    // Each notice is sent with the engine's flags and no timeout, the way the engine thread sends
    // them.
    for (const TCase &c : cases)
      platform::SendMessageTimeout(a->FaxHandlerWindow(), c.msg, c.w, 0, faxengine::kFaxNoticeFlags,
                                   platform::INFINITE);
  });
  // Bounded by 10 real seconds. PumpOneMessage returns 0 when nothing was waiting, so the loop
  // then sleeps briefly.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (la.events.size() < std::size(cases) && std::chrono::steady_clock::now() < until)
    if (platform::PumpOneMessage() == 0)
      std::this_thread::sleep_for(1ms);
  engine.join();
  std::vector<std::string> expected;
  for (const TCase &c : cases)
    expected.push_back(c.event);
  EXPECT_EQ(la.events, expected);
  // Every event ran on the test thread, not on the thread that sent it.
  for (auto id : la.threads)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(seen, (std::vector<TQfxCustomAbstractFax *>{a, a}));
  EXPECT_TRUE(lb.events.empty()) << "the other component heard nothing";
}

// An exception from a handler goes to the display hook instead of out of SendMessage, and handling
// carries on.
TEST(FaxComponentNotices, AThrowingHandlerReachesTheHookAndTheNextEventStillArrives) {
  TScopedFake fakeClock;
  std::vector<std::string> shown;
  // Keeps the previous hook so it can be put back at the end.
  auto previous = platform::SetExceptionDisplayHook(
      [&](std::exception_ptr e) { shown.push_back(platform::ExceptionMessage(e)); });
  platform::TComponent parent;
  auto *rx = new TQfxReceiveFax(&parent);
  int statuses = 0;
  rx->SetOnFaxStatus([&](TQfxCustomAbstractFax &, bool, bool) {
    if (++statuses == 1)
      throw std::runtime_error("status handler failed");
  });
  rx->SetOnFaxAccept([&](TQfxCustomAbstractFax &, bool &accept) {
    accept = true;
    throw std::runtime_error("accept handler failed");
  });
  platform::HWND w = rx->FaxHandlerWindow();
  platform::SendMessage(w, faxengine::qfwFaxStatus, 1, 0);
  platform::SendMessage(w, faxengine::qfwFaxStatus, 0, 0);
  // Both status notices reached the handler, even though the first one threw.
  EXPECT_EQ(statuses, 2);
  // The handler set accept to true before it threw, yet the answer is 0.
  EXPECT_EQ(platform::SendMessage(w, faxengine::qfwFaxAccept, 0, 0), 0) << "no answer counts as no";
  EXPECT_EQ(shown, (std::vector<std::string>{"status handler failed", "accept handler failed"}));
  // Puts back the hook that was in place before.
  platform::SetExceptionDisplayHook(previous);
}

// The engine waits kFaxNoticeTimeoutMs for an answer; a handler that takes
// longer leaves it with 0, whatever the handler decided.
TEST(FaxComponentNotices, AQuestionAnsweredTooLateCountsAsNo) {
  // Each question is sent from a second thread with kFaxNoticeTimeoutMs. A late handler moves the
  // fake clock past that timeout and then holds until the sender has returned.
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *tx = new TQfxSendFax(&parent);
  auto *rx = new TQfxReceiveFax(&parent);
  std::atomic<bool> returned = false;
  bool slow = false;
  // When slow is set, pushes fake time beyond the timeout so the waiting SendMessageTimeout gives
  // up, then holds the handler for up to 10 real seconds until it has.
  auto maybeBlock = [&] {
    if (!slow)
      return;
    fakeClock.fake.AdvanceMs(faxengine::kFaxNoticeTimeoutMs + 1);
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!returned && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
  };
  tx->SetOnFaxNext(
      [&](TQfxCustomAbstractFax &, std::string &phone, std::string &file, std::string &) {
        phone = kNumber;
        file = "doc.qff";
        maybeBlock();
      });
  rx->SetOnFaxAccept([&](TQfxCustomAbstractFax &, bool &accept) {
    accept = true;
    maybeBlock();
  });
  for (bool late : {false, true}) {
    for (auto [hwnd, msg] : {std::pair{tx->FaxHandlerWindow(), faxengine::qfwFaxNext},
                             std::pair{rx->FaxHandlerWindow(), faxengine::qfwFaxAccept}}) {
      SCOPED_TRACE(std::to_string(msg) + (late ? " late" : " in time"));
      // slow and returned are reset for each of the four runs: two questions, each answered in
      // time and late.
      slow = late;
      returned = false;
      // result starts at -1, so both outcomes prove it was written.
      platform::LRESULT result = -1;
      bool answered = false;
      std::thread engine([&, hwnd = hwnd, msg = msg] {
        answered = platform::SendMessageTimeout(hwnd, msg, 0, 0, faxengine::kFaxNoticeFlags,
                                                faxengine::kFaxNoticeTimeoutMs, &result);
        returned = true;
        // Wakes WaitAndPump on the test thread so it sees returned without waiting for another
        // message.
        platform::WakeMessageWaiters();
      });
      // The test thread pumps until the engine thread has returned, and that pumping is what lets
      // the handlers run.
      platform::WaitAndPump([&] { return returned.load(); }, platform::kNoDeadline);
      engine.join();
      // In time, the call succeeds and result is 1 for the true answer; late, the call fails and
      // result is 0.
      EXPECT_EQ(answered, !late);
      EXPECT_EQ(result, late ? 0 : 1);
    }
  }
}

// --- Properties ---

TEST(FaxComponentProperties, StatusTextsInitStringAndDialTimes) {
  // Codes 0 and 44 have no text, while 3 and 43 have one.
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *fax = new TQfxSendFax(&parent);
  const std::pair<uint16_t, const char *> texts[] = {
      {0, ""}, {44, ""}, {3, "Busy, waiting until redial..."}};
  for (const auto &[code, text] : texts)
    EXPECT_EQ(fax->StatusMsg(code), text) << code;
  EXPECT_FALSE(fax->StatusMsg(43).empty());

  // A command is upper-cased and given "AT" if it lacks it, and an empty one stays empty. Each
  // case first sets "AT&C1", so the empty case shows that an empty value clears it.
  const std::pair<const char *, const char *> inits[] = {
      {"at&f", "AT&F"}, {"&F", "AT&F"}, {"ATZ", "ATZ"}, {"", ""}};
  for (const auto &[in, out] : inits) {
    fax->SetModemInit("AT&C1");
    fax->SetModemInit(in);
    EXPECT_EQ(fax->ModemInit(), out) << in;
  }

  // Both waits give back the seconds they were set to.
  for (uint16_t secs : {60, 1}) {
    fax->SetDialWait(secs);
    EXPECT_EQ(fax->DialWait(), secs);
    fax->SetDialRetryWait(secs);
    EXPECT_EQ(fax->DialRetryWait(), secs);
  }
  // After the last setting of 1 second, DialTimeout is counted in 55-ms ticks: 1000 / 55 = 18.18,
  // kept as 18.
  EXPECT_EQ(fax->FaxData()->Modem->DialTimeout, 18) << "one second in 55-ms ticks";

  struct TInit {
    bool detectBusy, blindDial;
    const char *init;
  };
  // The X digit of the default init follows the two flags: 1 for blind dialling without busy
  // detection, 2 for neither, 3 for both, 4 for busy detection only.
  for (const TInit &c :
       {TInit{false, true, "ATE0Q0V1X1S0=0S2=43"}, TInit{false, false, "ATE0Q0V1X2S0=0S2=43"},
        TInit{true, true, "ATE0Q0V1X3S0=0S2=43"}, TInit{true, false, "ATE0Q0V1X4S0=0S2=43"}}) {
    fax->SetDetectBusy(c.detectBusy);
    fax->SetBlindDial(c.blindDial);
    EXPECT_EQ(fax->FaxData()->Modem->DefaultInit, c.init);
  }
}

// The values each component holds right after it is created.
TEST(FaxComponentProperties, WhatTheDialogsFindAfterCreation) {
  TScopedFake fakeClock;
  platform::TComponent parent;
  auto *tx = new TQfxSendFax(&parent);
  auto *rx = new TQfxReceiveFax(&parent);
  EXPECT_EQ(tx->FaxMode(), 1);
  EXPECT_EQ(tx->FaxClass(), faxengine::fcUnknown);
  EXPECT_TRUE(tx->DetectBusy());
  EXPECT_FALSE(tx->BlindDial());
  EXPECT_TRUE(tx->ToneDial());
  EXPECT_EQ(tx->DialAttempts(), 3);
  EXPECT_EQ(tx->MaxSendCount(), 50);
  EXPECT_EQ(tx->BufferMinimum(), 1000);
  EXPECT_TRUE(tx->SafeMode());
  EXPECT_TRUE(static_cast<faxengine::TFaxSenderData *>(tx->FaxData())->SkipPageRenegotiation);
  EXPECT_EQ(tx->FaxFileExt(), "QFF");
  EXPECT_EQ(tx->StatusInterval(), 1);
  EXPECT_EQ(tx->DesiredBPS(), 9600);
  EXPECT_FALSE(tx->DesiredECM());
  EXPECT_EQ(tx->FaxFile(), "");
  // The single fax file and the file list mirror each other: setting the file makes a one-entry
  // list, and setting a list makes its first entry the file.
  tx->SetFaxFile("a.qff");
  EXPECT_EQ(tx->FaxFileList(), std::vector<std::string>{"a.qff"});
  tx->SetFaxFileList({"b.qff", "c.qff"});
  EXPECT_EQ(tx->FaxFile(), "b.qff");
  tx->SetFaxFile("");
  EXPECT_EQ(tx->FaxFileList(), std::vector<std::string>{""}) << "one empty line";

  EXPECT_EQ(rx->FaxMode(), 2);
  EXPECT_EQ(rx->FaxClass(), faxengine::fcDetect);
  EXPECT_EQ(rx->AnswerOnRing(), 1);
  EXPECT_EQ(rx->FaxNameMode, 1);
  EXPECT_EQ(rx->FaxFileExt(), "QFF");
  EXPECT_FALSE(rx->OneFax());
  EXPECT_FALSE(rx->ConstantStatus());
  EXPECT_FALSE(rx->FaxAndData());
  const std::pair<const char *, const char *> dirs[] = {
      {"/var/fax", "/var/fax/"}, {"/var/fax/", "/var/fax/"}, {"", ""}};
  // The destination folder gets a trailing slash unless it is empty or already ends in one.
  for (const auto &[in, out] : dirs) {
    rx->SetDestinationDir(in);
    EXPECT_EQ(rx->DestinationDir(), out) << in;
  }

  // A stream without "FakeProperty" sets the status interval back to 1.
  rx->SetStatusInterval(5);
  // The first load brings no FakeProperty, so FinishLoading puts the interval back to 1 and sets
  // FakeProperty to 1. The second load then keeps the 5.
  rx->SetLoading(true);
  rx->FinishLoading();
  EXPECT_EQ(rx->StatusInterval(), 1);
  EXPECT_EQ(rx->FakeProperty(), 1);
  rx->SetStatusInterval(5);
  rx->SetLoading(true);
  rx->FinishLoading();
  EXPECT_EQ(rx->StatusInterval(), 5);
}

// --- Modem classes ---

TEST(FaxComponentClasses, TheModemsAnswerAndTheCachedSetDuringASession) {
  {
    TBench b;
    auto *fax = new TQfxSendFax(b.parent.get());
    b.Open();
    b.UseSimulator({});
    // Against the simulator, the modem's class set comes back as 28.
    EXPECT_EQ(fax->QueryFaxClasses(), 28);
  }
  {
    TBench b;
    auto *fax = new TQfxSendFax(b.parent.get());
    b.Open();
    EXPECT_EQ(fax->QueryFaxClasses(), faxengine::kNoFaxClasses) << "a silent modem";
  }
  TBench b;
  auto *asked = new TQfxReceiveFax(b.parent.get());
  b.Open();
  // Only the AT+FCLASS=? line gets the class list; every other command gets OK.
  b.ScriptOk({{"AT+FCLASS=?", "\r\n1,2\r\n\r\nOK\r\n"}});
  EXPECT_EQ(asked->QueryFaxClasses(), faxengine::FaxClassBit(faxengine::fcClass1) |
                                          faxengine::FaxClassBit(faxengine::fcClass2));
  asked->SetFaxClass(faxengine::fcClass1);
  asked->StartReceive();
  ASSERT_TRUE(asked->FaxData()->Session->SessionActive);
  // While a session is active the new answer is never asked for. The earlier result, 12, comes
  // back with no command written.
  b.ScriptOk({{"AT+FCLASS=?", "\r\n0,1,2,2.0\r\n\r\nOK\r\n"}});
  size_t written = b.Written().size();
  EXPECT_EQ(asked->QueryFaxClasses(), 12) << "the set of the last query";
  EXPECT_EQ(b.Written().size(), written) << "the modem was not asked";
  // Ends the session before the bench is torn down.
  asked->CancelFax();
}

// --- Sending ---

struct TSendBench {
  // One dial attempt, class 1 and the fixed number. The log is attached before the port opens, so
  // no event is missed.
  TSendBench() {
    fax = new TQfxSendFax(b.parent.get());
    fax->SetDialAttempts(1);
    fax->SetFaxClass(faxengine::fcClass1);
    fax->SetPhoneNumber(kNumber);
    log.Attach(*fax);
    b.Open();
  }
  void Run() {
    fax->StartTransmit();
    // Fails unless a finish arrives within the default fake time.
    EXPECT_TRUE(b.WaitUntil([&] { return log.Finished(); })) << "no finish";
  }
  // Counts "ATD" in everything written since the port opened, so a second Run adds to the first.
  size_t Dials() {
    std::string w = b.Written();
    size_t n = 0;
    for (size_t at = w.find("ATD"); at != std::string::npos; at = w.find("ATD", at + 1))
      ++n;
    return n;
  }
  TBench b;
  TQfxSendFax *fax = nullptr;
  TEventLog log;
};

// Three files of 2, 1 and 4 pages go out as one 7-page fax through a join file. The join is made
// at start and removed once the session ends.
TEST(FaxComponentSend, SeveralFilesAreJoinedIntoOneFaxAndTheJoinIsRemovedAfterwards) {
  TSendBench s;
  s.b.UseSimulator({"--answer", "2.0"});
  s.fax->FaxData()->Modem->PageTimeout = 10920;
  s.fax->SetFaxClass(faxengine::fcClass2_0);
  std::vector<std::string> files = {WriteQff("two.qff", 2), WriteQff("one.qff", 1),
                                    WriteQff("four.qff", 4)};
  s.fax->SetFaxFileList(files);
  uint16_t attemptAtStart = 0;
  s.fax->SetOnFaxLog([&](TQfxCustomAbstractFax &, faxengine::TFaxLogCode code) {
    s.log.Add("log " + std::to_string(int(code)));
    if (code == faxengine::lcTransmitStart)
      attemptAtStart = s.fax->DialAttempt();
  });
  s.fax->StartTransmit();
  // The join exists as soon as StartTransmit returns, is the only "~QF" file, and only its owner
  // may read and write it.
  std::string joined = s.fax->JoinedFileName();
  ASSERT_FALSE(joined.empty());
  EXPECT_EQ(TempJoins(), std::vector<std::string>{joined});
  EXPECT_EQ(std::filesystem::status(joined).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string bytes = ReadFile(joined);
  size_t sum = 0;
  std::string expected;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string f = ReadFile(files[i]);
    sum += f.size();
    // Every file after the first loses its 64-byte file header.
    expected += i == 0 ? f : f.substr(64);
  }
  // Two headers dropped make the join the sum less 2 × 64 = 128 bytes, and the one header kept
  // says 7 pages.
  EXPECT_EQ(bytes.size(), sum - 128);
  auto header = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
  EXPECT_EQ(header.PageCount, 7);
  // Past the header the bytes match; the header itself differs in its page count.
  EXPECT_EQ(bytes.substr(64), expected.substr(64));

  ASSERT_TRUE(s.b.WaitUntil([&] { return s.log.Finished(); })) << "no finish";
  EXPECT_EQ(s.log.events.back(), "finish 0");
  // A successful send gives exactly two log events and no error event.
  EXPECT_EQ(s.log.Starting("log"), (std::vector<std::string>{"log 1", "log 2"}));
  EXPECT_EQ(s.log.Starting("error"), std::vector<std::string>{});
  ASSERT_GE(s.log.events.size(), 3u);
  // The finish comes right after the status flagged last, and the first event is the status
  // flagged first.
  EXPECT_NE(s.log.events[s.log.events.size() - 2].find(" last"), std::string::npos)
      << "the finish follows the last status";
  EXPECT_NE(s.log.events.front().find(" first"), std::string::npos);
  EXPECT_EQ(s.b.sim->Far()->Pages(), 7);
  // The transmit-start log came on dial attempt 1.
  EXPECT_EQ(attemptAtStart, 1);
  EXPECT_FALSE(std::filesystem::exists(joined));
  EXPECT_TRUE(TempJoins().empty());
}

// The join takes each file's pages as its header chains them: a body whose
// first page lies after a gap and a cover with bytes after its last page give
// a fax of exactly their pages, each going out with its own resolution and width.
TEST(FaxComponentSend, TheJoinTakesEachFilesPagesAsItsHeaderChainsThem) {
  // One standard page, one high-resolution page and one wide page made from a 2048-wide image.
  auto images = qvmodemsim::BuiltInPages();
  const std::vector<TPage> pages = {{0, images[0].data},
                                    {faximage::pfHighRes, images[1].data},
                                    {faximage::pfWide, qvmodemsim::BuiltInPages(2048)[0].data}};
  // The cover has bytes after its only page, which the join must leave out.
  std::string cover = WriteFile("cover.qff", faxtest::QffBytes({pages[0]}) + "left over");
  std::string body = faxtest::QffBytes({pages[1], pages[2]});
  auto header = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(body.data()));
  // Moving the first page 16 bytes later and filling the gap with 0xEE makes the join follow the
  // header's offset rather than read the page from straight after the header.
  header.FirstPageOffset += 16;
  auto packed = faximage::PackFileHeader(header);
  body = std::string(packed.begin(), packed.end()) + std::string(16, '\xEE') +
         body.substr(faximage::qffFileHeaderSize);
  TSendBench s;
  s.b.UseSimulator({"--answer", "1"});
  s.fax->SetFaxFileList({cover, WriteFile("gap.qff", body)});
  s.fax->StartTransmit();
  std::string joined = s.fax->JoinedFileName();
  ASSERT_FALSE(joined.empty());
  std::string bytes = ReadFile(joined);
  faximage::TQffPageSource source;
  // No ASSERT before the session's end: the bench must see it finish.
  int opened = source.Open(joined);
  EXPECT_EQ(opened, 0);
  if (opened == 0) {
    EXPECT_EQ(source.Header().PageCount, 3);
    // The join ends exactly at its last page, so the cover's trailing bytes were not copied.
    EXPECT_EQ(source.End(), bytes.size()) << "nothing after the last page";
    size_t at = source.FirstPage();
    // Walks the pages by their headers: each has the flags and data it was given, in order.
    for (const TPage &page : pages) {
      SCOPED_TRACE(page.flags);
      auto ph = faximage::UnpackPageHeader(reinterpret_cast<const uint8_t *>(bytes.data() + at));
      at += faximage::qffPageHeaderSize;
      EXPECT_EQ(ph.Flags, page.flags);
      EXPECT_EQ(bytes.substr(at, ph.DataLength), page.data);
      at += ph.DataLength;
    }
  }

  ASSERT_TRUE(s.b.WaitUntil([&] { return s.log.Finished(); })) << "no finish";
  EXPECT_EQ(s.log.events.back(), "finish 0");
  // The far end saw three pages whose vr and wd values follow each page's high-resolution and wide
  // flags.
  const auto &params = s.b.sim->Far()->ReceivedParams();
  ASSERT_EQ(params.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(params[i].vr, (pages[i].flags & faximage::pfHighRes) ? 1 : 0) << i;
    EXPECT_EQ(params[i].wd, (pages[i].flags & faximage::pfWide) ? 1 : 0) << i;
  }
  EXPECT_TRUE(TempJoins().empty());
}

// A second file that cannot be joined stops StartTransmit with an exception. No session starts, no
// join is left and nothing reaches the modem.
TEST(FaxComponentSend, AFileThatCannotBeJoinedStartsNothingAndLeavesNothing) {
  struct TCase {
    const char *what;
    std::string second;
    bool ioError;
    int code;
  };
  // In the last case the header claims 65534 pages, which with the first file's 2 makes more than
  // 65535.
  const TCase cases[] = {
      {"a TIFF file", WriteFile("page.tif", std::string("II*\0", 4) + std::string(200, '\0')),
       false, ec::ecNotQffFile},
      {"a short file", WriteFile("short.qff", "QFF10"), false, ec::ecNotQffFile},
      // Nothing is dialled for a fax that could not go out whole.
      {"a file whose last page runs past its end",
       WriteFile("cut.qff",
                 faxtest::QffBytes({{0, std::string(100, 'x')}}).substr(0, 64 + 16 + 60)),
       false, ec::ecNotQffFile},
      {"a missing file", qvtest::ScratchDir() + "missing.qff", true, 2},
      {"more than 65535 pages in all", WriteFile("huge.qff", HeaderOnly(65534)), false,
       ec::ecBadArgument},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    TSendBench s;
    s.fax->SetFaxFileList({WriteQff("first.qff", 2), c.second});
    int code = 0;
    try {
      s.fax->StartTransmit();
    } catch (const serial::EQFXException &e) {
      code = e.ErrorCode;
    } catch (const platform::EInOutError &e) {
      // An EInOutError in a case that does not expect one becomes -1, so the comparison fails; a
      // missing file gives code 2.
      code = c.ioError ? e.ErrorCode : -1;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(s.fax->FaxData()->Session->SessionActive);
    EXPECT_FALSE(s.fax->FaxData()->Session->TempFileJoined);
    EXPECT_EQ(s.fax->JoinedFileName(), "");
    EXPECT_TRUE(TempJoins().empty());
    EXPECT_EQ(s.b.Written(), "") << "the modem was not touched";
  }
}

// A CR in either the number or the dial prefix is refused before any file is joined or anything is
// sent.
TEST(FaxComponentSend, BadNumbersAreRefusedBeforeAnyFileIsTouched) {
  const std::pair<const char *, const char *> cases[] = {{"555\r0200", ""}, {kNumber, "9\rX"}};
  for (const auto &[number, prefix] : cases) {
    TSendBench s;
    s.fax->SetFaxFileList({WriteQff("a.qff", 1), WriteQff("b.qff", 1)});
    s.fax->SetPhoneNumber(number);
    s.fax->SetDialPrefix(prefix);
    EXPECT_EQ(CodeOf([&] { s.fax->StartTransmit(); }), ec::ecBadArgument);
    EXPECT_TRUE(TempJoins().empty());
    EXPECT_EQ(s.b.Written(), "");
  }
}

// With no OnFaxNext handler, a single file is sent as it is, once per start; the NO CARRIER answer
// to the dial ends each attempt.
TEST(FaxComponentSend, OneFilePerStartWithoutAHandler) {
  TSendBench s;
  s.b.ScriptOk({{"ATD", "\r\nNO CARRIER\r\n"}});
  std::string doc = WriteQff("doc.qff", 1);
  s.fax->SetFaxFile(doc);
  s.fax->SetDetectBusy(false);
  std::string given;
  // Captures the session's file at the transmit-start log; it is the document itself.
  s.fax->SetOnFaxLog([&](TQfxCustomAbstractFax &, faxengine::TFaxLogCode code) {
    s.log.Add("log " + std::to_string(int(code)));
    if (code == faxengine::lcTransmitStart)
      given = s.fax->FaxData()->Session->FaxFile;
  });
  s.Run();
  EXPECT_EQ(given, doc) << "no join for one file";
  EXPECT_EQ(s.fax->JoinedFileName(), "");
  EXPECT_EQ(s.Dials(), 1u);
  // With DetectBusy off and BlindDial off, the default init carries X2.
  EXPECT_NE(s.b.Written().find("ATE0Q0V1X2S0=0S2=43"), std::string::npos);
  // A failed attempt logs 1 and then 3.
  EXPECT_EQ(s.log.Starting("log"), (std::vector<std::string>{"log 1", "log 3"}));
  s.log.events.clear();
  // The count includes the dial from the first run.
  s.Run();
  EXPECT_EQ(s.Dials(), 2u) << "the next start sends the fax again";
}

// With a handler, each fax is asked of it in turn until it gives no number, and the file list is
// not joined.
TEST(FaxComponentSend, AHandlerSuppliesEveryFaxAndEndsTheSeries) {
  TSendBench s;
  s.b.ScriptOk({{"ATD", "\r\nNO CARRIER\r\n"}});
  s.fax->SetFaxFileList({WriteQff("a.qff", 1), WriteQff("b.qff", 2)});
  std::vector<std::string> numbers = {"5550001", "5550002"};
  size_t asked = 0;
  s.fax->SetOnFaxNext(
      [&](TQfxCustomAbstractFax &, std::string &phone, std::string &file, std::string &cover) {
        // phone, file and cover are empty on every call, never left over from the previous answer.
        EXPECT_EQ(phone + file + cover, "") << "the strings enter empty";
        if (asked < numbers.size()) {
          phone = numbers[asked];
          // The list is not empty here, so each fax sends a.qff.
          file = s.fax->FaxFileList().empty() ? "" : qvtest::ScratchDir() + "a.qff";
        }
        ++asked;
      });
  s.Run();
  // Two numbers, plus the third call that ended the series.
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(s.fax->JoinedFileName(), "") << "no join with a handler";
  EXPECT_TRUE(TempJoins().empty());
  std::string w = s.b.Written();
  size_t first = w.find("ATDT5550001"), second = w.find("ATDT5550002");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(s.Dials(), 2u);

  // A handler that gives no number at once: nothing is dialled.
  TSendBench none;
  // This handler leaves the number empty on its very first call.
  none.b.ScriptOk();
  none.fax->SetFaxFile(WriteQff("c.qff", 1));
  none.fax->SetOnFaxNext(
      [](TQfxCustomAbstractFax &, std::string &, std::string &, std::string &) {});
  // No dial and no log happen, yet the series still finishes with 0.
  none.Run();
  EXPECT_EQ(none.Dials(), 0u);
  EXPECT_EQ(none.log.Starting("log"), std::vector<std::string>{});
  EXPECT_EQ(none.log.events.back(), "finish 0");
}

// The far end ends the call with DCN: the text the user reads and the fax
// history keep the code's own text and say who ended the call after it.
TEST(FaxComponentSend, AFaxTheReceiverEndsSaysSoInTheHistory) {
  // With the dcn fault the far end ends the call. The finish carries ecCancelRequested, and both
  // ErrorText and the history add who ended the call after the code's own text.
  TSendBench s;
  s.b.UseSimulator({"--answer", "1", "--fault", "dcn"});
  s.fax->SetFaxFile(WriteQff("doc.qff", 1));
  auto *history = new faxengine::TQfxFaxLog(s.b.parent.get());
  history->SetFaxHistoryName(qvtest::ScratchDir() + "fax.his");
  s.fax->SetFaxLog(history);
  s.Run();
  EXPECT_EQ(s.log.events.back(), "finish " + std::to_string(ec::ecCancelRequested));
  const std::string text = "Cancel requested: the receiving fax machine ended the call";
  // LastError holds the code of the ended call, and ErrorText gives it together with the reason.
  EXPECT_EQ(s.fax->ErrorText(s.fax->LastError()), text);
  EXPECT_NE(ReadFile(qvtest::ScratchDir() + "fax.his").find("  (" + text + ") "), std::string::npos)
      << ReadFile(qvtest::ScratchDir() + "fax.his");
}

// --- Receiving ---

TEST(FaxComponentReceive, FilesAreNamedByModeOrByTheHandler) {
  TScopedFake fakeClock;
  // The fake wall clock feeds the names that mode 2 builds.
  fakeClock.fake.SetWallNow(faxtest::LocalTime(2026, 3, 7, 12, 0, 0));
  platform::TComponent parent;
  auto *rx = new TQfxReceiveFax(&parent);
  std::string dir = qvtest::ScratchDir() + "in";
  std::filesystem::remove_all(dir); // a repeated run starts the numbering again
  std::filesystem::create_directory(dir);
  rx->SetDestinationDir(dir);
  auto name = [&] {
    // qfwFaxName makes the component choose a name; the component's FaxFile and the session's must
    // agree.
    platform::SendMessage(rx->FaxHandlerWindow(), faxengine::qfwFaxName, 0, 0);
    EXPECT_EQ(rx->FaxFile(), rx->FaxData()->Session->FaxFile);
    return rx->FaxData()->Session->FaxFile;
  };
  // Mode 1 numbers the files one after another in the folder, mode 2 builds the name from the wall
  // clock, and modes 3 and 0 give noname.qff.
  const std::pair<uint8_t, const char *> modes[] = {{1, "/FAX0001.QFF"},
                                                    {1, "/FAX0002.QFF"},
                                                    {2, "/03070001.QFF"},
                                                    {3, "/noname.qff"},
                                                    {0, "/noname.qff"}};
  for (const auto &[mode, file] : modes) {
    rx->FaxNameMode = mode;
    EXPECT_EQ(name(), dir + file) << int(mode);
  }

  // The handler gets the current name; leaving it keeps it.
  std::string entered;
  // The handler sees the name already set, and leaving it untouched keeps that name.
  rx->SetOnFaxName([&](TQfxCustomAbstractFax &, std::string &n) { entered = n; });
  rx->SetFaxFile(dir + "/kept.qff");
  EXPECT_EQ(name(), dir + "/kept.qff");
  EXPECT_EQ(entered, dir + "/kept.qff");
  rx->SetOnFaxName([&](TQfxCustomAbstractFax &, std::string &n) { n = std::string(300, 'n'); });
  // A 300-character name is cut to 255 characters and used as given, without the folder.
  EXPECT_EQ(name(), std::string(255, 'n'));
}

// The simulator calls in class 2.0 with a 2-page fax; with OneFax set, the session ends after it.
TEST(FaxComponentReceive, AFaxIsAcceptedReceivedAndLoggedWithItsName) {
  TBench b;
  auto *rx = new TQfxReceiveFax(b.parent.get());
  b.Open();
  // Comes after Open, because the link needs the device that Open creates.
  b.UseSimulator({"--call", "2.0"});
  TEventLog log;
  log.Attach(*rx);
  std::string dir = qvtest::ScratchDir() + "rx";
  std::filesystem::remove_all(dir); // a repeated run starts the numbering again
  std::filesystem::create_directory(dir);
  rx->SetDestinationDir(dir);
  rx->SetFaxClass(faxengine::fcClass2_0);
  rx->SetOneFax(true);
  std::vector<std::string> names;
  rx->SetOnFaxLog([&](TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
    log.Add("log " + std::to_string(int(code)));
    names.push_back(cp.FaxFile());
  });
  rx->StartReceive();
  ASSERT_TRUE(b.WaitUntil([&] { return log.Finished(); })) << "no finish";
  EXPECT_EQ(log.events.back(), "finish 0");
  // Logs 4 and 5 bracket the fax, and both see the first mode-1 name in the freshly emptied
  // folder.
  EXPECT_EQ(log.Starting("log"), (std::vector<std::string>{"log 4", "log 5"}));
  EXPECT_EQ(names, (std::vector<std::string>{dir + "/FAX0001.QFF", dir + "/FAX0001.QFF"}));
  EXPECT_EQ(rx->FaxFile(), "") << "emptied after log 5";
  std::string bytes = ReadFile(dir + "/FAX0001.QFF");
  ASSERT_GE(bytes.size(), 64u);
  EXPECT_EQ(faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount,
            2);
  EXPECT_FALSE(rx->FaxData()->Session->SessionActive) << "OneFax ended the session";
}

// The call fails after one complete page. With ExitOnError set the session ends, the file keeps
// that page only, and the name is emptied after log 7.
TEST(FaxComponentReceive, AFailedFaxKeepsItsCompletePagesAndEmptiesTheName) {
  TBench b;
  auto *rx = new TQfxReceiveFax(b.parent.get());
  b.Open();
  b.UseSimulator({"--call", "1", "--fault", "drop-page=2"});
  TEventLog log;
  log.Attach(*rx);
  rx->SetDestinationDir(qvtest::ScratchDir());
  rx->SetFaxClass(faxengine::fcClass1);
  rx->SetOneFax(true);
  rx->SetExitOnError(true);
  rx->SetOnFaxName(
      [](TQfxCustomAbstractFax &, std::string &n) { n = qvtest::ScratchDir() + "failed.qff"; });
  auto *history = new faxengine::TQfxFaxLog(b.parent.get());
  history->SetFaxHistoryName(qvtest::ScratchDir() + "fax.his");
  rx->SetFaxLog(history);
  std::string atFail;
  uint16_t pageAtFail = 0;
  rx->SetOnFaxLog([&](TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
    log.Add("log " + std::to_string(int(code)));
    if (code == faxengine::lcReceiveFail) {
      atFail = cp.FaxFile();
      pageAtFail = cp.CurrentPage();
    }
  });
  rx->StartReceive();
  ASSERT_TRUE(b.WaitUntil([&] { return log.Finished(); })) << "no finish";
  EXPECT_EQ(log.Starting("log"), (std::vector<std::string>{"log 4", "log 7"}));
  EXPECT_EQ(atFail, qvtest::ScratchDir() + "failed.qff");
  EXPECT_EQ(rx->FaxFile(), "");
  // The page counter shows one completed page at the moment of failure.
  EXPECT_EQ(pageAtFail, 1);
  std::string bytes = ReadFile(atFail);
  ASSERT_GE(bytes.size(), 64u);
  EXPECT_EQ(faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount,
            1);
  // The caller's line went: the texts the user reads say so after the code's own.
  const std::string text = "Fatal time out: the sending fax machine ended the call";
  // Because the sender's line went, the error text adds that after the code's own text; the plain
  // cancel code alone still gives the bare text.
  EXPECT_EQ(rx->ErrorText(rx->LastError()), text);
  EXPECT_EQ(rx->ErrorText(serial::errc::ecCancelRequested), "Cancel requested");
  // The history line ends with the full text in parentheses, followed by CR LF.
  EXPECT_NE(ReadFile(qvtest::ScratchDir() + "fax.his").find("  (" + text + ")\r\n"),
            std::string::npos);
}

// --- Cancel and destruction during a session ---

TEST(FaxComponentSession, CancelReturnsWithTheSessionEnded) {
  // CancelFax ends the session and hangs the modem up with ATH before it returns; the finish event
  // follows with ecCancelRequested.
  TBench b;
  auto *rx = new TQfxReceiveFax(b.parent.get());
  b.Open();
  b.ScriptOk();
  TEventLog log;
  log.Attach(*rx);
  rx->SetFaxClass(faxengine::fcClass1);
  rx->StartReceive();
  ASSERT_TRUE(rx->FaxData()->Session->SessionActive);
  rx->CancelFax();
  EXPECT_FALSE(rx->FaxData()->Session->SessionActive);
  EXPECT_NE(b.Written().find("ATH"), std::string::npos) << "hung up before returning";
  ASSERT_TRUE(b.WaitUntil([&] { return log.Finished(); }));
  EXPECT_EQ(log.events.back(), "finish " + std::to_string(ec::ecCancelRequested));
  rx->CancelFax(); // nothing to cancel any more
}

// Removing a component mid-session detaches it from the port's dispatcher at once. No later event
// reaches it, and the port still serves a new component.
TEST(FaxComponentSession, AComponentFreedDuringASessionHearsNothingMore) {
  TBench b;
  auto *rx = new TQfxReceiveFax(b.parent.get());
  b.Open();
  b.ScriptOk();
  int events = 0;
  rx->SetOnFaxStatus([&](TQfxCustomAbstractFax &, bool, bool) { ++events; });
  rx->SetFaxClass(faxengine::fcClass1);
  rx->StartReceive();
  ASSERT_TRUE(rx->FaxData()->Session->SessionActive);
  serial::TQfxBaseDispatcher *d = b.port->Dispatcher();
  // With no responder the device gives no new answers.
  b.Device().SetResponder(nullptr);
  // An answer the device worked out before is given before we flush below.
  b.Device().HoldWrites(true);
  b.Device().HoldWrites(false);
  b.parent->RemoveComponent(rx);
  // With the component gone, the engine's slot on the dispatcher is cleared.
  EXPECT_EQ(d->GetSlotData(faxengine::kEngineSlot), nullptr);
  // Nobody reads the port now: answers still on their way would hold the clock.
  // Bytes the port's reader has in hand are in neither count, so the port is
  // empty only once every other thread has settled too.
  auto empty = [&] { return !d->HasInput() && b.Device().Fake().PendingInput() == 0; };
  auto until = std::chrono::steady_clock::now() + 5s;
  // empty is checked on both sides of the settle check, because bytes a thread still holds are
  // counted by neither; flushing drains what has already arrived. The loop is bounded by 5 real
  // seconds.
  while (!(empty() && faxtest::OtherThreadsSettled() && empty()) &&
         std::chrono::steady_clock::now() < until) {
    d->FlushInput();
    std::this_thread::sleep_for(1ms);
  }
  int before = events;
  // Waits 30 fake seconds with nothing to end the wait early; statuses or rings would have arrived
  // in that time.
  b.WaitUntil([] { return false; }, 30000); // status time and rings would come now
  EXPECT_EQ(events, before);
  // The port goes on working for a new component.
  b.ScriptOk();
  auto *again = new TQfxReceiveFax(b.parent.get());
  // The new receiver links the same port and can start a session on it.
  EXPECT_EQ(again->ComPort(), b.port);
  again->SetFaxClass(faxengine::fcClass1);
  again->StartReceive();
  EXPECT_TRUE(again->FaxData()->Session->SessionActive);
  // Cancelled so that teardown meets no active session.
  again->CancelFax();
}

} // namespace
