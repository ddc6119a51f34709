// A fax session through its component: passes, finish, notices and answers,
// progress, the dispatch log, status texts, header lines and received names.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "faxengine/fax_names.h"
#include "faxengine/fax_session.h"
#include "platform/date_time.h"
#include "platform/messages.h"
#include "runtime/error_codes.h"
#include "runtime/string_resource.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/local_time.h"

namespace {

using namespace std::chrono_literals;
using faxengine::TFaxEngineData;
using faxtest::TEngineBench;

// Tests the fax session's life cycle on a TEngineBench, with a hidden message target standing in
// for the component that receives notices. StartFaxSession allocates the port's triggers and calls
// the prepare callback. It then registers EngineProc and runs the first pass on the caller's
// thread, and later passes come from the port's dispatcher thread. FaxSessionFinish removes the
// triggers and then posts qfwFaxFinish. EngineProc writes into the global passes, which SetUp
// clears, so only one session runs at a time. The other tests cover notices and their answers,
// progress, the dispatch log, status texts, header-line tags and the names of received files, with
// a fake clock driving time.
struct TNotice {
  platform::UINT msg;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

// The component's hidden window: it records every notice on the thread that made it.
class TComponentWindow {
public:
  // Every notice is recorded before onNotice is asked. The answer returned to the sender is
  // onNotice's result, or 0 when onNotice is not set.
  TComponentWindow() {
    hwnd = platform::CreateMessageTarget(
        [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
          notices.push_back({m, w, l});
          return onNotice ? onNotice(m) : 0;
        });
  }
  ~TComponentWindow() { platform::DestroyMessageTarget(hwnd); }
  // Pumps until a notice msg has come (bounded in real time).
  bool WaitFor(platform::UINT msg) {
    // The recorded notices are checked before each pump, so a notice that arrived earlier also
    // counts. When no message was waiting, the loop sleeps 1 ms instead of spinning.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      for (const TNotice &n : notices)
        if (n.msg == msg)
          return true;
      if (platform::PumpOneMessage() == 0)
        std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Returns only the message IDs, so tests can compare the order of notices.
  std::vector<platform::UINT> Messages() const {
    std::vector<platform::UINT> m;
    for (const TNotice &n : notices)
      m.push_back(n.msg);
    return m;
  }

  platform::HWND hwnd = 0;
  std::vector<TNotice> notices;
  // Gives the answer for each notice, such as the reply to qfwFaxNext or qfwFaxAccept, and lets a
  // test act at the moment a notice is delivered.
  std::function<platform::LRESULT(platform::UINT)> onNotice;
};

// What the engine procedure saw; one session at a time.
struct TPasses {
  std::vector<std::thread::id> threads;
  std::vector<uint32_t> msgs, wParams;
  std::vector<TFaxEngineData *> records;
  // count is atomic because later passes run on the dispatcher thread while the test polls it.
  std::atomic<int> count = 0;
} passes;

// The record is looked up by the lParam the port passes. Its state is logged only when the lookup
// finds it.
void EngineProc(uint32_t msg, uint32_t wParam, int32_t lParam) {
  TFaxEngineData *fax = faxengine::FindFaxEngine(lParam);
  passes.threads.push_back(std::this_thread::get_id());
  passes.msgs.push_back(msg);
  passes.wParams.push_back(wParam);
  passes.records.push_back(fax);
  if (fax)
    faxengine::LogFaxState(*fax, 1);
  ++passes.count;
}

bool prepareCalled = false;
void PrepareOK(TFaxEngineData &fax) {
  prepareCalled = true;
  fax.Session->SessionActive = true;
}
// Sets LastError, so StartFaxSession fails. The test below expects -8061.
void PrepareFails(TFaxEngineData &fax) {
  prepareCalled = true;
  fax.Session->LastError = runtime::errc::ecBadModemResponse;
}

class SessionTest : public testing::Test {
protected:
  // SetUp points the session's HandlerWindow at the test window, so every notice lands in
  // window.notices.
  void SetUp() override {
    passes.threads.clear();
    passes.msgs.clear();
    passes.wParams.clear();
    passes.records.clear();
    passes.count = 0;
    prepareCalled = false;
    bench.fax.Session->HandlerWindow = window.hwnd;
    bench.PauseTicker(true);
  }
  // Turns off trigger-allocation failure injection, so later tests allocate triggers normally.
  void TearDown() override { faxengine::FailTriggerAllocationForTest(0); }

