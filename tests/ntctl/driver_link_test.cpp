// The controller's end of the driver link against backends of the test's
// making: offered documents rendered and saved, refusals, render failures,
// foreign sockets, bad records, shutdown, and a backend written in Python.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "ntctl/fax_driver_interface.h"
#include "ntctl/printed_queue.h"
#include "ntctl/render_folder.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/run_program.h"
#include "printlink/link_offer.h"
#include "tests/common/file_io.h"
#include "tests/common/pump.h"
#include "tests/common/test_dirs.h"
#include "tests/printlink/support/link_folder.h"

namespace ntctl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace printlink;

// Falls back to 65534 when there is no "nobody" entry.
uid_t NobodyUid() {
  passwd *p = getpwnam("nobody");
  return p ? p->pw_uid : 65534;
}

// The test thread is the handlers' thread: its messages are pumped.
using qvtest::PumpUntil;

// A PostScript document of pages blank pages.
std::string Pages(int pages) {
  // Each showpage emits one blank page, so Pages(2) renders to a two-page fax.
  std::string text = "%!PS\n";
  for (int i = 0; i < pages; ++i)
    text += "showpage\n";
  return text;
}

// The page count of the QFF at path, or -1 when it is none.
int QffPages(const std::string &path) {
  // Gives -1 when the header cannot be read or lacks the QFF signature.
  faximage::TQffFileHeader header;
  if (faximage::ReadQffHeader(path, header) != 0 || !faximage::HasQffSignature(header))
    return -1;
  return header.PageCount;
}

