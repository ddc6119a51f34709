// The render folders in a shared temporary folder: private, held while they
// live, removed when done, and of the leftovers only this user's own stale
// ones are removed.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ntctl/render_folder.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace ntctl {
namespace {

namespace fs = std::filesystem;

// Sets the folder's times secondsAgo back.
void Age(const std::string &path, int secondsAgo) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= secondsAgo;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The folder of a controller killed while it rendered: made and filled, then
// the process ends by SIGKILL. Gives its path without the final '/'.
std::string KilledRendering(const std::string &parent) {
  int ends[2];
  if (pipe(ends) != 0)
    return {};
  pid_t child = fork();
  if (child == 0) {
    TRenderFolder folder(parent);
    qvtest::WriteFile(folder.Path() + "document", "%!PS\n");
    qvtest::WriteFile(folder.Path() + "fax.QFF.pdf", "%PDF-1.4\n");
    fs::create_directories(folder.Path() + ".cache/fontconfig");
    qvtest::WriteFile(folder.Path() + ".cache/fontconfig/fonts.cache", "");
    [[maybe_unused]] ssize_t w = write(ends[1], folder.Path().data(), folder.Path().size() - 1);
    // SIGKILL ends the child before TRenderFolder's destructor can run, so the folder and
    // everything written into it stay behind, as after a crash.
    kill(getpid(), SIGKILL);
  }
  // The parent closes its own write end so that, if the child dies before writing, read sees end
  // of file and returns 0 instead of blocking forever.
  close(ends[1]);
  char path[4096];
  ssize_t got = read(ends[0], path, sizeof(path));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // On a failed pipe or an empty read the path is empty; the caller checks this only for the first
  // folder.
  return got > 0 ? std::string(path, std::size_t(got)) : std::string();
}

TEST(RenderFolderTest, IsPrivateHeldAndGoesWithWhatItHolds) {
  std::string parent = qvtest::ScratchDir() + "tmp";
  fs::create_directories(parent);
  std::string outside = qvtest::ScratchDir() + "outside";
  fs::create_directories(outside);
  qvtest::WriteFile(outside + "/keep", "");
  std::string path;
  {
    TRenderFolder folder(parent);
    ASSERT_TRUE(folder.Ok()) << folder.Error();
    path = folder.Path();
    // Path() ends in '/', so the first parent_path gives the folder itself and the second gives
    // parent: "tmp/x/" to "tmp/x" to "tmp".
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(parent));
    // Only the permission bits are compared, and they must be exactly 0700, with nothing for group
    // or others.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    qvtest::WriteFile(path + "fax.QFF", "x");
    qvtest::WriteFile(path + "fax.QFF.pdf", "x");
    // What the programs, whose home it is, leave: caches, and a link out.
    fs::create_directories(path + ".cache/fontconfig");
    qvtest::WriteFile(path + ".cache/fontconfig/fonts.cache", "x");
    fs::create_directory_symlink(outside, path + ".fonts");
    // Even an hour old and with a limit of 0 seconds, a folder whose TRenderFolder still lives
    // must count as not removed.
    Age(path, 3600);
    EXPECT_EQ(RemoveStaleRenderFolders(parent, 0), 0) << "a live rendering keeps its folder";
    EXPECT_TRUE(fs::exists(path + "fax.QFF"));
  }
  // Leaving the scope runs the destructor, which removes the folder with its caches and the .fonts
  // link, but not what the link points to.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(parent));
  EXPECT_TRUE(fs::exists(outside + "/keep")) << "a link in it was followed";
}

TEST(RenderFolderTest, SaysWhyItCannotBeMade) {
  std::string file = qvtest::ScratchDir() + "file";
  qvtest::WriteFile(file, "");
  TRenderFolder folder(file);
  EXPECT_FALSE(folder.Ok());
  // The text ends with the system's message for ENOTDIR, since the parent given is a plain file.
  EXPECT_EQ(folder.Error(), "cannot make a temporary folder in " + file + ": Not a directory");
}

TEST(RenderFolderTest, OnlyThisUsersStaleLeftoversGo) {
  // As in a shared /tmp: the sticky bit, and entries of others beside ours.
  std::string parent = qvtest::ScratchDir() + "shared";
  fs::create_directories(parent);
  // World-writable with the sticky bit, as /tmp is.
  chmod(parent.c_str(), 01777);
  std::string killed = KilledRendering(parent);
  ASSERT_FALSE(killed.empty());
  // Not aged below, so it is a killed rendering's folder that is still too recent to remove.
  std::string young = KilledRendering(parent);
  TRenderFolder live(parent);
  // Drops the trailing '/' so that Age and the checks below name the folder itself.
  std::string livePath = live.Path().substr(0, live.Path().size() - 1);
  std::string target = parent + "/elsewhere";
  fs::create_directories(target);
  qvtest::WriteFile(target + "/keep", "");
  fs::create_directory_symlink(target, parent + "/qvntctl-linked");
  qvtest::WriteFile(parent + "/qvntctl-aFile1", "");
  fs::create_directories(parent + "/qvntctl-doc-a1b2c3");
  std::string others = parent + "/qvntctl-others";
  // Only root can give a folder to another owner, so that case is checked only then.
  bool root = geteuid() == 0;
  if (root) {
    fs::create_directories(others);
    qvtest::WriteFile(others + "/document", "");
    passwd *nobody = getpwnam("nobody");
    // Falls back to uid 65534 when the user database has no "nobody" entry.
    ASSERT_EQ(chown(others.c_str(), nobody ? nobody->pw_uid : 65534, 65534), 0);
    Age(others, 3600);
  }
  // Everything except young is made an hour old, so age alone must not remove a link, a file, a
  // folder of another name or a live folder.
  for (const std::string &old : {killed, livePath, target, parent + "/qvntctl-linked",
                                 parent + "/qvntctl-aFile1", parent + "/qvntctl-doc-a1b2c3"})
    Age(old, 3600);

  // With the default age limit exactly one entry goes: the hour-old folder of the killed
  // rendering.
  EXPECT_EQ(RemoveStaleRenderFolders(parent), 1);

  struct Case {
    std::string path;
    bool stays;
    const char *why;
  } cases[] = {
      {killed, false, "a killed rendering's folder, an hour old"},
      {young, true, "a killed rendering's folder of a moment ago"},
      {livePath + "/", true, "the folder of a rendering that runs"},
      {parent + "/qvntctl-linked", true, "a link named like a render folder"},
      {target + "/keep", true, "what such a link points to"},
      {parent + "/qvntctl-aFile1", true, "a file named like a render folder"},
      {parent + "/qvntctl-doc-a1b2c3", true, "a folder of another name"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.stays) << c.why;
  if (root) {
    EXPECT_TRUE(fs::exists(others + "/document")) << "another user's folder";
  }
}

} // namespace
} // namespace ntctl
