// SpanDSP's fax machine calls our Class 1 receiver through its T.31 modem on a
// pseudo-terminal, in real time: every page it sends must arrive pixel for
// pixel, through a spoilt training and up to a line that goes dead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "faximage/qff_format.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "serial/dispatcher.h"
#include "serial/port_resolver.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"
#include "tests/faxengine/spandsp/live_receiver.h"
#include "tests/faxengine/spandsp/receive_output.h"
#include "tests/faxengine/spandsp/running_bridge.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using namespace faxtest;
using qvtest::Child;
namespace ec = runtime::errc;

std::string Trimmed(const std::string &s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

spandspbridge::Options FarEndSends(int com, const std::string &tiff) {
  spandspbridge::Options o;
  o.link = serial::PortFolder() + "COM" + std::to_string(com);
  o.txTiff = tiff;
  o.ringIntervalS = faxtest::kRingIntervalS;
  o.timeLimitS = 170;
  o.byteLog = qvtest::ScratchDir() + "bridge.log";
  return o;
}

// One fax at up to 14400 bit/s into our receiver, which must finish with 0;
// the far end's result.
spandspbridge::Result ReceiveOneFax(TReceiver &r, faxtest::TBridgeRun &bridge) {
  r.rec->OneFax = true;
  r.Start(14400);
  r.WaitUntil([&] { return r.finished; }, 180000);
  spandspbridge::Result far = bridge.Wait();
  EXPECT_TRUE(r.finished) << r.Logs();
  EXPECT_EQ(r.finish, 0) << r.Logs();
  return far;
}

const std::vector<bool> kFourPages = {false, true, true, false};

// Standard, fine, fine, standard: the far end announces each change of
// resolution with EOM, so the call runs phase B again in the same file.
TEST(ReceiveFromSpanDsp, FourPagesArrivePixelForPixel) {
  std::vector<TSourcePage> pages;
  std::string tiff = MakeTiff(qvtest::ScratchDir(), kFourPages, pages);
  faxtest::TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(FarEndSends(41, tiff), error)) << error;
  TReceiver r(41);
  ASSERT_TRUE(r.Opened());
  spandspbridge::Result far = ReceiveOneFax(r, bridge);
  EXPECT_EQ(r.errors, std::vector<int32_t>{});
  EXPECT_EQ(r.logs, (std::vector<int32_t>{faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
  EXPECT_EQ(far.ExitCode(), 0) << far.Summary();
  EXPECT_EQ(far.pages, 4) << far.Summary();
  EXPECT_EQ(Trimmed(r.rec->Session->RemoteID), "QV BRIDGE");
  EXPECT_EQ(r.names, 1);
  EXPECT_EQ(FileHeader(r.file).PageCount, 4);
  for (size_t p = 0; p < pages.size(); ++p)
    ExpectPageEquals(r.file, int(p + 1), pages[p]);
}

// Two spoilt training checks: FTT twice, the far end falls back from V.17
// 14400 to V.17 9600 and the pages still arrive unchanged.
TEST(ReceiveFromSpanDsp, SpoiltTrainingGetsFttAndTheFarEndFallsBack) {
  std::vector<TSourcePage> pages;
  std::string tiff = MakeTiff(qvtest::ScratchDir(), {false, false}, pages);
  faxtest::TBridgeRun bridge;
  std::string error;
  spandspbridge::Options o = FarEndSends(42, tiff);
  o.spoilTcf = 2;
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  TReceiver r(42);
  ASSERT_TRUE(r.Opened());
  spandspbridge::Result far = ReceiveOneFax(r, bridge);
  EXPECT_EQ(far.ExitCode(), 0) << far.Summary();
  EXPECT_EQ(far.spoiltTcf, 2);
  EXPECT_EQ(far.bitRate, 9600) << far.Summary();
  EXPECT_EQ(FramesFromDte(o.byteLog, 'A', faxengine::fcfFTT), 2);
  EXPECT_EQ(FramesFromDte(o.byteLog, 'A', faxengine::fcfCFR), 1);
  EXPECT_EQ(r.rec->Modem->BPS, 9600);
  EXPECT_TRUE(r.rec->Modem->V17Active);
  EXPECT_EQ(FileHeader(r.file).PageCount, 2);
  for (size_t p = 0; p < pages.size(); ++p)
    ExpectPageEquals(r.file, int(p + 1), pages[p]);
}

// The line goes dead in page 3: the file keeps pages 1 and 2, the call is
// logged as failed, and the session waits for the next call.
TEST(ReceiveFromSpanDsp, LineDropKeepsTheCompletePages) {
  std::vector<TSourcePage> pages;
  std::string tiff = MakeTiff(qvtest::ScratchDir(), {false, false, false}, pages);
  faxtest::TBridgeRun bridge;
  std::string error;
  spandspbridge::Options o = FarEndSends(43, tiff);
  o.dropInPage = 3;
  ASSERT_TRUE(bridge.Start(o, error)) << error;
  TReceiver r(43);
  ASSERT_TRUE(r.Opened());
  r.Start(14400);
  r.WaitUntil(
      [&] {
        return !r.logs.empty() && r.logs.back() == faxengine::lcReceiveFail &&
               r.State() == faxengine::rfWaiting && bridge.done;
      },
      180000);
  spandspbridge::Result far = bridge.Wait();
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(r.logs, (std::vector<int32_t>{faxengine::lcReceiveStart, faxengine::lcReceiveFail}))
      << r.Logs();
  EXPECT_EQ(r.errors, std::vector<int32_t>{ec::ecFatalTimeout}) << r.Logs();
  EXPECT_EQ(r.State(), faxengine::rfWaiting);
  EXPECT_EQ(far.droppedInPage, 3);
  EXPECT_EQ(far.ExitCode(), 1);
  EXPECT_NE(far.Summary().find("line dropped in page 3"), std::string::npos) << far.Summary();
  EXPECT_EQ(FileHeader(r.file).PageCount, 2);
  for (size_t p = 0; p < 2; ++p)
    ExpectPageEquals(r.file, int(p + 1), pages[p]);
  r.Cancel();
  r.WaitUntil([&] { return r.finished; }, 10000);
  EXPECT_EQ(r.finish, ec::ecCancelRequested);
}

// qvfax receive takes one fax from SpanDSP's fax machine and names its file.
TEST(ReceiveFromSpanDsp, QvfaxReceiveTakesOneFax) {
  std::string dir = qvtest::ScratchDir();
  std::vector<TSourcePage> pages;
  std::string tiff = MakeTiff(dir, {false}, pages);
  faxtest::TBridgeRun bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(FarEndSends(44, tiff), error)) << error;
  Child qvfax({Tool("qvfax"), "receive", "--port", "44", "--dir", dir, "--class", "1", "--bps",
               "14400", "--one-fax", "--time-limit", "170"},
              dir + "qvfax.out");
  ASSERT_EQ(qvfax.Wait(180000), 0) << ReadFile(dir + "qvfax.out") << Tail(dir + "bridge.log");
  spandspbridge::Result far = bridge.Wait();
  EXPECT_EQ(far.ExitCode(), 0) << far.Summary();
  std::string file = faxtest::ReceivedFileOf(ReadFile(dir + "qvfax.out"), "0 \"OK\"", 1);
  ExpectPageEquals(file, 1, pages[0]);
}

} // namespace
