// The trace and dispatch log against golden dumps: ring limits, line widths,
// every row kind, dump files and writers on many threads.
#include "serial/trace_log.h"

#include "platform/folders.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <vector>

using namespace serial;

namespace {

namespace fs = std::filesystem;

using qvtest::ReadFile;
using qvtest::WriteFile;

// Reads a golden dump kept with the sources under tests/serial/data. An empty read is reported as
// a failure, so a missing golden file cannot silently match an empty dump.
std::string Golden(const std::string &name) {
  std::string text = ReadFile(qvtest::SourcePath("tests/serial/data/" + name));
  EXPECT_FALSE(text.empty()) << "missing golden file " << name;
  return text;
}

// Replaces only the first occurrence of from. Text without from is left as it is, so a golden file
// without a placeholder passes through unchanged.
void Replace(std::string &text, const std::string &from, const std::string &to) {
  if (auto at = text.find(from); at != std::string::npos)
    text.replace(at, from.size(), to);
}

// Builds the system line a log header is expected to carry: the uname system name and release
// joined by one space, cut to 80 characters.
std::string ExpectedSystemLine() {
  utsname u{};
  EXPECT_EQ(uname(&u), 0);
  return (std::string(u.sysname) + " " + u.release).substr(0, 80);
}

// A golden log with its machine-dependent header lines filled in. The compiler
// line is taken from the dump itself once it is known to name this compiler.
std::string GoldenLog(const std::string &name, const std::string &dumped) {
  // The golden holds placeholders. The compiler line is copied from the dump's own second line,
  // and the system line comes from uname.
  std::string text = Golden(name);
  std::istringstream lines(dumped);
  std::string line;
  std::getline(lines, line);
  // The second getline leaves line holding the dump's second line, the one that names the
  // compiler.
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Compiler : ", 0), 0u) << line;
  // __VERSION__ is the compiler's predefined version string, so the copied line must name the
  // compiler that built this test.
  EXPECT_NE(line.find(__VERSION__), std::string::npos) << line;
  // Dump lines end in \r\n, and getline strips only the \n. Replace keeps the golden's own \r\n
  // after the placeholder, so a kept \r would be doubled.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  Replace(text, "Compiler : @COMPILER@", line);
  Replace(text, "@SYSTEM@", ExpectedSystemLine());
  return text;
}

// Counts log rows rather than lines and skips the first five header lines. A line that starts with
// 44 blanks continues the data of the row above. The 44 columns are the row prefix, for example
// "0000.001  TrigAllc  Status        00000009  ": 8 + 2 + 8 + 2 + 14 + 8 + 2 = 44.
std::uint32_t RowCount(const std::string &dump) {
  std::uint32_t n = 0;
  std::istringstream lines(dump);
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i)
    if (i >= 5 && line.rfind(std::string(44, ' '), 0) != 0)
      ++n;
  return n;
}

// A trace and log on a fake millisecond clock, and a folder of their own.
class TraceLogTest : public testing::Test {
protected:
  // Each test gets its own folder, named suite.test, under the program folder. Dumps and "no file
  // was written" checks therefore never meet files left by other tests.
  void SetUp() override {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = platform::GetAppDir() + info->test_suite_name() + "." + info->name() + "/";
    fs::create_directories(dir_);
    Restart();
  }

  // The port opens: the log clock starts at kOpenedAt.
  void Restart() {
    // The clock is set before Reset, so the log's rows time themselves from kOpenedAt. A row
    // logged at atMs 1 prints as 0000.001.
    ticks_.SetNowMs(kOpenedAt);
    log_.Reset();
  }

  // Adds one trace entry per byte. The cast to uint8_t keeps bytes above 0x7F, such as '\xC8',
  // from turning into negative values.
  void Trace(char kind, const std::string &bytes) {
    for (char c : bytes)
      log_.AddTraceEntry(kind, static_cast<std::uint8_t>(c));
  }

