#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ntctl/driver_link.h"
#include "ntctl/driver_link_client.h"
#include "ntctl/fax_driver_interface.h"
#include "platform/messages.h"
#include "platform/run_program.h"
#include "tests/common/test_dirs.h"

namespace ntctl {
namespace {

using Clock = std::chrono::steady_clock;

uid_t NobodyUid() {
  passwd *p = getpwnam("nobody");
  return p ? p->pw_uid : 65534;
}

// Pumps the test thread's messages (the handlers' thread) until done holds.
// Looks again every 20 ms, for conditions nobody wakes the pump for.
bool PumpUntil(const std::function<bool()> &done, int ms = 60000) {
  std::uint64_t deadline = platform::Ticks().NowMs() + ms;
  while (platform::Ticks().NowMs() < deadline)
    if (platform::WaitAndPump(done, platform::Ticks().NowMs() + 20) == platform::wrDone)
      return true;
  return done();
}

struct TRawAnswer {
  long size = 0; // 0: closed without an answer
  TFaxDriverMessage message;
  int fd = -1;
};

int ConnectRaw() {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_un address = DriverLinkAddress(DriverLinkName(getuid()), &length);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes on a fresh connection and reads the answer or the close.
TRawAnswer Exchange(const std::string &bytes) {
  TRawAnswer answer;
  int fd = ConnectRaw();
  if (fd < 0)
    return answer;
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::uint8_t buffer[kFaxDriverMessageSize];
  answer.size = ReceiveDriverRecord(fd, buffer, &answer.fd);
  if (answer.size > 0)
    answer.message = DecodeDriverMessage(buffer, std::size_t(answer.size));
  close(fd);
  return answer;
}

std::string Record(std::uint8_t event, const std::string &text) {
  auto bytes = EncodeDriverMessage(MakeDriverMessage(event, text));
  return std::string(bytes.begin(), bytes.end());
}

class DriverLinkTest : public testing::Test {
protected:
  void SetUp() override {
    static int counter = 0;
    link_ = "qvtest-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    setenv("QV_DRIVER_LINK", link_.c_str(), 1);
    platform::ClearQuitMessage();
  }
  void TearDown() override { platform::ClearQuitMessage(); }

  // Runs work on another thread while this one pumps, and gives its result.
  template <class F> auto WhilePumping(F work) {
    auto future = std::async(std::launch::async, work);
    EXPECT_TRUE(PumpUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return future.get();
  }

  std::string link_;
};

TEST_F(DriverLinkTest, DocStartRunsOnThePumpingThreadAndHandsOutAWritableDescriptor) {
  TQfxFaxDriverInterface link;
  std::string qff = qvtest::ScratchDir() + "FAX00000.QFF";
  std::thread::id handlerThread;
  std::string seenDocName;
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
    handlerThread = std::this_thread::get_id();
    seenDocName = sender.DocName();
    sender.FileName = qff;
  };
  TRawAnswer answer =
      WhilePumping([] { return Exchange(Record(fdeDocStart, "Quarterly report")); });
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(seenDocName, "Quarterly report");
  ASSERT_EQ(answer.size, 257);
  EXPECT_EQ(answer.message.Event, fdeFileName);
  EXPECT_EQ(answer.message.TextString(), qff);
  ASSERT_GE(answer.fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(answer.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fcntl(answer.fd, F_GETFL) & O_ACCMODE, O_WRONLY);
  ASSERT_EQ(write(answer.fd, "QFF", 3), 3);
  close(answer.fd);
  struct stat onDisk {};
  ASSERT_EQ(stat(qff.c_str(), &onDisk), 0);
  EXPECT_EQ(onDisk.st_size, 3);
  EXPECT_EQ(onDisk.st_ino, st.st_ino);
}

TEST_F(DriverLinkTest, NamesThatMustNotBeWrittenAreAnsweredWithoutADescriptor) {
  TQfxFaxDriverInterface link;
  std::string written = qvtest::ScratchDir() + "FAX00001.QFF";
  {
    int fd = open(written.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
  }
  std::string longName = "/" + std::string(300, 'n');
  struct Case {
    std::string fileName; // empty: left at its default
    std::string answered;
  } cases[] = {
      {"", "C:\\DEFAULT.QFF"},
      {"relative/FAX00002.QFF", "relative/FAX00002.QFF"},
      {written, written},
      {longName, longName.substr(0, 255)},
  };
  for (const Case &c : cases) {
    link.OnDocStart = [&](TQfxFaxDriverInterface &sender) {
      if (!c.fileName.empty())
        sender.FileName = c.fileName;
    };
    TRawAnswer answer = WhilePumping([] { return Exchange(Record(fdeDocStart, "doc")); });
    ASSERT_EQ(answer.size, 257) << c.answered;
    EXPECT_EQ(answer.message.TextString(), c.answered);
    EXPECT_EQ(answer.fd, -1) << c.answered;
  }
  struct stat st {};
  ASSERT_EQ(stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1);
}

TEST_F(DriverLinkTest, BadRecordsDropOnlyTheirConnection) {
  TQfxFaxDriverInterface link;
  int starts = 0, ends = 0;
  link.OnDocStart = [&](TQfxFaxDriverInterface &) { ++starts; };
  link.OnDocEnd = [&](TQfxFaxDriverInterface &) { ++ends; };
  for (const std::string &bad : {Record(fdeNone, "x"), Record(7, "x"), std::string(300, '\1'),
                                 Record(fdeDocEnd, "/never/handed/out.QFF")}) {
    TRawAnswer answer = WhilePumping([&] { return Exchange(bad); });
    EXPECT_EQ(answer.size, 0);
  }
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(ends, 0);
  TRawAnswer answer = WhilePumping([] { return Exchange(Record(fdeDocStart, "after")); });
  EXPECT_EQ(answer.size, 257);
  EXPECT_EQ(starts, 1);
}

TEST_F(DriverLinkTest, DocEndHoldsItsClientUntilTheHandlerReturns) {
  TQfxFaxDriverInterface link;
  std::string qff = qvtest::ScratchDir() + "FAX00003.QFF";
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) { sender.FileName = qff; };
  std::atomic<bool> handlerDone = false;
  std::string endName;
  link.OnDocEnd = [&](TQfxFaxDriverInterface &sender) {
    endName = sender.FileName;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handlerDone = true;
  };
  TDriverLinkClient client(DriverLinkName(getuid()), getuid());
  auto [status, path, doneAtClose] = WhilePumping([&] {
    std::string path;
    int fd = -1;
    TLinkStatus s = client.DocStart("doc", path, fd);
    if (fd >= 0)
      close(fd);
    if (s == lsOk)
      s = client.DocEnd(path);
    return std::tuple(s, path, handlerDone.load());
  });
  EXPECT_EQ(status, lsOk);
  EXPECT_EQ(path, qff);
  EXPECT_TRUE(doneAtClose);
  EXPECT_EQ(endName, qff);
}

TEST_F(DriverLinkTest, DestructionReturnsAtOnceIdleOrWithAHandOverPending) {
  {
    auto link = std::make_unique<TQfxFaxDriverInterface>();
    auto start = Clock::now();
    link.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
  auto link = std::make_unique<TQfxFaxDriverInterface>();
  bool ran = false;
  link->OnDocStart = [&](TQfxFaxDriverInterface &) { ran = true; };
  auto client = std::async(std::launch::async, [] { return Exchange(Record(fdeDocStart, "x")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the hand-over waits for a pump
  auto start = Clock::now();
  link.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(client.get().size, 0);
  EXPECT_FALSE(ran);
}

TEST_F(DriverLinkTest, ASecondServerCannotTakeTheName) {
  TQfxFaxDriverInterface first;
  try {
    TQfxFaxDriverInterface second;
    FAIL() << "a second server was built";
  } catch (const EFaxDriverInterface &e) {
    EXPECT_STREQ(e.what(), "Unable to create named pipe. Error:98");
  }
}

TEST_F(DriverLinkTest, AHandlersErrorEndsTheServerThroughTheFatalReport) {
  TQfxFaxDriverInterface link;
  std::string fatal;
  link.OnFatalError = [&](const std::string &message) { fatal = message; };
  link.OnDocStart = [](TQfxFaxDriverInterface &) { throw std::runtime_error("handler broke"); };
  auto client = std::async(std::launch::async, [] { return Exchange(Record(fdeDocStart, "x")); });
  EXPECT_TRUE(PumpUntil([&] { return !fatal.empty(); }));
  EXPECT_EQ(fatal, "handler broke");
  EXPECT_EQ(client.get().size, 0);
}

TEST_F(DriverLinkTest, AnIndependentPythonClientSeesTheSameBytes) {
  TQfxFaxDriverInterface link;
  std::string qff = qvtest::ScratchDir() + "FAX00004.QFF";
  link.OnDocStart = [&](TQfxFaxDriverInterface &sender) { sender.FileName = qff; };
  std::string script = R"(
import os, socket, stat, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect('\0' + sys.argv[1])
s.send(bytes([1, 6]) + b'My doc' + bytes(249))
msg, fds, flags, addr = socket.recv_fds(s, 1024, 4)
assert len(msg) == 257, len(msg)
assert msg[0] == 3 and msg[1] == len(sys.argv[2]), msg[:2]
assert msg[2:2 + msg[1]].decode() == sys.argv[2]
assert len(fds) == 1
st = os.fstat(fds[0])
assert stat.S_IMODE(st.st_mode) == 0o600
os.write(fds[0], b'written by python')
print('ok')
)";
  platform::TRunResult result = WhilePumping([&] {
    return platform::RunProgram({"python3", "-c", script, DriverLinkName(getuid()), qff});
  });
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, "ok\n");
  EXPECT_EQ(link.DocName(), "My doc");
}

TEST_F(DriverLinkTest, PeersOfOtherUsersAreClosedBeforeAnyHandler) {
  if (getuid() != 0)
    GTEST_SKIP() << "switching users needs root";
  TQfxFaxDriverInterface link;
  bool ran = false;
  link.OnDocStart = [&](TQfxFaxDriverInterface &) { ran = true; };
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(NobodyUid(), NobodyUid(), NobodyUid()) != 0 ||
        setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0)
      _exit(3);
    _exit(Exchange(Record(fdeDocStart, "x")).size == 0 ? 0 : 1);
  }
  int status = -1;
  EXPECT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(ran);
}

TEST_F(DriverLinkTest, TheClientRefusesAServerOfAnotherUser) {
  if (getuid() != 0)
    GTEST_SKIP() << "switching users needs root";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::string name = DriverLinkName(getuid());
  pid_t child = fork();
  if (child == 0) {
    if (setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0)
      _exit(3);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    socklen_t length = 0;
    sockaddr_un address = DriverLinkAddress(name, &length);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 4) != 0)
      _exit(4);
    [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
    int c = accept(fd, nullptr, nullptr);
    char b[300];
    _exit(recv(c, b, sizeof(b), 0) == 0 ? 0 : 5); // nothing may arrive
  }
  close(ready[1]);
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  close(ready[0]);
  TDriverLinkClient client(name, getuid(), 1000, 50);
  std::string path;
  int fd = -1;
  EXPECT_EQ(client.DocStart("doc", path, fd), lsOtherUser);
  EXPECT_EQ(fd, -1);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DriverLinkTest, TheClientGivesUpWhenNothingListens) {
  TDriverLinkClient client(DriverLinkName(getuid()), getuid(), 300, 50);
  std::string path;
  int fd = -1;
  auto start = Clock::now();
  EXPECT_EQ(client.DocStart("doc", path, fd), lsNoServer);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace ntctl
