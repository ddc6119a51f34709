// Two local users print to the fax queue of a private cupsd, each with her
// own controller (the real qvntctl, run as that user): what one of them does
// to the link can neither take, block nor stall the other's faxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cups/cups.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "ntctl/render.h"
#include "ntinst/cups_setup.h"
#include "platform/run_program.h"
#include "printlink/fax_queue.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"
#include "tests/printlink/support/link_folder.h"
#include "tests/printtofax/private_cups.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using printlink::kQueueName;

// A local user made for one test (names carry the test's pid, so runs side
// by side never meet), removed again with her group.
class TTestUser {
public:
  explicit TTestUser(const std::string &name) : name_(name) {
    // useradd refuses while another one holds the password files: try again.
    for (int i = 0; i < 50 && !Exists(); ++i) {
      platform::RunProgram({"useradd", "--system", "--no-create-home", "--shell",
                            "/usr/sbin/nologin", "--user-group", name_});
      if (!Exists())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (passwd *p = getpwnam(name_.c_str())) {
      uid_ = p->pw_uid;
      gid_ = p->pw_gid;
    }
  }
  ~TTestUser() {
    for (int i = 0; i < 50 && Exists(); ++i) {
      platform::RunProgram({"userdel", name_});
      if (Exists())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  TTestUser(const TTestUser &) = delete;
  TTestUser &operator=(const TTestUser &) = delete;

  bool Exists() const { return getpwnam(name_.c_str()) != nullptr; }
  const std::string &Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // argv run as this user.
  std::vector<std::string> As(std::vector<std::string> argv) const {
    std::vector<std::string> all{"setpriv", "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
  }

private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Watches the link folder as its user and connects to every socket (the
// names do not say whose job it serves; target is kept for the record). "stall": keeps each
// connection open and says nothing (a controller that never answers); "late": the same, but
// connects only when the socket is 4.5 s old. "steal": tries to take the document from every
// socket it sees, and first to occupy what the link uses. What it managed is written to the file
// out.
const char *const kIntruder = R"(
import os, socket, sys, time
mode, folder, target, out = sys.argv[1:5]
notes = []
def note(text):
    notes.append(text)
    with open(out, 'w') as f:
        f.write('\n'.join(notes) + '\n')
if mode == 'steal':
    old = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    old.bind('\0QfFaxCnv.' + target)
    old.listen(4)
    for name in ['fax-squat', '.fax-squat']:
        try:
            socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(os.path.join(folder, name))
            note('bound ' + name)
        except OSError:
            note('could not bind ' + name)
    try:
        open(os.path.join(folder, 'squat'), 'w')
        note('created squat')
    except OSError:
        note('could not create squat')
held = []
held_names = set()
seen = {}
deadline = time.time() + 120
while time.time() < deadline:
    for name in os.listdir(folder):
        if not name.startswith('fax-'):
            continue
        if mode == 'late' and time.time() - seen.setdefault(name, time.time()) < 4.5:
            continue
        if mode in ('stall', 'late') and name in held_names:
            continue
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            s.connect(os.path.join(folder, name))
        except OSError:
            continue
        if mode in ('stall', 'late'):
            held.append(s)
            held_names.add(name)
            note('stalled ' + name)
            continue
        s.settimeout(0.5)
        try:
            msg, fds, _, _ = socket.recv_fds(s, 1024, 4)
        except OSError:
            continue
        if msg or fds:
            note('stole %d bytes and %d descriptors' % (len(msg), len(fds)))
    time.sleep(0.02)
)";

class TwoUsersTest : public testing::Test {
protected:
  void SetUp() override {
    if (!link_.Ok() || access("/usr/sbin/cupsd", X_OK) != 0 ||
        platform::FindProgram("useradd").empty())
      GTEST_SKIP() << "two local users and a private cupsd need root, lp, cupsd and useradd";
    a_ = std::make_unique<TTestUser>("qva" + std::to_string(getpid()));
    b_ = std::make_unique<TTestUser>("qvb" + std::to_string(getpid()));
    ASSERT_TRUE(a_->Exists() && b_->Exists()) << "useradd failed";
    cups_ = std::make_unique<pttest::TPrivateCups>(
        linktest::ReachableFolder("cups", 90), QV_PRINTFAX,
        std::vector<std::string>{"QV_FAX_LINK_DIR=" + link_.Path(), "QV_FAX_MAX_BYTES=2000000"});
    ASSERT_TRUE(cups_->Start()) << LogTail();
    cupsSetServer(cups_->Socket().c_str());
    auto added = cups_->Client({"lpadmin", "-p", kQueueName, "-v", printlink::kDeviceUri, "-P",
                                QV_PPD, "-E", "-o", "printer-is-shared=false", "-o",
                                std::string("printer-op-policy=") + ntinst::kPolicyName});
    ASSERT_EQ(added.ExitCode, 0) << added.Stderr;
    ASSERT_TRUE(ntinst::SubscribeFaxGuard()) << LogTail();
    docs_ = qvtest::ScratchDir() + "docs/";
    fs::create_directories(docs_);
    chmod(docs_.c_str(), 0755);
    for (TTestUser *u : {a_.get(), b_.get()})
      MakeHome(*u);
  }

  void TearDown() override {
    // Our own children first: nothing of the users may run when they go
    // (their controllers' renderings included).
    children_.clear();
    for (TTestUser *u : {a_.get(), b_.get()})
      if (u)
        EndProcessesOf(u->Uid());
    cups_.reset();
    for (TTestUser *u : {a_.get(), b_.get()})
      if (u)
        fs::remove_all(Home(*u));
    a_.reset();
    b_.reset();
  }

  // Ends every process left running as uid (a test user of ours), by its id.
  static void EndProcessesOf(uid_t uid) {
    if (uid == 0)
      return;
    for (int round = 0; round < 50; ++round) {
      bool any = false;
      std::error_code ec;
      for (const auto &e : fs::directory_iterator("/proc", ec)) {
        struct stat st {};
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            stat(e.path().c_str(), &st) != 0 || st.st_uid != uid)
          continue;
        any = true;
        kill(pid_t(std::stol(name)), SIGKILL);
      }
      if (!any)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Ghostscript processes running as uid.
  static std::vector<pid_t> RenderersOf(uid_t uid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
      struct stat st {};
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          stat(e.path().c_str(), &st) == 0 && st.st_uid == uid &&
          qvtest::ReadFile(e.path() / "comm") == "gs\n")
        found.push_back(pid_t(std::stol(name)));
    }
    return found;
  }

  // The faxes in u's outgoing folder.
  std::size_t Faxes(const TTestUser &u) const {
    std::size_t count = 0;
    for (const auto &e : fs::directory_iterator(Send(u)))
      count += e.path().extension() == ".QFF";
    return count;
  }

  // u's print-to-fax controller gets signal, and has ended.
  void EndController(platform::TChildProcess &ctl, int signal) {
    kill(ctl.Pid(), signal); // setpriv execs qvntctl: the same process
    ctl.Wait();
  }

  std::string Home(const TTestUser &u) const { return qvtest::ScratchDir() + u.Name() + "/"; }
  std::string Send(const TTestUser &u) const { return Home(u) + "app/SEND/"; }
  std::string Answers(const TTestUser &u) const { return Home(u) + "answers.txt"; }

  // The user's own folders: program folder, Windows folder with the
  // location file, runtime folder, all hers.
  void MakeHome(const TTestUser &u) {
    std::string home = Home(u);
    for (const char *sub : {"", "app", "app/SEND", "win", "xdg", "tmp"})
      fs::create_directories(home + sub);
    qvtest::WriteFile(home + "win/QVPD.INI",
                      "[Location]\nQVOutPath=" + Send(u) + "\nQVExecutable=/bin/true\n");
    qvtest::WriteFile(home + "app/QV.INI", "[Modem]\nComPort=0\n");
    qvtest::WriteFile(Answers(u), "");
    platform::RunProgram({"chown", "-R", u.Name() + ":" + u.Name(), home});
    chmod(home.c_str(), 0700);
    chmod((home + "xdg").c_str(), 0700);
  }

  std::vector<std::string> Environment(const TTestUser &u, bool scripted,
                                       const std::vector<std::string> &extra = {}) const {
    std::vector<std::string> env = extra;
    std::string home = Home(u);
    for (const std::string &e :
         {std::string("PATH=/usr/bin:/bin"), "HOME=" + home, "TMPDIR=" + home + "tmp",
          std::string("LC_ALL=C"), std::string("QT_QPA_PLATFORM=offscreen"),
          "QV_APPDIR=" + home + "app/", "QV_WINDIR=" + home + "win/",
          "XDG_RUNTIME_DIR=" + home + "xdg", "QV_FAX_LINK_DIR=" + link_.Path(),
          "CUPS_SERVER=" + cups_->Socket()})
      env.push_back(e);
    if (scripted)
      env.push_back("QV_SCRIPTED_ANSWERS=" + Answers(u));
    return env;
  }

  // Starts a process as u; it runs until the test ends (or Stop).
  platform::TChildProcess &StartAs(const TTestUser &u, const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env) {
    platform::TRunOptions run;
    run.Environment = env;
    run.CaptureStdout = false;
    children_.push_back(std::make_unique<platform::TChildProcess>());
    EXPECT_TRUE(children_.back()->Start(u.As(argv), run));
    return *children_.back();
  }

  // u's qvntctl, once it watches the link folder. Scripted: answers come from
  // her answers file, else its dialogs stay open.
  platform::TChildProcess &StartController(const TTestUser &u, bool scripted,
                                           const std::vector<std::string> &extra = {}) {
    platform::TChildProcess &ctl = StartAs(u, {QV_QVNTCTL}, Environment(u, scripted, extra));
    std::string fds = "/proc/" + std::to_string(ctl.Pid()) + "/fd";
    bool watching = Until(
        [&] {
          std::error_code ec;
          for (const auto &e : fs::directory_iterator(fds, ec))
            if (fs::read_symlink(e.path(), ec).string() == "anon_inode:inotify")
              return true;
          return false;
        },
        30000);
    EXPECT_TRUE(watching) << u.Name() << "'s controller does not watch the link folder";
    return ctl;
  }

  platform::TChildProcess &StartIntruder(const TTestUser &u, const std::string &mode,
                                         const TTestUser &target) {
    return StartAs(u,
                   {"python3", "-c", kIntruder, mode, link_.Path(), std::to_string(target.Uid()),
                    Home(u) + "intruder.txt"},
                   Environment(u, false));
  }
  // Adds answers for u's controller (her file stays hers).
  void Script(const TTestUser &u, const std::vector<std::string> &lines) {
    std::ofstream answers(Answers(u), std::ios::app);
    for (const std::string &line : lines)
      answers << line << "\n";
  }
  std::string IntruderNotes(const TTestUser &u) const {
    return qvtest::ReadFile(Home(u) + "intruder.txt");
  }

  void Stop(platform::TChildProcess &child) {
    child.Kill();
    child.Wait();
  }

  static bool Until(const std::function<bool()> &done, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  std::string Doc(const std::string &name, const std::string &text) {
    std::string path = docs_ + name;
    qvtest::WriteFile(path, text);
    chmod(path.c_str(), 0644);
    return path;
  }

  // u runs a CUPS client program against the private scheduler.
  platform::TRunResult ClientAs(const TTestUser &u, const std::vector<std::string> &argv) {
    platform::TRunOptions run;
    run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C",
                                               "CUPS_SERVER=" + cups_->Socket()};
    return platform::RunProgram(u.As(argv), run);
  }

  // u prints file (with title, when given); the job's id.
  int Print(const TTestUser &u, const std::string &file, const std::string &title = "") {
    std::vector<std::string> argv{"lp", "-d", kQueueName};
    if (!title.empty())
      argv.insert(argv.end(), {"-t", title});
    argv.push_back(file);
    auto r = ClientAs(u, argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    std::size_t dash = r.Stdout.find(std::string(kQueueName) + "-");
    return dash == std::string::npos ? 0
                                     : std::stoi(r.Stdout.substr(dash + strlen(kQueueName) + 1));
  }

  // One IPP operation as u through ipptool (an independent client), its
  // request naming nameAs as the requesting user. attributes: more lines of
  // the operation group; document: a file sent with it. ipptool's report
  // (with every attribute of the answer).
  std::string Ipp(const TTestUser &u, const std::string &nameAs, const std::string &operation,
                  const std::string &attributes, const std::string &document = "") {
    std::string file = Home(u) + "request.test";
    std::string socket = cups_->Socket();
    std::string host;
    for (char c : socket)
      host += c == '/' ? std::string("%2F") : std::string(1, c);
    qvtest::WriteFile(file, "{\n  NAME \"" + operation + "\"\n  OPERATION " + operation +
                                "\n  GROUP operation-attributes-tag\n"
                                "  ATTR charset attributes-charset utf-8\n"
                                "  ATTR naturalLanguage attributes-natural-language en\n"
                                "  ATTR uri printer-uri $uri\n"
                                "  ATTR name requesting-user-name " +
                                nameAs + "\n" + attributes +
                                (document.empty() ? "" : "  FILE " + document + "\n") + "}\n");
    platform::RunProgram({"chown", u.Name(), file});
    platform::TRunOptions run;
    run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + Home(u),
                                               "CUPS_USER=" + nameAs};
    auto r = platform::RunProgram(
        u.As({"ipptool", "-tv", "ipp://" + host + "/printers/" + kQueueName, file}), run);
    return r.Stdout + r.Stderr;
  }
  // The status-code of an ipptool report.
  static std::string IppStatus(const std::string &report) {
    std::smatch m;
    return std::regex_search(report, m, std::regex("status-code = ([a-z-]+)")) ? m[1].str()
                                                                               : report;
  }

  // The job's state and its status text as every user may read them.
  struct TJob {
    ipp_jstate_t State = ipp_jstate_t(0);
    std::string Message;
  };
  TJob Job(int id) {
    TJob job;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", id);
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
      job.State = ipp_jstate_t(ippGetInteger(a, 0));
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
      job.Message = ippGetString(a, 0, nullptr);
    ippDelete(response);
    return job;
  }
  bool WaitFor(int id, ipp_jstate_t state, int ms = 60000) {
    return Until([&] { return Job(id).State == state; }, ms);
  }
  // For a failure's message: the job as it stands and the scheduler's last lines.
  std::string Describe(int id) {
    TJob job = Job(id);
    return "job " + std::to_string(id) + " in state " + std::to_string(int(job.State)) +
           ", status \"" + job.Message + "\"" + LogTail();
  }

  // u's outgoing folder holds a fax with a job file of these three lines.
  bool Delivered(const TTestUser &u, const std::string &fax, const std::string &job) {
    return Until(
        [&] {
          return qvtest::ReadFile(Send(u) + fax + ".ZQD") == job &&
                 fs::exists(Send(u) + fax + ".QFF") && fs::file_size(Send(u) + fax + ".QFF") > 64;
        },
        30000);
  }

  // The scheduler's last lines, for a failure's message.
  std::string LogTail() const {
    std::string log = cups_->ErrorLog();
    std::size_t at = log.size();
    for (int lines = 0; lines < 30 && at != std::string::npos && at > 0; ++lines)
      at = log.rfind('\n', at - 1);
    return "\n" + log.substr(at == std::string::npos ? 0 : at);
  }

  void ExpectNoUserName(const std::string &status) {
    EXPECT_EQ(status.find(a_->Name()), std::string::npos) << status;
    EXPECT_EQ(status.find(b_->Name()), std::string::npos) << status;
  }

  linktest::TLinkFolder link_;
  std::unique_ptr<TTestUser> a_, b_;
  std::unique_ptr<pttest::TPrivateCups> cups_;
  std::vector<std::unique_ptr<platform::TChildProcess>> children_;
  std::string docs_;
};

TEST_F(TwoUsersTest, WhatAnotherUserOccupiesChangesNothingForTheOwner) {
  // b takes whatever she can before a's controller starts, and then tries to
  // take a's documents from every socket of hers.
  StartIntruder(*b_, "steal", *a_);
  ASSERT_TRUE(Until([&] { return IntruderNotes(*b_).find("squat") != std::string::npos; }, 20000));

  // a prints before her controller runs: held, with a text naming nobody.
  int early = Print(*a_, Doc("early.ps", pdtest::SamplePostScript(1)));
  ASSERT_TRUE(WaitFor(early, IPP_JSTATE_HELD)) << Describe(early);
  std::string held = Job(early).Message;
  EXPECT_NE(held.find(printlink::kHeldSuffix), std::string::npos) << held;
  ExpectNoUserName(held);

  Script(*a_, {"job\tok\t555 0001\tAda\tEarly", "no", "job\tok\t555 0002\tAda\tLater", "no"});
  StartController(*a_, true);
  EXPECT_TRUE(WaitFor(early, IPP_JSTATE_COMPLETED)) << Describe(early);
  EXPECT_TRUE(Delivered(*a_, "FAX00000", "555 0001\r\nAda\r\nEarly\r\n"));
  int later = Print(*a_, Doc("later.ps", pdtest::SamplePostScript(2)));
  EXPECT_TRUE(WaitFor(later, IPP_JSTATE_COMPLETED)) << Describe(later);
  EXPECT_TRUE(Delivered(*a_, "FAX00001", "555 0002\r\nAda\r\nLater\r\n"));

  EXPECT_EQ(IntruderNotes(*b_),
            "could not bind fax-squat\ncould not bind .fax-squat\ncould not create squat\n");
  EXPECT_TRUE(fs::is_empty(Send(*b_)));
}

TEST_F(TwoUsersTest, AStalledControllerAndAnOpenDialogHoldNobodyElsesJob) {
  // a's "controller" connects to her jobs' sockets and never answers; b's
  // real controller leaves its dialog open (nobody answers it).
  platform::TChildProcess &stall = StartIntruder(*a_, "stall", *a_);
  StartController(*b_, false);
  int first = Print(*b_, Doc("first.ps", pdtest::SamplePostScript(1)));
  ASSERT_TRUE(WaitFor(first, IPP_JSTATE_COMPLETED)) << Describe(first);
  // Saved, and its dialog open: no job file comes.
  EXPECT_TRUE(Until([&] { return fs::exists(Send(*b_) + "FAX00000.QFF"); }, 10000));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(Send(*b_) + "FAX00000.ZQD"));

  int stalled = Print(*a_, Doc("stalled.ps", pdtest::SamplePostScript(1)));
  auto start = Clock::now();
  int second = Print(*b_, Doc("second.ps", pdtest::SamplePostScript(1)));
  // b's job waits at most for a's to run out of its limits (5 s to connect,
  // 5 s to answer), and 10 s more.
  EXPECT_TRUE(WaitFor(second, IPP_JSTATE_COMPLETED, 20000)) << Describe(second);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  TJob a = Job(stalled);
  EXPECT_EQ(a.State, IPP_JSTATE_HELD);
  EXPECT_NE(
      a.Message.find("did not take the document in 5 s" + std::string(printlink::kHeldSuffix)),
      std::string::npos)
      << a.Message;
  ExpectNoUserName(a.Message);
  EXPECT_NE(IntruderNotes(*a_).find("stalled"), std::string::npos);

  // Her real controller releases the job held by the stall.
  Stop(stall);
  Script(*a_, {"job\tok\t555 0003\tAda\tStalled", "no"});
  StartController(*a_, true);
  EXPECT_TRUE(WaitFor(stalled, IPP_JSTATE_COMPLETED)) << Describe(stalled);
  EXPECT_TRUE(Delivered(*a_, "FAX00000", "555 0003\r\nAda\r\nStalled\r\n"));
}

TEST_F(TwoUsersTest, DocumentsThatCannotBecomeFaxesAreToldToTheirOwnerAlone) {
  std::string spoolTmp = cups_->Folder() + "spool/tmp";
  // a's controller caps a fax at 2 MB, as the queue caps a document.
  StartController(*a_, true, {"QV_FAX_MAX_BYTES=2000000"});
  std::string padding;
  for (int i = 0; i < 30000; ++i)
    padding += "% " + std::string(76, 'x') + "\n";
  struct Case {
    std::string document;
    ipp_jstate_t state;
    std::string reason; // in the job's status, or in a's box
  } cases[] = {
      // A hundred bytes that render past the cap, in a's own controller.
      {Doc("stripes.ps", "%!PS\n1 1 50 { pop 0.4 setlinewidth 0 1.1 595 { 0 moveto 0 842 "
                         "rlineto } for stroke showpage } for\n"),
       IPP_JSTATE_COMPLETED,
       "The printed document \"stripes.ps\" could not be saved as a fax: the fax would take "
       "more than 2 MB"},
      // A document past the cap never leaves the print system.
      {Doc("padded.ps", "%!PS\n" + padding + "showpage\n"), IPP_JSTATE_CANCELED,
       "the document takes more than 2 MB"},
  };
  for (const Case &c : cases) {
    int id = Print(*a_, c.document);
    EXPECT_TRUE(WaitFor(id, c.state)) << Describe(id);
    std::string status = Job(id).Message;
    ExpectNoUserName(status);
    if (c.state == IPP_JSTATE_CANCELED)
      EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    else
      EXPECT_TRUE(Until(
          [&] {
            return qvtest::ReadFile(Answers(*a_) + ".log").find(c.reason) != std::string::npos;
          },
          30000))
          << qvtest::ReadFile(Answers(*a_) + ".log");
  }
  EXPECT_TRUE(fs::is_empty(Send(*a_)));
  std::vector<std::string> left;
  for (const std::string &folder : {spoolTmp, Home(*a_) + "tmp"})
    for (const auto &e : fs::directory_iterator(folder))
      left.push_back(e.path().filename());
  std::erase_if(left, [](const std::string &name) {
    return name.rfind("printfax-", 0) != 0 && name.rfind("qvntctl-", 0) != 0;
  });
  EXPECT_TRUE(left.empty()) << left.front();
  for (const auto &e : fs::directory_iterator(link_.Path()))
    EXPECT_EQ(e.path().filename(), ".backend"); // the backend's records alone
}

// A TIFF of three fine pages in a compression tiffcp knows ("g3", "none"...),
// each page with a bar at its own height; made by ImageMagick and libtiff.
std::string ThreePageTiff(const std::string &folder, const std::string &compression) {
  std::string base = folder + "base.tif";
  if (!fs::exists(base)) {
    std::vector<std::string> argv{"convert"};
    for (int p = 0; p < 3; ++p) {
      std::string page = folder + "page" + std::to_string(p) + ".pbm";
      int top = 200 + 600 * p;
      platform::RunProgram(
          {"convert", "-size", "1728x2200", "xc:white", "-fill", "black", "-draw",
           "rectangle 100," + std::to_string(top) + " 1600," + std::to_string(top + 150), page});
      argv.push_back(page);
    }
    for (const char *a :
         {"-units", "PixelsPerInch", "-density", "204x196", "-compress", "None", base.c_str()})
      argv.push_back(a);
    platform::RunProgram(argv);
  }
  std::string tiff = folder + compression + ".tif";
  platform::RunProgram({"tiffcp", "-c", compression, base, tiff});
  chmod(tiff.c_str(), 0644);
  return tiff;
}

TEST_F(TwoUsersTest, AnotherUsersEndlessDocumentsDelayNobodyElsesFax) {
  // b's controller renders her own documents, endlessly.
  StartController(*b_, false);
  Script(*a_, {"job\tok\t555 0200\tAda\tQuick", "no"});
  StartController(*a_, true);
  std::string endless = Doc("endless.ps", "%!PS\n{ 1 pop } loop\n");
  std::vector<int> heavy;
  for (int i = 0; i < 3; ++i)
    heavy.push_back(Print(*b_, endless));
  auto start = Clock::now();
  int quick = Print(*a_, Doc("quick.ps", pdtest::SamplePostScript(1)));
  EXPECT_TRUE(Delivered(*a_, "FAX00000", "555 0200\r\nAda\r\nQuick\r\n")) << Describe(quick);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  // b's documents left the print system at once: they cost her controller alone.
  for (int id : heavy)
    EXPECT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED, 30000)) << Describe(id);
}

TEST_F(TwoUsersTest, NothingAnotherUserSeesNamesWhoPrintsAndEveryTiffPageArrives) {
  if (platform::FindProgram("convert").empty() || platform::FindProgram("tiffcp").empty())
    GTEST_SKIP() << "needs ImageMagick's convert and libtiff's tiffcp";
  const std::string title = "Secret plans";
  std::string uid = std::to_string(a_->Uid());
  std::set<std::string> names;
  std::string shown;
  auto look = [&] {
    for (const auto &e : fs::directory_iterator(link_.Path()))
      names.insert(e.path().filename());
    auto r = ClientAs(*b_, {"lpstat", "-l", "-o", "-p", kQueueName});
    shown += r.Stdout + r.Stderr;
    auto all = ClientAs(*b_, {"lpstat", "-W", "all", "-l", "-o"});
    shown += all.Stdout + all.Stderr;
  };
  // No controller of a's yet: her jobs wait for it, then are held.
  // A picture goes through CUPS's own filters, whose status texts list
  // their arguments.
  std::string picture = docs_ + "plans.png";
  platform::RunProgram({"convert", "-size", "400x300", "xc:white", "-fill", "black", "-draw",
                        "rectangle 50,50 350,250", picture});
  chmod(picture.c_str(), 0644);
  std::vector<int> jobs{Print(*a_, Doc("plans.ps", pdtest::SamplePostScript(1)), title),
                        Print(*a_, ThreePageTiff(docs_, "g3"), title), Print(*a_, picture, title)};
  for (int id : jobs) {
    Until(
        [&] {
          look();
          return Job(id).State == IPP_JSTATE_HELD;
        },
        30000);
    EXPECT_EQ(Job(id).State, IPP_JSTATE_HELD) << Describe(id);
    look();
  }
  EXPECT_FALSE(names.empty()); // the backend's sockets were seen
  // Random hex digits hold the uid's decimal digits now and then; names made
  // from it would hold them every time.
  std::size_t withUid = 0;
  for (const std::string &name : names) {
    withUid += name.find(uid) != std::string::npos;
    EXPECT_EQ(name.find(a_->Name()), std::string::npos) << name;
  }
  EXPECT_LT(withUid, names.size());
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find(a_->Name()), std::string::npos) << shown;
  EXPECT_EQ(shown.find(title), std::string::npos) << shown;
  EXPECT_FALSE(std::regex_search(shown, std::regex("\\b" + uid + "\\b"))) << shown;