// A zero-length wait only polls, so a PumpUntil condition can use it and keep pumping the test
// thread's messages.
template <class T> bool Ready(const std::future<T> &f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A socket listening at name in the link folder, set up under the hidden
// name first as a backend does.
int ListenAt(const std::string &name) {
  // Binds and listens under the dot-name and only then renames the socket to its public name. The
  // public name therefore never stands for a socket that is not yet listening. Gives -1 when any
  // step fails.
  std::string hidden = LinkFolder() + "/." + name;
  sockaddr_un address{};
  socklen_t length = 0;
  LinkAddress(hidden, address, length);
  TFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (bind(listener.Get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(listener.Get(), 4) != 0 ||
      rename(hidden.c_str(), (LinkFolder() + "/" + name).c_str()) != 0)
    return -1;
  return listener.Release();
}

// The controller's answer on a backend's link: its event, 0 when the link
// was closed unanswered, -1 when nothing came in limitMs.
long AnswerOn(int link, int limitMs) {
  std::uint8_t buffer[kFaxDriverMessageSize];
  int fd = -1;
  // Waits up to limitMs for the link to become readable before receiving. A descriptor passed with
  // the record is closed at once, so none leaks from the test.
  long got = WaitReadable(link, -1, limitMs) > 0 ? ReceiveDriverRecord(link, buffer, &fd) : -1;
  if (fd >= 0)
    close(fd);
  // A positive length is decoded to its event. A 0 (closed) or a negative value is passed on as it
  // came.
  return got > 0 ? DecodeDriverMessage(buffer, std::size_t(got)).Event : got;
}

class DriverLinkTest : public testing::Test {
protected:
  // The quit message is cleared before and after each test so one test's quit does not end
  // another's pumping. out_ is made empty again so the fs::is_empty checks see only this test's
  // files.
  void SetUp() override {
    if (!folder_.Ok())
      GTEST_SKIP() << "the link folder belongs to lp: needs root and the lp user";
    platform::ClearQuitMessage();
    out_ = qvtest::ScratchDir() + "out/";
    fs::remove_all(out_);
    fs::create_directories(out_);
  }
  void TearDown() override { platform::ClearQuitMessage(); }

  // A printed document of text, offered as job on a thread of its own (root
  // serves the link here, as the print system may).
  std::future<TOfferOutcome> Offer(const std::string &text, const std::string &job = "1",
                                   const std::string &docName = "Quarterly report",
                                   const std::string &options = "A4 FINE NEW",
                                   int answerWaitMs = kAnswerWaitMs) {
    // The text goes to a file named after the job, so concurrent offers use separate files. The
    // lambda copies its arguments, so it stays valid after Offer returns. It runs on its own
    // thread because the handlers run on the test thread, which has to keep pumping while
    // OfferDocument waits for an answer.
    std::string path = qvtest::ScratchDir() + "printed-" + job;
    qvtest::WriteFile(path, text);
    return std::async(std::launch::async, [=] {
      TFd document(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      TOffer offer;
      offer.Folder = LinkFolder();
      // The test runs as root, so the controller sees uid 0 as the peer; the first test checks
      // this with LastPeerUid.
      offer.User = getuid();
      offer.DocName = docName;
      offer.Options = options;
      offer.Document = document.Get();
      offer.AnswerWaitMs = answerWaitMs;
      return OfferDocument(offer);
    });
  }

  // The texts of the message boxes shown through the scripted service, in the order shown.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto &b : messages_.Boxes())
      texts.push_back(b.Text);
    return texts;
  }

  linktest::TLinkFolder folder_;
  std::string out_;
  platform::TScriptedMessageService messages_;
  // Declared after messages_, so the scope is made after the service and ended before it.
  platform::TMessageServiceScope scope_{messages_};
};

// OnDocStart names the QFF and OnDocEnd reads its page count. The test then checks that the
// handlers ran on the test thread, that STANDARD left page 1 without the high-resolution flag, and
// that the file's mode is 0600. It also checks that nothing is left in the link folder and that no
// box was shown.
TEST_F(DriverLinkTest, AnOfferedFaxIsSavedWhereDocStartSaysThenDocEndRuns) {
  TQfxFaxDriverInterface link;
  std::string qff = out_ + "FAX00000.QFF";
  std::thread::id handlerThread;
  std::string seenDocName, endName, atEnd;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    handlerThread = std::this_thread::get_id();
    seenDocName = sender.DocName();
    sender.FileName = qff;
  };
  int pagesAtEnd = 0;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &sender) {
    endName = sender.FileName;
    pagesAtEnd = QffPages(qff);
  };
  auto outcome = Offer(Pages(2), "1", "Quarterly report", "A4 STANDARD NEW");
  // Both the offer's answer and OnDocEnd have to come before the checks.
  EXPECT_TRUE(PumpUntil([&] { return Ready(outcome) && !endName.empty(); }));
  EXPECT_EQ(outcome.get().Result, orTaken);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(seenDocName, "Quarterly report");
  EXPECT_EQ(endName, qff);
  EXPECT_EQ(pagesAtEnd, 2);
  faximage::TQffPageHeader page;
  ASSERT_EQ(faximage::ReadQffPageHeader(qff, 1, page), 0);
  EXPECT_EQ(page.Flags & faximage::pfHighRes, 0); // the job's options were followed
  EXPECT_EQ(fs::status(qff).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(link.LastPeerUid(), 0);
  EXPECT_TRUE(fs::is_empty(LinkFolder()));
  EXPECT_TRUE(Boxes().empty());
}

// OnDocEnd of "first" runs a nested pump loop, as a dialog would. Inside it the second offer is
// made and answered, and both documents are pending: the first is still open, the second is
// queued. The second's events may come only after that handler returns, which the event order
// checks.
TEST_F(DriverLinkTest, AnOpenDocEndNeitherStallsTheNextOfferNorRunsItsEventsInside) {
  TQfxFaxDriverInterface link;
  int next = 0;
  std::vector<std::string> events;
  bool closeDialog = false;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    events.push_back("start " + sender.DocName());
    sender.FileName = out_ + "FAX0000" + std::to_string(next++) + ".QFF";
  };
  std::future<TOfferOutcome> second;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &sender) {
    events.push_back("end " + sender.DocName());
    // Only the first document's end nests. Without this return, the second's end would offer
    // again, and so on without end.
    if (sender.DocName() != "first")
      return;
    // The dialog's own loop runs while the user thinks: the next backend
    // is answered all the same, its document waits for this one.
    second = Offer(Pages(2), "2", "second");
    EXPECT_TRUE(PumpUntil([&] { return Ready(second); }, 10000));
    // The link queues a document just after it answers its backend.
    EXPECT_TRUE(PumpUntil([&] { return link.PendingDocuments() == 2u; }, 10000))
        << link.PendingDocuments();
    closeDialog = true;
  };
  auto first = Offer(Pages(1), "1", "first");
  EXPECT_TRUE(PumpUntil([&] { return events.size() == 4; }));
  EXPECT_TRUE(closeDialog);
  EXPECT_EQ(first.get().Result, orTaken);
  EXPECT_EQ(second.get().Result, orTaken);
  EXPECT_EQ(events,
            (std::vector<std::string>{"start first", "end first", "start second", "end second"}));
  EXPECT_EQ(QffPages(out_ + "FAX00000.QFF"), 1);
  EXPECT_EQ(QffPages(out_ + "FAX00001.QFF"), 2);
  EXPECT_EQ(link.PendingDocuments(), 0u);
}

