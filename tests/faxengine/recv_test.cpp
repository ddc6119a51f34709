// Whole receive sessions on the fake clock: the engine against the modem
// simulator in process (its far end calls and sends, Class 1, 2 and 2.0, with
// faults), and against scripted answers where a far end cannot show the case.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "faxengine/class1_frames.h"
#include "faximage/qff_format.h"
#include "serial/error_codes.h"
#include "serial/string_resource.h"
#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/endless_input.h"
#include "tests/faxengine/support/qff_bytes.h"
#include "tests/faxengine/support/receive_bench.h"
#include "tools/qvmodemsim/pages.h"

namespace {

using faxengine::qfwFaxError;
using faxengine::qfwFaxLog;
using faxtest::TReceiveBench;
namespace ec = serial::errc;

using qvtest::ReadFile;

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
  std::string bytes = ReadFile(path);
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

// The file holds the first page sent and nothing after it.
void ExpectOnlyTheFirstPage(const std::string &file, const std::string &page1) {
  TStoredFile f = ReadStored(file);
  EXPECT_EQ(f.header.PageCount, 1);
  ASSERT_EQ(f.pages.size(), 1u);
  ExpectPage(f.pages[0].data, page1);
  EXPECT_EQ(f.size,
            faximage::qffFirstPageOffset + faximage::qffPageHeaderSize + f.pages[0].data.size());
}

std::string ErrorText(int code) { return serial::ErrorStrings().Text(uint32_t(-code)); }

const char *const kRemoteEnded = "the sending fax machine ended the call";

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
    // OneFax: the last status goes before the finish, which comes last.
    EXPECT_EQ(b.notices.back().msg, faxengine::qfwFaxFinish);
    EXPECT_EQ(b.sim->Far()->Failure(), "");
  }
}

// The frames of the call in the simulator's capture, in order: ">CSI" from
// our receiver, "<TSI" from the far end.
std::string CapturedFrames(const std::string &captureDir) {
  std::istringstream log(ReadFile(captureDir + "/frames.log"));
  std::string line, seq;
  while (std::getline(log, line)) {
    std::istringstream row(line);
    std::string stamp, dir, name;
    row >> stamp >> dir >> name;
    if (dir != "dte>" && dir != "<dte")
      continue;
    name = name.substr(0, name.find(':'));
    seq += (seq.empty() ? "" : " ") + std::string(dir == "dte>" ? ">" : "<") + name;
  }
  return seq;
}

struct TEomCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  const char *simClass;
  std::vector<int> pagesPerFile;
  std::vector<int32_t> logs;
};

// Page 1 ends with EOM, page 2 with EOP. Class 1: after the EOM's MCF our
// receiver sends CSI and DIS again, the caller its DCS and training, and the
// pages go on in the same file. Class 2.0: the modem reports +FET:1, a new
// document, which gets a file of its own.
TEST(ReceiveSession, EomNegotiatesAgain) {
  const int kStart = faxengine::lcReceiveStart, kOK = faxengine::lcReceiveOK;
  const TEomCase cases[] = {
      {"class 1", faxengine::fcClass1, "1", {2}, {kStart, kOK}},
      {"class 2.0", faxengine::fcClass2_0, "2.0", {1, 1}, {kStart, kOK, kStart, kOK}},
  };
  auto sent = qvmodemsim::BuiltInPages();
  for (const TEomCase &c : cases) {
    SCOPED_TRACE(c.name);
    TReceiveBench b;
    b.rec->OneFax = true;
    b.UseSimulator({"--call", c.simClass, "--eom", "1"});
    ASSERT_EQ(b.Start(c.faxClass), 0);
    ASSERT_EQ(b.Finish(), 0) << ReadFile(b.captureDir + "/commands.log")
                             << ReadFile(b.captureDir + "/frames.log");
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
    EXPECT_EQ(b.Codes(qfwFaxLog), c.logs);
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
    EXPECT_EQ(b.sim->Far()->Failure(), "");
    ASSERT_EQ(b.files.size(), c.pagesPerFile.size());
    size_t next = 0;
    for (size_t f = 0; f < b.files.size(); ++f) {
      TStoredFile stored = ReadStored(b.files[f]);
      EXPECT_EQ(stored.header.PageCount, c.pagesPerFile[f]) << f;
      ASSERT_EQ(stored.pages.size(), size_t(c.pagesPerFile[f])) << f;
      for (const TStoredPage &p : stored.pages)
        ExpectPage(p.data, sent[next++].data);
    }
    EXPECT_EQ(next, sent.size());
    if (c.faxClass == faxengine::fcClass1) {
      EXPECT_EQ(CapturedFrames(b.captureDir),
                ">CSI >DIS <TSI <DCS >CFR <EOM >MCF >CSI >DIS <TSI <DCS >CFR <EOP >MCF <DCN");
    }
  }
}

} // namespace

