// The installer's flow on a scripted scheduler, the hand-off items byte for
// byte, the autostart entry, and folders or links other users could plant.
#include "ntinst/installer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/message_service.h"
#include "platform/registry_store.h"
#include "platform/run_program.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/ntinst/support/read_file.h"

using namespace ntinst;
using ntinsttest::ReadAll;

namespace {

constexpr uid_t kUser = 65534; // the user who ran sudo in these tests

// True when a user who is neither owner nor in the group can walk into path.
bool OthersCanEnter(const std::string &path) {
  // Checks each folder on the way but not the last component: for "/a/b/c" it checks "/a" and
  // "/a/b". The search starts at 1 so "/" is not tested and the target need not exist yet.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    struct stat st {};
    // A missing folder counts as one that others cannot enter.
    if (stat(path.substr(0, at).c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
      return false;
  }
  return true;
}

// The init system as a script: how the scheduler answers status queries.
struct TFakeScheduler {
  // Counters the tests read back after a run; StatusPolls is reset by hand between steps.
  int StatusPolls = 0;
  int StopRequests = 0;
  int StartRequests = 0;
  bool StopThrows = false;
  bool Stops = true; // a stop request is confirmed
  bool Running = true;

  // The lambdas capture this, so the scheduler must outlive the binding; the fixture rebinds
  // NoProvider in TearDown before it is destroyed.
  TServiceFunctions Functions() {
    TServiceFunctions f;
    f.LibraryName = "systemctl";
    // Only a service named "cups" exists for the installer to find.
    f.ServiceExists = [](const std::string &name) { return name == "cups"; };
    f.QueryServiceConfig = [](const std::string &) { return TServiceConfig{}; };
    f.QueryServiceStatus = [this](const std::string &) {
      ++StatusPolls;
      TSystemStatus s;
      s.CurrentState = Running ? kSystemRunning : kSystemStopped;
      return s;
    };
    // With StopThrows a system error with code 1062 is raised before Stops is consulted, so
    // Running stays true.
    f.ControlService = [this](const std::string &, std::uint32_t) {
      ++StopRequests;
      if (StopThrows)
        RaiseLastSystemError(1062);
      if (Stops)
        Running = false;
    };
    f.StartService = [this](const std::string &) {
      ++StartRequests;
      Running = true;
    };
    return f;
  }
};

// Scripts the printer set-up and records whether the scheduler was running at the moment of
// removal. Scheduler must be set before RemoveOldDriverFiles runs, since it is dereferenced there.
struct TFakeSetup : TPrinterSetup {
  int Removals = 0;
  int Result = kInstallOk;
  bool RunningAtRemoval = true;
  TFakeScheduler *Scheduler = nullptr;
  bool RemoveOldDriverFiles() override {
    ++Removals;
    RunningAtRemoval = Scheduler->Running;
    return true;
  }
  int InstallPrinterDriver() override { return Result; }
  // Fixed text the closing message embeds; tests rebuild the expected closing text from it.
  std::string InstalledItems() const override { return "the fax queue Q"; }
};

class InstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Auto-advance makes the installer's timed waits on the stopping scheduler finish at once.
    ticks_.SetAutoAdvance(true);
    previous_ = platform::SetTickSource(&ticks_);
    setup_.Scheduler = &scheduler_;
    BindServiceFunctions(scheduler_.Functions());
    // The user's folders are written with the user's rights, so the user
    // must be able to reach them: the scratch folder when others may enter
    // it, else a folder of our own under /tmp.
    std::string scratch = qvtest::ScratchDir();
    // 0711 lets others pass through the scratch folder without listing it, so the user's files
    // below can be reached.
    chmod(scratch.c_str(), 0711);
    if (OthersCanEnter(scratch + "inst")) {
      root_ = scratch + "inst/";
      // Starts from an empty folder so an earlier test's files cannot make a check pass or fail.
      std::filesystem::remove_all(root_); // an earlier test's installation
      mkdir(root_.c_str(), 0755);
    } else {
      std::string templ = "/tmp/qvinst-XXXXXX";
      ASSERT_NE(mkdtemp(templ.data()), nullptr);
      chmod(templ.c_str(), 0755);
      // Recorded in own_ so TearDown deletes this folder, which lies outside the scratch folder.
      root_ = own_ = templ + "/";
    }
    // The space in "check out" makes paths built from this folder show any splitting on spaces.
    target_.ProgramFolder = root_ + "check out/bin/";
    std::filesystem::create_directories(target_.ProgramFolder);
    // The controller of the program folder: says where it was started from.
    qvtest::WriteFile(target_.ProgramFolder + "qvntctl",
                      "#!/bin/sh\necho \"$0\" >\"" + root_ + "started\"\n");
    // The script writes $0 to root_/started, which the autostart test reads to see which copy was
    // launched.
    chmod((target_.ProgramFolder + "qvntctl").c_str(), 0755);
    target_.UserWindowsDir = root_ + "home/.config/QuorvaFAX/";
    target_.UserAppDir = root_ + "home/.local/share/QuorvaFAX/";
    target_.AutostartDir = root_ + "autostart/";
    target_.ControllerFolder = root_ + "lib/quorvafax/";
    mkdir(target_.AutostartDir.c_str(), 0755);
    mkdir((root_ + "home").c_str(), 0755);
    // The user's home belongs to kUser, so the user's items must be written with that user's
    // rights. chown needs root, and the ASSERT stops the test without it.
    ASSERT_EQ(chown((root_ + "home").c_str(), kUser, kUser), 0);
    target_.Uid = kUser;
    target_.Gid = kUser;
  }
  void TearDown() override {
    // Unbinds the fake scheduler before the fixture's members are destroyed, and restores the
    // previous tick source.
    BindServiceFunctions(NoProvider());
    platform::SetTickSource(previous_);
    if (!own_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(own_, ec);
    }
  }

