// The CUPS set-up on a scripted runner: the fax policy, the backend and queue,
// failures, a slow scheduler restart, removal, and the link folder.
#include "ntinst/cups_setup.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>

#include "platform/tick_source.h"
#include "serial/tick_timer.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/ntinst/support/read_file.h"

using namespace ntinst;
using ntinsttest::ReadAll;

namespace {

// Writes the text through the shared test helper, then sets the mode with chmod so the file gets
// exactly the given bits, whatever the process umask would have left.
void WriteAll(const std::string &path, const std::string &text, mode_t mode = 0644) {
  qvtest::WriteFile(path, text);
  chmod(path.c_str(), mode);
}

// Counts occurrences, overlapping ones included, because each search restarts one character after
// the start of the last match: "aa" is found 3 times in "aaaa".
int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// A minimal cupsd.conf whose default policy has a job-creation limit with no AuthType and no
// Require line, so the tests can tell which lines of a copied limit the fax policy adds itself.
const char *const kConf = "LogLevel warn\n"
                          "<Policy default>\n"
                          "  JobPrivateAccess default\n"
                          "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
                          "    Order deny,allow\n"
                          "  </Limit>\n"
                          "  <Limit All>\n"
                          "    Order deny,allow\n"
                          "  </Limit>\n"
                          "</Policy>\n";

} // namespace

// The first pass appends one marked qvfax block after the untouched input. It copies the default
// policy's limits and adds stronger ones for job status, subscriptions and cancelling.
TEST(FaxPolicy, CopiesTheDefaultPolicyAndReplacesAnEarlierBlock) {
  std::string once = WithFaxPolicy(kConf);
  EXPECT_EQ(once, std::string(kConf) + "# QuorvaFAX fax printer policy (begin)\n"
                                       "<Policy qvfax>\n"
                                       "  JobPrivateAccess @OWNER @SYSTEM lp\n"
                                       "  JobPrivateValues all\n"
                                       "  <Limit Get-Jobs Get-Job-Attributes>\n"
                                       "    AuthType Default\n"
                                       "    Require valid-user\n"
                                       "    Order deny,allow\n"
                                       "  </Limit>\n"
                                       "  <Limit Create-Printer-Subscription>\n"
                                       "    AuthType Default\n"
                                       "    Require user @SYSTEM\n"
                                       "    Order deny,allow\n"
                                       "  </Limit>\n"
                                       "  <Limit Cancel-Job>\n"
                                       "    AuthType Default\n"
                                       "    Require user @OWNER @SYSTEM lp\n"
                                       "    Order deny,allow\n"
                                       "  </Limit>\n"
                                       "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
                                       "    AuthType Default\n"
                                       "    Require valid-user\n"
                                       "    Order deny,allow\n"
                                       "  </Limit>\n"
                                       "  <Limit All>\n"
                                       "    Order deny,allow\n"
                                       "  </Limit>\n"
                                       "</Policy>\n"
                                       "# QuorvaFAX fax printer policy (end)\n");
  // The transform of its own output is the identity, so running the set-up again does not add a
  // second block.
  EXPECT_EQ(WithFaxPolicy(once), once);
  // Text after an earlier block survives, and the block still appears once: the old block is
  // replaced where it stood rather than a new one appended.
  std::string later = WithFaxPolicy(once + "Browsing No\n");
  EXPECT_EQ(Count(later, "(begin)"), 1);
  EXPECT_NE(later.find("Browsing No\n"), std::string::npos);

  // Without a default policy Debian's text is the model.
  std::string bare = WithFaxPolicy("LogLevel warn\n");
  EXPECT_EQ(Count(bare, "<Policy qvfax>"), 1);
  EXPECT_NE(
      bare.find(
          "Validate-Job>\n    AuthType Default\n    Require valid-user\n    Order deny,allow"),
      std::string::npos);
  // kConf has no CUPS-Reject-Jobs limit, so finding one shows the built-in model text was used in
  // place of a default policy.
  EXPECT_NE(bare.find("CUPS-Reject-Jobs>"), std::string::npos);

  // A weaker rule of the default limit does not survive in ours.
  std::string weak =
      WithFaxPolicy("<Policy default>\n<Limit Create-Job Print-Job Print-URI "
                    "Validate-Job>\nAuthType None\nRequire user @OWNER\n</Limit>\n</Policy>\n");
  EXPECT_EQ(Count(weak, "AuthType None"), 1); // the default's own line only
  // Both valid-user lines belong to the qvfax block, one in the job-status limit and one in the
  // copied job-creation limit. The copy therefore took the stronger lines instead of the default's
  // AuthType None and Require user @OWNER.
  EXPECT_EQ(Count(weak, "Require valid-user"), 2);
}