// Each limit comes from an environment variable. QV_FAX_MAX_BYTES=8 is below the 14 bytes of
// Pages(1). A minimum free space of 10^18 bytes shows in the reason as 10^12 MB, at 10^6 bytes to
// the MB. A refusal travels in the answer and leaves no event, no stored copy and no output.
TEST_F(DriverLinkTest, ADocumentPastTheLimitsIsRefusedUnrenderedAndUnkept) {
  TQfxFaxDriverInterface link;
  int events = 0;
  link.OnDocStart = [&](TQfxFaxDriverInterface &) { ++events; };
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ++events; };
  struct Case {
    const char *variable, *value;
    std::string reason;
  } cases[] = {
      {"QV_FAX_MAX_BYTES", "8", "the document takes more than 8 bytes"},
      // The controller's own copy keeps the margin on the user's disk.
      {"QV_FAX_MIN_FREE_BYTES", "1000000000000000000",
       "less than 1000000000000 MB would stay free for the user's printed documents"},
  };
  int job = 0;
  for (const Case &c : cases) {
    setenv(c.variable, c.value, 1);
    auto outcome = Offer(Pages(1), std::to_string(++job));
    EXPECT_TRUE(PumpUntil([&] { return Ready(outcome); }));
    // The variable is read while the offer is handled, so it stays set until the answer is in and
    // is cleared before the next case.
    unsetenv(c.variable);
    TOfferOutcome o = outcome.get();
    EXPECT_EQ(o.Result, orRefused) << c.reason;
    EXPECT_EQ(o.Reason, c.reason);
  }
  // Pumps for 100 ms with no condition, so any late event would still be counted.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(link.PendingDocuments(), 0u);
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_TRUE(fs::is_empty(platform::GetAppDir() + TQfxFaxDriverInterface::kPrintedFolder));
}

// These documents are taken, then fail to render or to pass the check. The user learns why from a
// message box, and neither event runs. The cases: plain text is an unknown format, a DSC comment
// of zero pages, 2000 pages against a limit of 1000, and stripes of about a megabyte a page under
// a 2000000-byte cap, shown as 2 MB. The last case's check returns "no room here", which becomes
// the reason as it stands.
TEST_F(DriverLinkTest, ADocumentThatDoesNotRenderIsToldToItsUserAndRunsNoEvent) {
  TQfxFaxDriverInterface link;
  int events = 0;
  link.OnDocStart = [&](TQfxFaxDriverInterface &) { ++events; };
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ++events; };
  // A few hundred bytes whose pages code into about a megabyte each.
  const std::string stripes = "%!PS\n1 1 50 { pop 0.4 setlinewidth 0 1.1 595 { 0 moveto 0 842 "
                              "rlineto } for stroke showpage } for\n";
  struct Case {
    std::string document;
    const char *cap; // QV_FAX_MAX_BYTES
    std::string check;
    std::string reason;
  } cases[] = {
      {"plain words\n", "", "",
       "unsupported document format (only PDF, PostScript, TIFF and pictures are "
       "rendered)"},
      {"%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n", "", "", "the document has no pages"},
      {"%!PS\n1 1 2000 {showpage} for\n", "", "",
       "the document has more than 1000 pages; a fax can carry at most 1000"},
      {stripes, "2000000", "", "the fax would take more than 2 MB"},
      {Pages(1), "", "no room here", "no room here"},
  };
  int n = 0;
  for (const Case &c : cases) {
    if (*c.cap)
      setenv("QV_FAX_MAX_BYTES", c.cap, 1);
    // The check gets the document's size, which must be positive, and its non-empty return becomes
    // the refusal reason. The callback captures c by reference and is set again for each case.
    link.SetDocumentCheck([&](long long size) {
      EXPECT_GT(size, 0);
      return c.check;
    });
    std::size_t boxes = Boxes().size();
    auto outcome = Offer(c.document, std::to_string(++n), "Minutes");
    // The box comes after the answer, so the wait is for both.
    EXPECT_TRUE(PumpUntil([&] { return Ready(outcome) && Boxes().size() > boxes; }));
    unsetenv("QV_FAX_MAX_BYTES");
    EXPECT_EQ(outcome.get().Result, orTaken) << c.reason;
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back(),
              "The printed document \"Minutes\" could not be saved as a fax: " + c.reason);
  }
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(fs::is_empty(out_));
}

// OnDocStart sets a file name, but saving fails. An empty name leaves the default, and there is no
// outgoing folder to use. An existing file is not overwritten. A path under a regular file fails
// with ENOTDIR. A huge free-space margin fails once the fax is rendered. No OnDocEnd runs in any
// case.
TEST_F(DriverLinkTest, AFaxThatCannotBeSavedIsToldAndOverwritesNothing) {
  TQfxFaxDriverInterface link;
  std::string written = out_ + "FAX00001.QFF";
  qvtest::WriteFile(written, "an earlier fax");
  std::string reserved = out_ + "FAX00002.QFF";
  struct Case {
    std::string fileName; // empty: left at its default
    const char *minFree;  // QV_FAX_MIN_FREE_BYTES
    std::string reason;
  } cases[] = {
      {"", "", "no outgoing folder to save it in"},
      {written, "", written + " already holds a fax"},
      {written + "/FAX00003.QFF", "", "cannot write " + written + "/FAX00003.QFF: Not a directory"},
      {reserved, "1000000000000000000",
       "less than 1000000000000 MB would stay free in the "
       "outgoing folder"},
  };
  int ends = 0;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ++ends; };
  int n = 0;
  for (const Case &c : cases) {
    // Set again for each case so it sees that case. For cases that name a file, the empty reserved
    // file stands for the name a document start reserves.
    link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
      if (!c.fileName.empty()) {
        qvtest::WriteFile(reserved, ""); // as a document start reserves its name
        sender.FileName = c.fileName;
      }
      // Once rendered: the margin counts for the outgoing folder alone.
      if (*c.minFree)
        setenv("QV_FAX_MIN_FREE_BYTES", c.minFree, 1);
    };
    std::size_t boxes = Boxes().size();
    auto outcome = Offer(Pages(1), std::to_string(++n), "Letter");
    EXPECT_TRUE(PumpUntil([&] { return Ready(outcome) && Boxes().size() > boxes; }));
    unsetenv("QV_FAX_MIN_FREE_BYTES");
    EXPECT_EQ(outcome.get().Result, orTaken);
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back(),
              "The printed document \"Letter\" could not be saved as a fax: " + c.reason);
  }
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(qvtest::ReadFile(written), "an earlier fax");
  // The reserved file, written empty by OnDocStart, is deleted when its save fails.
  EXPECT_FALSE(fs::exists(reserved)); // its reserved name is given back
}