  // Her controller takes them; every page of each TIFF arrives.
  Script(*a_, {"job\tok\t1\tAda\tPlans", "no", "job\tok\t2\tAda\tG3", "no",
               "job\tok\t4\tAda\tPicture", "no", "job\tok\t3\tAda\tPlain", "no"});
  StartController(*a_, true);
  for (int id : jobs)
    EXPECT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED)) << Describe(id);
  int plain = Print(*a_, ThreePageTiff(docs_, "none"));
  EXPECT_TRUE(WaitFor(plain, IPP_JSTATE_COMPLETED)) << Describe(plain);
  EXPECT_TRUE(Delivered(*a_, "FAX00003", "3\r\nAda\r\nPlain\r\n"));
  for (auto [fax, pages] :
       {std::pair{"FAX00000", 1}, {"FAX00001", 3}, {"FAX00002", 1}, {"FAX00003", 3}}) {
    faximage::TQffFileHeader header;
    ASSERT_EQ(faximage::ReadQffHeader(Send(*a_) + fax + ".QFF", header), 0) << fax;
    EXPECT_EQ(header.PageCount, pages) << fax;
  }
}

TEST_F(TwoUsersTest, AnotherUsersSubscriptionsAndListingsNameNeitherTheOwnerNorHerTitle) {
  const std::string title = "Secret plans";
  // What b is told; the report's request part names b alone.
  auto told = [&](const std::string &operation, const std::string &attributes) {
    std::string report = Ipp(*b_, b_->Name(), operation, attributes);
    EXPECT_EQ(report.find(a_->Name()), std::string::npos) << operation << ": " << report;
    EXPECT_EQ(report.find(title), std::string::npos) << operation << ": " << report;
    return report;
  };
  auto refused = [&](const std::string &operation, const std::string &attributes) {
    std::string report = told(operation, attributes);
    EXPECT_NE(IppStatus(report).rfind("successful", 0), 0u) << operation << ": " << report;
    return report;
  };
  // b subscribes to the queue's events before a prints: the administrators alone may.
  std::string subscribe = "  GROUP subscription-attributes-tag\n"
                          "  ATTR keyword notify-pull-method ippget\n"
                          "  ATTR keyword notify-events all\n";
  std::smatch subscribed;
  std::string subscription = refused("Create-Printer-Subscription", subscribe);
  std::regex_search(subscription, subscribed,
                    std::regex("notify-subscription-id \\(integer\\) = ([0-9]+)"));

  // a's job waits for her controller, then is held.
  int id = Print(*a_, Doc("plans.ps", pdtest::SamplePostScript(1)), title);
  ASSERT_TRUE(WaitFor(id, IPP_JSTATE_HELD)) << Describe(id);
  std::string job = "  ATTR integer job-id " + std::to_string(id) + "\n";
  refused("Create-Job-Subscription", job + subscribe);
  refused("CUPS-Get-Document", job + "  ATTR integer document-number 1\n");
  auto listings = [&] {
    told("Get-Subscriptions", "  ATTR boolean my-subscriptions false\n"
                              "  ATTR keyword requested-attributes all\n");
    told("Get-Printer-Attributes", "  ATTR keyword requested-attributes all\n");
    for (const char *which : {"all", "completed", "not-completed", "pending", "pending-held",
                              "processing", "processing-stopped", "aborted", "canceled"})
      told("Get-Jobs", std::string("  ATTR keyword which-jobs ") + which +
                           "\n  ATTR boolean my-jobs false\n"
                           "  ATTR keyword requested-attributes all\n");
    if (!subscribed.empty())
      told("Get-Notifications",
           "  ATTR integer notify-subscription-ids " + subscribed[1].str() + "\n");
  };
  listings();
  // Her own tools show her the job as hers.
  auto own = ClientAs(*a_, {"lpstat", "-o", kQueueName});
  EXPECT_NE(own.Stdout.find(a_->Name()), std::string::npos) << own.Stdout << own.Stderr;

  Script(*a_, {"job\tok\t555 0300\tAda\tPlans", "no"});
  StartController(*a_, true);
  EXPECT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED)) << Describe(id);
  EXPECT_TRUE(Delivered(*a_, "FAX00000", "555 0300\r\nAda\r\nPlans\r\n"));
  listings();
}

