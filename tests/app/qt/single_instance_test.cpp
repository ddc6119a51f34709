// One running copy per program folder, with real processes: hand-over,
// take-over after a kill, other folders, slow starts, foreign clients and
// socket paths.
#include "app/qt/previous_instance.h"
#include "platform/folders.h"
#include "platform/qt/single_instance.h"

#include "tests/common/test_dirs.h"
#include "tests/common/time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::TSingleInstance;

constexpr int kOtherUid = 65534; // nobody

// Runs the event loop until done() or ms have passed.
bool WaitUntil(const std::function<bool()> &done, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(5000);
  }
  return true;
}

// Lets whatever is still under way arrive (for "and nothing more" checks).
void Settle(int ms = 300) {
  WaitUntil([] { return false; }, ms);
}

// One copy of a program, the peer standing in for qv's entry.
class Peer {
public:
  explicit Peer(const std::string &appDir = {}) {
    if (!appDir.empty()) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QV_APPDIR", QString::fromStdString(appDir));
      process_.setProcessEnvironment(env);
    }
    process_.setProgram(QV_SINGLE_INSTANCE_PEER);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    process_.waitForStarted();
  }
  ~Peer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  int Count(const QByteArray &line) {
    output_ += process_.readAllStandardOutput();
    return static_cast<int>(output_.split('\n').count(line));
  }
  bool WaitFor(const QByteArray &line, int ms = 10000) {
    return WaitUntil([&] { return Count(line) > 0; }, ms * qvtest::kTimeScale);
  }
  bool WaitForExit(int ms) {
    return WaitUntil([&] { return process_.state() == QProcess::NotRunning; },
                     ms * qvtest::kTimeScale);
  }
  void Kill9() {
    process_.kill();
    process_.waitForFinished();
  }
  QProcess &Process() { return process_; }

private:
  QProcess process_;
  QByteArray output_;
};

// Every case gets its own socket folder, which the peers inherit.
class SingleInstance : public testing::Test {
protected:
  void SetUp() override {
    runtimeDir_ = qvtest::ScratchDir() + "run";
    mkdir(runtimeDir_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  }

  std::string NewFolder(const std::string &name) {
    std::string dir = qvtest::ScratchDir() + name + "/";
    mkdir(dir.c_str(), 0700);
    return dir;
  }

  std::string runtimeDir_;
};

// A raw client, as any process of the user could be.
int SendRaw(const std::string &path, const std::string &bytes) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  if (rc == 0 && !bytes.empty())
    rc = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : -1;
  close(fd);
  return rc;
}

TEST_F(SingleInstance, ALaterCopyHandsOverOnceAndEndsWithoutAWindow) {
  Peer first;
  ASSERT_TRUE(first.WaitFor("shown"));

  QElapsedTimer clock;
  clock.start();
  Peer second;
  ASSERT_TRUE(second.WaitForExit(10000));
  // The hand-over itself takes milliseconds; the bound leaves room for Qt's
  // start-up on a loaded two-core machine while still catching a copy that
  // hangs on to the lock or the socket.
  EXPECT_LT(clock.elapsed(), 5000 * qvtest::kTimeScale);
  EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.Process().exitCode(), 0);
  EXPECT_EQ(second.Count("shown"), 0);

  ASSERT_TRUE(first.WaitFor("activate"));
  Settle();
  EXPECT_EQ(first.Count("activate"), 1);
  EXPECT_EQ(first.Process().state(), QProcess::Running);
}

TEST_F(SingleInstance, AfterTheFirstCopyIsKilledANewStartTakesOver) {
  {
    Peer first;
    ASSERT_TRUE(first.WaitFor("shown"));
    first.Kill9();
  }
  // The dead copy's socket file is still there; the new one replaces it.
  Peer next;
  ASSERT_TRUE(next.WaitFor("shown"));
  Peer later;
  ASSERT_TRUE(later.WaitForExit(10000));
  EXPECT_EQ(later.Count("shown"), 0);
  EXPECT_TRUE(next.WaitFor("activate"));
}

TEST_F(SingleInstance, CopiesOnDifferentFoldersRunSideBySide) {
  std::string folderA = NewFolder("a"), folderB = NewFolder("b");
  Peer a(folderA), b(folderB);
  ASSERT_TRUE(a.WaitFor("shown"));
  ASSERT_TRUE(b.WaitFor("shown"));

  Peer laterA(folderA);
  ASSERT_TRUE(laterA.WaitForExit(10000));
  ASSERT_TRUE(a.WaitFor("activate"));
  Settle();
  EXPECT_EQ(b.Count("activate"), 0);
  EXPECT_EQ(b.Process().state(), QProcess::Running);
}