// A server in the link folder of the test's making: bound by root under the
// hidden name of name, the socket then owned by owner and listening as
// listener; offers a document to each connection as a backend does and
// counts the connections that reach it until none came for 2 s.
class TForeignServer {
public:
  // The child binds under the hidden name and opens the socket to all with chmod 0666. It gives
  // the socket to owner, switches all its uids to listener and listens. Only then does it tell the
  // parent through the pipe, and the parent, as root, renames the socket into view. The child
  // offers a document on each connection, stops after 2 s without one, and exits with the count.
  // It exits with 99 when its setup failed and 100 as soon as one offer was answered.
  TForeignServer(const std::string &name, uid_t owner, uid_t listener) {
    std::string hidden = LinkFolder() + "/." + name, path = LinkFolder() + "/" + name;
    sockaddr_un address{};
    socklen_t length = 0;
    LinkAddress(hidden, address, length);
    std::string printed = qvtest::ScratchDir() + "foreign.ps";
    qvtest::WriteFile(printed, Pages(1));
    TFd document(open(printed.c_str(), O_RDONLY | O_CLOEXEC));
    // Made before the fork: the child may not allocate.
    TFaxDriverMessage start = MakeDriverMessage(fdeDocStart, "Foreign");
    TFaxDriverMessage options = MakeDriverMessage(fdeDocOptions, "A4 FINE NEW");
    int ready[2];
    if (pipe(ready) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only system calls from here: the test process has other threads.
      close(ready[0]);
      int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
          chmod(hidden.c_str(), 0666) != 0 || lchown(hidden.c_str(), owner, owner) != 0 ||
          setresuid(listener, listener, listener) != 0 || listen(fd, 4) != 0)
        _exit(99);
      // Written after listen succeeded, so the parent never renames a socket that is not yet
      // listening.
      [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
      int connections = 0;
      while (WaitReadable(fd, -1, 2000) > 0) {
        int c = accept(fd, nullptr, nullptr);
        ++connections;
        SendDriverRecord(c, start, document.Get());
        SendDriverRecord(c, options);
        char b[300];
        // Any reply within 3 s counts as an answer. Exit code 100 keeps an answer apart from small
        // connection counts.
        if (WaitReadable(c, -1, 3000) > 0 && recv(c, b, sizeof(b), MSG_DONTWAIT) > 0)
          _exit(100); // the controller answered: it took or refused the document
        close(c);
      }
      _exit(connections);
    }
    // The parent closes its write end so the read below sees end of file, and returns 0, if the
    // child exits before writing.
    close(ready[1]);
    char r;
    // The parent, as root, may name it in the folder.
    ok_ = read(ready[0], &r, 1) == 1 && rename(hidden.c_str(), path.c_str()) == 0;
    close(ready[0]);
  }
  // How many connections came (100: one was answered).
  int Connections() {
    int status = -1;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Ok() const { return ok_; }

private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// A socket owned by nobody but listened on by lp is never connected to. A socket owned by lp but
// listened on by nobody gets one connection, which is left unanswered. Neither case may start a
// document, leave one pending or store one.
TEST_F(DriverLinkTest, SocketsThePrintSystemDoesNotServeAreLeftAlone) {
  TQfxFaxDriverInterface link;
  bool ran = false;
  link.OnDocStart = [&](TQfxFaxDriverInterface &) { ran = true; };
  // The entry is copied because NobodyUid calls getpwnam again, which may reuse the storage the
  // first call returned.
  passwd lp = *getpwnam("lp");
  struct Case {
    const char *name;
    uid_t owner, listener;
    int connections;
  } cases[] = {
      {"a socket of another user", NobodyUid(), lp.pw_uid, 0},
      {"another user behind the print system's socket", lp.pw_uid, NobodyUid(), 1},
  };
  for (const Case &c : cases) {
    std::string name = LinkSocketName();
    TForeignServer server(name, c.owner, c.listener);
    ASSERT_TRUE(server.Ok()) << c.name;
    EXPECT_EQ(server.Connections(), c.connections) << c.name;
    fs::remove(LinkFolder() + "/" + name);
  }
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(ran);
  EXPECT_EQ(link.PendingDocuments(), 0u);
  EXPECT_TRUE(fs::is_empty(platform::GetAppDir() + TQfxFaxDriverInterface::kPrintedFolder));
}

// The backend gave up before the controller's answer came (as when the
// controller is killed between storing a document and answering): the
// document is a fax all the same, and the job's offer that says so is taken
// without a second one. The same job printed again is a fax again.
TEST_F(DriverLinkTest, AJobWhoseAnswerWasLostIsOneFaxWhenOfferedAgain) {
  // The job key at the end of the options ties the offers together. With AnswerWaitMs 0 the
  // backend does not wait, so the result is orNoAnswer, yet one fax is made. RETRY with the same
  // key is taken without a new fax, even twice. NEW with that key makes a second fax, and RETRY
  // under another key makes a third. faxes counts starts and ends counts ends.
  TQfxFaxDriverInterface link;
  int faxes = 0;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    sender.FileName = out_ + "FAX0000" + std::to_string(faxes++) + ".QFF";
  };
  int ends = 0;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ++ends; };
  const std::string key = " urn:uuid:5eed0000-0000-4000-8000-000000000001";
  struct Step {
    const char *name;
    std::string ticket;
    int answerWaitMs;
    TOfferResult result;
    int faxes; // after it
  } steps[] = {
      {"its answer is lost", "A4 FINE NEW" + key, 0, orNoAnswer, 1},
      {"offered again", "A4 FINE RETRY" + key, kAnswerWaitMs, orTaken, 1},
      {"again after that", "A4 FINE RETRY" + key, kAnswerWaitMs, orTaken, 1},
      {"printed again", "A4 FINE NEW" + key, kAnswerWaitMs, orTaken, 2},
      {"another job's retry", "A4 FINE RETRY urn:uuid:5eed0000-0000-4000-8000-000000000002",
       kAnswerWaitMs, orTaken, 3},
  };
  int job = 0;
  for (const Step &step : steps) {
    auto outcome = Offer(Pages(1), std::to_string(++job), "Once", step.ticket, step.answerWaitMs);
    // Also waits for nothing pending, so each step starts with the link idle.
    EXPECT_TRUE(PumpUntil([&] {
      return Ready(outcome) && ends == step.faxes && link.PendingDocuments() == 0;
    })) << step.name;
    // Another 200 ms of pumping lets an extra fax show in ends before the check.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(outcome.get().Result, step.result) << step.name;
    EXPECT_EQ(ends, step.faxes) << step.name;
  }
  EXPECT_EQ(faxes, 3);
}

