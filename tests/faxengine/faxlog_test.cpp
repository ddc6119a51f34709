// The fax history file: the text of every log code, the file's place and
// mode, and failures raised as I/O errors.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "faxengine/fax_log.h"
#include "faxengine/fax_modem.h"
#include "faxengine/receive_fax.h"
#include "faxengine/send_fax.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/local_time.h"

namespace {

using faxengine::TFaxLogCode;

// The wall time that SetUp puts on the fake clock, in the form the log writes. Every expected "at"
// stamp below contains it.
constexpr const char *kDT = "12/14/26 23:05:07";

// Counts this process's open descriptors by listing /proc/self/fd. The iterator holds its own
// descriptor while it counts, so only the difference between two calls means anything.
int OpenFiles() {
  return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                           std::filesystem::directory_iterator()));
}

using qvtest::ReadFile;

// Both logs write to the same history file in a fresh folder named after the test. The send log is
// tied to the send fax and the receive log to the receive fax.
class FaxLog : public testing::Test {
protected:
  void SetUp() override {
    // With the wall clock fixed, every stamp a log writes equals kDT.
    clock.SetWallNow(faxtest::LocalTime(2026, 12, 14, 23, 5, 7));
    dir =
        qvtest::ScratchDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Removing the folder first clears what an earlier run left, so each test starts with no
    // history file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = dir + "history.his";
    sendLog.SetFax(&send);
    receiveLog.SetFax(&receive);
    sendLog.SetFaxHistoryName(path);
    receiveLog.SetFaxHistoryName(path);
    send.SetPhoneNumber("555-0100");
  }

  // Tests set RemoteID and LastError here before logging, because the log text is built from this
  // session data.
  faxengine::TFaxSessionData &SessionOf(faxengine::TQfxCustomAbstractFax &fax) {
    return *fax.FaxData()->Session;
  }

  platform::TFakeTickSource clock;
  // Declared after clock, so clock already exists when the scope takes it, and the scope is
  // destroyed before the clock.
  platform::TScopedTickSource scoped{clock};
  std::string dir, path;
  faxengine::TQfxSendFax send;
  faxengine::TQfxReceiveFax receive;
  faxengine::TQfxFaxLog sendLog, receiveLog;
};

// The cases write to the file in turn, and the whole file is compared after each call. Each code
// must therefore append exactly its own text, and a code of the other direction must append
// nothing.
TEST_F(FaxLog, EachCodeByteForByte) {
  send.SetFaxFileList({"/faxes/a.qff", "/faxes/b.qff", "/faxes/c.qff"});
  SessionOf(send).RemoteID = "+1 555 0100";
  // HangupCode 11 shows up as the trailing " 11" on both transmit finish lines, and on no receive
  // line.
  send.FaxData()->Modem->HangupCode = 11;
  receive.SetFaxFile("/in/FAX0001.QFF");
  SessionOf(receive).RemoteID = "REMOTE";
  struct Case {
    faxengine::TQfxFaxLog *log;
    TFaxLogCode code;
    int lastError;
    std::string text;
  };
  const std::string dt = kDT;
  const Case cases[] = {
      {&sendLog, faxengine::lcTransmitStart, 0,
       "Transmit /faxes/a.qff to 555-0100 started at " + dt + "\r\n" +
           "Transmit /faxes/b.qff to 555-0100 started at " + dt + "\r\n" +
           "Transmit /faxes/c.qff to 555-0100 started at " + dt + "\r\n"},
      {&sendLog, faxengine::lcTransmitOK, 0,
       "Transmit to +1 555 0100 finished OK at " + dt + " 11\r\n\r\n"},
      {&sendLog, faxengine::lcTransmitFail, -8068,
       "Transmit failed at " + dt + "\r\n  (Failed to connect to remote fax) 11\r\n\r\n"},
      {&receiveLog, faxengine::lcReceiveStart, 0,
       "Receive /in/FAX0001.QFF from REMOTE started at " + dt + "\r\n"},
      {&receiveLog, faxengine::lcReceiveOK, 0, "Receive finished OK at " + dt + "\r\n\r\n"},
      {&receiveLog, faxengine::lcReceiveSkip, 0, "Receive skipped at " + dt + "\r\n\r\n"},
      {&receiveLog, faxengine::lcReceiveFail, -8068,
       "Receive failed at " + dt + "\r\n  (Failed to connect to remote fax)\r\n\r\n"},
      // A code of the other direction writes nothing.
      {&sendLog, faxengine::lcReceiveOK, 0, ""},
      {&receiveLog, faxengine::lcTransmitOK, 0, ""},
  };
  std::string all;
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.code));
    // The cases share one session per fax, so LastError is set again for each case. The -8068 of
    // the failure cases becomes the message in parentheses.
    SessionOf(*c.log->Fax()).LastError = c.lastError;
    c.log->UpdateLog(c.code);
    all += c.text;
    EXPECT_EQ(ReadFile(path), all);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read and write the history file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// CR, LF and tab each become one space. So "X\r\nReceive forged\t" gives two spaces after X and,
