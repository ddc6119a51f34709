// The fax components end to end in real time: a send component with its status
// window and a receive component, each on its own port and with its own fax log
// on one history file, pass a two-page fax with a text cover from one to the
// other through two modems joined back to back (SpanDSP's T.31 modems in Class 1,
// the modem simulator in Class 2.0). qvfax does the same with --history, and
// the status window's Cancel button ends a session.
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "faxengine/qt/fax_status_display.h"
#include "faxengine/receive_fax.h"
#include "faxengine/send_fax.h"
#include "faximage/qff_format.h"
#include "faximage/unpacker.h"
#include "platform/date_time.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "serial/testsupport/pty_pair.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/pump.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/source_pages.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/spandsp_bridge/bridge.h"

namespace {

using faxengine::TQfxCustomAbstractFax;

// The deadline in milliseconds for a whole session, above the 140 s time limits given to the
// bridge, the simulator and qvfax.
constexpr uint64_t kSessionMs = 150000;
const char *const kSenderID = "+1 555 0100";
const char *const kReceiverID = "+1 555 0200";
// Dialled by the sender, and expected in the sender's history line.
const char *const kPhone = "5550200";

using qvtest::ReadFile;

// Builds a tool's path from the QV_BINARY_DIR environment variable.
std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

// Decodes one page of a QFF file into a bitmap with ufYield cleared; if the decode fails, a test
// failure is recorded but the image is still returned.
faximage::MonoImage PageImage(const std::string &file, uint32_t page) {
  faximage::UnpackerPtr u;
  faximage::NewUnpacker(u, nullptr, nullptr);
  faximage::ClearUnpackerFlags(*u, faximage::ufYield);
  faximage::MonoImage image;
  EXPECT_EQ(faximage::UnpackPageToBitmap(*u, file, page, false, image), 0) << file << " " << page;
  faximage::FreeUnpacker(u);
  return image;
}

// The page's rows as text, without the white rows above and below its content
// and without white at the right (the sender may add white lines).
std::vector<std::string> InkedRows(const faximage::MonoImage &m) {
  // Each pixel becomes '1' or '0'.
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < m.Height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < m.Width; ++x)
      row += m.Pixel(x, y) ? '1' : '0';
    // find_last_not_of gives npos for an all-white row, and npos + 1 wraps to 0, so the whole row
    // is erased; for "0100" it keeps "01".
    row.erase(row.find_last_not_of('0') + 1);
    rows.push_back(row);
  }
  // Removes the white rows at the bottom and then at the top; rows {"", "01", ""} give {"01"}.
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  size_t first = 0;
  while (first < rows.size() && rows[first].empty())
    ++first;
  return {rows.begin() + long(first), rows.end()};
}

// Reads the page count from the file header; a file shorter than the header gives 0.
uint16_t PageCount(const std::string &file) {
  std::string bytes = ReadFile(file);
  if (bytes.size() < faximage::qffFileHeaderSize)
    return 0;
  return faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data())).PageCount;
}

// Runs of plain status notices count as one: their number depends on timing.
std::vector<std::string> Collapsed(const std::vector<std::string> &events) {
  std::vector<std::string> out;
  for (const std::string &e : events)
    if (!(e == "status" && !out.empty() && out.back() == "status"))
      out.push_back(e);
  return out;
}

// One element per line, so a failed comparison shows each event on its own line.
std::string Joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &e : v)
    s += e + "\n";
  return s;
}

// The sender's events after Collapsed, in order; Check and QvfaxKeepsItsHistory compare against
// this.
const std::vector<std::string> kSenderOrder = {"status first", "log 1",       "status",  "log 2",
                                               "status",       "status last", "finish 0"};
// The receiver reports a plain status before its "status first", and "accept" comes from its
// OnFaxAccept handler.
const std::vector<std::string> kReceiverOrder = {"status",      "status first", "status", "accept",
                                                 "log 4",       "status",       "log 5",  "status",
                                                 "status last", "finish 0"};

