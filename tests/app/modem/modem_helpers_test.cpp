// The modem checks against a pseudo-terminal modem: commands, answers,
// time-outs, the texts of failed opens, and a port refused by access rights.
#include "app/modem_helpers.h"
#include "app/settings.h"
#include "platform/tick_source.h"
#include "serial/com_port.h"
#include "serial/testsupport/pty_pair.h"
#include "tests/app/modem/other_user.h"
#include "tests/app/modem/scripted_modem.h"

#include "tests/common/test_dirs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qvtest::CallerClock;
using qvtest::kSilent;
using qvtest::ScriptedModem;

// One row of the table: a call on an open port, the reset string placed in the settings first, and
// the scripted modem's answers, one per command line ending in a carriage return, with kSilent for
// none. It also holds whether the modem ends the caller's first wait before any command, whether
// the port's first waited character throws, and the expected result.
struct Exchange {
  const char *what;
  std::function<bool(serial::TQfxComPort &)> call;
  std::string resetString;
  std::vector<std::optional<std::string>> answers;
  bool settle;             // the call waits before its first command
  bool throwOnFirstAnswer; // the port fails while the first answer is read
  bool result;
  // Everything the modem took in before the '#' sent after the call, so two commands show as
  // "AT\rATZ\r".
  std::string written;
  // Ticks the call took; a wait of n ticks runs out as tick n + 1 begins.
  int ticks;
};

TEST(ModemHelpers, CommandsAnswersAndTimeOuts) {
  std::string command;
  // Each call stores its text in the shared command variable and passes that variable, so after
  // the loop it holds what the last send row's call left in it.
  auto send = [&](std::string text) {
    return [&command, text](serial::TQfxComPort &port) {
      command = text;
      return app::SendModemCommand(port, command);
    };
  };
  auto present = [](serial::TQfxComPort &port) { return app::ModemPresent(port); };
  auto reset = [](serial::TQfxComPort &port) { return app::ResetModem(port); };
  const std::string ok = "\r\nOK\r\n";
  // Ticks are the sum of the waits the modem ends. An answer holding "OK" ends none, so those rows
  // take 0; settle costs 13 and each unanswered or refused command 37. For example, "silent to
  // both" is 13 + 37 + 37 = 87 and "reset string wakes it" is 13 + 37 + 0 = 50.
  const Exchange cases[] = {
      {"command answered", send("&F&C1"), "", {ok}, false, false, true, "AT&F&C1\r", 0},
      {"empty command", send(""), "", {ok}, false, false, true, "AT\r", 0},
      {"command holding at", send("at&f"), "", {ok}, false, false, true, "at&f\r", 0},
      {"command silent", send("&F&C1"), "", {kSilent}, false, false, false, "AT&F&C1\r", 37},
      {"command refused",
       send("&F&C1"),
       "",
       {"\r\nERROR\r\n"},
       false,
       false,
       false,
       "AT&F&C1\r",
       37},
      {"ok is case-sensitive", send("E0"), "", {"\r\nok\r\n"}, false, false, false, "ATE0\r", 37},
      {"modem answers", present, "ATZ", {ok}, true, false, true, "AT\r", 13},
      {"silent, no reset string", present, "", {kSilent}, true, false, false, "AT\r", 50},
      {"silent, blank reset string", present, "   ", {kSilent}, true, false, false, "AT\r", 50},
      {"reset string wakes it",
       present,
       " ATZ",
       {kSilent, ok},
       true,
       false,
       true,
       "AT\r ATZ\r",
       50},
      {"silent to both", present, "ATZ", {kSilent, kSilent}, true, false, false, "AT\rATZ\r", 87},
      {"port fails on AT", present, "ATZ", {ok}, true, true, false, "AT\r", 13},
      {"reset answered", reset, "", {ok}, false, false, true, "AT&F\r", 0},
      {"reset silent", reset, "", {kSilent}, false, false, false, "AT&F\r", 37},
      {"port fails on reset", reset, "", {ok, ok}, false, true, false, "AT&F\rATZ\r", 0},
  };
  for (const Exchange &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh clock per row, so ticks and counted time-outs start afresh; the scoped source makes
    // it the tick source for this row.
    CallerClock clock;
    platform::TScopedTickSource useClock(clock);
    serial::PtyPort pty(1);
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    serial::TQfxComPort port;
    port.SetComNumber(1);
    port.SetOpen(true);
    bool failed = false;
    // The hook throws on its first call only: std::exchange gives false once and leaves failed
    // true, so later characters pass.
    if (c.throwOnFirstAnswer)
      port.SetOnWaitChar([&](serial::TQfxCustomComPort &, char) {
        if (!std::exchange(failed, true))
          throw std::runtime_error("line dropped");
      });
    // The settings are global, so every row sets the reset string, even to empty.
    app::AppSettings.ResetString = c.resetString;
    ScriptedModem modem(pty, clock, c.answers, c.settle);

    std::int64_t start = clock.Tick();
    EXPECT_EQ(c.call(port), c.result);
    EXPECT_EQ(clock.Tick() - start, c.ticks);
    // The marker tells ReceivedUpTo where the call's bytes end; it waits up to ten seconds for it.
    port.SendText("#");
    EXPECT_EQ(modem.ReceivedUpTo('#'), c.written);
  }
  // The last send row is "ok is case-sensitive", which passes "E0".
  EXPECT_EQ(command, "ATE0") << "the caller's variable carries the prefix";
}

// The user text for each way an open fails.
TEST(ModemHelpers, OpenComPortTexts) {
  serial::PtyPort pty1(1);
  ASSERT_TRUE(pty1.Ok()) << pty1.Error();
  // Non-empty beforehand, so the check shows that a successful open clears it.
  std::string message = "left over";
  serial::TQfxComPort holder;
  holder.SetComNumber(1);
  EXPECT_TRUE(app::OpenComPort(holder, message));
  EXPECT_EQ(message, "");

  // COM1 is held by holder, COM7 has no pseudo-terminal behind it, and 0 means no port was chosen.
  struct Case {
    const char *what;
    int comNumber;
    const char *message;
  } cases[] = {
      {"held by another program", 1,
       "The communications port is in use ( Com 1 )\r\n\r\nPlease make sure that all "
       "communication programs (internet, AOL, etc) are closed, and then try again."},
      {"missing", 7, "Unable to open the specified communications port ( Com7 )"},
      {"none chosen", 0,
       "Unable to open the specified communications port ( Com0 )\r\nError message: The "
       "ComNumber property of the TQfxComPort has not been set"},
  };
  for (const Case &c : cases) {
    serial::TQfxComPort port;
    port.SetPromptForPort(false);
    port.SetComNumber(c.comNumber);
    EXPECT_FALSE(app::OpenComPort(port, message)) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_FALSE(port.Open()) << c.what;
  }
}

TEST(ModemHelpers, APortRefusedByAccessRightsIsNotInUse) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  serial::PtyPort pty(2);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  // Mode 0600 leaves the device to its root owner, so the child running as nobody is refused by
  // access rights instead of finding the port held.
  chmod(pty.SlavePath().c_str(), 0600);
  int exitCode = 0;
  std::string message = qvtest::RunAsNobodyWithPorts(
      {{2, pty.SlavePath()}},
      [] {
        serial::TQfxComPort port;
        port.SetComNumber(2);
        std::string text;
        return app::OpenComPort(port, text) ? "opened" : text;
      },
      exitCode);
  // 0 means the child became nobody and ran the body; 2 would mean the user change failed.
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(message, "Unable to open the specified communications port( Com2 )\r\n"
                     "Error message: File access denied");
}

} // namespace