// with the usual separator, two before "started". The stored line cannot be split in two.
TEST_F(FaxLog, RemoteIDCannotBreakLines) {
  SessionOf(receive).RemoteID = "X\r\nReceive forged\t";
  receive.SetFaxFile("/in/FAX0002.QFF");
  receiveLog.UpdateLog(faxengine::lcReceiveStart);
  EXPECT_EQ(ReadFile(path),
            std::string("Receive /in/FAX0002.QFF from X  Receive forged  started at ") + kDT +
                "\r\n");
}

// A start code with no fax file list adds no text. Once the name is empty and the old file is
// removed, neither log creates any file, so the folder stays empty.
TEST_F(FaxLog, EmptyListAndEmptyNameWriteNothing) {
  sendLog.UpdateLog(faxengine::lcTransmitStart);
  EXPECT_EQ(ReadFile(path), "");
  sendLog.SetFaxHistoryName("");
  receiveLog.SetFaxHistoryName("");
  std::filesystem::remove(path);
  sendLog.UpdateLog(faxengine::lcTransmitOK);
  receiveLog.UpdateLog(faxengine::lcReceiveOK);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The default name is relative. A relative name is placed in the folder given by QV_APPDIR. A
// per-test name, removed first, keeps runs from reading each other's files.
TEST_F(FaxLog, RelativeNameLandsInTheProgramFolder) {
  EXPECT_EQ(faxengine::TQfxFaxLog().FaxHistoryName(), "QFXFAX.HIS");
  const std::string appDir = std::getenv("QV_APPDIR");
  const std::string name = std::string(test_info_->name()) + ".HIS";
  std::filesystem::remove(appDir + "/" + name);
  receiveLog.SetFaxHistoryName(name);
  receiveLog.UpdateLog(faxengine::lcReceiveSkip);
  EXPECT_EQ(ReadFile(appDir + "/" + name), std::string("Receive skipped at ") + kDT + "\r\n\r\n");
}

TEST_F(FaxLog, FailuresRaiseTheIoError) {
  // The folder part runs through a regular file: the open fails.
  std::ofstream(dir + "plain") << "x";
  // A path through a regular file cannot be opened, and the error arrives as EInOutError code 3.
  sendLog.SetFaxHistoryName(dir + "plain/history.his");
  try {
    sendLog.UpdateLog(faxengine::lcTransmitOK);
    FAIL() << "no error";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.ErrorCode, 3);
  }
  // A write past the file size limit fails as a full disk, and the file is
  // closed all the same.
  send.SetFaxFileList({"/faxes/a.qff"});
  // The lambda runs under a 10-byte file size limit, so the start line, which is longer, cannot be
  // written in full. The lambda returns the error code only if the descriptor count is back where
  // it started. It returns -1 if a descriptor stayed open, and 0 if nothing was raised.
  const int code = qvtest::RunWithFileSizeLimit(10, [&] {
    const int before = OpenFiles();
    try {
      sendLog.SetFaxHistoryName(path);
      sendLog.UpdateLog(faxengine::lcTransmitStart);
    } catch (const platform::EInOutError &e) {
      return OpenFiles() == before ? e.ErrorCode : -1;
    }
    return 0;
  });
  EXPECT_EQ(code, 101);
}

// Through the component: the history's error is reported, the log event still
// runs with the file name, and the name is cleared after it.
TEST_F(FaxLog, FailingFileReportedThroughTheComponent) {
  // This makes the same open failure as in the test above.
  std::ofstream(dir + "plain") << "x";
  receiveLog.SetFaxHistoryName(dir + "plain/history.his");
  receive.SetFaxLog(&receiveLog);
  std::vector<std::string> events;
  receive.SetOnFaxError([&](faxengine::TQfxCustomAbstractFax &, int code) {
    events.push_back("error " + std::to_string(code));
  });
  receive.SetOnFaxLog([&](faxengine::TQfxCustomAbstractFax &cp, TFaxLogCode code) {
    events.push_back("log " + std::to_string(code) + " " + cp.FaxFile());
  });
  receive.SetFaxFile("/in/FAX0001.QFF");
  // The log request arrives as a window message. The history's error 3 is reported negated, as -3,
  // before the log event. The event shows code 5 for lcReceiveOK and the file name that was still
  // set at that point.
  platform::SendMessage(receive.FaxHandlerWindow(), faxengine::qfwFaxLog, faxengine::lcReceiveOK,
                        0);
  EXPECT_EQ(events, (std::vector<std::string>{"error -3", "log 5 /in/FAX0001.QFF"}));
  EXPECT_EQ(receive.FaxFile(), "");
}

TEST_F(FaxLog, RemovingTheFaxUnlinksIt) {
  platform::TComponent owner;
  auto *fax = new faxengine::TQfxReceiveFax(&owner);
  auto *log = new faxengine::TQfxFaxLog(&owner);
  log->SetFax(fax);
  // Removing the fax from the owner makes the log drop its pointer to it.
  owner.RemoveComponent(fax);
  EXPECT_EQ(log->Fax(), nullptr);
}

} // namespace
