// Our sender and our receiver in one process, each on its own SpanDSP T.31
// modem, the two modems joined back to back by the bridge, in real time.
#include <gtest/gtest.h>

#include <memory>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_sender.h"
#include "faxengine/fax_sender_states.h"
#include "faxengine/fax_session.h"
#include "faximage/qff_format.h"
#include "platform/messages.h"
#include "serial/dispatcher.h"
#include "serial/error_codes.h"
#include "serial/port_resolver.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"
#include "tests/faxengine/spandsp/live_receiver.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tests/faxengine/support/qff_bytes.h"
#include "tools/common/line_timing.h"

namespace {

using namespace faxtest;

// Our sender's white rows above every page.
constexpr int kLeadInRows = 8;

// Our sender on COMcom; its window hands it one fax.
class TSender : public TLiveEngine {
public:
  TSender(int com, const std::string &file) : TLiveEngine(com), file_(file) {
    faxengine::NewFaxSender(fax, "QV SENDER", port_.get(), window_);
  }
  ~TSender() override { Release(fax, faxengine::FreeFaxSender); }
  void Start(bool renegotiate, uint16_t bps) {
    fax->Session->FaxClass = faxengine::fcClass1;
    fax->Modem->DesiredBPS = bps;
    fax->SkipPageRenegotiation = !renegotiate;
    faxengine::StartFaxSession(*fax, faxengine::PrepareFaxSender, faxengine::FaxSenderProc);
  }
  // As the component cancels: the user hangs up.
  void Cancel() {
    serial::TQfxBaseDispatcher::TGateHold hold(*port_);
    faxengine::FaxSenderProc(faxengine::qfwFaxCancel, 0, port_->PortHandle << 16);
  }
  // At the engine's last notice, read in the window while the engine waits for
  // its answer: the state, the pages confirmed and the bytes of the page.
  uint8_t State() const { return state_; }
  int32_t PagesSent() const { return pagesSent_; }
  int32_t PageBytes() const { return pageBytes_; }

  faxengine::TFaxSenderData *fax = nullptr;

protected:
  platform::LRESULT Notice(platform::UINT m, platform::WPARAM) override {
    if (m == faxengine::qfwFaxStatus) {
      state_ = fax->State;
      pagesSent_ = fax->PagesSent;
      pageBytes_ = fax->Session->PageBytes;
    }
    if (m != faxengine::qfwFaxNext || asked_)
      return 0;
    asked_ = true;
    faxengine::SetNextFax(*fax, "5550100", file_, "");
    return 1;
  }

private:
  std::string file_;
  bool asked_ = false;
  uint8_t state_ = 0;
  int32_t pagesSent_ = 0, pageBytes_ = 0;
};

// One call from our sender on COMcom to our receiver on the next port through
// the bridge's two modems; both engines stay for the checks.
class TB2bCall {
public:
  explicit TB2bCall(int com) : com_(com) {
    options.link = serial::PortFolder() + "COM" + std::to_string(com);
    options.link2 = serial::PortFolder() + "COM" + std::to_string(com + 1);
    options.ringIntervalS = kRingIntervalS;
    options.timeLimitS = 170;
    options.byteLog = qvtest::ScratchDir() + "bridge.log";
  }
  // A failed case keeps both engines' dispatch logs beside the bridge's trace
  // (the scratch folder of a failed run stays).
  ~TB2bCall() {
    if (!testing::Test::HasFailure())
      return;
    if (r)
      r->Logs();
    if (s)
      s->Logs();
  }
  TB2bCall(const TB2bCall &) = delete;
  TB2bCall &operator=(const TB2bCall &) = delete;
  // The call to its end; false when it did not start or did not end on both sides.
  bool Run(const std::string &doc, bool renegotiate, uint16_t bps) {
    std::string error;
    if (!bridge_.Start(options, error)) {
      ADD_FAILURE() << error;
      return false;
    }
    // Both DTEs stand for fax machines' controllers, which answer a frame
    // within the 75 ms before the training check follows it; their threads
    // (made from this one, so they inherit it) keep time like the line's, so
    // a busy machine cannot starve a DTE past the start of a training no
    // modem catches that late. The engines' own timing is untouched.
    qvtools::RaiseLineThreadPriority();
    r = std::make_unique<TReceiver>(com_ + 1);
    s = std::make_unique<TSender>(com_, doc);
    if (!r->Opened() || !s->Opened()) {
      ADD_FAILURE() << "a port did not open";
      return false;
    }
    r->rec->OneFax = true;
    r->Start(14400);
    s->Start(renegotiate, bps);
    r->WaitUntil([&] { return r->finished && s->finished; }, 180000);
    line = bridge_.Wait();
    return r->finished && s->finished;
  }

