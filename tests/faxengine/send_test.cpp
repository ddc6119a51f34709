// Whole send sessions on the fake clock: the engine against the modem
// simulator in process (Class 1, 2 and 2.0 with its far end and faults), and
// against scripted answers where a far end cannot show the fault.
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_names.h"
#include "faximage/qff_format.h"
#include "runtime/error_codes.h"
#include "runtime/string_resource.h"
#include "serial/testsupport/fake_device.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/endless_input.h"
#include "tests/faxengine/support/send_bench.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/t30.h"

namespace {

using faxengine::qfwFaxError;
using faxengine::qfwFaxLog;
using faxengine::qfwFaxStatus;
using faxtest::TFaxEntry;
using faxtest::TPage;
using faxtest::TSendBench;
namespace ec = runtime::errc;

const std::string kBlank("\x00\x80\xB2\x59\x01\x00", 6);
constexpr const char *kNumber = "5550200";

using qvtest::ReadFile;

std::string WriteQff(const std::string &name, const std::vector<TPage> &pages) {
  std::string path = qvtest::ScratchDir() + name;
  std::ofstream(path, std::ios::binary) << faxtest::QffBytes(pages);
  return path;
}

// Two standard pages of the simulator's own test images.
std::vector<TPage> TwoPages() {
  auto pages = qvmodemsim::BuiltInPages();
  return {{0, pages[0].data}, {0, pages[1].data}};
}

bool Contains(const std::string &all, const std::string &part) {
  return all.find(part) != std::string::npos;
}

// Each of parts appears in all, in this order.
void ExpectInOrder(const std::string &all, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &part : parts) {
    size_t found = all.find(part, at);
    EXPECT_NE(found, std::string::npos) << part;
    if (found != std::string::npos)
      at = found + part.size();
  }
}

size_t Count(const std::string &all, const std::string &part) {
  size_t n = 0;
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1))
    ++n;
  return n;
}

// Fake time of the write that completed the n-th (from 1) text the DTE wrote; 0 when none.
uint64_t WrittenAtMs(TSendBench &b, const std::string &text, size_t n) {
  std::string all;
  for (const faxtest::TLineEvent &e : b.bench.device->Events()) {
    if (e.what != "W")
      continue;
    all += e.bytes;
    if (Count(all, text) >= n)
      return e.ms;
  }
  return 0;
}

// Fake time of the write that completed the first text the DTE wrote from
// afterMs on, however the writes split it; 0 when none.
uint64_t FirstWriteAfter(TSendBench &b, const std::string &text, uint64_t afterMs) {
  std::string all;
  size_t from = std::string::npos;
  for (const faxtest::TLineEvent &e : b.bench.device->Events()) {
    if (e.what != "W")
      continue;
    if (from == std::string::npos && e.ms >= afterMs)
      from = all.size();
    all += e.bytes;
    if (from != std::string::npos && all.find(text, from) != std::string::npos)
      return e.ms;
  }
  return 0;
}

const std::string kDcnFrame("\xFF\x13\xFB\x10\x03");

// The far end got the page: our lead-in of blank lines, then the page as stored.
void ExpectPage(const std::string &received, const std::string &source) {
  ASSERT_GE(received.size(), source.size() + 48);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(received.substr(size_t(i) * 6, 6), kBlank) << "lead-in line " << i;
  EXPECT_EQ(received.substr(received.size() - source.size()), source);
}

std::string ErrorText(int code) { return runtime::ErrorStrings().Text(uint32_t(-code)); }

// Records the status text as each page's post-page status is first told (a
// status may be told again while it lasts), read while the engine waits for
// the notice's answer.
void RecordPostPageTexts(TSendBench &b, std::vector<std::string> &texts) {
  b.onNotice = [&b, &texts, told = false](platform::UINT msg, platform::WPARAM) mutable {
    if (msg != qfwFaxStatus)
      return;
    const bool postPage = b.notices.back().status == faxengine::scSendEOP;
    if (postPage && !told)
      texts.push_back(faxengine::PostPageStatusText(b.fax->PostPageFCF));
    told = postPage;
  };
}

TEST(SendSession, Class1SendsEveryPageAndEndsTheCall) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  auto pages = TwoPages();
  std::string doc = WriteQff("doc.qff", pages);
  std::vector<std::string> postPage;
  RecordPostPageTexts(b, postPage);
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  // The status names the message that goes: page 1 is followed by more.
  EXPECT_EQ(postPage, (std::vector<std::string>{"Sending MPS", "Sending EOP"}));
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitOK}));
  auto flags = b.StatusFlags();
  ASSERT_GE(flags.size(), 3u);
  EXPECT_EQ(flags.front(), 1u);
  EXPECT_EQ(flags.back(), 2u);

  ASSERT_EQ(b.sim->Far()->Pages(), 2);
  ExpectPage(b.sim->Far()->ReceivedPages()[0], pages[0].data);
  ExpectPage(b.sim->Far()->ReceivedPages()[1], pages[1].data);
  // The page bytes counted are those the modem took, lead-in and all.
  EXPECT_EQ(b.fax->PageDataBytes, int64_t(b.sim->Far()->ReceivedPages()[0].size() +
                                          b.sim->Far()->ReceivedPages()[1].size()));
  EXPECT_EQ(b.sim->Far()->RemoteId(), "QV TEST");
  EXPECT_EQ(b.fax->Session->RemoteID.substr(9), "QV MODEMSIM");

  std::string w = b.Written();
  EXPECT_TRUE(Contains(w, "ATDT5550200\r"));
  EXPECT_TRUE(Contains(w, "AT+FTM=96\r" + std::string(1728, '\0') + "\x10\x03"));
  EXPECT_TRUE(Contains(w, "ATH\r"));
  std::vector<uint8_t> fcfs;
  for (const std::string &f : b.FramesWritten())
    fcfs.push_back(uint8_t(f[2]));
  EXPECT_EQ(fcfs, (std::vector<uint8_t>{faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfMPS,
                                        faxengine::fcfEOP, faxengine::fcfDCN}));
}

} // namespace

namespace {

struct TClassCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  const char *simClass;
  std::vector<std::string> commands; // in this order among the DTE's lines
  std::vector<std::string> postPage; // the status text of each page's end
  uint16_t page2Flags = 0;
};

TEST(SendSession, Class2And20SendEveryPage) {
  const TClassCase cases[] = {
      {"class 2",
       faxengine::fcClass2,
       "2",
       {"AT+FCLASS=2\r", "AT+FLID=\"QV TEST\"\r", "AT+FDIS=0,3,0,2,0,0,0,0\r", "ATDT5550200\r",
        "AT+FDT\r", "\x10\x03", "AT+FET=0\r", "AT+FDT\r", "\x10\x03", "AT+FET=2\r"},
       {"Sending MPS", "Sending EOP"}},
      {"class 2.0",
       faxengine::fcClass2_0,
       "2.0",
       {"AT+FCLASS=2.0\r", "AT+FLI=\"QV TEST\"\r", "AT+FLO=2\r", "AT+FNR=1,1,1,0\r",
        "AT+FIS=0,3,0,2,0,0,0,0\r", "ATDT5550200\r", "AT+FDT\r", "\x10,", "AT+FDT\r", "\x10."},
       {"Sending MPS", "Sending EOP"}},
      // A fine page 2: the page before it ends with EOM and the new resolution
      // goes to the modem before the next page.
      {"class 2, fine page 2",
       faxengine::fcClass2,
       "2",
       {"AT+FDT\r", "\x10\x03", "AT+FET=1\r", "AT+FDIS=1,3,0\r", "AT+FDT\r", "\x10\x03",
        "AT+FET=2\r"},
       {"Sending EOM", "Sending EOP"},
       faximage::pfHighRes},
      {"class 2.0, fine page 2",
       faxengine::fcClass2_0,
       "2.0",
       {"AT+FDT\r", "\x10;", "AT+FIS=1,3,0\r", "AT+FDT\r", "\x10."},
       {"Sending EOM", "Sending EOP"},
       faximage::pfHighRes},
  };
  for (const TClassCase &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.UseSimulator({"--answer", c.simClass});
    auto pages = TwoPages();
    pages[1].flags = c.page2Flags;
    std::string doc = WriteQff("doc.qff", pages);
    std::vector<std::string> postPage;
    RecordPostPageTexts(b, postPage);
    ASSERT_EQ(b.Run(c.faxClass, {{kNumber, doc, ""}}), 0);
    EXPECT_EQ(postPage, c.postPage);
    EXPECT_EQ(b.Codes(qfwFaxLog),
              (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitOK}));
    ASSERT_EQ(b.sim->Far()->Pages(), 2);
    ExpectPage(b.sim->Far()->ReceivedPages()[0], pages[0].data);
    ExpectPage(b.sim->Far()->ReceivedPages()[1], pages[1].data);
    ExpectPage(ReadFile(b.captureDir + "/page-2.raw"), pages[1].data);
    EXPECT_EQ(b.fax->PageDataBytes, int64_t(b.sim->Far()->ReceivedPages()[0].size() +
                                            b.sim->Far()->ReceivedPages()[1].size()));
    std::string w = b.Written();
    ExpectInOrder(w, c.commands);
    EXPECT_FALSE(Contains(w, "ATH")); // the modem hangs up after the last page
    EXPECT_EQ(b.fax->PagesSent, 2);
    EXPECT_EQ(b.fax->Session->RemoteID, "QV MODEMSIM");
  }
}