  // Moves the fake clock first, so the entry is stamped kOpenedAt + atMs. extra is passed as
  // pointer and length, which keeps embedded NUL bytes.
  void Log(std::uint32_t atMs, std::uint8_t type, std::uint8_t subtype, std::uint32_t data,
           const std::string &extra = "") {
    ticks_.SetNowMs(kOpenedAt + atMs);
    log_.AddLogEntry(type, subtype, data, extra.data(), static_cast<std::uint32_t>(extra.size()));
  }

  // Stamps user text the same way Log does: the clock is moved to kOpenedAt + atMs before the text
  // is added.
  void UserText(std::uint32_t atMs, const std::string &text) {
    ticks_.SetNowMs(kOpenedAt + atMs);
    log_.AddUserText(text);
  }

  // The low 32 bits of the clock wrap while the log runs.
  static constexpr std::uint64_t kOpenedAt = 0x7FFFFF000;

  platform::TFakeTickSource ticks_;
  // Declared after ticks_, so it is built after the fake clock and destroyed before it.
  platform::TScopedTickSource useTicks_{ticks_};
  std::recursive_mutex section_;
  // The log takes the recursive mutex by reference. section_ is declared first, so it is built
  // before the log and destroyed after it.
  TTraceLog log_{section_};
  std::string dir_;
};

