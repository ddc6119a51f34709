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

  faxengine::TFaxSenderData *fax = nullptr;

protected:
  platform::LRESULT Notice(platform::UINT m, platform::WPARAM) override {
    if (m != faxengine::qfwFaxNext || asked_)
      return 0;
    asked_ = true;
    faxengine::SetNextFax(*fax, "5550100", file_, "");
    return 1;
  }

private:
  std::string file_;
  bool asked_ = false;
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