// A QFF cover goes at its own resolution, the document's pages at theirs:
// each change is announced the way the class does it. Class 1: EOM and a DCS
// for the new resolution; Class 2 and 2.0: the end of the document and the
// new parameters before the next page.
struct TCoverResolutionCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  const char *simClass;
  uint16_t coverFlags;
  std::vector<uint16_t> docFlags;
  std::vector<std::string> sequence; // Class 2 / 2.0: these, in order, among the DTE's bytes
  std::vector<uint8_t> dcsFine;      // Class 1: the fine bit of each DCS
  std::vector<uint8_t> postPage;     // Class 1: the post-page command of each page
};

TEST(SendSession, QffCoverAndDocumentGoAtTheirOwnResolutions) {
  const uint16_t kFine = faximage::pfHighRes;
  const uint8_t kMps = faxengine::fcfMPS, kEom = faxengine::fcfEOM, kEop = faxengine::fcfEOP;
  const TCoverResolutionCase cases[] = {
      {"class 1, standard cover, fine body",
       faxengine::fcClass1,
       "1",
       0,
       {kFine, kFine},
       {},
       {0x00, 0x40},
       {kEom, kMps, kEop}},
      {"class 1, fine cover, standard body",
       faxengine::fcClass1,
       "1",
       kFine,
       {0, 0},
       {},
       {0x40, 0x00},
       {kEom, kMps, kEop}},
      {"class 1, standard cover, alternating body",
       faxengine::fcClass1,
       "1",
       0,
       {kFine, 0, kFine},
       {},
       {0x00, 0x40, 0x00, 0x40},
       {kEom, kEom, kEom, kEop}},
      {"class 2, standard cover, fine body",
       faxengine::fcClass2,
       "2",
       0,
       {kFine},
       {"AT+FDIS=0,3,0,2,0,0,0,0\r", "AT+FDT\r", "\x10\x03", "AT+FET=1\r", "AT+FDIS=1,3,0\r",
        "AT+FDT\r", "\x10\x03", "AT+FET=2\r"},
       {},
       {}},
      {"class 2.0, fine cover, standard body",
       faxengine::fcClass2_0,
       "2.0",
       kFine,
       {0, 0},
       {"AT+FIS=1,3,0,2,0,0,0,0\r", "AT+FDT\r", "\x10;", "AT+FIS=0,3,0\r", "AT+FDT\r", "\x10,",
        "AT+FDT\r", "\x10."},
       {},
       {}},
  };
  auto images = qvmodemsim::BuiltInPages();
  for (const TCoverResolutionCase &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.UseSimulator({"--answer", c.simClass});
    std::vector<TPage> pages;
    for (size_t i = 0; i < c.docFlags.size(); ++i)
      pages.push_back({c.docFlags[i], images[i % 2].data});
    std::string doc = WriteQff("doc.qff", pages);
    std::string cover = WriteQff("cover.QFF", {{c.coverFlags, images[1].data}});
    std::vector<std::string> statusTexts;
    RecordPostPageTexts(b, statusTexts);
    ASSERT_EQ(b.Run(c.faxClass, {{kNumber, doc, cover}}), 0);
    ASSERT_EQ(b.sim->Far()->Pages(), int(pages.size() + 1));
    ExpectPage(b.sim->Far()->ReceivedPages()[0], images[1].data);
    for (size_t i = 0; i < pages.size(); ++i)
      ExpectPage(b.sim->Far()->ReceivedPages()[i + 1], pages[i].data);
    if (c.faxClass == faxengine::fcClass1) {
      std::vector<uint8_t> fine, postPage;
      for (const std::string &f : b.FramesWritten()) {
        uint8_t fcf = uint8_t(f[2]);
        if (fcf == faxengine::fcfDCS)
          fine.push_back(uint8_t(f[4]) & 0x40);
        if (fcf == kMps || fcf == kEom || fcf == kEop)
          postPage.push_back(fcf);
      }
      EXPECT_EQ(fine, c.dcsFine);
      EXPECT_EQ(postPage, c.postPage);
      // The status named each message as it went.
      std::vector<std::string> named;
      for (uint8_t fcf : postPage)
        named.push_back(faxengine::PostPageStatusText(fcf));
      EXPECT_EQ(statusTexts, named);
      continue;
    }
    ExpectInOrder(b.Written(), c.sequence);
  }
}

struct TFaultCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  std::vector<std::string> simArgs;
  int code;
  std::string sentText; // the DTE wrote this
};

// Each row of the failure table the simulator can show: the code, its text,
// the failed fax's log and a session that ends with the code.
// One fax of pages through the simulator with simArgs, ending the session
// with code: one error, logged as a failed send.
void RunFailingFax(TSendBench &b, faxengine::TFaxClass faxClass,
                   const std::vector<std::string> &simArgs, const std::vector<TPage> &pages,
                   int code) {
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator(simArgs);
  std::string doc = WriteQff("doc.qff", pages);
  EXPECT_EQ(b.Run(faxClass, {{kNumber, doc, ""}}), code);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{code});
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
}

TEST(SendSession, FailuresEndTheFaxWithTheirCode) {
  const TFaultCase cases[] = {
      {"voice", faxengine::fcClass1, {"--answer", "1", "--fault", "voice"}, ec::ecVoiceAnswer, ""},
      {"vcon", faxengine::fcClass2, {"--answer", "2", "--fault", "vcon"}, ec::ecVoiceAnswer, ""},
      {"no dial tone",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "no-dialtone"},
       ec::ecNoDialTone,
       ""},
      {"no carrier after dialling",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "no-carrier"},
       ec::ecConnectFailed,
       ""},
      {"silence after dialling",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "silence"},
       ec::ecRemoteNoAnswer,
       ""},
      {"busy, one attempt",
       faxengine::fcClass2_0,
       {"--answer", "2.0", "--fault", "busy"},
       ec::ecNumberBusy,
       ""},
      {"page refused three times, Class 2",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "page-status=2@1"},
       ec::ecMidSessionFailure,
       "AT+FK\r"},
      {"page refused three times, Class 2.0",
       faxengine::fcClass2_0,
       {"--answer", "2.0", "--fault", "page-status=2@1"},
       ec::ecMidSessionFailure,
       "AT+FKS\r"},
      {"page status 4",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "page-status=4@1"},
       ec::ecCancelRequested,
       ""},
      {"RTN three times, Class 1",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "page-status=2@1"},
       ec::ecMidSessionFailure,
       ""},
      {"FTT down to 2400",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "ftt=99"},
       ec::ecTrainingFailed,
       "AT+FTM=24\r"},
      {"DCN for the DCS",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "dcn"},
       ec::ecCancelRequested,
       ""},
      {"page status 9",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "page-status=9@1"},
       ec::ecPageEndFailure,
       ""},
      {"carrier lost in the page, Class 2",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "drop-page=1"},
       ec::ecBadModemResponse,
       ""},
      {"carrier lost in the last page, Class 2.0",
       faxengine::fcClass2_0,
       {"--answer", "2.0", "--fault", "drop-page=2"},
       ec::ecMidSessionFailure,
       ""},
  };
  for (const TFaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    RunFailingFax(b, c.faxClass, c.simArgs, TwoPages(), c.code);
    EXPECT_FALSE(ErrorText(c.code).empty());
    EXPECT_EQ(b.StatusFlags().back(), 2u);
    EXPECT_EQ(b.fax->Session->StatusCode, faxengine::scUserAbort);
    if (!c.sentText.empty()) {
      EXPECT_TRUE(Contains(b.Written(), c.sentText));
    }
  }
}

// The modem refuses its set-up: the session ends before any fax, with no log.
TEST(SendSession, ErrorAtInitEndsThePreparation) {
  TSendBench b;
  b.UseSimulator({"--answer", "2", "--fault", "error-init"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass2, {{kNumber, doc, ""}}), ec::ecBadModemResponse);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecBadModemResponse});
  EXPECT_EQ(b.Codes(qfwFaxLog), std::vector<int32_t>{});
  EXPECT_EQ(b.StatusFlags(), (std::vector<platform::WPARAM>{1, 2}));
  EXPECT_FALSE(Contains(b.Written(), "ATD"));
}

