// Service masks and tables, and the systemd, SysV and missing providers on a
// scripted init system.
#include "ntinst/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "tests/common/test_dirs.h"

using namespace ntinst;

namespace {

// A provider that records calls and answers from a script.
struct TFakeInit {
  // Each argument vector the provider runs is appended in call order, so tests can check exact
  // command lines and their sequence.
  std::vector<std::vector<std::string>> Calls;
  // Printed for an is-active query; the exit code is 0 only for "active" and 3 for any other word,
  // so state comes from the word and the code together.
  std::string IsActiveWord = "active";
  // Exit code for every command other than is-active, including the property queries.
  int ExitCode = 0;

  // The lambda holds this, so changing IsActiveWord or ExitCode after the provider is bound
  // changes later answers, as at 298 and 315.
  TCommandRunner Runner() {
    return [this](const std::vector<std::string> &argv) {
      Calls.push_back(argv);
      platform::TRunResult r;
      r.Started = true;
      r.ExitCode = ExitCode;
      if (argv.size() > 1 && argv[1] == "is-active") {
        r.Stdout = IsActiveWord + "\n";
        r.ExitCode = IsActiveWord == "active" ? 0 : 3;
      } else if (argv.size() > 2 && argv[2] == "--property=LoadState") {
        r.Stdout = "loaded\n";
      } else if (argv.size() > 2 && argv[2] == "--property=Description") {
        r.Stdout = "CUPS Scheduler\n";
      }
      return r;
    };
  }
};

class ServiceTest : public ::testing::Test {
protected:
  // Bound functions are shared by all tests, so each test rebinds the empty provider to keep its
  // provider from leaking into the next.
  void TearDown() override { BindServiceFunctions(NoProvider()); }
};

} // namespace

TEST(ServiceMasks, SetsMapOntoAccessBits) {
  // S_ALL_ACCESS already covers S_STOP, so adding S_STOP leaves the mask unchanged.
  EXPECT_EQ(ServiceAccessMask({S_ALL_ACCESS, S_STOP}), 0xF01FFu);
  EXPECT_EQ(ServiceAccessMask({S_ALL_ACCESS}), 0xF01FFu);
  EXPECT_EQ(ServiceAccessMask({S_STOP, S_QUERY_STATUS, S_DELETE}), 0x10024u);
  EXPECT_EQ(ManagerAccessMask({M_CONNECT, M_ENUMERATE_SERVICE}), 0x5u);
  EXPECT_EQ(ManagerAccessMask({M_MODIFY_BOOT_CONFIG}), 0x20u);
  EXPECT_EQ(ServiceTypeMask({WIN32_OWN_PROCESS, INTERACTIVE_PROCESS}), 0x110u);
  EXPECT_EQ(ServiceTypesFromMask(0x110), (TServiceTypes{WIN32_OWN_PROCESS, INTERACTIVE_PROCESS}));
}

TEST(ServiceMasks, ValueTables) {
  // Pairs of system value and expected state; 0 and 8 fall outside the table and map to 0.
  const std::pair<std::uint32_t, int> states[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3},
                                                  {7, 6}, {0, 0}, {8, 0}};
  for (auto [system, state] : states)
    EXPECT_EQ(StateFromSystem(system), state) << system;
  EXPECT_EQ(ControlToSystem(0), 1u);
  EXPECT_EQ(ControlToSystem(4), 5u);
  // Control codes outside the table, here 5 and -1, give 0.
  EXPECT_EQ(ControlToSystem(5), 0u);
  EXPECT_EQ(ControlToSystem(-1), 0u);
  EXPECT_EQ(ErrorTypeFromValue(1), ERROR_NORMAL);
  // An unknown value falls back to ERROR_NORMAL, and an unknown error type gives 0 at 203.
  EXPECT_EQ(ErrorTypeFromValue(7), ERROR_NORMAL);
  EXPECT_EQ(ErrorTypeFromValue(3), ERROR_CRITICAL);
  EXPECT_EQ(ErrorControlValue(ERROR_IGNORE), 0u);
  EXPECT_EQ(ErrorControlValue(9), 0u);
  EXPECT_EQ(ErrorControlValue(ERROR_SEVERE), 2u);
}