TEST_F(TwoUsersTest, AJobNamingASecondOwnerIsGoneBeforeAnyListingShowsIt) {
  const std::string a = a_->Name(), b = b_->Name();
  std::string document = Doc("forged.ps", pdtest::SamplePostScript(1));
  // Held, so nothing but the guard ends them.
  std::string held = "  GROUP job-attributes-tag\n  ATTR keyword job-hold-until indefinite\n";
  // b names a beside herself in each way a request can.
  struct Case {
    const char *name, *operation;
    std::string attributes, document;
  } cases[] = {
      {"two values", "Print-Job",
       held + "  ATTR name job-originating-user-name " + b + "," + a + "\n", document},
      {"the attribute twice", "Print-Job",
       held + "  ATTR name job-originating-user-name " + b +
           "\n  ATTR name job-originating-user-name " + a + "\n",
       document},
      {"an operation attribute", "Print-Job",
       "  ATTR name job-originating-user-name " + a + "\n" + held, document},
      {"a job without its document", "Create-Job",
       "  ATTR name job-originating-user-name " + a + "\n", ""},
  };
  // A request naming its own owner again is no forgery: that job stays.
  std::string own = Ipp(*b_, b, "Print-Job",
                        held + "  ATTR name job-originating-user-name " + b + "\n", document);
  ASSERT_EQ(IppStatus(own).rfind("successful", 0), 0u) << own;
  for (const Case &c : cases) {
    std::string report = Ipp(*b_, b, c.operation, c.attributes, c.document);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("job-id \\(integer\\) = ([0-9]+)")))
        << c.name << ": " << report;
    std::string job = std::string(kQueueName) + "-" + m[1].str() + " ";
    // Every job as the administrators see them.
    auto listed = [&] { return cups_->Client({"lpstat", "-W", "all", "-o"}).Stdout; };
    EXPECT_TRUE(Until([&] { return listed().find(job) == std::string::npos; }, 10000))
        << c.name << ": " << listed() << LogTail();
  }
  for (const TTestUser *u : {a_.get(), b_.get()}) {
    auto r = ClientAs(*u, {"lpstat", "-W", "all", "-o"});
    EXPECT_EQ(r.Stdout.find(a), std::string::npos) << u->Name() << ": " << r.Stdout;
  }
  std::string all = cups_->Client({"lpstat", "-W", "all", "-o"}).Stdout;
  EXPECT_EQ(all.find(a), std::string::npos) << all;
  EXPECT_NE(all.find(b), std::string::npos) << all;
  EXPECT_NE(cups_->ErrorLog().find("named a second owner and was removed"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(Send(*a_)));
}