TEST(SendSession, RefusedPageGoesAgainAfterRetraining) {
  TSendBench b;
  b.UseSimulator({"--answer", "1", "--fault", "page-status=2@1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecMidSessionFailure);
  // The first page three times, each after a DCS at a lower speed.
  std::vector<std::string> dcs;
  for (const std::string &f : b.FramesWritten())
    if (uint8_t(f[2]) == faxengine::fcfDCS)
      dcs.push_back(f.substr(3));
  ASSERT_EQ(dcs.size(), 3u);
  EXPECT_EQ(uint8_t(dcs[0][1]) & 0x3C, 0x04); // 9600, V.29
  EXPECT_EQ(uint8_t(dcs[1][1]) & 0x3C, 0x0C); // 7200
  EXPECT_EQ(uint8_t(dcs[2][1]) & 0x3C, 0x08); // 4800
  std::string w = b.Written();
  EXPECT_EQ(Count(w, "AT+FTM=72\r" + std::string(1296, '\0')), 1u);
  EXPECT_EQ(b.fax->PageRetries, 3);
}

TEST(SendSession, BusyNumberIsDialledAgain) {
  struct Case {
    const char *name;
    uint32_t options;
    int faxes;
    int finish;
    size_t dials;
  } cases[] = {
      {"abort on no connect", faxengine::foAbortNoConnect, 2, ec::ecNumberBusy, 3},
      {"next fax", 0, 2, ec::ecNumberBusy, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.fax->Session->Options = c.options;
    b.fax->Session->MaxDialAttempts = 3;
    b.UseSimulator({"--answer", "1", "--fault", "busy"});
    std::string doc = WriteQff("doc.qff", TwoPages());
    std::vector<TFaxEntry> faxes(size_t(c.faxes), TFaxEntry{kNumber, doc, ""});
    uint64_t start = b.bench.NowMs();
    EXPECT_EQ(b.Run(faxengine::fcClass1, faxes), c.finish);
    EXPECT_EQ(Count(b.Written(), "ATDT5550200\r"), c.dials);
    // Two waits of RetryWait per fax.
    EXPECT_GE(b.bench.NowMs() - start, 2 * 36 * 55u);
    // Given up without AbortNoConnect, the fax needs no hang-up: the line never came up.
    EXPECT_EQ(Contains(b.Written(), "ATH"), c.options != 0);
  }
}

TEST(SendSession, FirstFaxFailsTheSecondIsSentAndTheFinishKeepsTheError) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  std::string tiff = qvtest::ScratchDir() + "doc.tif";
  std::ofstream(tiff, std::ios::binary)
      << std::string("II*\0\x08\0\0\0", 8) + std::string(200, '\0');
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, tiff, ""}, {kNumber, doc, ""}}),
            ec::ecNotQffFile);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecNotQffFile});
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail,
                                  faxengine::lcTransmitStart, faxengine::lcTransmitOK}));
  EXPECT_EQ(b.sim->Far()->Pages(), 2);
}

TEST(SendSession, FaxesWithoutAFileOrWithABadNumberFail) {
  struct Case {
    const char *name;
    TFaxEntry entry;
    int code;
  } cases[] = {
      {"no files", {kNumber, "", ""}, ec::ecNoFileName},
      {"bad dial string", {"555;ATZ", "doc", ""}, ec::ecBadArgument},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.fax->Session->Options = faxengine::foExitOnError;
    b.UseSimulator({"--answer", "1"});
    EXPECT_EQ(b.Run(faxengine::fcClass1, {c.entry}), c.code);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    EXPECT_EQ(b.Codes(qfwFaxLog),
              (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
    EXPECT_FALSE(Contains(b.Written(), "ATD"));
  }
}

TEST(SendSession, EomWaitsForTheReceiversDisAndCarriesTheNewResolution) {
  struct Case {
    const char *name;
    bool skip;
    uint16_t page2Flags;
    std::vector<uint8_t> fcfs;
  } cases[] = {
      {"renegotiation asked for",
       false,
       0,
       {faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfEOM, faxengine::fcfTSI,
        faxengine::fcfDCS, faxengine::fcfEOP, faxengine::fcfDCN}},
      {"fine page after a standard one",
       true,
       faximage::pfHighRes,
       {faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfEOM, faxengine::fcfTSI,
        faxengine::fcfDCS, faxengine::fcfEOP, faxengine::fcfDCN}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.fax->SkipPageRenegotiation = c.skip;
    b.UseSimulator({"--answer", "1"});
    auto pages = TwoPages();
    pages[1].flags = c.page2Flags;
    std::string doc = WriteQff("doc.qff", pages);
    ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
    std::vector<uint8_t> fcfs;
    std::vector<uint8_t> dcsByte2;
    for (const std::string &f : b.FramesWritten()) {
      fcfs.push_back(uint8_t(f[2]));
      if (uint8_t(f[2]) == faxengine::fcfDCS)
        dcsByte2.push_back(uint8_t(f[4]));
    }
    EXPECT_EQ(fcfs, c.fcfs);
    ASSERT_EQ(dcsByte2.size(), 2u);
    EXPECT_EQ(dcsByte2[0] & 0x40, 0);
    EXPECT_EQ(dcsByte2[1] & 0x40, c.page2Flags ? 0x40 : 0);
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
  }
}

// A page of another width than the one before is a new page format: Class 1
// ends the page before it with EOM and sends a new DCS, Class 2 and 2.0 end
// the document and set the width before the page. The far end decodes each
// page at the width it was told and answers RTN to rows of another.
TEST(SendSession, APageOfAnotherWidthIsAnnouncedBeforeItGoes) {
  struct Case {
    const char *name;
    faxengine::TFaxClass faxClass;
    const char *simClass;
    bool firstWide;
    std::vector<std::string> sequence; // Class 2 / 2.0: in this order among the DTE's bytes
  } cases[] = {
      {"class 1, A4 then B4", faxengine::fcClass1, "1", false, {}},
      {"class 1, B4 then A4", faxengine::fcClass1, "1", true, {}},
      {"class 2, A4 then B4",
       faxengine::fcClass2,
       "2",
       false,
       {"AT+FDIS=0,3,0,2,0,0,0,0\r", "\x10\x03", "AT+FET=1\r", "AT+FDIS=0,3,1\r", "AT+FDT\r",
        "AT+FET=2\r"}},
      {"class 2.0, B4 then A4",
       faxengine::fcClass2_0,
       "2.0",
       true,
       {"AT+FIS=0,3,1,2,0,0,0,0\r", "\x10;", "AT+FIS=0,3,0\r", "AT+FDT\r", "\x10."}},
  };
  auto narrow = qvmodemsim::BuiltInPages(1728), wide = qvmodemsim::BuiltInPages(2048);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.UseSimulator({"--answer", c.simClass});
    std::vector<TPage> pages = {{0, narrow[0].data}, {faximage::pfWide, wide[1].data}};
    if (c.firstWide)
      pages = {{faximage::pfWide, wide[0].data}, {0, narrow[1].data}};
    std::string doc = WriteQff("doc.qff", pages);
    ASSERT_EQ(b.Run(c.faxClass, {{kNumber, doc, ""}}), 0);
    ASSERT_EQ(b.sim->Far()->Pages(), 2);
    for (size_t i = 0; i < 2; ++i) {
      const std::string &got = b.sim->Far()->ReceivedPages()[i];
      ASSERT_GE(got.size(), pages[i].data.size());
      EXPECT_EQ(got.substr(got.size() - pages[i].data.size()), pages[i].data) << i;
      EXPECT_EQ(b.sim->Far()->ReceivedParams()[i].wd, (i == 0) == c.firstWide ? 1 : 0) << i;
    }
    EXPECT_EQ(b.fax->PageRetries, 0);
    if (c.faxClass != faxengine::fcClass1) {
      ExpectInOrder(b.Written(), c.sequence);
      continue;
    }
    std::vector<uint8_t> fcfs, dcsWidth;
    for (const std::string &f : b.FramesWritten()) {
      fcfs.push_back(uint8_t(f[2]));
      if (uint8_t(f[2]) == faxengine::fcfDCS)
        dcsWidth.push_back(uint8_t(f[5]) & 0x03);
    }
    EXPECT_EQ(fcfs, (std::vector<uint8_t>{faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfEOM,
                                          faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfEOP,
                                          faxengine::fcfDCN}));
    EXPECT_EQ(dcsWidth, (std::vector<uint8_t>{uint8_t(c.firstWide), uint8_t(!c.firstWide)}));
  }
}

// Giving up while the line is up: the remote is told with DCN (Class 1) or
// the modem's session end (Class 2) before the hang-up. A page wider than the
// receiver takes is refused before any of its data goes, and the message says
// which page and why.
TEST(SendSession, GivingUpWithTheLineUpEndsTheSessionFirst) {
  const std::string b4Page1 =
      "page 1 is 255 mm (B4) wide; the receiving fax takes 215 mm (A4) only";
  const std::string b4Page2 =
      "page 2 is 255 mm (B4) wide; the receiving fax takes 215 mm (A4) only";
  auto narrow = qvmodemsim::BuiltInPages(1728), wide = qvmodemsim::BuiltInPages(2048);
  const std::vector<TPage> a4b4 = {{0, narrow[0].data}, {faximage::pfWide, wide[1].data}};
  struct Case {
    const char *name;
    faxengine::TFaxClass faxClass;
    std::vector<std::string> simArgs;
    std::vector<TPage> pages;
    int code;
    int pagesSent;
    std::string sessionEnd; // Class 2: what ends the session
    std::string cause;
  } cases[] = {
      {"B4 page 1 to a receiver of 1728",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "narrow"},
       {{faximage::pfWide, wide[0].data}},
       ec::ecFaxIncompatible,
       0,
       "",
       b4Page1},
      {"B4 page 2 to a receiver of 1728",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "narrow"},
       a4b4,
       ec::ecFaxIncompatible,
       1,
       "",
       b4Page2},
      {"page 2 refused three times",
       faxengine::fcClass1,
       {"--answer", "1", "--fault", "page-status=2@2"},
       TwoPages(),
       ec::ecMidSessionFailure,
       1,
       "",
       ""},
      {"class 2, B4 page 2 to a receiver of 1728",
       faxengine::fcClass2,
       {"--answer", "2", "--fault", "narrow"},
       a4b4,
       ec::ecFaxIncompatible,
       1,
       "AT+FK\r",
       b4Page2},
      {"class 2.0, B4 page 2 to a receiver of 1728",
       faxengine::fcClass2_0,
       {"--answer", "2.0", "--fault", "narrow"},
       a4b4,
       ec::ecFaxIncompatible,
       1,
       "AT+FKS\r",
       b4Page2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    RunFailingFax(b, c.faxClass, c.simArgs, c.pages, c.code);
    EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, c.code), c.cause);
    EXPECT_EQ(b.fax->PagesSent, c.pagesSent);
    EXPECT_EQ(b.sim->Far()->Pages(), c.pagesSent);
    std::string w = b.Written();
    // No byte of the wide page went.
    EXPECT_FALSE(Contains(w, wide[c.pages.size() == 1 ? 0 : 1].data.substr(0, 200)));
    if (c.faxClass != faxengine::fcClass1) {
      ExpectInOrder(w, {c.sessionEnd, "ATH"});
      continue;
    }
    auto frames = b.FramesWritten();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(uint8_t(frames.back()[2]), faxengine::fcfDCN);
    EXPECT_EQ(Count(w, "\xFF\x13\xFB\x10\x03"), 1u);
    ExpectInOrder(w, {"\xFF\x13\xFB\x10\x03", "ATH"});
    EXPECT_TRUE(Contains(ReadFile(b.captureDir + "/frames.log"), "DCN"));
  }
}

