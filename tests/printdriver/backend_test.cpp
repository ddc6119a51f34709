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

#include "ntctl/driver_link.h"
#include "ntctl/fax_driver_interface.h"
#include "platform/messages.h"
#include "platform/run_program.h"
#include "printdriver/fax_printer.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"

namespace printdriver {
namespace {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()> &done, int ms = 20000) {
  std::uint64_t deadline = platform::Ticks().NowMs() + ms;
  while (platform::Ticks().NowMs() < deadline)
    if (platform::WaitAndPump(done, platform::Ticks().NowMs() + 20) == platform::wrDone)
      return true;
  return done();
}

passwd Lp() {
  passwd *p = getpwnam("lp");
  return p ? *p : passwd{};
}

class BackendTest : public testing::Test {
protected:
  void SetUp() override {
    if (getuid() != 0 || !Lp().pw_name)
      GTEST_SKIP() << "running the backend as lp needs root";
    static int counter = 0;
    std::string link = "qvtest-pd-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    setenv("QV_DRIVER_LINK", link.c_str(), 1);
    // lp must reach its temporary folder; nothing else of the scratch folder is opened.
    chmod(qvtest::ScratchDir().c_str(), 0711);
    tmp_ = qvtest::ScratchDir() + "lptmp";
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    ASSERT_EQ(chown(tmp_.c_str(), Lp().pw_uid, Lp().pw_gid), 0);
    chmod(tmp_.c_str(), 0700);
    out_ = qvtest::ScratchDir() + "out/";
    fs::create_directories(out_);
  }

  // Runs the backend (as lp unless asRoot) on document, feeding it on stdin,
  // while this thread pumps the in-process controller's events.
  platform::TRunResult Print(const std::string &document, bool asRoot = false,
                             const std::string &options = "", const std::string &user = "root") {
    std::vector<std::string> argv;
    if (!asRoot)
      argv = {"setpriv", "--reuid=lp", "--regid=lp", "--clear-groups", "--"};
    for (const std::string &a : {std::string(QV_PRINTFAX), std::string("42"), user,
                                 std::string("Budget 2026"), std::string("1"), options})
      argv.push_back(a);
    platform::TRunOptions run;
    run.Environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=" + tmp_,
                                 std::string("QV_DRIVER_LINK=") + std::getenv("QV_DRIVER_LINK"),
                                 std::string("PPD=") + QV_PPD};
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

  bool TmpEmpty() { return fs::is_empty(tmp_); }

  std::string tmp_;
  std::string out_;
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

TEST_F(BackendTest, FailuresGiveTheirExitCodesAndTexts) {
  std::string ps = Doc("one.ps", pdtest::SamplePostScript(1));
  struct Case {
    const char *name;
    std::string document;
    bool asRoot;
    bool controller; // a controller that leaves FileName at its default
    int exitCode;
    std::string text;
    std::string user = "root";
  } cases[] = {
      {"user", ps, false, true, kBackendCancel, "unknown user no-such-user-qv", "no-such-user-qv"},
      {"root", ps, true, true, kBackendStop,
       "the backend must not run as root; install it with mode 0755"},
      {"random",
       Doc("random.bin", "\x7f"
                         "ELF\x01\x02 not a document"),
       false, true, kBackendCancel,
       "unsupported document format (only PDF and PostScript are rendered)"},
      {"bad", Doc("bad.ps", "%!PS\nshowpage\nfoo\n"), false, true, kBackendCancel,
       "the document could not be rendered: Error: /undefined in foo"},
      {"refused", ps, false, true, kBackendHold,
       "the print-to-fax controller refused the document"},
      {"none", ps, false, false, kBackendHold,
       "the print-to-fax controller is not running for user root; the job is held until it "
       "starts"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<ntctl::TQfxFaxDriverInterface> link;
    int starts = 0;
    if (c.controller) {
      link = std::make_unique<ntctl::TQfxFaxDriverInterface>();
      link->OnDocStart = [&](ntctl::TQfxFaxDriverInterface &) { ++starts; };
    }
    auto r = Print(c.document, c.asRoot, "", c.user);
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.name << ": " << r.Stderr;
    EXPECT_NE(r.Stderr.find(std::string(kErrorPrefix) + c.text), std::string::npos)
        << c.name << ": " << r.Stderr;
    EXPECT_EQ(starts, c.exitCode == kBackendHold && c.controller ? 1 : 0) << c.name;
    EXPECT_TRUE(TmpEmpty()) << c.name;
  }
}

TEST_F(BackendTest, ALinkServedByAnotherUserIsRefused) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::string name = ntctl::DriverLinkName(0);
  pid_t child = fork();
  if (child == 0) {
    passwd *nobody = getpwnam("nobody");
    if (!nobody || setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
      _exit(3);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    socklen_t length = 0;
    sockaddr_un address = ntctl::DriverLinkAddress(name, &length);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 4) != 0)
      _exit(4);
    [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
    int c = accept(fd, nullptr, nullptr);
    char b[300];
    _exit(recv(c, b, sizeof(b), 0) == 0 ? 0 : 5);
  }
  close(ready[1]);
  char r0;
  ASSERT_EQ(read(ready[0], &r0, 1), 1);
  close(ready[0]);
  auto r = Print(Doc("one.ps", pdtest::SamplePostScript(1)));
  EXPECT_EQ(r.ExitCode, kBackendCancel) << r.Stderr;
  EXPECT_NE(r.Stderr.find("the fax link for root is served by another user"), std::string::npos)
      << r.Stderr;
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(TmpEmpty());
}

} // namespace
} // namespace printdriver

namespace printdriver {
namespace {

TEST_F(BackendTest, TerminationStopsGhostscriptAndRemovesTheTemporaries) {
  std::string loop = Doc("loop.ps", "%!PS\n{} loop\n");
  std::vector<std::string> argv{"setpriv",   "--reuid=lp", "--regid=lp", "--clear-groups", "--",
                                QV_PRINTFAX, "43",         "root",       "loop",           "1",
                                ""};
  platform::TRunOptions run;
  run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=" + tmp_};
  int in = open(loop.c_str(), O_RDONLY | O_CLOEXEC);
  run.StdinFd = in;
  platform::TChildProcess backend;
  ASSERT_TRUE(backend.Start(argv, run));
  close(in);
  // Wait until Ghostscript renders the copied document.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string running;
  while (running.empty() && std::chrono::steady_clock::now() < deadline) {
    running = platform::RunProgram({"pgrep", "-f", tmp_ + "/printfax-doc"}).Stdout;
    if (running.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(running.empty());
  kill(backend.Pid(), SIGTERM); // setpriv execs the backend: same process
  platform::TRunResult r = backend.Wait();
  EXPECT_EQ(r.ExitCode, kBackendFailed) << r.Signal << r.Stderr;
  EXPECT_TRUE(TmpEmpty());
  // No Ghostscript on the document is left (it ran in a group of its own).
  std::string left = "?";
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    left = platform::RunProgram({"pgrep", "-f", tmp_ + "/printfax-doc"}).Stdout;
    if (!left.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(left, "");
}

} // namespace
} // namespace printdriver