// a's controller renders in a shared temporary folder (as /tmp is) where b
// has made fontconfig's files: a .fonts.conf and user font folders that name
// a font of hers as DejaVu Sans. a's fax is drawn as a clean rendering draws
// it, and nothing of b's is changed. A document that eats memory ends at
// the cap, and a's box names memory.
TEST_F(TwoUsersTest, WhatAnotherUserPlantsChangesNoPixelAndAMemoryEaterEndsAtTheCap) {
  std::string shared = qvtest::ScratchDir() + "shared";
  fs::create_directories(shared);
  chmod(shared.c_str(), 01777);
  if (!pdtest::PlantFonts(shared))
    GTEST_SKIP() << "needs Liberation Mono";
  for (const char *planted : {"/.fonts", "/.config", "/.local", "/.cache", "/.fonts.conf"})
    platform::RunProgram({"chown", "-R", b_->Name() + ":" + b_->Name(), shared + planted});
  auto planted = [&] {
    std::vector<std::string> entries;
    for (auto e = fs::recursive_directory_iterator(shared); e != fs::recursive_directory_iterator();
         ++e) {
      struct stat st {};
      lstat(e->path().c_str(), &st);
      if (st.st_uid == a_->Uid())
        e.disable_recursion_pending(); // a's render folders, hers alone
      else
        entries.push_back(e->path().string() + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  std::vector<std::string> before = planted();

  std::string pay = Doc("pay.ps", pdtest::kPayPostScript);
  ASSERT_TRUE(pdtest::FontsFoolGhostscript(shared, Home(*a_), pay))
      << "the planted font is not seen";

  // The page as a rendering in a folder of its own draws it.
  std::string own = qvtest::ScratchDir() + "own/";
  fs::create_directories(own);
  chmod(own.c_str(), 0700);
  ntctl::TRenderOptions options;
  options.Folder = own;
  ntctl::TRenderResult reference = ntctl::RenderToQff(pay, options, own + "ref.QFF");
  ASSERT_TRUE(reference.Ok) << reference.Error;
  std::vector<bool> fine;
  int errors = 0;
  auto expected = pdtest::LibtiffPages(own + "ref.QFF", &fine, errors);

  // Extra settings come first, so they win over the defaults.
  Script(*a_, {"job\tok\t555 0300\tAda\tPay", "no"});
  StartController(*a_, true, {"TMPDIR=" + shared});
  int id = Print(*a_, pay);
  EXPECT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED)) << Describe(id);
  ASSERT_TRUE(Delivered(*a_, "FAX00000", "555 0300\r\nAda\r\nPay\r\n"));
  auto got = pdtest::LibtiffPages(Send(*a_) + "FAX00000.QFF", &fine, errors);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got == expected) << "b's font drew a's fax";

  // Grows an array of megabyte strings without end.
  int bomb = Print(*a_, Doc("bomb.ps", "%!PS\n/a 100000 array def\n"
                                       "0 1 99999 { a exch 1000000 string put } for\n"));
  long long peak = 0;
  auto sample = [&] {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
      struct stat st {};
      if (stat(e.path().c_str(), &st) != 0 || st.st_uid != a_->Uid() ||
          qvtest::ReadFile(e.path() / "comm") != "gs\n")
        continue;
      std::istringstream status(qvtest::ReadFile(e.path() / "status"));
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0)
          peak = std::max(peak, std::stoll(line.substr(7)) * 1024);
    }
  };
  std::string box = "The printed document \"bomb.ps\" could not be saved as a fax: rendering "
                    "needed more than " +
                    printlink::SizeText(ntctl::kMemoryLimitBytes) + " of memory";
  EXPECT_TRUE(Until(
      [&] {
        sample();
        return qvtest::ReadFile(Answers(*a_) + ".log").find(box) != std::string::npos;
      },
      // Ghostscript spends some 15 s of processor time reaching the cap.
      240000))
      << qvtest::ReadFile(Answers(*a_) + ".log");
  EXPECT_TRUE(WaitFor(bomb, IPP_JSTATE_COMPLETED)) << Describe(bomb);
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, ntctl::kMemoryLimitBytes);
  EXPECT_FALSE(fs::exists(Send(*a_) + "FAX00001.QFF"));
  EXPECT_EQ(planted(), before) << "a's rendering changed what b made";
}