// The line lost while a page goes out ends the fax at once, with the pages
// already confirmed counted: the modem's NO CARRIER, ERROR or hang-up report
// in the page data is not taken for page noise. Class 1 names the modem's
// answer and tries DCN before the hang-up, as after a page; a hang-up report
// is named with what its code means.
TEST(SendSession, ALineLostInPageDataEndsTheFaxAtOnce) {
  const struct {
    const char *name;
    faxengine::TFaxClass faxClass;
    const char *simClass;
    const char *said;
    int code;
    std::string cause;
  } cases[] = {
      {"class 1, NO CARRIER", faxengine::fcClass1, "1", "NO CARRIER", ec::ecMidSessionFailure,
       "the modem lost the line (NO CARRIER)"},
      {"class 1, ERROR", faxengine::fcClass1, "1", "ERROR", ec::ecBadModemResponse,
       "the modem answered ERROR"},
      {"class 2, hang-up report", faxengine::fcClass2, "2", "+FHNG:40", ec::ecBadModemResponse,
       "the modem hung up with +FHNG:40 (unspecified error in transmit phase C)"},
      {"class 2.0, ERROR", faxengine::fcClass2_0, "2.0", "ERROR", ec::ecMidSessionFailure, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> held = false;
    TSendBench b;
    b.fax->Session->Options = faxengine::foAbortNoConnect;
    b.UseSimulator({"--answer", c.simClass});
    std::string doc = WriteQff("doc.qff", TwoPages());
    // Page 2 starts: the modem takes no more of it (as a modem whose line
    // went does), so the page is still going out when the modem speaks.
    b.onNotice = [&](platform::UINT, platform::WPARAM) {
      bool confirmed = false;
      for (const auto &n : b.notices)
        confirmed = confirmed || n.status == faxengine::scPageOK;
      if (confirmed && b.State() == faxengine::tfSendPage && !held) {
        b.bench.device->HoldWrites(true);
        held = true;
      }
    };
    b.Start(c.faxClass, {{kNumber, doc, ""}});
    ASSERT_TRUE(b.WaitUntil([&] { return held.load(); }));
    uint64_t lost = b.bench.NowMs();
    b.bench.device->Fake().InjectInput(std::string("\r\n") + c.said + "\r\n");
    // The modem takes what comes once the error is out.
    EXPECT_TRUE(b.WaitUntil([&] { return !b.Codes(qfwFaxError).empty(); }));
    b.bench.device->HoldWrites(false);
    EXPECT_EQ(b.Finish(), c.code);
    EXPECT_LT(b.FirstMs(qfwFaxError) - lost, 2000u);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, c.code), c.cause);
    EXPECT_EQ(b.fax->PagesSent, 1);
    if (c.faxClass != faxengine::fcClass1)
      continue;
    // The DCN's command goes (the test modem, still in the page, does not
    // answer it), then the hang-up.
    uint64_t dcn = FirstWriteAfter(b, "AT+FTH=3\r", lost);
    ASSERT_NE(dcn, 0u) << "no DCN";
    EXPECT_NE(FirstWriteAfter(b, "ATH", dcn), 0u);
  }
}

// The port going away while the far end's answer to page 1 is awaited
// (writes fail with EIO): whatever ends the fax, its message names the port
// and the system's error.
TEST(SendSession, VanishedPortIsNamedWithItsError) {
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.Start(faxengine::fcClass1, {{kNumber, doc, ""}});
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::tf1WaitMCF; }));
  b.bench.device->Fake().FailIoWith(EIO);
  const int code = b.Finish();
  EXPECT_LT(code, 0);
  EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, code), "/dev/fake0: Input/output error");
}

// An unplugged modem ends the fax at once in any state, a page going out or an
// answer awaited, without a hang-up or another fax for a device that is gone:
// the error names the port, and the session ends although it would go on to
// the next fax after another failure.
TEST(SendSession, AnUnpluggedModemEndsTheSessionAtOnce) {
  const struct {
    const char *name;
    faxengine::TFaxClass faxClass;
    const char *simClass;
    uint8_t state;
  } cases[] = {
      {"class 1 page data", faxengine::fcClass1, "1", faxengine::tfSendPage},
      {"class 1 post-page answer", faxengine::fcClass1, "1", faxengine::tf1WaitMCF},
      {"class 2 page data", faxengine::fcClass2, "2", faxengine::tfSendPage},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.UseSimulator({"--answer", c.simClass});
    std::string doc = WriteQff("doc.qff", TwoPages());
    b.Start(c.faxClass, {{kNumber, doc, ""}, {kNumber, doc, ""}});
    ASSERT_TRUE(b.WaitUntil([&] { return b.State() == c.state; }));
    const uint64_t lost = b.bench.NowMs();
    b.bench.device->Fake().GoAway(ENODEV);
    EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
    EXPECT_LT(b.FirstMs(faxengine::qfwFaxFinish) - lost, 1000u);
    EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecFatalTimeout), "/dev/fake0: No such device");
    EXPECT_EQ(b.Codes(qfwFaxLog),
              (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
    EXPECT_EQ(b.queue.size(), 1u) << "no next fax on a port that is gone";
  }
}

TEST(SendSession, CancelDuringPageDataHangsUp) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.Start(faxengine::fcClass1, {{kNumber, doc, ""}});
  ASSERT_TRUE(b.WaitUntil([&] {
    uint8_t state = b.State();
    return state == faxengine::tfSendPage || state == faxengine::tfDrainPage;
  }));
  faxtest::CancelSession(*b.fax);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
  EXPECT_EQ(b.fax->Session->StatusCode, faxengine::scUserAbort);
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
  EXPECT_EQ(b.StatusFlags().back(), 2u);
  EXPECT_TRUE(Contains(b.Written(), "ATH0\r"));
}

// A Class 1 fax of two pages through the simulator with a fault, until its
// page data goes out.
bool StartUntilPageData(TSendBench &b, const std::string &fault) {
  b.UseSimulator({"--answer", "1", "--fault", fault});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.Start(faxengine::fcClass1, {{kNumber, doc, ""}});
  return b.WaitUntil([&] { return b.State() == faxengine::tfSendPage; });
}