  std::string ControllerCopy() const { return target_.ControllerFolder + "qvntctl"; }

  platform::TFakeTickSource ticks_;
  platform::TTickSource *previous_ = nullptr;
  TFakeScheduler scheduler_;
  TFakeSetup setup_;
  TNTService service_;
  TInstallTarget target_;
  std::string root_;
  std::string own_; // a folder of ours outside the scratch folder, removed at the end
  platform::TScriptedMessageService messages_;
};

} // namespace

TEST_F(InstallerTest, UnconfirmedStopDeletesNothingAndStartsAgain) {
  scheduler_.Stops = false;
  TInstaller installer(service_, setup_, target_);
  // The stop is never confirmed, so StopSpooler gives up after 21 status polls.
  EXPECT_FALSE(installer.StopSpooler());
  EXPECT_EQ(scheduler_.StatusPolls, 21);
  scheduler_.StatusPolls = 0;
  // Without a confirmed stop nothing is deleted, the scheduler is started again once, and the
  // service object keeps neither a manager nor a service.
  EXPECT_FALSE(installer.RemoveOldDriverFiles());
  EXPECT_EQ(setup_.Removals, 0);
  EXPECT_EQ(scheduler_.StartRequests, 1);
  EXPECT_FALSE(service_.ActiveManager());
  EXPECT_FALSE(service_.ActiveService());
}

TEST_F(InstallerTest, ConfirmedStopRemovesWhileStoppedThenStarts) {
  TInstaller installer(service_, setup_, target_);
  EXPECT_TRUE(installer.RemoveOldDriverFiles());
  EXPECT_EQ(setup_.Removals, 1);
  // The removal saw a stopped scheduler, and the scheduler was running again afterwards.
  EXPECT_FALSE(setup_.RunningAtRemoval);
  EXPECT_EQ(scheduler_.StartRequests, 1);
  EXPECT_TRUE(scheduler_.Running);
}