// Polls up to 250 times 20 ms, about 5 s, for the link; on failure it prints the given log.
void WaitForLink(const std::string &link, const std::string &log) {
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(log);
}

std::string Link(int com) { return serial::PortFolder() + "COM" + std::to_string(com); }

// SpanDSP's T.31 modems as COMa and COMb, joined back to back, the line run on
// a thread of the test.
class TBackToBack {
public:
  // Creates the bridge on the two links and runs it on a thread only if Start succeeds; otherwise
  // error_ holds the reason and Ok() is false.
  TBackToBack(int comA, int comB) {
    spandspbridge::Options options;
    options.link = Link(comA);
    options.link2 = Link(comB);
    options.timeLimitS = 140;
    bridge_ = std::make_unique<spandspbridge::Bridge>(options);
    if (bridge_->Start(error_))
      runner_ = std::thread([this] { bridge_->Run(); });
  }
  // Stop comes before join so that Run can return; Stop is called even when Start failed.
  ~TBackToBack() {
    bridge_->Stop();
    if (runner_.joinable())
      runner_.join();
  }
  // True only while the runner thread exists, that is, after a successful Start.
  bool Ok() const { return runner_.joinable(); }
  const std::string &Error() const { return error_; }

private:
  std::unique_ptr<spandspbridge::Bridge> bridge_;
  std::thread runner_;
  std::string error_;
};

// Makes a port on owner with the port prompt turned off, so no dialog is shown.
serial::TQfxComPort *MakePort(platform::TComponent &owner, int com) {
  auto *port = new serial::TQfxComPort(&owner);
  port->SetPromptForPort(false);
  port->SetComNumber(uint16_t(com));
  return port;
}

// Runs the calling thread's messages until done holds or the deadline passes.
void PumpUntilDeadline(const std::function<bool()> &done, uint64_t deadline) {
  const uint64_t now = platform::Ticks().NowMs();
  qvtest::PumpUntil(done, deadline > now ? deadline - now : 0);
}

// The sending side (with the status window) on this thread, the receiving side
// on a thread of its own, as two programs would answer their notices; each has
// its port and its fax log on one history file.
class TFaxPair {
public:
  // Builds the sending side on the calling thread; the receiving side is built later on its own
  // thread by ReceiveSide.
  TFaxPair(int sendCom, int receiveCom, faxengine::TFaxClass faxClass, const std::string &dir)
      : receiveCom_(receiveCom), faxClass_(faxClass), dir_(dir) {
    // Both fax logs write to this one history file, which Check reads as a whole.
    history = dir + "fax.his";
    serial::TQfxComPort *sendPort = MakePort(owner_, sendCom);
    status = new faxengine::TQfxFaxStatus(&owner_);
    auto *sendLog = new faxengine::TQfxFaxLog(&owner_);
    sendLog->SetFaxHistoryName(history);
    send = new faxengine::TQfxSendFax(&owner_);
    send->SetComPort(sendPort);
    send->SetStatusDisplay(status);
    send->SetFaxLog(sendLog);
    // Only the sender has a status window, so only its notices are compared with the window.
    Record(*send, sendEvents, sendTrace, sendFinished, true);

    doc = faxtest::WriteSimulatorDocument(dir + "doc.QFF");
    cover = dir + "cover.txt";
    std::ofstream(cover) << "To: receiving station\nFrom: sending station\n\nTwo pages follow.\n";
    send->SetFaxClass(faxClass);
    send->SetStationID(kSenderID);
    send->SetPhoneNumber(kPhone);
    send->SetCoverFile(cover);
    send->SetFaxFileList({doc});
    // The receiver stores its faxes in this folder.
    std::filesystem::create_directories(dir + "in");
  }
  // The receiver thread is still joinable only if Run did not reach its join; stopReceiver_ ends
  // its wait before the join.
  ~TFaxPair() {
    if (receiver_.joinable()) {
      stopReceiver_ = true;
      receiver_.join();
    }
  }

