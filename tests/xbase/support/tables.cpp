#include "tests/xbase/support/tables.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xbtest {

std::string NewFolder(const std::string &name) {
  static int counter = 0;
  // The test main points QV_APPDIR into this process's own scratch folder.
  const char *app = std::getenv("QV_APPDIR");
  std::string dir = std::string(app ? app : "/tmp/") + "../" + name + std::to_string(++counter) + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

void CreateOutgoing(xbase::Table &t, const std::string &folder) {
  t.CreateNew(folder + "QVOUT.DBF", 2, 11);
  t.CreateField("SUBJECT", "C", 50, 0);
  t.CreateField("DATESENT", "D", 8, 0);
  t.CreateField("TIMESENT", "C", 5, 0);
  t.CreateField("RECIPIENT", "C", 35, 0);
  t.CreateField("PHONE", "C", 25, 0);
  t.CreateField("LASTRESULT", "C", 100, 0);
  t.CreateField("FAXDOC", "C", 12, 0);
  t.CreateField("FAXCOVER", "C", 12, 0);
  t.CreateField("NOTES", "C", 50, 0);
  t.CreateField("CODES", "C", 25, 0);
  t.CreateField("ARCHIVED", "L", 1, 0);
  t.CreateExec();
}

void CreateReceived(xbase::Table &t, const std::string &folder) {
  t.CreateNew(folder + "QVREC.DBF", 2, 7);
  t.CreateField("DATEREC", "D", 8, 0);
  t.CreateField("TIMEREC", "C", 5, 0);
  t.CreateField("FROM", "C", 20, 0);
  t.CreateField("PAGES", "N", 2, 0);
  t.CreateField("FAXFILE", "C", 12, 0);
  t.CreateField("NOTES", "C", 60, 0);
  t.CreateField("ARCHIVED", "L", 1, 0);
  t.CreateExec();
}

void CreatePhoneBook(xbase::Table &t, const std::string &folder) {
  t.CreateNew(folder + "QVPB.DBF", 2, 2);
  t.CreateField("NAME", "C", 35, 0);
  t.CreateField("PHONE", "C", 25, 0);
  t.CreateExec();
}

void AppendOut(xbase::Table &t, const OutRow &row) {
  t.Append();
  t.FieldByName("SUBJECT").SetAsString(row.subject);
  t.FieldByName("DATESENT").SetAsString(row.dateSent);
  t.FieldByName("TIMESENT").SetAsString(row.timeSent);
  t.FieldByName("ARCHIVED").SetAsBoolean(row.archived);
  t.Post();
}

int RunProgram(const std::vector<std::string> &argv, const std::string &outPath) {
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char *> args;
    for (const auto &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

} // namespace xbtest