// The qvfax policy's limits: the operations of each, and whether it names who
// may act and whether it authenticates.
struct TLimit {
  // The operation names between "<Limit " and ">", separated by spaces, as FaxLimits cuts them
  // out.
  std::string operations;
  // named is set by any Require line in the limit, and authenticates by any AuthType other than
  // None. administrators is reassigned by every Require line, so the last one decides it; it is
  // true only for exactly "Require user @SYSTEM".
  bool named = false, authenticates = false, administrators = false;
};
// Parses the qvfax block from its opening tag up to an unindented "</Policy>" line. The caller
// must pass text that holds the block, because a failed find hands npos to substr, which throws
// std::out_of_range.
std::vector<TLimit> FaxLimits(const std::string &conf) {
  std::vector<TLimit> limits;
  std::istringstream in(conf.substr(conf.find("<Policy qvfax>")));
  for (std::string line; std::getline(in, line) && line != "</Policy>";) {
    // Strips leading spaces. On an empty or all-space line find_first_not_of returns npos; the min
    // turns it into line.size(), so substr yields "" and does not throw.
    std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    // Drops the 7 characters of "<Limit " and the closing ">": "<Limit All>" has 11 characters, so
    // substr(7, 3) gives "All".
    if (t.rfind("<Limit ", 0) == 0)
      limits.push_back({t.substr(7, t.size() - 8)});
    else if (t.rfind("Require ", 0) == 0)
      limits.back().named = true, limits.back().administrators = t == "Require user @SYSTEM";
    else if (t.rfind("AuthType ", 0) == 0 && t != "AuthType None")
      limits.back().authenticates = true;
  }
  return limits;
}