TEST_F(InstallerTest, StopThatRaisesIsIgnored) {
  scheduler_.StopThrows = true;
  platform::TMessageServiceScope scope(messages_);
  TInstaller installer(service_, setup_, target_);
  // A raising stop request does not fail the run. Nothing is removed, and the only box is the
  // closing one.
  EXPECT_EQ(installer.Run(), kExitSuccess);
  EXPECT_EQ(setup_.Removals, 0);
  ASSERT_EQ(messages_.Boxes().size(), 1u); // only the closing one
  std::string closing = InstalledText("the fax queue Q", target_);
  // The box may show only the start of the text, so only a prefix is compared.
  EXPECT_EQ(messages_.Boxes()[0].Text, closing.substr(0, messages_.Boxes()[0].Text.size()));
}

TEST_F(InstallerTest, ResultCodeTexts) {
  const std::pair<int, const char *> table[] = {
      {-8081, "Couldn't determine the CUPS backend directory"},
      {-8082, "Couldn't determine the user's configuration directory"},
      {-8083, "   -- Unknown Windows Layout --\rUnable to locate  required  support\rfiles"},
      {-8084, "Cannot locate unidriver files in\rWindows Setup (INF) file."},
      {-8085, "Unidriver files not installed.  The print driver\rmay not be configured properly."},
      {-8086, "This printer driver is not compatible with Windows NT"},
      {-8087, "Unable to copy printer driver to the CUPS backend directory"},
      {-8088, "Could not install QFFGEN.DRV as a CUPS printer"},
      {-8089, "Printer driver file contains bad or missing string resources"},
      {-8090, "A required printer driver file was not found"},
      {-8091, "Couldn't determine the CUPS configuration directory"},
      {-8070, "Unknown installation error : -8070"},
      {0, ""},
      {-8080, ""}};
  for (auto [code, text] : table)
    EXPECT_EQ(InstallResultText(code), text) << code;

  // A failed installation, also a queue that failed its check, writes none of
  // the hand-off items: the controller would hand documents to a dead queue.
  platform::TMessageServiceScope scope(messages_);
  for (auto [code, text] :
       {std::pair{-8070, "Unknown installation error : -8070"},
        std::pair{kCantInstallPrinter, "Could not install QFFGEN.DRV as a CUPS printer"}}) {
    messages_.Records.clear();
    // The scripted set-up returns this code from InstallPrinterDriver.
    setup_.Result = code;
    TInstaller installer(service_, setup_, target_);
    EXPECT_EQ(installer.Run(), kExitResultCode) << code;
    ASSERT_EQ(messages_.Boxes().size(), 1u) << code;
    EXPECT_EQ(messages_.Boxes()[0].Text, text);
    EXPECT_EQ(messages_.Boxes()[0].Caption, "Error");
    // None of the hand-off items may exist after a failed run: the marker, the two INI files, the
    // autostart entry and the controller copy.
    for (const std::string &item :
         {target_.ProgramFolder + "PDOK.DAT", target_.UserWindowsDir + "QVPD.INI",
          target_.UserWindowsDir + "REGISTRY.INI", target_.AutostartDir + "qvntctl.desktop",
          ControllerCopy()}) {
      struct stat st {};
      EXPECT_NE(stat(item.c_str(), &st), 0) << code << " wrote " << item;
    }
  }
}

