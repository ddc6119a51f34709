// Whole receive sessions on the fake clock: the engine against the modem
// simulator in process (its far end calls and sends, Class 1, 2 and 2.0, with
// faults), and against scripted answers where a far end cannot show the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "faxengine/class1_frames.h"
#include "faximage/qff_format.h"
#include "serial/error_codes.h"
#include "serial/string_resource.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/receive_bench.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using faxengine::qfwFaxError;
using faxengine::qfwFaxLog;
using faxtest::TReceiveBench;
namespace ec = serial::errc;

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TStoredPage {
  uint16_t flags;
  std::string data;
};

struct TStoredFile {
  faximage::TQffFileHeader header;
  std::vector<TStoredPage> pages;
  size_t size = 0;
};

// The file as stored: its header and every page its header count names.
TStoredFile ReadStored(const std::string &path) {
  TStoredFile f;
  std::string bytes = ReadFileBytes(path);
  f.size = bytes.size();
  if (bytes.size() < faximage::qffFileHeaderSize)
    return f;
  f.header = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
  size_t at = f.header.FirstPageOffset;
  for (int i = 0; i < f.header.PageCount; ++i) {
    if (at + faximage::qffPageHeaderSize > bytes.size())
      break;
    auto ph = faximage::UnpackPageHeader(reinterpret_cast<const uint8_t *>(bytes.data() + at));
    at += faximage::qffPageHeaderSize;
    f.pages.push_back({ph.Flags, bytes.substr(at, ph.DataLength)});
    at += ph.DataLength;
  }
  return f;
}

// The modem's fill before the page's end (zeros after RTC) is part of the page.
void ExpectPage(const std::string &stored, const std::string &sent) {
  ASSERT_GE(stored.size(), sent.size());
  EXPECT_EQ(stored.substr(0, sent.size()), sent);
  EXPECT_EQ(stored.find_first_not_of('\0', sent.size()), std::string::npos);
}

std::string ErrorText(int code) { return serial::ErrorStrings().Text(uint32_t(-code)); }

std::vector<int32_t> Logs(std::initializer_list<int> codes) {
  return std::vector<int32_t>(codes.begin(), codes.end());
}

struct TClassCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  const char *simClass;
};

const TClassCase kClasses[] = {
    {"class 1", faxengine::fcClass1, "1"},
    {"class 2", faxengine::fcClass2, "2"},
    {"class 2.0", faxengine::fcClass2_0, "2.0"},
};

TEST(ReceiveSession, EveryClassStoresTheFarEndsPagesInOneFile) {
  for (const TClassCase &c : kClasses) {
    SCOPED_TRACE(c.name);
    TReceiveBench b;
    b.rec->OneFax = true;
    b.UseSimulator({"--call", c.simClass});
    ASSERT_EQ(b.Start(c.faxClass), 0);
    ASSERT_EQ(b.Finish(), 0);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
    EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
    ASSERT_EQ(b.files.size(), 1u);
    TStoredFile f = ReadStored(b.files[0]);
    auto sent = qvmodemsim::BuiltInPages();
    ASSERT_EQ(f.header.PageCount, 2);
    ASSERT_EQ(f.pages.size(), 2u);
    ExpectPage(f.pages[0].data, sent[0].data);
    ExpectPage(f.pages[1].data, sent[1].data);
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
    EXPECT_EQ(b.accepts, 1);
    std::string id = b.rec->Session->RemoteID;
    EXPECT_NE(id.find("QV MODEMSIM"), std::string::npos) << id;
    auto flags = b.StatusFlags();
    ASSERT_GE(flags.size(), 2u);
    EXPECT_EQ(flags.back(), 2u);
    EXPECT_EQ(b.sim->Far()->Failure(), "");
  }
}

} // namespace

namespace {

struct TFaultCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  std::vector<std::string> simArgs;
  int code;                   // the session's finish (ExitOnError)
  std::vector<int32_t> logs;  // of the receiver
  int pages;                  // complete pages in the file
  std::vector<size_t> stored; // which sent pages they are (0-based)
};