TEST(ServiceMasks, MultiStrings) {
  // Parsing stops at the first empty string (two nulls in a row), so the "C" after it is never
  // read.
  const char block[] = {'A', 0, 'B', 0, 0, 'C', 0, 0};
  EXPECT_EQ(MultiStringToList(block, sizeof block), (std::vector<std::string>{"A", "B"}));
  // Each string plus the final null must fit: "one\0" and "two\0" take 8 bytes and the terminator
  // makes 9, so "three" is dropped.
  std::string built = ListToMultiString(9, {"one", "two", "three"});
  EXPECT_EQ(built, std::string("one\0two\0\0", 9)); // "three" does not fit
  // With 8 bytes, "two" would need 4 bytes plus the terminator, making 9, so only "one" fits and
  // the rest is zero-filled.
  EXPECT_EQ(ListToMultiString(8, {"one", "two"}), std::string("one\0\0\0\0\0", 8));
  EXPECT_EQ(MultiStringToList(built.data(), built.size()),
            (std::vector<std::string>{"one", "two"}));
}

TEST(ServiceMasks, ErrorText) {
  EXPECT_EQ(SystemErrorText(50), "50: The request is not supported.");
  try {
    RaiseLastSystemError(1060);
    FAIL();
  } catch (const ESystemError &e) {
    EXPECT_EQ(e.Code, 1060);
    // The message starts with the code and a colon, the same form SystemErrorText gives.
    EXPECT_EQ(std::string(e.what()).rfind("1060: ", 0), 0u);
  }
  // Code 0 counts as no error and throws nothing.
  EXPECT_NO_THROW(RaiseLastSystemError(0));
  EXPECT_TRUE(PlatformIsNT());
}

TEST_F(ServiceTest, NoProviderRaisesCannotLoad) {
  TNTService service;
  try {
    service.SetActiveManager(true);
    FAIL();
  } catch (const platform::Exception &e) {
    // Without a provider, activating the manager fails with this message and leaves the manager
    // inactive.
    EXPECT_STREQ(e.what(), "Cannot load library \"systemctl\" or linked libraries");
  }
  EXPECT_FALSE(service.ActiveManager());
}

TEST_F(ServiceTest, GuardsAndOpening) {
  TFakeInit init;
  BindServiceFunctions(SystemdProvider(init.Runner()));
  TNTService service;
  // Default access sets before anything is opened.
  EXPECT_EQ(service.ManagerAccess(), TManagerAccess{M_CONNECT});
  EXPECT_EQ(service.ServiceAccess(), TServiceAccess{S_ALL_ACCESS});
  service.SetManagerAccess({M_CONNECT, M_ENUMERATE_SERVICE});
  service.SetServiceAccess({S_ALL_ACCESS, S_STOP});
  service.SetServiceName("Spooler");
  service.SetActiveService(true); // opens the manager first
  EXPECT_TRUE(service.ActiveManager());
  EXPECT_EQ(service.ManagerMask(), 0x5u);
  EXPECT_EQ(service.ServiceMask(), 0xF01FFu);
  EXPECT_EQ(service.DisplayName(), "CUPS Scheduler");

  // The inner catch checks the message and rethrows it, so EXPECT_THROW still sees the exception.
  EXPECT_THROW(
      {
        try {
          service.SetServiceAccess({S_STOP});
        } catch (const platform::Exception &e) {
          EXPECT_STREQ(e.what(), "Can not change parameter when SERVICE is active");
          throw;
        }
      },
      platform::Exception);
  // Manager-level settings are refused while the manager is open, with a message naming the
  // manager rather than the service.
  for (auto change : std::vector<std::function<void()>>{
           [&] { service.SetManagerAccess({M_LOCK}); }, [&] { service.SetDatabaseName("x"); },
           [&] { service.SetMachineName("\\\\other-host"); }}) {
    try {
      change();
      ADD_FAILURE();
    } catch (const platform::Exception &e) {
      EXPECT_STREQ(e.what(), "Can not change parameter when CONTROL SERVICE MANAGER is active");
    }
  }
  // The service closes before the manager; only then may the machine name change.
  service.SetActiveService(false);
  service.SetActiveManager(false);
  try {
    // Once the manager is closed, an unreachable host raises system error 50, while localhost is
    // accepted at 284.
    service.SetMachineName("\\\\other-host.invalid");
    ADD_FAILURE();
  } catch (const ESystemError &e) {
    EXPECT_EQ(e.Code, 50);
  }
  EXPECT_NO_THROW(service.SetMachineName("\\\\localhost"));
}

