#include "ntinst/installer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "platform/message_service.h"
#include "platform/registry_store.h"
#include "platform/tick_source.h"
#include "tests/common/test_dirs.h"
#include "tests/ntinst/support/read_file.h"

using namespace ntinst;
using ntinsttest::ReadAll;

namespace {

// The init system as a script: how the scheduler answers status queries.
struct TFakeScheduler {
  int StatusPolls = 0;
  int StopRequests = 0;
  int StartRequests = 0;
  bool StopThrows = false;
  bool Stops = true; // a stop request is confirmed
  bool Running = true;

  TServiceFunctions Functions() {
    TServiceFunctions f;
    f.LibraryName = "systemctl";
    f.ServiceExists = [](const std::string &name) { return name == "cups"; };
    f.QueryServiceConfig = [](const std::string &) { return TServiceConfig{}; };
    f.QueryServiceStatus = [this](const std::string &) {
      ++StatusPolls;
      TSystemStatus s;
      s.CurrentState = Running ? kSystemRunning : kSystemStopped;
      return s;
    };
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
};

class InstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ticks_.SetAutoAdvance(true);
    previous_ = platform::SetTickSource(&ticks_);
    setup_.Scheduler = &scheduler_;
    BindServiceFunctions(scheduler_.Functions());
    root_ = qvtest::ScratchDir() + "/inst/";
    mkdir(root_.c_str(), 0755);
    target_.ProgramFolder = root_ + "prog/";
    mkdir(target_.ProgramFolder.c_str(), 0755);
    target_.UserWindowsDir = root_ + "home/.config/QuorvaFAX/";
    target_.UserAppDir = root_ + "home/.local/share/QuorvaFAX/";
    target_.AutostartDir = root_ + "autostart/";
    mkdir(target_.AutostartDir.c_str(), 0755);
    mkdir((root_ + "home").c_str(), 0755);
    target_.Uid = 65534;
    target_.Gid = 65534;
  }
  void TearDown() override {
    BindServiceFunctions(NoProvider());
    platform::SetTickSource(previous_);
  }

  platform::TFakeTickSource ticks_;
  platform::TTickSource *previous_ = nullptr;
  TFakeScheduler scheduler_;
  TFakeSetup setup_;
  TNTService service_;
  TInstallTarget target_;
  std::string root_;
  platform::TScriptedMessageService messages_;
};

} // namespace

TEST_F(InstallerTest, UnconfirmedStopDeletesNothingAndStartsAgain) {
  scheduler_.Stops = false;
  TInstaller installer(service_, setup_, target_);
  EXPECT_FALSE(installer.StopSpooler());
  EXPECT_EQ(scheduler_.StatusPolls, 21);
  scheduler_.StatusPolls = 0;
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
  EXPECT_FALSE(setup_.RunningAtRemoval);
  EXPECT_EQ(scheduler_.StartRequests, 1);
  EXPECT_TRUE(scheduler_.Running);
}

TEST_F(InstallerTest, StopThatRaisesIsIgnored) {
  scheduler_.StopThrows = true;
  platform::TMessageServiceScope scope(messages_);
  TInstaller installer(service_, setup_, target_);
  EXPECT_EQ(installer.Run(), kExitSuccess);
  EXPECT_EQ(setup_.Removals, 0);
  EXPECT_TRUE(messages_.Boxes().empty());
}

TEST_F(InstallerTest, ResultCodeTexts) {
  const std::pair<int, const char *> table[] = {
      {-8081, "Couldn't determine Windows\\System directory"},
      {-8082, "Couldn't determine Windows directory"},
      {-8083, "   -- Unknown Windows Layout --\rUnable to locate  required  support\rfiles"},
      {-8084, "Cannot locate unidriver files in\rWindows Setup (INF) file."},
      {-8085, "Unidriver files not installed.  The print driver\rmay not be configured properly."},
      {-8086, "This printer driver is not compatible with Windows NT"},
      {-8087, "Unable to copy printer driver to Windows system directory"},
      {-8088, "Could not install QFFGEN.DRV as a Windows printer"},
      {-8089, "Printer driver file contains bad or missing string resources"},
      {-8090, "A required printer driver file was not found"},
      {-8091, "Couldn't determine Windows NT printer driver directory"},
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
        std::pair{kCantInstallPrinter, "Could not install QFFGEN.DRV as a Windows printer"}}) {
    messages_.Records.clear();
    setup_.Result = code;
    TInstaller installer(service_, setup_, target_);
    EXPECT_EQ(installer.Run(), kExitResultCode) << code;
    ASSERT_EQ(messages_.Boxes().size(), 1u) << code;
    EXPECT_EQ(messages_.Boxes()[0].Text, text);
    EXPECT_EQ(messages_.Boxes()[0].Caption, "Error");
    for (const std::string &item :
         {target_.ProgramFolder + "PDOK.DAT", target_.UserWindowsDir + "QVPD.INI",
          target_.UserWindowsDir + "REGISTRY.INI", target_.AutostartDir + "qvntctl.desktop"}) {
      struct stat st {};
      EXPECT_NE(stat(item.c_str(), &st), 0) << code << " wrote " << item;
    }
  }
}

