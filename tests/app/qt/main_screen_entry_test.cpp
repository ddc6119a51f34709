// The program's start: an unusable program folder, and no display at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app_ui/main_screen_entry.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

struct TChildRun {
  int exitCode = -1;
  bool ended = false;
  std::string output;
  std::string errors;
};

// Runs this program's entry mode in a child process with the given program
// folder, its message boxes printed to standard output.
TChildRun RunEntry(const std::string &appDir) {
  std::string outPath = qvtest::ScratchDir() + "entry.out";
  std::string errPath = qvtest::ScratchDir() + "entry.err";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QV_APPDIR", appDir.c_str(), 1);
    FILE *out = std::freopen(outPath.c_str(), "w", stdout);
    (void)out;
    FILE *err = std::freopen(errPath.c_str(), "w", stderr);
    (void)err;
    execl("/proc/self/exe", "main_screen_entry_test", "--qv-entry", static_cast<char *>(nullptr));
    _exit(127);
  }
  TChildRun run;
  for (int i = 0; i < 200 && !run.ended; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.ended = true;
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  run.output = qvtest::ReadFile(outPath);
  run.errors = qvtest::ReadFile(errPath);
  return run;
}

// The boxes the user sees, each with the cause (path and system error), then a
// failed status with the cause on standard error.
TEST(MainScreenEntry, AnUnusableProgramFolderEndsTheProgramWithItsCause) {
  std::string file = qvtest::ScratchDir() + "regular";
  std::ofstream(file) << "x";
  TChildRun run = RunEntry(file + "/QuorvaFAX/");
  ASSERT_TRUE(run.ended) << "the program kept running";
  EXPECT_EQ(run.exitCode, 1);
  const std::string box =
      "Information: Unable to open/create the FAX datafile - closing program\n\n"
      "Unable to create folder " +
      file + "/QuorvaFAX/ (Not a directory)";
  EXPECT_NE(run.output.find(box), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("qv: Unable to open/create the FAX datafile - closing program: "),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find(file), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Not a directory"), std::string::npos) << run.errors;
}

// Without a display the program says so in one line and fails, instead of Qt's abort.
TEST(MainScreenEntry, WithoutADisplayQvSaysItNeedsAGraphicalSession) {
  std::string qv = std::string(std::getenv("QV_BINARY_DIR")) + "/app/qv";
  std::string errPath = qvtest::ScratchDir() + "nodisplay.err";
  pid_t pid = fork();
  if (pid == 0) {
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      unsetenv(name);
    FILE *err = std::freopen(errPath.c_str(), "w", stderr);
    (void)err;
    execl(qv.c_str(), "qv", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string errors = qvtest::ReadFile(errPath);
  EXPECT_EQ(errors, "qv: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
}

// Answers every box with its default and prints its text.
class TPrintingMessageService : public platform::TMessageService {
public:
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override {
    std::cout << caption << ": " << text << std::endl;
    return platform::MessageBoxDefaultButton(flags);
  }
  void Beep() override {}
};

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "--qv-entry") {
    platform::TQvApplication app(argc, argv);
    TPrintingMessageService messages;
    platform::TMessageServiceScope scope(messages);
    platform::TQtMessageBridge bridge;
    return app::RunMainScreen();
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  qvtest::PrepareTestDirs();
  qvtest::FreshFoldersForEachTest();
  int rc = RUN_ALL_TESTS();
  if (rc == 0)
    qvtest::RemoveTestDirs();
  return rc;
}