// The cancel in page data, byte by byte at the device: what waits in the
// port's buffer is dropped (writes are held until the cancel purged the
// output), DLE ETX ends the data, and the hang-up follows the modem's answer,
// here 1.5 s after it because this modem answers only after 6 s.
TEST(SendSession, CancelDuringPageDataDropsTheQueueAndEndsTheData) {
  TSendBench b;
  ASSERT_TRUE(StartUntilPageData(b, "slow=6000"));
  serial::FakeDevice &fake = b.bench.device->Fake();
  b.bench.device->HoldWrites(true);
  size_t before = b.bench.device->Events().size();
  auto outputPurges = [&fake] {
    auto calls = fake.Calls(serial::FakeCall::Kind::Purge);
    return std::count_if(calls.begin(), calls.end(), [](const auto &c) { return c.arg == 0; });
  };
  auto purges = outputPurges();
  std::thread release([&] {
    // The output is purged by the cancel, or never (then 5 s of real time).
    for (int i = 0; i < 5000 && outputPurges() == purges; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fake.HoldWrites(false);
  });
  faxtest::CancelSession(*b.fax);
  release.join();
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
  std::vector<faxtest::TLineEvent> events = b.bench.device->Events();
  ASSERT_GT(events.size(), before + 1);
  std::vector<faxtest::TLineEvent> after(events.begin() + long(before), events.end());
  ASSERT_EQ(after[0].what, "W");
  EXPECT_EQ(after[0].bytes, "\x10\x03");
  // Then the hang-up ("+++" with the carrier up, else ATH0), nothing of the page.
  auto hangup = std::find_if(after.begin() + 1, after.end(), [](const faxtest::TLineEvent &e) {
    return e.what == "W" && (e.bytes.rfind("+++", 0) == 0 || e.bytes.rfind("ATH", 0) == 0);
  });
  ASSERT_NE(hangup, after.end());
  for (auto e = after.begin() + 1; e != hangup; ++e)
    EXPECT_NE(e->what, "W") << e->bytes.size() << " bytes";
  uint64_t waited = hangup->ms - after[0].ms;
  uint64_t pacing = hangup->bytes[0] == '+' ? 1000 : 100;
  EXPECT_GE(waited, 1485 + pacing);
  // 1.5 s on the clock the engine reads, not the 6 s the answer would take.
  EXPECT_LE(waited, 1485 + pacing + 2 * 55);
}

// After a cancel in page data the modem is ready for the next send on the
// same port: its late answers (to the page's end and the hang-up) are not
// taken for the answers to the next session's commands.
TEST(SendSession, TheSendAfterACancelInPageDataSucceeds) {
  TSendBench b;
  ASSERT_TRUE(StartUntilPageData(b, "slow=1700"));
  faxtest::CancelSession(*b.fax);
  ASSERT_EQ(b.Finish(), ec::ecCancelRequested);
  b.notices.clear();
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.fax->PagesSent, 2);
}

} // namespace

namespace {

// A damaged file is refused before anything is dialled, whether it is the
// document or a QFF cover; the fax after it goes out as usual.
TEST(SendSession, AFileWhosePagesRunPastItsEndIsRefusedBeforeDialling) {
  const std::string whole = faxtest::QffBytes(TwoPages());
  const std::string cut = whole.substr(0, whole.size() - 100);
  struct Case {
    const char *name;
    bool cover;
  } cases[] = {{"the document", false}, {"a QFF cover", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.UseSimulator({"--answer", "1"});
    std::string bad = qvtest::ScratchDir() + (c.cover ? "cut.QFF" : "cut.qff");
    qvtest::WriteFile(bad, cut);
    std::string doc = WriteQff("doc.qff", TwoPages());
    TFaxEntry damaged = c.cover ? TFaxEntry{kNumber, doc, bad} : TFaxEntry{kNumber, bad, ""};
    EXPECT_EQ(b.Run(faxengine::fcClass1, {damaged, {kNumber, doc, ""}}), ec::ecNotQffFile);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecNotQffFile});
    EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecNotQffFile), bad);
    EXPECT_EQ(b.Codes(qfwFaxLog),
              (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail,
                                    faxengine::lcTransmitStart, faxengine::lcTransmitOK}));
    EXPECT_EQ(Count(b.Written(), "ATDT"), 1u);
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
  }
}

// A page that cannot be read while it goes out (the file was cut after the
// check), in the middle of page 1 or at the header of page 2, ends the call
// as a call ends: DLE ETX ends the page data, the remote is told (DCN; Class
// 2 and 2.0: the modem's session end) and the modem hangs up. The modem then
// answers the next send.
TEST(SendSession, AReadFailureInPageDataEndsTheCallAndTheNextSendWorks) {
  const struct {
    const char *name;
    faxengine::TFaxClass faxClass;
    const char *simClass;
    const char *pageStart; // the last command before the page data
    std::string sessionEnd;
  } classes[] = {
      {"class 1", faxengine::fcClass1, "1", "AT+FTM=96\r", "\xFF\x13\xFB\x10\x03"},
      {"class 2", faxengine::fcClass2, "2", "AT+FDT\r", "AT+FK\r"},
      {"class 2.0", faxengine::fcClass2_0, "2.0", "AT+FDT\r", "AT+FKS\r"},
  };
  // Page 1 long enough to be read from the file while it goes, or short
  // enough to come whole from what was read with its header.
  std::string longPage;
  for (int i = 0; i < 3000; ++i)
    longPage += kBlank;
  longPage += TwoPages()[0].data;
  for (const auto &c : classes) {
    for (bool inPage1 : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inPage1 ? ", in page 1" : ", at page 2"));
      TSendBench b;
      b.fax->Session->Options = faxengine::foAbortNoConnect;
      b.UseSimulator({"--answer", c.simClass});
      std::vector<TPage> pages = TwoPages();
      if (inPage1)
        pages[0].data = longPage;
      std::string doc = WriteQff("doc.qff", pages);
      bool cut = false;
      b.onNotice = [&](platform::UINT, platform::WPARAM) {
        if (!cut && b.State() == faxengine::tfSendPage) {
          std::filesystem::resize_file(doc, faximage::qffFirstPageOffset + 16 + 100);
          cut = true;
        }
      };
      EXPECT_EQ(b.Run(c.faxClass, {{kNumber, doc, ""}}), ec::ecReadPastEof);
      ASSERT_TRUE(cut);
      EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecReadPastEof});
      EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecReadPastEof),
                (inPage1 ? "page 1 of " : "page 2 of ") + doc);
      std::string w = b.Written();
      size_t page = w.rfind(c.pageStart);
      ASSERT_NE(page, std::string::npos);
      ExpectInOrder(w.substr(page), {"\x10\x03", c.sessionEnd, "ATH"});

      b.notices.clear();
      b.onNotice = nullptr;
      std::string next = WriteQff("next.qff", TwoPages());
      EXPECT_EQ(b.Run(c.faxClass, {{kNumber, next, ""}}), 0);
      EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
      EXPECT_EQ(b.fax->PagesSent, 2);
    }
  }
}

// A fax given up with the line up leaves nothing of it to the next session
// on the same sender: its call ends as a good one does.
TEST(SendSession, TheFaxAfterAGiveUpIsSentAsUsual) {
  auto narrow = qvmodemsim::BuiltInPages(1728), wide = qvmodemsim::BuiltInPages(2048);
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--fault", "narrow"});
  std::string b4 = WriteQff("b4.qff", {{faximage::pfWide, wide[0].data}});
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, b4, ""}}), ec::ecFaxIncompatible);
  b.notices.clear();
  std::string a4 = WriteQff("a4.qff", {{0, narrow[0].data}, {0, narrow[1].data}});
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, a4, ""}}), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitOK}));
  EXPECT_EQ(b.fax->Session->StatusCode, faxengine::scFinished);
  EXPECT_EQ(b.fax->PagesSent, 2);
}

// A failed call's hang-up whose answer comes late: the answer is not taken for
// that of the next session's first command.
TEST(SendSession, TheHangUpsLateAnswerIsNotTakenByTheNextSend) {
  auto narrow = qvmodemsim::BuiltInPages(1728), wide = qvmodemsim::BuiltInPages(2048);
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--fault", "narrow", "--fault", "slow=1300"});
  std::string b4 = WriteQff("b4.qff", {{faximage::pfWide, wide[0].data}});
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, b4, ""}}), ec::ecFaxIncompatible);
  b.notices.clear();
  std::string a4 = WriteQff("a4.qff", {{0, narrow[0].data}});
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, a4, ""}}), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.fax->PagesSent, 1);
}

// A cancel at any moment of a call leaves the modem ready: the next send on
// the port goes through. The modem answers late (so the cancel lands while its
// answer to the marker is awaited: in its data mode, or about to enter it), and
// the cancel comes once the DTE wrote the marker so many times.
struct TCancelMoment {
  const char *name;
  faxengine::TFaxClass faxClass;
  const char *simClass;
  std::string marker;
  size_t count;
};

void PrintTo(const TCancelMoment &c, std::ostream *os) { *os << c.name; }

class CancelMoment : public testing::TestWithParam<TCancelMoment> {};