// What an earlier controller left in the folder of printed documents, at
// every step of its way to a fax: the start takes each on from there, and
// none becomes a fax twice.
TEST_F(DriverLinkTest, AStartTakesOnEachDocumentWhereAnEarlierControllerLeftIt) {
  // Six queue entries are left as a killed controller might leave them. On construction the link
  // takes each on. "taken", which has no fax name, gets a start and renders into fax(0). "named"
  // renders into its empty reserved file with only an end. "saved" gets an end and keeps its file.
  // For "answered", the hidden .queued job file moves to FAX00003.ZQD. "published" stays as it is.
  // "cancelled" has no fax and ends with no event.
  std::string printed = qvtest::ScratchDir() + "left.ps";
  qvtest::WriteFile(printed, Pages(2));
  TFd document(open(printed.c_str(), O_RDONLY | O_CLOEXEC));
  auto fax = [&](int n) { return out_ + "FAX0000" + std::to_string(n) + ".QFF"; };
  {
    TPrintedQueue queue(platform::GetAppDir() + TQfxFaxDriverInterface::kPrintedFolder);
    auto add = [&](const std::string &name, const std::string &faxPath, bool answered) {
      std::string limit, error;
      auto entry = queue.Add(document.Get(), name, {}, limit, error);
      ASSERT_TRUE(entry) << error << limit;
      entry->Fax = faxPath;
      entry->Answered = answered;
      ASSERT_TRUE(queue.Update(*entry));
    };
    add("taken", "", false);     // killed while it rendered, or before
    add("named", fax(1), false); // killed with its name reserved, still empty
    qvtest::WriteFile(fax(1), "");
    add("saved", fax(2), false); // killed, or logged out, while its dialog was open
    qvtest::WriteFile(fax(2), "the saved fax");
    add("answered", fax(3), true); // killed before its job file was moved into place
    qvtest::WriteFile(fax(3), "the answered fax");
    // The job file exists only under its hidden .queued name. After the start it must be at
    // FAX00003.ZQD with the same content.
    qvtest::WriteFile(out_ + ".FAX00003.ZQD.queued", "1\r\nR\r\nS\r\n");
    add("published", fax(4), true); // killed before it left the folder
    qvtest::WriteFile(fax(4), "the published fax");
    qvtest::WriteFile(out_ + "FAX00004.ZQD", "4\r\nR\r\nS\r\n");
    add("cancelled", fax(5), false); // killed after its fax was deleted
  }
  TQfxFaxDriverInterface link;
  std::vector<std::string> events;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    events.push_back("start " + sender.DocName());
    sender.FileName = fax(0);
  };
  link.OnDocEnd = [&](TQfxFaxDriverInterface &sender) {
    events.push_back("end " + sender.DocName() + " " + sender.FileName.substr(out_.size()));
  };
  EXPECT_TRUE(PumpUntil([&] { return link.PendingDocuments() == 0 && events.size() == 4; }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(events, (std::vector<std::string>{"start taken", "end taken FAX00000.QFF",
                                              "end named FAX00001.QFF", "end saved FAX00002.QFF"}));
  EXPECT_EQ(QffPages(fax(0)), 2);
  EXPECT_EQ(QffPages(fax(1)), 2);
  EXPECT_EQ(qvtest::ReadFile(fax(2)), "the saved fax");
  EXPECT_EQ(qvtest::ReadFile(out_ + "FAX00003.ZQD"), "1\r\nR\r\nS\r\n");
  EXPECT_EQ(qvtest::ReadFile(out_ + "FAX00004.ZQD"), "4\r\nR\r\nS\r\n");
  EXPECT_FALSE(fs::exists(out_ + ".FAX00003.ZQD.queued"));
  EXPECT_FALSE(fs::exists(fax(5)));
  EXPECT_TRUE(fs::is_empty(platform::GetAppDir() + TQfxFaxDriverInterface::kPrintedFolder));
}

// Each case runs a backend on its own thread that sends raw bytes and reports the controller's
// answer. An event of fdeNone, the unknown event 7 and 300 bytes of 0x01 are all closed
// unanswered. A document start without a file is refused. Afterwards a proper offer is still
// taken.
TEST_F(DriverLinkTest, BadRecordsDropOnlyTheirConnection) {
  TQfxFaxDriverInterface link;
  int starts = 0;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    ++starts;
    sender.FileName = out_ + "FAX00000.QFF";
  };
  // A backend of our own making: what it sends, and what it got back.
  auto serve = [](const std::string &bytes) {
    std::string name = LinkSocketName();
    TFd listener(ListenAt(name));
    // -2 stays when the controller did not connect within 5 s.
    long answered = -2;
    if (WaitReadable(listener.Get(), -1, 5000) > 0) {
      TFd c(accept(listener.Get(), nullptr, nullptr));
      send(c.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      answered = AnswerOn(c.Get(), 5000);
    }
    unlink((LinkFolder() + "/" + name).c_str());
    return answered;
  };
  auto record = [](std::uint8_t event, const std::string &text) {
    auto bytes = EncodeDriverMessage(MakeDriverMessage(event, text));
    return std::string(bytes.begin(), bytes.end());
  };
  struct Case {
    std::string bytes;
    long answer; // 0: closed unanswered
  } cases[] = {
      {record(fdeNone, "x"), 0},
      {record(7, "x"), 0},
      {std::string(300, '\1'), 0},
      {record(fdeDocStart, "no file with it"), fdeRefused},
  };
  int job = 0;
  for (const Case &c : cases) {
    ++job;
    auto answered = std::async(std::launch::async, serve, c.bytes);
    EXPECT_TRUE(PumpUntil([&] { return Ready(answered); }));
    EXPECT_EQ(answered.get(), c.answer) << job;
  }
  EXPECT_EQ(starts, 0);
  auto after = Offer(Pages(1), "9");
  EXPECT_TRUE(PumpUntil([&] { return Ready(after) && starts == 1; }));
  EXPECT_EQ(after.get().Result, orTaken);
}

// The first backend sends its options 2 s after the document. The controller waits for them,
// answers fdeFileName and follows LETTER STANDARD. The second backend never sends options. The
// controller closes the link unanswered, runs no end and writes no file.
TEST_F(DriverLinkTest, LateOptionsAreWaitedForAndMissingOnesLeaveTheJobHeld) {
  TQfxFaxDriverInterface link;
  std::string qff = out_ + "FAX00000.QFF";
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) { sender.FileName = qff; };
  bool ended = false;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ended = true; };
  std::string document = qvtest::ScratchDir() + "printed";
  qvtest::WriteFile(document, Pages(1));
  // A starved backend: the options come lateMs after the document, or never
  // (the link stays open until the controller gives up). Gives the answer's
  // event, 0 when the link was closed unanswered.
  auto serve = [&](int lateMs) {
    std::string name = LinkSocketName();
    TFd listener(ListenAt(name));
    long answered = -2;
    if (WaitReadable(listener.Get(), -1, 5000) > 0) {
      TFd c(accept(listener.Get(), nullptr, nullptr));
      TFd file(open(document.c_str(), O_RDONLY | O_CLOEXEC));
      SendDriverRecord(c.Get(), MakeDriverMessage(fdeDocStart, "Late"), file.Get());
      if (lateMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        SendDriverRecord(c.Get(), MakeDriverMessage(fdeDocOptions, "LETTER STANDARD NEW"));
      }
      answered = AnswerOn(c.Get(), 15000);
    }
    unlink((LinkFolder() + "/" + name).c_str());
    return answered;
  };
  auto late = std::async(std::launch::async, serve, 2000);
  EXPECT_TRUE(PumpUntil([&] { return Ready(late) && ended; }, 20000));
  EXPECT_EQ(late.get(), fdeFileName);
  faximage::TQffPageHeader page;
  ASSERT_EQ(faximage::ReadQffPageHeader(qff, 1, page), 0);
  EXPECT_EQ(page.Flags & faximage::pfHighRes, 0) << "the late options were followed";
  // Removing the first fax means the closing exists check sees only the second backend's outcome.
  ASSERT_TRUE(fs::remove(qff));

  ended = false;
  auto never = std::async(std::launch::async, serve, -1);
  EXPECT_TRUE(PumpUntil([&] { return Ready(never); }, 20000));
  EXPECT_EQ(never.get(), 0);
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(ended);
  EXPECT_FALSE(fs::exists(qff));
}

