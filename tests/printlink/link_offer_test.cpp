// The backend's offer: only the job's user gets it, every wait is bounded, and
// only the print system's folder is used.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <pwd.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "printlink/link_offer.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printlink/support/link_folder.h"

namespace printlink {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the forked receiver a uid other than root, so the offer can tell it from the root
// intruder; a fixed uid is used when the passwd database has no such entry.
uid_t NobodyUid() {
  passwd *p = getpwnam("nobody");
  return p ? p->pw_uid : 65534;
}

// Lists every entry, hidden names included, so a test can check that an offer leaves neither its
// hidden nor its public socket name behind.
std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder))
    names.push_back(e.path().filename());
  return names;
}

// Connects to the first finished socket in folder, looking for one every
// 10 ms for at most ms. -1 when none came.
int ConnectToOffer(const std::string &folder, int ms = 5000) {
  // Each pass keeps the last matching name that readdir returns. A pass with no name yet, a bad
  // address or a refused connect sleeps 10 ms and tries again, so the default 5000 ms allows about
  // 500 passes.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    if (DIR *dir = opendir(folder.c_str())) {
      std::string found;
      while (dirent *e = readdir(dir))
        if (IsLinkSocketName(e->d_name))
          found = e->d_name;
      closedir(dir);
      sockaddr_un address{};
      socklen_t length = 0;
      // A name is tried only when LinkAddress can build its socket address; otherwise this pass
      // counts as finding nothing.
      if (!found.empty() && LinkAddress(folder + "/" + found, address, length)) {
        // SOCK_SEQPACKET keeps message boundaries, so each Receive below gets exactly one record.
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
          return fd;
        // The descriptor of a failed connect is closed at once, so the retries do not pile up open
        // sockets.
        close(fd);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The record offered on fd (waiting at most ms), with its descriptor.
struct TReceived {
  // Size 0 and Fd -1 are what a caller sees when nothing arrived in time or the peer closed, and
  // the tests compare against exactly these defaults.
  long Size = 0;
  TFaxDriverMessage Message;
  int Fd = -1;
};
TReceived Receive(int fd, int ms = 5000) {
  TReceived r;
  // Returns the empty record unless fd becomes readable within ms.
  if (WaitReadable(fd, -1, ms) <= 0)
    return r;
  std::uint8_t buffer[kFaxDriverMessageSize];
  // A descriptor that came with the record is stored in r.Fd. Only a positive size is decoded, so
  // a closed or failed socket leaves Message default.
  r.Size = ReceiveDriverRecord(fd, buffer, &r.Fd);
  if (r.Size > 0)
    r.Message = DecodeDriverMessage(buffer, std::size_t(r.Size));
  return r;
}

// pread reads from offset 0, so the shared file position of a passed descriptor does not matter;
// at most 64 bytes are read, and a failed read gives an empty string.
std::string Contents(int fd) {
  std::string text(64, '\0');
  ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? std::size_t(got) : 0);
  return text;
}

class LinkOfferTest : public testing::Test {
protected:
  // Skips the whole test when the lp-owned link folder could not be made; otherwise every offer
  // hands over this one read-only descriptor of a small document.
  void SetUp() override {
    if (!folder_.Ok())
      GTEST_SKIP() << "the link folder belongs to lp: needs root and the lp user";
    std::string path = qvtest::ScratchDir() + "offered.QFF";
    qvtest::WriteFile(path, "QFF data");
    document_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  void TearDown() override {
    if (document_ >= 0)
      close(document_);
  }

  // Both waits are in milliseconds; the timing test passes 400 so that each case ends well inside
  // its 3 s limit.
  TOffer Offer(uid_t user, int connectMs = 5000, int answerMs = 5000) {
    TOffer offer;
    offer.Folder = folder_.Path();
    offer.User = user;
    offer.DocName = "Budget 2026";
    offer.Options = "PageSize=Letter Resolution=204x98dpi";
    offer.Document = document_;
    offer.ConnectWaitMs = connectMs;
    offer.AnswerWaitMs = answerMs;
    return offer;
  }

  linktest::TLinkFolder folder_;
  int document_ = -1;
};

// Root connects first and must get nothing. Then a child that has become nobody, the offer's user,
// must receive both records and answer.
TEST_F(LinkOfferTest, TheDocumentGoesOnlyToAProcessOfTheJobsUser) {
  uid_t nobody = NobodyUid();
  std::vector<std::string> sockets;
  TOffer offer = Offer(nobody);
  // The assertions below expect three calls: the hidden path while the socket is set up, the
  // public path, then an empty path.
  offer.OnSocket = [&](const std::string &path) { sockets.push_back(path); };
  // The offer runs on its own thread because it blocks until it is taken or its waits run out,
  // while this thread plays both peers.
  auto outcome = std::async(std::launch::async, [&] { return OfferDocument(offer); });

  // Root is not the job's user: closed before anything is sent.
  int intruder = ConnectToOffer(folder_.Path());
  ASSERT_GE(intruder, 0);
  // Root is not the offer's user, so the test expects the socket to close with no record and no
  // descriptor.
  TReceived stolen = Receive(intruder);
  close(intruder);
  EXPECT_EQ(stolen.Size, 0);
  EXPECT_EQ(stolen.Fd, -1);

  // The group is dropped before the user because a process that is no longer root can no longer
  // change its groups. Exit codes 3 to 7 tell the parent which check failed.
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
      _exit(3);
    int fd = ConnectToOffer(folder_.Path());
    TReceived r = Receive(fd);
    // The first record must be the document start, 257 bytes, carrying the document name and the
    // document's descriptor, which reads the fixture's bytes.
    if (r.Size != 257 || r.Message.Event != fdeDocStart ||
        r.Message.TextString() != "Budget 2026" || Contents(r.Fd) != "QFF data")
      _exit(4);
    TReceived options = Receive(fd);
    // The options follow as a second record of the same size, with no descriptor attached.
    if (options.Size != 257 || options.Message.Event != fdeDocOptions ||
        options.Message.TextString() != "PageSize=Letter Resolution=204x98dpi" || options.Fd != -1)
      _exit(7);
    // The descriptor reads and nothing more.
    if (write(r.Fd, "x", 1) != -1 || fchmod(r.Fd, 0666) != -1)
      _exit(5);
    // A file-name event is the answer the offer counts as taken. The child exits 0 only when that
    // send succeeds.
    _exit(SendDriverRecord(fd, MakeDriverMessage(fdeFileName, "")) ? 0 : 6);
  }
  int status = -1;
  // The parent waits for the child before it takes the offer's result, so the exit status reports
  // the child's own checks.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(outcome.get().Result, orTaken);
  // After it is taken, no socket of the offer is left in the folder.
  EXPECT_TRUE(Entries(folder_.Path()).empty());
  // Set up under a hidden name, then one that says nothing of who prints.
  ASSERT_EQ(sockets.size(), 3u);
  // Strips the folder and its '/' from the public path, leaving only the socket's own name.
  std::string name = sockets[1].substr(folder_.Path().size() + 1);
  // The name holds only "fax-" and 16 hex digits, with nothing of the user or the document.
  EXPECT_TRUE(std::regex_match(name, std::regex("fax-[0-9a-f]{16}"))) << name;
  EXPECT_EQ(sockets[0], folder_.Path() + "/." + name);
  EXPECT_EQ(sockets[2], "");
}

TEST_F(LinkOfferTest, EveryWaitEndsWithinItsLimitAndTheNameGoes) {
  using TPeer = std::function<void(int fd)>;
  // Builds a peer that reads the offer's first record and then replies with one record of the
  // given event and text.
  auto answer = [](std::uint8_t event, const std::string &text) {
    return [=](int fd) {
      Receive(fd);
      SendDriverRecord(fd, MakeDriverMessage(event, text));
    };
  };
  struct Case {
    const char *name;
    bool connects;
    TPeer peer;
    TOfferResult result;
    std::string reason;
  } cases[] = {
      {"nobody connects", false, nullptr, orNoController, ""},
      {"silent", true, [](int) { std::this_thread::sleep_for(std::chrono::seconds(1)); },
       orNoAnswer, ""},
      {"closes", true, [](int) {}, orNoAnswer, ""},
      {"unknown event", true, answer(9, "x"), orNoAnswer, ""},
      {"short record", true,
       [](int fd) {
         // Sends a single byte in place of a whole record; the case expects the offer to treat
         // this as no answer.
         Receive(fd);
         send(fd, "\3", 1, MSG_NOSIGNAL);
       },
       orNoAnswer, ""},
      {"refuses", true, answer(fdeRefused, "no room for it"), orRefused, "no room for it"},
      {"takes", true, answer(fdeFileName, ""), orTaken, ""},
  };
  for (const Case &c : cases) {
    auto start = Clock::now();
    auto outcome =
        std::async(std::launch::async, [&] { return OfferDocument(Offer(getuid(), 400, 400)); });
    if (c.connects) {
      int fd = ConnectToOffer(folder_.Path());
      ASSERT_GE(fd, 0) << c.name;
      // The peer runs on this thread before outcome.get(), so the offer's answer wait runs while
      // the peer acts.
      c.peer(fd);
      TOfferOutcome o = outcome.get();
      close(fd);
      EXPECT_EQ(o.Result, c.result) << c.name;
      EXPECT_EQ(o.Reason, c.reason) << c.name;
    } else {
      EXPECT_EQ(outcome.get().Result, c.result) << c.name;
    }
    // Three seconds covers both 400 ms waits, the connect polling and the thread start, so a wait
    // that ignores its limit fails here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.name;
    EXPECT_TRUE(Entries(folder_.Path()).empty()) << c.name;
  }
}

TEST_F(LinkOfferTest, OnlyAFolderOfThePrintSystemIsUsed) {
  // All the refused folders sit under one base that other users can reach, which is removed at the
  // end.
  std::string base = linktest::ReachableFolder("others");
  passwd *lp = getpwnam("lp");
  std::string open = base + "/open", foreign = base + "/foreign", link = base + "/link";
  fs::create_directories(open);
  chown(open.c_str(), lp->pw_uid, lp->pw_gid);
  // Owned by lp, but with mode 01777 anyone may create entries in it, so it is expected to be
  // refused.
  chmod(open.c_str(), 01777);
  fs::create_directories(foreign);
  // Owned by nobody rather than lp, so it is refused too.
  chown(foreign.c_str(), NobodyUid(), NobodyUid());
  // A symlink to the real link folder; the expected reason says it is not a folder.
  fs::create_symlink(folder_.Path(), link);
  // A folder whose hidden socket path ("/.fax-" and 16 digits) takes the
  // whole address with no room for its end, wherever the test runs.
  const std::size_t hidden = 1 + 21, address = sizeof(sockaddr_un::sun_path);
  // room is how many 'd's make base + "/" + name + hidden path fill sun_path exactly, leaving no
  // byte for its end. With a 108-byte sun_path and a 40-byte base: 40 + 1 + 22 = 63, room = 108 -
  // 63 = 45, and 86 + 22 = 108. When the base is too long, min caps the sum at 107, so room is at
  // least 1.
  std::size_t room = address - std::min(address - 1, base.size() + 1 + hidden);
  std::string deep = base + "/" + std::string(room, 'd');
  // Confirms the arithmetic above really produced a path with no room left.
  ASSERT_GE(deep.size() + hidden, address);
  fs::create_directories(deep);
  struct Case {
    std::string folder;
    std::string reason;
  } cases[] = {
      {base + "/missing",
       "the print-to-fax folder " + base + "/missing is missing (No such file or directory)"},
      {open, "the print-to-fax folder " + open + " may be written by others than the print system"},
      {foreign,
       "the print-to-fax folder " + foreign + " may be written by others than the print system"},
      {link, "the print-to-fax folder " + link + " is not a folder"},
      {deep, "the print-to-fax folder's path is too long for a socket"},
  };
  // Each folder gets 100 ms waits; the test expects orNoLink together with the exact reason text.
  for (const Case &c : cases) {
    TOffer offer = Offer(getuid(), 100, 100);
    offer.Folder = c.folder;
    TOfferOutcome o = OfferDocument(offer);
    EXPECT_EQ(o.Result, orNoLink) << c.folder;
    EXPECT_EQ(o.Reason, c.reason);
  }
  // Nothing is created in the refused folders that exist and are empty.
  EXPECT_TRUE(Entries(open).empty());
  EXPECT_TRUE(Entries(deep).empty());
  // One byte less fits: the offer is made (and nobody takes it).
  if (room > 1) {
    std::string fits = base + "/" + std::string(room - 1, 'd');
    fs::create_directories(fits);
    TOffer offer = Offer(getuid(), 100, 100);
    offer.Folder = fits;
    EXPECT_EQ(OfferDocument(offer).Result, orNoController);
  }
  // Removes base and every folder made under it.
  fs::remove_all(base);
}

TEST(LinkSocketNames, SayNothingOfWhoPrints) {
  std::set<std::string> names;
  // All 100 generated names must match the pattern, be accepted by IsLinkSocketName and differ
  // from one another.
  for (int i = 0; i < 100; ++i) {
    std::string name = LinkSocketName();
    EXPECT_TRUE(std::regex_match(name, std::regex("fax-[0-9a-f]{16}"))) << name;
    EXPECT_TRUE(IsLinkSocketName(name));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100u);
  struct Case {
    const char *name;
    bool socket;
  } cases[] = {
      {"fax-0123456789abcdef", true},
      {"fax-", false},
      {".fax-0123456789abcdef", false},
      {"fa", false},
      {"squat", false},
  };
  // The dot-prefixed hidden name is expected to be rejected, so a client such as ConnectToOffer
  // does not pick a socket that is still being set up.
  for (const Case &c : cases)
    EXPECT_EQ(IsLinkSocketName(c.name), c.socket) << c.name;
}

} // namespace
} // namespace printlink