TEST_F(TraceLogTest, TraceOfModemDialogue) {
  struct Case {
    bool inHex;
    const char *golden;
  } cases[] = {{false, "trace_atok_dec.trc"}, {true, "trace_atok_hex.trc"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    // Tracing is started again on each pass because the previous pass's dump ended the trace (see
    // the checks below).
    ASSERT_EQ(log_.InitTracing(100), 0);
    Trace(tkTransmit, "AT\r");
    Trace(tkReceive, "OK\r\n");
    Trace(tkTransmit, "AT X\r");
    ASSERT_EQ(log_.DumpTracing(dir_ + c.golden, c.inHex), 0);
    EXPECT_EQ(ReadFile(dir_ + c.golden), Golden(c.golden));
    EXPECT_FALSE(log_.TraceBuffer) << "a dump ends the trace";
    EXPECT_FALSE(log_.TracingOn);
  }
}

// A 10-byte ring receives 25 bytes: 20 sent, then 5 received. Only the newest 10 survive, "PQRST"
// then "uvwxy", still in their original order.
TEST_F(TraceLogTest, FullRingKeepsTheNewestInOrder) {
  ASSERT_EQ(log_.InitTracing(10), 0);
  Trace(tkTransmit, "ABCDEFGHIJKLMNOPQRST");
  Trace(tkReceive, "uvwxy");
  ASSERT_EQ(log_.DumpTracing(dir_ + "ring.trc", true), 0);
  EXPECT_EQ(ReadFile(dir_ + "ring.trc"), Golden("trace_ring10.trc"));
}

TEST_F(TraceLogTest, TraceLinesEndAfterColumn78) {
  ASSERT_EQ(log_.InitTracing(1000), 0);
  // 78 and 79 bytes sit on either side of the line width named in the test.
  Trace(tkTransmit, std::string(78, 'a'));
  Trace(tkReceive, std::string(79, 'b'));
  Trace(tkTransmit, std::string(19, '\r') + "cd\r");
  ASSERT_EQ(log_.DumpTracing(dir_ + "hex.trc", true), 0);
  EXPECT_EQ(ReadFile(dir_ + "hex.trc"), Golden("trace_wrap_hex.trc"));

  // Decimal items are 3 to 5 wide; an unknown kind gets a heading of its own.
  ASSERT_EQ(log_.InitTracing(1000), 0);
  Trace(tkTransmit, std::string(15, '\xC8') + "\x09\x1B");
  // 'X' is neither tkTransmit nor tkReceive.
  Trace('X', "z");
  ASSERT_EQ(log_.DumpTracing(dir_ + "dec.trc", false), 0);
  EXPECT_EQ(ReadFile(dir_ + "dec.trc"), Golden("trace_wrap_dec.trc"));
}

TEST_F(TraceLogTest, TraceSizeLimits) {
  // Both 4000001 and 0 are refused with -1002. Neither leaves a buffer or turns tracing on.
  EXPECT_EQ(log_.InitTracing(4000001), -1002);
  EXPECT_FALSE(log_.TraceBuffer);
  EXPECT_FALSE(log_.TracingOn);
  EXPECT_EQ(log_.InitTracing(0), -1002);
  EXPECT_FALSE(log_.TracingOn);

  ASSERT_EQ(log_.InitTracing(4000000), 0);
  EXPECT_TRUE(log_.TracingOn);
  // One byte more than the 4000000-byte ring wraps it once: 4000001 mod 4000000 = 1, so TracePos
  // ends at 1.
  Trace(tkReceive, std::string(4000001, 'q'));
  EXPECT_TRUE(log_.TraceWrapped);
  EXPECT_EQ(log_.TracePos, 1u);
}

TEST_F(TraceLogTest, RestartEmptiesAndKeepsTheSize) {
  ASSERT_EQ(log_.InitTracing(10), 0);
  ASSERT_EQ(log_.InitLogging(200), 0);
  Trace(tkTransmit, "old");
  UserText(1, "old");
  log_.PauseTracing();
  log_.PauseLogging();

  // A second start clears what was recorded; the sizes given the first time stay.
  ASSERT_EQ(log_.InitTracing(3), 0);
  // On a second start the size argument is ignored. Even 16000001 returns 0, and LogSize stays at
  // 200, as TraceMax stays at 10.
  ASSERT_EQ(log_.InitLogging(16000001), 0);
  EXPECT_TRUE(log_.TracingOn);
  EXPECT_TRUE(log_.LogActive);
  EXPECT_EQ(log_.TraceMax, 10u);
  EXPECT_EQ(log_.LogSize, 200u);
  Trace(tkTransmit, "12345");
  UserText(2, "new");
  ASSERT_EQ(log_.DumpTracing(dir_ + "t", true), 0);
  // Five bytes in a 10-byte ring do not wrap, and the "old" bytes are gone, so the dump holds one
  // heading and 12345.
  EXPECT_EQ(ReadFile(dir_ + "t"), "Transmit: \r\n12345");
  ASSERT_EQ(log_.DumpLogging(dir_ + "l", true), 0);
  std::string dump = ReadFile(dir_ + "l");
  EXPECT_EQ(dump.find("old"), std::string::npos);
  // One row, "new": the "old" text logged before the second start is cleared.
  EXPECT_EQ(RowCount(dump), 1u);
}

TEST_F(TraceLogTest, LogOfEveryKindOfRow) {
  struct Case {
    bool inHex;
    const char *golden;
  } cases[] = {{true, "log_main_hex.log"}, {false, "log_main_dec.log"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    Restart();
    ASSERT_EQ(log_.InitLogging(4096), 0);
    Log(5, dltTrigger, dlsAvail, 3);
    Log(1234, dltDispatch, dlsWriteCom, 3, "AT\r");
    Log(1300, dltDispatch, dlsReadCom, 6, "\r\nOK\r\n");
    UserText(2000, "Dialing 555");
    // Text added while paused is not recorded, as UnwritableFileKeepsTheLog shows by counting
    // rows.
    log_.PauseLogging();
    UserText(2001, "paused");
    log_.ResumeLogging();
    // A status trigger's allocation or disposal carries one extra byte, the trigger's kind.
    Log(2005, dltTrigAllc, dlsStatusTrigger, 28, std::string(1, '\x04'));
    Log(2010, dltTrigDisp, dlsStatusTrigger, 29, std::string(1, '\x09'));
    // Four extra bytes that include NULs. The std::string(pointer, 4) constructor keeps all of
    // them, where a plain C string would stop at the first NUL.
    Log(2020, dltTrDatChg, dlsTimerTrigger, 8, std::string("\xB6\0\0\0", 4));
    // A data value with every nibble set fills the whole 8-digit data column.
    Log(2030, dltTrgHdAlc, dlsWindow, 0xABCDEF12);
    // The low 32 bits of kOpenedAt are 0xFFFFF000, which wrap after 4096 ms. A row at 12345678 ms
    // therefore lies well past the wrap, and its 12345 seconds is wider than the four digits seen
    // in earlier rows.
    Log(12345678, dltFax, dlsFaxSender + 9, 0x10);
    ASSERT_EQ(log_.DumpLogging(dir_ + c.golden, c.inHex), 0);
    std::string dump = ReadFile(dir_ + c.golden);
    EXPECT_EQ(dump, GoldenLog(c.golden, dump));
    EXPECT_FALSE(log_.LogBuffer) << "a dump ends the log";
    EXPECT_FALSE(log_.LogActive);
  }
}

TEST_F(TraceLogTest, StatusTriggerRowsNameTheirKind) {
  // The one extra byte of a status trigger's allocation or disposal is its kind.
  struct Case {
    std::uint8_t type;
    std::uint32_t handle;
    const char *row;
  } cases[] = {
      {dltTrigAllc, 9, "0000.001  TrigAllc  Status        00000009  (Modem status)"},
      {dltTrigAllc, 18, "0000.002  TrigAllc  Status        00000012  (Line status)"},
      {dltTrigAllc, 29, "0000.003  TrigAllc  Status        0000001D  (Output sent)"},
      {dltTrigDisp, 9, "0000.004  TrigDisp  Status        00000009  (Modem status)"},
      {dltTrigDisp, 18, "0000.005  TrigDisp  Status        00000012  (Line status)"},
      {dltTrigDisp, 29, "0000.006  TrigDisp  Status        0000001D  (Output sent)"},
  };
  for (bool inHex : {true, false}) {
    SCOPED_TRACE(inHex ? "hex" : "decimal");
    Restart();
    ASSERT_EQ(log_.InitLogging(4096), 0);
    std::uint32_t at = 0;
    std::string expected;
    for (const Case &c : cases) {
      // The extra byte is handle & 7: 9 gives 1, 18 gives 2 and 29 gives 5. Each case is one ms
      // later, so the rows read 0000.001 to 0000.006.
      Log(++at, c.type, dlsStatusTrigger, c.handle,
          std::string(1, static_cast<char>(c.handle & 7)));
      expected += std::string(c.row) + "\r\n";
    }
    ASSERT_EQ(log_.DumpLogging(dir_ + "status.log", inHex), 0);
    std::string dump = ReadFile(dir_ + "status.log");
    std::string rules = "---------\r\n";
    // Everything after the first dashed rule is compared. The same expected rows serve both hex
    // and decimal, so these rows do not depend on inHex.
    EXPECT_EQ(dump.substr(dump.find(rules) + rules.size()), expected);
  }
}

TEST_F(TraceLogTest, LogDataLinesEndBeforeColumn79) {
  ASSERT_EQ(log_.InitLogging(4096), 0);
  // With the 44-column row prefix, texts of 33 and 34 characters end at columns 77 and 78, on
  // either side of the limit in the test's name.
  UserText(0, std::string(33, 'a'));
  UserText(0, std::string(34, 'b'));
  UserText(0, std::string(30, 'c') + "\r");
  UserText(0, std::string(29, 'd') + "\r");
  UserText(0, std::string(70, 'e'));
  ASSERT_EQ(log_.DumpLogging(dir_ + "wrap.log", true), 0);
  std::string dump = ReadFile(dir_ + "wrap.log");
  EXPECT_EQ(dump, GoldenLog("log_wrap.log", dump));
}

TEST_F(TraceLogTest, FullLogDropsTheOldest) {
  // 20-byte entries in a 90-byte ring: the fifth is stored across the ring's end
  // and the header of an entry is read back in two parts.
  ASSERT_EQ(log_.InitLogging(90), 0);
  // Each "msgN" is 4 bytes; with the 16-byte header that makes the 20 of the comment above. Four
  // entries take 80 of the 90 bytes, so seven appends push the oldest ones out.
  for (int i = 1; i <= 7; ++i)
    UserText(i, "msg" + std::to_string(i));
  ASSERT_EQ(log_.DumpLogging(dir_ + "over.log", true), 0);
  std::string dump = ReadFile(dir_ + "over.log");
  EXPECT_EQ(dump, GoldenLog("log_overflow.log", dump));
}

TEST_F(TraceLogTest, EntriesAsLargeAsTheLog) {
  // The header takes 16 bytes of the ring; an entry of the whole ring's size is lost.
  struct Case {
    std::uint32_t logSize;
    std::size_t textLength;
    std::uint32_t rows; // "before" and the text, as far as they are kept
    std::size_t xs;     // bytes of the text written
  } cases[] = {
      {100, 84, 1, 0},        // exactly the ring
      {100, 90, 1, 0},        // its header alone would fit
      {100, 83, 1, 83},       // one byte less: stored, "before" dropped
      {16000, 5000, 2, 5000}, // a long text reads back whole
      {16, 0, 0, 0},          // a bare header fills a 16-byte ring
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.logSize << "/" << c.textLength);
    // Each case starts logging afresh; the previous case's dump ended the log.
    ASSERT_EQ(log_.InitLogging(c.logSize), 0);
    UserText(1, "before");
    // 16 header bytes plus the text give 100 for a text of 84, 106 for 90 and 99 for 83. Only
    // entries smaller than the ring are stored, and a stored 99 leaves no room for "before", which
    // needs 16 + 6 = 22.
    UserText(2, std::string(c.textLength, 'x'));
    // LogFree never exceeds LogSize, even after an entry is refused.
    EXPECT_LE(log_.LogFree, log_.LogSize);
    ASSERT_EQ(log_.DumpLogging(dir_ + "big.log", true), 0);
    if (c.rows == 0) {
      // With no rows the dump writes no file, as in NothingRecordedWritesNoFile.
      EXPECT_FALSE(fs::exists(dir_ + "big.log"));
      continue;
    }
    std::string dump = ReadFile(dir_ + "big.log");
    EXPECT_EQ(RowCount(dump), c.rows);
    std::string rows = dump.substr(dump.find("---------\r\n"));
    // 'x' is counted only from the dashed rule on, because header lines such as the system name
    // can contain an 'x'.
    EXPECT_EQ(static_cast<std::size_t>(std::count(rows.begin(), rows.end(), 'x')), c.xs);
    // Removed so that the next case's "no file" check cannot find this case's dump.
    fs::remove(dir_ + "big.log");
  }
}

TEST_F(TraceLogTest, NothingRecordedWritesNoFile) {
  struct Case {
    const char *name;
    bool start; // with a buffer, but empty
    int (TTraceLog::*dump)(const std::string &, bool);
    bool isLog;
  } cases[] = {
      {"trace never started", false, &TTraceLog::DumpTracing, false},
      {"trace empty", true, &TTraceLog::AppendTracing, false},
      {"log never started", false, &TTraceLog::DumpLogging, true},
      {"log empty", true, &TTraceLog::AppendLogging, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // Both are started, so whichever dump this case calls finds an empty buffer rather than none.
    if (c.start) {
      ASSERT_EQ(log_.InitTracing(10), 0);
      ASSERT_EQ(log_.InitLogging(100), 0);
    }
    // Having nothing to write is not an error: 0 comes back.
    EXPECT_EQ((log_.*c.dump)(dir_ + "none", true), 0);
    EXPECT_FALSE(fs::exists(dir_ + "none"));
    EXPECT_FALSE(c.isLog ? bool(log_.LogBuffer) : bool(log_.TraceBuffer)) << "ended all the same";
  }
}

TEST_F(TraceLogTest, DumpReplacesAppendAppends) {
  struct Case {
    const char *name;
    int (TTraceLog::*dump)(const std::string &, bool);
    const char *existing; // nullptr: no file yet
    const char *keptBefore;
  } cases[] = {
      {"dump trace", &TTraceLog::DumpTracing, "old\r\n", ""},
      {"append trace", &TTraceLog::AppendTracing, "old\r\n", "old\r\n"},
      {"append trace, new file", &TTraceLog::AppendTracing, nullptr, ""},
      {"dump log", &TTraceLog::DumpLogging, "old\r\n", ""},
      {"append log", &TTraceLog::AppendLogging, "old\r\n", "old\r\n"},
      {"append log, new file", &TTraceLog::AppendLogging, nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "out";
    // Removed first, so the cases without an existing file really start without one.
    fs::remove(path);
    if (c.existing)
      WriteFile(path, c.existing);
    // The same recording is dumped twice: first to path, then to a fresh file ("alone"). The
    // output expected in path is the old contents followed by exactly what the dump alone writes.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(log_.InitTracing(10), 0);
      ASSERT_EQ(log_.InitLogging(100), 0);
      Trace(tkTransmit, "ATZ");
      UserText(1, "ATZ");
      // The second time to a file of its own: what the dump alone writes.
      ASSERT_EQ((log_.*c.dump)(i == 0 ? path : dir_ + "alone", true), 0);
      // Restart puts the clock back, so the second pass stamps its rows exactly as the first pass
      // did.
      Restart();
    }
    std::string alone = ReadFile(dir_ + "alone");
    // Removed, so an appending case does not add its second pass to the file left by the previous
    // case.
    fs::remove(dir_ + "alone");
    EXPECT_EQ(ReadFile(path), c.keptBefore + alone);
  }
}

TEST_F(TraceLogTest, RelativeNamesLieInTheProgramFolder) {
  // Appending finds an existing file whatever the case of its name.
  std::string app = platform::GetAppDir();
  WriteFile(app + "qfx.trc", "old:");
  ASSERT_EQ(log_.InitTracing(10), 0);
  Trace(tkReceive, "OK");
  // The relative name resolves to the program folder and matches the existing lower-case file.
  ASSERT_EQ(log_.AppendTracing("QFX.TRC", true), 0);
  // The earlier contents are kept exactly, with nothing inserted between them and the new heading.
  EXPECT_EQ(ReadFile(app + "qfx.trc"), "old:Receive: \r\nOK");
  EXPECT_FALSE(fs::exists(app + "QFX.TRC"));

  ASSERT_EQ(log_.InitLogging(100), 0);
  UserText(1, "hello");
  ASSERT_EQ(log_.DumpLogging("RelativeNames.LOG", true), 0);
  EXPECT_NE(ReadFile(app + "RelativeNames.LOG").find("hello"), std::string::npos);
}

TEST_F(TraceLogTest, UnwritableFileKeepsTheLog) {
  // A plain file, so no path can be created under it.
  WriteFile(dir_ + "file", "");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir_ + "file/QFX.LOG", -3}, // a parent that is a file refuses even root
      {dir_, -5},                  // a folder
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Restart();
    ASSERT_EQ(log_.InitLogging(100), 0);
    UserText(1, "kept");
    // A failed dump returns the error code and leaves the log paused, with its buffer kept.
    EXPECT_EQ(log_.DumpLogging(c.path, true), c.code);
    EXPECT_FALSE(log_.LogActive) << "left paused";
    UserText(2, "while paused");
    // Appending to the same bad path fails with the same code, and the log is still kept.
    EXPECT_EQ(log_.AppendLogging(c.path, true), c.code);

    ASSERT_EQ(log_.DumpLogging(dir_ + "good.log", true), 0);
    std::string dump = ReadFile(dir_ + "good.log");
    // Only "kept" is a row: the text added while the log was paused was not recorded.
    EXPECT_EQ(RowCount(dump), 1u);
    EXPECT_NE(dump.find("kept"), std::string::npos);

    // The trace has no second chance: it is ended.
    ASSERT_EQ(log_.InitTracing(10), 0);
    Trace(tkTransmit, "AT");
    // A failed trace dump still ends the trace, unlike the log.
    EXPECT_EQ(log_.DumpTracing(c.path, true), c.code);
    EXPECT_FALSE(log_.TraceBuffer);
  }
}