  // Takes the port's DataSection lock while reading. Returns true only when there are no timer or
  // status triggers and every proc handler is marked Deleted.
  bool TriggersGone() {
    std::lock_guard g(bench.port->DataSection);
    bool procs = false;
    for (auto &h : bench.port->ProcHandlers)
      procs |= !h->Deleted;
    return bench.port->TimerTriggers.empty() && bench.port->StatusTriggers.empty() && !procs;
  }

  TEngineBench bench;
  TComponentWindow window;
};

TEST_F(SessionTest, StartRunsTheFirstPassHereAndLaterOnesOnThePort) {
  ASSERT_EQ(faxengine::StartFaxSession(bench.fax, PrepareOK, EngineProc), 0);
  const faxengine::TFaxSessionData &s = *bench.fax.Session;
  EXPECT_TRUE(prepareCalled);
  EXPECT_EQ((std::vector<int32_t>{s.TimeoutTimer, s.StatusTimer, s.OutFreeTrigger, s.OutUsedTrigger,
                                  s.ModemTrigger}),
            (std::vector<int32_t>{8, 16, 27, 36, 41}));
  EXPECT_TRUE(s.ProcRegistered);
  // StartFaxSession sets the port's AvailThreshold to 1.
  EXPECT_EQ(bench.port->AvailThreshold, 1);
  EXPECT_EQ(bench.port->GetSlotData(faxengine::kEngineSlot), &bench.fax);
  ASSERT_EQ(passes.count, 1);
  // The first pass runs on the test thread itself, with message 0.
  EXPECT_EQ(passes.threads[0], std::this_thread::get_id());
  EXPECT_EQ(passes.msgs[0], 0u);
  EXPECT_EQ(passes.records[0], &bench.fax);

  // The status timer runs every StatusInterval seconds on the dispatcher thread.
  bench.clock.fake.AdvanceMs(1100);
  // The timer pass runs on another thread, so the test polls for up to 5 seconds of real time.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (passes.count < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(passes.count, 2);
  EXPECT_NE(passes.threads[1], std::this_thread::get_id());
  EXPECT_EQ(passes.msgs[1], serial::qfwTriggerTimer);
  EXPECT_EQ(passes.wParams[1], static_cast<uint32_t>(s.StatusTimer));
  EXPECT_EQ(passes.records[1], &bench.fax);

  faxengine::FaxSessionFinish(bench.fax);
  EXPECT_TRUE(TriggersGone());
  EXPECT_FALSE(s.SessionActive);
  EXPECT_FALSE(s.ProcRegistered);
  // qfwFaxFinish arrives as a message, so WaitFor has to pump before it can be seen.
  EXPECT_TRUE(window.WaitFor(faxengine::qfwFaxFinish));
}

TEST_F(SessionTest, FinishComesAfterTheTriggersAreGoneAndCarriesTheCode) {
  bool goneAtFinish = false;
  // Checks the triggers at the moment qfwFaxFinish is delivered, which shows that they are removed
  // before the notice is sent.
  window.onNotice = [&](platform::UINT m) {
    if (m == faxengine::qfwFaxFinish)
      goneAtFinish = TriggersGone();
    return 0;
  };
  ASSERT_EQ(faxengine::StartFaxSession(bench.fax, PrepareOK, EngineProc), 0);
  bench.fax.Session->LastError = runtime::errc::ecCancelRequested;
  faxengine::FaxSessionFinish(bench.fax);
  ASSERT_TRUE(window.WaitFor(faxengine::qfwFaxFinish));
  EXPECT_TRUE(goneAtFinish);
  const TNotice &finish = window.notices.back();
  EXPECT_EQ(finish.msg, faxengine::qfwFaxFinish);
  // The low word of wParam carries LastError as a signed 16-bit value (-6005 here). lParam carries
  // the port handle in its high 16 bits.
  EXPECT_EQ(static_cast<int16_t>(finish.wParam & 0xFFFF), -6005);
  EXPECT_EQ(finish.lParam, bench.port->PortHandle << 16);
}

TEST_F(SessionTest, TriggerAllocationFailure) {
  // Makes trigger allocation fail, so StartFaxSession returns -5001 before it calls prepare or
  // runs a pass. Triggers already made are released.
  faxengine::FailTriggerAllocationForTest(3);
  EXPECT_EQ(faxengine::StartFaxSession(bench.fax, PrepareOK, EngineProc), -5001);
  EXPECT_FALSE(prepareCalled);
  EXPECT_EQ(passes.count, 0);
  EXPECT_TRUE(TriggersGone());
  ASSERT_TRUE(window.WaitFor(faxengine::qfwFaxFinish));
  EXPECT_EQ(window.Messages(),
            (std::vector<platform::UINT>{faxengine::qfwFaxError, faxengine::qfwFaxFinish}));
  // The error notice carries the whole code in wParam with lParam 0. The finish notice carries the
  // same code in its low word.
  EXPECT_EQ(static_cast<int32_t>(window.notices[0].wParam), -5001);
  EXPECT_EQ(window.notices[0].lParam, 0);
  EXPECT_EQ(static_cast<int16_t>(window.notices[1].wParam), -5001);
  EXPECT_EQ(runtime::ErrorStrings().Text(5001), "No more trigger slots");
}

TEST_F(SessionTest, PrepareFailureSendsTheLastStatusThenFinishes) {
  EXPECT_EQ(faxengine::StartFaxSession(bench.fax, PrepareFails, EngineProc), -8061);
  EXPECT_TRUE(prepareCalled);
  EXPECT_EQ(passes.count, 0);
  EXPECT_TRUE(TriggersGone());
  EXPECT_FALSE(bench.fax.Session->ProcRegistered);
  ASSERT_TRUE(window.WaitFor(faxengine::qfwFaxFinish));
  EXPECT_EQ(window.Messages(),
            (std::vector<platform::UINT>{faxengine::qfwFaxStatus, faxengine::qfwFaxFinish}));
  // A failed prepare sends one last status notice with wParam 2, then finishes without registering
  // EngineProc.
  EXPECT_EQ(window.notices[0].wParam, 2u);
  EXPECT_EQ(static_cast<int16_t>(window.notices[1].wParam), -8061);
}

TEST_F(SessionTest, NoticesAndTheirAnswers) {
  window.onNotice = [](platform::UINT m) {
    // The test expects an answer of 0x101 to qfwFaxNext or qfwFaxAccept to come back as 1.
    return m == faxengine::qfwFaxNext || m == faxengine::qfwFaxAccept ? 0x101 : 7;
  };
  EXPECT_EQ(faxengine::FaxAskNextFax(bench.fax), 1);
  EXPECT_EQ(faxengine::FaxAskAccept(bench.fax, "REMOTE"), 1);
  faxengine::FaxSendStatus(bench.fax, true, false);
  // The two flags of FaxSendStatus form the wParam: (true, false) gives 1 and (true, true) gives
  // 3.
  faxengine::FaxSendStatus(bench.fax, true, true);
  faxengine::FaxSendLog(bench.fax, faxengine::lcReceiveStart);
  faxengine::FaxAskFileName(bench.fax);
  // FaxSendError stores the code in LastError as well as posting it.
  faxengine::FaxSendError(bench.fax, -8069);
  EXPECT_EQ(bench.fax.Session->LastError, -8069);
  std::vector<std::pair<platform::UINT, platform::WPARAM>> got;
  for (const TNotice &n : window.notices)
    got.push_back({n.msg, n.wParam});
  EXPECT_EQ(got, (std::vector<std::pair<platform::UINT, platform::WPARAM>>{
                     {faxengine::qfwFaxNext, 0},
                     {faxengine::qfwFaxAccept, 0},
                     {faxengine::qfwFaxStatus, 1},
                     {faxengine::qfwFaxStatus, 3},
                     {faxengine::qfwFaxLog, faxengine::lcReceiveStart},
                     {faxengine::qfwFaxName, 0},
                     {faxengine::qfwFaxError, static_cast<platform::WPARAM>(-8069)},
                 }));
}

// The engine asks from the port's thread; the component answers on its own.
TEST_F(SessionTest, AnAnswerLaterThanOneSecondCountsAsNo) {
  for (bool late : {false, true}) {
    for (platform::UINT asked : {faxengine::qfwFaxNext, faxengine::qfwFaxAccept}) {
      SCOPED_TRACE(late ? "late" : "in time");
      std::atomic<bool> done = false;
      // When late, the answer is held back: the fake clock moves 1001 ms, and the handler waits
      // until the asking thread has finished. The ask has therefore already given up before the
      // answer is returned.
      window.onNotice = [&](platform::UINT) -> platform::LRESULT {
        if (late) {
          bench.clock.fake.AdvanceMs(1001);
          auto until = std::chrono::steady_clock::now() + 5s;
          while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        }
        return 1;
      };
      uint8_t answer = 99;
      uint64_t start = bench.NowMs();
      std::thread engine([&] {
        answer = asked == faxengine::qfwFaxNext ? faxengine::FaxAskNextFax(bench.fax)
                                                : faxengine::FaxAskAccept(bench.fax, "");
        done = true;
        // Wakes WaitAndPump so that it checks done again.
        platform::WakeMessageWaiters();
      });
      // The test thread must pump messages, since the window's handler only runs on the thread
      // that made it.
      platform::WaitAndPump([&] { return done.load(); }, platform::kNoDeadline);
      engine.join();
      EXPECT_EQ(answer, late ? 0 : 1);
      // The asker waits on the fake clock, so elapsed time is exactly 1001 ms when the answer is
      // late and 0 when it is in time.
      EXPECT_EQ(bench.NowMs() - start, late ? 1001u : 0u);
    }
  }
}

TEST_F(SessionTest, ProgressOfASenderAndAReceiver) {
  faxengine::TFaxSessionData &s = *bench.fax.Session;
  s.Sending = true;
  s.CurrentPage = 2;
  s.PageBytes = 100;
  s.PageLength = 500;
  bench.fax.Modem->QffHeader.PageCount = 4;
  // While writes are held, sent bytes stay in the output buffer, and GetFaxProgress takes them off
  // PageBytes.
  bench.device->HoldWrites(true);
  struct {
    uint32_t waiting;
    bool cover;
    int32_t page, bytes;
  } cases[] = {{0, false, 2, 100}, {1, false, 2, 100}, {5, false, 2, 95}, {5, true, 0, 95}};
  for (auto &c : cases) {
    // Emptying the buffer first makes OutBufferUsed equal this case's waiting count.
    bench.port->FlushOutput();
    std::string data(c.waiting, 'x');
    ASSERT_EQ(bench.port->WriteString(data), 0);
    ASSERT_EQ(bench.port->OutBufferUsed(), c.waiting);
    s.SendingCover = c.cover;
    int32_t pages, page, bytes, pageLen;
    faxengine::GetFaxProgress(bench.fax, pages, page, bytes, pageLen);
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(bytes, c.bytes) << c.waiting;
    EXPECT_EQ(pageLen, 500);
  }
  s.PageBytes = 3;
  int32_t pages, page, bytes, pageLen;
  faxengine::GetFaxProgress(bench.fax, pages, page, bytes, pageLen);
  // With 5 bytes still waiting and only 3 page bytes, the result stops at 0 rather than going to
  // -2.
  EXPECT_EQ(bytes, 0);
  s.Sending = false;
  faxengine::GetFaxProgress(bench.fax, pages, page, bytes, pageLen);
  // A receiver reports no page count and no page length. Its byte count is PageBytes as it stands.
  EXPECT_EQ((std::vector<int32_t>{pages, page, bytes, pageLen}),
            (std::vector<int32_t>{0, 2, 3, 0}));
  bench.port->FlushOutput();
  bench.device->HoldWrites(false);
}

TEST_F(SessionTest, DispatchLogShowsFaxRows) {
  // The port's log must be set up before the session starts, or no fax rows are recorded.
  ASSERT_EQ(bench.port->Log.InitLogging(65536), 0);
  bench.fax.Session->Sending = true;
  ASSERT_EQ(faxengine::StartFaxSession(bench.fax, PrepareOK, EngineProc), 0);
  bench.fax.Session->Sending = false;
  faxengine::LogFaxState(bench.fax, 1);
  faxengine::FaxSessionFinish(bench.fax);
  std::string path = qvtest::ScratchDir() + "fax.log";
  ASSERT_EQ(bench.port->Log.DumpLogging(path, false), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // Starting the session while sending logs a tfGetEntry row. LogFaxState adds a row whose text
  // comes from the runtime's error-string table.
  EXPECT_NE(log.find("Fax       tfGetEntry"), std::string::npos) << log;
  EXPECT_NE(log.find("Fax       " + runtime::ErrorStrings().Text(15130 + 49 + 1)),
            std::string::npos)
      << log;
}

TEST(SessionRecord, DefaultsAndChecks) {
  TFaxEngineData fax;
  ASSERT_EQ(faxengine::NewFaxSession(fax, "+1 555 0100", nullptr, 7), 0);
  const faxengine::TFaxSessionData &s = *fax.Session;
  EXPECT_EQ(s.StationID, "+1 555 0100");
  EXPECT_EQ(s.HandlerWindow, 7u);
  EXPECT_EQ(s.MaxDialAttempts, 1u);
  EXPECT_EQ(s.StatusInterval, 1);
  EXPECT_EQ(s.Options, 0u);
  EXPECT_EQ(s.FaxFileExt, "QFF");

  struct {
    std::string phone;
    int rc;
    std::string stored;
  } phones[] = {
      {"+1 (555) 010-0100", 0, "+15550100100"},
      {"9,W555.0100", 0, "9,W5550100"},
      {"*67#p1234T!@ABCD", 0, "*67#p1234T!@ABCD"},
      {"555-CALL", -1002, ""},
      {"5550100;ATH", -1002, ""},
      {"555\r0100", -1002, ""},
      {std::string(40, '5'), 0, std::string(40, '5')},
      {std::string(41, '5'), -1002, ""},
  };
  for (auto &p : phones) {
    // Clearing PhoneNumber first shows what each call stored, including nothing on failure.
    fax.Session->PhoneNumber.clear();
    EXPECT_EQ(faxengine::SetNextFax(fax, p.phone, "/tmp/Fax Doc.qff", "Cover.Txt"), p.rc)
        << p.phone;
    EXPECT_EQ(fax.Session->PhoneNumber, p.stored);
  }
  // The document and cover names are stored exactly as given, letter case and spaces included.
  EXPECT_EQ(s.FaxFile, "/tmp/Fax Doc.qff");
  EXPECT_EQ(s.CoverFile, "Cover.Txt");
  faxengine::SetFaxFileName(fax, "/in/FAX0001.QFF");
  EXPECT_EQ(faxengine::GetRemoteID(fax), "");
  EXPECT_EQ(s.FaxFile, "/in/FAX0001.QFF");
  // FreeFaxSession sets Session to null. The test also expects a second call on an already freed
  // record to do nothing harmful.
  faxengine::FreeFaxSession(fax);
  EXPECT_EQ(fax.Session, nullptr);
  faxengine::FreeFaxSession(fax);

  // A station ID is rejected if it holds a double quote, a tab or non-ASCII bytes, or if it is
  // longer than 20 characters. Failure leaves Session null, and exactly 20 characters is accepted.
  for (std::string bad : {std::string("QV \"FAX\""), std::string(21, '1'), std::string("QV\tFAX"),
                          std::string("QV\xC3\xA9")})
    EXPECT_EQ(faxengine::NewFaxSession(fax, bad, nullptr, 0), -1002) << bad;
  EXPECT_EQ(fax.Session, nullptr);
  EXPECT_EQ(faxengine::NewFaxSession(fax, std::string(20, '1'), nullptr, 0), 0);
  faxengine::FreeFaxSession(fax);
}

TEST(StatusTexts, OnlyCodesWithAText) {
  // Codes without a text, including 0 and negative codes, give an empty string rather than an
  // error.
  EXPECT_EQ(faxengine::FaxStatusText(0), "");
  EXPECT_EQ(faxengine::FaxStatusText(9), "");
  EXPECT_EQ(faxengine::FaxStatusText(44), "");
  EXPECT_EQ(faxengine::FaxStatusText(-3), "");
  EXPECT_EQ(faxengine::FaxStatusText(3), "Busy, waiting until redial...");
  EXPECT_EQ(faxengine::FaxStatusText(faxengine::scFinished), "Finished");
  EXPECT_EQ(faxengine::FaxStatusText(faxengine::scGotRemoteID), "Got called-station ID");
}

class HeaderLine : public testing::Test {
protected:
  void SetUp() override {
    faxengine::NewFaxSession(fax, "+1 555 0100", nullptr, 0);
    // The title holds a tag itself, so the tests can show that expanded values are not scanned
    // again.
    fax.Session->HeaderTitle = "Quote $P";
    fax.Session->HeaderRecipient = "Bob";
    fax.Session->HeaderSender = "Ann";
  }
  void TearDown() override { faxengine::FreeFaxSession(fax); }
  TFaxEngineData fax;
};

TEST_F(HeaderLine, PagesWithAndWithoutACover) {
  struct {
    int32_t cover, current;
    bool sendingCover;
    const char *line;
  } cases[] = {
      {1, 0, true, "Page 1 of 3"},  {1, 1, false, "Page 2 of 3"}, {1, 2, false, "Page 3 of 3"},
      {0, 1, false, "Page 1 of 2"}, {0, 2, false, "Page 2 of 2"},
  };
  for (auto &c : cases) {
    fax.Session->PageCount = 2;
    fax.Session->CoverPages = c.cover;
    fax.Session->CurrentPage = c.current;
    fax.Session->SendingCover = c.sendingCover;
    EXPECT_EQ(faxengine::ExpandHeaderLine(fax, "Page $P of $N"), c.line);
  }
}

// Tags are matched in either letter case, as "$i", "$r" and "$f" show, and a tag reaches up to the
// next blank.
TEST_F(HeaderLine, Tags) {
  fax.Session->PageCount = 2;
  fax.Session->CurrentPage = 1;
  struct {
    std::string in, out;
  } cases[] = {
      {"$S", "Quote $P"},                                           // a value is not scanned again
      {"$S $N", "Quote $P 2"},                                      // and the scan goes on after it
      {"Fax $", "Fax "},                                            // a final $ goes
      {"a $X b", "a  b"},                                           // unknown tag removed
      {"$i to $r from $f, $p/$n", "+1 555 0100 to Bob from Ann 1"}, // "$f," is one tag
      {"$P/$N", "1"}, // the tag runs to the next blank
      {"$$P", ""},
      {"no tags", "no tags"},
      {"$", ""},
  };
  for (auto &c : cases)
    EXPECT_EQ(faxengine::ExpandHeaderLine(fax, c.in), c.out) << c.in;
  fax.Session->HeaderTitle = std::string(250, 't');
  // The result is capped at 255 characters: "12345 " is 6 characters plus 249 from the title, so "
  // end" is lost.
  EXPECT_EQ(faxengine::ExpandHeaderLine(fax, "12345 $S end"), "12345 " + std::string(249, 't'));
  EXPECT_EQ(faxengine::ExpandHeaderLine(fax, std::string(300, 'x')), std::string(255, 'x'));
}

TEST_F(HeaderLine, DateAndTimeOnTheClock) {
  platform::TFakeTickSource clock;
  platform::TScopedTickSource scoped(clock);
  // $D is written as month/day/two-digit year and $T as hours:minutes:seconds, each zero-padded,
  // from the fake wall clock.
  clock.SetWallNow(faxtest::LocalTime(2026, 12, 25, 9, 5, 7));
  EXPECT_EQ(faxengine::ExpandHeaderLine(fax, "$D $T"), "12/25/26 09:05:07");
}

class ReceivedNames : public testing::Test {
protected:
  void SetUp() override {
    dir = qvtest::ScratchDir() + "rx/";
    // Each test starts with an empty folder, so the numbering starts from nothing that an earlier
    // test left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    faxengine::NewFaxSession(fax, "", nullptr, 0);
    fax.Session->DestinationDir = dir;
  }
  void TearDown() override { faxengine::FreeFaxSession(fax); }
  void Put(const std::string &name) { std::ofstream(dir + name) << "fax"; }
  std::string Next() {
    std::string name;
    EXPECT_EQ(faxengine::NextFaxFileName(fax, name), 0);
    return name;
  }
  std::string dir;
  TFaxEngineData fax;
};

TEST_F(ReceivedNames, LowestFreeNumberTakenExclusively) {
  Put("FAX0001.QFF");
  Put("FAX0002.QFF");
  // The free name is created on disk at once, so the next call moves on to 0004 even though
  // nothing was written into 0003.
  EXPECT_EQ(Next(), dir + "FAX0003.QFF");
  EXPECT_TRUE(std::filesystem::exists(dir + "FAX0003.QFF"));
  EXPECT_EQ(Next(), dir + "FAX0004.QFF");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Put("FAX0002.QFF");
  // A gap is reused: with only 0002 present, 0001 is taken.
  EXPECT_EQ(Next(), dir + "FAX0001.QFF");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Put("fax0001.qff");
  // The lower-case fax0001.qff counts as taken. The extension comes from FaxFileExt and keeps its
  // letter case, as "Tif" shows.
  EXPECT_EQ(Next(), dir + "FAX0002.QFF");
  fax.Session->FaxFileExt = "Tif";
  EXPECT_EQ(Next(), dir + "FAX0001.Tif");
}

TEST_F(ReceivedNames, DatedNames) {
  platform::TFakeTickSource clock;
  platform::TScopedTickSource scoped(clock);
  clock.SetWallNow(faxtest::LocalTime(2026, 12, 25, 12, 0, 0));
  std::string name;
  // A dated name is month and day followed by a four-digit counter, so the same day gives 12250001
  // and then 12250002.
  ASSERT_EQ(faxengine::NextDatedFaxFileName(fax, name), 0);
  EXPECT_EQ(name, dir + "12250001.QFF");
  ASSERT_EQ(faxengine::NextDatedFaxFileName(fax, name), 0);
  EXPECT_EQ(name, dir + "12250002.QFF");
}

TEST_F(ReceivedNames, AllNumbersTakenGivesNoNameThenAFailure) {
  for (int i = 1; i <= 9999; ++i) {
    char n[24]; // room for any int, which the compiler checks
    std::snprintf(n, sizeof n, "FAX%04d.QFF", i);
    int fd = open((dir + n).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // With 0001 to 9999 all taken, the first call falls back to NONAME. Once that file exists, the
  // next call fails and leaves name untouched.
  EXPECT_EQ(Next(), dir + "NONAME.QFF");
  std::string name = "unchanged";
  EXPECT_LT(faxengine::NextFaxFileName(fax, name), 0);
  EXPECT_EQ(name, "unchanged");
}

TEST_F(ReceivedNames, FolderProblemsAreErrors) {
  fax.Session->DestinationDir = dir + "missing/";
  std::string name;
  // A missing destination folder gives ecFileNotFound, and an extension containing a slash is
  // rejected with -1002.
  EXPECT_EQ(faxengine::NextFaxFileName(fax, name), runtime::errc::ecFileNotFound);
  fax.Session->DestinationDir = dir;
  fax.Session->FaxFileExt = "Q/F";
  EXPECT_EQ(faxengine::NextFaxFileName(fax, name), -1002);
}

} // namespace