// Destruction must take under 2 s both when idle and while a connected backend stays silent.
TEST_F(DriverLinkTest, DestructionReturnsAtOnceIdleOrWhileABackendIsSilent) {
  {
    auto link = std::make_unique<TQfxFaxDriverInterface>();
    auto start = Clock::now();
    link.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
  auto link = std::make_unique<TQfxFaxDriverInterface>();
  TFd listener(ListenAt(LinkSocketName()));
  ASSERT_GE(listener.Get(), 0);
  // The controller connects to a new socket in the folder by itself. The test accepts that
  // connection and sends nothing on it.
  ASSERT_GT(WaitReadable(listener.Get(), -1, 5000), 0); // the controller connected
  TFd silent(accept(listener.Get(), nullptr, nullptr));
  auto start = Clock::now();
  link.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// The endless PostScript loop keeps the renderer busy, and the offer is still answered as taken
// before rendering ends. Destroying the link must return within 2 s, and the gs process must be
// gone within 5 s.
TEST_F(DriverLinkTest, DestructionEndsARenderingAtOnce) {
  auto link = std::make_unique<TQfxFaxDriverInterface>();
  auto outcome = Offer("%!PS\n{ 1 pop } loop\n", "1", "Endless");
  ASSERT_TRUE(PumpUntil([&] { return Ready(outcome); }));
  EXPECT_EQ(outcome.get().Result, orTaken);
  // Ghostscript runs as a child of our launcher, on the document's copy.
  auto parentOf = [](const fs::path &process, std::string *comm = nullptr) {
    // Reads the process's stat line. The name lies between " (" and the last ") ", and the state
    // and parent pid follow it. A zombie, or an unreadable line, gives parent 0.
    std::ifstream statFile(process / "stat");
    std::string stat;
    std::getline(statFile, stat);
    // rfind because the process name may itself contain ") ".
    std::size_t open = stat.find(" ("), close = stat.rfind(") ");
    if (open == std::string::npos || close == std::string::npos)
      return 0L;
    if (comm)
      *comm = stat.substr(open + 2, close - open - 2);
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return state == "Z" ? 0L : parent;
  };
  // True when some gs process's parent has this test process as its own parent.
  auto rendering = [&] {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
      std::string comm;
      long launcher = parentOf(e.path(), &comm);
      if (comm == "gs" && launcher > 0 &&
          parentOf(fs::path("/proc") / std::to_string(launcher)) == getpid())
        return true;
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil(rendering, 10000));
  auto start = Clock::now();
  link.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(PumpUntil([&] { return !rendering(); }, 5000));
}

// A qvntctl- folder whose times are an hour old is removed when the link is made. While a
// rendering runs, its own folder is the only one. Even with age 0, RemoveStaleRenderFolders
// removes nothing while the rendering holds it. Destroying the link ends the rendering, and its
// folder goes with it.
TEST_F(DriverLinkTest, TheStartRemovesAKilledRenderingsFolderAndARenderingHoldsItsOwn) {
  std::string tmp = platform::TemporaryFolder();
  std::string stale = tmp + "/qvntctl-Ab12Cd";
  fs::create_directories(stale);
  qvtest::WriteFile(stale + "/document", "%!PS\n");
  // Both access and modification times are set an hour back.
  timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
  auto link = std::make_unique<TQfxFaxDriverInterface>();
  EXPECT_FALSE(fs::exists(stale));
  auto outcome = Offer("%!PS\n{ 1 pop } loop\n", "1", "Endless");
  ASSERT_TRUE(PumpUntil([&] { return Ready(outcome); }));
  auto folders = [&] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(tmp))
      if (e.path().filename().string().starts_with("qvntctl-"))
        names.push_back(e.path());
    return names;
  };
  ASSERT_TRUE(PumpUntil([&] { return folders().size() == 1; }, 10000));
  std::string rendering = folders()[0];
  EXPECT_EQ(RemoveStaleRenderFolders(tmp, 0), 0);
  EXPECT_TRUE(fs::exists(rendering));
  link.reset();
  EXPECT_TRUE(folders().empty());
}