TEST_F(TraceLogTest, WritersOnManyThreadsKeepTheRingsWhole) {
  // Overwriting small rings from several threads at once; any unguarded step
  // shows as a row that is not one of the texts written.
  ASSERT_EQ(log_.InitLogging(2000), 0);
  ASSERT_EQ(log_.InitTracing(64), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 3000; ++i) {
        log_.AddUserText("t" + std::to_string(t) + "-" + std::to_string(i));
        log_.AddTraceEntry(t % 2 ? tkTransmit : tkReceive, static_cast<std::uint8_t>('a' + t));
        ticks_.AdvanceMs(1);
      }
    });
  for (auto &th : threads)
    th.join();
  ASSERT_EQ(log_.DumpLogging(dir_ + "mt.log", false), 0);
  ASSERT_EQ(log_.DumpTracing(dir_ + "mt.trc", false), 0);

  // Rows: "0000.123  User" + 20 blanks + "00000000  t<thread>-<number>".
  std::istringstream lines(ReadFile(dir_ + "mt.log"));
  std::string line;
  const std::string middle = "  User" + std::string(20, ' ') + "00000000  t";
  int rows = 0;
  for (int i = 0; std::getline(lines, line); ++i)
    if (i >= 5) {
      std::string time = line.substr(0, 8);
      // min keeps substr from throwing on a line shorter than the prefix.
      std::string text = line.substr(std::min(line.size(), 8 + middle.size()));
      // The text after the middle must be a thread digit 0 to 3, '-', only digits, and the \r that
      // getline leaves. find_first_not_of from index 2 must land exactly on that final \r.
      bool ok = line.size() > 8 + middle.size() && line.compare(8, middle.size(), middle) == 0 &&
                time[4] == '.' && text.size() >= 4 && text[0] >= '0' && text[0] <= '3' &&
                text[1] == '-' && text.back() == '\r' &&
                text.find_first_not_of("0123456789", 2) == text.size() - 1;
      EXPECT_TRUE(ok) << line;
      ++rows;
    }
  // More than 50 rows shows that the ring still held many entries after being overwritten.
  EXPECT_GT(rows, 50);

  // Trace: headings, each followed by the bytes of its direction.
  std::string trace = ReadFile(dir_ + "mt.trc");
  std::size_t entries = 0;
  for (std::size_t at = 0; at < trace.size();) {
    // A blank line, "\r\n\r\n", separates one direction's run of bytes from the next heading.
    std::size_t end = std::min(trace.find("\r\n\r\n", at), trace.size());
    std::string part = trace.substr(at, end - at);
    bool sent = part.rfind("Transmit: \r\n", 0) == 0;
    std::string bytes = part.substr(part.find('\n') + 1);
    EXPECT_TRUE(sent || part.rfind("Receive: \r\n", 0) == 0) << part;
    EXPECT_EQ(bytes.find_first_not_of(sent ? "bd" : "ac"), std::string::npos) << part;
    entries += bytes.size();
    // The +4 skips the separator. After the last part, end is trace.size(), so at passes the end
    // and the loop stops.
    at = end + 4;
  }
  // 12000 bytes went through a 64-byte ring; a full ring dumps exactly 64.
  EXPECT_EQ(entries, 64u);
}

} // namespace