TEST_P(CancelMoment, TheNextSendGoesThrough) {
  const TCancelMoment c = GetParam();
  TSendBench b;
  b.UseSimulator({"--answer", c.simClass, "--fault", "slow=1700"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.Start(c.faxClass, {{kNumber, doc, ""}});
  ASSERT_TRUE(b.WaitUntil([&] { return Count(b.Written(), c.marker) >= c.count; }));
  faxtest::CancelSession(*b.fax);
  ASSERT_EQ(b.Finish(), ec::ecCancelRequested);
  b.notices.clear();
  EXPECT_EQ(b.Run(c.faxClass, {{kNumber, doc, ""}}), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.fax->PagesSent, 2);
}

const std::string kLeadIn = kBlank + kBlank + kBlank + kBlank + kBlank + kBlank + kBlank + kBlank;

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelMoment,
    testing::Values(TCancelMoment{"Class1Dialling", faxengine::fcClass1, "1", "ATDT", 1},
                    TCancelMoment{"Class1Frames", faxengine::fcClass1, "1", "AT+FTH=3\r", 1},
                    TCancelMoment{"Class1Training", faxengine::fcClass1, "1", "AT+FTM=96\r", 1},
                    TCancelMoment{"Class1PageStart", faxengine::fcClass1, "1", "AT+FTM=96\r", 2},
                    TCancelMoment{"Class1PageData", faxengine::fcClass1, "1", kLeadIn, 1},
                    TCancelMoment{"Class1BetweenPages", faxengine::fcClass1, "1", "\xFF\x13\x4F",
                                  1},
                    TCancelMoment{"Class2Dialling", faxengine::fcClass2, "2", "ATDT", 1},
                    TCancelMoment{"Class2PageStart", faxengine::fcClass2, "2", "AT+FDT\r", 2},
                    TCancelMoment{"Class2PageData", faxengine::fcClass2, "2", kLeadIn, 2},
                    TCancelMoment{"Class2BetweenPages", faxengine::fcClass2, "2", "AT+FET=0\r", 1},
                    TCancelMoment{"Class20PageStart", faxengine::fcClass2_0, "2.0", "AT+FDT\r", 2},
                    TCancelMoment{"Class20PageData", faxengine::fcClass2_0, "2.0", kLeadIn, 1},
                    TCancelMoment{"Class20BetweenPages", faxengine::fcClass2_0, "2.0", "\x10,", 1}),
    [](const testing::TestParamInfo<TCancelMoment> &i) { return i.param.name; });

} // namespace

namespace {

// A Class 2 modem from a table of answers by command prefix (the first match).
faxtest::TScriptedDevice::TResponder
Class2Modem(std::vector<std::pair<std::string, std::optional<std::string>>> table) {
  return [table](const std::string &line) -> std::optional<std::string> {
    for (const auto &[prefix, answer] : table)
      if (line.rfind(prefix, 0) == 0)
        return answer;
    return std::nullopt;
  };
}

TEST(SendSession, Class2AnswersBeforeThePageData) {
  const std::string ok = "\r\nOK\r\n";
  struct Case {
    const char *name;
    std::string dialAnswer;
    std::string lidAnswer;
    uint16_t pageFlags;
    int code;
  } cases[] = {
      {"remote without high resolution", "\r\n+FCON\r\n\r\n+FDIS:0,3,0,2,0,0,0,0\r\n" + ok, ok,
       faximage::pfHighRes, ec::ecFaxIncompatible},
      {"set-up answered with something else", "", "\r\n0\r\n", 0, ec::ecModemInitFailed},
      {"no carrier, then nothing", "\r\nNO CARRIER\r\n", ok, 0, ec::ecRemoteNoAnswer},
      {"hang-up report", "\r\nNO CARRIER\r\n\r\n+FHNG:11\r\n", ok, 0, ec::ecBadModemResponse},
      {"no answer is busy", "\r\nNO ANSWER\r\n", ok, 0, ec::ecNumberBusy},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.fax->Session->Options = faxengine::foAbortNoConnect;
    b.fax->Modem->DialTimeout = 100;
    b.bench.Script(Class2Modem({{"ATE0", ok},
                                {"AT+FCLASS=2", ok},
                                {"AT+FLID", c.lidAnswer},
                                {"AT+FDIS", ok},
                                {"ATDT", c.dialAnswer},
                                {"ATH", ok}}));
    std::string doc = WriteQff("doc.qff", {{c.pageFlags, qvmodemsim::BuiltInPages()[0].data}});
    EXPECT_EQ(b.Run(faxengine::fcClass2, {{kNumber, doc, ""}}), c.code);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    EXPECT_EQ(b.Codes(qfwFaxLog),
              (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
    if (c.code == ec::ecBadModemResponse) {
      EXPECT_EQ(b.fax->Modem->HangupCode, 11);
      EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, c.code),
                "the modem hung up with +FHNG:11 (no answer from the remote fax)");
    }
    if (c.code == ec::ecFaxIncompatible) {
      EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, c.code),
                "page 1 is in fine resolution; the receiving fax takes standard resolution only");
    }
  }
}

// Each executed state leaves one dispatch-log row "Fax" with the state's name.
TEST(SendSession, DispatchLogNamesTheStates) {
  TSendBench b;
  std::string log = qvtest::ScratchDir() + "send.log";
  ASSERT_EQ(b.bench.port->Log.InitLogging(1 << 20), 0);
  b.UseSimulator({"--answer", "1", "--fault", "busy"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecNumberBusy);
  ASSERT_EQ(b.bench.port->Log.DumpLogging(log, false), 0);
  std::string text = ReadFile(log);
  for (const char *row : {"tfGetEntry", "tfInit", "tf1Init1", "tfDial", "tf1Connect", "tfAbort"})
    EXPECT_TRUE(Contains(text, row)) << row;
  EXPECT_TRUE(Contains(text, "Fax"));
}

} // namespace

namespace {

// A text cover and a 2-page document: three pages, the cover rendered as it goes.
TEST(SendSession, TextCoverThenTheDocument) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  std::string cover = qvtest::ScratchDir() + "cover.txt";
  std::ofstream(cover) << "To: $R\r\nFrom the test bench\r\n";
  auto pages = TwoPages();
  std::string doc = WriteQff("doc.qff", pages);
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, cover}}), 0);
  ASSERT_EQ(b.sim->Far()->Pages(), 3);
  ExpectPage(b.sim->Far()->ReceivedPages()[1], pages[0].data);
  ExpectPage(b.sim->Far()->ReceivedPages()[2], pages[1].data);
  // The cover: the lead-in, then rows of text, then the end-of-page codes.
  const std::string &first = b.sim->Far()->ReceivedPages()[0];
  EXPECT_EQ(first.substr(0, 6), kBlank);
  EXPECT_GT(first.size(), 48u + 16u * 2u * 6u);
  std::vector<uint8_t> fcfs;
  for (const std::string &f : b.FramesWritten())
    fcfs.push_back(uint8_t(f[2]));
  EXPECT_EQ(fcfs, (std::vector<uint8_t>{faxengine::fcfTSI, faxengine::fcfDCS, faxengine::fcfMPS,
                                        faxengine::fcfMPS, faxengine::fcfEOP, faxengine::fcfDCN}));
}

// A damaged MCF (bad check sequence, so the modem says ERROR): the post-page
// command goes again and the fax goes on.
TEST(SendSession, GarbledAnswerRepeatsThePostPageCommand) {
  size_t clean = 0;
  for (bool garble : {false, true}) {
    SCOPED_TRACE(garble ? "garbled" : "clean");
    TSendBench b;
    std::vector<std::string> args = {"--answer", "1"};
    if (garble)
      args.insert(args.end(), {"--fault", "bad-fcs=4"});
    b.UseSimulator(args);
    std::string doc = WriteQff("doc.qff", TwoPages());
    ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
    // The far end answers the repeated MPS again and keeps each page once.
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
    size_t mps = 0;
    for (const std::string &f : b.FramesWritten())
      mps += uint8_t(f[2]) == faxengine::fcfMPS;
    if (!garble) {
      clean = mps;
    } else {
      EXPECT_GT(mps, clean);
    }
  }
}

} // namespace

namespace {

// The far end never answers the post-page message: each wait ends with a
// blank that stops the modem's frame reception, the message goes again, and
// after the fifth silence the fax ends, named, with DCN before the hang-up
// (the far end may still listen), within 30 s of the first MPS.
TEST(SendSession, FivePostPageTimeOutsEndTheFax) {
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--fault", "silent-post-page=1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecFatalTimeout);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFatalTimeout});
  EXPECT_EQ(ErrorText(ec::ecFatalTimeout), "Fatal time out");
  EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecFatalTimeout), "no answer to MPS");
  EXPECT_EQ(b.Codes(qfwFaxLog),
            (std::vector<int32_t>{faxengine::lcTransmitStart, faxengine::lcTransmitFail}));
  std::vector<uint8_t> fcfs;
  for (const std::string &f : b.FramesWritten())
    fcfs.push_back(uint8_t(f[2]));
  EXPECT_EQ(std::count(fcfs.begin(), fcfs.end(), faxengine::fcfMPS), 5);
  ASSERT_FALSE(fcfs.empty());
  EXPECT_EQ(fcfs.back(), faxengine::fcfDCN);
  std::string w = b.Written();
  EXPECT_EQ(Count(w, "AT+FRH=3\r "), 5u);
  ExpectInOrder(w, {kDcnFrame, "ATH"});
  EXPECT_EQ(b.sim->Far()->Pages(), 0);
  uint64_t firstMps = WrittenAtMs(b, "\xFF\x13\x4F", 1);
  ASSERT_NE(firstMps, 0u);
  EXPECT_LT(b.FirstMs(faxengine::qfwFaxFinish) - firstMps, 30000u);
}