// The link folder is pointed at a missing path, a plain file and a folder writable by all. Each
// must throw EFaxDriverInterface with the reason in the message.
TEST_F(DriverLinkTest, TheConstructorSaysWhyTheFolderCannotServe) {
  std::string base = linktest::ReachableFolder("bad");
  std::string file = base + "/file", open = base + "/open";
  qvtest::WriteFile(file, "");
  fs::create_directories(open);
  // Set explicitly, since create_directories is subject to the umask.
  chmod(open.c_str(), 0777);
  struct Case {
    std::string folder;
    std::string why;
  } cases[] = {
      {base + "/missing", "is missing (No such file or directory)"},
      {file, "is not a folder"},
      {open, "may be written by others than the print system"},
  };
  for (const Case &c : cases) {
    setenv("QV_FAX_LINK_DIR", c.folder.c_str(), 1);
    try {
      TQfxFaxDriverInterface link;
      ADD_FAILURE() << c.folder;
    } catch (const EFaxDriverInterface &e) {
      EXPECT_EQ(std::string(e.what()),
                "The print-to-fax controller cannot serve: the print-to-fax folder " + c.folder +
                    " " + c.why + ". Run qvntinst as administrator to install the fax printer.");
    }
  }
  // Points back at the test's own link folder before the printed-folder cases.
  setenv("QV_FAX_LINK_DIR", folder_.Path().c_str(), 1);
  fs::remove_all(base);
  // Where the documents taken wait is no folder, or another controller has it.
  std::string printed = platform::GetAppDir() + TQfxFaxDriverInterface::kPrintedFolder;
  auto why = [] {
    try {
      TQfxFaxDriverInterface link;
    } catch (const EFaxDriverInterface &e) {
      return std::string(e.what());
    }
    return std::string("served");
  };
  // printed ends with a slash, so dropping its last character names the folder itself. A file of
  // that name makes the folder impossible to create.
  qvtest::WriteFile(printed.substr(0, printed.size() - 1), "");
  EXPECT_EQ(why(), "The print-to-fax controller cannot serve: the folder of printed documents " +
                       printed + " cannot be made: Not a directory.");
  fs::remove(printed.substr(0, printed.size() - 1));
  // While first exists, a second link must refuse the same folder of printed documents.
  TQfxFaxDriverInterface first;
  EXPECT_EQ(why(), "The print-to-fax controller cannot serve: the folder of printed documents " +
                       printed + " is in use by another print-to-fax controller.");
}