// Checks three inputs: no default policy, a weak default, and the stock file. Each listed
// operation must sit in exactly one qvfax limit, and that limit must both name users and
// authenticate them. No limit may name users without authenticating.
TEST(FaxPolicy, EveryLimitThatNamesWhoMayActAuthenticatesTheRequester) {
  // An empty read stands for a stock file absent on this machine; that case is skipped below.
  std::string stock = ReadAll("/usr/share/cups/cupsd.conf.default");
  struct Case {
    const char *name;
    std::string conf;
  } cases[] = {
      {"no default policy", "LogLevel warn\n"},
      {"a weak default policy",
       "<Policy default>\n<Limit Send-Document Cancel-Job Hold-Job CUPS-Get-Document>\n"
       "AuthType None\nRequire user @OWNER @SYSTEM\n</Limit>\n<Limit All>\n</Limit>\n"
       "</Policy>\n"},
      {"Debian's own", stock},
  };
  for (const Case &c : cases) {
    if (c.conf.empty())
      continue; // no stock file on this machine
    std::string conf = WithFaxPolicy(c.conf);
    std::vector<TLimit> limits = FaxLimits(conf);
    // Stops this case at once if the block is missing, since the loops below would then prove
    // nothing.
    ASSERT_FALSE(limits.empty()) << c.name;
    // Every job operation, and the job's values, are behind a limit that
    // authenticates: a name given in a request proves nothing.
    for (const char *operation :
         {"Send-Document", "Cancel-Job", "Hold-Job", "CUPS-Get-Document", "Get-Job-Attributes",
          "Get-Jobs", "Create-Job", "Print-Job", "Create-Printer-Subscription"}) {
      // Counts the limits listing this operation. A word-by-word match keeps "Get-Jobs" from
      // matching inside a longer name.
      int found = 0;
      for (const TLimit &l : limits) {
        std::istringstream words(l.operations);
        for (std::string w; words >> w;)
          if (w == operation) {
            ++found;
            EXPECT_TRUE(l.named && l.authenticates) << c.name << ": " << operation;
          }
      }
      // In one limit only: which of two would hold is the scheduler's choice.
      EXPECT_EQ(found, 1) << c.name << ": " << operation;
    }
    // Also covers limits holding none of the listed operations, such as "All": naming users is
    // only allowed together with authentication.
    for (const TLimit &l : limits)
      EXPECT_TRUE(l.authenticates || !l.named) << c.name << ": " << l.operations;
    // The queue's events name every job's title: only administrators subscribe.
    auto subscribe = std::find_if(limits.begin(), limits.end(), [](const TLimit &l) {
      // Finds the first limit whose operation list contains the subscription operation, by
      // substring.
      return l.operations.find("Create-Printer-Subscription") != std::string::npos;
    });
    ASSERT_NE(subscribe, limits.end()) << c.name;
    EXPECT_TRUE(subscribe->administrators && subscribe->authenticates) << c.name;
    // The guard, run as the print system's user, reads and purges the jobs
    // that name a second owner.
    EXPECT_NE(conf.find("<Limit Cancel-Job>\n    AuthType Default\n"
                        "    Require user @OWNER @SYSTEM lp\n"),
              std::string::npos)
        << c.name;
    // Job values stay private to the owner, administrators and lp, and the guard relies on that to
    // read jobs.
    EXPECT_NE(conf.find("<Policy qvfax>\n  JobPrivateAccess @OWNER @SYSTEM lp\n"
                        "  JobPrivateValues all\n"),
              std::string::npos)
        << c.name;
  }
}

// Builds a scratch CUPS tree: etc holds cupsd.conf and the ppd folder, bin holds the backend,
// notifier and filter folders, and prog holds the builds to be installed.
class CupsSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = qvtest::ScratchDir() + "/cups";
    for (const char *d :
         {"", "/prog", "/bin", "/bin/backend", "/bin/notifier", "/bin/filter", "/etc", "/etc/ppd"})
      mkdir((root_ + d).c_str(), 0755);
    // The configuration folder, the server binary folder and the program folder, the last with a
    // trailing slash, in the order of TCupsPaths's fields.
    paths_ = {root_ + "/etc", root_ + "/bin", root_ + "/prog/"};
    for (const char *f : {"pdftopdf", "texttopdf", "pstops"})
      WriteAll(root_ + "/bin/filter/" + f, "#!/bin/sh\n", 0755);
    // The backend and guard have different contents so the install test can tell which file landed
    // where. Mode 0700 means the 0755 seen after install was set by the set-up.
    WriteAll(root_ + "/prog/printfax", "backend build", 0700);
    WriteAll(root_ + "/prog/printfaxguard", "guard build", 0700);
    WriteAll(root_ + "/prog/QuorvaFAX.ppd",
             ReadAll(qvtest::SourcePath("printdriver/QuorvaFAX.ppd")));
    WriteAll(root_ + "/etc/cupsd.conf", kConf, 0640);
    // Points the link folder into the scratch tree; the install test then checks root_/link.
    // TearDown unsets it so later tests do not inherit it.
    setenv("QV_FAX_LINK_DIR", (root_ + "/link").c_str(), 1);
  }
  void TearDown() override { unsetenv("QV_FAX_LINK_DIR"); }

  // The runner records every argv and answers with lpadminExit_. On success it writes the queue's
  // PPD into etc/ppd, as lpadmin would; on failure it returns a connection error on stderr.
  TCupsSetup MakeSetup() {
    TCupsSetup setup(paths_, [this](const std::vector<std::string> &argv) {
      calls_.push_back(argv);
      platform::TRunResult r;
      r.Started = true;
      r.ExitCode = lpadminExit_;
      if (lpadminExit_ == 0)
        WriteAll(root_ + "/etc/ppd/QuorvaFAX_Printer_Driver.ppd", "ppd");
      else
        r.Stderr = "lpadmin: Unable to connect to server\n";
      return r;
    });
    setup.QueueAnswers = [] { return true; };
    // The comma operator counts each subscription attempt, then returns the scripted answer.
    setup.GuardSubscribes = [this] { return ++subscriptions_, guardSubscribes_; };
    return setup;
  }

  std::string root_;
  TCupsPaths paths_;
  // Exit code the scripted lpadmin returns; a non-zero value also skips writing the queue's PPD.
  int lpadminExit_ = 0;
  bool guardSubscribes_ = true;
  int subscriptions_ = 0;
  // Every argv passed to the runner, in call order; tests clear it to check that a step ran no
  // command.
  std::vector<std::vector<std::string>> calls_;
};

