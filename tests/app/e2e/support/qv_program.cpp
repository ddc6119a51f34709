// Setting up the program folder of an unattended run, starting the program,
// adding answers, and waiting for its log lines.
#include "tests/app/e2e/support/qv_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/ini_file.h"
#include "platform/qt/scripted_answers.h"
#include "serial/port_resolver.h"
#include "tests/common/file_io.h"
#include "xbase/table.h"

namespace qvtest {
namespace {

// Creates the folder and any parents, limits it to the owner, and returns the path so it can be
// used in the constructor's initializer list.
std::string Folder(const std::string &path) {
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0700);
  return path;
}

// Opens the outgoing table of a program folder with the program's own code,
// which works in the folder QV_APPDIR names.
bool OpenOutgoing(xbase::Table &table, const std::string &appDir) {
  // QV_APPDIR is changed only around the open and then put back, so the test process does not stay
  // pointed at this program's folder.
  std::string previous = std::getenv("QV_APPDIR") ? std::getenv("QV_APPDIR") : "";
  setenv("QV_APPDIR", appDir.c_str(), 1);
  bool open = app::OpenFaxDBF(table, "");
  setenv("QV_APPDIR", previous.c_str(), 1);
  return open;
}

} // namespace

TQvProgram::TQvProgram(const std::string &root)
    : AppDir(Folder(root + "app/")), WinDir(Folder(root + "win/")),
      RuntimeDir(Folder(root + "run/")), Answers(root + "answers.txt"),
      PortDir(serial::PortFolder()) {
  // SEND/ and an empty answers file exist before any SendFile, Steps or Start call.
  Folder(AppDir + "SEND/");
  WriteFile(Answers, "");
}

TQvProgram::~TQvProgram() { Kill(); }

void TQvProgram::Setting(const std::string &section, const std::string &key,
                         const std::string &value) {
  platform::TIniFile(AppDir + "QV.INI").WriteString(section, key, value);
}

void TQvProgram::AddOutgoing(const app::TOutgoingFaxRecord &row) {
  xbase::Environment env;
  xbase::Table table(env);
  // When the table cannot be opened, the row is dropped without a report.
  if (!OpenOutgoing(table, AppDir))
    return;
  table.Append();
  app::WriteOutgoingRecord(table, row);
  table.Post();
  table.Close();
}

void TQvProgram::SendFile(const std::string &name, const std::string &bytes) {
  WriteFile(AppDir + "SEND/" + name, bytes);
}

void TQvProgram::Steps(const std::vector<std::string> &lines) {
  platform::AppendScriptedLines(Answers, lines);
}

bool TQvProgram::Start() {
  const std::string qv = std::string(std::getenv("QV_BINARY_DIR")) + "/app/qv";
  const std::string out = Answers + ".out";
  // The child sets its environment and replaces itself with the program; its stdout and stderr go
  // to the answers path plus .out.
  pid_ = fork();
  if (pid_ == 0) {
    setenv("QV_APPDIR", AppDir.c_str(), 1);
    setenv("QV_WINDIR", WinDir.c_str(), 1);
    setenv("QV_PORTDIR", PortDir.c_str(), 1);
    // Env entries come after the QV_ variables and can replace them, but XDG_RUNTIME_DIR is set
    // afterwards and is always RuntimeDir.
    for (const auto &[name, value] : Env)
      setenv(name.c_str(), value.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", RuntimeDir.c_str(), 1);
    if (Scripted)
      setenv("QV_SCRIPTED_ANSWERS", Answers.c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(qv.c_str(), qv.c_str(), static_cast<char *>(nullptr));
    // Reached only when exec fails; Exited then reports 127.
    _exit(127);
  }
  return pid_ > 0;
}

bool TQvProgram::Exited(int waitMs) {
  // Once reaped, the status is kept, since the pid cannot be waited on again.
  if (status_ >= 0)
    return true;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // A do-while, so a wait of 0 ms still checks once; each pass sleeps 20 ms.
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A program ended by a signal is recorded as 128.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      return true;
    }
    poll(nullptr, 0, 20);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string TQvProgram::Log() const { return ReadFile(Answers + ".log"); }

bool TQvProgram::WaitForLog(const std::string &prefix, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // Rereads the whole log on each pass, and checks the lines before the exit test, so a line
    // written just before the end is still found.
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);)
      if (line.rfind(prefix, 0) == 0)
        return true;
    // Also serves as the 50 ms pause between passes.
    if (Exited(50))
      return false;
  }
  return false;
}

int TQvProgram::Stop(int timeoutMs) {
  if (pid_ <= 0)
    return -1;
  // Asks for the exit through the answers file, as a press of the Exit button.
  Steps({"command\tExitbutton"});
  if (Exited(timeoutMs))
    return status_;
  // The kill records 137, but Stop returns -1 so a timeout is told apart from an exit.
  Kill();
  return -1;
}

void TQvProgram::Kill() {
  // Does nothing when the program never started or was already reaped.
  if (pid_ <= 0 || status_ >= 0)
    return;
  kill(pid_, SIGKILL);
  // The blocking wait reaps the child so no zombie stays; 137 is 128 plus signal 9.
  waitpid(pid_, nullptr, 0);
  status_ = 137;
}

std::vector<app::TOutgoingFaxRecord> TQvProgram::Outgoing() const {
  std::vector<app::TOutgoingFaxRecord> rows;
  xbase::Environment env;
  xbase::Table table(env);
  if (!OpenOutgoing(table, AppDir))
    return rows;
  // Record numbers run from 1 to RecCount inclusive; a table that cannot be opened gives no rows.
  for (int r = 1; r <= table.RecCount(); ++r) {
    table.GoToRecord(r);
    rows.push_back(app::ReadOutgoingRecord(table));
  }
  return rows;
}

} // namespace qvtest
