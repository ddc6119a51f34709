// Our sender and our receiver in one process, each on its own SpanDSP T.31
// modem, the two modems joined back to back by the bridge, in real time.
#include <gtest/gtest.h>

#include <memory>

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
  void Start(bool renegotiate) {
    fax->Session->FaxClass = faxengine::fcClass1;
    fax->Modem->DesiredBPS = 14400;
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

// A QFF of the given pages made by our encoder from known images; their sources.
std::string MakeDocument(const std::string &dir, const std::vector<bool> &fine,
                         std::vector<TSourcePage> &sources) {
  std::string pages;
  for (size_t p = 0; p < fine.size(); ++p) {
    std::string base = dir + "src" + std::to_string(p + 1);
    WritePbm(base + ".pbm", int(p), fine[p] ? 300 : 200);
    sources.push_back({base + ".pbm", fine[p]});
    std::vector<std::string> args = {Tool("qfftool"), "encode", base + ".pbm", base + ".QFF"};
    if (fine[p])
      args.insert(args.begin() + 2, "--fine");
    EXPECT_EQ(RunTool(args, dir + "enc.out"), 0) << ReadFile(dir + "enc.out");
    pages += ReadFile(base + ".QFF").substr(faximage::qffFirstPageOffset);
  }
  std::string doc = dir + "doc.QFF";
  qvtest::WriteFile(doc, QffFileBytes(uint16_t(fine.size()), pages));
  return doc;
}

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
  std::string doc = MakeDocument(dir, {false, true, false}, sources);
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM" + std::to_string(way.com);
  o.link2 = serial::PortFolder() + "COM" + std::to_string(way.com + 1);
  o.ringIntervalS = kRingIntervalS;
  o.timeLimitS = 170;
  o.byteLog = dir + "bridge.log";
  TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  TReceiver r(way.com + 1);
  ASSERT_TRUE(r.Opened());
  r.rec->OneFax = true;
  r.Start(14400);
  TSender s(way.com, doc);
  ASSERT_TRUE(s.Opened());
  s.Start(way.renegotiate);
  r.WaitUntil([&] { return r.finished && s.finished; }, 180000);
  spandspbridge::Result line = bridge.Wait();
  ASSERT_TRUE(s.finished && r.finished) << r.Logs();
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