TEST_F(CupsSetupTest, InstallsBackendAndQueue) {
  TCupsSetup setup = MakeSetup();
  if (setup.UnidriverFilesPresent() == false)
    GTEST_SKIP() << "Ghostscript is not on the path";
  // Needs root: the checks below expect root-owned files and a folder given to lp.
  EXPECT_EQ(setup.InstallPrinterDriver(), kInstallOk);
  struct stat st {};
  // Each build must land in its own folder with mode 0755 and root ownership.
  for (auto [file, build] : {std::pair{"/bin/backend/printfax", "backend build"},
                             {"/bin/notifier/printfaxguard", "guard build"}}) {
    EXPECT_EQ(ReadAll(root_ + file), build);
    ASSERT_EQ(stat((root_ + file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << file;
    EXPECT_EQ(st.st_uid, 0u) << file;
  }
  // The guard is subscribed exactly once for one successful install.
  EXPECT_EQ(subscriptions_, 1);
  ASSERT_EQ(stat((root_ + "/link").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, uid_t(getpwnam("lp")->pw_uid));
  // Exactly one lpadmin call, whose arguments create a non-shared queue on the printfax backend
  // under the qvfax policy.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0],
            (std::vector<std::string>{"lpadmin", "-p", "QuorvaFAX_Printer_Driver", "-D",
                                      "QuorvaFAX Printer Driver", "-v", "printfax:/", "-P",
                                      root_ + "/prog/QuorvaFAX.ppd", "-E", "-o",
                                      "printer-is-shared=false", "-o", "printer-op-policy=qvfax"}));

  // A queue that does not answer its check turns success into kCantInstallPrinter.
  setup.QueueAnswers = [] { return false; };
  EXPECT_EQ(setup.InstallPrinterDriver(), kCantInstallPrinter);
}

// The steps share one set-up and the fixture's state, so their order matters: each case starts
// from the files and flags the previous one left behind.
TEST_F(CupsSetupTest, Failures) {
  TCupsSetup setup = MakeSetup();
  if (setup.UnidriverFilesPresent() == false)
    GTEST_SKIP() << "Ghostscript is not on the path";
  // A failing lpadmin is fatal, and its exit code 1 becomes the reason text.
  lpadminExit_ = 1;
  try {
    setup.InstallPrinterDriver();
    ADD_FAILURE();
  } catch (const EInstallFatal &e) {
    EXPECT_STREQ(e.what(), "Failed to add printer. Reason: 1");
  }
  // No subscription is tried after lpadmin failed.
  EXPECT_EQ(subscriptions_, 0);

  lpadminExit_ = 0;
  // lpadmin now succeeds, but the refused guard subscription is still fatal.
  guardSubscribes_ = false;
  try {
    setup.InstallPrinterDriver();
    ADD_FAILURE();
  } catch (const EInstallFatal &e) {
    EXPECT_STREQ(e.what(), "Failed to add printer. Reason: the scheduler refused the "
                           "subscription of printfaxguard to the queue's new jobs");
  }

  // With the PPD gone, the set-up returns a code instead of throwing, and runs no command.
  unlink((root_ + "/prog/QuorvaFAX.ppd").c_str());
  calls_.clear();
  EXPECT_EQ(setup.InstallPrinterDriver(), kDriverFileNotFound);
  EXPECT_TRUE(calls_.empty());

  WriteAll(root_ + "/prog/QuorvaFAX.ppd", "not a PPD at all\n");
  // A PPD file that exists but cannot be read as one is fatal.
  EXPECT_THROW(setup.InstallPrinterDriver(), EInstallFatal);

  unlink((root_ + "/bin/filter/pstops").c_str());
  EXPECT_EQ(setup.InstallPrinterDriver(), kUnidriverMissing);
  // Still empty, so the bad-PPD step above ran no lpadmin either. Returning kUnidriverMissing
  // while the bad PPD is still in place shows the filter check comes before the PPD is parsed.
  EXPECT_TRUE(calls_.empty());
}

// The fake tick source with auto-advance lets a 30-second wait pass without real time. The
// process-wide source is swapped in and restored after the loop.
TEST_F(CupsSetupTest, ARestartedSchedulerIsAwaitedAndNamedWhenItStaysAway) {
  TCupsSetup setup = MakeSetup();
  if (setup.UnidriverFilesPresent() == false)
    GTEST_SKIP() << "Ghostscript is not on the path";
  platform::TFakeTickSource ticks;
  ticks.SetAutoAdvance(true);
  platform::TTickSource *previous = platform::SetTickSource(&ticks);
  struct Case {
    int answersAfter; // polls before the scheduler answers; -1: never
    bool added;
  } cases[] = {{0, true}, {20, true}, {-1, false}};
  for (const Case &c : cases) {
    calls_.clear();
    int polls = 0;
    std::int32_t waited = 0;
    serial::TTickTimer timer;
    // Records the elapsed seconds at every poll, so after a failure waited holds the time of the
    // last poll.
    setup.SchedulerAnswers = [&] {
      waited = serial::TickTimerElapsedSecs(timer);
      // With answersAfter 20, the calls where polls is 0 to 19 return false and the 21st call
      // returns true. With -1 the short-circuit stops polls from ever counting.
      return c.answersAfter >= 0 && polls++ >= c.answersAfter;
    };
    serial::TickTimerStart(timer, 0);
    try {
      EXPECT_EQ(setup.InstallPrinterDriver(), kInstallOk);
      EXPECT_TRUE(c.added);
      EXPECT_EQ(calls_.size(), 1u);
    } catch (const EInstallFatal &e) {
      EXPECT_FALSE(c.added);
      EXPECT_STREQ(e.what(), "Failed to restart the CUPS scheduler: it did not answer within 30 "
                             "seconds (see its error log); the fax printer was not added");
      EXPECT_TRUE(calls_.empty()); // lpadmin never ran against a missing scheduler
      // The last poll falls between 30 and 31 seconds, so the stated 30-second limit is what the
      // set-up really waited.
      EXPECT_GE(waited, 30);
      EXPECT_LE(waited, 31);
    }
  }
  platform::SetTickSource(previous);
}

TEST_F(CupsSetupTest, RemovalClearsLeftoversAndKeepsModeOfTheConfiguration) {
  // A hidden file named like the backend plus a random suffix, next to a foreign backend that must
  // be kept.
  WriteAll(root_ + "/bin/backend/.printfaxAb12Cd", "half", 0600);
  WriteAll(root_ + "/bin/backend/ipp", "other", 0755);
  TCupsSetup setup = MakeSetup();
  // Removal must drop that leftover, keep ipp, keep cupsd.conf at its 0640 mode and write the
  // qvfax block into it.
  EXPECT_TRUE(setup.RemoveOldDriverFiles());
  struct stat st {};
  EXPECT_NE(stat((root_ + "/bin/backend/.printfaxAb12Cd").c_str(), &st), 0);
  EXPECT_EQ(stat((root_ + "/bin/backend/ipp").c_str(), &st), 0);
  ASSERT_EQ(stat((root_ + "/etc/cupsd.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Count(ReadAll(root_ + "/etc/cupsd.conf"), "<Policy qvfax>"), 1);
  // A second removal leaves exactly one block, as WithFaxPolicy's replacement promises.
  EXPECT_TRUE(setup.RemoveOldDriverFiles());
  EXPECT_EQ(Count(ReadAll(root_ + "/etc/cupsd.conf"), "<Policy qvfax>"), 1);
}

// Runs only as root with an lp user present, since the folder is given to lp.
TEST(FaxLinkFolder, IsTheFolderOfThePrintSystemWhateverStoodThere) {
  passwd *lp = getpwnam("lp");
  if (getuid() != 0 || !lp)
    GTEST_SKIP() << "giving a folder to lp needs root and the lp user";
  std::string dir = qvtest::ScratchDir() + "linkfolders/";
  mkdir(dir.c_str(), 0755);
  // chmod after mkdir because the umask would strip bits from mkdir's 0777.
  mkdir((dir + "loose").c_str(), 0777);
  chmod((dir + "loose").c_str(), 0777);
  WriteAll(dir + "file", "x");
  mkdir((dir + "target").c_str(), 0700);
  symlink((dir + "target").c_str(), (dir + "link").c_str());
  // Missing, or there with other owner and mode: the print system's, 0755.
  for (const char *name : {"new", "loose"}) {
    MakeFaxLinkFolder(dir + name);
    struct stat st {};
    // lstat, so a link to a folder would not count as a folder here.
    ASSERT_EQ(lstat((dir + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    EXPECT_EQ(st.st_uid, lp->pw_uid) << name;
    EXPECT_EQ(st.st_gid, lp->pw_gid) << name;
  }
  struct Refused {
    std::string folder;
    std::string text;
  } refused[] = {
      {dir + "file", "it is not a folder"},
      {dir + "link", "it is not a folder"},
      {dir + "file/sub", "Not a directory"},
  };
  // A plain file and a link are refused by the set-up's own check. A path under a file fails in
  // the system call, whose error text "Not a directory" is appended.
  for (const Refused &r : refused) {
    try {
      MakeFaxLinkFolder(r.folder);
      ADD_FAILURE() << r.folder;
    } catch (const EInstallFatal &e) {
      EXPECT_EQ(std::string(e.what()),
                "Unable to set up the print-to-fax folder " + r.folder + ": " + r.text);
    }
  }
  // Through the link nothing changed.
  struct stat st {};
  // The link's target keeps root ownership and 0700, so neither chown nor chmod followed the link.
  ASSERT_EQ(stat((dir + "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The program folder is the resolved folder of the given path with a trailing slash. A path that
// cannot be resolved keeps its folder as written.
TEST(LongProgramFolder, ResolvesLinksAndKeepsUnresolvable) {
  std::string dir = qvtest::ScratchDir() + "/lp";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/real").c_str(), 0755);
  WriteAll(dir + "/real/qvntinst", "x", 0755);
  symlink((dir + "/real").c_str(), (dir + "/link").c_str());
  char resolved[PATH_MAX];
  // The scratch folder itself may lie under a link, so the expected value is built from its
  // resolved path.
  ASSERT_TRUE(realpath(dir.c_str(), resolved));
  EXPECT_EQ(GetLongProgramFolder(dir + "/link/qvntinst"), std::string(resolved) + "/real/");
  EXPECT_EQ(GetLongProgramFolder("/no/such/dir/qvntinst"), "/no/such/dir/");
}