namespace {

struct TFaultCase {
  const char *name;
  faxengine::TFaxClass faxClass;
  std::vector<std::string> simArgs;
  int code;                   // the session's finish (ExitOnError)
  const char *cause;          // what the message adds to the code's text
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
       kRemoteEnded,
       {kStart, kFail},
       1,
       {0}},
      {"class 1, DCN in place of page 2",
       faxengine::fcClass1,
       {"--call", "1", "--fault", "dcn-page=2"},
       ec::ecFatalTimeout,
       kRemoteEnded,
       {kStart, kFail},
       1,
       {0}},
      {"class 2, carrier lost in page 2",
       faxengine::fcClass2,
       {"--call", "2", "--fault", "drop-page=2"},
       ec::ecMidSessionFailure,
       "",
       {kStart, kFail},
       1,
       {0}},
      {"class 2.0, carrier lost in page 1",
       faxengine::fcClass2_0,
       {"--call", "2.0", "--fault", "drop-page=1"},
       ec::ecMidSessionFailure,
       "",
       {kStart, kFail},
       0,
       {}},
      {"class 2, page 1 bad once",
       faxengine::fcClass2,
       {"--call", "2", "--fault", "page-status=2@1"},
       0,
       "",
       {kStart, kOK},
       2,
       {0, 1}},
      {"class 1, a damaged frame",
       faxengine::fcClass1,
       {"--call", "1", "--fault", "bad-fcs=3"},
       0,
       "",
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
      EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, c.code), c.cause);
    }
    ASSERT_EQ(b.files.size(), 1u);
    if (c.pages == 0) {
      // No page came into the file: it is not left behind.
      EXPECT_FALSE(std::filesystem::exists(b.files[0])) << b.files[0];
      continue;
    }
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
      [&] { return !b.Codes(qfwFaxLog).empty() && b.State() == faxengine::rfWaiting; }));
  EXPECT_FALSE(b.Finished());
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveSkip}));
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFileRejected});
  EXPECT_EQ(ErrorText(ec::ecFileRejected), "File was rejected");
  EXPECT_TRUE(b.files.empty());
  EXPECT_NE(b.Written().find("ATH"), std::string::npos);
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
}

// Leaving receive mode while the modem waits for a call: the modem has no
// connection, so the cancel sends ATH alone (no escape, guard pauses or DTR
// drop) and returns at once; the modem ends on-hook in command mode.
TEST(ReceiveSession, CancelWhileWaitingHangsUpAndFinishes) {
  for (faxengine::TFaxClass faxClass :
       {faxengine::fcClass1, faxengine::fcClass2, faxengine::fcClass2_0}) {
    SCOPED_TRACE(int(faxClass));
    TReceiveBench b;
    b.UseSimulator({});
    ASSERT_EQ(b.Start(faxClass), 0);
    ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
    b.bench.device->ClearEvents(); // what was written and when
    uint64_t start = b.bench.NowMs();
    faxtest::CancelReceive(*b.rec);
    uint64_t took = b.bench.NowMs() - start;
    // The pauses before and after ATH: well under the 4 s of a hang-up that
    // escapes from a call.
    EXPECT_LE(took, 500u);
    EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
    auto statuses = b.StatusCodes();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), faxengine::scUserAbort), statuses.end());
    // A cancel is no error notice; the finish carries it.
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
    EXPECT_EQ(b.rec->Session->LastError, ec::ecCancelRequested);
    EXPECT_EQ(b.Written(), "ATH\r");
    for (const faxtest::TLineEvent &e : b.bench.device->Events())
      EXPECT_NE(e.what, "DTR0");
    EXPECT_FALSE(b.sim->A().OffHook());
    EXPECT_EQ(b.sim->A().State(), qvmodemsim::dsCommand);
    // The finish comes last.
    EXPECT_EQ(b.notices.back().msg, faxengine::qfwFaxFinish);
  }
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

namespace {

// A Class 1 modem that answers every command OK and waits for calls; the
// test hands it the lines it reports while the receiver waits.
void ScriptIdleModem(TReceiveBench &b) {
  b.bench.Script([](const std::string &line) -> std::optional<std::string> {
    if (line.find("AT+FRM=?") != std::string::npos)
      return std::string("\r\n24,48,72,96\r\n\r\nOK\r\n");
    if (line.find("ATA") != std::string::npos)
      return std::nullopt;
    return std::string("\r\nOK\r\n");
  });
}

struct TWaitCase {
  const char *line;
  int code;
};

TEST(ReceiveSession, WhatTheModemReportsWhileWaiting) {
  const TWaitCase cases[] = {
      {"CONNECT 9600", ec::ecDataCall},
      {"VOICE", ec::ecVoiceAnswer},
      {"VCON", ec::ecVoiceAnswer},
      {"ERROR", ec::ecBadModemResponse},
  };
  for (const TWaitCase &c : cases) {
    SCOPED_TRACE(c.line);
    TReceiveBench b;
    b.rec->Session->Options = faxengine::foExitOnError;
    ScriptIdleModem(b);
    ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
    ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
    b.bench.device->Fake().InjectInput(std::string("\r\n") + c.line + "\r\n");
    EXPECT_EQ(b.Finish(), c.code);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{c.code});
    EXPECT_TRUE(b.Codes(qfwFaxLog).empty());
    EXPECT_NE(b.Written().find("ATH\r"), std::string::npos);
  }
  EXPECT_EQ(ErrorText(ec::ecDataCall), "Incoming data call");
}