  // Starts both sides and runs the messages until both finished.
  void Run() {
    // One deadline shared by both sides.
    const uint64_t deadline = platform::Ticks().NowMs() + kSessionMs;
    receiver_ = std::thread([this, deadline] { ReceiveSide(deadline); });
    // The call comes once the receiver waits: it then reports while waiting.
    PumpUntilDeadline([this] { return receiveNotices_ > 0 || receiveDone_; }, deadline);
    send->StartTransmit();
    PumpUntilDeadline([this] { return sendFinished; }, deadline);
    // On a timeout the send is cancelled so that the port is released.
    if (!sendFinished) {
      ADD_FAILURE() << "the sender did not finish";
      send->CancelFax();
    }
    // The receiver ends on its own, when it finishes or its deadline passes.
    receiver_.join();
  }

  std::string history, doc, cover;
  // Kept so Record and Check can read the window's controls.
  faxengine::TQfxFaxStatus *status;
  faxengine::TQfxSendFax *send;
  std::vector<std::string> sendEvents, receiveEvents, statusMismatches;
  // Every notice with its status code, for the failure messages.
  std::vector<std::string> sendTrace, receiveTrace;
  std::string receivedFile;
  // The IDs as each side's RemoteID gave them (Class 1 pads them with blanks).
  std::string senderSeen, receiverSeen;
  // Each is set by that side's finish handler, on the thread that runs that side.
  bool sendFinished = false, receiveFinished = false;

private:
  // The receiving side's owner and components live on this thread, and its notices are pumped
  // here.
  void ReceiveSide(uint64_t deadline) {
    platform::TComponent owner;
    serial::TQfxComPort *port = MakePort(owner, receiveCom_);
    auto *log = new faxengine::TQfxFaxLog(&owner);
    log->SetFaxHistoryName(history);
    auto *receive = new faxengine::TQfxReceiveFax(&owner);
    receive->SetComPort(port);
    receive->SetFaxLog(log);
    Record(*receive, receiveEvents, receiveTrace, receiveFinished, false);
    receive->SetOnFaxAccept(
        [this](TQfxCustomAbstractFax &, bool &) { receiveEvents.push_back("accept"); });
    receive->SetFaxClass(faxClass_);
    receive->SetStationID(kReceiverID);
    // The session ends after one fax, so receiveFinished can become true.
    receive->SetOneFax(true);
    receive->SetDestinationDir(dir_ + "in");
    // An exception from StartReceive is recorded as a failure, and receiveDone_ lets Run stop
    // waiting.
    try {
      receive->StartReceive();
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
      receiveDone_ = true;
      return;
    }
    // Ends when the receiver finishes, when the destructor asks it to stop, or at the deadline.
    PumpUntilDeadline([this] { return receiveFinished || stopReceiver_; }, deadline);
    if (!receiveFinished) {
      ADD_FAILURE() << "the receiver did not finish";
      receive->CancelFax();
    }
    receiveDone_ = true;
  }