TEST_F(SingleInstance, ALaterCopyWaitsForAFirstCopyStillStarting) {
  // The first copy has its lock but no socket yet.
  std::string folder = platform::GetAppDir();
  std::string lockPath = folder + "QV.lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  Peer later;
  Settle(500);
  close(fd);

  TSingleInstance first("QV", folder);
  ASSERT_TRUE(first.Acquire());
  int activations = 0;
  QObject::connect(&first, &TSingleInstance::ActivateRequested, [&] { ++activations; });
  ASSERT_TRUE(later.WaitForExit(10000));
  EXPECT_EQ(later.Process().exitCode(), 0);
  EXPECT_EQ(later.Count("shown"), 0);
  EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));
}

TEST_F(SingleInstance, WithNobodyToTellTheClientGivesUp) {
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(platform::ActivateRunningInstance("QV", platform::GetAppDir(), 300));
  EXPECT_GE(clock.elapsed(), 300);
  // The hand-over itself takes milliseconds; the bound leaves room for Qt's
  // start-up on a loaded two-core machine while still catching a copy that
  // hangs on to the lock or the socket.
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(SingleInstance, OnlyTheLineActivateCounts) {
  TSingleInstance guard("QV", platform::GetAppDir());
  ASSERT_TRUE(guard.Acquire());
  ASSERT_TRUE(guard.Listening());
  struct stat st {};
  ASSERT_EQ(stat(guard.SocketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";

  int activations = 0;
  QObject::connect(&guard, &TSingleInstance::ActivateRequested, [&] { ++activations; });
  for (const char *bytes : {"ACTIVATE\n", "activate now\n", "activate", "activate\r\n",
                            " activate\n", "\n", "show\nactivate\n"})
    ASSERT_EQ(SendRaw(guard.SocketPath(), bytes), 0) << bytes;
  ASSERT_EQ(SendRaw(guard.SocketPath(), std::string(5000, 'a')), 0);
  ASSERT_EQ(SendRaw(guard.SocketPath(), "activate\n"), 0);
  ASSERT_TRUE(WaitUntil([&] { return activations > 0; }));
  Settle();
  EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstance, AClientOfAnotherUserIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  // A socket folder another user can reach, and the socket opened up to all,
  // so only the server's own check stands between them.
  char shared[] = "/tmp/qv-shared-run-XXXXXX";
  ASSERT_NE(mkdtemp(shared), nullptr);
  chmod(shared, 0755);
  setenv("XDG_RUNTIME_DIR", shared, 1);
  auto guard = std::make_unique<TSingleInstance>("QV", platform::GetAppDir());
  ASSERT_TRUE(guard->Acquire());
  ASSERT_TRUE(guard->Listening());
  std::string path = guard->SocketPath();
  chmod(path.c_str(), 0777);
  int activations = 0;
  QObject::connect(guard.get(), &TSingleInstance::ActivateRequested, [&] { ++activations; });

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0)
      _exit(2);
    _exit(SendRaw(path, "activate\n") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user reached the socket";

  ASSERT_EQ(SendRaw(path, "activate\n"), 0);
  ASSERT_TRUE(WaitUntil([&] { return activations > 0; }));
  Settle();
  EXPECT_EQ(activations, 1);
  guard.reset();
  std::filesystem::remove_all(shared);
}

TEST_F(SingleInstance, TheFirstCopyComesForwardAndRunsItsHandler) {
  app::PreviousInstance.Check(app::QvProgramName, "/usr/lib/quorvafax/qv");
  ASSERT_FALSE(app::PreviousInstance.AlreadyRunning);
  ASSERT_NE(app::PreviousInstance.Guard, nullptr);
  EXPECT_TRUE(app::PreviousInstance.Guard->Listening());

  QWidget window;
  auto *justOne = new app::TJustOne(&window);
  int handled = 0;
  justOne->OnActivate = [&] {
    EXPECT_FALSE(window.isMinimized()) << "the window comes forward first";
    ++handled;
  };
  window.showMinimized();
  // One try, as qvntctl makes it before it would start the program itself.
  ASSERT_TRUE(platform::ActivateRunningInstance("QV", platform::GetAppDir(), 0));
  ASSERT_TRUE(WaitUntil([&] { return handled > 0; }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  Settle();
  EXPECT_EQ(handled, 1);
}

TEST(SocketPath, OneSocketPerProgramAndFolderWithinTheAddressLimit) {
  std::string runtime = qvtest::ScratchDir() + "run";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string folder = qvtest::ScratchDir() + "prog";
  std::string deep = folder + "/" + std::string(200, 'd');
  std::filesystem::create_directories(deep);
  std::string link = qvtest::ScratchDir() + "link";
  symlink(folder.c_str(), link.c_str());

  // Wherever the project is cloned: the runtime folder when the address fits,
  // else a private temporary folder; never empty, never past the limit.
  std::string qv = platform::InstanceSocketPath("QV", folder + "/");
  ASSERT_FALSE(qv.empty());
  EXPECT_LT(qv.size(), sizeof(sockaddr_un::sun_path));
  if (runtime.size() + 21 < sizeof(sockaddr_un::sun_path))
    EXPECT_THAT(qv, testing::StartsWith(runtime + "/qv-"));
  else
    EXPECT_THAT(qv, testing::HasSubstr("/quorvafax-" + std::to_string(geteuid()) + "/qv-"));
  EXPECT_EQ(platform::InstanceSocketPath("QV", folder), qv);
  EXPECT_EQ(platform::InstanceSocketPath("QV", link + "/"), qv) << "same folder, other spelling";
  EXPECT_NE(platform::InstanceSocketPath("QVNTCTL", folder), qv);
  EXPECT_NE(platform::InstanceSocketPath("QV", deep), qv);
  EXPECT_LT(platform::InstanceSocketPath("QV", deep).size(), sizeof(sockaddr_un::sun_path));

  // A runtime folder too deep for a socket address: the private temporary one.
  std::string tooDeep = "/" + std::string(100, 'r');
  setenv("XDG_RUNTIME_DIR", tooDeep.c_str(), 1);
  setenv("TMPDIR", "/tmp", 1);
  EXPECT_THAT(platform::InstanceSocketPath("QV", folder),
              testing::StartsWith("/tmp/quorvafax-" + std::to_string(geteuid()) + "/qv-"));
  // And the temporary folder too deep as well: /tmp's, which always fits.
  std::string deepTemp = qvtest::ScratchDir() + std::string(100, 't');
  std::filesystem::create_directories(deepTemp);
  setenv("TMPDIR", deepTemp.c_str(), 1);
  EXPECT_THAT(platform::InstanceSocketPath("QV", folder),
              testing::StartsWith("/tmp/quorvafax-" + std::to_string(geteuid()) + "/qv-"));
  setenv("TMPDIR", (qvtest::ScratchDir() + "tmp").c_str(), 1);
}

// The program's end removes its socket; a stale one is never left behind.
TEST_F(SingleInstance, TheSocketGoesWhenTheProgramEnds) {
  std::string folder = NewFolder("ends");
  std::string path = platform::InstanceSocketPath("QV", folder);
  {
    Peer first(folder);
    ASSERT_TRUE(first.WaitFor("shown"));
    EXPECT_TRUE(std::filesystem::exists(path));
    first.Process().write("quit\n");
    ASSERT_TRUE(first.WaitForExit(10000));
    EXPECT_EQ(first.Process().exitCode(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(SocketPath, WithoutARuntimeFolderOnlyAPrivateTemporaryFolderIsUsed) {
  std::string temp = qvtest::ScratchDir() + "tmp";
  std::string own = temp + "/quorvafax-" + std::to_string(geteuid());
  struct Case {
    const char *what;
    std::function<void()> prepare;
    bool usable;
  };
  std::vector<Case> cases = {
      {"missing: created", [] {}, true},
      {"too open: tightened",
       [&] {
         mkdir(own.c_str(), 0700);
         chmod(own.c_str(), 0777);
       },
       true},
      {"a symlink to our own folder",
       [&] {
         std::filesystem::create_directory(temp + "/elsewhere");
         symlink((temp + "/elsewhere").c_str(), own.c_str());
       },
       false},
      {"a file", [&] { close(open(own.c_str(), O_CREAT | O_WRONLY, 0600)); }, false},
  };
  if (geteuid() == 0)
    cases.push_back({"another user's",
                     [&] {
                       mkdir(own.c_str(), 0700);
                       chown(own.c_str(), kOtherUid, kOtherUid);
                     },
                     false});
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", temp.c_str(), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    c.prepare();
    if (!c.usable) {
      EXPECT_EQ(platform::InstanceSocketFolder(), "");
      // A temporary folder too deep for a socket address is passed over for /tmp's.
      if (own.size() + 20 < sizeof(sockaddr_un::sun_path))
        EXPECT_EQ(platform::InstanceSocketPath("QV", "/srv/fax"), "");
      else
        EXPECT_THAT(platform::InstanceSocketPath("QV", "/srv/fax"),
                    testing::StartsWith("/tmp/quorvafax-" + std::to_string(geteuid()) + "/"));
      continue;
    }
    EXPECT_EQ(platform::InstanceSocketFolder(), own);
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A relative runtime folder is no runtime folder.
  std::filesystem::remove_all(temp);
  std::filesystem::create_directories(temp);
  setenv("XDG_RUNTIME_DIR", "run", 1);
  EXPECT_EQ(platform::InstanceSocketFolder(), own);
}

TEST(PreviousInstance, SetBaseNameCutsTheExtensionOnlyOfAnUpperCaseExe) {
  struct Case {
    const char *fileName;
    const char *baseName;
  } cases[] = {{"QV.EXE", "QV"},
               {"qv", ""},
               {"qv.exe", ""},
               {"QVNTCTL.EXE", "QVNTCTL"},
               {"QV.EXE.BAK", "QV.EXE"}};
  for (const Case &c : cases) {
    app::TPreviousInstance instance;
    instance.SetBaseName(c.fileName);
    EXPECT_EQ(instance.GetBaseName(), c.baseName) << c.fileName;
  }
}

} // namespace
