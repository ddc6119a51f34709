// The fax program started and ended with Exit over a program folder left damaged
// by a crash: a cut last record of the outgoing table and the temporaries of a
// killed index build. Built with the sanitizers, the start and the exit are checked
// for undefined behaviour too (any report ends the program with a failed status).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/app/e2e/support/qv_program.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "xbase/file_locks.h"

namespace {

using qvtest::ReadFile;

std::string Phone(int i) { return "555-" + std::to_string(1000 + i); }

int CountLines(const std::string &log, const std::string &prefix) {
  std::istringstream lines(log);
  int n = 0;
  for (std::string line; std::getline(lines, line);)
    n += line.rfind(prefix, 0) == 0;
  return n;
}

void MakeOld(const std::string &path) {
  struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Every whole row is listed (each phone can be selected), the cut one is not; the
// user hears of the mend once; the killed build's temporary goes while one being
// written and a fresh one stay; Exit ends the program with status 0.
TEST(StartExit, ADamagedFolderStartsWithEveryWholeRowAndExits) {
  const std::string dir = qvtest::ScratchDir() + "cut/";
  std::filesystem::remove_all(dir); // an earlier round of a repeated run
  qvtest::TQvProgram qv(dir);
  qv.Setting("Modem", "ComPort", "0");
  constexpr int rows = 40;
  for (int i = 1; i <= rows; ++i) {
    app::TOutgoingFaxRecord row;
    row.subject = "Row " + std::to_string(i);
    row.phone = Phone(i);
    qv.AddOutgoing(row);
  }
  ASSERT_EQ(qv.Outgoing().size(), size_t(rows));
  // The last 0.1 % of the file cut away, into the last record.
  const std::string table = qv.AppDir + "QVOUT.DBF";
  const auto size = std::filesystem::file_size(table);
  std::filesystem::resize_file(table, size - std::max<std::uintmax_t>(size / 1000, 2));

  const std::string stale = qv.AppDir + ".QVOUT.CDX.k1LLed",
                    fresh = qv.AppDir + ".QVOUT.CDX.n3wOne",
                    written = qv.AppDir + ".QVREC.CDX.wr1tes",
                    other = qv.AppDir + ".notes.txt.ab12cd";
  for (const auto &path : {stale, fresh, written, other})
    qvtest::WriteFile(path, std::string(4096, 'x'));
  for (const auto &path : {stale, written, other})
    MakeOld(path);
  int writer = open(written.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(xbase::TryLockOpen(writer, false));

  std::vector<std::string> steps;
  for (int i = 1; i <= rows; ++i)
    steps.push_back("command\tnone\tphone=" + Phone(i));
  qv.Steps(steps);
  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("no row\t" + Phone(rows), 60000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log() << ReadFile(qv.Answers + ".out");
  close(writer);

  const std::string log = qv.Log();
  EXPECT_EQ(CountLines(log, "no such command\tnone"), rows - 1) << log;
  EXPECT_EQ(CountLines(log, "no row\t"), 1) << log;
  EXPECT_NE(log.find("The table " + table +
                     " was damaged and has been mended: its header counted " +
                     std::to_string(rows) + " records, the file holds " + std::to_string(rows - 1) +
                     " whole ones and "),
            std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const auto &path : {fresh, written, other})
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(qv.Outgoing().size(), size_t(rows - 1));

  // The table is whole now: the next start says nothing of it.
  qvtest::TQvProgram again(dir);
  qvtest::WriteFile(again.Answers + ".log", "");
  again.Steps({"command\tnone\tphone=" + Phone(1)});
  ASSERT_TRUE(again.Start());
  EXPECT_TRUE(again.WaitForLog("no such command\tnone", 60000)) << again.Log();
  EXPECT_EQ(again.Stop(), 0) << again.Log() << ReadFile(again.Answers + ".out");
  EXPECT_EQ(again.Log().find("damaged"), std::string::npos) << again.Log();
}

// A crash between writing rows and counting them: the uncounted rows are listed
// (each phone can be selected), the user hears of the mend once, and a row the
// program adds (a clone of an uncounted one) goes after them, overwriting none.
TEST(StartExit, RowsTheHeaderDidNotCountAreListedAndKept) {
  const std::string dir = qvtest::ScratchDir() + "uncounted/";
  std::filesystem::remove_all(dir); // an earlier round of a repeated run
  qvtest::TQvProgram qv(dir);
  qv.Setting("Modem", "ComPort", "0");
  constexpr int rows = 12, counted = 9;
  for (int i = 1; i <= rows; ++i) {
    app::TOutgoingFaxRecord row;
    row.subject = "Row " + std::to_string(i);
    row.phone = Phone(i);
    row.faxDoc = "FAX000" + std::to_string(10 + i) + ".QFF";
    qv.AddOutgoing(row);
  }
  qv.SendFile("FAX000" + std::to_string(10 + rows) + ".QFF", "the body");
  const std::string table = qv.AppDir + "QVOUT.DBF";
  std::string bytes = ReadFile(table);
  bytes[4] = static_cast<char>(counted);
  qvtest::WriteFile(table, bytes);

  std::vector<std::string> steps = {"command\tmnuClone\tphone=" + Phone(rows), "yes"};
  for (int i = 1; i <= rows; ++i)
    steps.push_back("command\tnone\tphone=" + Phone(i));
  steps.push_back("command\tnone\tphone=" + Phone(rows + 1));
  qv.Steps(steps);
  ASSERT_TRUE(qv.Start());
  EXPECT_TRUE(qv.WaitForLog("no row\t" + Phone(rows + 1), 60000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log() << ReadFile(qv.Answers + ".out");

  const std::string log = qv.Log();
  EXPECT_EQ(CountLines(log, "no such command\tnone"), rows) << log;
  EXPECT_EQ(CountLines(log, "done\tmnuClone"), 1) << log;
  EXPECT_NE(log.find("The table " + table +
                     " was damaged and has been mended: its header counted " +
                     std::to_string(counted) + " records, the file holds " + std::to_string(rows) +
                     " whole ones; the header now counts the " + std::to_string(rows) +
                     ". Every whole record is kept."),
            std::string::npos)
      << log;
  const std::vector<app::TOutgoingFaxRecord> kept = qv.Outgoing();
  ASSERT_EQ(kept.size(), size_t(rows + 1)) << log;
  for (int i = 1; i <= rows; ++i)
    EXPECT_EQ(kept[size_t(i - 1)].subject, "Row " + std::to_string(i));
  EXPECT_EQ(kept.back().subject, "[clone] Row " + std::to_string(rows));
}

} // namespace