  // Hooks the status, log, error and finish handlers so each notice is added to events and, with
  // its status code, to trace.
  void Record(TQfxCustomAbstractFax &fax, std::vector<std::string> &events,
              std::vector<std::string> &trace, bool &finished, bool withWindow) {
    fax.SetOnFaxStatus(
        [this, &events, &trace, withWindow](TQfxCustomAbstractFax &cp, bool first, bool last) {
          // "first" wins when a notice is both first and last.
          events.push_back(first ? "status first" : last ? "status last" : "status");
          trace.push_back(events.back() + " " + std::to_string(cp.StatusCode()));
          // Run waits for this count before it starts the send.
          if (!withWindow)
            ++receiveNotices_;
          // The window has just been updated with this notice (the last only hides it).
          if (withWindow && !last) {
            // The window's message label must show the same text as StatusMsg gives for the
            // current code.
            const std::string shown = status->StandardDisplay()->fsStatusMsg->text().toStdString();
            const std::string expected = cp.StatusMsg(cp.StatusCode());
            if (shown != expected)
              statusMismatches.push_back(std::to_string(cp.StatusCode()) + ": \"" + shown +
                                         "\" for \"" + expected + "\"");
          }
        });
    fax.SetOnFaxLog(
        [this, &events, &trace](TQfxCustomAbstractFax &cp, faxengine::TFaxLogCode code) {
          events.push_back("log " + std::to_string(code));
          trace.push_back(events.back());
          // When a receive starts, the received file and the sender's ID are stored; when a
          // transmit succeeds, the receiver's ID is stored.
          if (code == faxengine::lcReceiveStart) {
            receivedFile = cp.FaxFile();
            senderSeen = cp.RemoteID();
          } else if (code == faxengine::lcTransmitOK) {
            receiverSeen = cp.RemoteID();
          }
        });
    fax.SetOnFaxError([&events, &trace](TQfxCustomAbstractFax &, int code) {
      events.push_back("error " + std::to_string(code));
      trace.push_back(events.back());
    });
    fax.SetOnFaxFinish([&events, &trace, &finished](TQfxCustomAbstractFax &, int code) {
      events.push_back("finish " + std::to_string(code));
      trace.push_back(events.back());
      // Run and ReceiveSide wait on this flag.
      finished = true;
    });
  }

  int receiveCom_;
  faxengine::TFaxClass faxClass_;
  std::string dir_;
  platform::TComponent owner_;
  std::thread receiver_;
  // Written on the receiver thread and read while the main thread pumps, so these are atomic.
  std::atomic<int> receiveNotices_{0};
  std::atomic<bool> receiveDone_{false}, stopReceiver_{false};
};

class ComponentsE2E : public testing::Test {
protected:
  // Gives each test its own scratch folder named after the test.
  void SetUp() override {
    dir =
        qvtest::ScratchDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir);
    // The history's date and time as fixed words, so its lines can be compared whole.
    saved = platform::SetDateTimeFormats({"DATE", "TIME", "HH:MM"});
  }
  // Puts back the date and time formats that SetUp replaced.
  void TearDown() override { platform::SetDateTimeFormats(saved); }

  // Checks both event orders, the status window, the history file and the received pages against
  // what was sent.
  void Check(TFaxPair &pair) {
    EXPECT_EQ(Joined(Collapsed(pair.sendEvents)), Joined(kSenderOrder)) << Joined(pair.sendEvents);
    EXPECT_EQ(Joined(Collapsed(pair.receiveEvents)), Joined(kReceiverOrder))
        << Joined(pair.receiveEvents);
    EXPECT_EQ(Joined(pair.statusMismatches), "");
    // The window must be hidden once the session is over.
    EXPECT_FALSE(pair.status->StandardDisplay()->isVisible());

    ASSERT_FALSE(pair.receivedFile.empty());
    const std::string start =
        "Transmit " + pair.doc + " to " + kPhone + " started at DATE TIME\r\n";
    // Trailing blanks are cut before comparing, because Class 1 pads the IDs.
    EXPECT_EQ(pair.senderSeen.substr(0, pair.senderSeen.find_last_not_of(' ') + 1), kSenderID);
    EXPECT_EQ(pair.receiverSeen.substr(0, pair.receiverSeen.find_last_not_of(' ') + 1),
              kReceiverID);
    const std::string received =
        "Receive " + pair.receivedFile + " from " + pair.senderSeen + " started at DATE TIME\r\n";
    const std::string sendOK =
        "Transmit to " + pair.receiverSeen + " finished OK at DATE TIME 0\r\n\r\n";
    const std::string receiveOK = "Receive finished OK at DATE TIME\r\n\r\n";
    // Which side logs its end first depends on the line.
    const std::string history = ReadFile(pair.history);
    EXPECT_TRUE(history == start + received + sendOK + receiveOK ||
                history == start + received + receiveOK + sendOK)
        << history;

    // Three pages: the cover, then the document's two pages.
    ASSERT_EQ(PageCount(pair.receivedFile), 3);
    EXPECT_GT(PageImage(pair.receivedFile, 1).Height, 0u); // the cover
    for (uint32_t page = 1; page <= 2; ++page) {
      SCOPED_TRACE(page);
      faximage::MonoImage sent = PageImage(pair.doc, page);
      faximage::MonoImage got = PageImage(pair.receivedFile, page + 1);
      // The received page may be taller, but once the white is trimmed, its inked rows must equal
      // the sent page's.
      EXPECT_GE(got.Height, sent.Height);
      const std::vector<std::string> sentRows = InkedRows(sent);
      EXPECT_FALSE(sentRows.empty());
      EXPECT_TRUE(InkedRows(got) == sentRows);
    }
  }

  std::string dir;
  platform::TDateTimeFormats saved;
};