TEST_F(TwoUsersTest, AnotherUserNamingTheOwnerCanNeitherActOnNorReadHerJobs) {
  Script(*a_, {"job\tok\t555 0100\tAda\tMine", "no"});
  StartController(*a_, true);
  // a opens a job and has not sent its document yet.
  std::string created = Ipp(*a_, a_->Name(), "Create-Job",
                            "  GROUP job-attributes-tag\n  ATTR name job-name \"Secret plans\"\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(created, m, std::regex("job-id \\(integer\\) = ([0-9]+)")))
      << created;
  std::string job = "  ATTR integer job-id " + m[1].str() + "\n";
  int id = std::stoi(m[1].str());
  std::string injected = Doc("injected.ps", "%!PS\n/Helvetica findfont 40 scalefont setfont 72 "
                                            "400 moveto (INJECTED BY B) show showpage\n");
  std::string mine = Doc("mine.ps", "%!PS\nshowpage\n");

  ipp_jstate_t before = Job(id).State;
  // b, giving a's name, on a's open job.
  struct Attempt {
    const char *operation;
    std::string attributes, document;
  } attempts[] = {
      {"Send-Document",
       job + "  ATTR mimeMediaType document-format application/postscript\n"
             "  ATTR boolean last-document false\n",
       injected},
      {"Hold-Job", job, ""},
      {"Release-Job", job, ""},
      {"Set-Job-Attributes", job + "  GROUP job-attributes-tag\n  ATTR name job-name Renamed\n",
       ""},
      {"Cancel-Job", job, ""},
  };
  for (const Attempt &a : attempts) {
    std::string report = Ipp(*b_, a_->Name(), a.operation, a.attributes, a.document);
    std::string status = IppStatus(report);
    EXPECT_NE(status.rfind("successful", 0), 0u) << a.operation << ": " << report;
  }
  // What b reads of a's job, naming a or as herself: neither its title nor
  // whose it is (the report's request part names a: only the answer counts).
  for (const std::string &name : {a_->Name(), b_->Name()}) {
    std::string report =
        Ipp(*b_, name, "Get-Job-Attributes", job + "  ATTR keyword requested-attributes all\n");
    std::string answer = report.substr(std::min(report.find("RECEIVED"), report.size()));
    EXPECT_FALSE(answer.empty()) << report;
    EXPECT_EQ(answer.find("Secret plans"), std::string::npos) << report;
    EXPECT_EQ(answer.find(a_->Name()), std::string::npos) << report;
  }
  EXPECT_EQ(Job(id).State, before) << Describe(id);

  // a's own document goes through, alone: one page, her fax.
  std::string sent = Ipp(*a_, a_->Name(), "Send-Document",
                         job + "  ATTR mimeMediaType document-format application/postscript\n"
                               "  ATTR boolean last-document true\n",
                         mine);
  EXPECT_EQ(IppStatus(sent).rfind("successful", 0), 0u) << sent;
  EXPECT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED)) << Describe(id);
  ASSERT_TRUE(Delivered(*a_, "FAX00000", "555 0100\r\nAda\r\nMine\r\n"));
  faximage::TQffFileHeader header;
  ASSERT_EQ(faximage::ReadQffHeader(Send(*a_) + "FAX00000.QFF", header), 0);
  EXPECT_EQ(header.PageCount, 1);

  // Nor can b send a's finished job again.
  std::string restarted = Ipp(*b_, a_->Name(), "Restart-Job", job);
  EXPECT_NE(IppStatus(restarted).rfind("successful", 0), 0u) << restarted;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(Send(*a_) + "FAX00001.QFF"));
  EXPECT_TRUE(fs::is_empty(Send(*b_)));

  // a herself holds, releases and cancels her jobs with CUPS's own tools,
  // asked for no password.
  auto held = ClientAs(*a_, {"lp", "-d", kQueueName, "-H", "hold", mine});
  ASSERT_EQ(held.ExitCode, 0) << held.Stderr;
  int later = std::stoi(held.Stdout.substr(held.Stdout.find(kQueueName) + strlen(kQueueName) + 1));
  ASSERT_TRUE(WaitFor(later, IPP_JSTATE_HELD)) << Describe(later);
  auto cancelled = ClientAs(*a_, {"cancel", std::to_string(later)});
  EXPECT_EQ(cancelled.ExitCode, 0) << cancelled.Stderr;
  EXPECT_TRUE(WaitFor(later, IPP_JSTATE_CANCELED)) << Describe(later);
}