TEST(ReceiveSession, NoCarrierWhileWaitingKeepsListening) {
  TReceiveBench b;
  ScriptIdleModem(b);
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(b.WaitUntil([&] {
    auto s = b.StatusCodes();
    return std::find(s.begin(), s.end(), faxengine::scNoConnect) != s.end();
  }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  ASSERT_TRUE(b.WaitUntil([&] { return b.Written().find("ATA\r") != std::string::npos; }));
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
}

} // namespace

namespace {

// A Class 1 caller at the modem's interface: it answers commands and frames as
// a modem does and hands over the training it is given, one DCS per speed.
class TScriptedCaller {
public:
  // In place of a DCS speed: the caller sends DCN instead.
  static constexpr uint8_t kDcn = 0xFF;

  TScriptedCaller(TReceiveBench &b, std::vector<uint8_t> dcsSpeedBits, std::string training)
      : b_(b), speeds_(std::move(dcsSpeedBits)), training_(std::move(training)) {
    b.bench.Script([](const std::string &) { return std::nullopt; });
    b.bench.device->Fake().SetWriteObserver(
        [this](const uint8_t *data, size_t len) { Take(std::string((const char *)data, len)); });
  }
  ~TScriptedCaller() { b_.bench.device->Fake().SetWriteObserver(nullptr); }
  std::vector<uint8_t> framesFromDte; // control fields of the DTE's frames

private:
  static std::string Frame(uint8_t control, uint8_t fcf, const std::string &fif) {
    std::string f{'\xFF', char(control), char(fcf)};
    f += fif;
    f += "\x12\x34"; // check sequence
    return "\r\nCONNECT\r\n" + f + "\x10\x03" + "\r\nOK\r\n";
  }
  void Reply(const std::string &text) { b_.bench.device->Fake().InjectInput(text); }
  void Take(const std::string &bytes) {
    pending_ += bytes;
    for (;;) {
      size_t etx = pending_.find("\x10\x03");
      size_t cr = pending_.find('\r');
      if (etx != std::string::npos && (cr == std::string::npos || etx < cr)) {
        std::string frame = pending_.substr(0, etx);
        pending_.erase(0, etx + 2);
        size_t at = frame.find('\xFF');
        if (at != std::string::npos && at + 2 < frame.size()) {
          framesFromDte.push_back(uint8_t(frame[at + 2]));
          Reply((uint8_t(frame[at + 1]) & 0x10) ? "\r\nOK\r\n" : "\r\nCONNECT\r\n");
        }
        continue;
      }
      if (cr == std::string::npos)
        return;
      std::string line = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      Command(line);
    }
  }
  void Command(const std::string &line) {
    if (line.empty())
      return;
    if (line == "AT+FRM=?") {
      Reply("\r\n24,48,72,96\r\n\r\nOK\r\n");
    } else if (line == "ATA" || line == "AT+FTH=3") {
      Reply("\r\nCONNECT\r\n");
    } else if (line == "AT+FRH=3") {
      // TSI, then DCS at the next speed of the list.
      if (tsiSent_ <= dcsSent_) {
        ++tsiSent_;
        std::string id = "SEND\x1f"
                         "STEST";
        Reply(Frame(0x03, 0x43,
                    std::string(20 - id.size(), ' ') + std::string(id.rbegin(), id.rend())));
      } else if (dcsSent_ < speeds_.size() && speeds_[dcsSent_] == kDcn) {
        ++dcsSent_;
        Reply(Frame(0x13, 0xFB, ""));
      } else if (dcsSent_ < speeds_.size()) {
        uint8_t b2 = uint8_t(0x02 | speeds_[dcsSent_++]);
        Reply(Frame(0x13, 0x83, std::string{'\0', char(b2), '\x88', '\0'}));
      }
    } else if (line.rfind("AT+FRM=", 0) == 0) {
      Reply("\r\nCONNECT\r\n" + training_ + "\x10\x03" + "\r\nNO CARRIER\r\n");
    } else if (line.rfind("AT", 0) == 0) {
      Reply("\r\nOK\r\n");
    }
  }

  TReceiveBench &b_;
  std::vector<uint8_t> speeds_;
  std::string training_;
  std::string pending_;
  size_t tsiSent_ = 0, dcsSent_ = 0;
};

// Training that is bad at every speed: FTT each time, then the lowest speed fails.
TEST(ReceiveSession, BadTrainingGetsFttAndFailsAtTheLowestSpeed) {
  TReceiveBench b;
  b.rec->Session->Options = faxengine::foExitOnError;
  std::string noisy(1800, '\x55');
  TScriptedCaller caller(b, {0x04, 0x00}, noisy); // 9600, then 2400
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  EXPECT_EQ(b.Finish(), ec::ecTrainingFailed);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecTrainingFailed});
  std::vector<uint8_t> ftt;
  for (uint8_t fcf : caller.framesFromDte)
    if (fcf == faxengine::fcfFTT)
      ftt.push_back(fcf);
  EXPECT_EQ(ftt.size(), 2u);
  EXPECT_EQ(b.rec->Modem->ModCode, "24");
  // The control characters of the sender's ID are stored as blanks.
  EXPECT_EQ(b.rec->Session->RemoteID.find('\x1f'), std::string::npos);
  EXPECT_NE(b.rec->Session->RemoteID.find("SEND STEST"), std::string::npos)
      << b.rec->Session->RemoteID;
  EXPECT_TRUE(b.files.empty());
}

} // namespace