// Class 1 between ports 41 and 42, joined by the SpanDSP bridge.
TEST_F(ComponentsE2E, Class1ThroughSpanDspBackToBack) {
  TBackToBack line(41, 42);
  ASSERT_TRUE(line.Ok()) << line.Error();
  TFaxPair pair(41, 42, faxengine::fcClass1, dir);
  pair.Run();
  Check(pair);
}

// Class 2.0 through the simulator, which joins its links 43 and 44 with --line.
TEST_F(ComponentsE2E, Class20ThroughTheModemSimulator) {
  qvtest::Child sim({Tool("qvmodemsim"), Link(43), "--line", Link(44), "--time-limit", "140"},
                    dir + "sim.out");
  WaitForLink(Link(43), dir + "sim.out");
  WaitForLink(Link(44), dir + "sim.out");
  {
    TFaxPair pair(43, 44, faxengine::fcClass2_0, dir);
    pair.Run();
    Check(pair);
  }
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
}

// qvfax's events, without the numbers that depend on the session.
std::vector<std::string> QvfaxEvents(const std::string &out) {
  std::vector<std::string> events;
  std::istringstream lines(out);
  std::string line;
  static const std::regex status("status [0-9]+( first| last)?");
  while (std::getline(lines, line)) {
    if (std::regex_match(line, status))
      events.push_back("status" + line.substr(line.find_last_of("0123456789") + 1));
    else if (line.rfind("log ", 0) == 0)
      events.push_back(line.substr(0, 5));
    else if (line == "accept" || line.rfind("finish", 0) == 0 || line.rfind("error", 0) == 0)
      events.push_back(line);
  }
  // Merges runs of plain status, as for the components.
  return Collapsed(events);
}

