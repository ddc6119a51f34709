// The program, Windows and port folders from variables, XDG and home, and
// their failures.
#include "platform/exceptions.h"
#include "platform/folders.h"
#include "tests/common/test_dirs.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// These are the six variables the folder functions read. SetUp clears every one, so the host's
// values cannot steer a result.
const char *const kVariables[] = {"QV_APPDIR",     "QV_WINDIR",       "QV_PORTDIR",
                                  "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"};

// Sets the folder variables for one test and puts the old values back afterwards.
class FolderEnv : public testing::Test {
protected:
  // A variable that was unset is saved as nullopt so TearDown can tell it apart from one set to an
  // empty string. The mkdir result is ignored because the folder may already exist.
  void SetUp() override {
    for (const char *v : kVariables) {
      const char *old = std::getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(v);
    }
    root_ = qvtest::ScratchDir() + "folders/";
    mkdir(root_.c_str(), 0700);
  }
  // Restoring matters because QV_APPDIR and QV_WINDIR are harness variables that later tests
  // expect.
  void TearDown() override {
    for (auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Set(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

  std::string root_;

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each case starts from all variables cleared and sets only its own, with values prefixed by
// root_. QV_* variables win over XDG ones, which win over HOME. A trailing slash is added, and
// missing folders are created with mode 0700.
TEST_F(FolderEnv, ProgramAndWindowsFoldersFollowVariableThenXdgThenHome) {
  struct Case {
    const char *what;
    std::map<std::string, std::string> env; // values below root_
    std::string appDir;
    std::string winDir;
  } cases[] = {
      {"own variables win, slash added, parents made",
       {{"QV_APPDIR", "v/app"}, {"QV_WINDIR", "v/win/"}, {"XDG_DATA_HOME", "x"}, {"HOME", "h"}},
       "v/app/",
       "v/win/"},
      {"XDG folders",
       {{"XDG_DATA_HOME", "xd"}, {"XDG_CONFIG_HOME", "xc"}, {"HOME", "h"}},
       "xd/QuorvaFAX/",
       "xc/QuorvaFAX/"},
      {"home defaults",
       {{"HOME", "home"}},
       "home/.local/share/QuorvaFAX/",
       "home/.config/QuorvaFAX/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *v : kVariables)
      unsetenv(v);
    for (const auto &[name, value] : c.env)
      Set(name.c_str(), root_ + value);
    EXPECT_EQ(platform::GetAppDir(), root_ + c.appDir);
    EXPECT_EQ(platform::GetWindowsDir(), root_ + c.winDir);
    EXPECT_EQ(ModeOf(root_ + c.appDir), 0700u);
    EXPECT_EQ(ModeOf(root_ + c.winDir), 0700u);
  }
}

// A relative XDG value and an empty value count as unset, so both folders fall back to HOME.
TEST_F(FolderEnv, RelativeOrEmptyXdgValuesAreIgnored) {
  Set("HOME", root_ + "h");
  Set("XDG_DATA_HOME", "relative/data");
  Set("XDG_CONFIG_HOME", "");
  Set("QV_APPDIR", "");
  EXPECT_EQ(platform::GetAppDir(), root_ + "h/.local/share/QuorvaFAX/");
  EXPECT_EQ(platform::GetWindowsDir(), root_ + "h/.config/QuorvaFAX/");
}

// chmod follows mkdir because mkdir's mode is reduced by the umask. The check then shows that an
// existing folder's 0750 survives the call.
TEST_F(FolderEnv, ExistingFolderKeepsItsMode) {
  mkdir((root_ + "mine").c_str(), 0750);
  chmod((root_ + "mine").c_str(), 0750);
  Set("QV_APPDIR", root_ + "mine");
  EXPECT_EQ(platform::GetAppDir(), root_ + "mine/");
  EXPECT_EQ(ModeOf(root_ + "mine"), 0750u);
}

// Without QV_PORTDIR the port folder is "ports/" inside the Windows folder.
TEST_F(FolderEnv, PortFolderIsItsVariableElsePortsInWindowsFolder) {
  Set("QV_WINDIR", root_ + "w");
  EXPECT_EQ(platform::GetPortDir(), root_ + "w/ports/");
  Set("QV_PORTDIR", root_ + "p");
  EXPECT_EQ(platform::GetPortDir(), root_ + "p/");
}

// The message shows the path with its added slash and the system's error text in parentheses, with
// code 3.
TEST_F(FolderEnv, FolderBelowARegularFileFailsWithItsPath) {
  std::ofstream(root_ + "plain") << "x";
  Set("QV_APPDIR", root_ + "plain/app");
  try {
    platform::GetAppDir();
    FAIL() << "no exception";
  } catch (const platform::EInOutError &e) {
    EXPECT_EQ(e.Message(), "Unable to create folder " + root_ + "plain/app/ (Not a directory)");
    EXPECT_EQ(e.ErrorCode, 3);
  }
}

} // namespace
