// The backend as CUPS runs it: a printed document reaching a controller, which
// renders it into a QFF (TIFF pages included), failures with their exit
// codes, and termination while the controller is awaited.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ntctl/fax_driver_interface.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/run_program.h"
#include "printdriver/backend.h"
#include "printlink/driver_link.h"
#include "printlink/fax_queue.h"
#include "tests/common/file_io.h"
#include "tests/common/pump.h"
#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"
#include "tests/printlink/support/link_folder.h"

namespace printdriver {
namespace {

namespace fs = std::filesystem;
using printlink::kErrorPrefix;
using printlink::kHeldSuffix;

// A few hundred bytes of PostScript whose pages are dense stripes: each
// codes into about a megabyte of fax data.
const char *const kStripes = "%!PS\n1 1 50 { pop 0.4 setlinewidth 0 1.1 595 { 0 moveto 0 842 "
                             "rlineto } for stroke showpage } for\n";

using qvtest::PumpUntil;

passwd Lp() {
  passwd *p = getpwnam("lp");
  return p ? *p : passwd{};
}

class BackendTest : public testing::Test {
protected:
  void SetUp() override {
    if (!link_.Ok())
      GTEST_SKIP() << "running the backend as lp needs root";
    // lp must reach its temporary folder; nothing else of the scratch folder is opened.
    chmod(qvtest::ScratchDir().c_str(), 0711);
    tmp_ = qvtest::ScratchDir() + "lptmp";
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    ASSERT_EQ(chown(tmp_.c_str(), Lp().pw_uid, Lp().pw_gid), 0);
    chmod(tmp_.c_str(), 0700);
    out_ = qvtest::ScratchDir() + "out/";
    fs::remove_all(out_);
    fs::create_directories(out_);
  }