TEST_F(InstallerTest, HandOffItemsByteForByte) {
  platform::TMessageServiceScope scope(messages_);
  // kUnidriverPresent counts as a successful install.
  setup_.Result = kUnidriverPresent;
  TInstaller installer(service_, setup_, target_);
  ASSERT_EQ(installer.Run(), kExitSuccess);
  // It says what it installed and what the user does next (the box as far as
  // the message service shows it).
  std::string closing = InstalledText("the fax queue Q", target_);
  EXPECT_EQ(closing, "The QuorvaFAX fax printer is installed: the fax queue Q, the print-to-fax "
                     "controller " +
                         target_.ControllerFolder + "qvntctl, and its start at every log-in (" +
                         target_.AutostartDir +
                         "qvntctl.desktop).\n\nTo fax from your programs, log out and in again, "
                         "or start " +
                         target_.ControllerFolder + "qvntctl once now.");
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(messages_.Boxes()[0].Caption, "QuorvaFAX");
  // At least 200 characters of the closing text are shown.
  EXPECT_GE(messages_.Boxes()[0].Text.size(), 200u);
  EXPECT_EQ(messages_.Boxes()[0].Text, closing.substr(0, messages_.Boxes()[0].Text.size()));

  // The marker holds "ok" with a CR LF line end.
  EXPECT_EQ(ReadAll(target_.ProgramFolder + "PDOK.DAT"), std::string("ok\r\n"));
  std::string ini = ReadAll(target_.UserWindowsDir + "QVPD.INI");
  EXPECT_NE(ini.find("QVOutPath=" + target_.UserAppDir + "SEND/\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("QVExecutable=" + target_.ProgramFolder + "qv\n"), std::string::npos) << ini;
  // The controller every session starts is root's copy, in root's folder.
  EXPECT_EQ(platform::ReadRegistryString(kConverterKey, "AutoExec", target_.UserWindowsDir),
            ControllerCopy());
  // The copy has the same bytes as the program folder's controller.
  EXPECT_EQ(ReadAll(ControllerCopy()), ReadAll(target_.ProgramFolder + "qvntctl"));
  // An empty answer means no folder on the way to the controller copy can be changed by anyone but
  // root.
  EXPECT_EQ(FolderOthersCanChange(target_.ControllerFolder), "");
  std::string entry = ReadAll(target_.AutostartDir + "qvntctl.desktop");
  // Checks the entry's header lines exactly, up to the Exec line, which the next test launches.
  EXPECT_EQ(entry.substr(0, entry.find("Exec=")),
            "[Desktop Entry]\nType=Application\nName=QuorvaFAX Print To Fax\n");

  // The user's files and folders are private to the user at 0600 or 0700. The autostart entry,
  // controller copy and controller folder belong to root.
  const std::tuple<std::string, mode_t, uid_t> owned[] = {
      {target_.UserWindowsDir + "QVPD.INI", 0600, kUser},
      {target_.UserWindowsDir + "REGISTRY.INI", 0600, kUser},
      {root_ + "home/.config", 0700, kUser},
      {target_.UserWindowsDir, 0700, kUser},
      {target_.AutostartDir + "qvntctl.desktop", 0644, 0},
      {ControllerCopy(), 0755, 0},
      {target_.ControllerFolder, 0755, 0}};
  for (const auto &[path, mode, uid] : owned) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    EXPECT_EQ(st.st_uid, uid) << path;
  }
}

TEST_F(InstallerTest, TheAutostartEntryStartsRootsCopyThroughADesktopLauncher) {
  // The folder names hold what a launcher would split or expand unquoted.
  target_.ControllerFolder = root_ + "lib dir 'q' \"d\" $HOME `x`/quorvafax/";
  // The folder name holds a space, quotes, a variable and backquotes, which an unquoted launcher
  // would split or expand.
  platform::TMessageServiceScope scope(messages_);
  TInstaller installer(service_, setup_, target_);
  ASSERT_EQ(installer.Run(), kExitSuccess);
  std::string entry = target_.AutostartDir + "qvntctl.desktop";
  // The entry must also pass desktop-file-validate when that tool is installed.
  if (!platform::FindProgram("desktop-file-validate").empty()) {
    platform::TRunResult valid = platform::RunProgram({"desktop-file-validate", entry});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Stdout << valid.Stderr;
  }
  if (platform::FindProgram("gio").empty())
    GTEST_SKIP() << "gio (libglib2.0-bin) is not installed: the entry was not launched";
  platform::TRunOptions options;
  options.TimeoutMs = 30000;
  platform::TRunResult launched = platform::RunProgram({"gio", "launch", entry}, options);
  ASSERT_EQ(launched.ExitCode, 0) << launched.Stderr;
  // gio returns once the program is spawned; it writes its own path at once.
  const std::string started = root_ + "started";
  // Waits up to 1000 × 20 ms, that is 20 seconds, for the launched script to write its path.
  for (int i = 0; i < 1000 && ReadAll(started).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The script echoes $0, so the path shows root's copy was started with its name unsplit and
  // unexpanded.
  EXPECT_EQ(ReadAll(started), ControllerCopy() + "\n");
}

TEST_F(InstallerTest, AControllerFolderAUserCouldChangeIsRefusedBeforeAnythingNamesIt) {
  // Under the user's home: the user could swap the program after the install.
  target_.ControllerFolder = root_ + "home/quorvafax/";
  // The user's home belongs to kUser, so the installer must refuse this folder before writing
  // anything that names it.
  platform::TMessageServiceScope scope(messages_);
  TInstaller installer(service_, setup_, target_);
  EXPECT_EQ(installer.Run(), kExitFatal);
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  // The message names the first folder that others can change, the home folder, not the target
  // itself.
  EXPECT_EQ(messages_.Boxes()[0].Text, "Cannot install the controller into " + root_ +
                                           "home/quorvafax: " + root_ +
                                           "home can be changed by users other than root");
  for (const std::string &item :
       {target_.ControllerFolder, target_.AutostartDir + "qvntctl.desktop",
        target_.UserWindowsDir + "REGISTRY.INI"}) {
    struct stat st {};
    EXPECT_NE(stat(item.c_str(), &st), 0) << item;
  }
}

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  const std::pair<const char *, const char *> table[] = {
      {"/usr/local/lib/quorvafax/qvntctl", R"("/usr/local/lib/quorvafax/qvntctl")"},
      {"/a b/c", R"("/a b/c")"},
      {"/100%/c", R"("/100%%/c")"},
      {R"(/a"b`c$d)", R"("/a\\"b\\`c\\$d")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/a\nb\tc", R"("/a\nb\tc")"}};
  for (auto [arg, exec] : table)
    EXPECT_EQ(DesktopExecArgument(arg), exec) << arg;
}

// A folder counts as changeable by others if a non-root user owns it, a non-root group has write
// access, or it is world-writable without the sticky bit. A root-owned sticky 01777 folder does
// not count.
TEST(ControllerFolder, OnlyRootMayChangeAnyFolderOnItsWay) {
  std::string base = qvtest::ScratchDir() + "chain/";
  std::filesystem::remove_all(base);
  mkdir(base.c_str(), 0755);
  // A folder above the scratch folder that others can change would make every case report that
  // folder instead.
  if (!FolderOthersCanChange(base).empty())
    GTEST_SKIP() << "the scratch folder lies in a folder others can change";
  struct Case {
    const char *name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    bool open;
  } cases[] = {{"plain", 0755, 0, 0, false},   {"group-root", 0775, 0, 0, false},
               {"sticky", 01777, 0, 0, false}, {"group-other", 0775, 0, kUser, true},
               {"world", 0777, 0, 0, true},    {"users", 0755, kUser, kUser, true}};
  for (const Case &c : cases) {
    std::string folder = base + c.name;
    // mkdir's mode is cut by the umask, so chmod sets the exact bits after chown.
    mkdir(folder.c_str(), 0700);
    ASSERT_EQ(chown(folder.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    // Also below it, and through a link to it; a missing tail ends the walk.
    std::string link = base + "link-" + c.name;
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    // Through the link, with a missing tail, the answer is still the real folder. The walk
    // resolves the link and stops at the first missing part.
    for (const std::string &path : {folder, link + "/missing/quorvafax/"})
      EXPECT_EQ(FolderOthersCanChange(path), c.open ? folder : "") << c.name << " " << path;
  }
}

TEST_F(InstallerTest, LinksPlantedInTheUsersFoldersLeadNowhereElse) {
  // A file and a folder only root may touch, and the user's links to them.
  std::string secret = root_ + "secret.ini";
  qvtest::WriteFile(secret, "[Secret]\nKey=root only\n");
  chmod(secret.c_str(), 0600);
  std::string rootFolder = root_ + "rootfolder";
  mkdir(rootFolder.c_str(), 0755);
  struct Case {
    std::string link;
    std::string to;
    const char *message;
  } cases[] = {
      {target_.UserWindowsDir + "QVPD.INI", secret, "Unable to write to "},
      {target_.UserWindowsDir + "REGISTRY.INI", secret, "Failed to set data for 'AutoExec'"},
      {root_ + "home/.config", rootFolder, "Unable to write to "}};
  // Each case plants one user-owned link: to a root-only file as an INI file, or to a root-only
  // folder as .config. The installer must fail without writing through it.
  platform::TMessageServiceScope scope(messages_);
  for (const Case &c : cases) {
    // Every case starts from a fresh .config so the previous case's link is gone.
    std::filesystem::remove_all(root_ + "home/.config");
    std::filesystem::create_directories(c.link.substr(0, c.link.rfind('/')));
    // Gives the whole home to kUser, as the installer expects of the user's folders; 65534 is
    // kUser.
    ASSERT_EQ(system(("chown -R 65534:65534 '" + root_ + "home'").c_str()), 0);
    ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0) << c.link;
    // lchown changes the link itself, so the planted link belongs to the user and the target stays
    // root's.
    ASSERT_EQ(lchown(c.link.c_str(), kUser, kUser), 0);
    messages_.Records.clear();
    TInstaller installer(service_, setup_, target_);
    EXPECT_EQ(installer.Run(), kExitFatal) << c.link;
    ASSERT_EQ(messages_.Boxes().size(), 1u) << c.link;
    // Only the start of the message is fixed; the rest names the path.
    EXPECT_EQ(messages_.Boxes()[0].Text.rfind(c.message, 0), 0u) << messages_.Boxes()[0].Text;

    struct stat st {};
    // The secret keeps its owner, mode and content, and the root folder stays empty.
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << c.link;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.link;
    EXPECT_EQ(ReadAll(secret), "[Secret]\nKey=root only\n") << c.link;
    EXPECT_TRUE(std::filesystem::is_empty(rootFolder)) << c.link;
    // No regular file under home may hold the secret's text, so its content was not copied out
    // through a link either.
    for (const auto &e : std::filesystem::recursive_directory_iterator(root_ + "home")) {
      if (e.is_regular_file() && !e.is_symlink()) {
        EXPECT_EQ(ReadAll(e.path()).find("root only"), std::string::npos) << e.path();
      }
    }
  }
}

TEST_F(InstallerTest, UnwritableLocationFileStopsBeforeTheOtherItems) {
  platform::TMessageServiceScope scope(messages_);
  std::string dir = target_.UserWindowsDir;
  // A folder in place of QVPD.INI makes that write fail.
  ASSERT_EQ(system(("mkdir -p '" + dir + "QVPD.INI'").c_str()), 0);
  TInstaller installer(service_, setup_, target_);
  // The location file is written before the AutoExec value and the marker, so neither exists after
  // this failure.
  EXPECT_EQ(installer.Run(), kExitFatal);
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(messages_.Boxes()[0].Text, "Unable to write to " + dir + "QVPD.INI");
  EXPECT_FALSE(platform::ReadRegistryString(kConverterKey, "AutoExec", dir).has_value());
  struct stat st {};
  EXPECT_NE(stat((target_.ProgramFolder + "PDOK.DAT").c_str(), &st), 0);
}

TEST(RegistryStore, ReadsBackAndKeepsOtherKeys) {
  std::string dir = qvtest::ScratchDir() + "/reg/";
  std::filesystem::remove_all(dir);
  mkdir(dir.c_str(), 0700);
  // A value never written reads as no value, while a value written as "" reads back as "", not as
  // missing.
  EXPECT_FALSE(platform::ReadRegistryString("HKEY_CURRENT_USER\\A", "X", dir).has_value());
  platform::WriteRegistryString("HKEY_CURRENT_USER\\A", "X", "1", dir);
  platform::WriteRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Y", "", dir);
  EXPECT_EQ(platform::ReadRegistryString("HKEY_CURRENT_USER\\A", "X", dir), "1");
  EXPECT_EQ(platform::ReadRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Y", dir), "");
  EXPECT_FALSE(platform::ReadRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Z", dir).has_value());
  struct stat st {};
  ASSERT_EQ(stat((dir + "REGISTRY.INI").c_str(), &st), 0);
  // The store's file is private to its owner; only the permission bits 0777 are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