TEST_F(InstallerTest, HandOffItemsByteForByte) {
  platform::TMessageServiceScope scope(messages_);
  setup_.Result = kUnidriverPresent;
  TInstaller installer(service_, setup_, target_);
  ASSERT_EQ(installer.Run(), kExitSuccess);
  EXPECT_TRUE(messages_.Boxes().empty());

  EXPECT_EQ(ReadAll(target_.ProgramFolder + "PDOK.DAT"), std::string("ok\r\n"));
  std::string ini = ReadAll(target_.UserWindowsDir + "QVPD.INI");
  EXPECT_NE(ini.find("QVOutPath=" + target_.UserAppDir + "SEND/\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("QVExecutable=" + target_.ProgramFolder + "qv\n"), std::string::npos) << ini;
  EXPECT_EQ(platform::ReadRegistryString(kConverterKey, "AutoExec", target_.UserWindowsDir),
            target_.ProgramFolder + "qvntctl");
  EXPECT_EQ(ReadAll(target_.AutostartDir + "qvntctl.desktop"),
            "[Desktop Entry]\nType=Application\nName=QuorvaFAX Print To Fax\nExec=" +
                target_.ProgramFolder + "qvntctl\n");

  const std::pair<std::string, mode_t> owned[] = {{target_.UserWindowsDir + "QVPD.INI", 0600},
                                                  {target_.UserWindowsDir + "REGISTRY.INI", 0600},
                                                  {root_ + "home/.config", 0700},
                                                  {target_.UserWindowsDir, 0700}};
  for (const auto &[path, mode] : owned) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    EXPECT_EQ(st.st_uid, 65534u) << path;
  }
  struct stat st {};
  ASSERT_EQ(stat((target_.AutostartDir + "qvntctl.desktop").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(InstallerTest, UnwritableLocationFileStopsBeforeTheOtherItems) {
  platform::TMessageServiceScope scope(messages_);
  std::string dir = target_.UserWindowsDir;
  ASSERT_EQ(system(("mkdir -p '" + dir + "QVPD.INI'").c_str()), 0);
  TInstaller installer(service_, setup_, target_);
  EXPECT_EQ(installer.Run(), kExitFatal);
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(messages_.Boxes()[0].Text, "Unable to write to " + dir + "QVPD.INI");
  EXPECT_FALSE(platform::ReadRegistryString(kConverterKey, "AutoExec", dir).has_value());
  struct stat st {};
  EXPECT_NE(stat((target_.ProgramFolder + "PDOK.DAT").c_str(), &st), 0);
}

TEST(RegistryStore, ReadsBackAndKeepsOtherKeys) {
  std::string dir = qvtest::ScratchDir() + "/reg/";
  mkdir(dir.c_str(), 0700);
  EXPECT_FALSE(platform::ReadRegistryString("HKEY_CURRENT_USER\\A", "X", dir).has_value());
  platform::WriteRegistryString("HKEY_CURRENT_USER\\A", "X", "1", dir);
  platform::WriteRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Y", "", dir);
  EXPECT_EQ(platform::ReadRegistryString("HKEY_CURRENT_USER\\A", "X", dir), "1");
  EXPECT_EQ(platform::ReadRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Y", dir), "");
  EXPECT_FALSE(platform::ReadRegistryString("HKEY_LOCAL_MACHINE\\B\\C", "Z", dir).has_value());
  struct stat st {};
  ASSERT_EQ(stat((dir + "REGISTRY.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