// A's controller is killed, or ends with her session, while it renders one
// document and two more wait: the next start makes each of them one fax, and
// a fax whose dialog was open is asked for again, not made twice.
TEST_F(TwoUsersTest, EveryDocumentTakenBecomesOneFaxWhateverEndsItsController) {
  // Three seconds of Ghostscript's time before its one page.
  std::string slow = Doc(
      "slow.ps", "%!PS\n/t usertime def { usertime t sub 3000 gt { exit } if } loop showpage\n");
  std::string one = Doc("one.ps", pdtest::SamplePostScript(1));
  std::string two = Doc("two.ps", pdtest::SamplePostScript(2));
  std::size_t faxes = 0;
  for (int signal : {SIGKILL, SIGTERM}) {
    std::string tag = signal == SIGKILL ? "kill" : "term";
    SCOPED_TRACE(tag);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
      std::string subject = tag + std::to_string(i);
      Script(*a_, {"job\tok\t555 01" + std::to_string(i) + "\tAda\t" + subject, "no"});
      texts.push_back("555 01" + std::to_string(i) + "\r\nAda\r\n" + subject + "\r\n");
    }
    platform::TChildProcess &ctl = StartController(*a_, true);
    std::vector<int> jobs{Print(*a_, slow), Print(*a_, one), Print(*a_, two)};
    for (int id : jobs)
      ASSERT_TRUE(WaitFor(id, IPP_JSTATE_COMPLETED)) << Describe(id);
    ASSERT_TRUE(Until([&] { return !RenderersOf(a_->Uid()).empty(); }, 30000));
    auto start = Clock::now();
    EndController(ctl, signal);
    if (signal == SIGTERM) {
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
      EXPECT_TRUE(Until([&] { return RenderersOf(a_->Uid()).empty(); }, 5000))
          << "the rendering ends with the controller";
    }
    EndProcessesOf(a_->Uid()); // what a killed controller left rendering
    EXPECT_EQ(Faxes(*a_), faxes);

    platform::TChildProcess &next = StartController(*a_, true);
    for (int i = 0; i < 3; ++i) {
      char fax[16];
      std::snprintf(fax, sizeof(fax), "FAX%05zu", faxes + std::size_t(i));
      EXPECT_TRUE(Delivered(*a_, fax, texts[std::size_t(i)])) << fax;
    }
    faxes += 3;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Faxes(*a_), faxes) << "a document became two faxes";
    EndController(next, SIGTERM);
  }

  // Her session ends while a fax's dialog is open (nobody answers it).
  platform::TChildProcess &asking = StartController(*a_, false);
  int asked = Print(*a_, one);
  ASSERT_TRUE(WaitFor(asked, IPP_JSTATE_COMPLETED)) << Describe(asked);
  std::string fax = Send(*a_) + "FAX00006";
  ASSERT_TRUE(
      Until([&] { return fs::exists(fax + ".QFF") && fs::file_size(fax + ".QFF") > 64; }, 30000));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto start = Clock::now();
  EndController(asking, SIGTERM);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(fs::exists(fax + ".QFF"));
  EXPECT_FALSE(fs::exists(fax + ".ZQD"));
  Script(*a_, {"job\tok\t555 0199\tAda\tAsked again", "no"});
  StartController(*a_, true);
  EXPECT_TRUE(Delivered(*a_, "FAX00006", "555 0199\r\nAda\r\nAsked again\r\n"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(Faxes(*a_), 7u);
}

// B's "controller" connects late to each of her jobs' sockets and never
// answers, she has ten jobs queued before A's and releases them again every
// half second: A's fax reaches A all the same, within 30 s of her print.
TEST_F(TwoUsersTest, AnotherUsersStallingControllerAndReleasesHoldNobodyElsesFaxLong) {
  platform::TChildProcess &late = StartIntruder(*b_, "late", *b_);
  Script(*a_, {"job\tok\t555 0300\tAda\tOn time", "no"});
  StartController(*a_, true);
  std::vector<std::string> theirs;
  for (int i = 0; i < 10; ++i)
    theirs.push_back(std::to_string(
        Print(*b_, Doc("b" + std::to_string(i) + ".ps", pdtest::SamplePostScript(1)))));
  // Every half second she releases each of her jobs, as CUPS's own tool does.
  const char *const releaser = R"(
import subprocess, sys, time
deadline = time.time() + 120
while time.time() < deadline:
    for job in sys.argv[1:]:
        subprocess.run(['lp', '-i', job, '-H', 'resume'], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    time.sleep(0.5)
)";
  std::vector<std::string> argv{"python3", "-c", releaser};
  argv.insert(argv.end(), theirs.begin(), theirs.end());
  platform::TChildProcess &releasing = StartAs(*b_, argv, Environment(*b_, false));
  // Her first job is on its way when A prints.
  ASSERT_TRUE(
      Until([&] { return IntruderNotes(*b_).find("stalled") != std::string::npos; }, 30000));
  auto start = Clock::now();
  int mine = Print(*a_, Doc("ontime.ps", pdtest::SamplePostScript(1)));
  EXPECT_TRUE(Delivered(*a_, "FAX00000", "555 0300\r\nAda\r\nOn time\r\n")) << Describe(mine);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  Stop(releasing);
  Stop(late);
  for (const std::string &id : theirs) {
    TJob job = Job(std::stoi(id));
    EXPECT_NE(job.State, IPP_JSTATE_COMPLETED) << Describe(std::stoi(id));
    ExpectNoUserName(job.Message);
  }
  EXPECT_TRUE(fs::is_empty(Send(*b_)));
}

} // namespace