  spandspbridge::Options options;
  spandspbridge::Result line;

private:
  int com_;
  TBridgeRun bridge_; // outlives the engines on its modems

public:
  std::unique_ptr<TReceiver> r;
  std::unique_ptr<TSender> s;
};

struct TWay {
  int com; // the sender's; the receiver's is the next
  bool renegotiate;
};

void PrintTo(const TWay &w, std::ostream *os) { *os << "COM" << w.com; }

class BackToBack : public testing::TestWithParam<TWay> {};

// Standard, fine, standard: by MPS, or with a new negotiation (EOM) before
// each page; every page arrives unchanged below our sender's lead-in.
TEST_P(BackToBack, OurSenderToOurReceiver) {
  const TWay way = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<TSourcePage> sources;
  std::string doc = MakeQff(dir + "doc.QFF", {false, true, false}, 0, sources);
  TB2bCall call(way.com);
  bool ended = call.Run(doc, way.renegotiate, 14400);
  ASSERT_TRUE(call.r && call.s);
  TReceiver &r = *call.r;
  TSender &s = *call.s;
  const spandspbridge::Result &line = call.line;
  ASSERT_TRUE(ended) << r.Logs();
  EXPECT_EQ(s.finish, 0) << r.Logs();
  EXPECT_EQ(r.finish, 0) << r.Logs();
  EXPECT_EQ(s.errors, std::vector<int32_t>{});
  EXPECT_EQ(r.errors, std::vector<int32_t>{});
  EXPECT_EQ(line.ExitCode(), 0) << line.Summary();
  EXPECT_EQ(s.fax->PagesSent, 3);
  EXPECT_EQ(r.logs, (std::vector<int32_t>{faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
  EXPECT_EQ(FileHeader(r.file).PageCount, 3);
  for (size_t p = 0; p < sources.size(); ++p)
    ExpectPageEquals(r.file, int(p + 1), sources[p], kLeadInRows);
}

INSTANTIATE_TEST_SUITE_P(Ways, BackToBack, testing::Values(TWay{45, false}, TWay{47, true}),
                         [](const testing::TestParamInfo<TWay> &i) {
                           return std::string(i.param.renegotiate ? "Eom" : "Mps");
                         });

} // namespace

namespace {

// Training checks shaped by the bridge on the sender's modem: 400 ms of idle
// bytes before the zeros (as a common fax server's modem sends them) are
// accepted at the first rate; errors spread through the check draw FTT, and
// the sender trains again one rate lower.
struct TTraining {
  const char *name;
  int com; // the sender's; the receiver's is the next
  uint16_t bps;
  int leadMs;
  int scatter;
  int ftt;         // FTT frames our receiver sends
  int32_t pageBps; // the rate the page goes at
};

void PrintTo(const TTraining &t, std::ostream *os) { *os << t.name; }

class BackToBackTraining : public testing::TestWithParam<TTraining> {};

TEST_P(BackToBackTraining, CheckedAsCommonReceiversDo) {
  const TTraining t = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<TSourcePage> sources;
  std::string doc = MakeQff(dir + "doc.QFF", {false}, 0, sources);
  TB2bCall call(t.com);
  call.options.tcfLeadMs = t.leadMs;
  call.options.tcfScatter = t.scatter;
  bool ended = call.Run(doc, false, t.bps);
  ASSERT_TRUE(call.r && call.s);
  TReceiver &r = *call.r;
  TSender &s = *call.s;
  const spandspbridge::Result &line = call.line;
  const spandspbridge::Options &o = call.options;
  ASSERT_TRUE(ended) << r.Logs();
  EXPECT_EQ(s.finish, 0) << r.Logs();
  EXPECT_EQ(r.finish, 0) << r.Logs();
  EXPECT_EQ(line.ExitCode(), 0) << line.Summary();
  EXPECT_EQ(line.leadTcf, t.leadMs > 0 ? t.ftt + 1 : 0) << line.Summary();
  EXPECT_EQ(line.scatteredTcf, t.scatter) << line.Summary();
  EXPECT_EQ(FramesFromDte(o.byteLog, 'B', faxengine::fcfFTT), t.ftt) << r.Logs();
  EXPECT_EQ(FramesFromDte(o.byteLog, 'B', faxengine::fcfCFR), 1) << r.Logs();
  EXPECT_EQ(FramesFromDte(o.byteLog, 'A', faxengine::fcfDCS, 4), t.ftt + 1) << r.Logs();
  EXPECT_EQ(r.rec->Modem->BPS, t.pageBps);
  EXPECT_EQ(FileHeader(r.file).PageCount, 1);
  ExpectPageEquals(r.file, 1, sources[0], kLeadInRows);
}

INSTANTIATE_TEST_SUITE_P(Checks, BackToBackTraining,
                         testing::Values(TTraining{"IdleLeadAt14400", 49, 14400, 400, 0, 0, 14400},
                                         TTraining{"IdleLeadAt9600", 51, 9600, 400, 0, 0, 9600},
                                         TTraining{"ScatteredErrors", 53, 14400, 0, 1, 1, 12000}),
                         [](const testing::TestParamInfo<TTraining> &i) {
                           return std::string(i.param.name);
                         });

} // namespace

namespace {

// A caller whose page 1 was confirmed hangs up in page 2 (our sender, its
// user cancelling): our receiver ends that call at its modem's NO CARRIER,
// keeps page 1, and answers the next caller, whose fax arrives whole. It
// used to stay in the dead call while the next caller's rings came.
TEST(BackToBackHangUp, TheReceiverAnswersTheNextCallerAfterAHangUpInPage2) {
  std::string dir = qvtest::ScratchDir();
  std::vector<TSourcePage> sources;
  std::string next = MakeQff(dir + "next.QFF", {false}, 2, sources);
  // Page 2 streams for some 15 s at 14400 bit/s; the hang-up comes 2 s into it.
  std::string first = dir + "first.QFF";
  qvtest::WriteFile(
      first, QffFileBytes(2, PageOfRows(dir + "p1", 0, 200) + PageOfRows(dir + "p2", 1, 1500)));
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM57";
  o.link2 = serial::PortFolder() + "COM58";
  o.ringIntervalS = kRingIntervalS;
  o.timeLimitS = 170;
  o.calls = 2;
  o.byteLog = dir + "bridge.log";
  TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  qvtools::RaiseLineThreadPriority();
  TReceiver r(58);
  ASSERT_TRUE(r.Opened());
  r.Start(14400);
  {
    TSender s(57, first);
    ASSERT_TRUE(s.Opened());
    s.Start(false, 14400);
    ASSERT_TRUE(r.WaitUntil(
        [&] {
          return s.finished ||
                 (s.PagesSent() == 1 && s.State() == faxengine::tfSendPage && s.PageBytes() > 4000);
        },
        120000))
        << r.Logs();
    ASSERT_FALSE(s.finished) << r.Logs();
    s.Cancel();
    ASSERT_TRUE(r.WaitUntil([&] { return s.finished; }, 30000)) << s.Logs();
  }
  // The next caller dials a moment later, once the line has told our
  // receiver's modem of the hang-up (a dial before that would be taken for
  // the first call by the bridge, whose hang-up notice would end it).
  r.WaitUntil([] { return false; }, 2000);
  TSender again(57, next);
  ASSERT_TRUE(again.Opened());
  again.Start(false, 14400);
  bool ended = r.WaitUntil([&] { return again.finished && r.logs.size() >= 4; }, 150000);
  spandspbridge::Result line = bridge.Wait();
  ASSERT_TRUE(ended) << r.Logs();
  EXPECT_EQ(again.finish, 0) << r.Logs();
  EXPECT_EQ(line.calls, 2) << line.Summary();
  EXPECT_EQ(r.errors, std::vector<int32_t>{serial::errc::ecFatalTimeout}) << r.Logs();
  EXPECT_EQ(faxengine::FaxErrorCause(*r.rec, serial::errc::ecFatalTimeout),
            "the sending fax machine ended the call");
  EXPECT_EQ(r.logs, (std::vector<int32_t>{faxengine::lcReceiveStart, faxengine::lcReceiveFail,
                                          faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
  ASSERT_EQ(r.names, 2);
  std::string kept = qvtest::ScratchDir() + "received1.qff";
  EXPECT_EQ(FileHeader(kept).PageCount, 1);
  ExpectPageEquals(kept, 1, {dir + "p1.pbm", false}, kLeadInRows);
  EXPECT_EQ(FileHeader(r.file).PageCount, 1);
  ExpectPageEquals(r.file, 1, sources[0], kLeadInRows);
  r.Cancel();
}

} // namespace