namespace {

// A caller that ends the call with DCN in the middle of the negotiation; the
// dispatch log names every state the receiver went through.
TEST(ReceiveSession, DcnBeforeThePagesEndsTheCall) {
  TReceiveBench b;
  b.rec->Session->Options = faxengine::foExitOnError;
  std::string log = qvtest::ScratchDir() + "receive.log";
  ASSERT_EQ(b.bench.port->Log.InitLogging(1 << 20), 0);
  TScriptedCaller caller(b, {TScriptedCaller::kDcn}, "");
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecCancelRequested});
  EXPECT_EQ(ErrorText(ec::ecCancelRequested), "Cancel requested");
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecCancelRequested), kRemoteEnded);
  EXPECT_TRUE(b.Codes(qfwFaxLog).empty());
  EXPECT_TRUE(b.files.empty());
  EXPECT_NE(b.Written().find("ATH\r"), std::string::npos);
  ASSERT_EQ(b.bench.port->Log.DumpLogging(log, false), 0);
  std::string text = ReadFile(log);
  for (const char *row : {"rfInit", "rf1Init1", "rfWaiting", "rfAnswer", "rf1SendCSI", "rf1SendDIS",
                          "rf1CollFrms", "rfAbort"})
    EXPECT_NE(text.find(std::string("Fax       ") + row), std::string::npos) << row;
}

// The caller's frames come in place of its training (+FCERROR): the receiver
// collects frames again, and the repeated TSI, DCS and training lead to CFR
// and the pages.
TEST(ReceiveSession, FcerrorThenTheRepeatedDcs) {
  TReceiveBench b;
  b.rec->OneFax = true;
  b.UseSimulator({"--call", "1", "--fault", "fcerror"});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
  EXPECT_EQ(CapturedFrames(b.captureDir),
            ">CSI >DIS <TSI <DCS <TSI <DCS >CFR <MPS >MCF <EOP >MCF <DCN");
  std::string w = b.Written();
  size_t first = w.find("AT+FRM=", w.find("ATA\r"));
  size_t again = w.find("AT+FRH=3\r", first);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(again, std::string::npos);
  // The training again, at the same speed.
  std::string training = w.substr(first, w.find('\r', first) + 1 - first);
  EXPECT_EQ(w.substr(w.find("AT+FRM=", again), training.size()), training);
  EXPECT_EQ(b.accepts, 1);
  ASSERT_EQ(b.files.size(), 1u);
  TStoredFile f = ReadStored(b.files[0]);
  auto sent = qvmodemsim::BuiltInPages();
  ASSERT_EQ(f.pages.size(), 2u);
  ExpectPage(f.pages[0].data, sent[0].data);
  ExpectPage(f.pages[1].data, sent[1].data);
}

// 1727 zeros and one 0x01, then DLE ETX: 1729 bytes counted (the DLE too), 2
// non-zero, below 10 %: CFR. The component then refuses the fax.
TEST(ReceiveSession, GoodTrainingGetsCfrAndARefusalHangsUp) {
  TReceiveBench b;
  b.accept = false;
  b.rec->Session->Options = faxengine::foExitOnError;
  TScriptedCaller caller(b, {0x04}, std::string(1727, '\0') + '\x01');
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  EXPECT_EQ(b.Finish(), ec::ecFileRejected);
  EXPECT_EQ(b.rec->Session->PageBytes, 1729);
  EXPECT_EQ(b.rec->Modem->TCFNonZero, 2);
  EXPECT_EQ(caller.framesFromDte,
            (std::vector<uint8_t>{faxengine::fcfCSI, faxengine::fcfDIS, faxengine::fcfCFR}));
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveSkip}));
  EXPECT_EQ(b.accepts, 1);
  EXPECT_TRUE(b.files.empty());
  std::string w = b.Written();
  EXPECT_NE(w.find("AT+FRM=96\r"), std::string::npos);
  EXPECT_NE(w.find("ATH\r"), std::string::npos);
}

} // namespace