// The far end never answers the DCS and its training: the fax ends named,
// with DCN before the hang-up, as the far end may still listen.
TEST(SendSession, AnUnansweredTrainingEndsTheFaxWithDcn) {
  const std::string file = qvtest::ScratchDir() + "silent-after-training.txt";
  // The listen for DIS as usual; the one for the answer to the training hears nothing.
  qvtest::WriteFile(file, "expect: AT\\+FRH=3\n\nexpect: AT\\+FRH=3\nreply:\n");
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--scenario", file});
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecFatalTimeout);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFatalTimeout});
  EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecFatalTimeout), "no answer to DCS");
  uint64_t listen = WrittenAtMs(b, "AT+FRH=3\r", 2);
  ASSERT_NE(listen, 0u);
  uint64_t dcn = FirstWriteAfter(b, kDcnFrame, listen);
  ASSERT_NE(dcn, 0u) << "no DCN";
  EXPECT_NE(FirstWriteAfter(b, "ATH", dcn), 0u);
  EXPECT_EQ(b.sim->Far()->Pages(), 0);
}

// The modem's NO CARRIER or ERROR in the exchange after a page: the line is
// gone or the modem refuses, so the fax ends at once, DCN first while the far
// end may still listen. NO CARRIER used to wait out the answer's time-out, or
// send MPS five times over a minute.
TEST(SendSession, NoCarrierOrErrorAfterAPageEndsTheFaxAtOnce) {
  const std::string kNoCarrier = "the modem lost the line (NO CARRIER)";
  const std::string kError = "the modem answered ERROR";
  const struct {
    const char *name;
    std::string command; // the modem answers the nth of these commands
    size_t nth;
    std::vector<std::string> reply;
    int code;
    std::string cause;
  } cases[] = {
      {"NO CARRIER while MPS goes out",
       "AT+FTH=3",
       2,
       {"CONNECT", "NO CARRIER"},
       ec::ecMidSessionFailure,
       kNoCarrier},
      {"ERROR to the post-page AT+FTH=3", "AT+FTH=3", 2, {"ERROR"}, ec::ecBadModemResponse, kError},
      {"NO CARRIER for the answer to MPS",
       "AT+FRH=3",
       3,
       {"NO CARRIER"},
       ec::ecMidSessionFailure,
       kNoCarrier},
      {"ERROR for the answer to MPS", "AT+FRH=3", 3, {"ERROR"}, ec::ecBadModemResponse, kError},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The modem does as it should up to the nth command, which it answers so.
    std::string regex = "AT\\+" + c.command.substr(3);
    std::string scenario;
    for (size_t i = 1; i < c.nth; ++i)
      scenario += "expect: " + regex + "\n\n";
    scenario += "expect: " + regex + "\n";
    for (const std::string &r : c.reply)
      scenario += "reply: " + r + "\n";
    std::string file = qvtest::ScratchDir() + "answers.txt";
    qvtest::WriteFile(file, scenario);
    TSendBench b;
    b.fax->Session->Options = faxengine::foAbortNoConnect;
    b.UseSimulator({"--answer", "1", "--scenario", file});
    std::string doc = WriteQff("doc.qff", TwoPages());
    EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), c.code);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, c.code), c.cause);
    EXPECT_EQ(b.fax->PagesSent, 0);
    uint64_t said = WrittenAtMs(b, c.command + "\r", c.nth);
    ASSERT_NE(said, 0u);
    EXPECT_LT(b.FirstMs(qfwFaxError) - said, 2000u);
    // DCN, then the hang-up, in the same 2 s.
    auto frames = b.FramesWritten();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(uint8_t(frames.back()[2]), faxengine::fcfDCN);
    uint64_t dcn = FirstWriteAfter(b, kDcnFrame, said);
    uint64_t hangup = FirstWriteAfter(b, "ATH", dcn);
    ASSERT_NE(dcn, 0u);
    ASSERT_NE(hangup, 0u);
    EXPECT_LT(hangup - said, 2000u);
  }
}

// The modem stops taking page 2 (its line went silent): the data is ended
// and DCN goes before the hang-up, the fax named as given up in page data,
// all within 30 s; it used to take the page time-out of 60 s and hang up
// without DCN.
TEST(SendSession, ALineSilentInPageDataGivesDcnAndEndsTheFax) {
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  serial::FakeDevice &fake = b.bench.device->Fake();
  auto outputPurges = [&fake] {
    auto calls = fake.Calls(serial::FakeCall::Kind::Purge);
    return std::count_if(calls.begin(), calls.end(), [](const auto &c) { return c.arg == 0; });
  };
  std::atomic<bool> held = false;
  std::atomic<uint64_t> heldMs = 0;
  std::atomic<long> purgesBefore = 0;
  b.onNotice = [&](platform::UINT, platform::WPARAM) {
    bool confirmed = false;
    for (const auto &n : b.notices)
      confirmed = confirmed || n.status == faxengine::scPageOK;
    if (confirmed && b.State() == faxengine::tfSendPage && !held) {
      purgesBefore = long(outputPurges());
      b.bench.device->HoldWrites(true);
      heldMs = b.bench.NowMs();
      held = true;
    }
  };
  b.Start(faxengine::fcClass1, {{kNumber, doc, ""}});
  ASSERT_TRUE(b.WaitUntil([&] { return held.load(); }));
  // Nothing drains while the modem takes nothing, so the bench's clock would
  // stand: the test moves it (for a minute at most) until the engine drops
  // what waits for the port, and the modem takes what comes after that.
  b.bench.PauseTicker(true);
  std::atomic<bool> released = false;
  std::thread mover([&] {
    for (int i = 0; i < 1100 && long(outputPurges()) == purgesBefore; ++i) {
      b.bench.clock.fake.AdvanceMs(55);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    b.bench.device->HoldWrites(false);
    b.bench.PauseTicker(false);
    released = true;
  });
  // The window takes the engine's notices meanwhile.
  EXPECT_TRUE(b.WaitUntil([&] { return released.load(); }));
  mover.join();
  EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFatalTimeout});
  EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecFatalTimeout),
            "the line went silent in page data");
  EXPECT_EQ(b.fax->PagesSent, 1);
  uint64_t errorMs = b.FirstMs(qfwFaxError);
  EXPECT_GE(errorMs - heldMs, 10000u);
  EXPECT_LE(errorMs - heldMs, 21000u);
  uint64_t dcn = FirstWriteAfter(b, kDcnFrame, heldMs);
  ASSERT_NE(dcn, 0u) << "no DCN";
  EXPECT_NE(FirstWriteAfter(b, "ATH", dcn), 0u);
  EXPECT_LT(b.FirstMs(faxengine::qfwFaxFinish) - heldMs, 30000u);
}

// DCN from the far end is its end of the call, not a cancel of ours: the
// code stays "Cancel requested" and the cause says who ended it.
TEST(SendSession, TheFarEndsDcnIsNamedAsItsEnd) {
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--fault", "dcn"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecCancelRequested);
  EXPECT_EQ(faxengine::FaxErrorCause(*b.fax, ec::ecCancelRequested),
            "the receiving fax machine ended the call");
}

// FTT at 9600: the next DCS offers 7200 and its training check is 1.5 s of
// zeros at that rate.
TEST(SendSession, FailedTrainingFallsBackOneSpeed) {
  TSendBench b;
  b.UseSimulator({"--answer", "1", "--fault", "ftt=1"});
  auto pages = TwoPages();
  std::string doc = WriteQff("doc.qff", pages);
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
  std::vector<uint8_t> rates;
  for (const std::string &f : b.FramesWritten())
    if (uint8_t(f[2]) == faxengine::fcfDCS)
      rates.push_back(uint8_t(f[4]) & 0x3C);
  EXPECT_EQ(rates, (std::vector<uint8_t>{0x04, 0x0C}));
  std::string w = b.Written();
  EXPECT_TRUE(Contains(w, "AT+FTM=96\r" + std::string(1728, '\0') + "\x10\x03"));
  EXPECT_TRUE(Contains(w, "AT+FTM=72\r" + std::string(1296, '\0') + "\x10\x03"));
  EXPECT_EQ(b.sim->Far()->Bps(), 7200);
  ASSERT_EQ(b.sim->Far()->Pages(), 2);
  ExpectPage(b.sim->Far()->ReceivedPages()[1], pages[1].data);
}