  // Runs the backend (as lp unless asRoot) on document, feeding it on stdin,
  // while this thread pumps the in-process controller's events.
  platform::TRunResult Print(const std::string &document, bool asRoot = false,
                             const std::string &options = "", const std::string &user = "root",
                             const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv;
    if (!asRoot)
      argv = {"setpriv", "--reuid=lp", "--regid=lp", "--clear-groups", "--"};
    for (const std::string &a : {std::string(QV_PRINTFAX), std::string("42"), user,
                                 std::string("Budget 2026"), std::string("1"), options})
      argv.push_back(a);
    platform::TRunOptions run;
    // The case's own settings first: the first of a name counts.
    run.Environment = env;
    for (const std::string &e : {std::string("PATH=/usr/bin:/bin"), "TMPDIR=" + tmp_,
                                 "QV_FAX_LINK_DIR=" + link_.Path(), std::string("PPD=") + QV_PPD})
      run.Environment->push_back(e);
    int in = open(document.c_str(), O_RDONLY | O_CLOEXEC);
    run.StdinFd = in;
    auto future = std::async(std::launch::async, [&] { return platform::RunProgram(argv, run); });
    EXPECT_TRUE(PumpUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    close(in);
    return future.get();
  }

  std::string Doc(const std::string &name, const std::string &text) {
    std::string path = qvtest::ScratchDir() + name;
    qvtest::WriteFile(path, text);
    return path;
  }

  // Nothing left in the backend's temporary folder, nor a socket in the link
  // folder (its state folder stays).
  bool TmpEmpty() {
    for (const auto &e : fs::directory_iterator(link_.Path()))
      if (e.path().filename() != ".backend")
        return false;
    return fs::is_empty(tmp_);
  }
  // Forgets what the backend remembers of earlier jobs.
  void ForgetJobs() { fs::remove_all(link_.Path() + "/.backend"); }

  linktest::TLinkFolder link_;
  std::string tmp_;
  std::string out_;
  platform::TScriptedMessageService messages_;
  platform::TMessageServiceScope scope_{messages_};
};

TEST_F(BackendTest, WithoutArgumentsItNamesItsDevice) {
  auto r = platform::RunProgram({QV_PRINTFAX});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stdout, "direct printfax:/ \"Unknown\" \"QuorvaFAX Printer Driver\"\n");
}

TEST_F(BackendTest, APrintedDocumentReachesTheControllerAsAQff) {
  ntctl::TQfxFaxDriverInterface link;
  std::string handedOut = out_ + "FAX00000.QFF";
  std::string docName, endName;
  link.OnDocStart = [&](ntctl::TQfxFaxDriverInterface &sender) {
    docName = sender.DocName();
    sender.FileName = handedOut;
  };
  link.OnDocEnd = [&](ntctl::TQfxFaxDriverInterface &sender) { endName = sender.FileName; };
  std::string pdf = qvtest::ScratchDir() + "two.pdf";
  ASSERT_TRUE(pdtest::MakePdf(pdtest::SamplePostScript(2), pdf));
  auto r = Print(pdf, false, "Resolution=204x98dpi");
  EXPECT_EQ(r.ExitCode, kBackendOk) << r.Stderr;
  // The backend is done before the controller's events run.
  EXPECT_TRUE(PumpUntil([&] { return !endName.empty(); }));
  EXPECT_EQ(docName, "Budget 2026");
  EXPECT_EQ(endName, handedOut);
  std::vector<bool> fine;
  int errors = 0;
  auto pages = pdtest::LibtiffPages(handedOut, &fine, errors);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(fine[0]);
  auto reference = pdtest::GhostscriptPages(pdf, false, false);
  ASSERT_EQ(reference.size(), 2u);
  EXPECT_TRUE(pages[1] == pdtest::OnFaxLine(reference[1]));
  EXPECT_TRUE(TmpEmpty());
}

// A process of the job's user that connects to her job's socket and then
// says nothing, or refuses the document with refusal; ends when its
// connection does. The options record it got goes to *options.
class TPeer {
public:
  explicit TPeer(const std::string &folder, const std::string &refusal = "",
                 std::string *options = nullptr) {
    thread_ = std::thread([folder, refusal, options] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < deadline) {
        for (const auto &e : fs::directory_iterator(folder)) {
          if (!printlink::IsLinkSocketName(e.path().filename()))
            continue;
          sockaddr_un address{};
          socklen_t length = 0;
          printlink::LinkAddress(e.path(), address, length);
          printlink::TFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
          if (connect(fd.Get(), reinterpret_cast<sockaddr *>(&address), length) != 0)
            continue;
          std::uint8_t b[printlink::kFaxDriverMessageSize];
          if (!refusal.empty() && recv(fd.Get(), b, sizeof(b), 0) > 0)
            printlink::SendDriverRecord(
                fd.Get(), printlink::MakeDriverMessage(printlink::fdeRefused, refusal));
          for (ssize_t got; (got = recv(fd.Get(), b, sizeof(b), 0)) > 0;) {
            auto record = printlink::DecodeDriverMessage(b, std::size_t(got));
            if (options && record.Event == printlink::fdeDocOptions)
              *options = record.TextString();
          }
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~TPeer() { thread_.join(); }

private:
  std::thread thread_;
};

TEST_F(BackendTest, FailuresGiveTheirExitCodesAndTexts) {
  std::string ps = Doc("one.ps", pdtest::SamplePostScript(1));
  enum TController { ctNone, ctRefusing, ctSilent };
  struct Case {
    const char *name;
    std::string document;
    int exitCode;
    std::string text;
    TController controller = ctNone;
    std::vector<std::string> env = {};
    std::string user = "root";
    bool asRoot = false;
  } cases[] = {
      {"user",
       ps,
       kBackendCancel,
       "the job's user is not known on this system",
       ctNone,
       {},
       "no-such-user-qv"},
      {"root",
       ps,
       kBackendStop,
       "the backend must not run as root; install it with mode 0755",
       ctNone,
       {},
       "root",
       true},
      {"random",
       Doc("random.bin", "\x7f"
                         "ELF\x01\x02 not a document"),
       kBackendCancel,
       "unsupported document format (only PDF, PostScript, TIFF and pictures are "
       "rendered)"},
      {"over the cap",
       Doc("stripes.ps", kStripes),
       kBackendCancel,
       "the document takes more than 50 bytes",
       ctNone,
       {"QV_FAX_MAX_BYTES=50"}},
      {"no room in the spool",
       ps,
       kBackendCancel,
       "less than 1000000000000 MB would stay free on the print system's disk",
       ctNone,
       {"QV_FAX_MIN_FREE_BYTES=1000000000000000000"}},
      // The controller's text stays on one line: a line of its own would be a
      // command to CUPS.
      {"refused", ps, kBackendCancel,
       "the print-to-fax controller refused the document: no room ATTR: job-name=x", ctRefusing},
      {"no controller", ps, kBackendHold,
       std::string("the user's print-to-fax controller is not running") + kHeldSuffix},
      {"silent controller", ps, kBackendHold,
       std::string("the user's print-to-fax controller did not take the document in 5 s") +
           kHeldSuffix,
       ctSilent},
      {"no link folder",
       ps,
       kBackendHold,
       "the print-to-fax link is not set up (run qvntinst): the print-to-fax folder /nonexistent/"
       "qv is missing (No such file or directory)" +
           std::string(kHeldSuffix),
       ctNone,
       {"QV_FAX_LINK_DIR=/nonexistent/qv"}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<TPeer> peer;
    int starts = 0;
    if (c.controller == ctRefusing)
      peer = std::make_unique<TPeer>(link_.Path(), "no room\nATTR: job-name=x");
    else if (c.controller == ctSilent)
      peer = std::make_unique<TPeer>(link_.Path());
    ForgetJobs(); // each case as the user's first
    auto start = std::chrono::steady_clock::now();
    auto r = Print(c.document, c.asRoot, "", c.user, c.env);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.name << ": " << r.Stderr;
    EXPECT_NE(r.Stderr.find(std::string(kErrorPrefix) + c.text + "\n"), std::string::npos)
        << c.name << ": " << r.Stderr;
    EXPECT_EQ(r.Stderr.find("\nATTR:"), std::string::npos) << c.name;
    EXPECT_EQ(starts, 0) << c.name;
    EXPECT_TRUE(TmpEmpty()) << c.name;
    EXPECT_TRUE(fs::is_empty(out_)) << c.name;
  }
}

} // namespace
} // namespace printdriver

namespace printdriver {
namespace {

TEST_F(BackendTest, TerminationWhileTheControllerIsAwaitedRemovesTheTemporaries) {
  std::string document = Doc("kill.ps", "%!PS\nshowpage\n");
  std::vector<std::string> argv{"setpriv",   "--reuid=lp", "--regid=lp", "--clear-groups", "--",
                                QV_PRINTFAX, "43",         "root",       "killed",         "1",
                                ""};
  platform::TRunOptions run;
  run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=" + tmp_,
                                             "QV_FAX_LINK_DIR=" + link_.Path()};
  int in = open(document.c_str(), O_RDONLY | O_CLOEXEC);
  run.StdinFd = in;
  platform::TChildProcess backend;
  ASSERT_TRUE(backend.Start(argv, run));
  close(in);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::is_empty(link_.Path()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(fs::is_empty(link_.Path()));
  EXPECT_FALSE(fs::is_empty(tmp_)); // the document's copy
  kill(backend.Pid(), SIGTERM);     // setpriv execs the backend: same process
  platform::TRunResult r = backend.Wait();
  EXPECT_EQ(r.ExitCode, kBackendFailed) << r.Signal << r.Stderr;
  EXPECT_TRUE(TmpEmpty());
}

TEST_F(BackendTest, AnEndlessDocumentLeavesTheBackendAtOnceAndCostsOnlyItsUser) {
  auto link = std::make_unique<ntctl::TQfxFaxDriverInterface>();
  auto start = std::chrono::steady_clock::now();
  auto r = Print(Doc("endless.ps", "%!PS\n{ 1 pop } loop\n"));
  EXPECT_EQ(r.ExitCode, kBackendOk) << r.Stderr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(TmpEmpty());
  // The controller renders it, as its own user, until it ends; it queues the
  // document just after it answers the backend.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (link->PendingDocuments() != 1u && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(link->PendingDocuments(), 1u);
  link.reset();
}

TEST_F(BackendTest, EveryPageOfAPrintedTiffAndAPictureReachTheFax) {
  if (platform::FindProgram("convert").empty() || platform::FindProgram("tiffcp").empty())
    GTEST_SKIP() << "needs ImageMagick's convert and libtiff's tiffcp";
  ntctl::TQfxFaxDriverInterface link;
  int n = 0;
  std::string saved;
  link.OnDocStart = [&](ntctl::TQfxFaxDriverInterface &sender) {
    sender.FileName = out_ + "FAX0000" + std::to_string(n++) + ".QFF";
  };
  link.OnDocEnd = [&](ntctl::TQfxFaxDriverInterface &sender) { saved = sender.FileName; };
  // Three pages of a fine fax: a bar at a different height on each.
  std::vector<std::string> pages;
  for (int p = 0; p < 3; ++p) {
    std::string page = qvtest::ScratchDir() + "page" + std::to_string(p) + ".pbm";
    int top = 200 + 600 * p;
    auto made = platform::RunProgram(
        {"convert", "-size", "1728x2200", "xc:white", "-fill", "black", "-draw",
         "rectangle 100," + std::to_string(top) + " 1600," + std::to_string(top + 150), page});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    pages.push_back(page);
  }
  // One bilevel TIFF of them by ImageMagick, then each compression by libtiff.
  std::string base = qvtest::ScratchDir() + "base.tif";
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), pages.begin(), pages.end());
  for (const char *a : {"-units", "PixelsPerInch", "-density", "204x196", "-compress", "None"})
    argv.push_back(a);
  argv.push_back(base);
  auto made = platform::RunProgram(argv);
  ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
  for (const char *compression : {"g3", "g3:2d", "g4", "lzw", "packbits", "none"}) {
    std::string tiff = qvtest::ScratchDir() + "fax.tif";
    auto copied = platform::RunProgram({"tiffcp", "-c", compression, base, tiff});
    ASSERT_EQ(copied.ExitCode, 0) << copied.Stderr;
    saved.clear();
    auto r = Print(tiff);
    EXPECT_EQ(r.ExitCode, kBackendOk) << compression << ": " << r.Stderr;
    ASSERT_TRUE(PumpUntil([&] { return !saved.empty(); })) << compression;
    int errors = 0;
    auto faxPages = pdtest::LibtiffPages(saved, nullptr, errors);
    ASSERT_EQ(faxPages.size(), 3u) << compression;
    EXPECT_EQ(errors, 0) << compression;
    // Each bar lands on its own page, in order: the page's first black row.
    int previous = -1;
    for (std::size_t p = 0; p < faxPages.size(); ++p) {
      int first = -1;
      for (std::size_t y = 0; y < faxPages[p].size() && first < 0; ++y)
        for (std::uint8_t byte : faxPages[p][y])
          if (byte != 0) {
            first = int(y);
            break;
          }
      EXPECT_GT(first, previous) << compression << " page " << p + 1;
      previous = first;
    }
  }
  // A picture (CUPS's own filter, run by the controller) is one page.
  std::string picture = qvtest::ScratchDir() + "picture.png";
  ASSERT_EQ(platform::RunProgram({"convert", pages[0], picture}).ExitCode, 0);
  saved.clear();
  auto r = Print(picture);
  EXPECT_EQ(r.ExitCode, kBackendOk) << r.Stderr;
  ASSERT_TRUE(PumpUntil([&] { return !saved.empty(); }));
  int errors = 0;
  EXPECT_EQ(pdtest::LibtiffPages(saved, nullptr, errors).size(), 1u);
  EXPECT_TRUE(TmpEmpty());
}

// A user whose controller failed costs the others no second wait for a
// while: her next jobs are held at once, other users' are offered, and after
// the while hers are offered again.
TEST_F(BackendTest, AUserWhoseControllerFailedHasHerNextJobsHeldAtOnce) {
  using std::chrono::steady_clock;
  std::string ps = Doc("one.ps", pdtest::SamplePostScript(1));
  const std::string notRunning =
      std::string("the user's print-to-fax controller is not running") + kHeldSuffix;
  struct Step {
    const char *name;
    std::string user;
    int exitCode;
    std::string text;
    bool waits; // offered: waited for a controller
  } steps[] = {
      {"her first job", "root", kBackendHold, notRunning, true},
      {"her next job", "root", kBackendHold,
       std::string("the print-to-fax controller did not take the user's previous document") +
           kHeldSuffix,
       false},
      {"another user's job", "nobody", kBackendHold, notRunning, true},
  };
  for (const Step &step : steps) {
    auto start = steady_clock::now();
    auto r = Print(ps, false, "", step.user);
    auto took = steady_clock::now() - start;
    EXPECT_EQ(r.ExitCode, step.exitCode) << step.name << ": " << r.Stderr;
    EXPECT_NE(r.Stderr.find(std::string(kErrorPrefix) + step.text + "\n"), std::string::npos)
        << step.name << ": " << r.Stderr;
    if (step.waits)
      EXPECT_GE(took, std::chrono::milliseconds(printlink::kConnectWaitMs)) << step.name;
    else
      EXPECT_LT(took, std::chrono::milliseconds(printlink::kConnectWaitMs / 2)) << step.name;
    EXPECT_TRUE(TmpEmpty()) << step.name;
  }
  // Her while is over: offered again, and a controller that takes it ends
  // the holding.
  std::string record = link_.Path() + "/.backend/user-0";
  timespec over[2] = {{time(nullptr) - 1, 0}, {time(nullptr) - 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, record.c_str(), over, AT_SYMLINK_NOFOLLOW), 0);
  ntctl::TQfxFaxDriverInterface link;
  int saved = 0;
  link.OnDocStart = [&](ntctl::TQfxFaxDriverInterface &sender) {
    sender.FileName = out_ + "FAX0000" + std::to_string(saved++) + ".QFF";
  };
  for (int job = 0; job < 2; ++job) {
    auto r = Print(ps);
    EXPECT_EQ(r.ExitCode, kBackendOk) << job << ": " << r.Stderr;
  }
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(PumpUntil([&] { return saved == 2 && link.PendingDocuments() == 0; }));
}

// An offer left unanswered may have been taken: the job's next offer says
// so, and one that was answered does not.
TEST_F(BackendTest, AJobOfferedAgainAfterAnUnansweredOfferSaysSo) {
  std::string ps = Doc("one.ps", pdtest::SamplePostScript(1));
  const std::string job = "job-uuid=urn:uuid:0b1e5c3a-0000-4000-8000-00000000beef";
  {
    TPeer silent(link_.Path());
    auto r = Print(ps, false, job);
    EXPECT_EQ(r.ExitCode, kBackendHold) << r.Stderr;
  }
  struct Case {
    const char *name;
    std::string options;
  } cases[] = {
      {"after the silence", "A4 FINE RETRY urn:uuid:0b1e5c3a-0000-4000-8000-00000000beef"},
      {"after a refusal", "A4 FINE NEW urn:uuid:0b1e5c3a-0000-4000-8000-00000000beef"},
  };
  for (const Case &c : cases) {
    // Past the while her silent controller costs her.
    fs::remove(link_.Path() + "/.backend/user-0");
    std::string options;
    {
      TPeer refusing(link_.Path(), "no room", &options);
      auto r = Print(ps, false, job);
      EXPECT_EQ(r.ExitCode, kBackendCancel) << c.name << ": " << r.Stderr;
    }
    EXPECT_EQ(options, c.options) << c.name;
  }
}

} // namespace
} // namespace printdriver