namespace {

// The bytes of a page as a Class 2 modem hands them over: bit order reversed
// and DLE doubled, then DLE ETX.
std::string Class2PageData(const std::string &page) {
  std::string out;
  for (char ch : page) {
    uint8_t c = uint8_t(ch), r = 0;
    for (int i = 0; i < 8; ++i)
      if (c & (1 << i))
        r = uint8_t(r | (0x80 >> i));
    out += char(r);
    if (r == 0x10)
      out += char(r);
  }
  return out + "\x10\x03";
}

struct TDocumentCase {
  const char *name;
  bool senderId;                 // the modem reports the sender's ID
  std::vector<std::string> ends; // "+FET" value after each page
  std::vector<int> pagesPerFile; // what the files hold
  std::vector<int32_t> logs;
  int accepts;
};

// A Class 2 modem whose caller sends the simulator's pages with the given
// post-page messages: a new document after +FET:1 gets a file of its own and
// is reported; +FET:3 (an interrupt after MPS) continues the file; without a
// sender ID the file starts at the first page and no accept question comes.
TEST(ReceiveSession, Class2DocumentsAndTheirFiles) {
  const int kStart = faxengine::lcReceiveStart, kOK = faxengine::lcReceiveOK;
  const TDocumentCase cases[] = {
      {"+FET:1 starts a new document", true, {"1", "2"}, {1, 1}, {kStart, kOK, kStart, kOK}, 1},
      {"+FET:3 is taken as MPS", true, {"3", "2"}, {2}, {kStart, kOK}, 1},
      {"no sender ID", false, {"0", "2"}, {2}, {kStart, kOK}, 0},
  };
  auto sent = qvmodemsim::BuiltInPages();
  for (const TDocumentCase &c : cases) {
    SCOPED_TRACE(c.name);
    TReceiveBench b;
    b.rec->OneFax = true;
    size_t page = 0;
    b.bench.Script([&](const std::string &line) -> std::optional<std::string> {
      if (line.find("ATA") != std::string::npos)
        return std::string("\r\n+FCON\r\n") + (c.senderId ? "\r\n+FTSI:\"555 0100\"\r\n" : "") +
               "\r\n+FDCS:0,3,0,2,0,0,0,0\r\n\r\nOK\r\n";
      if (line.find("AT+FDR") != std::string::npos) {
        if (page == c.ends.size())
          return std::string("\r\n+FHNG:0\r\n\r\nOK\r\n");
        std::string data = Class2PageData(sent[page % 2].data);
        return "\r\nCONNECT\r\n" + data + "\r\n+FPTS:1\r\n\r\n+FET:" + c.ends[page++] +
               "\r\n\r\nOK\r\n";
      }
      return std::string("\r\nOK\r\n");
    });
    ASSERT_EQ(b.Start(faxengine::fcClass2), 0);
    ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
    b.bench.device->Fake().InjectInput("\r\nRING\r\n");
    ASSERT_EQ(b.Finish(), 0);
    EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
    EXPECT_EQ(b.Codes(qfwFaxLog), c.logs);
    EXPECT_EQ(b.accepts, c.accepts);
    ASSERT_EQ(b.files.size(), c.pagesPerFile.size());
    size_t next = 0;
    for (size_t f = 0; f < b.files.size(); ++f) {
      TStoredFile stored = ReadStored(b.files[f]);
      EXPECT_EQ(stored.header.PageCount, c.pagesPerFile[f]) << f;
      for (const TStoredPage &p : stored.pages)
        ExpectPage(p.data, sent[next++ % 2].data);
    }
    EXPECT_EQ(next, c.ends.size());
  }
}

// Page data that stops without its end: -6006 ten seconds of fake time after
// the last byte, and the file keeps the complete page before it.
TEST(ReceiveSession, PageDataThatStopsTimesOutKeepingTheCompletePages) {
  auto sent = qvmodemsim::BuiltInPages();
  TReceiveBench b;
  b.rec->Session->Options = faxengine::foExitOnError;
  int pages = 0;
  uint64_t lastDataMs = 0;
  b.bench.Script([&](const std::string &line) -> std::optional<std::string> {
    if (line.find("ATA") != std::string::npos)
      return std::string("\r\n+FCON\r\n\r\n+FTSI:\"555 0100\"\r\n"
                         "\r\n+FDCS:0,3,0,2,0,0,0,0\r\n\r\nOK\r\n");
    if (line.find("AT+FDR") == std::string::npos)
      return std::string("\r\nOK\r\n");
    std::string data = Class2PageData(sent[pages % 2].data);
    if (pages++ == 0)
      return "\r\nCONNECT\r\n" + data + "\r\n+FPTS:1\r\n\r\n+FET:0\r\n\r\nOK\r\n";
    lastDataMs = b.bench.NowMs();
    return "\r\nCONNECT\r\n" + data.substr(0, data.size() / 2);
  });
  ASSERT_EQ(b.Start(faxengine::fcClass2), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
  EXPECT_EQ(ErrorText(ec::ecFatalTimeout), "Fatal time out");
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}));
  ASSERT_EQ(pages, 2);
  EXPECT_GE(b.FirstMs(qfwFaxError) - lastDataMs, 9900u);
  EXPECT_LT(b.FirstMs(qfwFaxError) - lastDataMs, 11000u);
  ASSERT_EQ(b.files.size(), 1u);
  ExpectOnlyTheFirstPage(b.files[0], sent[0].data);
}

} // namespace

namespace {

// The fake time at which page 2's data ended (the first notice of the state
// after it), and what starts then.
class TPage2End {
public:
  TPage2End(TReceiveBench &b, std::function<void()> then = {}) {
    b.onNotice = [&b, this, then = std::move(then)](platform::UINT m, platform::WPARAM) {
      if (ms != 0 || m != faxengine::qfwFaxStatus || b.rec->State != faxengine::rf1FinPage ||
          b.rec->Session->CurrentPage != 2)
        return;
      ms = b.bench.NowMs();
      if (then)
        then();
    };
  }
  std::atomic<uint64_t> ms = 0;
};

// The caller goes in page 2 and its modem says so as SpanDSP's does when the
// caller hangs up: NO CARRIER where the post-page message was due, then rings
// for the next caller. The call ends at once with page 1 kept, and the next
// ring is answered. Each ring used to restart the wait for the post-page
// message, so the receiver stayed in the dead call for good.
TEST(ReceiveSession, ACallerGoneInPage2LeavesTheNextRingAnswered) {
  auto sent = qvmodemsim::BuiltInPages();
  TReceiveBench b;
  b.UseSimulator({"--call", "1", "--fault", "drop-page=2"});
  faxtest::TEndlessInput rings(b.bench, "\r\nRING\r\n", 4000);
  TPage2End pageEnd(b, [&rings] { rings.Start("", false); });
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return !b.Codes(qfwFaxError).empty(); }, 60000))
      << "still in the call";
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecFatalTimeout});
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecFatalTimeout), kRemoteEnded);
  EXPECT_LT(b.FirstMs(qfwFaxError) - pageEnd.ms, 1000u);
  auto answeredAgain = [&] {
    std::string w = b.Written();
    size_t hangup = w.find("ATH\r");
    return hangup != std::string::npos && w.find("ATA\r", hangup) != std::string::npos;
  };
  EXPECT_TRUE(b.WaitUntil(answeredAgain, 60000)) << "the next call is not answered";
  rings.Stop();
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}));
  ASSERT_EQ(b.files.size(), 1u);
  ExpectOnlyTheFirstPage(b.files[0], sent[0].data);
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
}