// The script builds the records by hand. Each is an event byte, a length byte and the text padded
// to 255 bytes: 2 + 6 + 249 = 257 for "My doc". The document start carries the file through
// send_fds and event 5 carries the options. The reply must be 257 bytes with event 3 and length 0.
// The three showpages must give a three-page fax.
TEST_F(DriverLinkTest, AnIndependentPythonBackendIsServed) {
  TQfxFaxDriverInterface link;
  std::string qff = out_ + "FAX00004.QFF";
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) { sender.FileName = qff; };
  bool ended = false;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ended = true; };
  std::string script = R"(
import os, socket, sys, tempfile
folder, name = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(os.path.join(folder, '.' + name))
s.listen(1)
os.rename(os.path.join(folder, '.' + name), os.path.join(folder, name))
s.settimeout(10)
c, _ = s.accept()
with tempfile.TemporaryFile() as f:
    f.write(b'%!PS\nshowpage showpage showpage\n')
    f.flush()
    socket.send_fds(c, [bytes([1, 6]) + b'My doc' + bytes(249)], [f.fileno()])
    options = b'LETTER FINE NEW'
    c.send(bytes([5, len(options)]) + options + bytes(255 - len(options)))
    c.settimeout(10)
    msg = c.recv(1024)
assert len(msg) == 257, len(msg)
assert msg[0] == 3 and msg[1] == 0, msg[:2]
os.unlink(os.path.join(folder, name))
print('ok')
)";
  platform::TRunResult result;
  // Runs the script on its own thread because the test thread has to pump for the link.
  auto run = std::async(std::launch::async, [&] {
    return platform::RunProgram({"python3", "-c", script, LinkFolder(), LinkSocketName()});
  });
  EXPECT_TRUE(PumpUntil([&] { return Ready(run) && ended; }));
  result = run.get();
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, "ok\n");
  EXPECT_EQ(link.DocName(), "My doc");
  EXPECT_EQ(QffPages(qff), 3);
}

} // namespace
} // namespace ntctl
