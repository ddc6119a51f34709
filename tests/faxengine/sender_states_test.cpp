// The sender's state names and its preparation: a ready Class 1 session,
// failures, and the text converter chosen.
#include <gtest/gtest.h>

#include <fstream>

#include "faxengine/fax_sender_states.h"
#include "runtime/error_codes.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"

namespace {

using faxengine::TFaxSenderData;

// Checks that SendStateName returns each listed constant's own identifier and that tfDial, tfAbort
// and tfDone keep the values 9, 47 and 48.
TEST(SenderStates, NamesAreTheDispatchLogTexts) {
  struct Case {
    int state;
    const char *name;
  } cases[] = {
      {faxengine::tfNone, "tfNone"},         {faxengine::tfGetEntry, "tfGetEntry"},
      {faxengine::tfDial, "tfDial"},         {faxengine::tf1WaitEOP, "tf1WaitEOP"},
      {faxengine::tf20ChckPg, "tf20ChckPg"}, {faxengine::tfAbort, "tfAbort"},
      {faxengine::tfDone, "tfDone"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(faxengine::SendStateName(c.state), c.name);
  EXPECT_EQ(faxengine::tfDial, 9);
  EXPECT_EQ(faxengine::tfAbort, 47);
  EXPECT_EQ(faxengine::tfDone, 48);
  // Walks every integer from tfNone to tfDone, not just the listed ones, so any value in that
  // range without a "tf" name fails here and reports its number.
  for (int s = faxengine::tfNone; s <= faxengine::tfDone; ++s)
    EXPECT_EQ(faxengine::SendStateName(s).substr(0, 2), "tf") << s;
  // 49 is one past tfDone (48), so a value outside the range must give an empty name.
  EXPECT_EQ(faxengine::SendStateName(49), "");
}

// Creates a sender on the bench's port when built and frees it when destroyed, so each test gets a
// fresh sender. NewFaxSender must return 0 for fax to be usable.
struct TPrepareBench {
  TPrepareBench() { EXPECT_EQ(faxengine::NewFaxSender(fax, "QV TEST", bench.port.get(), 0), 0); }
  ~TPrepareBench() { faxengine::FreeFaxSender(fax); }
  std::string Written() {
    bench.clock.SleepMs(0);
    return bench.device->Written();
  }
  faxtest::TEngineBench bench;
  TFaxSenderData *fax = nullptr;
};

TEST(PrepareFaxSender, Class1SessionIsReady) {
  const std::string ok = "\r\nOK\r\n";
  TPrepareBench b;
  TFaxSenderData &f = *b.fax;
  // These leftover values give the preparation something to reset: CurrentPage 5 must become 1,
  // FaxFile must be emptied, LastError -3 must become 0 and ResChar '1' must become a space.
  f.Session->FaxClass = faxengine::fcClass1;
  f.Session->FaxFile = "left over";
  f.Session->CurrentPage = 5;
  f.Session->LastError = -3;
  f.Modem->ResChar = '1';
  // Scripts one answer for each of the three commands written below. The last answer lists four
  // speeds, and the test expects SpeedIndex 4.
  b.bench.ScriptAnswers({ok, ok, "\r\n24,48,72,96\r\n" + ok});
  faxengine::PrepareFaxSender(f);
  EXPECT_EQ(f.Session->LastError, 0);
  EXPECT_TRUE(f.Session->SessionActive);
  EXPECT_TRUE(f.Modem->ModemReady);
  EXPECT_EQ(f.State, faxengine::tfGetEntry);
  EXPECT_EQ(f.Session->StatusCode, faxengine::scInitModem);
  EXPECT_EQ(f.Session->CurrentPage, 1);
  EXPECT_TRUE(f.Session->FaxFile.empty());
  EXPECT_EQ(f.Modem->ResChar, ' ');
  EXPECT_EQ(f.Modem->SpeedIndex, 4);
  ASSERT_TRUE(f.TextConverter);
  EXPECT_FALSE(f.TextConverterEnhanced);
  EXPECT_EQ(b.Written(), "ATE0Q0V1X4S0=0S2=43\rAT+FCLASS=1\rAT+FTM=?\r");
}

// Each case makes the modem answer ERROR. Both the refused init and the failed class detection
// must end with ecBadModemResponse and an inactive session.
TEST(PrepareFaxSender, FailuresEndThePreparation) {
  struct Case {
    const char *what;
    faxengine::TFaxClass faxClass;
    std::vector<std::optional<std::string>> answers;
  } cases[] = {
      {"init refused", faxengine::fcClass2, {"\r\nERROR\r\n"}},
      {"no class found", faxengine::fcDetect, {"\r\nERROR\r\n", "\r\nERROR\r\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench per case keeps one case's scripted answers from reaching the next.
    TPrepareBench b;
    b.fax->Session->FaxClass = c.faxClass;
    b.bench.ScriptAnswers(c.answers);
    faxengine::PrepareFaxSender(*b.fax);
    EXPECT_EQ(b.fax->Session->LastError, runtime::errc::ecBadModemResponse);
    EXPECT_FALSE(b.fax->Session->SessionActive);
  }
}

// A second MakeTextConverter call with the same kind must keep the same object. Switching to
// enhanced text must change the converter's kind.
TEST(PrepareFaxSender, TextConverterFollowsTheKindAsked) {
  TPrepareBench b;
  TFaxSenderData &f = *b.fax;
  ASSERT_EQ(faxengine::MakeTextConverter(f), 0);
  auto *plain = f.TextConverter.get();
  ASSERT_EQ(faxengine::MakeTextConverter(f), 0);
  EXPECT_EQ(f.TextConverter.get(), plain); // kept while the kind stays
  faxengine::SetEnhancedText(f, true);
  ASSERT_EQ(faxengine::MakeTextConverter(f), 0);
  EXPECT_TRUE(f.TextConverterEnhanced);
  // Without the rasterizer the Qt program registers, enhanced text cannot be drawn.
  f.Modem->ResChar = '0';
  EXPECT_EQ(faxengine::SendPageLeadIn(f), runtime::errc::ecBadArgument);
  // A text cover reports the font's error and fails with it.
  f.Session->CoverFile = qvtest::ScratchDir() + "cover.txt";
  std::ofstream(f.Session->CoverFile) << "Hello\n";
  faxengine::DecideCoverIsQff(f);
  // LastError is cleared first, so the check below shows that OpenCoverPage itself set it.
  f.Session->LastError = 0;
  EXPECT_EQ(faxengine::OpenCoverPage(f), runtime::errc::ecBadArgument);
  EXPECT_EQ(f.Session->LastError, runtime::errc::ecBadArgument);
}

} // namespace