// The line goes silent in page 2: the modem ends the page data (NO CARRIER)
// and then hears nothing. No post-page message within T.30's T2 (6 s) ends
// the call with page 1 kept; it used to wait out the answer time-out (10 s)
// after the modem's NO CARRIER.
TEST(ReceiveSession, NoPostPageMessageWithinT2EndsTheCall) {
  auto sent = qvmodemsim::BuiltInPages();
  const std::string scenario = qvtest::ScratchDir() + "silent-after-page-2.txt";
  // Training, page 1 and page 2 as usual; the listen after page 2 hears nothing.
  qvtest::WriteFile(scenario, "expect: AT\\+FRM=\\d\n\nexpect: AT\\+FRM=\\d\n\n"
                              "expect: AT\\+FRM=\\d\n\nexpect: AT\\+FRH=3\nreply:\n");
  TReceiveBench b;
  b.rec->Session->Options = faxengine::foExitOnError;
  b.UseSimulator({"--call", "1", "--fault", "drop-page=2", "--scenario", scenario});
  TPage2End pageEnd(b);
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
  ASSERT_NE(pageEnd.ms, 0u);
  EXPECT_GE(b.FirstMs(qfwFaxError) - pageEnd.ms, 5900u);
  EXPECT_LT(b.FirstMs(qfwFaxError) - pageEnd.ms, 6500u);
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecFatalTimeout),
            "the line went silent after the page data");
  // The hang-up follows at once (its DTR drop and escape take 3 s).
  std::vector<faxtest::TLineEvent> events = b.bench.device->Events();
  auto ath = std::find_if(events.begin(), events.end(), [&](const faxtest::TLineEvent &e) {
    return e.ms > pageEnd.ms && e.bytes.find("ATH\r") != std::string::npos;
  });
  ASSERT_NE(ath, events.end());
  EXPECT_LT(ath->ms - b.FirstMs(qfwFaxError), 3500u);
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}));
  ASSERT_EQ(b.files.size(), 1u);
  ExpectOnlyTheFirstPage(b.files[0], sent[0].data);
}

// The caller hangs up after the last page's confirmation without its DCN (the
// modem says NO CARRIER where DCN was due): the fax is complete and the call
// is hung up at once; it used to wait the answer's time-out and end without
// a hang-up.
TEST(ReceiveSession, NoDcnAfterTheLastPageHangsUpAtOnce) {
  const std::string scenario = qvtest::ScratchDir() + "no-dcn.txt";
  // TSI and DCS, MPS, EOP, then the listen for DCN hears the line go.
  qvtest::WriteFile(scenario, "expect: AT\\+FRH=3\n\nexpect: AT\\+FRH=3\n\n"
                              "expect: AT\\+FRH=3\n\nexpect: AT\\+FRH=3\n\n"
                              "expect: AT\\+FRH=3\nreply: NO CARRIER\n");
  TReceiveBench b;
  b.rec->OneFax = true;
  b.UseSimulator({"--call", "1", "--scenario", scenario});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveOK}));
  EXPECT_EQ(CapturedFrames(b.captureDir), ">CSI >DIS <TSI <DCS >CFR <MPS >MCF <EOP >MCF");
  std::string all;
  uint64_t listenMs = 0, hangupMs = 0;
  size_t listens = 0;
  for (const faxtest::TLineEvent &e : b.bench.device->Events()) {
    all += e.bytes;
    for (size_t at = all.find("AT+FRH=3\r"); at != std::string::npos;
         at = all.find("AT+FRH=3\r", at + 1))
      if (++listens == 5 && listenMs == 0)
        listenMs = e.ms;
    listens = 0;
    if (listenMs != 0 && hangupMs == 0 && e.bytes.find("ATH\r") != std::string::npos)
      hangupMs = e.ms;
  }
  ASSERT_NE(listenMs, 0u);
  ASSERT_NE(hangupMs, 0u) << "no hang-up";
  EXPECT_LT(hangupMs - listenMs, 1000u);
}