TEST_F(ServiceTest, SystemdArgumentVectorsAndStates) {
  TFakeInit init;
  BindServiceFunctions(SystemdProvider(init.Runner()));
  TNTService service;
  service.SetServiceName("Spooler");
  service.SetActiveService(true);
  // is-active words and the states they should map to: reloading still counts as running, and
  // failed counts as stopped.
  const std::pair<const char *, int> words[] = {
      {"active", kStateRunning},          {"reloading", kStateRunning},
      {"activating", kStateStartPending}, {"deactivating", kStateStopPending},
      {"inactive", kStateStopped},        {"failed", kStateStopped}};
  for (auto [word, state] : words) {
    init.IsActiveWord = word;
    EXPECT_EQ(service.QueryStatus()->CurrentState, state) << word;
  }
  // Clearing the record makes index 0 the first control call below.
  init.Calls.clear();
  service.Control(kControlStop);
  service.Control(kControlShutdown);
  EXPECT_THROW(service.Control(1), ESystemError);
  service.Start();
  EXPECT_FALSE(service.ActiveService()); // Start leaves the service closed
  EXPECT_TRUE(service.ActiveManager());
  using V = std::vector<std::string>;
  ASSERT_GE(init.Calls.size(), 3u);
  EXPECT_EQ(init.Calls[0], (V{"systemctl", "stop", "cups.service", "cups.socket", "cups.path"}));
  // Shutdown runs the same systemctl stop as stop.
  EXPECT_EQ(init.Calls[1], init.Calls[0]);
  // Start brings the socket and path up before the service, the reverse of the stop order.
  EXPECT_EQ(init.Calls.back(),
            (V{"systemctl", "start", "cups.socket", "cups.path", "cups.service"}));

  // Every command except is-active now exits 1, so reopening the service is expected to throw
  // ESystemError.
  init.ExitCode = 1; // a failing stop raises with the system text
  try {
    service.SetActiveService(true);
    ADD_FAILURE();
  } catch (const ESystemError &) {
  }
}

TEST_F(ServiceTest, SysVScriptStatusCodes) {
  std::vector<std::vector<std::string>> calls;
  int statusCode = 0;
  auto run = [&](const std::vector<std::string> &argv) {
    calls.push_back(argv);
    platform::TRunResult r;
    r.Started = true;
    // Only the status call takes the scripted exit code; stop and start always succeed.
    r.ExitCode = argv[1] == "status" ? statusCode : 0;
    return r;
  };
  auto f = SysVProvider("/init", run);
  for (auto [code, state] : std::vector<std::pair<int, std::uint32_t>>{
           {0, kSystemRunning}, {1, kSystemStopped}, {3, kSystemStopped}, {4, kSystemStopped}}) {
    statusCode = code;
    EXPECT_EQ(f.QueryServiceStatus("cups").CurrentState, state) << code;
  }
  // The script path is the folder joined with the system name, and system control value 1 runs its
  // stop.
  f.ControlService("cups", 1);
  f.StartService("cups");
  EXPECT_EQ(calls[calls.size() - 2], (std::vector<std::string>{"/init/cups", "stop"}));
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"/init/cups", "start"}));
  EXPECT_EQ(SystemServiceName("Spooler"), "cups");
}

TEST_F(ServiceTest, NamedInitFolderWinsOverTheMachinesInitSystem) {
  // Whatever runs this machine, a named folder's script is the one used, and a
  // named folder that is missing means no provider, never the machine's.
  std::string folder = qvtest::ScratchDir() + "initd";
  std::filesystem::remove_all(folder); // an earlier run's
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // A missing folder yields the same "systemctl" name that the no-provider error reports at 236.
  const std::pair<std::string, std::string> cases[] = {{folder, folder + "/cups"},
                                                       {folder + "/missing", "systemctl"}};
  for (const auto &[named, library] : cases) {
    setenv("QV_INITD", named.c_str(), 1);
    EXPECT_EQ(DetectProvider().LibraryName, library) << named;
  }
  // Unset so later tests detect the machine's own init system.
  unsetenv("QV_INITD");
}