// Calls that break off keep every page completed before the break; faults the
// call survives leave every page in place.
TEST(ReceiveSession, FaultsKeepTheCompletePages) {
  const int kStart = faxengine::lcReceiveStart, kOK = faxengine::lcReceiveOK,
            kFail = faxengine::lcReceiveFail;
  const TFaultCase cases[] = {
      {"class 1, carrier lost in page 2",
       faxengine::fcClass1,
       {"--call", "1", "--fault", "drop-page=2"},
       ec::ecFatalTimeout,
       {kStart, kFail},
       1,
       {0}},
      {"class 2, carrier lost in page 2",
       faxengine::fcClass2,
       {"--call", "2", "--fault", "drop-page=2"},
       ec::ecMidSessionFailure,
       {kStart, kFail},
       1,
       {0}},
      {"class 2.0, carrier lost in page 1",
       faxengine::fcClass2_0,
       {"--call", "2.0", "--fault", "drop-page=1"},
       ec::ecMidSessionFailure,
       {kStart, kFail},
       0,
       {}},
      {"class 2, page 1 bad once",
       faxengine::fcClass2,
       {"--call", "2", "--fault", "page-status=2@1"},
       0,
       {kStart, kOK},
       2,
       {0, 1}},
      {"class 1, a damaged frame",
       faxengine::fcClass1,
       {"--call", "1", "--fault", "bad-fcs=3"},
       0,
       {kStart, kOK},
       2,
       {0, 1}},
  };
  for (const TFaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    TReceiveBench b;
    b.rec->OneFax = true;
    b.rec->Session->Options = faxengine::foExitOnError;
    b.UseSimulator(c.simArgs);
    b.Start(c.faxClass);
    EXPECT_EQ(b.Finish(), c.code);
    EXPECT_EQ(b.Codes(qfwFaxLog), c.logs);
    if (c.code != 0) {
      EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
      EXPECT_FALSE(ErrorText(c.code).empty());
    }
    ASSERT_EQ(b.files.size(), 1u);
    TStoredFile f = ReadStored(b.files[0]);
    auto sent = qvmodemsim::BuiltInPages();
    EXPECT_EQ(f.header.PageCount, c.pages);
    ASSERT_EQ(f.pages.size(), c.stored.size());
    size_t end = faximage::qffFirstPageOffset;
    for (size_t i = 0; i < c.stored.size(); ++i) {
      ExpectPage(f.pages[i].data, sent[c.stored[i]].data);
      end += faximage::qffPageHeaderSize + f.pages[i].data.size();
    }
    EXPECT_EQ(f.size, end) << "nothing after the complete pages";
    EXPECT_EQ(b.rec->Session->CurrentPage, c.pages);
  }
}

TEST(ReceiveSession, RefusedCallIsHungUpAndTheSessionWaitsAgain) {
  TReceiveBench b;
  b.accept = false;
  b.rec->OneFax = true; // a refused call does not end it
  b.UseSimulator({"--call", "1"});
  b.Start(faxengine::fcClass1);
  ASSERT_TRUE(b.WaitUntil(
      [&] { return !b.Codes(qfwFaxLog).empty() && b.rec->State == faxengine::rfWaiting; }));
  EXPECT_FALSE(b.Finished());
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveSkip}));
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFileRejected});
  EXPECT_EQ(ErrorText(ec::ecFileRejected), "File was rejected");
  EXPECT_TRUE(b.files.empty());
  EXPECT_NE(b.Written().find("ATH"), std::string::npos);
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
}

TEST(ReceiveSession, CancelWhileWaitingHangsUpAndFinishes) {
  TReceiveBench b;
  b.UseSimulator({});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.rec->State == faxengine::rfWaiting; }));
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
  auto statuses = b.StatusCodes();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), faxengine::scUserAbort), statuses.end());
  // A cancel is no error notice; the finish carries it.
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.rec->Session->LastError, ec::ecCancelRequested);
  std::string w = b.Written();
  EXPECT_NE(w.find("ATH\r"), std::string::npos);
  // The finish comes last.
  EXPECT_EQ(b.notices.back().msg, faxengine::qfwFaxFinish);
}

TEST(ReceiveSession, AnswersOnTheSetRing) {
  TReceiveBench b;
  b.rec->OneFax = true;
  b.rec->Modem->AnswerOnRing = 3;
  b.UseSimulator({"--call", "1"});
  b.Start(faxengine::fcClass1);
  ASSERT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.sim->Far()->Pages(), 2);
  std::string w = b.Written();
  EXPECT_EQ(w.find("ATA\r"), w.rfind("ATA\r"));
  EXPECT_EQ(b.rec->Modem->RingCount, 3);
  // The last status notice before the finish.
  ASSERT_GE(b.notices.size(), 2u);
  EXPECT_EQ(b.notices.back().msg, faxengine::qfwFaxFinish);
  EXPECT_EQ(b.notices[b.notices.size() - 2].msg, faxengine::qfwFaxStatus);
  EXPECT_EQ(b.notices[b.notices.size() - 2].wParam, 2u);
}

} // namespace