// A disk that fills up in page 2 of a whole session: the write fails with
// -160, the call ends, and the file keeps page 1 alone. In a forked child
// whose files may not grow past the limit; it reports the first check that
// failed (0: all held).
TEST(ReceiveSession, FullDiskInPage2KeepsPage1) {
  auto sent = qvmodemsim::BuiltInPages();
  rlim_t limit = faximage::qffFirstPageOffset + 2 * faximage::qffPageHeaderSize +
                 sent[0].data.size() + 64 + sent[1].data.size() / 2;
  int failed = qvtest::RunWithFileSizeLimit(limit, [&] {
    TReceiveBench b;
    b.rec->OneFax = true;
    b.rec->Session->Options = faxengine::foExitOnError;
    b.UseSimulator({"--call", "2.0"});
    if (b.Start(faxengine::fcClass2_0) != 0)
      return 1;
    if (b.Finish() != ec::ecDeviceWriteError)
      return 2;
    if (b.Codes(qfwFaxError) != std::vector<int32_t>{ec::ecDeviceWriteError})
      return 3;
    if (b.Codes(qfwFaxLog) != Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}))
      return 4;
    TStoredFile f = ReadStored(b.files.at(0));
    if (f.header.PageCount != 1 || f.pages.size() != 1 ||
        f.pages[0].data.compare(0, sent[0].data.size(), sent[0].data) != 0)
      return 5;
    if (f.size !=
        faximage::qffFirstPageOffset + faximage::qffPageHeaderSize + f.pages[0].data.size())
      return 6;
    // The size limit is no full disk: the message says which it was.
    return faxengine::FaxErrorCause(*b.rec, ec::ecDeviceWriteError) ==
                   "the file is too large: " + b.files.at(0)
               ? 0
               : 7;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ErrorText(ec::ecDeviceWriteError), "Device write error");
}

// A disk that fills up in page 2 (its writes stop with ENOSPC): the code
// stays -160, the message names the full disk and the folder, and the file
// keeps page 1.
TEST(ReceiveSession, FullDiskIsNamedWithItsFolder) {
  auto sent = qvmodemsim::BuiltInPages();
  struct TDiskFills {
    explicit TDiskFills(long size) { faxengine::FailReceiveWritesForTest(ENOSPC, size); }
    ~TDiskFills() { faxengine::FailReceiveWritesForTest(0, 0); }
  } fills(long(faximage::qffFirstPageOffset + 2 * faximage::qffPageHeaderSize +
               sent[0].data.size() + 64 + sent[1].data.size() / 2));
  TReceiveBench b;
  b.rec->OneFax = true;
  b.rec->Session->Options = faxengine::foExitOnError;
  b.UseSimulator({"--call", "1"});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  EXPECT_EQ(b.Finish(), ec::ecDeviceWriteError);
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{ec::ecDeviceWriteError});
  std::string folder = b.dir.substr(0, b.dir.size() - 1);
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecDeviceWriteError),
            "the disk is full in " + folder);
  ASSERT_EQ(b.files.size(), 1u);
  ExpectOnlyTheFirstPage(b.files[0], sent[0].data);
}

// The port going away in page data (reads fail with ENXIO): the call ends
// at once, and the message names the port and the system's error.
TEST(ReceiveSession, VanishedPortIsNamedWithItsError) {
  TReceiveBench b;
  b.rec->OneFax = true;
  b.rec->Session->Options = faxengine::foExitOnError;
  b.UseSimulator({"--call", "1"});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfGtPgDta && b.PageBytes() > 0; }));
  const uint64_t lost = b.bench.NowMs();
  b.bench.device->Fake().FailIoWith(ENXIO);
  EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
  EXPECT_LT(b.FirstMs(faxengine::qfwFaxFinish) - lost, 1000u);
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecFatalTimeout),
            "/dev/fake0: No such device or address");
  EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecDeviceWriteError), "")
      << "the cause goes with its own code only";
}

// An unplugged modem ends the session at once, while it waits for a call as
// in a call, although a failed call would leave it waiting for the next: no
// hang-up goes to a device that is gone, and the error names the port.
TEST(ReceiveSession, AnUnpluggedModemEndsTheSessionAtOnce) {
  const struct {
    const char *name;
    std::vector<std::string> sim;
    uint8_t state;
    std::vector<int32_t> logs;
  } cases[] = {
      {"waiting for a call", {"--answer", "1"}, faxengine::rfWaiting, {}},
      {"page data",
       {"--call", "1"},
       faxengine::rfGtPgDta,
       {faxengine::lcReceiveStart, faxengine::lcReceiveFail}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TReceiveBench b;
    b.UseSimulator(c.sim);
    ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
    ASSERT_TRUE(b.WaitUntil([&] {
      return b.State() == c.state && (c.state != faxengine::rfGtPgDta || b.PageBytes() > 0);
    }));
    const uint64_t lost = b.bench.NowMs();
    b.bench.device->Fake().GoAway(ENODEV);
    EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
    EXPECT_LT(b.FirstMs(faxengine::qfwFaxFinish) - lost, 1000u);
    EXPECT_EQ(faxengine::FaxErrorCause(*b.rec, ec::ecFatalTimeout), "/dev/fake0: No such device");
    EXPECT_EQ(b.Codes(qfwFaxLog), c.logs);
    EXPECT_EQ(b.StatusFlags().back() & 2u, 2u) << "the status display closes";
  }
}

} // namespace