TEST_F(ComponentsE2E, QvfaxKeepsItsHistory) {
  TBackToBack line(45, 46);
  ASSERT_TRUE(line.Ok()) << line.Error();
  const std::string doc = faxtest::WriteSimulatorDocument(dir + "doc.QFF");
  const std::string cover = dir + "cover.txt";
  std::ofstream(cover) << "Two pages follow.\n";
  std::filesystem::create_directories(dir + "in");
  qvtest::Child receiver({Tool("qvfax"), "receive", "--port", "46", "--dir", dir + "in", "--class",
                          "1", "--id", kReceiverID, "--one-fax", "--history", dir + "receive.his",
                          "--time-limit", "140"},
                         dir + "receive.out");
  // The call comes once the receiver waits: it then reports while waiting.
  for (int i = 0; i < 3000 && ReadFile(dir + "receive.out").find("status") == std::string::npos;
       ++i)
    poll(nullptr, 0, 20);
  qvtest::Child sender({Tool("qvfax"), "send", "--port", "45", "--to", kPhone, "--class", "1",
                        "--id", kSenderID, "--cover", cover, doc, "--history", dir + "send.his",
                        "--time-limit", "140"},
                       dir + "send.out");
  EXPECT_EQ(sender.Wait(int(kSessionMs)), 0) << ReadFile(dir + "send.out");
  EXPECT_EQ(receiver.Wait(30000), 0) << ReadFile(dir + "receive.out");

  const std::string sendOut = ReadFile(dir + "send.out");
  const std::string receiveOut = ReadFile(dir + "receive.out");
  EXPECT_EQ(Joined(QvfaxEvents(sendOut)), Joined(kSenderOrder)) << sendOut;
  EXPECT_EQ(Joined(QvfaxEvents(receiveOut)), Joined(kReceiverOrder)) << receiveOut;

  // Two digits per date and time field, as the history writes them with the default formats.
  const std::string dt = "[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
  const std::string sendHistory = ReadFile(dir + "send.his");
  // The receiver's ID may be followed by blanks; the "+" is escaped for the regex.
  EXPECT_TRUE(std::regex_match(sendHistory,
                               std::regex("Transmit " + doc + " to " + kPhone + " started at " +
                                          dt + "\r\nTransmit to \\+1 555 0200 * finished OK at " +
                                          dt + " 0\r\n\r\n")))
      << sendHistory;
  const std::string receiveHistory = ReadFile(dir + "receive.his");
  // The receiver's first fax in its folder is expected to be named FAX0001.QFF.
  EXPECT_TRUE(std::regex_match(receiveHistory,
                               std::regex("Receive " + dir +
                                          "in/FAX0001.QFF from \\+1 555 0100 * "
                                          "started at " +
                                          dt + "\r\nReceive finished OK at " + dt + "\r\n\r\n")))
      << receiveHistory;
}

// A modem on COMn that says OK to every command line.
class TOkModem {
public:
  // Opens the pseudo-terminal for COMn and answers "OK" on a thread each time a carriage return
  // arrives.
  explicit TOkModem(int com) : pty_(com) {
    answerer_ = std::thread([this] {
      // Each Receive waits at most 50 ms, so stop_ is checked often and the destructor's join
      // returns soon.
      while (!stop_)
        if (pty_.Receive(1, 50) == "\r")
          pty_.Send("\r\nOK\r\n");
    });
  }
  ~TOkModem() {
    stop_ = true;
    answerer_.join();
  }
  bool Ok() const { return pty_.Ok(); }

private:
  serial::PtyPort pty_;
  std::atomic<bool> stop_{false};
  std::thread answerer_;
};

// The status window's Cancel button ends a running session: a receiver waiting
// for a call.
TEST(StatusWindowCancel, EndsTheSession) {
  // Clicks Cancel on a Class 1 receiver waiting for a call, and expects the finish code
  // ecCancelRequested.
  TOkModem modem(47);
  ASSERT_TRUE(modem.Ok());
  platform::TComponent owner;
  auto *port = new serial::TQfxComPort(&owner);
  port->SetPromptForPort(false);
  port->SetComNumber(47);
  auto *status = new faxengine::TQfxFaxStatus(&owner);
  auto *fax = new faxengine::TQfxReceiveFax(&owner);
  fax->SetComPort(port);
  fax->SetStatusDisplay(status);
  fax->SetFaxClass(faxengine::fcClass1);
  // 1 marks "not finished yet"; the finish handler replaces it with its code.
  int finish = 1;
  fax->SetOnFaxFinish([&](faxengine::TQfxCustomAbstractFax &, int code) { finish = code; });
  // Tells the window which fax its Cancel button acts on.
  status->StandardDisplay()->Fax = fax;
  fax->StartReceive();
  // Cancelling needs the running session, which the port's thread sets up.
  ASSERT_EQ(platform::WaitAndPump([&] { return fax->FaxData()->Session->SessionActive; },
                                  platform::Ticks().NowMs() + 30000),
            platform::wrDone);
  status->StandardDisplay()->fsCancel->click();
  // Pumps until the finish handler has run, at most 30 s.
  platform::WaitAndPump([&] { return finish != 1; }, platform::Ticks().NowMs() + 30000);
  EXPECT_EQ(finish, runtime::errc::ecCancelRequested);
}

} // namespace