// MaxDialAttempts 0: a busy number is dialled again until the user cancels.
TEST(SendSession, NoAttemptLimitDialsUntilCancelled) {
  TSendBench b;
  b.fax->Session->MaxDialAttempts = 0;
  b.UseSimulator({"--answer", "1", "--fault", "busy"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  b.Start(faxengine::fcClass1, {{kNumber, doc, ""}});
  ASSERT_TRUE(b.WaitUntil([&] { return Count(b.Written(), "ATDT5550200\r") >= 5; }));
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  faxtest::CancelSession(*b.fax);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
}

// T.30 leaves 75 ms between a frame and the high-speed carrier after it: each
// "AT+FTM=" (the training after the DCS, a page after the CFR or the MCF) goes
// at least that long after the modem's answer that ended the frame.
TEST(SendSession, HighSpeedCarrierComes75MsAfterTheFrame) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), 0);
  std::istringstream log(ReadFile(b.captureDir + "/bytes.log"));
  std::string line;
  uint64_t answerMs = 0;
  std::vector<uint64_t> gaps;
  while (std::getline(log, line)) {
    std::istringstream row(line);
    uint64_t ms = 0;
    std::string dir;
    row >> ms >> dir;
    if (dir == "<")
      answerMs = ms;
    else if (Contains(line, qvmodemsim::Hex("AT+FTM=")) && !Contains(line, qvmodemsim::Hex("=?")))
      gaps.push_back(ms - answerMs);
  }
  ASSERT_EQ(gaps.size(), 3u);
  for (uint64_t gap : gaps)
    EXPECT_GE(gap, 75u);
}

// A Class 2.0 modem asked for page reports gives "+FPS:1,..." before the OK of
// each page: information, and the pages count as sent.
TEST(SendSession, Class20PageReportBeforeOkIsInformation) {
  TSendBench b;
  b.UseSimulator({"--answer", "2.0"});
  std::string doc = WriteQff("doc.qff", TwoPages());
  ASSERT_EQ(b.Run(faxengine::fcClass2_0, {{kNumber, doc, ""}}), 0);
  std::string bytes = ReadFile(b.captureDir + "/bytes.log");
  EXPECT_EQ(Count(bytes, qvmodemsim::Hex("+FPS:1,")), 2u);
  EXPECT_EQ(b.fax->PagesSent, 2);
  EXPECT_EQ(b.sim->Far()->Pages(), 2);
}

// Every page the far end took decodes in libtiff's fax2tiff without a bad row.
TEST(SendSession, CapturedPagesDecodeInFax2tiff) {
  TSendBench b;
  b.UseSimulator({"--answer", "1"});
  std::string cover = qvtest::ScratchDir() + "cover.txt";
  std::ofstream(cover) << "A cover page\r\nwith two lines\r\n";
  std::string doc = WriteQff("doc.qff", TwoPages());
  ASSERT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, cover}}), 0);
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    std::string raw = b.captureDir + "/page-" + std::to_string(p) + ".raw";
    std::string tif = qvtest::ScratchDir() + "p" + std::to_string(p) + ".tif";
    std::string out = qvtest::ScratchDir() + "fax2tiff.out";
    EXPECT_EQ(qvtest::Child({"fax2tiff", "-o", tif, raw}, out).Wait(30000), 0);
    EXPECT_EQ(ReadFile(out), "");
  }
}

} // namespace

namespace {

// The modem reports CONNECT for the post-page answer and then hands over
// zeros without end: each wait ends T2 (6 s) after the CONNECT with a blank
// that stops the reception, the post-page message goes again, and the fifth
// such wait ends the fax.
TEST(SendSession, EndlessZerosAfterConnectForTheAnswerEndWithinT2) {
  TSendBench b;
  b.fax->Session->Options = faxengine::foAbortNoConnect;
  b.UseSimulator({"--answer", "1", "--fault", "silent-post-page=1"});
  faxtest::TEndlessInput noise(b.bench, std::string(4, '\0'), 100);
  std::atomic<uint64_t> firstConnectMs = 0;
  std::atomic<int> connects = 0;
  b.bench.Script([&](const std::string &line) -> std::optional<std::string> {
    // "AT+FRH=3" right after a post-page command (MPS): the answer is awaited.
    if (line.find("AT+FRH=3") != std::string::npos &&
        line.find("\xFF\x13\x4F") != std::string::npos) {
      uint64_t none = 0;
      firstConnectMs.compare_exchange_strong(none, b.bench.NowMs());
      ++connects;
      noise.Start("\r\nCONNECT\r\n", true);
    }
    return std::nullopt;
  });
  std::string doc = WriteQff("doc.qff", TwoPages());
  EXPECT_EQ(b.Run(faxengine::fcClass1, {{kNumber, doc, ""}}), ec::ecFatalTimeout);
  noise.Stop();
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFatalTimeout});
  EXPECT_EQ(connects, 5);
  EXPECT_EQ(Count(b.Written(), "AT+FRH=3\r "), 5u);
  // Five waits of T2 and, between them, the blank, 500 ms and the repeated
  // command (about 34 s; with the answer's time-out of 10 s it was 54 s).
  uint64_t errorMs = b.FirstMs(qfwFaxError);
  EXPECT_GE(errorMs - firstConnectMs, 5 * 6000u - 500u);
  EXPECT_LE(errorMs - firstConnectMs, 42000u);
  EXPECT_EQ(b.sim->Far()->Pages(), 0);
}

// A Class 2 modem that stops answering at a command: the state waiting for
// its answer ends the fax with its error within its own wait.
TEST(SendSession, AModemThatStopsAnsweringEndsTheFaxWithinTheWait) {
  const std::string ok = "\r\nOK\r\n";
  struct Case {
    const char *silentFrom;
    int code;
    uint64_t waitMs;
  } cases[] = {
      {"AT+FCLASS=2", ec::ecFatalTimeout, 182 * 55}, // the modem's answer
      {"ATDT", ec::ecRemoteNoAnswer, 1092 * 55},     // the connection after dialling
      {"AT+FDT", ec::ecFatalTimeout, 546 * 55},      // the page's CONNECT
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.silentFrom);
    TSendBench b;
    b.fax->Session->Options = faxengine::foAbortNoConnect;
    std::atomic<uint64_t> silentMs = 0;
    auto answers = Class2Modem({{"ATE0", ok},
                                {"AT+FCLASS=2", ok},
                                {"AT+FLID", ok},
                                {"AT+FDIS", ok},
                                {"ATDT", "\r\n+FCON\r\n\r\n+FDIS:0,3,0,2,0,0,0,0\r\n" + ok},
                                {"ATH", ok}});
    b.bench.Script([&](const std::string &line) -> std::optional<std::string> {
      if (silentMs == 0 && line.rfind(c.silentFrom, 0) == 0)
        silentMs = b.bench.NowMs();
      return silentMs != 0 ? std::nullopt : answers(line);
    });
    std::string doc = WriteQff("doc.qff", TwoPages());
    EXPECT_EQ(b.Run(faxengine::fcClass2, {{kNumber, doc, ""}}), c.code);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    ASSERT_NE(silentMs, 0u);
    uint64_t errorMs = b.FirstMs(qfwFaxError);
    // The wait runs in ticks of 55 ms; the notice may reach the window a
    // little later on a loaded machine (the fake clock runs on meanwhile).
    EXPECT_GE(errorMs - silentMs, c.waitMs - 110);
    EXPECT_LE(errorMs - silentMs, c.waitMs + 2000);
  }
}

// The first pass of a session fails the first fax: without ExitOnError the
// session goes on, the start reports 0 and the finish carries the error; with
// it the session has ended when the start returns its error.
TEST(SendSession, StartResultMatchesWhatTheSessionDoes) {
  struct Case {
    const char *name;
    uint32_t options;
    int start;
    int farPages;
  } cases[] = {
      {"the session goes on", 0, 0, 2},
      {"exit on error", faxengine::foExitOnError, ec::ecFileNotFound, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSendBench b;
    b.fax->Session->Options = c.options;
    b.UseSimulator({"--answer", "1"});
    std::string missing = qvtest::ScratchDir() + "missing.qff";
    std::string doc = WriteQff("doc.qff", TwoPages());
    int start = b.Start(faxengine::fcClass1, {{kNumber, missing, ""}, {kNumber, doc, ""}});
    EXPECT_EQ(start, c.start);
    if (start != 0) {
      // Ended: nothing registered, the finish on its way.
      EXPECT_FALSE(b.UnderGate([&] { return b.fax->Session->ProcRegistered; }));
    }
    EXPECT_EQ(b.Finish(), ec::ecFileNotFound);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFileNotFound});
    EXPECT_EQ(b.sim->Far()->Pages(), c.farPages);
  }
}

} // namespace