namespace {

// The status display cycle: with ConstantStatus (receive mode keeps its status
// window up) the first notice goes when the session starts and the last only
// when it ends; without it every call has a first and a last notice of its own.
// F and L stand for them, 5 for the call's log 5.
TEST(ReceiveSession, ConstantStatusKeepsOneDisplayCycleForTheSession) {
  struct Case {
    bool constant;
    const char *cycle;
  } cases[] = {{false, "F5LL"}, {true, "F5L"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.constant ? "constant" : "per call");
    TReceiveBench b;
    b.rec->ConstantStatus = c.constant;
    b.UseSimulator({"--call", "1"});
    ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
    ASSERT_TRUE(b.WaitUntil([&] {
      return !b.Codes(qfwFaxLog).empty() && b.Codes(qfwFaxLog).back() == faxengine::lcReceiveOK &&
             b.State() == faxengine::rfWaiting;
    }));
    faxtest::CancelReceive(*b.rec);
    EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
    std::string cycle;
    for (const faxtest::TSessionNotice &n : b.notices) {
      if (n.msg == faxengine::qfwFaxStatus && n.wParam != 0)
        cycle += n.wParam == 1 ? "F" : n.wParam == 2 ? "L" : "?";
      if (n.msg == qfwFaxLog && n.wParam == faxengine::lcReceiveOK)
        cycle += "5";
    }
    EXPECT_EQ(cycle, c.cycle);
    EXPECT_EQ(b.sim->Far()->Pages(), 2);
  }
}

// A cancel while a page arrives: status 42, the finish carries -6005 (no error
// notice), the modem is hung up and the file keeps no part of the page.
TEST(ReceiveSession, CancelWhileAPageArrivesHangsUpAndFinishes) {
  // One long page of white lines: about 50 s at 9600 bit/s.
  std::string lines;
  for (int i = 0; i < 10000; ++i)
    lines += std::string("\x00\x80\xB2\x59\x01\x00", 6);
  std::string doc = qvtest::ScratchDir() + "long.qff";
  qvtest::WriteFile(doc, faxtest::QffBytes({{0, lines}}));
  TReceiveBench b;
  b.UseSimulator({"--call", "1", "--send", doc});
  ASSERT_EQ(b.Start(faxengine::fcClass1), 0);
  ASSERT_TRUE(
      b.WaitUntil([&] { return b.State() == faxengine::rfGtPgDta && b.PageBytes() > 6000; }));
  size_t before = b.Written().size();
  faxtest::CancelReceive(*b.rec);
  EXPECT_EQ(b.Finish(), ec::ecCancelRequested);
  auto statuses = b.StatusCodes();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), faxengine::scUserAbort), statuses.end());
  EXPECT_EQ(b.Codes(qfwFaxError), std::vector<int32_t>{});
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}));
  // A call is up: the modem is taken out of data mode before it hangs up.
  std::string after = b.Written().substr(before);
  size_t escape = after.find("+++");
  ASSERT_NE(escape, std::string::npos);
  EXPECT_NE(after.find("ATH\r", escape), std::string::npos);
  EXPECT_EQ(b.notices.back().msg, faxengine::qfwFaxFinish);
  ASSERT_EQ(b.files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(b.files[0])) << "no page came: no file stays";
}

// Page data that never ends (a modem taking noise for a carrier): the page
// fails once it has run longer than the longest page takes at the session's
// rate, and the file keeps the complete page before it.
TEST(ReceiveSession, EndlessPageDataEndsWithinThePageBound) {
  auto sent = qvmodemsim::BuiltInPages();
  TReceiveBench b;
  b.rec->Session->Options = faxengine::foExitOnError;
  // Four seconds of white lines at 14400 bit/s, in a Class 2 modem's bit order.
  std::string white = Class2PageData(std::string("\x00\x80\xB2\x59\x01\x00", 6));
  white.resize(white.size() - 2); // no DLE ETX
  std::string chunk;
  while (chunk.size() < 7200)
    chunk += white;
  faxtest::TEndlessInput stream(b.bench, chunk, 4000);
  int pages = 0;
  b.bench.Script([&](const std::string &line) -> std::optional<std::string> {
    if (line.find("ATA") != std::string::npos)
      return std::string("\r\n+FCON\r\n\r\n+FTSI:\"555 0100\"\r\n"
                         "\r\n+FDCS:0,5,0,2,0,0,0,0\r\n\r\nOK\r\n");
    if (line.find("AT+FDR") == std::string::npos)
      return std::string("\r\nOK\r\n");
    if (pages++ == 0)
      return "\r\nCONNECT\r\n" + Class2PageData(sent[0].data) +
             "\r\n+FPTS:1\r\n\r\n+FET:0\r\n\r\nOK\r\n";
    stream.Start("\r\nCONNECT\r\n", false);
    return std::nullopt;
  });
  ASSERT_EQ(b.Start(faxengine::fcClass2), 0);
  ASSERT_TRUE(b.WaitUntil([&] { return b.State() == faxengine::rfWaiting; }));
  b.bench.device->Fake().InjectInput("\r\nRING\r\n");
  EXPECT_EQ(b.Finish(), ec::ecFatalTimeout);
  stream.Stop();
  EXPECT_EQ(b.Codes(qfwFaxLog), Logs({faxengine::lcReceiveStart, faxengine::lcReceiveFail}));
  // 1 MiB at 14400 bit/s: 583 s.
  uint64_t boundMs = uint64_t(faxengine::PageDataBoundTicks(*b.rec->Modem)) * 55;
  EXPECT_GE(boundMs, 583000u);
  EXPECT_LE(boundMs, 585000u);
  uint64_t errorMs = b.FirstMs(qfwFaxError);
  EXPECT_GE(errorMs - stream.StartedMs(), boundMs - 55);
  EXPECT_LE(errorMs - stream.StartedMs(), boundMs + 8000);
  EXPECT_GT(stream.Fed(), 1000000u);
  ASSERT_EQ(b.files.size(), 1u);
  ExpectOnlyTheFirstPage(b.files[0], sent[0].data);
}

} // namespace
